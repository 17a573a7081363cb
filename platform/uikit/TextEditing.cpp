/*
 * Runs an editing session for a text control, between its view, its client, the model and the
 * caret. begin() asks the client, takes focus and starts the blink; resign() asks, gives focus up
 * and calls finish(), which the caret's timer also calls when focus was lost another way. User
 * edits pass through replace(), or takeBack() for undo and redo, where mayReplace() asks the
 * client before the model changes. didChange() then restarts the caret, tells the client and posts
 * the notification. Steps that call out to the client hold a shared pointer to the view where it
 * might otherwise go away midway.
 */
#include <uikit/TextEditing.h>

#include <algorithm>
#include <utility>

#include <foundation/NotificationCenter.h>
#include <foundation/StringUtils.h>
#include <uikit/Pasteboard.h>
#include <uikit/View.h>

namespace ui {

TextEditing::TextEditing(View& owner, TextEditingClient& client, const void* sender, Notifications notifications)
    : m_owner(owner)
    , m_client(client)
    , m_sender(sender)
    , m_notifications(notifications)
{ }

bool TextEditing::setText(std::string text)
{
    // Setting the same text again keeps the caret, the selection and the undo history, which the
    // model's setText() would reset.
    if (m_model.text() == text)
        return false;
    m_model.setText(std::move(text));
    return true;
}

bool TextEditing::acceptsTyping() const { return m_editing && m_owner.isFirstResponder(); }

bool TextEditing::begin(const std::function<bool()>& takeFocus)
{
    if (m_owner.isFirstResponder())
        return true;
    if (!m_owner.canBecomeFirstResponder())
        return false;
    // Keeps the view, and this session inside it, alive if the client or an observer lets go of it
    // during the calls below.
    auto protector = m_owner.sharedFromThis();
    if (!m_client.textEditingMay(TextEditingStep::Begin, {}, {}))
        return false;
    if (!takeFocus())
        return false;
    // Set once focus is really taken, so a refusal by the client or by takeFocus leaves the
    // session untouched.
    m_editing = true;
    m_model.moveTo(m_model.text().size(), false);
    m_caret.start(m_owner, [this] { finish(); });
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::Begin);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didBegin, m_sender);
    return true;
}

bool TextEditing::canResign() const
{
    // Without a session there is nobody to ask, and consent already given stands until resign()
    // clears it.
    if (!m_editing || m_resignAllowed)
        return true;
    // A refusal is stored as false, so the next attempt asks the client again.
    m_resignAllowed = m_client.textEditingMay(TextEditingStep::End, {}, {});
    return m_resignAllowed;
}

bool TextEditing::resign(const std::function<bool()>& giveUpFocus)
{
    // Focus is already gone, so there is nothing to give up; consent left over from an earlier
    // canResign() is dropped, or it would carry into the next session.
    if (!m_owner.isFirstResponder()) {
        m_resignAllowed = false;
        return true;
    }
    auto protector = m_owner.sharedFromThis();
    if (!canResign())
        return false;
    bool resigned = giveUpFocus();
    // Cleared whether or not focus was given up, since the consent covers this attempt alone.
    m_resignAllowed = false;
    if (!resigned)
        return false;
    finish();
    return true;
}

void TextEditing::finish()
{
    // Both resign() and a caret tick can arrive here; the first one ends the session and a later
    // one returns, so the end is announced once.
    if (!m_editing)
        return;
    auto protector = m_owner.sharedFromThis();
    // Cleared before the client is told, so a finish() called from its answer does nothing.
    m_editing = false;
    m_model.collapse();
    m_model.breakTypingGroup();
    m_caret.stop();
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::End);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didEnd, m_sender);
}

void TextEditing::insert(std::string_view text)
{
    if (!acceptsTyping())
        return;
    replace(m_model.selectionStart(), m_model.selectionEnd(), text, TextEditModel::Edit::Typing);
}

