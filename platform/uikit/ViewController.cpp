#include <uikit/ViewController.h>

#include <algorithm>
#include <functional>

#include <foundation/Log.h>
#include <foundation/RunLoop.h>
#include <foundation/Verify.h>
#include <uikit/BarButtonItem.h>
#include <uikit/KeyboardRows.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/Screen.h>
#include <uikit/SearchDisplayController.h>
#include <uikit/TabBarController.h>
#include <uikit/TabBarItem.h>
#include <uikit/View.h>
#include <uikit/Window.h>

namespace ui {

namespace {

constexpr double kModalDuration = 0.4;
constexpr double kFlipDuration = 0.75;

// The frame a full-screen presented view takes: the screen below the status bar.
cg::Rect presentedFrame() { return Screen::mainScreen().applicationFrame(); }

bool animationsPossible(bool animated, const Window* window) { return animated && window && View::areAnimationsEnabled(); }

// Touches wait from now until `finish` has run: while the screens move a second tap must not
// present or dismiss again.
AnimationCompletion ignoringTouchesUntil(AnimationCompletion finish)
{
    Application::sharedApplication().beginIgnoringInteractionEvents();
    return [finish = std::move(finish)](bool finished) {
        Application::sharedApplication().endIgnoringInteractionEvents();
        finish(finished);
    };
}

// Every live controller, for the end-of-turn appearance check (main thread only). Never
// destroyed: controllers held by other statics (the application's delegate) are destroyed at
// exit, after this function's statics would be, and still unregister themselves here.
std::vector<ViewController*>& allControllers()
{
    static auto* s_controllers = new std::vector<ViewController*>();
    return *s_controllers;
}

// Every list (KeyboardRows) in the view's tree (none inside a list's rows).
void forEachListInView(View& view, const std::function<void(KeyboardRows&)>& action)
{
    if (auto* list = dynamic_cast<KeyboardRows*>(&view)) {
        action(*list);
        return;
    }
    auto subviews = view.subviews();
    for (const auto& subview : subviews)
        forEachListInView(*subview, action);
}

} // namespace

void ViewController::watchFreeControllers()
{
    static ns::RunLoop::ObserverToken s_token = ns::RunLoop::main().addTurnObserver([] { syncFreeControllers(); });
    // A turn must run for the check to happen even when nothing else is pending.
    ns::RunLoop::main().perform([] {});
}

void ViewController::syncFreeControllers()
{
    std::vector<std::shared_ptr<ViewController>> candidates;
    for (ViewController* controller : allControllers()) {
        if (!controller->m_view || controller->m_parent || controller->m_presenting || controller->m_transitioning)
            continue;
        AppearanceState state = controller->m_appearanceState;
        if (state != AppearanceState::Appeared && state != AppearanceState::Disappeared)
            continue;
        bool inWindow = controller->m_view->window() != nullptr;
        if (inWindow != (state == AppearanceState::Appeared)) {
            if (auto shared = std::static_pointer_cast<ViewController>(controller->weak_from_this().lock()))
                candidates.push_back(std::move(shared));
        }
    }
    for (auto& controller : candidates) {
        bool inWindow = controller->m_view && controller->m_view->window();
        controller->beginAppearanceTransition(inWindow, false);
        controller->endAppearanceTransition();
    }
}

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

ViewController::ViewController()
{
    allControllers().push_back(this);
    m_memoryWarningToken = ns::NotificationCenter::defaultCenter().addObserver(Application::kDidReceiveMemoryWarningNotification, nullptr,
        [this](const ns::Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController()
{
    auto& controllers = allControllers();
    controllers.erase(std::remove(controllers.begin(), controllers.end(), this), controllers.end());
    if (m_view && m_view->viewDelegate() == this)
        m_view->setViewDelegate(nullptr);
    for (auto& child : m_children)
        child->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
    if (m_searchDisplayController)
        m_searchDisplayController->contentsControllerGone();
}

std::shared_ptr<ViewController> ViewController::sharedFromThis() { return std::static_pointer_cast<ViewController>(shared_from_this()); }

const std::shared_ptr<View>& ViewController::view()
{
    loadViewIfNeeded();
    return m_view;
}

void ViewController::loadViewIfNeeded()
{
    if (m_view)
        return;
    loadView();
    if (!m_view) {
        // A loadView that made no view gets the default one, as the platform would.
        ViewController::loadView();
    }
    m_view->setViewDelegate(this);
    watchFreeControllers();
    viewDidLoad();
}

void ViewController::setView(std::shared_ptr<View> view)
{
    if (view == m_view)
        return;
    if (m_view && m_view->viewDelegate() == this)
        m_view->setViewDelegate(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewDelegate(this);
}

void ViewController::loadView()
{
    auto view = View::create(Screen::mainScreen().applicationFrame());
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setView(std::move(view));
}

void ViewController::viewWillAppear(bool) { }
void ViewController::viewDidAppear(bool) { }
void ViewController::viewWillDisappear(bool) { }
void ViewController::viewDidDisappear(bool) { }

void ViewController::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    navigationItem()->setTitle(m_title);
    if (m_tabBarItem)
        m_tabBarItem->setTitle(m_title);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = NavigationItem::create(m_title);
    return m_navigationItem;
}

const std::shared_ptr<TabBarItem>& ViewController::tabBarItem()
{
    if (!m_tabBarItem)
        m_tabBarItem = TabBarItem::create(m_title, nullptr, 0);
    return m_tabBarItem;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) { m_tabBarItem = std::move(item); }

// Containment.

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!child || child.get() == this || child->m_parent == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    DEBUG_ASSERT_INVARIANTS();
    ViewController* parent = m_parent;
    if (!parent)
        return;
    auto protector = sharedFromThis();
    auto& siblings = parent->m_children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; }), siblings.end());
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*) { }
void ViewController::didMoveToParentViewController(ViewController*) { }

