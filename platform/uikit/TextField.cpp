/*
 * Turns typing, keys and touches into edits of one line of text, and draws that line with its
 * border, placeholder, selection, caret and clear button. The text, caret and selection live in
 * m_editor; the field hands input to it, and answers back through textEditingMay before a step and
 * textEditingDid after one. Whether the field is editing feeds the geometry, so the text's
 * rectangle, the side views and the clear button can all change when editing begins or ends.
 * Drawing and touch handling ask the same overridable rectangle methods, so an override of the
 * clear button's rectangle moves both its picture and its touch area. Offsets are bytes into the
 * real text and must go through displayedPrefix before they are measured.
 */
#include <uikit/TextField.h>

#include <algorithm>
#include <cmath>

#include <foundation/StringUtils.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/Path.h>
#include <uikit/Touch.h>
#include <uikit/Window.h>

namespace ui {

namespace {

// drawText keeps this much room at the right end, so a caret after the last character still falls
// inside the text's rectangle.
constexpr double kCaretWidth = TextCaret::kWidth;
constexpr const char* kBullet = "\u2022";

} // namespace

// insertText and clearByButton call sharedFromThis, so a field needs a shared_ptr as its owner,
// which make_shared provides.
std::shared_ptr<TextField> TextField::create(const cg::Rect& frame) { return std::make_shared<TextField>(frame); }

// The editor receives the field while the field is still being built: of the members declared in
// TextField, only m_delegate is initialized before m_editor.
TextField::TextField(const cg::Rect& frame)
    : Control(frame)
    , m_editor(*this, *this, this, { kTextDidBeginEditingNotification, kTextDidChangeNotification, kTextDidEndEditingNotification })
{
    setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
    // Border, text and clear button are all placed from the bounds in drawRect, so a new size
    // needs a new drawing, not a stretched old one.
    setContentMode(ContentMode::Redraw);
}

TextField::~TextField() = default;

void TextField::setText(std::string text)
{
    // The editor's result decides whether a redraw is needed.
    if (m_editor.setText(std::move(text)))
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
    // The rounded style moves the side views 8 points in from the edges, so a change of style
    // needs a layout as well as a redraw.
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setBackground(std::shared_ptr<const cg::Image> image)
{
    // Unlike the other setters this one does not compare first, so setting the same image again
    // still redraws.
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
    // Without this check, setting the same view again would take it out of the field and add it
    // back. Null is allowed and leaves the field without a left view.
    if (m_leftView == view)
        return;
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(view);
    if (m_leftView)
        addSubview(m_leftView);
    // The new view gets its position and its hidden state in layoutSubviews; only its size is its
    // own.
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
    // Only the drawing changes: the editor keeps the real text, so switching back shows it again.
    setNeedsDisplay();
}

// The one rule for the clear button and both side views, used by layout, geometry and drawing, so
// that they agree on what takes up room.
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
    // Reached only by a value outside the enum, which then shows nothing.
    return false;
}

bool TextField::isClearButtonShown() const
{
    // The platform shows the clear button only over some text.
    return !text().empty() && modeShows(m_clearButtonMode, isEditing());
}

std::string TextField::displayedText() const
{
    if (!m_secure)
        return text();
    // One bullet stands for each character as ns::characterCount counts them, not for each byte.
    std::string bullets;
    for (std::size_t i = 0, n = ns::characterCount(text()); i < n; ++i)
        bullets += kBullet;
    return bullets;
}

// Editing.

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::canResignFirstResponder() const { return m_editor.canResign(); }

bool TextField::becomeFirstResponder()
{
    // The base class's step goes in as a callback, so the editor can do its own work around it.
    // The Control:: prefix matters: an unqualified call would come back to this override.
    return m_editor.begin([this] { return Control::becomeFirstResponder(); });
}

bool TextField::resignFirstResponder()
{
    return m_editor.resign([this] { return Control::resignFirstResponder(); });
}

void TextField::willMoveToWindow(Window* newWindow)
{
    Control::willMoveToWindow(newWindow);
    // Leaving the window ends editing without asking, as the platform does.
    if (!newWindow)
        m_editor.finish();
}

void TextField::insertText(std::string_view text)
{
    if (!m_editor.acceptsTyping())
        return;
    // Only a lone line break counts as Return. "\n\n" or "a\nb" goes on to be inserted, with
    // spaces for the breaks.
    if (text == "\n") {
        // The delegate or an action may drop the last outside reference to the field; this one
        // keeps it alive until the branch ends.
        auto protector = sharedFromThis();
        bool allowed = !m_delegate || m_delegate->textFieldShouldReturn(*this);
        // Without a listener for EditingDidEndOnExit, Return changes nothing here and editing goes
        // on, even when the delegate allows it.
        if (allowed && actionCount(ControlEvent::EditingDidEndOnExit) > 0) {
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
        }
        return;
    }
    // A paste of several lines stays on one line.
    std::string inserted(text);
    std::replace(inserted.begin(), inserted.end(), '\n', ' ');
    m_editor.insert(inserted);
}

void TextField::deleteBackward() { m_editor.deleteBackward(); }

void TextField::deleteForward() { m_editor.deleteForward(); }

void TextField::selectAll() { m_editor.selectAll(); }

// A password never leaves its field.
void TextField::copy()
{
    if (!m_secure)
        m_editor.copy();
}

void TextField::cut()
{
    if (!m_secure)
        m_editor.cut();
}

// Follows the same one-line rule as insertText: line breaks become spaces.
void TextField::paste() { m_editor.paste(TextEditing::LineBreaks::Spaces); }

bool TextField::editingKeyPressed(Key key)
{
    // Shift is taken off to recognise the key, and comparing plain with key later tells whether it
    // was held.
    Key plain = keyWithoutShift(key);
    bool vertical = plain == Key::Up || plain == Key::Down || plain == Key::PageUp || plain == Key::PageDown;
    if (!vertical)
        return m_editor.keyPressed(key, nullptr);
    if (!m_editor.acceptsTyping())
        return false;
    // A list in front of the field, not the one it sits in, takes the arrows on (the search's
    // results); the list holding the field never does, so no key of the field marks its rows.
    Window* window = this->window();
    View* list = window ? window->frontList() : nullptr;
    // Only unshifted keys are left to such a list. With Shift held, the key still selects within
    // the field.
    if (list && !isDescendantOfView(list) && plain == key)
        return false;
    bool up = plain == Key::Up || plain == Key::PageUp;
    // One line has no line above or below, so vertical keys jump to the ends: Up becomes
    // TextStart, Shift+Up SelectTextStart, PageDown TextEnd and Shift+PageDown SelectTextEnd.
    Key edge = up ? (plain == key ? Key::TextStart : Key::SelectTextStart) : (plain == key ? Key::TextEnd : Key::SelectTextEnd);
    return m_editor.keyPressed(edge, nullptr);
}

bool TextField::textEditingMay(TextEditingStep step, TextRange range, const std::string& replacement)
{
    // Without a delegate every step is allowed.
    if (!m_delegate)
        return true;
    switch (step) {
    case TextEditingStep::Begin:
        return m_delegate->textFieldShouldBeginEditing(*this);
    case TextEditingStep::Change:
        // The range and the replacement matter only for this step; beginning and ending ignore
        // them.
        return m_delegate->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement);
    case TextEditingStep::End:
        return m_delegate->textFieldShouldEndEditing(*this);
    }
    return true;
}