void TextEditing::deleteBackward()
{
    if (!m_editing)
        return;
    auto [start, end] = m_model.deletionRange(false);
    // An empty range means the caret is at the text's start, and the client is not asked about a
    // change that removes nothing.
    if (start != end)
        replace(start, end, {}, TextEditModel::Edit::Other);
}

void TextEditing::deleteForward()
{
    if (!m_editing)
        return;
    auto [start, end] = m_model.deletionRange(true);
    if (start != end)
        replace(start, end, {}, TextEditModel::Edit::Other);
}

bool TextEditing::keyPressed(Key key, const Lines* lines)
{
    if (!acceptsTyping())
        return false;
    using Motion = TextEditModel::Motion;
    Key plain = keyWithoutShift(key);
    // The key differs from its plain form just when Shift was held, so one switch serves both
    // moving and selecting.
    bool extend = plain != key;
    std::size_t caret = m_model.caret();
    bool moved = false;
    switch (plain) {
    case Key::Left:
        moved = m_model.move(Motion::CharacterLeft, extend);
        break;
    case Key::Right:
        moved = m_model.move(Motion::CharacterRight, extend);
        break;
    case Key::WordLeft:
        moved = m_model.move(Motion::WordLeft, extend);
        break;
    case Key::WordRight:
        moved = m_model.move(Motion::WordRight, extend);
        break;
    case Key::TextStart:
        moved = m_model.move(Motion::TextStart, extend);
        break;
    case Key::TextEnd:
        moved = m_model.move(Motion::TextEnd, extend);
        break;
    case Key::Home:
        moved = lines ? m_model.moveTo(lines->start(caret), extend) : m_model.move(Motion::TextStart, extend);
        break;
    case Key::End:
        moved = lines ? m_model.moveTo(lines->end(caret), extend) : m_model.move(Motion::TextEnd, extend);
        break;
    case Key::Up:
    case Key::Down:
    case Key::PageUp:
    case Key::PageDown: {
        if (!lines)
            return false;
        // A page counts as at least one line, so a page of 0 still moves. Up and PageUp pass the
        // count negated: a page of 10 gives -10 for PageUp.
        int count = plain == Key::PageUp || plain == Key::PageDown ? std::max(1, lines->page) : 1;
        moved = m_model.moveTo(lines->vertical(caret, plain == Key::Up || plain == Key::PageUp ? -count : count), extend);
        break;
    }
    case Key::Undo:
        undo();
        // Taken even when there is nothing to undo, so the control does not handle the key in
        // another way.
        return true;
    case Key::Redo:
        redo();
        return true;
    default:
        return false;
    }
    if (moved)
        caretMoved();
    // Also true when the caret could not move, such as Left at the text's start: the key is still
    // the session's.
    return true;
}

void TextEditing::caretMoved()
{
    // The caret shows at once where it went, whatever phase its blink was in.
    m_caret.start(m_owner, [this] { finish(); });
    m_owner.setNeedsDisplay();
    m_client.textEditingCaretMoved();
}

void TextEditing::undo() { takeBack(false); }

void TextEditing::redo() { takeBack(true); }