NavigationController* ViewController::navigationController() const
{
    for (ViewController* parent = m_parent; parent; parent = parent->m_parent) {
        if (auto* navigation = dynamic_cast<NavigationController*>(parent))
            return navigation;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (ViewController* parent = m_parent; parent; parent = parent->m_parent) {
        if (auto* tabs = dynamic_cast<TabBarController*>(parent))
            return tabs;
    }
    return nullptr;
}

cg::Rect ViewController::frameForChild(const ViewController&) const { return m_view ? m_view->bounds() : cg::Rect {}; }

// Appearance.

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated)
{
    if (isAppearing == isShowing())
        return;
    loadViewIfNeeded();
    auto protector = sharedFromThis();
    m_transitionAnimated = animated;
    m_appearanceState = isAppearing ? AppearanceState::Appearing : AppearanceState::Disappearing;
    // The search notes what it had before the screen reacts, and gives it back after the screen
    // has brought its rows up to date.
    // The lists note where the keys were before the screen reacts (a row opened by Return is
    // deselected by then), and get it back once the screen and those inside it have brought
    // their rows up to date.
    if (isAppearing) {
        viewWillAppear(animated);
        if (m_searchDisplayController)
            m_searchDisplayController->contentsWillAppear();
    } else {
        if (m_searchDisplayController)
            m_searchDisplayController->contentsWillDisappear();
        forEachListInView(*m_view, [](KeyboardRows& list) { list.noteKeysPlace(); });
        viewWillDisappear(animated);
    }
    for (ViewController* child : childrenForAppearance())
        child->beginAppearanceTransition(isAppearing, animated);
    if (isAppearing && m_view)
        forEachListInView(*m_view, [](KeyboardRows& list) { list.restoreKeysPlace(); });
}

void ViewController::endAppearanceTransition()
{
    auto protector = sharedFromThis();
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
        viewDidAppear(m_transitionAnimated);
        if (m_searchDisplayController)
            m_searchDisplayController->contentsDidAppear();
    } else if (m_appearanceState == AppearanceState::Disappearing) {
        m_appearanceState = AppearanceState::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    } else {
        return;
    }
    for (ViewController* child : childrenForAppearance())
        child->endAppearanceTransition();
}

