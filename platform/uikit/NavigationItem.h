#pragma once

#include <functional>
#include <memory>
#include <string>

#include <uikit/Forward.h>

namespace ui {

class BarButtonItem;

// What a navigation bar shows for one level of a navigation stack, in the manner of the
// platform's navigation item: the title or a title view, the left and right buttons, the back
// button that the level below shows for this one, and whether the back button is hidden. Each
// view controller owns one; the bar showing it is told of changes through the change handler
// (set by that bar, cleared when it lets the item go). Main thread only.
class NavigationItem {
public:
    [[nodiscard]] static std::shared_ptr<NavigationItem> create(std::string title = {});

    [[nodiscard]] const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    // Shown in place of the title; keeps its own size (centred, clipped to the free space).
    [[nodiscard]] const std::shared_ptr<View>& titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view);
    [[nodiscard]] const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    [[nodiscard]] const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // The button that the next level shows to come back here; only its title is used (the
    // platform's rule): null means a back button titled with this item's title.
    [[nodiscard]] const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    [[nodiscard]] bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

    // For the bar: called with `animated` after any change. Only the owner that set the handler
    // takes it away.
    void setChangeHandler(const void* owner, std::function<void(bool animated)> handler)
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
    void changed(bool animated);

    std::string m_title;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBackButton { false };
    std::function<void(bool)> m_changeHandler;
    const void* m_changeOwner { nullptr };
};

} // namespace ui
