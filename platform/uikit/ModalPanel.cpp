/*
 * Turns a list of titles into buttons, shows the panel over a dimming view in a window of its own,
 * moves a keyboard focus ring between the buttons and tells the delegate of the panel's coming and
 * going. presentInOwnWindow sets up the window and flags that beginArrival then relies on. A tap
 * runs through buttonTapped and dismissWithClickedButtonIndex to finishDismiss, and m_visible and
 * m_dismissing turn away a second tap or dismissal on the way. Changing the titles or the special
 * indices drops the built buttons, so buildButtons has to run again before there are any to show
 * or focus.
 */
#include <uikit/ModalPanel.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <foundation/Clock.h>
#include <foundation/Verify.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

namespace ui {

namespace {

// How far the focus ring stands out of its button, and how thick it is drawn.
constexpr double kFocusRingOutset = 4;
constexpr double kFocusRingWidth = 3;

// The keyboard's focus: a light blue ring around a button, above it and taking no touches.
class FocusRing final : public View {
public:
    // The ring's corner keeps the same centre as the button's, so its radius grows by the outset:
    // a button corner of 8 gives a ring corner of 12.
    explicit FocusRing(double buttonCornerRadius)
        : View(cg::Rect {})
        , m_cornerRadius(buttonCornerRadius + kFocusRingOutset)
    {
        setOpaque(false);
        setBackgroundColor(cg::Color::clearColor());
        setUserInteractionEnabled(false);
        // The ring is a subview of its button, so flexible sizes let it follow when a later layout
        // resizes the button.
        setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    }
    [[nodiscard]] std::string className() const override { return "FocusRing"; }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        // A stroke lies half on each side of its path, so the path moves in by 1.5 to keep the
        // whole line within the bounds. With an outset of 4 and a width of 3, one point stays free
        // between button and ring.
        double inset = kFocusRingWidth / 2;
        context.setLineWidth(kFocusRingWidth);
        context.setStrokeColor(cg::Color::colorWithRed(0.45, 0.75, 1.0));
        context.beginPath();
        context.addRoundedRect(bounds().insetBy(inset, inset), m_cornerRadius - inset);
        context.strokePath();
    }

private:
    double m_cornerRadius;
};

} // namespace

ModalPanel::ModalPanel(const cg::Rect& frame)
    : View(frame)
    , m_windowLevel(kWindowLevelAlert)
{ }

ModalPanel::~ModalPanel() = default;

void ModalPanel::setTitle(std::string title)
{
    DEBUG_ASSERT_INVARIANTS();
    m_title = std::move(title);
    if (m_titleLabel)
        m_titleLabel->setText(m_title);
    setNeedsLayout();
}

// The title and the label may be set in either order: setTitle keeps the text in m_title, and a
// label that comes later is filled from it here.
void ModalPanel::setTitleLabel(std::shared_ptr<Label> label)
{
    m_titleLabel = std::move(label);
    if (m_titleLabel)
        m_titleLabel->setText(m_title);
}

// Only the title is stored here. Since titles are appended, the returned index and the cancel and
// destructive indices already set stay right.
int ModalPanel::addButtonWithTitle(std::string title)
{
    DEBUG_ASSERT_INVARIANTS();
    m_buttonTitles.push_back(std::move(title));
    invalidateButtons();
    return numberOfButtons() - 1;
}

std::string ModalPanel::buttonTitleAtIndex(int index) const
{
    if (validButtonIndex(index) < 0)
        return {};
    return m_buttonTitles[static_cast<std::size_t>(index)];
}

// The built buttons are dropped because buildButtons ties the Escape and Return keys to the
// special indices only while it creates them.
void ModalPanel::setCancelButtonIndex(int index)
{
    DEBUG_ASSERT_INVARIANTS();
    m_cancelButtonIndex = validButtonIndex(index);
    invalidateButtons();
}

void ModalPanel::setDestructiveButtonIndex(int index)
{
    DEBUG_ASSERT_INVARIANTS();
    m_destructiveButtonIndex = validButtonIndex(index);
    invalidateButtons();
}

// A destructive button makes cancel the default, so that Return does not destroy anything.
// Otherwise it is the first button that is not cancel: "Cancel", "OK" with cancel at 0 gives 1,
// and a lone cancel button gives itself.
int ModalPanel::defaultButtonIndex() const
{
    int cancel = validButtonIndex(m_cancelButtonIndex);
    if (validButtonIndex(m_destructiveButtonIndex) >= 0)
        return cancel;
    int other = firstButtonIndexExcept(cancel);
    return other >= 0 ? other : cancel;
}