bool ViewController::searchHidesNavigationBar() const
{
    if (m_searchDisplayController && m_searchDisplayController->isActive())
        return true;
    // A container's search counts too, but not one inside a navigation stack of its own.
    return std::any_of(m_children.begin(), m_children.end(),
        [](const auto& child) { return !dynamic_cast<const NavigationController*>(child.get()) && child->searchHidesNavigationBar(); });
}

// Modal presentation.

ViewController* ViewController::presentationRoot()
{
    ViewController* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

ViewController* ViewController::presentingViewController() const
{
    const ViewController* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_presenting;
}

namespace {

// The controller at the bottom of a presentation chain (the one that fills the window).
ViewController* chainBase(ViewController* controller)
{
    while (ViewController* presenting = controller->presentingViewController())
        controller = presenting;
    while (controller->parentViewController())
        controller = controller->parentViewController();
    return controller;
}

} // namespace

void ViewController::runWhenIdle(std::function<void()> operation)
{
    ViewController* base = chainBase(this);
    for (ViewController* v = base; v; v = v->m_presented.get()) {
        if (v->m_transitioning) {
            base->m_waiting.push_back(std::move(operation));
            return;
        }
    }
    operation();
}

void ViewController::transitionEnded()
{
    m_transitioning = false;
    ViewController* base = chainBase(this);
    auto protector = base->sharedFromThis();
    auto busy = [base] {
        for (ViewController* v = base; v; v = v->m_presented.get()) {
            if (v->m_transitioning)
                return true;
        }
        return false;
    };
    while (!base->m_waiting.empty() && !busy()) {
        auto operation = std::move(base->m_waiting.front());
        base->m_waiting.erase(base->m_waiting.begin());
        operation();
    }
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated, Completion completion)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!controller || controller.get() == this)
        return;
    if (controller->m_parent || controller->m_presenting) {
        ns::logMessage("Application tried to present a view controller that is already in use; ignored");
        return;
    }
    std::weak_ptr<ViewController> weakSelf = sharedFromThis();
    runWhenIdle([weakSelf, controller, animated, completion = std::move(completion)]() mutable {
        auto self = weakSelf.lock();
        if (!self || controller->m_presenting)
            return;
        // A presentation always comes out on top: from the root of this controller, or from
        // the top of what that root already presents.
        ViewController* host = self->presentationRoot();
        while (host->m_presented)
            host = host->m_presented.get();
        host->performPresent(std::move(controller), animated, std::move(completion));
    });
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    presentViewController(std::move(controller), animated);
}

