#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/View.h>

namespace ui {

class TabBar;
class TabBarItem;

// Told when the user touches a tab. The should-select question is ours (the platform asks it
// of the tab bar controller's delegate): answering false leaves the selection alone.
class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;
    virtual bool tabBarShouldSelectItem(TabBar&, TabBarItem&) { return true; }
    virtual void tabBarDidSelectItem(TabBar&, TabBarItem&) { }
};

// The 49-point bar of tabs at the bottom of a tab bar controller, in the manner of the
// platform's tab bar: items share the width equally; each shows its image's alpha as a 30 x 30
// icon (grey, or a blue gloss when selected, or the selected image tint), its title in bold 10
// below (a title wider than its tab is drawn smaller, down to bold 8, before it is cut with an
// ellipsis), and a red badge at the icon's top right. The selected tab sits on a lighter rounded
// panel. A touch selects on touch-down, as the phone does. The delegate is not owned: its
// owner clears it before going away. Main thread.
class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    struct Appearance {
        std::optional<cg::Color> tintColor;
        std::optional<cg::Color> selectedImageTintColor;
        std::shared_ptr<const cg::Image> backgroundImage;
        std::shared_ptr<const cg::Image> selectionIndicatorImage;
    };
    [[nodiscard]] static Appearance& appearance();
    static void resetAppearance();

    [[nodiscard]] static std::shared_ptr<TabBar> create(const cg::Rect& frame = { 0, 0, 320, kHeight });
    ~TabBar() override;

    [[nodiscard]] const std::vector<std::shared_ptr<TabBarItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    [[nodiscard]] TabBarItem* selectedItem() const { return m_selectedItem; }
    void setSelectedItem(TabBarItem* item);
    [[nodiscard]] int selectedIndex() const;

    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);
    [[nodiscard]] const std::optional<cg::Color>& selectedImageTintColor() const { return m_selectedImageTintColor; }
    void setSelectedImageTintColor(std::optional<cg::Color> color);
    void setBackgroundImage(std::shared_ptr<const cg::Image> image);

    [[nodiscard]] TabBarDelegate* delegate() const { return m_delegate; }
    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the tab bar.
    void setDelegate(TabBarDelegate* delegate) { m_delegate = delegate; }

    // Ctrl+Page Down and Ctrl+Page Up: the next (`step` 1) or previous (-1) enabled tab, round
    // the ends, selected as a touch selects it (the delegate asked and told).
    void selectNeighbourFromKeyboard(int step);

    // The rectangle of the tab at `index` (bounds coordinates).
    [[nodiscard]] cg::Rect rectForItemAtIndex(std::size_t index) const;
    // The font the title of the tab at `index` is drawn in: the largest that fits the tab's
    // width, at least the floor.
    [[nodiscard]] cg::Font titleFontForItemAtIndex(std::size_t index) const;

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    [[nodiscard]] std::string className() const override { return "TabBar"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit TabBar(const cg::Rect& frame);

private:
    // As a touch selects: the delegate asked, then told.
    void userSelectItem(const std::shared_ptr<TabBarItem>& item);
    void drawItem(cg::Context& context, const TabBarItem& item, const cg::Rect& rect, const cg::Font& titleFont, bool selected) const;

    std::vector<std::shared_ptr<TabBarItem>> m_items;
    TabBarItem* m_selectedItem { nullptr };
    std::optional<cg::Color> m_tintColor;
    std::optional<cg::Color> m_selectedImageTintColor;
    std::shared_ptr<const cg::Image> m_backgroundImage;
    TabBarDelegate* m_delegate { nullptr };
};

} // namespace ui
