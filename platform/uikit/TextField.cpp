#include <uikit/TextField.h>

#include <algorithm>
#include <cmath>

#include <foundation/NotificationCenter.h>
#include <foundation/StringUtils.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/Path.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kCaretWidth = TextCaret::kWidth;
constexpr const char* kBullet = "\u2022";

} // namespace

std::shared_ptr<TextField> TextField::create(const cg::Rect& frame)
{
    return std::make_shared<TextField>(frame);
}

TextField::TextField(const cg::Rect& frame)
    : Control(frame)
{
    setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
    setContentMode(ContentMode::Redraw);
}

TextField::~TextField() = default;

void TextField::setText(std::string text)
{
    if (m_text == text)
        return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder)
{
    if (m_placeholder == placeholder)
        return;
    m_placeholder = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(std::optional<cg::Color> color)
{
    if (m_placeholderColor == color)
        return;
    m_placeholderColor = std::move(color);
    setNeedsDisplay();
}

void TextField::setFont(const cg::Font& font)
{
    if (m_font == font)
        return;
    m_font = font;
    setNeedsDisplay();
}

void TextField::setTextColor(const cg::Color& color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(cg::TextAlignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style)
{
    if (m_borderStyle == style)
        return;
    m_borderStyle = style;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setBackground(std::shared_ptr<const cg::Image> image)
{
    m_background = std::move(image);
    setNeedsDisplay();
}

void TextField::setDisabledBackground(std::shared_ptr<const cg::Image> image)
{
    m_disabledBackground = std::move(image);
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode)
{
    if (m_clearButtonMode == mode)
        return;
    m_clearButtonMode = mode;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> view)
{
    if (m_leftView == view)
        return;
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(view);
    if (m_leftView)
        addSubview(m_leftView);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setLeftViewMode(TextFieldViewMode mode)
{
    if (m_leftViewMode == mode)
        return;
    m_leftViewMode = mode;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setRightView(std::shared_ptr<View> view)
{
    if (m_rightView == view)
        return;
    if (m_rightView)
        m_rightView->removeFromSuperview();
    m_rightView = std::move(view);
    if (m_rightView)
        addSubview(m_rightView);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setRightViewMode(TextFieldViewMode mode)
{
    if (m_rightViewMode == mode)
        return;
    m_rightViewMode = mode;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure)
{
    if (m_secure == secure)
        return;
    m_secure = secure;
    setNeedsDisplay();
}

bool TextField::modeShows(TextFieldViewMode mode, bool editing)
{
    switch (mode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return editing;
    case TextFieldViewMode::UnlessEditing:
        return !editing;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

bool TextField::isClearButtonShown() const
{
    // The platform shows the clear button only over some text.
    return !m_text.empty() && modeShows(m_clearButtonMode, m_editing);
}

std::string TextField::displayedText() const
{
    if (!m_secure)
        return m_text;
    std::string bullets;
    for (std::size_t i = 0, n = ns::characterCount(m_text); i < n; ++i)
        bullets += kBullet;
    return bullets;
}

// Editing.

bool TextField::canBecomeFirstResponder() const
{
    return isEnabled();
}

bool TextField::canResignFirstResponder() const
{
    if (!m_editing || m_resignAllowed)
        return true;
    auto* self = const_cast<TextField*>(this);
    m_resignAllowed = !m_delegate || m_delegate->textFieldShouldEndEditing(*self);
    return m_resignAllowed;
}

bool TextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(*this))
        return false;
    if (!Control::becomeFirstResponder())
        return false;
    m_editing = true;
    if (m_clearsOnBeginEditing)
        m_text.clear();
    m_caret.start(*this, [this] { finishEditing(); });
    setNeedsLayout();
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    ns::NotificationCenter::defaultCenter().post(kTextDidBeginEditingNotification, this);
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder()) {
        m_resignAllowed = false;
        return true;
    }
    auto protector = sharedFromThis();
    if (!canResignFirstResponder())
        return false;
    bool resigned = Control::resignFirstResponder();
    m_resignAllowed = false;
    if (!resigned)
        return false;
    finishEditing();
    return true;
}

void TextField::finishEditing()
{
    if (!m_editing)
        return;
    auto protector = sharedFromThis();
    m_editing = false;
    m_caret.stop();
    setNeedsLayout();
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    ns::NotificationCenter::defaultCenter().post(kTextDidEndEditingNotification, this);
}

void TextField::willMoveToWindow(Window* newWindow)
{
    Control::willMoveToWindow(newWindow);
    // Leaving the window ends editing without asking, as the platform does.
    if (!newWindow && m_editing)
        finishEditing();
}

void TextField::insertText(std::string_view text)
{
    if (!m_editing || !isFirstResponder())
        return;
    if (text == "\n") {
        auto protector = sharedFromThis();
        bool allowed = !m_delegate || m_delegate->textFieldShouldReturn(*this);
        if (allowed && actionCount(ControlEvent::EditingDidEndOnExit) > 0) {
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
        }
        return;
    }
    // A paste of several lines stays on one line.
    std::string inserted(text);
    std::replace(inserted.begin(), inserted.end(), '\n', ' ');
    replaceCharacters({ ns::characterCount(m_text), 0 }, inserted);
}

void TextField::deleteBackward()
{
    if (!m_editing || m_text.empty())
        return;
    std::size_t count = ns::characterCount(m_text);
    replaceCharacters({ count - 1, 1 }, {});
}

bool TextField::replaceCharacters(TextRange range, const std::string& replacement)
{
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement))
        return false;
    std::string changed = ns::substring(m_text, 0, range.location) + replacement
        + ns::substring(m_text, range.location + range.length);
    if (changed == m_text)
        return true;
    m_text = std::move(changed);
    textDidChangeByUser();
    return true;
}

void TextField::textDidChangeByUser()
{
    m_caret.start(*this, [this] { finishEditing(); });
    setNeedsDisplay();
    setNeedsLayout();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    ns::NotificationCenter::defaultCenter().post(kTextDidChangeNotification, this);
}

void TextField::clearByButton()
{
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->textFieldShouldClear(*this))
        return;
    if (!m_editing && !becomeFirstResponder())
        return;
    if (m_text.empty())
        return;
    m_text.clear();
    textDidChangeByUser();
}

void TextField::endTracking(const Touch* touch, const Event*)
{
    if (!touch)
        return;
    cg::Point location = touch->locationInView(this);
    if (!bounds().contains(location))
        return;
    if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(location)) {
        clearByButton();
        return;
    }
    if (!m_editing)
        becomeFirstResponder();
}

// Geometry.

cg::Rect TextField::borderPadding(const cg::Rect& bounds) const
{
    switch (m_borderStyle) {
    case TextBorderStyle::None:
        return bounds;
    case TextBorderStyle::Line:
        return bounds.insetBy(2, 2);
    case TextBorderStyle::Bezel:
        return bounds.insetBy(3, 3);
    case TextBorderStyle::RoundedRect:
        return bounds.insetBy(7, 4);
    }
    return bounds;
}

cg::Rect TextField::clearButtonRectForBounds(const cg::Rect& bounds) const
{
    cg::Rect area = borderPadding(bounds);
    double right = area.maxX();
    if (m_rightView && modeShows(m_rightViewMode, m_editing))
        right = rightViewRectForBounds(bounds).minX();
    return { right - kClearButtonSize, bounds.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize };
}

cg::Rect TextField::leftViewRectForBounds(const cg::Rect& bounds) const
{
    if (!m_leftView)
        return {};
    cg::Size size = m_leftView->frame().size;
    double x = m_borderStyle == TextBorderStyle::RoundedRect ? bounds.x() + 8 : bounds.x();
    return { x, bounds.midY() - size.height / 2, size.width, size.height };
}

cg::Rect TextField::rightViewRectForBounds(const cg::Rect& bounds) const
{
    if (!m_rightView)
        return {};
    cg::Size size = m_rightView->frame().size;
    double x = bounds.maxX() - size.width - (m_borderStyle == TextBorderStyle::RoundedRect ? 8 : 0);
    return { x, bounds.midY() - size.height / 2, size.width, size.height };
}

cg::Rect TextField::textRectForBounds(const cg::Rect& bounds) const
{
    cg::Rect area = borderPadding(bounds);
    double left = area.minX();
    double right = area.maxX();
    if (m_leftView && modeShows(m_leftViewMode, m_editing))
        left = std::max(left, leftViewRectForBounds(bounds).maxX());
    if (m_rightView && modeShows(m_rightViewMode, m_editing))
        right = std::min(right, rightViewRectForBounds(bounds).minX());
    if (isClearButtonShown())
        right = std::min(right, clearButtonRectForBounds(bounds).minX() - 2);
    return { left, area.y(), std::max(0.0, right - left), area.height() };
}

void TextField::layoutSubviews()
{
    cg::Rect b = bounds();
    if (m_leftView) {
        m_leftView->setFrame(leftViewRectForBounds(b));
        m_leftView->setHidden(!modeShows(m_leftViewMode, m_editing));
    }
    if (m_rightView) {
        m_rightView->setFrame(rightViewRectForBounds(b));
        m_rightView->setHidden(!modeShows(m_rightViewMode, m_editing));
    }
}

// Drawing.

void TextField::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    auto background = !isEnabled() && m_disabledBackground ? m_disabledBackground : m_background;
    if (background) {
        context.drawImage(*background, borderRectForBounds(b));
    } else {
        switch (m_borderStyle) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::Line:
            context.setStrokeColor(cg::Color::blackColor());
            context.setLineWidth(1);
            context.strokeRect(b.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::Bezel:
            context.setFillColor(cg::Color::whiteColor());
            context.fillRect(b);
            context.setStrokeColor(cg::Color::colorWithWhite(0.6));
            context.setLineWidth(1);
            context.strokeRect(b.insetBy(0.5, 0.5));
            context.setFillColor(cg::Color::colorWithWhite(0.35));
            context.fillRect({ b.x(), b.y(), b.width(), 1.5 });
            break;
        case TextBorderStyle::RoundedRect: {
            auto path = cg::Path::bezierPathWithRoundedRect(b.insetBy(0.5, 0.5), 7);
            context.setFillColor(cg::Color::whiteColor());
            path->fill(context);
            context.saveGState();
            path->addClip(context);
            // The field looks pressed in: a soft shade along the top.
            auto shade = cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.18), cg::Color::colorWithWhite(0, 0) });
            context.drawLinearGradient(*shade, { 0, b.minY() }, { 0, b.minY() + 4 }, cg::GradientDrawingOptions::None);
            context.restoreGState();
            context.setStrokeColor(cg::Color::colorWithWhite(0.55));
            path->lineWidth = 1;
            path->stroke(context);
            break;
        }
        }
    }

    cg::Rect textRect = m_editing ? editingRectForBounds(b) : textRectForBounds(b);
    bool showPlaceholder = m_text.empty();
    std::string shown = showPlaceholder ? m_placeholder : displayedText();
    if (showPlaceholder)
        textRect = placeholderRectForBounds(b);
    double lineHeight = std::ceil(m_font.lineHeight());
    double y = textRect.y();
    if (contentVerticalAlignment() == ControlContentVerticalAlignment::Center)
        y = textRect.y() + std::floor((textRect.height() - lineHeight) / 2);
    else if (contentVerticalAlignment() == ControlContentVerticalAlignment::Bottom)
        y = textRect.maxY() - lineHeight;
    double width = shown.empty() ? 0 : cg::sizeWithFont(shown, m_font).width;
    double x = textRect.x();
    if (m_alignment == cg::TextAlignment::Center)
        x = textRect.x() + std::floor((textRect.width() - width) / 2);
    else if (m_alignment == cg::TextAlignment::Right)
        x = textRect.maxX() - width;
    // While editing, a text wider than the field shows its end, where the caret is.
    if (width > textRect.width())
        x = m_editing && !showPlaceholder ? textRect.maxX() - width - kCaretWidth : textRect.x();

    if (!shown.empty()) {
        context.saveGState();
        context.clipToRect(textRect.insetBy(0, -2));
        cg::Color color = showPlaceholder ? m_placeholderColor.value_or(cg::Color::colorWithWhite(0.7)) : m_textColor;
        if (!isEnabled())
            color = color.colorWithAlphaComponent(color.alpha() * 0.5);
        context.setFillColor(color);
        cg::drawAtPoint(context, shown, { x, y }, m_font);
        context.restoreGState();
    }
    if (isCaretVisible()) {
        double caretX = showPlaceholder ? (m_alignment == cg::TextAlignment::Left ? textRect.x()
                                              : m_alignment == cg::TextAlignment::Right ? textRect.maxX() - kCaretWidth
                                                                                          : textRect.midX())
                                        : std::min(x + width, textRect.maxX() - kCaretWidth);
        TextCaret::draw(context, caretX, y - 1, lineHeight + 2);
    }
    if (isClearButtonShown()) {
        cg::Rect r = clearButtonRectForBounds(b);
        context.setFillColor(cg::Color::colorWithWhite(0.7));
        context.fillEllipseInRect(r);
        context.setStrokeColor(cg::Color::whiteColor());
        context.setLineWidth(2);
        context.setLineCap(cg::LineCap::Round);
        double d = 4;
        context.moveToPoint(r.midX() - d, r.midY() - d);
        context.addLineToPoint(r.midX() + d, r.midY() + d);
        context.moveToPoint(r.midX() + d, r.midY() - d);
        context.addLineToPoint(r.midX() - d, r.midY() + d);
        context.strokePath();
    }
}

std::string TextField::describeExtra() const
{
    return "\"" + displayedText() + "\"";
}

} // namespace ui
