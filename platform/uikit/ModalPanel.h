#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Color.h>
#include <uikit/View.h>

namespace cg {
class Font;
class Image;
} // namespace cg

namespace ui {

class Button;
class Label;

// The calls a modal panel makes to its delegate.
enum class ModalPanelEvent { Clicked, WillPresent, DidPresent, WillDismiss, DidDismiss };

// A panel's delegate methods, one for each ModalPanelEvent, so that each panel names its own
// delegate's methods once and the dispatch is written once.
template<class Panel, class Delegate>
struct ModalPanelDelegateMethods {
    void (Delegate::*clicked)(Panel&, int);
    void (Delegate::*willPresent)(Panel&);
    void (Delegate::*didPresent)(Panel&);
    void (Delegate::*willDismiss)(Panel&, int);
    void (Delegate::*didDismiss)(Panel&, int);

    void send(Delegate* delegate, Panel& panel, ModalPanelEvent event, int buttonIndex) const
    {
        if (!delegate)
            return;
        switch (event) {
        case ModalPanelEvent::Clicked:
            return (delegate->*clicked)(panel, buttonIndex);
        case ModalPanelEvent::WillPresent:
            return (delegate->*willPresent)(panel);
        case ModalPanelEvent::DidPresent:
            return (delegate->*didPresent)(panel);
        case ModalPanelEvent::WillDismiss:
            return (delegate->*willDismiss)(panel, buttonIndex);
        case ModalPanelEvent::DidDismiss:
            return (delegate->*didDismiss)(panel, buttonIndex);
        }
    }
};

// The look of a panel's buttons: a rounded rectangle filled top to bottom through four colours
// (the middle two meet halfway: the gloss line), outlined, optionally with a light inner line;
// drawn small and stretched to the button.
struct ModalButtonFace {
    double height;
    double cornerRadius;
    double capInset;
    std::vector<cg::Color> colors;
    cg::Color outline;
    std::optional<cg::Color> innerLine;

    [[nodiscard]] std::shared_ptr<const cg::Image> image() const;
};

// What the alert and the action sheet share: a view with titled buttons that shows in a window of
// its own above the application's (alert level) over a dimmed backdrop, and goes away when a
// button is tapped or code dismisses it. The subclass draws and lays out the panel, styles the
// buttons and animates the arrival and the leaving.
//
// States: hidden -> presentInOwnWindow() -> visible (beginArrival() animates it in) ->
// dismissWithClickedButtonIndex() (a tap
// calls it after Clicked) -> dismissing -> at the end of the leaving animation, or at once when
// not animated -> hidden.
// Invariants:
//  1. Visible exactly while the panel has its own window; a visible panel keeps itself alive.
//  2. Dismissing only while visible; a dismissal under way ignores taps and further dismissals.
//  3. One showing tells the delegate WillPresent, then DidPresent when the arrival ends (not when
//     a dismissal began first), then WillDismiss and DidDismiss once each, Clicked before them for
//     a tap.
//  4. The buttons are either not built (none) or one per title in index order, each a subview;
//     a change of titles or indexes takes the built ones away.
//  5. When the panel has gone, the window that was key before it is key again, unless the
//     subclass's panelDidLeave() decides otherwise (alerts stack).
//  6. The keyboard's focus names a built button or none (-1); a ring drawn around that button
//     shows it, and no ring shows without it.
// assertInvariants() checks 1, 2, 4 and 6 (3 and 5 are orders of calls, which the tests follow).
//
// Keys, as a desktop dialog takes them: a visible panel with buttons is its window's first
// responder (unless a text field of its own takes the focus, which keeps its keys). Its focus
// starts on the default button (none without one); Tab and Shift+Tab move it to the next and the
// previous button in reading order, round from the last to the first, the arrows likewise without
// going round; Space and Return press the focused button, so that Return with the focus never
// moved presses the default one. Escape goes on to the window, where it presses the cancel button.
// The panel's window takes no key pressed before its arrival has ended (its first moment on
// screen, 0.3 or 0.4 s on the run loop's clock), nor a key repeat (Window::takeOnlyKeysPressedSince):
// a key meant for what was under it (a second Return on the button whose work failed at once, a
// held Return) presses none of its buttons.
// Main thread only.
class ModalPanel : public View {
public:
    ~ModalPanel() override;

    [[nodiscard]] const std::string& title() const { return m_title; }
    void setTitle(std::string title);

    int addButtonWithTitle(std::string title);
    [[nodiscard]] std::string buttonTitleAtIndex(int index) const;
    [[nodiscard]] int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    [[nodiscard]] int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index);
    // The button shown for an index (null before the panel was shown).
    [[nodiscard]] std::shared_ptr<Button> buttonAtIndex(int index) const;
    // The button whose action destroys or replaces the user's data (-1: none). Its maker marks
    // it; it makes the whole panel one that the Return key cannot confirm (defaultButtonIndex).
    [[nodiscard]] int destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    void setDestructiveButtonIndex(int index);
    // The button the Return key presses (Escape presses the cancel button). Return never goes
    // ahead with a loss of data: on a panel with a destructive button it presses the cancel
    // button (none without one); else the first button that is not the cancel button, else the
    // cancel button; -1 without buttons.
    [[nodiscard]] int defaultButtonIndex() const;

