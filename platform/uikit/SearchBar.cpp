/*
 * Draws a bar holding a text field and an optional Cancel button, and passes the field's editing
 * events on to a delegate and a linked search display controller. The constructor builds the
 * field; create then adds the button and the handlers that need a weak pointer to the finished
 * bar, so a bar has to come from create before it is laid out. Showing or hiding the button sets a
 * flag and asks for layout, and layoutSubviews then adds, places or removes it.
 */
#include <uikit/SearchBar.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/Control.h>
#include <uikit/SearchDisplayController.h>

namespace ui {

namespace {

constexpr double kFieldInsetX = 6;
constexpr double kFieldHeight = 31;
constexpr double kCancelGap = 6;

// The magnifying glass at the start of the field.
class MagnifierView final : public View {
public:
    MagnifierView()
        : View({ 0, 0, 22, 16 })
    {
        setUserInteractionEnabled(false);
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        context.setStrokeColor(cg::Color::colorWithWhite(0.45));
        context.setLineWidth(1.8);
        context.strokeEllipseInRect({ 6.5, 1.5, 9, 9 });
        context.setLineWidth(2.4);
        context.setLineCap(cg::LineCap::Round);
        context.beginPath();
        // The circle has its centre at (11, 6) and a radius of 4.5; this point is about 4.6 from
        // the centre, so the handle starts within the 1.8 wide rim and leaves no gap.
        context.moveToPoint(14, 9.5);
        context.addLineToPoint(17.5, 13.5);
        context.strokePath();
    }
    [[nodiscard]] std::string className() const override { return "Magnifier"; }
};

// The bordered Cancel button of the bar, in the bar's tint.
class SearchCancelButton final : public Control {
public:
    explicit SearchCancelButton(std::string title)
        : m_title(std::move(title))
    { }
    void setTint(const cg::Color& tint)
    {
        m_tint = tint;
        setNeedsDisplay();
    }
    [[nodiscard]] const std::string& title() const { return m_title; }
    // The title's width rounded up plus 20, but at least 50: a title 41.3 wide gives 42 + 20 = 62,
    // one 25 wide gives 45 and so 50.
    [[nodiscard]] double preferredWidth() const { return std::max(50.0, std::ceil(cg::sizeWithFont(m_title, font()).width) + 20); }
    [[nodiscard]] static cg::Font font() { return cg::Font::boldSystemFontOfSize(12); }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Rect rect = bounds();
        BarDrawing::drawButton(context, rect, BarButtonShape::Bordered, m_tint, isHighlighted());
        BarDrawing::drawCenteredText(context, m_title, rect, {}, font());
    }
    [[nodiscard]] std::string className() const override { return "SearchCancelButton"; }
    [[nodiscard]] std::string describeExtra() const override { return "'" + m_title + "'"; }

protected:
    void stateDidChange() override { setNeedsDisplay(); }

private:
    std::string m_title;
    cg::Color m_tint { cg::Color::grayColor() };
};

} // namespace

std::shared_ptr<SearchBar> SearchBar::create(const cg::Rect& frame)
{
    auto bar = std::make_shared<SearchBar>(frame);
    std::weak_ptr<View> weak = bar;
    // The handlers hold the bar weakly: the bar owns the field and the button, and these own the
    // handlers, so a shared pointer here would form a cycle and the bar would never be freed.
    bar->m_field->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock()))
                self->textDidChange();
        },
        ControlEvent::EditingChanged);
    auto cancel = std::make_shared<SearchCancelButton>(BarDrawing::systemText("Cancel"));
    // Shown while a search is under way; the desktop's Escape ends it.
    cancel->addKeyEquivalent(Key::Escape);
    cancel->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock()))
                self->cancelTapped();
        },
        ControlEvent::TouchUpInside);
    bar->m_cancelButton = cancel;
    return bar;
}

// A frame without a positive width keeps only its origin: { 10, 20, 0, 60 } becomes { 10, 20, 320,
// 44 }, the given height being dropped too.
SearchBar::SearchBar(const cg::Rect& frame)
    : View(frame.size.width > 0 ? frame : cg::Rect { frame.origin.x, frame.origin.y, 320, kHeight })
{
    m_field = TextField::create();
    m_field->setBorderStyle(TextBorderStyle::RoundedRect);
    m_field->setFont(cg::Font::systemFontOfSize(14));
    m_field->setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
    m_field->setReturnKeyType(ReturnKeyType::Search);
    m_field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    m_field->setEnablesReturnKeyAutomatically(true);
    m_field->setLeftView(std::make_shared<MagnifierView>());
    m_field->setLeftViewMode(TextFieldViewMode::Always);
    m_field->setDelegate(this);
    addSubview(m_field);
}

SearchBar::~SearchBar()
{
    // textField() hands out shared pointers, so the field can outlive the bar and must not keep a
    // delegate pointer to it.
    m_field->setDelegate(nullptr);
    if (m_displayController)
        m_displayController->searchBarWillGo();
}

const std::string& SearchBar::text() const { return m_field->text(); }

void SearchBar::setText(std::string text) { m_field->setText(std::move(text)); }

const std::string& SearchBar::placeholder() const { return m_field->placeholder(); }

void SearchBar::setPlaceholder(std::string placeholder) { m_field->setPlaceholder(std::move(placeholder)); }

