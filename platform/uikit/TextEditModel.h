#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// The text of an editable control with its caret, selection and undo history: what every text
// field and text view edits through, so that the keys move and select alike in each. Offsets
// are bytes into the UTF-8 text and always stand on a user-perceived character's boundary (a
// grapheme cluster: "é" written as e and a combining accent, an emoji with its modifier), so no
// motion or deletion ever splits one. Words are as ICU's word breaks find them in Swedish.
//
// The selection runs from the anchor to the caret; with both at one offset there is none. A
// motion that extends (Shift held) moves the caret only; one that does not collapses a
// selection first (Left to its start, Right to its end) and moves from there otherwise.
//
// Undo: each replacement is one step, except typing at the caret, which joins the step before
// it while nothing else happened between (so Ctrl+Z takes back a typed word, not a letter). A
// new step drops what was undone; setText() from code forgets the history. A plain value, used
// on the main thread by its control.
class TextEditModel {
public:
    // Where a motion goes. TextStart and TextEnd are the whole text's ends; a control with
    // several lines finds its lines' ends and the line above or below itself (moveTo).
    enum class Motion { CharacterLeft, CharacterRight, WordLeft, WordRight, TextStart, TextEnd };
    // What a replacement was, for undo's grouping.
    enum class Edit { Typing, Other };

    struct Step {
        std::string before;
        std::string after;
        std::size_t anchorBefore { 0 };
        std::size_t caretBefore { 0 };
        std::size_t anchorAfter { 0 };
        std::size_t caretAfter { 0 };
        Edit edit { Edit::Other };
    };

    [[nodiscard]] const std::string& text() const { return m_text; }
    // From code: the caret at the end, no selection, no history.
    void setText(std::string text);

    [[nodiscard]] std::size_t caret() const { return m_caret; }
    [[nodiscard]] std::size_t anchor() const { return m_anchor; }
    [[nodiscard]] bool hasSelection() const { return m_anchor != m_caret; }
    [[nodiscard]] std::size_t selectionStart() const { return std::min(m_anchor, m_caret); }
    [[nodiscard]] std::size_t selectionEnd() const { return std::max(m_anchor, m_caret); }
    [[nodiscard]] std::string selectedText() const;

    // Returns whether the caret or the selection changed.
    bool move(Motion motion, bool extend);
    bool moveTo(std::size_t offset, bool extend);
    bool selectAll();
    // Collapses the selection at the caret (editing ends).
    void collapse() { m_anchor = m_caret; }

    // What Backspace and Delete would remove: the selection, or the character before or after
    // the caret (an empty range at the text's start or end).
    [[nodiscard]] std::pair<std::size_t, std::size_t> deletionRange(bool forward) const;
    // Replaces the bytes [start, end) by `replacement`, the caret after it; recorded for undo
    // (nothing when the text stays the same, the selection dropped all the same).
    void replace(std::size_t start, std::size_t end, std::string_view replacement, Edit edit);
    // The whole text replaced as one step (a clear button, a delegate's own rewrite).
    void replaceAll(std::string text) { replace(0, m_text.size(), text, Edit::Other); }

    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    [[nodiscard]] bool canRedo() const { return !m_redo.empty(); }
    // The step that undo or redo would take: the text it leaves and the selection around it.
    [[nodiscard]] const Step* nextUndo() const { return m_undo.empty() ? nullptr : &m_undo.back(); }
    [[nodiscard]] const Step* nextRedo() const { return m_redo.empty() ? nullptr : &m_redo.back(); }
    void undo();
    void redo();
    // Ends the current typing group: the next typed text starts a step of its own.
    void breakTypingGroup() { m_typingOpen = false; }

    // Boundaries, bytes: the user-perceived character before and after `offset`, and the start
    // of the word at or before it and the end of the word at or after it (the text's ends when
    // there is none).
    [[nodiscard]] std::size_t characterBefore(std::size_t offset) const;
    [[nodiscard]] std::size_t characterAfter(std::size_t offset) const;
    [[nodiscard]] std::size_t wordStartBefore(std::size_t offset) const;
    [[nodiscard]] std::size_t wordEndAfter(std::size_t offset) const;
    // The nearest character boundary at or before `offset`.
    [[nodiscard]] std::size_t boundaryAtOrBefore(std::size_t offset) const;

    // Steps kept for undo; older ones are forgotten.
    static constexpr std::size_t kUndoLimit = 200;

private:
    struct Word {
        std::size_t start;
        std::size_t end;
    };
    [[nodiscard]] std::vector<Word> words() const;
    [[nodiscard]] std::vector<std::size_t> characterBoundaries() const;
    void apply(const std::string& text, std::size_t anchor, std::size_t caret);

    std::string m_text;
    std::size_t m_anchor { 0 };
    std::size_t m_caret { 0 };
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_typingOpen { false };
};

} // namespace ui
