#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <uikit/View.h>

namespace ui {

// The platform's window levels.
constexpr double kWindowLevelNormal = 0;
constexpr double kWindowLevelAlert = 2000;
constexpr double kWindowLevelStatusBar = 1000;
// A window that covers the whole application (the password lock): in front of every other,
// alerts, sheets and the input panels above them included.
constexpr double kWindowLevelCover = 3000;

// A top-level view that the application shows: the root of a view tree, the holder of that
// tree's first responder and the target of touch delivery. Made over the screen's bounds; the
// application keeps its windows (weakly: whoever made a window owns it, as the application
// delegate owns its window). The key window gets keys and typed text.
//
// Content: setRootView puts one view in the window (filling it, autoresized) in place of the
// previous one. A view controller layer adds its own object as root owner: rootOwner() keeps it
// alive for the window and rootViewDidChange() is the hook for subclasses.
class Window : public View {
public:
    // Posted by becomeKeyWindow and resignKeyWindow; sender: the window.
    static constexpr const char* kDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
    static constexpr const char* kDidResignKeyNotification = "UIWindowDidResignKeyNotification";

    [[nodiscard]] static std::shared_ptr<Window> create(const cg::Rect& frame);
    ~Window() override;

    // Makes this the key window and shows it (unhides it).
    void makeKeyAndVisible();
    void makeKeyWindow();
    [[nodiscard]] bool isKeyWindow() const;
    // A window that gives the keys up (to an alert or a sheet in its own window, the lock) notes
    // the place of the keys in its list in front, and gives it back when it has them again
    // (KeyboardRows::noteKeysPlace), unless a text input has the keys (they go on there).
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();

    [[nodiscard]] double windowLevel() const { return m_windowLevel; }
    void setWindowLevel(double level);
    // A window that covers the whole application (the password lock) keeps the keys while it is
    // shown: a window behind it that asks to become key (an alert it covers coming back) makes
    // it key instead. Its owner gives the keys back when it goes.
    [[nodiscard]] bool keepsKeys() const { return m_keepsKeys; }
    void setKeepsKeys(bool keeps) { m_keepsKeys = keeps; }
    // A window that asks for a deliberate press (an alert's, a sheet's) takes no key pressed
    // before `since` (on the run loop's clock: a moment after it showed, so that a second press
    // meant for what was under it goes nowhere) and no key repeat (a held key); typed text neither
    // before then. Later presses reach it as usual (Application::sendKeyEvent).
    void takeOnlyKeysPressedSince(double since) { m_takesKeysPressedSince = since; }
    [[nodiscard]] bool takesKeyPress(double pressedAt, bool repeat) const
    {
        return !m_takesKeysPressedSince || (!repeat && pressedAt >= *m_takesKeysPressedSince);
    }

    // Root content.
    [[nodiscard]] const std::shared_ptr<View>& rootView() const { return m_rootView; }
    void setRootView(std::shared_ptr<View> view);
    // The object that owns the root view (its controller), kept alive by the window.
    [[nodiscard]] const std::shared_ptr<Responder>& rootOwner() const { return m_rootOwner; }
    void setRootView(std::shared_ptr<View> view, std::shared_ptr<Responder> owner);

    // First responder of this window.
    [[nodiscard]] Responder* firstResponder() const { return m_firstResponder; }
    // Used by Responder::becomeFirstResponder / resignFirstResponder; shows or hides the input
    // view or keyboard.
    void setFirstResponder(Responder* responder);
    // Where typed text goes that the first responder cannot show (a button, an icon grid;
    // Application::sendText): the text input that last held the focus in this window, while it
    // is still on screen; null else.
    [[nodiscard]] Responder* textInputForStrayText() const;
    // The responder that last held the focus in this window (a text input, or a row's control
    // whose wheels were put away), while it is still on screen; null else. Tab with no first
    // responder goes on from it (Application::sendKeyEvent).
    [[nodiscard]] Responder* lastFocusOnScreen() const;

    // Touch delivery: sends the event's touches of this window to their views.
    virtual void sendEvent(const Event& event);

    // The view that takes every input of this window now, or null: the front-most view marked
    // with View::setTakesEveryInput that shows (neither it nor a view above it hidden, closed to
    // touches or below alpha 0.01 in the model, so that it counts from the moment it starts to
    // fade in until it has faded out) and that no view outside its own tree lies in front of
    // (a screen presented over it takes its own input). While there is one, no key or typed
    // text goes anywhere (Application::sendKeyEvent, sendText), a tap on the status bar scrolls
    // nothing, and a touch inside it ends at it, even while it animates, which ordinary hit
    // testing passes over.
    [[nodiscard]] View* viewTakingEveryInput() const;
    [[nodiscard]] View* hitTest(cg::Point point, const Event* event) override;

