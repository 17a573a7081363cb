#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Geometry.h>
#include <uikit/InputViewAudioFeedback.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/View.h>

#include "IconPickerViewDelegate.h"

namespace ui {
class Button;
class PageControl;
class ScrollView;
} // namespace ui

// The keyboard-sized panel from which the user picks a category's icon: every icon of the icon
// index (IconHelper::icons) as a button in a grid, 18 to a page on 320 x 216, pages side by side
// in a paged scroll view with a page indicator. One icon at a time is highlighted (alpha 1, the
// others 0.3). A tap moves the highlight (or clears it on the highlighted icon), clicks and
// tells the delegate. The category editor shows it as the input view of its icon button.
// Main thread.
class IconPickerView : public ui::View, public ui::InputViewAudioFeedback, public ui::ScrollViewDelegate {
public:
    static constexpr double kIconHeight = 28;
    static constexpr double kCellSize = 38;
    static constexpr double kSpacing = 10;
    static constexpr double kPitch = kCellSize + kSpacing;
    static constexpr double kPageControlHeight = 20;
    static constexpr double kNormalAlpha = 0.3;
    static constexpr double kHighlightedAlpha = 1.0;
    static constexpr double kHighlightSeconds = 0.2;
    static constexpr int kFirstTag = 10;
    static constexpr int kNoSelection = -1;

    // initWithDelegate: a 320 x 216 picker.
    [[nodiscard]] static std::shared_ptr<IconPickerView> initWithDelegate(std::weak_ptr<IconPickerViewDelegate> delegate);
    // initWithFrame: the icons of the shared IconHelper.
    [[nodiscard]] static std::shared_ptr<IconPickerView> create(const cg::Rect& frame);
    // A picker over a given list of icon file names (tests, previews).
    [[nodiscard]] static std::shared_ptr<IconPickerView> create(const cg::Rect& frame, std::vector<std::string> icons);
    ~IconPickerView() override;

    // The delegate is not owned.
    [[nodiscard]] std::shared_ptr<IconPickerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<IconPickerViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Highlights the icon of that name (without ".pdf"; none or empty means "tag") and shows its
    // page, unless an icon is highlighted already.
    void setSelectedIcon(const std::optional<std::string>& name);

    // The tap handler of the icon buttons.
    void didPressIcon(ui::Button& button);

    [[nodiscard]] bool enableInputClicksWhenVisible() const override { return true; }
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    [[nodiscard]] const std::vector<std::string>& icons() const { return m_icons; }
    // The tag of the highlighted button (icon position + 10), or -1.
    [[nodiscard]] int currentButtonID() const { return m_currentButtonID; }
    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& contentView() const { return m_contentView; }
    [[nodiscard]] const std::shared_ptr<ui::PageControl>& pageControl() const { return m_pageControl; }
    [[nodiscard]] std::shared_ptr<ui::Button> buttonForIcon(std::size_t index) const;
    [[nodiscard]] int columns() const;
    [[nodiscard]] int rows() const;
    [[nodiscard]] int pages() const;

    [[nodiscard]] std::string className() const override { return "IconPickerView"; }

    IconPickerView(const cg::Rect& frame, std::vector<std::string> icons);

private:
    void build();
    void createIconButtons();

    std::weak_ptr<IconPickerViewDelegate> m_delegate;
    std::shared_ptr<ui::ScrollView> m_contentView;
    std::shared_ptr<ui::PageControl> m_pageControl;
    std::vector<std::string> m_icons;
    int m_currentButtonID { kNoSelection };
};
