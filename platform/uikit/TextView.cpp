/*
 * Wraps, edits and draws multi-line text inside a scroll view. m_editor holds the text, caret and
 * selection, while m_lines caches the byte range of each wrapped line and m_laidOutWidth the width
 * it was wrapped for. updateContentSize refreshes that cache from the text, font and width, and
 * must run before caret motion, scrolling or drawing reads it. Input goes to m_editor, and the
 * delegate is reached through textEditingMay, which asks, and textEditingDid, which tells.
 */
#include <uikit/TextView.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// lineMotion passes this to offsetAt as an x so far right that the search runs to the line's last
// caret position.
constexpr double kUnlimitedHeight = 1e7;

// The byte after the UTF-8 sequence that starts at `offset`.
std::size_t nextCodePoint(const std::string& text, std::size_t offset)
{
    // The first byte is stepped over unchecked, so the result always advances; `offset` must lie
    // inside the text.
    ++offset;
    // UTF-8 continuation bytes have the top bits 10. A two-byte character at 0 therefore gives 2.
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        ++offset;
    return offset;
}

} // namespace

std::shared_ptr<TextView> TextView::create(const cg::Rect& frame) { return std::make_shared<TextView>(frame); }

TextView::TextView(const cg::Rect& frame)
    : ScrollView(frame)
    , m_editor(*this, *this, this, { kTextDidBeginEditingNotification, kTextDidChangeNotification, kTextDidEndEditingNotification })
{
    setBackgroundColor(cg::Color::whiteColor());
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    // A new size can wrap the text differently, so the old picture cannot be stretched or moved to
    // fit.
    setContentMode(ContentMode::Redraw);
}

TextView::~TextView() = default;

