/*
 * Keeps a stack of view controllers, shows the top one's view beneath a navigation bar and keeps
 * the bar's items in step. A change first edits the stack and the parent links, then calls
 * stackChanged(), which hands the bar its items, settles whether the bar is hidden and lets
 * showTop() swap the views once the container's view is loaded. m_shown is the controller whose
 * view was last put in; it can lag behind the top of the stack while a slide runs, and the end of
 * the slide calls showTop() again to catch up. The back button arrives as a delegate call from the
 * bar and pops a controller.
 */
#include <uikit/NavigationController.h>

#include <algorithm>
#include <cmath>

#include <foundation/Log.h>
#include <uikit/NavigationItem.h>
#include <uikit/Screen.h>
#include <uikit/TabBarController.h>
#include <uikit/View.h>
#include <uikit/Window.h>

namespace ui {

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root)
{
    auto navigation = std::make_shared<NavigationController>();
    if (root)
        navigation->setViewControllers({ std::move(root) }, false);
    return navigation;
}

NavigationController::~NavigationController()
{
    // The bar is shared and may outlive this object, and its delegate pointer does not own.
    if (m_bar)
        m_bar->setDelegate(nullptr);
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar()
{
    // Made on first need, so that the stack can fill the bar before the view is loaded. It takes
    // over a hidden state decided before it existed.
    if (!m_bar) {
        m_bar = NavigationBar::create({ 0, 0, Screen::kWidth, NavigationBar::kHeight });
        m_bar->setDelegate(this);
        m_bar->setHidden(m_barHidden);
    }
    return m_bar;
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    // Looks one presentation deep: a controller presented by the presented one is not followed.
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::loadView()
{
    auto view = View::create(Screen::mainScreen().applicationFrame());
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->setClipsToBounds(true);
    // Must come before contentFrame() is used below, which answers an empty rectangle until the
    // view is loaded.
    setView(view);
    const auto& bar = navigationBar();
    bar->setFrame({ 0, 0, view->bounds().size.width, NavigationBar::kHeight });
    view->addSubview(bar);
    // Pushes made before loading only filled the stack. Its top is put in place directly, without
    // a slide or delegate calls.
    if (!m_stack.empty()) {
        m_shown = m_stack.back();
        const auto& shownView = m_shown->view();
        shownView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        shownView->setFrame(contentFrame());
        view->insertSubviewBelowSubview(shownView, bar.get());
    }
}

cg::Rect NavigationController::contentFrame() const
{
    if (!isViewLoaded())
        return {};
    cg::Rect bounds = m_view->bounds();
    if (m_barHidden)
        return bounds;
    // A view of 320 by 460 leaves 320 by 416 starting at y = 44. The max keeps the height at zero
    // in a view lower than the bar.
    return { bounds.origin.x, bounds.origin.y + NavigationBar::kHeight, bounds.size.width,
        std::max(0.0, bounds.size.height - NavigationBar::kHeight) };
}

cg::Rect NavigationController::frameForChild(const ViewController&) const { return contentFrame(); }

std::vector<ViewController*> NavigationController::childrenForAppearance() const
{
    if (m_shown)
        return { m_shown.get() };
    return {};
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller)
{
    // Joining adds the child first and tells it afterwards; leaving, in the methods below, tells
    // it first and removes it afterwards.
    addChildViewController(controller);
    controller->didMoveToParentViewController(this);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    if (!controller)
        return;
    // Refuses a controller that has a parent, is being presented or is itself a navigation
    // controller. One already in this stack has this object as its parent, so it cannot be pushed
    // twice.
    if (controller->parentViewController() || controller->presentingViewController()
        || dynamic_cast<NavigationController*>(controller.get())) {
        ns::logMessage("Application tried to push a view controller that cannot be pushed; ignored");
        return;
    }
    adopt(controller);
    m_stack.push_back(std::move(controller));
    stackChanged(animated, Direction::Push);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    // The root stays: with one controller or none, nothing is popped and the answer is null.
    if (m_stack.size() < 2)
        return nullptr;
    auto popped = m_stack.back();
    m_stack.pop_back();
    popped->willMoveToParentViewController(nullptr);
    popped->removeFromParentViewController();
    stackChanged(animated, Direction::Pop);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [controller](const auto& c) { return c.get() == controller; });
    if (it == m_stack.end())
        return {};
    // The references are copied before the erase, which might otherwise destroy the controllers.
    // Going to B in [A, B, C, D] returns {C, D}; going to the top one, or to one not in the stack,
    // changes nothing and returns an empty list.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    if (popped.empty())
        return {};
    m_stack.erase(it + 1, m_stack.end());
    for (auto& c : popped) {
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    stackChanged(animated, Direction::Pop);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
    // Worked out while m_stack still holds the old stack. From [A, B, C] to [A, B] the new top was
    // already there, so it slides as a pop; to [A, D] it slides as a push.
    bool topIsNew
        = controllers.empty() || m_stack.empty() || std::find(m_stack.begin(), m_stack.end(), controllers.back()) == m_stack.end();
    for (auto& old : m_stack) {
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->willMoveToParentViewController(nullptr);
            old->removeFromParentViewController();
        }
    }
    for (auto& c : controllers) {
        // Controllers kept from the old stack still have this parent and are not adopted a second
        // time.
        if (c->parentViewController() != this)
            adopt(c);
    }
    m_stack = std::move(controllers);
    stackChanged(animated, topIsNew ? Direction::Push : Direction::Pop);
}

void NavigationController::stackChanged(bool animated, Direction direction)
{
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : m_stack)
        items.push_back(c->navigationItem());
    // The bar gets the whole list each time, so it cannot drift from the stack. It fades only when
    // a controller was shown before and this container is showing.
    navigationBar()->setItems(std::move(items), animated && m_shown && isShowing());
    // The bar comes or goes with the controller coming to the top, at once: the leaving view
    // keeps its frame for its slide, the coming one takes the new content frame.
    applyBarHidden(false, !m_stack.empty() && m_shown == m_stack.back());
    if (TabBarController* tabs = tabBarController())
        tabs->updateTabBarVisibility();
    if (isViewLoaded())
        showTop(animated, direction);
}

