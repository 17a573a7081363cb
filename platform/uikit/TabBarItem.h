#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <graphics/Forward.h>

namespace ui {

// One tab of a tab bar, in the manner of the platform's tab bar item: a title, an image whose
// alpha is drawn as the tab's icon (grey, or in the selected tint when selected), a tag, a
// badge text shown in a red oval, and whether it can be selected. The tab bar showing it is
// told of changes through the change handler (set by that bar). Main thread only.
class TabBarItem {
public:
    [[nodiscard]] static std::shared_ptr<TabBarItem> create(std::string title, std::shared_ptr<const cg::Image> image, int tag);

    [[nodiscard]] const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    [[nodiscard]] const std::shared_ptr<const cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // No value: no badge.
    [[nodiscard]] const std::optional<std::string>& badgeValue() const { return m_badgeValue; }
    void setBadgeValue(std::optional<std::string> value);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // For the tab bar showing the item; only the owner that set the handler takes it away.
    void setChangeHandler(const void* owner, std::function<void()> handler)
    {
        m_changeOwner = owner;
        m_changeHandler = std::move(handler);
    }
    void clearChangeHandler(const void* owner)
    {
        if (owner == m_changeOwner) {
            m_changeOwner = nullptr;
            m_changeHandler = {};
        }
    }

private:
    void changed();

    std::string m_title;
    std::shared_ptr<const cg::Image> m_image;
    int m_tag { 0 };
    std::optional<std::string> m_badgeValue;
    bool m_enabled { true };
    std::function<void()> m_changeHandler;
    const void* m_changeOwner { nullptr };
};

} // namespace ui
