/*
 * Keeps UTF-8 text with an anchor and a caret, and asks ICU for character and word boundaries anew
 * at each lookup, so no stored boundary can go stale after an edit. move() turns a motion into an
 * offset for moveTo(), which snaps it to a boundary. replace() builds the new text, records both
 * states as a Step and empties the redo list; undo() and redo() pass Steps between the two lists
 * and restore whole texts through apply(). m_typingOpen ties these together: a real move, a
 * restore or another kind of edit closes it, and the next typing starts a new step.
 */
#include <uikit/TextEditModel.h>

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace ui {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Walks ICU's boundaries of `kind` over UTF-8 text, whose native indexes are byte offsets.
// `visit(boundary, ruleStatus)` sees each boundary after the start, with the status of the
// segment that ends there. Text ICU cannot open yields no boundaries.
template<typename Visit>
void forEachBoundary(std::string_view text, UBreakIteratorType kind, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's bytes in place, so the text must stay unchanged until the walk
    // ends; `visit` may not edit it.
    std::unique_ptr<UText, TextCloser> utext(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status))
        return;
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(ubrk_open(kind, "sv", nullptr, 0, &status));
    if (U_FAILURE(status))
        return;
    ubrk_setUText(iterator.get(), utext.get(), &status);
    if (U_FAILURE(status))
        return;
    ubrk_first(iterator.get());
    for (int32_t boundary = ubrk_next(iterator.get()); boundary != UBRK_DONE; boundary = ubrk_next(iterator.get()))
        visit(static_cast<std::size_t>(boundary), ubrk_getRuleStatus(iterator.get()));
}

} // namespace

void TextEditModel::setText(std::string text)
{
    m_text = std::move(text);
    m_anchor = m_caret = m_text.size();
    m_undo.clear();
    m_redo.clear();
    m_typingOpen = false;
}

std::string TextEditModel::selectedText() const { return m_text.substr(selectionStart(), selectionEnd() - selectionStart()); }

std::vector<std::size_t> TextEditModel::characterBoundaries() const
{
    // Starts with 0 because the walk reports boundaries after the start only. Empty text gives
    // just { 0 }, so the list is never empty and back() is valid.
    std::vector<std::size_t> boundaries { 0 };
    forEachBoundary(m_text, UBRK_CHARACTER, [&](std::size_t boundary, int32_t) { boundaries.push_back(boundary); });
    // When ICU fails the walk adds nothing; the end is added here, so the whole text then acts as
    // one character.
    if (boundaries.back() != m_text.size())
        boundaries.push_back(m_text.size());
    return boundaries;
}

std::vector<TextEditModel::Word> TextEditModel::words() const
{
    std::vector<Word> found;
    std::size_t start = 0;
    forEachBoundary(m_text, UBRK_WORD, [&](std::size_t boundary, int32_t status) {
        // Letters, numbers and ideographs make a word; spaces and punctuation do not.
        if (status >= UBRK_WORD_NUMBER)
            found.push_back({ start, boundary });
        // Moves on past skipped segments too, or the next word would begin at the space before it.
        // "hi you" has boundaries 2, 3 and 6 and gives the words [0, 2) and [3, 6).
        start = boundary;
    });
    return found;
}

std::size_t TextEditModel::characterBefore(std::size_t offset) const
{
    auto boundaries = characterBoundaries();
    // Finds the first boundary at or after the offset and steps back one. With "aé" the boundaries
    // are 0, 1 and 3: offset 3 gives 1, and so does 2, inside the é. Offset 0 stays 0.
    auto it = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
    return it == boundaries.begin() ? 0 : *std::prev(it);
}

std::size_t TextEditModel::characterAfter(std::size_t offset) const
{
    auto boundaries = characterBoundaries();
    // Strictly after the offset, so a caret on a boundary advances: in "aé" 1 gives 3. At the end
    // there is none and the text's size is returned.
    auto it = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
    return it == boundaries.end() ? m_text.size() : *it;
}

std::size_t TextEditModel::boundaryAtOrBefore(std::size_t offset) const
{
    auto boundaries = characterBoundaries();
    // The boundary before the first one past the offset, so an offset already on a boundary is
    // kept: in "aé" 2 gives 1 and 3 gives 3.
    auto it = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
    return it == boundaries.begin() ? 0 : *std::prev(it);
}

std::size_t TextEditModel::wordStartBefore(std::size_t offset) const
{
    std::size_t result = 0;
    for (const Word& word : words()) {
        // Strictly less, so a caret at a word's start goes on to the word before. In "hi you"
        // offset 5 gives 3 and offset 3 gives 0. Words come in text order, so the last match is
        // the nearest.
        if (word.start < offset)
            result = word.start;
    }
    return result;
}