void ViewController::performPresent(std::shared_ptr<ViewController> controller, bool animated, Completion completion)
{
    auto protector = sharedFromThis();
    ViewController* presented = controller.get();
    m_presented = std::move(controller);
    presented->m_presenting = this;
    presented->m_beingPresented = true;
    m_transitioning = true;

    Window* window = m_view ? m_view->window() : nullptr;
    const std::shared_ptr<View>& presentedView = presented->view();
    cg::Rect finalFrame = presentedFrame();
    presentedView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    presentedView->setFrame(finalFrame);
    presentedView->setAlpha(1);

    beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> weakPresented = m_presented;
    AnimationCompletion finish = [protector, weakPresented, completion = std::move(completion)](bool) {
        ViewController& self = *protector;
        // The covered view leaves the window, remembering its place for the dismissal.
        if (self.m_view && self.m_view->superview() && self.m_presented) {
            View* superview = self.m_view->superview();
            const auto& siblings = superview->subviews();
            auto it = std::find(siblings.begin(), siblings.end(), self.m_view);
            self.m_coveredSuperview = superview;
            self.m_coveredBeneath.assign(siblings.begin(), it);
            self.m_view->removeFromSuperview();
        }
        self.endAppearanceTransition();
        if (auto presentedNow = weakPresented.lock()) {
            presentedNow->endAppearanceTransition();
            presentedNow->m_beingPresented = false;
        }
        self.transitionEnded();
        if (completion)
            completion();
    };

    if (!window) {
        finish(true);
        return;
    }
    if (!animationsPossible(animated, window)) {
        window->addSubview(presentedView);
        finish(true);
        return;
    }
    finish = ignoringTouchesUntil(std::move(finish));
    switch (presented->m_transitionStyle) {
    case ModalTransitionStyle::FlipHorizontal: {
        auto windowView = window->sharedFromThis();
        View::transitionWithView(
            windowView, kFlipDuration, AnimationOption::TransitionFlipFromRight,
            [windowView, presentedView] { windowView->addSubview(presentedView); }, finish);
        break;
    }
    case ModalTransitionStyle::CrossDissolve:
        window->addSubview(presentedView);
        presentedView->setAlpha(0);
        View::animateWithDuration(
            kModalDuration, [presentedView] { presentedView->setAlpha(1); }, finish);
        break;
    case ModalTransitionStyle::CoverVertical:
    case ModalTransitionStyle::PartialCurl:
        window->addSubview(presentedView);
        presentedView->setFrame(finalFrame.offsetBy(0, Screen::kHeight - finalFrame.origin.y));
        View::animateWithDuration(
            kModalDuration, 0, AnimationOption::CurveEaseOut, [presentedView, finalFrame] { presentedView->setFrame(finalFrame); }, finish);
        break;
    }
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion)
{
    DEBUG_ASSERT_INVARIANTS();
    std::weak_ptr<ViewController> weakSelf = sharedFromThis();
    runWhenIdle([weakSelf, animated, completion = std::move(completion)]() mutable {
        auto self = weakSelf.lock();
        if (!self)
            return;
        ViewController* presenter = nullptr;
        if (self->m_presented)
            presenter = self.get();
        else if (ViewController* root = self->presentationRoot(); root->m_presenting)
            presenter = root->m_presenting;
        if (!presenter)
            return;
        presenter->performDismiss(animated, std::move(completion));
    });
}

void ViewController::dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }

void ViewController::unlinkPresented()
{
    if (!m_presented)
        return;
    m_presented->m_presenting = nullptr;
    m_presented.reset();
    m_coveredSuperview = nullptr;
    m_coveredBeneath.clear();
}

void ViewController::performDismiss(bool animated, Completion completion)
{
    auto protector = sharedFromThis();
    std::shared_ptr<ViewController> dismissed = m_presented;
    if (!dismissed)
        return;
    // When the dismissed controller presents others in turn, the whole stack goes: the top one
    // (the one on screen) moves away, the ones between leave with it unseen.
    std::shared_ptr<ViewController> moving = dismissed;
    while (moving->m_presented)
        moving = moving->m_presented;

    m_transitioning = true;
    dismissed->m_beingDismissed = true;
    const std::shared_ptr<View>& dismissedView = moving->view();
    // The covered view comes back where it was: above the siblings that lay beneath it, so
    // beneath the one leaving and beneath whatever lay above it or was added meanwhile.
    if (m_view && m_coveredSuperview && !m_view->superview()) {
        const auto& siblings = m_coveredSuperview->subviews();
        std::size_t index = 0;
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            bool wasBeneath = std::any_of(m_coveredBeneath.begin(), m_coveredBeneath.end(),
                [&](const std::weak_ptr<View>& below) { return below.lock() == siblings[i]; });
            if (wasBeneath)
                index = i + 1;
        }
        m_coveredSuperview->insertSubviewAtIndex(m_view, index);
    }
    m_coveredBeneath.clear();
    Window* window = dismissedView->window();

    moving->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);

    AnimationCompletion finish = [protector, dismissed, moving, completion = std::move(completion)](bool) {
        ViewController& self = *protector;
        if (moving->m_view)
            moving->m_view->removeFromSuperview();
        moving->endAppearanceTransition();
        self.endAppearanceTransition();
        dismissed->m_beingDismissed = false;
        if (self.m_presented == dismissed) {
            for (ViewController* link = dismissed.get(); link; link = link->m_presented.get()) {
                if (link->m_view && link != moving.get())
                    link->m_view->removeFromSuperview();
            }
            while (dismissed->m_presented) {
                ViewController* top = dismissed.get();
                while (top->m_presented->m_presented)
                    top = top->m_presented.get();
                top->unlinkPresented();
            }
            self.unlinkPresented();
        }
        self.transitionEnded();
        if (completion)
            completion();
    };

    if (!animationsPossible(animated, window)) {
        finish(true);
        return;
    }
    finish = ignoringTouchesUntil(std::move(finish));
    switch (moving->m_transitionStyle) {
    case ModalTransitionStyle::FlipHorizontal: {
        auto windowView = window->sharedFromThis();
        View::transitionWithView(
            windowView, kFlipDuration, AnimationOption::TransitionFlipFromLeft, [dismissedView] { dismissedView->removeFromSuperview(); },
            finish);
        break;
    }
    case ModalTransitionStyle::CrossDissolve:
        View::animateWithDuration(
            kModalDuration, [dismissedView] { dismissedView->setAlpha(0); }, finish);
        break;
    case ModalTransitionStyle::CoverVertical:
    case ModalTransitionStyle::PartialCurl: {
        cg::Rect frame = dismissedView->frame();
        cg::Rect away = frame.offsetBy(0, Screen::kHeight - frame.origin.y);
        View::animateWithDuration(
            kModalDuration, 0, AnimationOption::CurveEaseIn, [dismissedView, away] { dismissedView->setFrame(away); }, finish);
        break;
    }
    }
}