// The range is that of the built buttons, not of the titles, so the result is null until
// buildButtons has run.
std::shared_ptr<Button> ModalPanel::buttonAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_buttons.size())
        return nullptr;
    return m_buttons[static_cast<std::size_t>(index)];
}

int ModalPanel::firstButtonIndexExcept(int special, int otherSpecial) const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != special && i != otherSpecial)
            return i;
    }
    return -1;
}

// The focus goes first, while its button still exists: this takes the ring off and sets
// m_focusedButton to -1, so it cannot point into the emptied list.
void ModalPanel::invalidateButtons()
{
    // A shown panel may be changed and shown again: the old buttons must not stay behind it.
    focusButton(-1);
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
}

// An index that names no built button means no focus. One ring is made on first use, with the
// corner radius of that moment, and then serves whichever button has the focus.
void ModalPanel::focusButton(int index)
{
    m_focusedButton = index >= 0 && static_cast<std::size_t>(index) < m_buttons.size() ? index : -1;
    if (m_focusedButton < 0) {
        if (m_focusRing)
            m_focusRing->removeFromSuperview();
        return;
    }
    if (!m_focusRing)
        m_focusRing = std::make_shared<FocusRing>(buttonCornerRadius());
    Button& button = *m_buttons[static_cast<std::size_t>(m_focusedButton)];
    // The frame is in the button's own coordinates: around a button of 100 by 44 it starts at -4,
    // -4 and measures 108 by 52.
    m_focusRing->setFrame(button.bounds().insetBy(-kFocusRingOutset, -kFocusRingOutset));
    button.addSubview(m_focusRing);
}

// Needs at least one button, as the count is a divisor below and count - 1 the upper limit of the
// clamp; keyPressed checks this first.
int ModalPanel::buttonBesideFocus(int step, bool wrap) const
{
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i)
        order.push_back(i);
    // Reading order in whole points, so that the buttons of one row count as one line.
    auto place = [this](int index) {
        cg::Rect frame = m_buttons[static_cast<std::size_t>(index)]->frame();
        return std::pair { std::round(frame.minY()), std::round(frame.minX()) };
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return place(a) < place(b); });
    auto count = static_cast<int>(order.size());
    auto found = std::find(order.begin(), order.end(), m_focusedButton);
    // Without a focus the first step lands on the first or the last button.
    int position = found == order.end() ? (step > 0 ? -1 : count) : static_cast<int>(found - order.begin());
    int next = position + step;
    // The remainder of a negative number is negative in C++, hence the added count. With three
    // buttons, a step back from 0 gives (-1 + 3) % 3 = 2, and a step on from 2 gives 0.
    if (wrap)
        next = (next % count + count) % count;
    return order[static_cast<std::size_t>(std::clamp(next, 0, count - 1))];
}

bool ModalPanel::keyPressed(Key key)
{
    // A text field of the panel that has the focus keeps Tab and Return for itself and its
    // fellows (Window::keyPressed walks the fields).
    if (!m_visible || m_dismissing || m_buttons.empty() || !isFirstResponder())
        return View::keyPressed(key);
    switch (key) {
    case Key::Tab:
    case Key::BackTab:
        focusButton(buttonBesideFocus(key == Key::Tab ? 1 : -1, true));
        return true;
    case Key::Right:
    case Key::Down:
    case Key::Left:
    case Key::Up:
        // The arrows walk the same reading order as Tab, with Down the same as Right, but stop at
        // the first and last button instead of wrapping.
        focusButton(buttonBesideFocus(key == Key::Right || key == Key::Down ? 1 : -1, false));
        return true;
    case Key::Return:
    case Key::Space:
        // With no button focused there is nothing to press: Return still counts as handled, while
        // Space does not.
        if (m_focusedButton < 0)
            return key == Key::Return;
        return m_buttons[static_cast<std::size_t>(m_focusedButton)]->pressFromKeyboard();
    default:
        return View::keyPressed(key);
    }
}

void ModalPanel::buildButtons(const std::function<void(Button& button, int index)>& style)
{
    if (areButtonsBuilt())
        return;
    invalidateButtons();
    // The panel owns its buttons and they hold this closure, so a strong pointer here would form a
    // cycle and keep the panel alive.
    std::weak_ptr<ModalPanel> weakSelf = std::static_pointer_cast<ModalPanel>(sharedFromThis());
    int defaultIndex = defaultButtonIndex();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setTitle(m_buttonTitles[static_cast<std::size_t>(i)], ControlStateBit::Normal);
        // The style callback sees the button with its title set, but before it has keys, a target
        // or a superview.
        style(*button, i);
        // The desktop's Escape presses the cancel button and Return the default one, as a tap
        // would.
        if (i == m_cancelButtonIndex)
            button->addKeyEquivalent(Key::Escape);
        // A lone cancel button is also the default, so it gets both Escape and Return.
        if (i == defaultIndex)
            button->addKeyEquivalent(Key::Return);
        button->addTarget(
            [weakSelf, i] {
                if (auto self = weakSelf.lock())
                    self->buttonTapped(i);
            },
            ControlEvent::TouchUpInside);
        m_buttons.push_back(button);
        addSubview(button);
    }
}