void SearchBar::setBarStyle(BarStyle style)
{
    if (m_barStyle == style)
        return;
    m_barStyle = style;
    setNeedsDisplay();
    if (auto cancel = std::static_pointer_cast<SearchCancelButton>(m_cancelButton))
        cancel->setTint(effectiveTint());
}

void SearchBar::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = color;
    setNeedsDisplay();
    if (auto cancel = std::static_pointer_cast<SearchCancelButton>(m_cancelButton))
        cancel->setTint(effectiveTint());
}

cg::Color SearchBar::effectiveTint() const
{
    // An explicit tint wins over the style; without one the default style has its own colour and
    // the other styles take theirs from BarDrawing.
    return m_tintColor.value_or(m_barStyle == BarStyle::Default ? cg::Color::fromRGB255(165, 178, 192) : BarDrawing::baseColor(m_barStyle));
}

void SearchBar::setAutocorrectionType(TextAutocorrectionType type) { m_field->setAutocorrectionType(type); }

void SearchBar::setAutocapitalizationType(TextAutocapitalizationType type) { m_field->setAutocapitalizationType(type); }

void SearchBar::setKeyboardType(KeyboardType type) { m_field->setKeyboardType(type); }

std::shared_ptr<Control> SearchBar::cancelButton() const { return m_showsCancelButton ? m_cancelButton : nullptr; }

void SearchBar::setShowsCancelButton(bool shows, bool animated)
{
    if (m_showsCancelButton == shows)
        return;
    m_showsCancelButton = shows;
    setNeedsLayout();
    // Layout does the whole change; run inside the animation block, it lets the field's new width
    // and the button's new frame and alpha animate together.
    if (animated && window())
        View::animateWithDuration(0.25, [this] { layoutIfNeeded(); });
    else
        layoutIfNeeded();
}

void SearchBar::layoutSubviews()
{
    cg::Size size = bounds().size;
    // In a bar 320 by 44 this is round(6.5) = 7. Without the button the field is 308 wide, from 6
    // to 314. With a button 60 wide, the button starts at 254, right becomes 314 - 66 = 248 and
    // the field is 242 wide, which leaves the gap of 6 between them.
    double fieldTop = std::round((size.height - kFieldHeight) / 2);
    double right = size.width - kFieldInsetX;
    auto* cancel = static_cast<SearchCancelButton*>(m_cancelButton.get());
    double cancelWidth = cancel->preferredWidth();
    if (m_showsCancelButton) {
        cancel->setTint(effectiveTint());
        if (cancel->superview() != this) {
            addSubview(m_cancelButton);
            // It slides in from the right edge.
            cancel->setFrame({ size.width, std::round((size.height - 30) / 2), cancelWidth, 30 });
            cancel->setAlpha(0);
        }
        cancel->setFrame({ size.width - kFieldInsetX - cancelWidth, std::round((size.height - 30) / 2), cancelWidth, 30 });
        cancel->setAlpha(1);
        right -= cancelWidth + kCancelGap;
    } else if (cancel->superview() == this) {
        cancel->removeFromSuperview();
    }
    m_field->setFrame({ kFieldInsetX, fieldTop, std::max(0.0, right - kFieldInsetX), kFieldHeight });
}

void SearchBar::drawRect(cg::Context& context, const cg::Rect&)
{
    BarDrawing::drawBar(context, bounds(), effectiveTint(), m_barStyle == BarStyle::BlackTranslucent);
}

std::string SearchBar::describeExtra() const
{
    std::string out = "'" + text() + "'";
    if (m_showsCancelButton)
        out += " cancel";
    return out;
}

bool SearchBar::textFieldShouldBeginEditing(TextField&) { return !m_delegate || m_delegate->searchBarShouldBeginEditing(*this); }

void SearchBar::textFieldDidBeginEditing(TextField&)
{
    // The calls below can make the owner drop the bar; this reference keeps it alive to the end of
    // the method.
    auto protector = sharedFromThis();
    // Here the controller goes before the delegate, unlike in textDidChange and cancelTapped, so
    // its setActive has run by the time the delegate hears that editing began.
    if (m_displayController)
        m_displayController->searchBarDidBeginEditing();
    if (m_delegate)
        m_delegate->searchBarTextDidBeginEditing(*this);
}

bool SearchBar::textFieldShouldEndEditing(TextField&) { return !m_delegate || m_delegate->searchBarShouldEndEditing(*this); }

void SearchBar::textFieldDidEndEditing(TextField&)
{
    if (m_delegate)
        m_delegate->searchBarTextDidEndEditing(*this);
}

bool SearchBar::textFieldShouldReturn(TextField&)
{
    auto protector = sharedFromThis();
    if (m_delegate)
        m_delegate->searchBarSearchButtonClicked(*this);
    // The search key does not end editing by itself.
    return false;
}

void SearchBar::textDidChange()
{
    auto protector = sharedFromThis();
    // A copy, since the delegate may set the text during its call; delegate and controller are
    // given the same string.
    std::string current = text();
    if (m_delegate)
        m_delegate->searchBarTextDidChange(*this, current);
    if (m_displayController)
        m_displayController->searchBarTextDidChange(current);
}

// The bar itself clears no text and hides nothing: a linked controller does both in setActive,
// after the delegate has been told, so the delegate can still read the search text.
void SearchBar::cancelTapped()
{
    auto protector = sharedFromThis();
    if (m_delegate)
        m_delegate->searchBarCancelButtonClicked(*this);
    if (m_displayController)
        m_displayController->searchBarCancelled();
}

} // namespace ui
