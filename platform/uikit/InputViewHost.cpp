/*
 * Slides a panel with the first responder's input view and accessory view up from the bottom of
 * the screen and down again, posting keyboard notifications around the moves.
 * firstResponderChanged picks the views and the window level, then calls show or hide. show makes
 * the window and the container when there are none; hide lets go of the container at once and
 * leaves its dismantling to the animation's completion. A generation number, raised whenever the
 * panel is shown, hidden or reset, tells a completion whether a later change has overtaken it.
 */
#include <uikit/InputViewHost.h>

#include <foundation/NotificationCenter.h>
#include <foundation/Verify.h>
#include <uikit/Application.h>
#include <uikit/Control.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/PickerView.h>
#include <uikit/Screen.h>
#include <uikit/SystemKeyboard.h>
#include <uikit/TextInput.h>
#include <uikit/Window.h>

namespace ui {

namespace {

constexpr double kPanelLevelAbove = 10;

// The window of the panel covers the screen but takes only touches on the panel itself.
class PanelWindow : public Window {
public:
    using Window::Window;
    View* hitTest(cg::Point point, const Event* event) override
    {
        View* hit = Window::hitTest(point, event);
        return hit == this ? nullptr : hit;
    }
    [[nodiscard]] std::string className() const override { return "InputWindow"; }
};

void postKeyboard(const char* name, const KeyboardInfo& info)
{
    ns::NotificationCenter::defaultCenter().post(name, nullptr, info.userInfo(), info);
}

cg::Rect offscreenFrame(double height) { return { 0, Screen::kHeight, Screen::kWidth, height }; }

// On a screen 800 points high, a 260-point panel slides from y 800 to y 540; its height stays the
// same on the way.
cg::Rect onscreenFrame(double height) { return { 0, Screen::kHeight - height, Screen::kWidth, height }; }

} // namespace

InputViewHost::InputViewHost() = default;

InputViewHost::~InputViewHost() = default;

// Made on first use and kept, even across reset. One keyboard object serves every text input, so
// moving between fields reconfigures it and show finds the same view already in place.
SystemKeyboard& InputViewHost::systemKeyboard()
{
    if (!m_keyboard)
        m_keyboard = SystemKeyboard::create();
    return *m_keyboard;
}

View* InputViewHost::inputViewSubview(const std::function<bool(View&)>& matches) const
{
    if (!m_inputView)
        return nullptr;
    // A depth-first search with its own stack of raw pointers, so matches must not remove views
    // from the tree.
    std::vector<View*> pending { m_inputView.get() };
    while (!pending.empty()) {
        View* view = pending.back();
        pending.pop_back();
        // Skipping here also skips everything below the view, because its subviews are never
        // pushed.
        if (view->isHidden() || view->alpha() < 0.01)
            continue;
        if (matches(*view))
            return view;
        const auto& subviews = view->subviews();
        // Pushed last to first so that the first subview is popped first: for A (holding A1) and B
        // the order is A, A1, B.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            pending.push_back(it->get());
    }
    return nullptr;
}

Control* InputViewHost::inputViewControl(const std::function<bool(const Control&)>& matches) const
{
    // The static cast relies on the predicate accepting nothing but a Control; a null result stays
    // null.
    return static_cast<Control*>(inputViewSubview([&](View& view) {
        auto* control = dynamic_cast<Control*>(&view);
        return control && matches(*control);
    }));
}

PickerView* InputViewHost::inputViewPicker() const
{
    return static_cast<PickerView*>(inputViewSubview([](View& view) { return dynamic_cast<PickerView*>(&view) != nullptr; }));
}

cg::Rect InputViewHost::panelFrame() const { return m_content ? m_content->frame() : cg::Rect {}; }

void InputViewHost::firstResponderChanged(Responder* responder)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!responder) {
        hide();
        return;
    }
    std::shared_ptr<View> input = responder->inputView();
    std::shared_ptr<View> accessory = responder->inputAccessoryView();
    // Above the window it types into, whatever that window's level (a lock or an alert over the
    // application's window).
    Window* served = responder->responderWindow();
    // Set before show, which applies it on every call, so a panel already up changes level when
    // the new responder is in another window. A window at level 100 gives 110.
    m_panelLevel = (served ? served->windowLevel() : kWindowLevelNormal) + kPanelLevelAbove;
    // A responder's own input view is shown whatever m_touchKeyboard says. Without one, only a
    // text input gets the system keyboard, and an accessory view is not shown alone.
    if (!input) {
        auto* textInput = dynamic_cast<TextInput*>(responder);
        if (!textInput || !m_touchKeyboard) {
            hide();
            return;
        }
        // This call must come before m_keyboard is read, as it creates the keyboard when there is
        // none.
        systemKeyboard().configureFor(textInput);
        input = m_keyboard;
    }
    show(std::move(input), std::move(accessory));
}