// Gives, for example, "Delete?" [Cancel (cancel), Delete (destructive)], or just the quoted title
// when there are no buttons.
std::string ModalPanel::describePanel() const
{
    std::string text = "\"" + m_title + "\"";
    for (int i = 0; i < numberOfButtons(); ++i) {
        text += (i ? ", " : " [") + m_buttonTitles[static_cast<std::size_t>(i)];
        if (i == m_cancelButtonIndex)
            text += " (cancel)";
        if (i == m_destructiveButtonIndex)
            text += " (destructive)";
    }
    if (numberOfButtons())
        text += "]";
    return text;
}

std::shared_ptr<const cg::Image> ModalButtonFace::image() const
{
    const cg::Size size { 30, height };
    auto imageContext = cg::ImageContext::begin(size, false, Screen::mainScreen().scale());
    cg::Context& context = imageContext->context();
    // The half-point origin lets the one-point outline fill whole points. The height is 2 less,
    // not 1, which leaves the bottom point row empty: at a height of 43 the outline ends at 42.
    cg::Rect rect { 0.5, 0.5, size.width - 1, size.height - 2 };
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(rect, cornerRadius);
    context.clip();
    // The two stops at 0.5 make the colour jump halfway down instead of blending, so colors needs
    // one entry for each of the four stops.
    auto gradient = cg::Gradient::create(colors, { 0, 0.5, 0.5, 1 });
    context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    // The clip has to end before the outline is stroked, or it would cut off the outer half of the
    // line.
    context.restoreGState();
    context.setLineWidth(1);
    context.setStrokeColor(outline);
    context.beginPath();
    context.addRoundedRect(rect, cornerRadius);
    context.strokePath();
    if (innerLine) {
        context.setStrokeColor(*innerLine);
        context.beginPath();
        context.addRoundedRect(rect.insetBy(1, 1), cornerRadius - 1);
        context.strokePath();
    }
    auto image = imageContext->image();
    imageContext->end();
    double inset = capInset;
    return image->resizableImageWithCapInsets({ inset, inset, inset, inset });
}

std::shared_ptr<Label> ModalPanel::makeLabel(const cg::Font& font, const cg::Color& color)
{
    auto label = Label::create();
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextColor(color);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setShadowColor(cg::Color::colorWithWhite(0, 0.5));
    label->setShadowOffset({ 0, -1 });
    return label;
}

cg::Rect ModalPanel::screenBounds() { return Screen::mainScreen().bounds(); }

void ModalPanel::presentInOwnWindow(const cg::Rect& frame, double dimmingAlpha)
{
    auto protector = std::static_pointer_cast<ModalPanel>(sharedFromThis());
    // The panel holds itself while shown, so the caller need not keep it; finishDismiss lets go of
    // this reference.
    m_keepAlive = protector;
    m_visible = true;
    // Noted before the new window becomes key below, so that panelDidLeave can give the key status
    // back to the right window.
    if (Window* key = Application::sharedApplication().keyWindow())
        m_previousKeyWindow = key->sharedFromThis();

    cg::Rect screen = screenBounds();
    m_window = Window::create(screen);
    m_window->setWindowLevel(m_windowLevel);
    m_window->setBackgroundColor(cg::Color::clearColor());
    m_dimmingView = View::create(screen);
    m_dimmingView->setBackgroundColor(cg::Color::colorWithWhite(0, dimmingAlpha));
    m_window->addSubview(m_dimmingView);
    // An earlier animation may have left a transform, and a frame is only meaningful under the
    // identity, so this comes before setFrame. Layout follows at once, as the focus ring takes its
    // size from the laid out button.
    setTransform(cg::AffineTransform::identity());
    setAlpha(1);
    setFrame(frame);
    layoutIfNeeded();
    m_window->addSubview(protector);
    // No key press is later than infinity, so none counts until beginArrival replaces this with
    // the time of arrival.
    m_window->takeOnlyKeysPressedSince(std::numeric_limits<double>::infinity());
    m_window->makeKeyAndVisible();
    // The keys reach the panel first (keyPressed), its focus on the default button.
    focusButton(defaultButtonIndex());
    if (canBecomeFirstResponder())
        becomeFirstResponder();
    DEBUG_ASSERT_INVARIANTS();
    tellDelegate(ModalPanelEvent::WillPresent, -1);
}