// Rotation, editing, responder chain.

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const { return InterfaceOrientationMaskBit::AllButUpsideDown; }

void ViewController::setEditing(bool editing, bool)
{
    m_editing = editing;
    if (m_editButtonItem) {
        m_editButtonItem->setTitle(BarDrawing::systemText(editing ? "Done" : "Edit"));
        m_editButtonItem->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
    }
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem()
{
    if (!m_editButtonItem) {
        m_editButtonItem = BarButtonItem::create(BarDrawing::systemText(m_editing ? "Done" : "Edit"),
            m_editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered, [this](BarButtonItem&) { setEditing(!m_editing, true); });
        m_editButtonItem->setKeyEquivalent(Key::Edit);
    }
    return m_editButtonItem;
}

Responder* ViewController::nextResponder() const
{
    if (m_view && m_view->superview())
        return m_view->superview();
    return m_parent;
}

Window* ViewController::responderWindow() const { return m_view ? m_view->window() : nullptr; }

void ViewController::setRootViewController(Window& window, std::shared_ptr<ViewController> controller)
{
    auto old = std::dynamic_pointer_cast<ViewController>(window.rootOwner());
    if (old == controller)
        return;
    if (old)
        old->beginAppearanceTransition(false, false);
    if (controller) {
        const auto& view = controller->view();
        window.setRootView(view, controller);
        controller->beginAppearanceTransition(true, false);
    } else {
        window.setRootView(nullptr, nullptr);
    }
    if (old)
        old->endAppearanceTransition();
    if (controller)
        controller->endAppearanceTransition();
}

ViewController* ViewController::rootViewController(const Window& window) { return dynamic_cast<ViewController*>(window.rootOwner().get()); }

void ViewController::assertInvariants() const
{
    VERIFY(!m_presented || (m_presented->m_presenting == this && !m_presented->m_parent),
        "a presented controller does not point back at its presenter, or has a parent");
    VERIFY(!m_presenting || (m_presenting->m_presented.get() == this && !m_parent),
        "a presenter does not hold the controller it presents, or the presented one has a parent");
    for (const auto& child : m_children)
        VERIFY(child->m_parent == this, "a child controller points at another parent");
    if (m_parent) {
        const auto& siblings = m_parent->m_children;
        VERIFY(std::any_of(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; }),
            "a controller's parent does not hold it as a child");
    }
}

} // namespace ui