void NavigationController::showTop(bool animated, Direction direction)
{
    // A change during a slide waits for finish(), which calls this again. If C and D are pushed
    // while B slides in, D then appears without a slide and C's view is never put in.
    if (m_sliding || m_stack.empty())
        return;
    std::shared_ptr<ViewController> to = m_stack.back();
    std::shared_ptr<ViewController> from = m_shown;
    // Nothing to swap when only controllers beneath the top changed.
    if (to == from)
        return;
    auto protector = std::static_pointer_cast<NavigationController>(sharedFromThis());
    m_shown = to;
    const auto& toView = to->view();
    toView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    toView->setFrame(contentFrame());
    m_view->insertSubviewBelowSubview(toView, m_bar.get());

    AppearanceState state = appearanceState();
    if (state != AppearanceState::Appeared) {
        // Off screen (or on its way): no slide. A container that is appearing has already
        // told the leaving controller; the coming one takes its place in that transition.
        if (from && from->view() != toView)
            from->view()->removeFromSuperview();
        if (state == AppearanceState::Appearing) {
            if (from) {
                from->beginAppearanceTransition(false, false);
                from->endAppearanceTransition();
            }
            to->beginAppearanceTransition(true, false);
        }
        return;
    }

    // The order of calls is: delegate will show, leaving begins, coming begins, then in finish()
    // leaving ends, coming ends, delegate did show.
    if (m_delegate)
        m_delegate->navigationControllerWillShowViewController(*this, *to, animated);
    if (from)
        from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);

    // The captured references keep this container and both controllers alive until the slide ends,
    // even if one is popped meanwhile.
    auto finish = [protector, from, to, animated](bool) {
        NavigationController& self = *protector;
        // The leaving view stays if its controller has become the shown one again. Otherwise it is
        // taken out and its frame, which the slide left one width to the side, is set back.
        if (from && from->isViewLoaded() && from != self.m_shown) {
            from->view()->removeFromSuperview();
            from->view()->setFrame(self.contentFrame());
        }
        if (from)
            from->endAppearanceTransition();
        to->endAppearanceTransition();
        // Set only when a slide ran, so ignoring of events is ended just when it was begun. It is
        // cleared before the delegate call, so that a push made there is not held back.
        if (self.m_sliding) {
            self.m_sliding = false;
            Application::sharedApplication().endIgnoringInteractionEvents();
        }
        if (self.m_delegate)
            self.m_delegate->navigationControllerDidShowViewController(self, *to, animated);
        // The stack may have changed while the slide ran.
        self.showTop(false, Direction::Push);
    };

    // Without a leaving view, a window or enabled animations there is nothing to slide, and
    // finish() runs before this method returns.
    bool slide = animated && from && View::areAnimationsEnabled() && m_view->window();
    if (!slide) {
        finish(true);
        return;
    }
    m_sliding = true;
    Application::sharedApplication().beginIgnoringInteractionEvents();
    cg::Rect content = contentFrame();
    double width = content.size.width;
    // With a width of 320, a push brings the new view from 320 to 0 and sends the old one to -320;
    // a pop brings it from -320 and sends the old one to 320.
    double sign = direction == Direction::Push ? 1 : -1;
    // Set outside the animation block, so that the jump to the starting place is not itself
    // animated.
    toView->setFrame(content.offsetBy(sign * width, 0));
    std::shared_ptr<View> fromView = from->view();
    View::animateWithDuration(
        kSlideDuration, 0, AnimationOption::CurveEaseInOut,
        [toView, fromView, content, width, sign] {
            toView->setFrame(content);
            fromView->setFrame(content.offsetBy(-sign * width, 0));
        },
        finish);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    // The wish is kept apart from the actual state, so it still holds after a search has hidden
    // the bar for a while.
    m_barHiddenAsked = hidden;
    applyBarHidden(animated, true);
}