    [[nodiscard]] bool isVisible() const { return m_visible; }
    // The level of the window the panel shows in (the alert level by default), read when it is
    // shown: a panel that a covering window raises itself (the lock's own alert) comes at that
    // window's level, in front of it; any other stays behind it.
    void setWindowLevel(double level) { m_windowLevel = level; }
    // Dismisses as if the button had been tapped, without the Clicked call.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The button the keyboard's focus is on (-1: none); see Keys above.
    [[nodiscard]] int focusedButtonIndex() const { return m_focusedButton; }
    [[nodiscard]] bool canBecomeFirstResponder() const override { return m_visible && !m_buttons.empty(); }
    bool keyPressed(Key key) override;

    void assertInvariants() const;

protected:
    explicit ModalPanel(const cg::Rect& frame);

    virtual void tellDelegate(ModalPanelEvent event, int buttonIndex) = 0;
    // Brings the panel (and the dimming) onto the screen in an animation; calls `done` when it ends.
    virtual void animateArrival(std::function<void()> done) = 0;
    // Takes the panel (and the dimming) off the screen in an animation; calls `done` when it ends.
    virtual void animateLeaving(std::function<void()> done) = 0;
    // Called when the panel has left its window, before DidDismiss: makes the window that was key
    // before the panel key again.
    virtual void panelDidLeave();
    // The corners of the buttons' faces, which the keyboard's focus ring follows.
    [[nodiscard]] virtual double buttonCornerRadius() const = 0;

    // `index` when it names a button, else -1.
    [[nodiscard]] int validButtonIndex(int index) const { return index >= 0 && index < numberOfButtons() ? index : -1; }
    // The first index that is none of the special ones given (-1 when there is none).
    [[nodiscard]] int firstButtonIndexExcept(int special, int otherSpecial = -1) const;
    void invalidateButtons();
    [[nodiscard]] bool areButtonsBuilt() const { return m_buttons.size() == m_buttonTitles.size(); }
    // Builds a custom button a title; `style` dresses each before it is added. The cancel
    // button answers the Escape key, the default button the Return key (Window::keyPressed).
    void buildButtons(const std::function<void(Button& button, int index)>& style);
    [[nodiscard]] const std::vector<std::shared_ptr<Button>>& buttons() const { return m_buttons; }
    // The label that shows the title, once the subclass has made it and placed it among its
    // subviews (null before); it keeps showing the title from then on.
    [[nodiscard]] const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    void setTitleLabel(std::shared_ptr<Label> label);
    // "\"Title\" [First (destructive), Second (cancel)]", the buttons left out when there are none.
    [[nodiscard]] std::string describePanel() const;
    // A centred label of any number of lines, embossed by a dark shadow above it, as the panels'
    // titles and messages are.
    [[nodiscard]] static std::shared_ptr<Label> makeLabel(const cg::Font& font, const cg::Color& color);
    [[nodiscard]] static cg::Rect screenBounds();

    // Puts the panel at `frame` in a new window above the application's, over a backdrop dimmed
    // to `dimmingAlpha`, makes that window key and tells the delegate WillPresent.
    void presentInOwnWindow(const cg::Rect& frame, double dimmingAlpha);
    // Animates the presented panel in (at once without animations) and tells the delegate
    // DidPresent at the end, unless the panel is already going by then.
    void beginArrival();
    [[nodiscard]] const std::shared_ptr<View>& dimmingView() const { return m_dimmingView; }
    // A panel that goes while covered by another hands the window to give back to the one above.
    void handPreviousKeyWindowTo(ModalPanel& above) const { above.m_previousKeyWindow = m_previousKeyWindow; }

private:
    void buttonTapped(int index);
    void finishDismiss(int index);
    // Puts the focus on the button (-1: none) and the ring around it.
    void focusButton(int index);
    // The button `step` places from the focused one in reading order, round the ends or not.
    [[nodiscard]] int buttonBesideFocus(int step, bool wrap) const;

    std::string m_title;
    std::shared_ptr<Label> m_titleLabel;
    std::vector<std::string> m_buttonTitles;
    int m_cancelButtonIndex { -1 };
    int m_destructiveButtonIndex { -1 };
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_dimmingView;
    std::weak_ptr<View> m_previousKeyWindow;
    double m_windowLevel;
    std::shared_ptr<ModalPanel> m_keepAlive;
    int m_focusedButton { -1 };
    std::shared_ptr<View> m_focusRing;
    bool m_visible { false };
    bool m_dismissing { false };
};

} // namespace ui
