#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <uikit/Responder.h>
#include <uikit/TextCaret.h>
#include <uikit/TextEditModel.h>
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
    // The caret or the selection moved without a change of the text: the control keeps the
    // caret in sight.
    virtual void textEditingCaretMoved() { }

protected:
    ~TextEditingClient() = default;
};

// The editing flow the text controls (TextField, TextView) share: the text with its caret,
// selection and undo history (TextEditModel), the editing state with its blinking caret,
// becoming and giving up first responder with the delegate's consent, and every change by the
// user (typing, deleting, pasting, undoing) through the delegate's should-change check, over
// the range it replaces. Text set from code changes nothing else, tells nobody and forgets the
// undo history.
//
// The keys (keyPressed): Left and Right by character, with Ctrl by word, Home and End to the
// line's ends, Ctrl+Home and Ctrl+End to the text's, Up and Down (and the pages) to the line
// above or below where the control has lines; each with Shift selects. Typing, Backspace,
// Delete, cut and paste replace the selection. Ctrl+Z and Ctrl+Shift+Z (Ctrl+Y) undo and redo.
// Editing starts with the caret at the end; its end drops the selection.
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

    // How a control with lines moves between them: the offsets of the caret's line's start and
    // end, and the offset `lines` lines above (negative) or below, at the same place across.
    // A control without lines gives none (Home and End go to the text's ends; Up and Down are
    // not taken).
    struct Lines {
        std::function<std::size_t(std::size_t caret)> start;
        std::function<std::size_t(std::size_t caret)> end;
        std::function<std::size_t(std::size_t caret, int lines)> vertical;
        // Lines a page key moves.
        int page { 1 };
    };

    // `owner` and `client` are the control itself, `sender` the object its notifications carry.
    TextEditing(View& owner, TextEditingClient& client, const void* sender, Notifications notifications);
    TextEditing(const TextEditing&) = delete;
    TextEditing& operator=(const TextEditing&) = delete;

    [[nodiscard]] const std::string& text() const { return m_model.text(); }
    [[nodiscard]] const TextEditModel& model() const { return m_model; }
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

    // Typing at the caret, over the selection (ignored unless acceptsTyping()), the backspace
    // key (the character before the caret, or the selection) and the forward delete key (the
    // character after it, or the selection), each through the delegate's check.
    void insert(std::string_view text);
    void deleteBackward();
    void deleteForward();

    // The caret's, the selection's and undo's keys while editing (see above); returns whether
    // the key is one of them and was taken. `lines` is null for a one-line control.
    bool keyPressed(Key key, const Lines* lines);
    void undo();
    void redo();

    // Selects the whole text (while editing a text that is not empty).
    void selectAll();
    [[nodiscard]] bool hasSelection() const { return m_editing && m_model.hasSelection(); }
    // The selected text; empty without a selection.
    [[nodiscard]] std::string selectedText() const { return hasSelection() ? m_model.selectedText() : std::string(); }
    // The clipboard keys: copy and cut put the selection on the general pasteboard (nothing
    // without one); paste types the pasteboard's text over the selection, one step of undo, its
    // line breaks kept or made spaces (a one-line control, where a pasted break must not act as
    // Return).
    enum class LineBreaks { Keep, Spaces };
    void copy() const;
    void cut();
    void paste(LineBreaks lineBreaks);
    // A change the delegate already allowed (or is not asked about), the whole text replaced as
    // one step of undo: stores it, shows the caret at once and tells the client and the
    // notification's observers.
    void changeText(std::string text);

private:
    void replace(std::size_t start, std::size_t end, std::string_view replacement, TextEditModel::Edit edit);
    // Asks the delegate about replacing the bytes [start, end) by `replacement`.
    [[nodiscard]] bool mayReplace(std::size_t start, std::size_t end, const std::string& replacement);
    // Undo's and redo's step: the delegate asked about the part of the text that differs.
    void takeBack(bool redo);
    void didChange();
    void caretMoved();

    View& m_owner;
    TextEditingClient& m_client;
    const void* m_sender;
    Notifications m_notifications;
    TextEditModel m_model;
    bool m_editing { false };
    TextCaret m_caret;
    // Set while a resignation the delegate already allowed is under way, so it is asked once.
    mutable bool m_resignAllowed { false };
};

} // namespace ui
