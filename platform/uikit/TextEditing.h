#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <uikit/TextCaret.h>
#include <uikit/TextFieldDelegate.h>

namespace ui {

class View;

// The steps of an editing session that the control's delegate may refuse and hears about.
enum class TextEditingStep { Begin, Change, End };

// What an editing session asks and tells the text control that owns it. Implemented privately
// by the control.
class TextEditingClient {
public:
    // The delegate's consent to a step; for a Change, the user is about to replace `range` by
    // `replacement` (both empty for the other steps).
    [[nodiscard]] virtual bool textEditingMay(TextEditingStep step, TextRange range, const std::string& replacement) = 0;
    // After a step (for a Change, the text is already stored): the control's delegate call,
    // control events and layout; the notification follows.
    virtual void textEditingDid(TextEditingStep step) = 0;

protected:
    ~TextEditingClient() = default;
};

// The editing flow the text controls (TextField, TextView) share: the text, the editing state
// with its blinking caret, becoming and giving up first responder with the delegate's consent,
// and every change by the user (typing, deleting) through the delegate's should-change check.
// Text set from code changes nothing else and tells nobody.
//
// Selection: the insertion point stands at the end of the text; selectAll() (the desktop's
// Ctrl+A) selects the whole text while editing, and the next typing, deletion or paste replaces
// it. Any other change of the text, and the end of editing, drop the selection.
//
// States: not editing -> begin() -> editing -> resign() or finish() -> not editing. The
// did-begin and did-end steps tell the client, then post the control's notification, in that
// order, once per session. finish() ends a session without asking: the view left its window, or
// someone took first responder away without asking the control (the caret notices on its next
// tick). The session lives inside its control and is used on the main thread only.
class TextEditing {
public:
    struct Notifications {
        const char* didBegin;
        const char* didChange;
        const char* didEnd;
    };

    // `owner` and `client` are the control itself, `sender` the object its notifications carry.
    TextEditing(View& owner, TextEditingClient& client, const void* sender, Notifications notifications);
    TextEditing(const TextEditing&) = delete;
    TextEditing& operator=(const TextEditing&) = delete;

    [[nodiscard]] const std::string& text() const { return m_text; }
    // From code: returns whether the text changed; the control redraws.
    bool setText(std::string text);

    [[nodiscard]] bool isEditing() const { return m_editing; }
    [[nodiscard]] bool isCaretVisible() const { return m_editing && m_caret.isOn(); }
    // Typing reaches the text only while editing with the focus.
    [[nodiscard]] bool acceptsTyping() const;

    // The responder overrides of the control: `takeFocus`/`giveUpFocus` are its base class's
    // becomeFirstResponder/resignFirstResponder.
    bool begin(const std::function<bool()>& takeFocus);
    [[nodiscard]] bool canResign() const;
    bool resign(const std::function<bool()>& giveUpFocus);
    void finish();

    // Typing at the end of the text, or over the selection (ignored unless acceptsTyping()), the
    // backspace key (the character before the end, or the selection) and the forward delete key
    // (the selection: no character follows the insertion point at the end), each through the
    // delegate's check.
    void insert(std::string_view text);
    void deleteBackward();
    void deleteForward();

    // Selects the whole text (while editing a text that is not empty).
    void selectAll();
    [[nodiscard]] bool hasSelection() const { return m_allSelected; }
    // The selected text; empty without a selection.
    [[nodiscard]] std::string selectedText() const { return m_allSelected ? m_text : std::string(); }
    // The clipboard keys: copy and cut put the selection on the general pasteboard (nothing
    // without one); paste types the pasteboard's text as typing does, its line breaks kept or
    // made spaces (a one-line control, where a pasted break must not act as Return).
    enum class LineBreaks { Keep, Spaces };
    void copy() const;
    void cut();
    void paste(LineBreaks lineBreaks);
    // A change the delegate already allowed (or is not asked about): stores it, shows the caret
    // at once and tells the client and the notification's observers.
    void changeText(std::string text);

private:
    void replace(TextRange range, const std::string& replacement);

    View& m_owner;
    TextEditingClient& m_client;
    const void* m_sender;
    Notifications m_notifications;
    std::string m_text;
    bool m_editing { false };
    // The whole text is selected (the only selection there is).
    bool m_allSelected { false };
    TextCaret m_caret;
    // Set while a resignation the delegate already allowed is under way, so it is asked once.
    mutable bool m_resignAllowed { false };
};

} // namespace ui
