#include <uikit/TextView.h>

#include <algorithm>
#include <cmath>

#include <foundation/NotificationCenter.h>
#include <foundation/StringUtils.h>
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

std::shared_ptr<TextView> TextView::create(const cg::Rect& frame)
{
    return std::make_shared<TextView>(frame);
}

TextView::TextView(const cg::Rect& frame)
    : ScrollView(frame)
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
    if (m_text == text)
        return;
    m_text = std::move(text);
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
    double height = m_text.empty() ? 0 : cg::sizeWithFont(m_text + kZeroWidthSpace, m_font, cg::Size { textWidth, kUnlimitedHeight }).height;
    setContentSize({ width, height + 2 * kTextInset });
}

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (bounds().width() != m_laidOutWidth)
        updateContentSize();
}

// Editing.

bool TextView::canResignFirstResponder() const
{
    if (!m_editing || m_resignAllowed)
        return true;
    auto* self = const_cast<TextView*>(this);
    m_resignAllowed = !m_textDelegate || m_textDelegate->textViewShouldEndEditing(*self);
    return m_resignAllowed;
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    auto protector = sharedFromThis();
    if (m_textDelegate && !m_textDelegate->textViewShouldBeginEditing(*this))
        return false;
    if (!ScrollView::becomeFirstResponder())
        return false;
    m_editing = true;
    m_caret.start(*this, [this] { finishEditing(); });
    setNeedsDisplay();
    if (m_textDelegate)
        m_textDelegate->textViewDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter().post(kTextDidBeginEditingNotification, this);
    return true;
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder()) {
        m_resignAllowed = false;
        return true;
    }
    auto protector = sharedFromThis();
    if (!canResignFirstResponder())
        return false;
    bool resigned = ScrollView::resignFirstResponder();
    m_resignAllowed = false;
    if (!resigned)
        return false;
    finishEditing();
    return true;
}

void TextView::finishEditing()
{
    if (!m_editing)
        return;
    auto protector = sharedFromThis();
    m_editing = false;
    m_caret.stop();
    setNeedsDisplay();
    if (m_textDelegate)
        m_textDelegate->textViewDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter().post(kTextDidEndEditingNotification, this);
}

void TextView::willMoveToWindow(Window* newWindow)
{
    ScrollView::willMoveToWindow(newWindow);
    if (!newWindow && m_editing)
        finishEditing();
}

void TextView::insertText(std::string_view text)
{
    if (!m_editing || !isFirstResponder())
        return;
    replaceCharacters({ ns::characterCount(m_text), 0 }, std::string(text));
}

void TextView::deleteBackward()
{
    if (!m_editing || m_text.empty())
        return;
    replaceCharacters({ ns::characterCount(m_text) - 1, 1 }, {});
}

bool TextView::replaceCharacters(TextRange range, const std::string& replacement)
{
    auto protector = sharedFromThis();
    if (m_textDelegate && !m_textDelegate->textViewShouldChangeTextInRangeReplacementText(*this, range, replacement))
        return false;
    std::string changed = ns::substring(m_text, 0, range.location) + replacement
        + ns::substring(m_text, range.location + range.length);
    if (changed == m_text)
        return true;
    m_text = std::move(changed);
    updateContentSize();
    m_caret.start(*this, [this] { finishEditing(); });
    setNeedsDisplay();
    // Keep the end of the text, where typing happens, in sight.
    cg::Point maximum = maximumContentOffset();
    if (contentOffset().y < maximum.y)
        setContentOffset({ contentOffset().x, maximum.y });
    if (m_textDelegate)
        m_textDelegate->textViewDidChange(*this);
    ns::NotificationCenter::defaultCenter().post(kTextDidChangeNotification, this);
    return true;
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event)
{
    bool tap = isTracking() && !isDragging();
    ScrollView::touchesEnded(touches, event);
    if (tap && m_editable && !m_editing)
        becomeFirstResponder();
}

// Drawing.

void TextView::drawRect(cg::Context& context, const cg::Rect&)
{
    double textWidth = std::max(0.0, bounds().width() - 2 * kTextInset);
    cg::Rect textRect { kTextInset, kTextInset, textWidth, kUnlimitedHeight };
    if (!m_text.empty()) {
        context.setFillColor(m_textColor);
        cg::drawInRect(context, m_text, textRect, m_font, cg::LineBreakMode::WordWrap, m_alignment);
    }
    if (isCaretVisible()) {
        std::size_t lastBreak = m_text.rfind('\n');
        std::string paragraph = lastBreak == std::string::npos ? m_text : m_text.substr(lastBreak + 1);
        double lineHeight = std::ceil(m_font.lineHeight());
        double height = m_text.empty() ? lineHeight
                                       : cg::sizeWithFont(m_text + kZeroWidthSpace, m_font, cg::Size { textWidth, kUnlimitedHeight }).height;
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
