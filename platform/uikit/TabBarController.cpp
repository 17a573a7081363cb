/*
 * Keeps a row of child controllers, one of them selected, with its view in a content area above a
 * tab bar. Code and touches both end in show(): a touch comes from the bar through the private
 * delegate methods, which map the item back to an index, while code goes through
 * setSelectedIndex(). m_selectedIndex is what has been chosen and m_shown is the controller whose
 * view is, or will be, in m_content. Tabs may be set and chosen before the view is loaded;
 * loadView() then puts the chosen one in place.
 */
#include <uikit/TabBarController.h>

#include <algorithm>

#include <uikit/NavigationController.h>
#include <uikit/Screen.h>
#include <uikit/TabBarItem.h>
#include <uikit/View.h>

namespace ui {

namespace {
constexpr std::size_t kMaximumTabs = 5;
}

std::shared_ptr<TabBarController> TabBarController::create() { return std::make_shared<TabBarController>(); }

TabBarController::~TabBarController()
{
    // tabBar() hands out shared ownership, so the bar may outlive this controller while still
    // holding a plain pointer to it.
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
}

const std::shared_ptr<TabBar>& TabBarController::tabBar()
{
    // The bar is made on first use, not in loadView(), because setViewControllers() fills it with
    // items possibly before there is a view. Its frame here is provisional; loadView() sets the
    // real one.
    if (!m_tabBar) {
        m_tabBar = TabBar::create({ 0, 0, Screen::kWidth, TabBar::kHeight });
        m_tabBar->setDelegate(this);
    }
    return m_tabBar;
}

void TabBarController::loadView()
{
    auto view = View::create(Screen::mainScreen().applicationFrame());
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setView(view);
    cg::Rect bounds = view->bounds();
    // The tabs' content lives in a view of its own, so that views the application puts behind
    // it (a background image at index 0) stay behind.
    m_content = View::create({ 0, 0, bounds.size.width, bounds.size.height - TabBar::kHeight });
    m_content->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->addSubview(m_content);
    const auto& bar = tabBar();
    bar->setFrame({ 0, bounds.size.height - TabBar::kHeight, bounds.size.width, TabBar::kHeight });
    view->addSubview(bar);
    // A tab chosen before loading was only recorded by show(), so its view is added here.
    if (m_selectedIndex != kNotFound) {
        m_shown = m_controllers[static_cast<std::size_t>(m_selectedIndex)];
        const auto& shownView = m_shown->view();
        shownView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        shownView->setFrame(contentFrame());
        m_content->addSubview(shownView);
    }
}

cg::Rect TabBarController::contentFrame() const { return m_content ? m_content->bounds() : cg::Rect {}; }

cg::Rect TabBarController::frameForChild(const ViewController&) const { return contentFrame(); }

std::vector<ViewController*> TabBarController::childrenForAppearance() const
{
    if (m_shown)
        return { m_shown.get() };
    return {};
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool)
{
    // Nulls go before the cut to five, so they take up no place: six entries with one null keep
    // all five controllers.
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
    if (controllers.size() > kMaximumTabs)
        controllers.resize(kMaximumTabs);
    auto protector = sharedFromThis();
    std::shared_ptr<ViewController> previous = m_shown;
    // Only controllers absent from the new list are released. Those that stay keep their parent
    // and get no move callbacks, here or in the loop below.
    for (auto& old : m_controllers) {
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->willMoveToParentViewController(nullptr);
            old->removeFromParentViewController();
        }
    }
    m_controllers = std::move(controllers);
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& c : m_controllers) {
        if (c->parentViewController() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(this);
        }
        items.push_back(c->tabBarItem());
    }
    // The bar gets its items before show() runs, since show() selects one of them.
    tabBar()->setItems(std::move(items));
    if (m_controllers.empty()) {
        m_selectedIndex = kNotFound;
        show(nullptr);
        return;
    }
    // The selected controller stays selected when it is still there; else the first tab.
    auto it = std::find(m_controllers.begin(), m_controllers.end(), previous);
    // The index follows the controller, not the position: if the one shown was at 2 and is now at
    // 0, the index becomes 0.
    m_selectedIndex = it == m_controllers.end() ? 0 : static_cast<int>(it - m_controllers.begin());
    show(m_controllers[static_cast<std::size_t>(m_selectedIndex)]);
}