// Works the state out again with the wish unchanged, for when the top controller's
// searchHidesNavigationBar() gives another answer.
void NavigationController::updateNavigationBarHidden(bool animated) { applyBarHidden(animated, true); }

void NavigationController::applyBarHidden(bool animated, bool layoutShown)
{
    ViewController* top = topViewController();
    // Either reason hides the bar, so it comes back only when both are gone: asking for it during
    // such a search changes nothing yet.
    bool hidden = m_barHiddenAsked || (top && top->searchHidesNavigationBar());
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (!isViewLoaded()) {
        navigationBar()->setHidden(hidden);
        return;
    }
    const auto& bar = navigationBar();
    cg::Rect shownFrame { 0, 0, m_view->bounds().size.width, NavigationBar::kHeight };
    // Just above the view's top edge, at y = -44, where the clipping view shows nothing of it.
    cg::Rect hiddenFrame = shownFrame.offsetBy(0, -NavigationBar::kHeight);
    // A coming bar must be made visible before it moves; a leaving one is hidden only in done,
    // after its move.
    if (!hidden) {
        bar->setHidden(false);
        if (animated)
            bar->setFrame(hiddenFrame);
    }
    auto apply = [this, bar, hidden, shownFrame, hiddenFrame, layoutShown] {
        bar->setFrame(hidden ? hiddenFrame : shownFrame);
        if (layoutShown)
            layoutContent();
    };
    auto protector = std::static_pointer_cast<NavigationController>(sharedFromThis());
    // Not when the bar was asked back meanwhile (a push from a search that has just begun).
    auto done = [protector, bar, hidden](bool) {
        if (hidden && protector->m_barHidden)
            bar->setHidden(true);
    };
    if (animated && View::areAnimationsEnabled() && m_view->window()) {
        View::animateWithDuration(0.2, apply, done);
    } else {
        apply();
        done(true);
    }
}

void NavigationController::layoutContent()
{
    // During a slide the frames belong to the animation, and setting one here would break into it.
    if (m_shown && m_shown->isViewLoaded() && !m_sliding)
        m_shown->view()->setFrame(contentFrame());
}

bool NavigationController::navigationBarShouldPopItem(NavigationBar&, NavigationItem&)
{
    // The pop already gives the bar its shorter list. With [A, B, C] the bar then holds [A, B]; a
    // true answer would make it pop B as well.
    popViewControllerAnimated(true);
    return false;
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // The top controller decides for the whole stack; the base class answers only when the stack
    // is empty.
    if (ViewController* top = topViewController())
        return top->shouldAutorotateToInterfaceOrientation(orientation);
    return ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

} // namespace ui
