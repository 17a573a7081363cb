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
    if (m_text == text)
        return false;
    m_text = std::move(text);
    m_allSelected = false;
    return true;
}

bool TextEditing::acceptsTyping() const { return m_editing && m_owner.isFirstResponder(); }

bool TextEditing::begin(const std::function<bool()>& takeFocus)
{
    if (m_owner.isFirstResponder())
        return true;
    if (!m_owner.canBecomeFirstResponder())
        return false;
    auto protector = m_owner.sharedFromThis();
    if (!m_client.textEditingMay(TextEditingStep::Begin, {}, {}))
        return false;
    if (!takeFocus())
        return false;
    m_editing = true;
    m_caret.start(m_owner, [this] { finish(); });
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::Begin);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didBegin, m_sender);
    return true;
}

bool TextEditing::canResign() const
{
    if (!m_editing || m_resignAllowed)
        return true;
    m_resignAllowed = m_client.textEditingMay(TextEditingStep::End, {}, {});
    return m_resignAllowed;
}

bool TextEditing::resign(const std::function<bool()>& giveUpFocus)
{
    if (!m_owner.isFirstResponder()) {
        m_resignAllowed = false;
        return true;
    }
    auto protector = m_owner.sharedFromThis();
    if (!canResign())
        return false;
    bool resigned = giveUpFocus();
    m_resignAllowed = false;
    if (!resigned)
        return false;
    finish();
    return true;
}

void TextEditing::finish()
{
    if (!m_editing)
        return;
    auto protector = m_owner.sharedFromThis();
    m_editing = false;
    m_allSelected = false;
    m_caret.stop();
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::End);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didEnd, m_sender);
}

void TextEditing::insert(std::string_view text)
{
    if (!acceptsTyping())
        return;
    std::size_t end = ns::characterCount(m_text);
    replace(m_allSelected ? TextRange { 0, end } : TextRange { end, 0 }, std::string(text));
}

void TextEditing::deleteBackward()
{
    if (!m_editing || m_text.empty())
        return;
    std::size_t end = ns::characterCount(m_text);
    replace(m_allSelected ? TextRange { 0, end } : TextRange { end - 1, 1 }, {});
}

void TextEditing::deleteForward()
{
    if (!m_editing || !m_allSelected)
        return;
    replace({ 0, ns::characterCount(m_text) }, {});
}

void TextEditing::selectAll()
{
    if (!m_editing || m_text.empty() || m_allSelected)
        return;
    m_allSelected = true;
    m_owner.setNeedsDisplay();
}

void TextEditing::copy() const
{
    if (m_allSelected)
        Pasteboard::generalPasteboard().setString(m_text);
}

void TextEditing::cut()
{
    if (!m_allSelected || !acceptsTyping())
        return;
    copy();
    deleteBackward();
}

void TextEditing::paste(LineBreaks lineBreaks)
{
    auto text = Pasteboard::generalPasteboard().string();
    if (!text || text->empty())
        return;
    if (lineBreaks == LineBreaks::Spaces)
        std::replace(text->begin(), text->end(), '\n', ' ');
    insert(*text);
}

void TextEditing::replace(TextRange range, const std::string& replacement)
{
    auto protector = m_owner.sharedFromThis();
    if (!m_client.textEditingMay(TextEditingStep::Change, range, replacement))
        return;
    std::string changed = ns::substring(m_text, 0, range.location) + replacement + ns::substring(m_text, range.location + range.length);
    if (changed != m_text) {
        changeText(std::move(changed));
    } else if (m_allSelected) {
        m_allSelected = false;
        m_owner.setNeedsDisplay();
    }
}

void TextEditing::changeText(std::string text)
{
    m_text = std::move(text);
    m_allSelected = false;
    // Typing shows the caret at once, whatever phase its blink was in.
    m_caret.start(m_owner, [this] { finish(); });
    m_owner.setNeedsDisplay();
    m_client.textEditingDid(TextEditingStep::Change);
    ns::NotificationCenter::defaultCenter().post(m_notifications.didChange, m_sender);
}

} // namespace ui