void ModalPanel::beginArrival()
{
    std::weak_ptr<ModalPanel> weakSelf = std::static_pointer_cast<ModalPanel>(sharedFromThis());
    // The panel may be dismissed while it arrives. The checks then skip the window if it is gone
    // and leave out DidPresent, so the delegate does not hear of it after WillDismiss.
    auto arrived = [weakSelf] {
        auto self = weakSelf.lock();
        if (self && self->m_window)
            self->m_window->takeOnlyKeysPressedSince(ns::Clock::monotonic());
        if (self && self->m_visible && !self->m_dismissing)
            self->tellDelegate(ModalPanelEvent::DidPresent, -1);
    };
    if (!View::areAnimationsEnabled()) {
        arrived();
        return;
    }
    animateArrival(std::move(arrived));
}

void ModalPanel::buttonTapped(int index)
{
    if (!m_visible || m_dismissing)
        return;
    auto protector = sharedFromThis();
    // The delegate may dismiss the panel itself in this call; the dismissal below then finds the
    // flags changed and returns.
    tellDelegate(ModalPanelEvent::Clicked, index);
    dismissWithClickedButtonIndex(index, true);
}

void ModalPanel::dismissWithClickedButtonIndex(int index, bool animated)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!m_visible || m_dismissing)
        return;
    auto protector = std::static_pointer_cast<ModalPanel>(sharedFromThis());
    // Set before editing ends and the delegate is told, so that a dismissal or tap coming from
    // either returns early.
    m_dismissing = true;
    endEditing(true);
    tellDelegate(ModalPanelEvent::WillDismiss, index);
    if (!animated || !View::areAnimationsEnabled() || !m_window) {
        finishDismiss(index);
        return;
    }
    animateLeaving([protector, index] { protector->finishDismiss(index); });
}

void ModalPanel::finishDismiss(int index)
{
    if (!m_visible)
        return;
    // Moving the reference to a local clears m_keepAlive, yet keeps the panel alive to the end of
    // this function even if nobody else holds it.
    auto protector = std::move(m_keepAlive);
    removeFromSuperview();
    if (m_window) {
        m_window->setHidden(true);
        m_window.reset();
    }
    m_dimmingView.reset();
    m_visible = false;
    m_dismissing = false;
    // Ready to be shown again as it was first.
    setAlpha(1);
    setTransform(cg::AffineTransform::identity());
    // The flags are already reset and the former window is key again before DidDismiss goes out,
    // so a delegate that shows a panel from there starts from a settled state.
    panelDidLeave();
    tellDelegate(ModalPanelEvent::DidDismiss, index);
}

// Holds between the steps, not within them: presenting and finishing change the window,
// m_keepAlive and m_visible one after another, so call this only before or after such a change.
void ModalPanel::assertInvariants() const
{
    VERIFY(m_visible == (m_window != nullptr), "a modal panel is visible without its window, or has one while hidden");
    VERIFY(m_visible == (m_keepAlive != nullptr), "a visible modal panel does not keep itself alive, or a hidden one does");
    VERIFY(!m_dismissing || m_visible, "a modal panel is being dismissed while not visible");
    // No buttons at all is allowed, as that is the state between a change of titles and the next
    // buildButtons.
    VERIFY(m_buttons.empty() || m_buttons.size() == m_buttonTitles.size(), "a modal panel's buttons do not match its titles");
    for (const auto& button : m_buttons)
        VERIFY(button->superview() == this, "a modal panel's button is not its subview");
    VERIFY(m_cancelButtonIndex >= -1 && m_cancelButtonIndex < numberOfButtons(), "a modal panel's cancel index names no button");
    VERIFY(m_destructiveButtonIndex >= -1 && m_destructiveButtonIndex < numberOfButtons(),
        "a modal panel's destructive index names no button");
    VERIFY(m_focusedButton >= -1 && m_focusedButton < static_cast<int>(m_buttons.size()), "a modal panel's focus names no button");
    View* ringAround = m_focusRing ? m_focusRing->superview() : nullptr;
    View* focused = m_focusedButton >= 0 && static_cast<std::size_t>(m_focusedButton) < m_buttons.size()
        ? m_buttons[static_cast<std::size_t>(m_focusedButton)].get()
        : nullptr;
    // Without a focus both sides are null, so this also catches a ring left on a button after the
    // focus has gone.
    VERIFY(ringAround == focused, "a modal panel's focus ring is not around its focused button");
}

// The former key window is held weakly; if it has gone in the meantime, no window is made key
// here.
void ModalPanel::panelDidLeave()
{
    if (auto previous = std::dynamic_pointer_cast<Window>(m_previousKeyWindow.lock()))
        previous->makeKeyWindow();
}

} // namespace ui