ViewController* TabBarController::selectedViewController() const
{
    if (m_selectedIndex == kNotFound)
        return nullptr;
    return m_controllers[static_cast<std::size_t>(m_selectedIndex)].get();
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_controllers.size())
        return;
    m_selectedIndex = index;
    show(m_controllers[static_cast<std::size_t>(index)]);
}

void TabBarController::setSelectedViewController(const ViewController* controller)
{
    auto it = std::find_if(m_controllers.begin(), m_controllers.end(), [controller](const auto& c) { return c.get() == controller; });
    if (it != m_controllers.end())
        setSelectedIndex(static_cast<int>(it - m_controllers.begin()));
}

void TabBarController::updateTabBarVisibility()
{
    if (!isViewLoaded() || !m_content)
        return;
    bool hide = false;
    if (auto* navigation = dynamic_cast<NavigationController*>(m_shown.get())) {
        auto stack = navigation->viewControllers();
        // Starts at 1 because the root was not pushed, so its own flag does not count. One flagged
        // controller anywhere above it hides the bar, even when it is not on top.
        for (std::size_t i = 1; i < stack.size(); ++i)
            hide = hide || stack[i]->hidesBottomBarWhenPushed();
    }
    const auto& bar = tabBar();
    if (hide == bar->isHidden())
        return;
    bar->setHidden(hide);
    cg::Rect bounds = m_view->bounds();
    m_content->setFrame({ 0, 0, bounds.size.width, hide ? bounds.size.height : bounds.size.height - TabBar::kHeight });
}

void TabBarController::show(const std::shared_ptr<ViewController>& controller)
{
    if (m_tabBar)
        m_tabBar->setSelectedItem(controller ? controller->tabBarItem().get() : nullptr);
    // Without a view there is nothing to swap, so the choice is just remembered. With one, showing
    // the same controller again only refreshes the bar's selection.
    if (controller == m_shown || !isViewLoaded()) {
        if (!isViewLoaded())
            m_shown = controller;
        return;
    }
    auto protector = sharedFromThis();
    std::shared_ptr<ViewController> from = m_shown;
    m_shown = controller;
    // Read once, so that each appearance transition begun below is also ended, whatever happens to
    // the view in between.
    bool onScreen = isShowing();
    if (onScreen && from)
        from->beginAppearanceTransition(false, false);
    if (controller) {
        const auto& view = controller->view();
        view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        view->setFrame(contentFrame());
        if (onScreen)
            controller->beginAppearanceTransition(true, false);
        m_content->addSubview(view);
    }
    // The old view is taken out only if it still sits in the content area; it may have been moved
    // or removed meanwhile.
    if (from && from->isViewLoaded() && from->view()->superview() == m_content.get())
        from->view()->removeFromSuperview();
    if (onScreen && from)
        from->endAppearanceTransition();
    if (onScreen && controller)
        controller->endAppearanceTransition();
    updateTabBarVisibility();
}

int TabBarController::indexOfItem(const TabBarItem& item) const
{
    for (std::size_t i = 0; i < m_controllers.size(); ++i) {
        if (m_controllers[i]->tabBarItem().get() == &item)
            return static_cast<int>(i);
    }
    return kNotFound;
}

bool TabBarController::tabBarShouldSelectItem(TabBar&, TabBarItem& item)
{
    int index = indexOfItem(item);
    if (index == kNotFound)
        return false;
    if (m_delegate && !m_delegate->tabBarControllerShouldSelectViewController(*this, *m_controllers[static_cast<std::size_t>(index)]))
        return false;
    return true;
}

void TabBarController::tabBarDidSelectItem(TabBar&, TabBarItem& item)
{
    int index = indexOfItem(item);
    if (index == kNotFound)
        return;
    // A shared copy, because the pop or the delegate may replace the controllers while this one is
    // still in use.
    auto controller = m_controllers[static_cast<std::size_t>(index)];
    // Compared before setSelectedIndex() changes m_selectedIndex; afterwards every touch would
    // look like a second touch on the same tab.
    if (index == m_selectedIndex) {
        if (auto* navigation = dynamic_cast<NavigationController*>(controller.get()))
            navigation->popToRootViewControllerAnimated(true);
    } else {
        setSelectedIndex(index);
    }
    if (m_delegate)
        m_delegate->tabBarControllerDidSelectViewController(*this, *controller);
}

bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (ViewController* selected = selectedViewController())
        return selected->shouldAutorotateToInterfaceOrientation(orientation);
    return ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

} // namespace ui