void TextField::textEditingDid(TextEditingStep step)
{
    // The clear button and the side views may show only while editing.
    setNeedsLayout();
    switch (step) {
    case TextEditingStep::Begin:
        // Clearing comes before the delegate and the actions are told, so they already find the
        // field empty when editing begins.
        if (m_clearsOnBeginEditing)
            m_editor.setText({});
        if (m_delegate)
            m_delegate->textFieldDidBeginEditing(*this);
        sendActionsForControlEvents(ControlEvent::EditingDidBegin);
        break;
    case TextEditingStep::Change:
        sendActionsForControlEvents(ControlEvent::EditingChanged);
        break;
    case TextEditingStep::End:
        // The delegate hears of the end before the control's listeners do, in the same order as at
        // the beginning.
        if (m_delegate)
            m_delegate->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(ControlEvent::EditingDidEnd);
        break;
    }
}

void TextField::clearByButton()
{
    // Keeps the field alive through the delegate's answer and the callbacks that beginning to edit
    // can set off.
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->textFieldShouldClear(*this))
        return;
    // A tap on the button also starts editing; if that is refused, the text stays.
    if (!isEditing() && !becomeFirstResponder())
        return;
    // Beginning to edit may already have emptied the text through m_clearsOnBeginEditing, and then
    // there is nothing left to change.
    if (text().empty())
        return;
    m_editor.changeText({});
}