    // Points of the screen to this window's coordinates and back (windows cover the screen
    // without transform here, so these are plain offsets).
    [[nodiscard]] cg::Point convertPointFromWindowToScreen(cg::Point point) const;
    [[nodiscard]] cg::Point convertPointFromScreen(cg::Point point) const;

    // Keys that reach the window, at the end of its first responder's chain or as the key
    // window without one: the front-most control on screen and not covered (isCoveredByAnother) that has
    // the key as its equivalent is pressed (an alert's buttons for Escape and Return, a form's
    // cancel item for Escape), else the front-most such that has it as its fallback (a
    // navigation bar's back button, Escape);
    // Tab and BackTab move the first responder to the next or previous text input on screen (or
    // scrolled away in a scroll view on screen), control that brings up an input view (which
    // is then sent EditingDidBegin, so that its owner can open it as for a tap) or web view with
    // links (which then walks them), in reading order (top to bottom, then left to right, as they
    // lie now), round from the last to the first. A controller in the chain may take Tab first
    // to walk an order of its own (rows out of sight included). The arrows, Page Up, Page Down,
    // Home, End, Return, Delete and Backspace go, when nothing took them, to the list in front
    // (frontList: the front-most list on screen that no other view covers), and to no other list
    // when it cannot use them; the arrows and pages to wheels (PickerView: the arrows and
    // pages, Tab and Shift+Tab as Right and Left) and NextTab and PreviousTab to the tab bar on
    // screen, each uncovered.
    // "On screen": shown, not transparent, taking touches, not clipped away (by a scroll view or
    // another view that clips its content).
    bool keyPressed(Key key) override;
    // Return while a text input has the focus (Application::sendKeyEvent): the list in front
    // (frontList) opens its row when the keys have marked one there, as from the search field down
    // into its results; false when it has none, and Return is then the field's return key.
    bool returnOnRowMarkedByKeyboard();
    // The list that the keys reach (KeyboardRows): the front-most on screen that is uncovered,
    // or null. No other list gets a list's keys; a text
    // field keeps the keys from the list it sits in.
    [[nodiscard]] View* frontList();

    [[nodiscard]] Window* responderWindow() const override { return const_cast<Window*>(this); }
    [[nodiscard]] Responder* nextResponder() const override;
    [[nodiscard]] std::string className() const override { return "Window"; }

    explicit Window(const cg::Rect& frame);

protected:
    // Called after setRootView changed the root view or its owner.
    virtual void rootViewDidChange() { }

private:
    friend class View;
    friend class Responder;
    void viewLeftWindow(View* view);
    // The views that are on screen (see keyPressed), front-most first; `scrollable` adds those
    // that a scroll view would show when scrolled.
    [[nodiscard]] std::vector<View*> viewsOnScreenFrontToBack(bool scrollable = false) const;
    [[nodiscard]] bool moveFirstResponder(Key key);
    [[nodiscard]] bool moveThroughListOrTabs(Key key);
    // What a click at the middle of the view's visible part would reach; null when none of the
    // view is visible.
    [[nodiscard]] View* hitAtMiddleOfVisiblePart(View& view);
    // Whether a click at the middle of the view's visible part would reach it or a view inside
    // it: no other view covers it there (a search's results or dimming over a list, a screen
    // presented over it).
    [[nodiscard]] bool isUncovered(View& view);
    // Whether a click at the middle of the view's visible part would reach a view that is
    // neither it, inside it, nor one that holds it (a turned phone's report or an overlay over
    // it): then no key reaches it either.
    [[nodiscard]] bool isCoveredByAnother(View& view);
    bool m_switchingFirstResponder { false };

    double m_windowLevel { kWindowLevelNormal };
    bool m_keepsKeys { false };
    std::optional<double> m_takesKeysPressedSince;
    std::shared_ptr<View> m_rootView;
    std::shared_ptr<Responder> m_rootOwner;
    Responder* m_firstResponder { nullptr };
    std::weak_ptr<Responder> m_lastTextInput;
    std::weak_ptr<Responder> m_lastFocus;
    [[nodiscard]] Responder* onScreenHere(const std::weak_ptr<Responder>& responder) const;
    // The list in front when the window gave the keys up (resignKeyWindow).
    std::weak_ptr<View> m_listLeft;
};

} // namespace ui