void TextView::setDelegate(TextViewDelegate* delegate)
{
    // Kept with its full type for the text calls; the scroll view gets the same object for the
    // scrolling ones. Null clears both.
    m_textDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

void TextView::setText(std::string text)
{
    if (!m_editor.setText(std::move(text)))
        return;
    // m_lines holds offsets into the old text, so it is rebuilt before anything measures or draws
    // the new one.
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const cg::Font& font)
{
    if (m_font == font)
        return;
    m_font = font;
    // The font decides both where lines wrap and how tall they are. Colour and alignment change
    // neither, so their setters only redraw.
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setTextColor(const cg::Color& color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    setNeedsDisplay();
}

void TextView::setTextAlignment(cg::TextAlignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void TextView::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    // The flag is already off here, so canBecomeFirstResponder answers false while editing ends.
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

// The outer loop takes paragraphs, the inner one their lines. There is at least one line even for
// empty text, and a final line break adds an empty one: "ab\n" gives {0,2} and {3,3}. If "aa bb"
// fits but "aa bb cc" does not, the lines are {0,6} and {6,8}.
std::vector<TextView::Line> TextView::wrapLines(const std::string& text, const cg::Font& font, double width)
{
    auto widthOf = [&](std::size_t start, std::size_t end) {
        return end > start ? cg::sizeWithFont(std::string_view(text).substr(start, end - start), font).width : 0.0;
    };
    std::vector<Line> lines;
    std::size_t paragraph = 0;
    while (true) {
        std::size_t paragraphEnd = std::min(text.find('\n', paragraph), text.size());
        std::size_t start = paragraph;
        // Greedy at spaces: a line takes words (each with the spaces after it) while the words
        // fit; a word wider than the line is broken where it must be.
        while (true) {
            std::size_t end = start;
            std::size_t fits = start;
            while (end < paragraphEnd) {
                std::size_t space = text.find(' ', end);
                std::size_t wordEnd = space == std::string::npos || space >= paragraphEnd ? paragraphEnd : space;
                // Measured from the line's start up to the word's end, without the spaces after
                // it, so those may hang past the edge instead of forcing a wrap.
                if (widthOf(start, wordEnd) > width)
                    break;
                std::size_t next = wordEnd;
                while (next < paragraphEnd && text[next] == ' ')
                    ++next;
                fits = end = next;
            }
            // Without this a word wider than the line, or a width of 0, would leave `fits` at
            // `start` and the loop would never end.
            if (fits == start && start < paragraphEnd) {
                // Not one whole word fits: as many characters as do, one at least.
                fits = nextCodePoint(text, start);
                while (fits < paragraphEnd && widthOf(start, nextCodePoint(text, fits)) <= width)
                    fits = nextCodePoint(text, fits);
            }
            lines.push_back({ start, fits });
            if (fits >= paragraphEnd)
                break;
            start = fits;
        }
        if (paragraphEnd >= text.size())
            break;
        // Skips the line break's byte. Lines on either side of a break thus have a gap between
        // them, while wrapped lines meet; offsetAt tells them apart by this.
        paragraph = paragraphEnd + 1;
    }
    return lines;
}

double TextView::textWidth() const { return std::max(0.0, bounds().width() - 2 * kTextInset); }

void TextView::updateContentSize()
{
    double width = bounds().width();
    m_laidOutWidth = width;
    m_lines = wrapLines(text(), m_font, textWidth());
    // Empty text still has one entry in m_lines but counts as no height, leaving just the insets.
    // Three lines of 14.5 points give 43.5, rounded up to 44, plus 16.
    double height = text().empty() ? 0 : std::ceil(static_cast<double>(m_lines.size()) * m_font.lineHeight());
    setContentSize({ width, height + 2 * kTextInset });
}

std::size_t TextView::lineOfOffset(std::size_t offset) const
{
    // A caret where a line wraps stands at the start of the next one; at the end of a line that
    // a line break ends, on that line.
    std::size_t found = 0;
    // Starts ascend, so the last one not past the offset wins: with lines {0,6} and {6,8}, offset
    // 6 is on the second. No lines gives 0, so callers that index m_lines check for that first.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].start <= offset)
            found = i;
    }
    return found;
}

double TextView::xOfOffset(std::size_t offset) const
{
    if (m_lines.empty())
        return 0;
    const Line& line = m_lines[lineOfOffset(offset)];
    std::size_t end = std::min(offset, line.end);
    double width = end > line.start ? cg::sizeWithFont(std::string_view(text()).substr(line.start, end - line.start), m_font).width : 0;
    // Spaces hanging at a line's end can measure wider than the text area; the limit keeps the
    // caret inside it. The result includes neither inset nor alignment.
    return std::min(width, textWidth());
}

// Tries each character boundary on the line and keeps the nearest. With boundaries at 0, 6 and 12
// points, x = 7 picks the one at 6. A tie keeps the earlier one. `lineIndex` must be a valid line.
std::size_t TextView::offsetAt(std::size_t lineIndex, double x) const
{
    const Line& line = m_lines[lineIndex];
    // The last line of a wrapped paragraph ends at its end; the others before their last
    // character (its spaces), so that Down stays on the line it went to.
    bool wrapped = lineIndex + 1 < m_lines.size() && m_lines[lineIndex + 1].start == line.end;
    std::size_t last = line.end;
    if (wrapped && last > line.start)
        last = m_editor.model().characterBefore(last);
    std::size_t best = line.start;
    double bestDistance = std::abs(x);
    for (std::size_t offset = line.start; offset < last;) {
        offset = std::min(m_editor.model().characterAfter(offset), last);
        double width = cg::sizeWithFont(std::string_view(text()).substr(line.start, offset - line.start), m_font).width;
        if (std::abs(width - x) < bestDistance) {
            best = offset;
            bestDistance = std::abs(width - x);
        }
        // Widths grow along the line, so nothing after the first boundary beyond x can be nearer.
        if (width > x)
            break;
    }
    return best;
}

// The functions capture `this` and read m_lines when called, so they must not outlive the view,
// and the layout must be current by then.
TextEditing::Lines TextView::lineMotion() const
{
    TextEditing::Lines lines;
    lines.start = [this](std::size_t caret) { return m_lines.empty() ? 0 : m_lines[lineOfOffset(caret)].start; };
    lines.end = [this](std::size_t caret) {
        if (m_lines.empty())
            return std::size_t { 0 };
        std::size_t index = lineOfOffset(caret);
        return offsetAt(index, kUnlimitedHeight);
    };
    lines.vertical = [this](std::size_t caret, int count) {
        if (m_lines.empty())
            return std::size_t { 0 };
        // Signed, so that going up from the first line gives a negative index rather than a huge
        // one.
        auto index = static_cast<std::ptrdiff_t>(lineOfOffset(caret)) + count;
        // Past the first or last line: the text's start or end, as desktop editors go.
        if (index < 0)
            return std::size_t { 0 };
        if (index >= static_cast<std::ptrdiff_t>(m_lines.size()))
            return text().size();
        return offsetAt(static_cast<std::size_t>(index), xOfOffset(caret));
    };
    // One line less than fits, so a page move keeps a line in common: height 100 with lines of 14
    // gives 7 - 1 = 6. At least 1, even in a very low view.
    lines.page = std::max(1, static_cast<int>(bounds().height() / m_font.lineHeight()) - 1);
    return lines;
}

bool TextView::editingKeyPressed(Key key)
{
    // A key can arrive after a resize but before layout, and Up, Down, Home and End need the lines
    // of the present width.
    if (bounds().width() != m_laidOutWidth)
        updateContentSize();
    auto lines = lineMotion();
    return m_editor.keyPressed(key, &lines);
}

void TextView::scrollToCaret()
{
    double lineHeight = m_font.lineHeight();
    double top = kTextInset + static_cast<double>(lineOfOffset(m_editor.model().caret())) * lineHeight;
    double y = contentOffset().y;
    // Scrolls just far enough to show the caret's line with an inset beside it. At offset 0,
    // height 100 and line height 20, the sixth line has its top at 108, so y becomes 108 + 20 + 8
    // - 100 = 36.
    if (top < y + kTextInset)
        y = top - kTextInset;
    else if (top + lineHeight > y + bounds().height() - kTextInset)
        y = top + lineHeight + kTextInset - bounds().height();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    y = std::clamp(y, 0.0, std::max(0.0, maximumContentOffset().y));
    if (y != contentOffset().y)
        setContentOffset({ contentOffset().x, y });
}

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (bounds().width() != m_laidOutWidth)
        updateContentSize();
}

// Editing.

bool TextView::canResignFirstResponder() const { return m_editor.canResign(); }

bool TextView::becomeFirstResponder()
{
    // The base class's step is handed to the editor as a function. Naming ScrollView keeps the
    // call from coming back to this override.
    return m_editor.begin([this] { return ScrollView::becomeFirstResponder(); });
}

bool TextView::resignFirstResponder()
{
    return m_editor.resign([this] { return ScrollView::resignFirstResponder(); });
}

void TextView::willMoveToWindow(Window* newWindow)
{
    ScrollView::willMoveToWindow(newWindow);
    // Only leaving for no window at all ends editing here; a move to another window does not.
    if (!newWindow)
        m_editor.finish();
}

void TextView::insertText(std::string_view text) { m_editor.insert(text); }

void TextView::deleteBackward() { m_editor.deleteBackward(); }

void TextView::deleteForward() { m_editor.deleteForward(); }

void TextView::selectAll() { m_editor.selectAll(); }

void TextView::copy() { m_editor.copy(); }

void TextView::cut() { m_editor.cut(); }

void TextView::paste() { m_editor.paste(TextEditing::LineBreaks::Keep); }

bool TextView::textEditingMay(TextEditingStep step, TextRange range, const std::string& replacement)
{
    // With no delegate everything is allowed. `range` and `replacement` matter to the Change step
    // alone.
    if (!m_textDelegate)
        return true;
    switch (step) {
    case TextEditingStep::Begin:
        return m_textDelegate->textViewShouldBeginEditing(*this);
    case TextEditingStep::Change:
        return m_textDelegate->textViewShouldChangeTextInRangeReplacementText(*this, range, replacement);
    case TextEditingStep::End:
        return m_textDelegate->textViewShouldEndEditing(*this);
    }
    return true;
}

void TextView::textEditingDid(TextEditingStep step)
{
    // Wrapping comes first because scrollToCaret reads the new lines, and the delegate is told
    // last, so it finds size and scroll position up to date.
    if (step == TextEditingStep::Change) {
        updateContentSize();
        // Keep the caret, where typing happens, in sight.
        scrollToCaret();
    }
    if (!m_textDelegate)
        return;
    if (step == TextEditingStep::Begin)
        m_textDelegate->textViewDidBeginEditing(*this);
    else if (step == TextEditingStep::Change)
        m_textDelegate->textViewDidChange(*this);
    else
        m_textDelegate->textViewDidEndEditing(*this);
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event)
{
    // Read before the scroll view handles the touch's end, which may reset both states. A finger
    // that dragged has scrolled and does not start editing.
    bool tap = isTracking() && !isDragging();
    ScrollView::touchesEnded(touches, event);
    if (tap && m_editable && !isEditing())
        becomeFirstResponder();
}

// Drawing.

void TextView::drawRect(cg::Context& context, const cg::Rect&)
{
    if (bounds().width() != m_laidOutWidth)
        updateContentSize();
    double width = textWidth();
    double lineHeight = m_font.lineHeight();
    const TextEditModel& model = m_editor.model();
    bool selected = isEditing() && hasSelection();
    // Where the line starts for its alignment. With a width of 200 and a line of 81, centred gives
    // 8 + 59 = 67 and right-aligned 127.
    auto lineX = [&](const Line& line) {
        double lineWidth
            = std::min(width, cg::sizeWithFont(std::string_view(text()).substr(line.start, line.end - line.start), m_font).width);
        if (m_alignment == cg::TextAlignment::Center)
            return kTextInset + std::floor((width - lineWidth) / 2);
        if (m_alignment == cg::TextAlignment::Right)
            return kTextInset + width - lineWidth;
        return kTextInset;
    };
    context.setFillColor(m_textColor);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        double y = kTextInset + static_cast<double>(i) * lineHeight;
        double x = lineX(line);
        // Both tests include equality, so an empty line inside the selection passes and can show
        // its selected line break.
        if (selected && model.selectionStart() <= line.end && model.selectionEnd() >= line.start) {
            double from = xOfOffsetInLine(line, std::max(model.selectionStart(), line.start));
            double to = xOfOffsetInLine(line, std::min(model.selectionEnd(), line.end));
            // A selected line break shows as a little of the highlight past the line's end.
            if (model.selectionEnd() > line.end && line.end < text().size() && text()[line.end] == '\n')
                to += 4;
            TextCaret::drawSelection(context, { x + from, y, to - from, std::ceil(lineHeight) });
            // The highlight goes under the text, so it is drawn first, and the text's colour is
            // set again in case drawing it changed the fill.
            context.setFillColor(m_textColor);
        }
        if (line.end > line.start)
            cg::drawAtPoint(context, std::string_view(text()).substr(line.start, line.end - line.start), { x, y }, m_font);
    }
    if (isCaretVisible() && !selected) {
        std::size_t index = lineOfOffset(model.caret());
        Line line = m_lines.empty() ? Line {} : m_lines[index];
        double x = lineX(line) + xOfOffset(model.caret());
        double y = kTextInset + static_cast<double>(index) * lineHeight;
        // The caret stays within the right inset and reaches a point above and below its line.
        TextCaret::draw(context, std::min(x, kTextInset + width), y - 1, std::ceil(lineHeight) + 2);
    }
}

// Takes the line as given, where xOfOffset looks it up. A selection's end at a wrap is thus
// measured at the end of this line, not as 0 on the next.
double TextView::xOfOffsetInLine(const Line& line, std::size_t offset) const
{
    if (offset <= line.start)
        return 0;
    return std::min(textWidth(), cg::sizeWithFont(std::string_view(text()).substr(line.start, offset - line.start), m_font).width);
}

} // namespace ui
