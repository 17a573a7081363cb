#pragma once

#include <memory>
#include <string>
#include <vector>

#include <uikit/Forward.h>

namespace ui {

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// Keys of the real keyboard that are not text (text arrives as UTF-8 through insertText), and the
// desktop's shortcuts that the host turns into keys of their own: Shift+Tab is BackTab, Ctrl+A,
// Ctrl+C, Ctrl+X and Ctrl+V are SelectAll, Copy, Cut and Paste, Ctrl+S is Save and Ctrl+N New.
enum class Key {
    Return,
    Backspace,
    Tab,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Delete,
    Home,
    End,
    BackTab,
    SelectAll,
    Copy,
    Cut,
    Paste,
    PageUp,
    PageDown,
    Save,
    New,
    // Ctrl+E: a screen's "Ändra" (its edit mode, and "Klar" out of it).
    Edit,
    // Ctrl+Return: a mail's "Skicka", as desktop mail programs send.
    Send,
    // Ctrl+Page Down and Ctrl+Page Up: the next and the previous tab.
    NextTab,
    PreviousTab,
    // Ctrl+T: a screen's switch between two kinds of entry (the transaction form's transfer).
    Toggle,
    // Ctrl+K: a list's choice of the accounts it shows (the transactions' account filter).
    Accounts,
    // The space bar: a space in a text input, else a press of the focused button (an alert's);
    // typed as text where no key takes it (Application::sendKeyEvent).
    Space,
    // A text input's editing keys. Ctrl+Left and Ctrl+Right go by word; Ctrl+Home and Ctrl+End
    // to the text's start and end; the Select keys are the same with Shift held, moving the
    // caret with the selection's other end kept. Where no text input has the focus a Select key
    // is its plain key (Application::sendKeyEvent).
    WordLeft,
    WordRight,
    TextStart,
    TextEnd,
    SelectLeft,
    SelectRight,
    SelectUp,
    SelectDown,
    SelectHome,
    SelectEnd,
    SelectWordLeft,
    SelectWordRight,
    SelectTextStart,
    SelectTextEnd,
    // Ctrl+Z; Ctrl+Shift+Z and Ctrl+Y.
    Undo,
    Redo,
};

// The key without Shift: a Select key's plain motion (SelectUp is Up); any other key itself.
[[nodiscard]] Key keyWithoutShift(Key key);

// Something that takes part in event handling: views, windows, the application and (later)
// view controllers. Unhandled touches and keys go to nextResponder(); the chain of a view runs
// view -> (its controller) -> superview ... -> window -> application. Main thread only.
//
// First responder: one responder per window holds it (Window::firstResponder()). A responder
// that can become first responder and has an inputView() gets that view slid up from the bottom
// of the screen in place of the keyboard (with inputAccessoryView() above it); a TextInput
// without an input view gets the system keyboard. See InputViewHost.
class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The next link of the chain; never owning.
    [[nodiscard]] virtual Responder* nextResponder() const { return nullptr; }

    [[nodiscard]] virtual bool canBecomeFirstResponder() const { return false; }
    [[nodiscard]] virtual bool canResignFirstResponder() const { return true; }
    // Makes this the first responder of its window (a view must be in a window). Returns whether
    // it is first responder afterwards. The previous one is asked to resign first; when it
    // refuses, nothing changes. A view that becomes first responder is scrolled into sight
    // (ScrollView::scrollToShow).
    virtual bool becomeFirstResponder();
    // Gives up first-responder status (and hides its input view or keyboard). Returns whether it
    // is no longer first responder (true also when it was not).
    virtual bool resignFirstResponder();
    [[nodiscard]] bool isFirstResponder() const;

    // What is shown in place of the keyboard while this is first responder; null: none (a
    // TextInput then gets the system keyboard).
    [[nodiscard]] virtual std::shared_ptr<View> inputView() const { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    // Shows the current inputView()/inputAccessoryView() again after they changed while this is
    // first responder.
    void reloadInputViews();

    // Touch handling. The defaults pass the touches on to nextResponder().
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // A key of the real keyboard that is not text, sent to the first responder (or the key
    // window when there is none); the default passes it on. Returns whether it was handled.
    virtual bool keyPressed(Key key);

    // A turn of the mouse wheel over the responder (points to scroll by; positive y scrolls the
    // content up, as dragging it up does). The default passes it on; returns whether handled.
    virtual bool scrollWheel(double deltaX, double deltaY);

    // The window this responder belongs to, for first-responder bookkeeping; null for the
    // application and for views outside any window.
    [[nodiscard]] virtual Window* responderWindow() const { return nullptr; }

protected:
    Responder() = default;
};

} // namespace ui
