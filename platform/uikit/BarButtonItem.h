#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <uikit/BarDrawing.h>
#include <uikit/Control.h>
#include <uikit/Forward.h>

namespace ui {

// The platform's system items, same values.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20,
};

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// A button of a navigation bar or toolbar, in the manner of the platform's bar button item: a
// model object (title, image, system item, style, custom view, width, enabled, tint, background
// images) that the bar showing it turns into a view. The action is a std::function; it never
// owns what it acts on. An item shows on one bar at a time; its on-screen view is view().
//
// The application-wide look (tint, background images per state, back button background) comes
// from appearance(); values set on the item win over it. Main thread only.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    struct Appearance {
        std::optional<cg::Color> tintColor;
        std::map<ControlState, std::shared_ptr<const cg::Image>> backgroundImages;
        std::map<ControlState, std::shared_ptr<const cg::Image>> backButtonBackgroundImages;
        std::map<ControlState, TextAttributes> titleTextAttributes;
    };
    // The proxy of the platform's appearance calls: set once, it styles every item shown later.
    [[nodiscard]] static Appearance& appearance();
    static void resetAppearance();

    [[nodiscard]] static std::shared_ptr<BarButtonItem> create(std::string title, BarButtonItemStyle style, Action action = {});
    [[nodiscard]] static std::shared_ptr<BarButtonItem> createWithImage(std::shared_ptr<const cg::Image> image, BarButtonItemStyle style,
        Action action = {});
    [[nodiscard]] static std::shared_ptr<BarButtonItem> createWithSystemItem(BarButtonSystemItem item, Action action = {});
    [[nodiscard]] static std::shared_ptr<BarButtonItem> createWithCustomView(std::shared_ptr<View> view);

    // The title a system item shows (its platform text), or the title set.
    [[nodiscard]] const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    [[nodiscard]] const std::shared_ptr<const cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    [[nodiscard]] std::optional<BarButtonSystemItem> systemItem() const { return m_systemItem; }
    [[nodiscard]] bool isSpace() const;
    [[nodiscard]] const std::shared_ptr<View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<View> view);
    // The width of a fixed space, or of a button (0: sized to its content).
    [[nodiscard]] double width() const { return m_width; }
    void setWidth(double width);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);
    void setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state, BarMetrics metrics = BarMetrics::Default);
    [[nodiscard]] std::shared_ptr<const cg::Image> backgroundImage(ControlState state, BarMetrics metrics = BarMetrics::Default) const;
    void setTitleTextAttributes(TextAttributes attributes, ControlState state);

    [[nodiscard]] const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    // What a tap does: runs the action (when enabled).
    void performAction();
    // The keys of the real keyboard that press the item's button while a bar shows it
    // (Window::keyPressed): Escape for the system Cancel item, Ctrl+S for Save, Ctrl+E for Edit,
    // none for the others unless set (a titled save item takes Ctrl+S, a screen's add item
    // Ctrl+N, the Done item that ends an edit mode Ctrl+E). setKeyEquivalent makes
    // `key` the only one (none: nullopt), addKeyEquivalent adds one. Set before the bar shows
    // the item.
    [[nodiscard]] const std::vector<Key>& keyEquivalents() const { return m_keyEquivalents; }
    void setKeyEquivalent(std::optional<Key> key);
    void addKeyEquivalent(Key key);

    // The view that shows the item on its bar now; null when it is on none.
    [[nodiscard]] std::shared_ptr<View> view() const;

    // For bars: the view showing this item (a button, or the custom view); null for spaces.
    // `back` makes the pointed back button of a navigation bar.
    [[nodiscard]] std::shared_ptr<View> makeView(bool back = false);
    // Resolved look, for the item's button.
    [[nodiscard]] cg::Color effectiveTint(const cg::Color& barTint) const;
    [[nodiscard]] std::shared_ptr<const cg::Image> effectiveBackground(ControlState state, bool back) const;
    [[nodiscard]] TextAttributes effectiveTextAttributes(ControlState state) const;
    // Called after a change that alters the item's size or look (the bar lays out again). The
    // owner is the bar showing the item; only that owner's clear takes the handler away.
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

    BarButtonItem() = default;

private:
    void changed();

    std::string m_title;
    std::shared_ptr<const cg::Image> m_image;
    BarButtonItemStyle m_style { BarButtonItemStyle::Plain };
    std::optional<BarButtonSystemItem> m_systemItem;
    std::shared_ptr<View> m_customView;
    double m_width { 0 };
    bool m_enabled { true };
    int m_tag { 0 };
    std::optional<cg::Color> m_tintColor;
    std::map<ControlState, std::shared_ptr<const cg::Image>> m_backgroundImages;
    std::map<ControlState, TextAttributes> m_titleTextAttributes;
    Action m_action;
    std::vector<Key> m_keyEquivalents;
    std::weak_ptr<View> m_view;
    std::function<void()> m_changeHandler;
    const void* m_changeOwner { nullptr };
};

} // namespace ui