void TextField::endTracking(const Touch* touch, const Event*)
{
    if (!touch)
        return;
    cg::Point location = touch->locationInView(this);
    // A finger lifted outside the field neither clears it nor starts editing.
    if (!bounds().contains(location))
        return;
    // The button takes touches 6 points beyond its edges, so the 19-point circle has a 31-point
    // square target. It is tested first, since it lies within the field, where a tap would
    // otherwise just begin editing.
    if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(location)) {
        clearByButton();
        return;
    }
    if (!isEditing())
        becomeFirstResponder();
}

// Geometry.

cg::Rect TextField::borderPadding(const cg::Rect& bounds) const
{
    // The room between the field's edge and its text for each border. The side views are placed
    // from the full bounds instead.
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
    // A visible right view pushes the button to its left; a hidden one takes no room.
    if (m_rightView && modeShows(m_rightViewMode, isEditing()))
        right = rightViewRectForBounds(bounds).minX();
    // For a rounded field of 200 by 31 without side views, the padded area ends at 193, so the
    // button starts at x = 174 and y = 6.
    return { right - kClearButtonSize, bounds.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize };
}

cg::Rect TextField::leftViewRectForBounds(const cg::Rect& bounds) const
{
    if (!m_leftView)
        return {};
    // The size comes from the view's own frame, so layoutSubviews can set the result back any
    // number of times without changing it.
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
    // The max keeps the border's padding when the left view ends before it; otherwise the text
    // starts right where the view ends.
    if (m_leftView && modeShows(m_leftViewMode, isEditing()))
        left = std::max(left, leftViewRectForBounds(bounds).maxX());
    if (m_rightView && modeShows(m_rightViewMode, isEditing()))
        right = std::min(right, rightViewRectForBounds(bounds).minX());
    if (isClearButtonShown())
        right = std::min(right, clearButtonRectForBounds(bounds).minX() - 2);
    // In the 200-by-31 rounded field with the clear button showing, the text runs from 7 to 172, a
    // width of 165. The max stops the width going negative when views and button leave no room.
    return { left, area.y(), std::max(0.0, right - left), area.height() };
}

void TextField::layoutSubviews()
{
    cg::Rect b = bounds();
    if (m_leftView) {
        m_leftView->setFrame(leftViewRectForBounds(b));
        // Editing can change which views show, which is why textEditingDid asks for a layout after
        // each step.
        m_leftView->setHidden(!modeShows(m_leftViewMode, isEditing()));
    }
    if (m_rightView) {
        m_rightView->setFrame(rightViewRectForBounds(b));
        m_rightView->setHidden(!modeShows(m_rightViewMode, isEditing()));
    }
}

// Drawing.

