#include <uikit/TextView.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kUnlimitedHeight = 1e7;
// Keeps a trailing new line measured as the empty line it starts.
constexpr const char* kZeroWidthSpace = "\u200B";

// The width of the last line that word wrapping makes of a paragraph (no new lines in it).
double lastLineWidth(const std::string& paragraph, const cg::Font& font, double width)
{
    if (paragraph.empty())
        return 0;
    if (cg::sizeWithFont(paragraph, font).width <= width)
        return cg::sizeWithFont(paragraph, font).width;
    std::string line;
    std::size_t start = 0;
    while (start <= paragraph.size()) {
        std::size_t space = paragraph.find(' ', start);
        std::string word = paragraph.substr(start, space == std::string::npos ? std::string::npos : space - start + 1);
        std::string candidate = line + word;
        if (!line.empty() && cg::sizeWithFont(candidate, font).width > width)
            line = word;
        else
            line = candidate;
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return std::min(width, cg::sizeWithFont(line, font).width);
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
    setContentMode(ContentMode::Redraw);
}

TextView::~TextView() = default;

void TextView::setDelegate(TextViewDelegate* delegate)
{
    m_textDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

void TextView::setText(std::string text)
{
    if (!m_editor.setText(std::move(text)))
        return;
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const cg::Font& font)
{
    if (m_font == font)
        return;
    m_font = font;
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
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

void TextView::updateContentSize()
{
    double width = bounds().width();
    m_laidOutWidth = width;
    double textWidth = std::max(0.0, width - 2 * kTextInset);
    double height
        = text().empty() ? 0 : cg::sizeWithFont(text() + kZeroWidthSpace, m_font, cg::Size { textWidth, kUnlimitedHeight }).height;
    setContentSize({ width, height + 2 * kTextInset });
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
    return m_editor.begin([this] { return ScrollView::becomeFirstResponder(); });
}

bool TextView::resignFirstResponder()
{
    return m_editor.resign([this] { return ScrollView::resignFirstResponder(); });
}

void TextView::willMoveToWindow(Window* newWindow)
{
    ScrollView::willMoveToWindow(newWindow);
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
    if (step == TextEditingStep::Change) {
        updateContentSize();
        // Keep the end of the text, where typing happens, in sight.
        cg::Point maximum = maximumContentOffset();
        if (contentOffset().y < maximum.y)
            setContentOffset({ contentOffset().x, maximum.y });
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
    bool tap = isTracking() && !isDragging();
    ScrollView::touchesEnded(touches, event);
    if (tap && m_editable && !isEditing())
        becomeFirstResponder();
}

// Drawing.

void TextView::drawRect(cg::Context& context, const cg::Rect&)
{
    double textWidth = std::max(0.0, bounds().width() - 2 * kTextInset);
    cg::Rect textRect { kTextInset, kTextInset, textWidth, kUnlimitedHeight };
    bool selected = isEditing() && hasSelection();
    if (selected) {
        cg::Size size = cg::sizeWithFont(text(), m_font, cg::Size { textWidth, kUnlimitedHeight });
        TextCaret::drawSelection(context, { kTextInset, kTextInset, size.width, size.height });
    }
    if (!text().empty()) {
        context.setFillColor(m_textColor);
        cg::drawInRect(context, text(), textRect, m_font, cg::LineBreakMode::WordWrap, m_alignment);
    }
    if (isCaretVisible() && !selected) {
        std::size_t lastBreak = text().rfind('\n');
        std::string paragraph = lastBreak == std::string::npos ? text() : text().substr(lastBreak + 1);
        double lineHeight = std::ceil(m_font.lineHeight());
        double height = text().empty()
            ? lineHeight
            : cg::sizeWithFont(text() + kZeroWidthSpace, m_font, cg::Size { textWidth, kUnlimitedHeight }).height;
        double lineWidth = lastLineWidth(paragraph, m_font, textWidth);
        double x = kTextInset + lineWidth;
        if (m_alignment == cg::TextAlignment::Center)
            x = kTextInset + (textWidth + lineWidth) / 2;
        else if (m_alignment == cg::TextAlignment::Right)
            x = kTextInset + textWidth;
        TextCaret::draw(context, std::min(x, kTextInset + textWidth), kTextInset + height - lineHeight - 1, lineHeight + 2);
    }
}

} // namespace ui
