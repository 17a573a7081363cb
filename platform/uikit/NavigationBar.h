#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Color.h>
#include <uikit/BarDrawing.h>
#include <uikit/View.h>

namespace ui {

class BarButtonItem;
class NavigationBar;
class NavigationItem;

// Told when the user asks to go back (the back button). A navigation controller pops its
// controller and answers false, since popping it already pops the bar's item.
class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool navigationBarShouldPopItem(NavigationBar& bar, NavigationItem& item);
    virtual void navigationBarDidPopItem(NavigationBar& bar, NavigationItem& item);
};

// The 44-point bar at the top of a navigation stack, in the manner of the platform's navigation
// bar: a stack of navigation items, of which it shows the top one (its title or title view,
// centred; left and right buttons at the edges) and, unless that item has a left button or
// hides it, a back button titled for the item below (its back item's title, else its title,
// else "Back"), which the desktop's Escape presses when nothing in front takes that key
// (Control::setFallbackKeyEquivalent). Drawn as a gradient in the tint (bar style colour by default) or with the
// appearance's background image; the title in bold 20 white (or the appearance's attributes).
//
// The items are shared with their view controllers; the bar listens to their changes while it
// holds them. The delegate is not owned: its owner clears it before going away. Main thread.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    struct Appearance {
        std::optional<cg::Color> tintColor;
        std::shared_ptr<const cg::Image> backgroundImage;
        TextAttributes titleTextAttributes;
    };
    [[nodiscard]] static Appearance& appearance();
    static void resetAppearance();

    [[nodiscard]] static std::shared_ptr<NavigationBar> create(const cg::Rect& frame = { 0, 0, 320, kHeight });
    ~NavigationBar() override;

    [[nodiscard]] BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    // Unset: the appearance's tint, else the style's colour.
    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);
    [[nodiscard]] bool isTranslucent() const { return m_translucent || m_barStyle == BarStyle::BlackTranslucent; }
    void setTranslucent(bool translucent);
    void setBackgroundImage(std::shared_ptr<const cg::Image> image, BarMetrics metrics = BarMetrics::Default);
    void setTitleTextAttributes(TextAttributes attributes);
    [[nodiscard]] cg::Color effectiveTint() const;

    [[nodiscard]] NavigationBarDelegate* delegate() const { return m_delegate; }
    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the bar.
    void setDelegate(NavigationBarDelegate* delegate) { m_delegate = delegate; }

    [[nodiscard]] const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);
    [[nodiscard]] NavigationItem* topItem() const;
    [[nodiscard]] NavigationItem* backItem() const;

    // What the bar shows now, for tests and tools.
    [[nodiscard]] const std::shared_ptr<View>& backButtonView() const { return m_backButton; }
    [[nodiscard]] const std::shared_ptr<View>& leftView() const { return m_leftView; }
    [[nodiscard]] const std::shared_ptr<View>& rightView() const { return m_rightView; }
    [[nodiscard]] const std::shared_ptr<View>& titleView() const { return m_titleView; }
    // The back button's title now; empty when there is none.
    [[nodiscard]] std::string backButtonTitle() const;
    // The title drawn now (empty with a title view).
    [[nodiscard]] const std::string& shownTitle() const { return m_shownTitle; }
    [[nodiscard]] cg::Rect titleRect() const { return m_titleRect; }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    [[nodiscard]] std::string className() const override { return "NavigationBar"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit NavigationBar(const cg::Rect& frame);

private:
    void rebuild(bool animated);
    void watch(const std::shared_ptr<NavigationItem>& item);
    void unwatch(const std::shared_ptr<NavigationItem>& item);
    void backTapped();

    BarStyle m_barStyle { BarStyle::Default };
    std::optional<cg::Color> m_tintColor;
    bool m_translucent { false };
    std::shared_ptr<const cg::Image> m_backgroundImage;
    std::optional<TextAttributes> m_titleTextAttributes;
    NavigationBarDelegate* m_delegate { nullptr };
    std::vector<std::shared_ptr<NavigationItem>> m_items;

    // The bar button items shown now, whose changes the bar follows.
    std::vector<std::shared_ptr<BarButtonItem>> m_placedItems;
    std::shared_ptr<View> m_backButton;
    std::shared_ptr<View> m_leftView;
    std::shared_ptr<View> m_rightView;
    std::shared_ptr<View> m_titleView;
    std::string m_shownTitle;
    cg::Rect m_titleRect;
};

} // namespace ui