void TextEditing::takeBack(bool redo)
{
    if (!acceptsTyping())
        return;
    const TextEditModel::Step* step = redo ? m_model.nextRedo() : m_model.nextUndo();
    if (!step)
        return;
    const std::string& current = m_model.text();
    const std::string& target = redo ? step->after : step->before;
    // Only the part that differs is offered to the delegate, as a typed change would be.
    std::size_t prefix = 0;
    while (prefix < current.size() && prefix < target.size() && current[prefix] == target[prefix])
        ++prefix;
    // The suffix may not reach into the prefix, or the range would turn negative. From "aa" to "a"
    // the prefix is 1 and the suffix 0, so [1, 2) is removed. From "abcd" to "abXd" they are 2 and
    // 1, and [2, 3) becomes "X".
    std::size_t suffix = 0;
    while (suffix < current.size() - prefix && suffix < target.size() - prefix
        && current[current.size() - 1 - suffix] == target[target.size() - 1 - suffix])
        ++suffix;
    // Whole characters: a difference inside a multi-byte sequence widens to its lead byte.
    while (prefix > 0 && (static_cast<unsigned char>(current[prefix]) & 0xC0) == 0x80)
        --prefix;
    // The same at the far end: é (C3 A9) and ĩ (C4 A9) share their last byte, so the suffix is 1
    // and points at A9; it drops to 0 and the whole character is replaced.
    while (suffix > 0 && (static_cast<unsigned char>(current[current.size() - suffix]) & 0xC0) == 0x80)
        --suffix;
    auto protector = m_owner.sharedFromThis();
    if (!mayReplace(prefix, current.size() - suffix, target.substr(prefix, target.size() - suffix - prefix)))
        return;
    if (redo)
        m_model.redo();
    else
        m_model.undo();
    didChange();
}

void TextEditing::selectAll()
{
    if (!m_editing || m_model.text().empty())
        return;
    if (m_model.selectAll())
        caretMoved();
}

void TextEditing::copy() const
{
    if (hasSelection())
        Pasteboard::generalPasteboard().setString(m_model.selectedText());
}

void TextEditing::cut()
{
    if (!hasSelection() || !acceptsTyping())
        return;
    // Copied first, because the replacement drops the selection.
    copy();
    replace(m_model.selectionStart(), m_model.selectionEnd(), {}, TextEditModel::Edit::Other);
}

void TextEditing::paste(LineBreaks lineBreaks)
{
    auto text = Pasteboard::generalPasteboard().string();
    if (!text || text->empty() || !acceptsTyping())
        return;
    // A line feed is one byte and never part of a longer UTF-8 sequence, so swapping bytes in
    // place keeps the text valid and its length the same.
    if (lineBreaks == LineBreaks::Spaces)
        std::replace(text->begin(), text->end(), '\n', ' ');
    replace(m_model.selectionStart(), m_model.selectionEnd(), *text, TextEditModel::Edit::Other);
}

bool TextEditing::mayReplace(std::size_t start, std::size_t end, const std::string& replacement)
{
    const std::string& text = m_model.text();
    // The model counts bytes but the client gets a range in characters: the count ahead of the
    // change, then the count inside it.
    TextRange range { ns::characterCount(std::string_view(text).substr(0, start)),
        ns::characterCount(std::string_view(text).substr(start, end - start)) };
    return m_client.textEditingMay(TextEditingStep::Change, range, replacement);
}

void TextEditing::replace(std::size_t start, std::size_t end, std::string_view replacement, TextEditModel::Edit edit)
{
    auto protector = m_owner.sharedFromThis();
    // Copies, because the client's code runs before they are used: the caller's view might not
    // outlast it, and the old text is needed to notice a change made meanwhile.
    std::string inserted(replacement);
    std::string before = m_model.text();
    // A delegate that set the text itself while it was asked has its own change stand.
    if (!mayReplace(start, end, inserted) || m_model.text() != before)
        return;
    // Read now, since the model's replace() collapses the selection.
    bool hadSelection = m_model.hasSelection();
    m_model.replace(start, end, inserted, edit);
    // Typing "a" over a selected "a" leaves the text equal but drops the selection, so that is
    // reported as a caret move and not as a change.
    if (m_model.text() != before)
        didChange();
    else if (hadSelection)
        caretMoved();
}

void TextEditing::changeText(std::string text)
{
    // Goes straight to the model without mayReplace(), and reports a change even if the text is
    // the same.
    m_model.replaceAll(std::move(text));
    didChange();
}

void TextEditing::didChange()
{
    // Typing shows the caret at once, whatever phase its blink was in.
    m_caret.start(m_owner, [this] { finish(); });
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::Change);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didChange, m_sender);
}

} // namespace ui