std::size_t TextEditModel::wordEndAfter(std::size_t offset) const
{
    for (const Word& word : words()) {
        // Strictly greater, so a caret at a word's end goes on to the next word: in "hi you"
        // offset 2 gives 6.
        if (word.end > offset)
            return word.end;
    }
    return m_text.size();
}

bool TextEditModel::move(Motion motion, bool extend)
{
    // Left or Right without Shift first collapses a selection to the side it goes to.
    if (!extend && hasSelection() && (motion == Motion::CharacterLeft || motion == Motion::CharacterRight))
        return moveTo(motion == Motion::CharacterLeft ? selectionStart() : selectionEnd(), false);
    std::size_t target = m_caret;
    switch (motion) {
    case Motion::CharacterLeft:
        target = characterBefore(m_caret);
        break;
    case Motion::CharacterRight:
        target = characterAfter(m_caret);
        break;
    case Motion::WordLeft:
        target = wordStartBefore(m_caret);
        break;
    case Motion::WordRight:
        target = wordEndAfter(m_caret);
        break;
    case Motion::TextStart:
        target = 0;
        break;
    case Motion::TextEnd:
        target = m_text.size();
        break;
    }
    return moveTo(target, extend);
}

bool TextEditModel::moveTo(std::size_t offset, bool extend)
{
    // Clamps first, then snaps back, so a caller may pass an offset beyond the end or inside a
    // character.
    offset = boundaryAtOrBefore(std::min(offset, m_text.size()));
    std::size_t anchor = extend ? m_anchor : offset;
    // A move that changes nothing also leaves the typing group open.
    if (offset == m_caret && anchor == m_anchor)
        return false;
    m_caret = offset;
    m_anchor = anchor;
    m_typingOpen = false;
    return true;
}

bool TextEditModel::selectAll()
{
    // A whole-text selection made backwards, with the caret at 0, does not match: it is turned
    // round and counts as a change.
    if (m_anchor == 0 && m_caret == m_text.size())
        return false;
    m_anchor = 0;
    m_caret = m_text.size();
    m_typingOpen = false;
    return true;
}

std::pair<std::size_t, std::size_t> TextEditModel::deletionRange(bool forward) const
{
    if (hasSelection())
        return { selectionStart(), selectionEnd() };
    return forward ? std::pair { m_caret, characterAfter(m_caret) } : std::pair { characterBefore(m_caret), m_caret };
}

void TextEditModel::replace(std::size_t start, std::size_t end, std::string_view replacement, Edit edit)
{
    // The end is clamped before the start, which keeps start <= end <= size and the substr() and
    // append() below within range. A start past the end becomes an empty range at the end.
    end = std::min(end, m_text.size());
    start = std::min(start, end);
    std::string changed = m_text.substr(0, start);
    changed.append(replacement);
    changed.append(m_text, end);
    std::size_t caret = start + replacement.size();
    if (changed == m_text) {
        moveTo(caret, false);
        return;
    }
    // Typing joins the last step only if it continues exactly where that step left the caret, with
    // no selection to replace. Typing "a" and then "b" into empty text leaves one step from "" to
    // "ab" with caretAfter 2.
    bool joins = edit == Edit::Typing && m_typingOpen && !hasSelection() && !m_undo.empty() && m_undo.back().edit == Edit::Typing
        && m_undo.back().caretAfter == m_caret && start == m_caret;
    if (joins) {
        // Only the after side moves on; the before side keeps the state from ahead of the group's
        // first letter, which is what undo() restores.
        m_undo.back().after = changed;
        m_undo.back().anchorAfter = m_undo.back().caretAfter = caret;
    } else {
        m_undo.push_back({ m_text, changed, m_anchor, m_caret, caret, caret, edit });
        if (m_undo.size() > kUndoLimit)
            m_undo.erase(m_undo.begin());
    }
    m_redo.clear();
    m_text = std::move(changed);
    m_anchor = m_caret = caret;
    m_typingOpen = edit == Edit::Typing;
}

void TextEditModel::apply(const std::string& text, std::size_t anchor, std::size_t caret)
{
    m_text = text;
    m_anchor = std::min(anchor, m_text.size());
    m_caret = std::min(caret, m_text.size());
    m_typingOpen = false;
}

void TextEditModel::undo()
{
    if (m_undo.empty())
        return;
    // Moved out before apply(), which takes the step's text by reference, so the list can shrink
    // without invalidating it.
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    apply(step.before, step.anchorBefore, step.caretBefore);
    m_redo.push_back(std::move(step));
}

void TextEditModel::redo()
{
    if (m_redo.empty())
        return;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    apply(step.after, step.anchorAfter, step.caretAfter);
    // Needs no limit check: undo() and redo() only pass steps between the lists and a new step
    // empties the redo list, so the two together stay within kUndoLimit.
    m_undo.push_back(std::move(step));
}

} // namespace ui