void TextField::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    // The disabled image is used only when the field is disabled and has one; otherwise the normal
    // background serves both states.
    auto background = !isEnabled() && m_disabledBackground ? m_disabledBackground : m_background;
    if (background) {
        // An image replaces the drawn border altogether, though the border style still sets the
        // text's padding.
        context.drawImage(*background, borderRectForBounds(b));
    } else {
        switch (m_borderStyle) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::Line:
            context.setStrokeColor(cg::Color::blackColor());
            context.setLineWidth(1);
            // A 1-point line is centred on its path, so half a point of inset keeps its full width
            // inside the bounds.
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
            // The clip is for the shade alone. Without the restore below, the outline would lose
            // the half of its width outside the path.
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

    drawText(context, b);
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

std::string TextField::displayedPrefix(std::size_t offset) const
{
    // An offset past the end counts as the whole text, since substr could not cut there.
    std::string prefix = text().substr(0, std::min(offset, text().size()));
    if (!m_secure)
        return prefix;
    // Each bullet takes three bytes in UTF-8, so a byte offset into the text cannot cut the bullet
    // string. For "ab" and offset 1 the prefix is "a", which gives one bullet.
    std::string bullets;
    for (std::size_t i = 0, n = ns::characterCount(prefix); i < n; ++i)
        bullets += kBullet;
    return bullets;
}

void TextField::drawText(cg::Context& context, const cg::Rect& b)
{
    cg::Rect textRect = isEditing() ? editingRectForBounds(b) : textRectForBounds(b);
    bool showPlaceholder = text().empty();
    std::string shown = showPlaceholder ? m_placeholder : displayedText();
    // An empty text uses the placeholder's rectangle even while editing, so the caret stands there
    // too.
    if (showPlaceholder)
        textRect = placeholderRectForBounds(b);
    double lineHeight = std::ceil(m_font.lineHeight());
    double y = textRect.y();
    if (contentVerticalAlignment() == ControlContentVerticalAlignment::Center)
        y = textRect.y() + std::floor((textRect.height() - lineHeight) / 2);
    else if (contentVerticalAlignment() == ControlContentVerticalAlignment::Bottom)
        y = textRect.maxY() - lineHeight;
    auto widthOf = [this](const std::string& part) { return part.empty() ? 0.0 : cg::sizeWithFont(part, m_font).width; };
    double width = widthOf(shown);
    bool editingText = isEditing() && !showPlaceholder;
    // Measured over what is shown, so in a secure field the caret follows the bullets. With an
    // empty text the caret is placed separately below.
    double caretWidth = editingText ? widthOf(displayedPrefix(caretOffset())) : 0;
    double x = textRect.x();
    if (m_alignment == cg::TextAlignment::Center)
        x = textRect.x() + std::floor((textRect.width() - width) / 2);
    else if (m_alignment == cg::TextAlignment::Right)
        x = textRect.maxX() - width;
    // A text wider than the field shows its start, or while editing slides to keep the caret
    // in sight.
    if (width > textRect.width()) {
        x = textRect.x();
        // Overwide text ignores its alignment. With text 150 wide, a rectangle of 100 and the
        // caret at 130, the text slides left by 30 plus the caret's width, which puts the caret's
        // right side on the rectangle's edge. With the caret at 60 it does not slide.
        if (editingText)
            x -= std::max(0.0, caretWidth - (textRect.width() - kCaretWidth));
    }

    bool selected = editingText && hasSelection();
    if (selected) {
        // The anchor may lie on either side of the caret, so the smaller offset gives the left
        // edge.
        double from = widthOf(displayedPrefix(std::min(caretOffset(), selectionAnchor())));
        double to = widthOf(displayedPrefix(std::max(caretOffset(), selectionAnchor())));
        // The slid text can reach beyond the rectangle on both sides; the intersection cuts the
        // highlight to the area the text is clipped to.
        TextCaret::drawSelection(context, cg::Rect { x + from, y, to - from, lineHeight }.intersection(textRect.insetBy(0, -2)));
    }
    if (!shown.empty()) {
        context.saveGState();
        context.clipToRect(textRect.insetBy(0, -2));
        cg::Color color = showPlaceholder ? m_placeholderColor.value_or(cg::Color::colorWithWhite(0.7)) : m_textColor;
        // Halves whatever alpha the colour has, so an already translucent colour fades further.
        if (!isEnabled())
            color = color.colorWithAlphaComponent(color.alpha() * 0.5);
        context.setFillColor(color);
        cg::drawAtPoint(context, shown, { x, y }, m_font);
        context.restoreGState();
    }
    if (isCaretVisible() && !selected) {
        // With no text to measure, the alignment alone places the caret: left edge, right edge
        // less its width, or middle. Otherwise it follows the prefix, and the min holds it inside
        // when right-aligned text ends exactly at the edge.
        double caretX = showPlaceholder ? (m_alignment == cg::TextAlignment::Left ? textRect.x()
                                : m_alignment == cg::TextAlignment::Right         ? textRect.maxX() - kCaretWidth
                                                                                  : textRect.midX())
                                        : std::min(x + caretWidth, textRect.maxX() - kCaretWidth);
        TextCaret::draw(context, caretX, y - 1, lineHeight + 2);
    }
}

// Built from displayedText, so a secure field's description shows bullets in place of its text.
std::string TextField::describeExtra() const { return "\"" + displayedText() + "\""; }

} // namespace ui
