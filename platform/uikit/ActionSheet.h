#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uikit/ModalPanel.h>

namespace ui {

class ActionSheet;

// The calls a sheet makes, in this order for a tap: clickedButtonAtIndex, then
// willDismissWithButtonIndex, then (after the slide) didDismissWithButtonIndex.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int) { }
    virtual void willPresentActionSheet(ActionSheet&) { }
    virtual void didPresentActionSheet(ActionSheet&) { }
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int) { }
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int) { }
};

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

// A choice that slides up from the bottom of the screen, in the manner of the platform's action
// sheet: a dark translucent panel with an optional title and full-width buttons, over a dimmed
// backdrop, in a window of its own above the application's. Button indexes: the destructive
// button (red) is 0 when given, the other titles follow, the cancel button (dark, set apart)
// comes last; addButtonWithTitle appends. The panel sits at the bottom of the screen with the
// height its content needs; code may add views to it and change its bounds after showing it
// (the bounds grow around the panel's centre, as on the platform). Escape presses the cancel
// button, Return the first other one, or the cancel button when the sheet has a destructive one
// (ModalPanel::defaultButtonIndex).
//
// A shown sheet keeps itself alive until it is dismissed. The delegate is held weakly. Main
// thread only.
class ActionSheet : public ModalPanel {
public:
    [[nodiscard]] static std::shared_ptr<ActionSheet> create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
        std::optional<std::string> cancelButtonTitle = std::nullopt, std::optional<std::string> destructiveButtonTitle = std::nullopt,
        std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;

    [[nodiscard]] std::shared_ptr<ActionSheetDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] ActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(ActionSheetStyle style);

    // -1 when there is no other button.
    [[nodiscard]] int firstOtherButtonIndex() const { return firstButtonIndexExcept(cancelButtonIndex(), destructiveButtonIndex()); }

    // On the phone the three forms show the sheet the same way: at the bottom of the screen.
    void showInView(View* view);
    void showFromTabBar(View* tabBar) { showInView(tabBar); }
    void showFromToolbar(View* toolbar) { showInView(toolbar); }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "ActionSheet"; }
    [[nodiscard]] std::string describeExtra() const override;

    ActionSheet();

private:
    void tellDelegate(ModalPanelEvent event, int buttonIndex) override;
    void animateArrival(std::function<void()> done) override;
    void animateLeaving(std::function<void()> done) override;
    [[nodiscard]] double buttonCornerRadius() const override;
    void build();
    double layoutHeight(bool apply);

    std::weak_ptr<ActionSheetDelegate> m_delegate;
    ActionSheetStyle m_style { ActionSheetStyle::Automatic };
};

} // namespace ui