// The input view must not be null; the accessory view may be.
void InputViewHost::show(std::shared_ptr<View> input, std::shared_ptr<View> accessory)
{
    if (!m_window)
        m_window = std::make_shared<PanelWindow>(Screen::mainScreen().bounds());
    m_window->setWindowLevel(m_panelLevel);
    m_window->setHidden(false);

    // An input view without a height gets kKeyboardHeight, while an accessory view without one
    // takes no room. A 216-point input view with a 44-point accessory view makes a 260-point
    // panel.
    double inputHeight = input->frame().height() > 0 ? input->frame().height() : kKeyboardHeight;
    double accessoryHeight = accessory ? accessory->frame().height() : 0;
    double height = inputHeight + accessoryHeight;
    // A panel already up swaps its views and takes its new height without sliding. One on its way
    // down no longer counts as up, since hide has cleared m_content, so a new container rises from
    // below the screen.
    bool wasVisible = m_content != nullptr;
    cg::Rect begin = wasVisible ? m_content->frame() : offscreenFrame(height);
    cg::Rect end = onscreenFrame(height);

    if (!wasVisible) {
        m_content = View::create(begin);
        m_window->addSubview(m_content);
    }
    // The superview check leaves alone a view that has since been moved to another parent.
    if (m_inputView && m_inputView != input && m_inputView->superview() == m_content.get())
        m_inputView->removeFromSuperview();
    if (m_accessoryView && m_accessoryView != accessory && m_accessoryView->superview() == m_content.get())
        m_accessoryView->removeFromSuperview();
    m_inputView = std::move(input);
    m_accessoryView = std::move(accessory);
    View::performWithoutAnimation([&] {
        if (m_accessoryView) {
            m_accessoryView->setFrame({ 0, 0, Screen::kWidth, accessoryHeight });
            m_content->addSubview(m_accessoryView);
        }
        // Starts exactly where the accessory view ends; assertInvariants compares the two edges
        // for equality.
        m_inputView->setFrame({ 0, accessoryHeight, Screen::kWidth, inputHeight });
        m_content->addSubview(m_inputView);
    });

    KeyboardInfo info;
    info.frameBegin = begin;
    info.frameEnd = end;
    postKeyboard(KeyboardInfo::kWillShowNotification, info);
    // Raised even when nothing slides: if an earlier slide up is still running, its completion
    // finds an old number and does not post a second did-show notification.
    std::uint64_t generation = ++m_generation;
    if (wasVisible) {
        View::performWithoutAnimation([&] { m_content->setFrame(end); });
        postKeyboard(KeyboardInfo::kDidShowNotification, info);
        return;
    }
    auto content = m_content;
    // The override options keep the panel's own duration and curve when the responder changes
    // inside someone else's animation.
    View::animateWithDuration(
        KeyboardInfo::kAnimationDuration, 0,
        AnimationOption::BeginFromCurrentState | AnimationOption::CurveEaseInOut | AnimationOption::OverrideInheritedDuration
            | AnimationOption::OverrideInheritedCurve,
        [&] { content->setFrame(end); },
        [this, generation, info](bool) {
            if (generation == m_generation)
                postKeyboard(KeyboardInfo::kDidShowNotification, info);
        });
}

void InputViewHost::hide()
{
    // Hiding twice posts nothing the second time.
    if (!m_content)
        return;
    // The container and both view members are cleared together, before the slide, because the
    // invariants allow no views without a container. The local pointer keeps the container alive
    // until the completion has run.
    auto content = std::move(m_content);
    m_content = nullptr;
    m_inputView.reset();
    m_accessoryView.reset();
    cg::Rect begin = content->frame();
    KeyboardInfo info;
    info.frameBegin = begin;
    info.frameEnd = offscreenFrame(begin.height());
    postKeyboard(KeyboardInfo::kWillHideNotification, info);
    std::uint64_t generation = ++m_generation;
    View::animateWithDuration(
        KeyboardInfo::kAnimationDuration, 0,
        AnimationOption::BeginFromCurrentState | AnimationOption::CurveEaseInOut | AnimationOption::OverrideInheritedDuration
            | AnimationOption::OverrideInheritedCurve,
        [&] { content->setFrame(info.frameEnd); },
        [this, generation, content, info](bool) {
            // The views leave the panel once it is down (unless a new input came up meanwhile
            // and took them).
            auto subviews = content->subviews();
            // Walks a copy, because each removal changes the container's own list.
            for (auto& view : subviews)
                view->removeFromSuperview();
            content->removeFromSuperview();
            // If this hide took number 5 and a show during the slide took 6, the window stays
            // visible for the new container.
            if (generation == m_generation && m_window && !m_content)
                m_window->setHidden(true);
            postKeyboard(KeyboardInfo::kDidHideNotification, info);
        });
}

// There are two valid states: no container and no views, or a container in a visible window
// holding the input view. The window is not checked in the first state, since it stays visible
// while a panel slides down.
void InputViewHost::assertInvariants() const
{
    if (!m_content) {
        VERIFY(!m_inputView && !m_accessoryView, "an input view is kept while no input view is shown");
        return;
    }
    VERIFY(m_window && !m_window->isHidden(), "an input view is shown without its visible window");
    VERIFY(m_content->superview() == m_window.get(), "the input view's container is not in the input window");
    VERIFY(m_inputView && m_inputView->superview() == m_content.get(), "the input view is not in its container");
    if (m_accessoryView) {
        VERIFY(m_accessoryView->superview() == m_content.get(), "the accessory view is not in the input container");
        VERIFY(m_accessoryView->frame().maxY() == m_inputView->frame().minY(), "the accessory view does not sit on the input view");
    }
}

void InputViewHost::reset()
{
    DEBUG_ASSERT_INVARIANTS();
    // Makes a slide up still running stale, so its completion posts nothing. The panel itself goes
    // at once, without animation or notifications.
    ++m_generation;
    if (m_content)
        m_content->removeFromSuperview();
    m_content.reset();
    m_inputView.reset();
    m_accessoryView.reset();
    m_window.reset();
    m_touchKeyboard = true;
}

} // namespace ui
