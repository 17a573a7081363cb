#pragma once

#include <memory>
#include <vector>

#include <uikit/NavigationBar.h>
#include <uikit/ViewController.h>

namespace ui {

class NavigationController;

// Told before and after a navigation controller shows a controller (push, pop, set).
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool) { }
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool) { }
};

// A stack of controllers under a navigation bar, in the manner of the platform's navigation
// controller. The stack (viewControllers) changes at once on push, pop and set; what is shown
// follows it: the top controller's view fills the area below the bar, sliding in from the right
// on an animated push and from the left on an animated pop (the leaving view slides away the
// other way), with the appearance calls of ViewController in between. The bar shows the
// stack's navigation items; its back button pops. While a slide runs, a further change of the
// stack is shown when the slide ends (at once), never as two overlapping slides.
//
// The bar is hidden while the application hides it (setNavigationBarHidden) or while the top
// controller has a search under way (SearchDisplayController): a search hides it for the screen
// it searches only, so that what is pushed from its results has its bar (a way back and its own
// buttons), and it hides again when that screen is back on top with its search.
//
// The controller owns its stack (as children) and keeps a leaving controller alive until its
// slide has ended. The delegate is not owned: its owner clears it before going away. Main thread.
class NavigationController : public ViewController, private NavigationBarDelegate {
public:
    static constexpr double kSlideDuration = 0.35;

    [[nodiscard]] static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    [[nodiscard]] std::vector<std::shared_ptr<ViewController>> viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    [[nodiscard]] ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The top controller, or what it presents.
    [[nodiscard]] ViewController* visibleViewController() const;

    // Pushing a controller that is already in a stack is refused (logged).
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Returns the popped controller; null when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);

    [[nodiscard]] const std::shared_ptr<NavigationBar>& navigationBar();
    // Whether the bar is hidden now, by the application or by the top controller's search.
    [[nodiscard]] bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // Shows or hides the bar as the application and the top controller's search ask (a search
    // display controller calls it when its search begins or ends).
    void updateNavigationBarHidden(bool animated);

    [[nodiscard]] NavigationControllerDelegate* delegate() const { return m_delegate; }
    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the controller.
    void setDelegate(NavigationControllerDelegate* delegate) { m_delegate = delegate; }

    [[nodiscard]] bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void loadView() override;
    // Whether a slide is running.
    [[nodiscard]] bool isTransitioning() const { return m_sliding; }

    NavigationController() = default;

protected:
    [[nodiscard]] std::vector<ViewController*> childrenForAppearance() const override;
    [[nodiscard]] cg::Rect frameForChild(const ViewController& child) const override;

private:
    enum class Direction { Push, Pop };
    bool navigationBarShouldPopItem(NavigationBar& bar, NavigationItem& item) override;
    void stackChanged(bool animated, Direction direction);
    // Moves the bar to the state asked for; layoutShown: the shown view takes the new content
    // frame (not while it is about to slide away).
    void applyBarHidden(bool animated, bool layoutShown);
    void showTop(bool animated, Direction direction);
    void layoutContent();
    [[nodiscard]] cg::Rect contentFrame() const;
    void adopt(const std::shared_ptr<ViewController>& controller);

    std::vector<std::shared_ptr<ViewController>> m_stack;
    // The controller whose view is shown now (may have left the stack while sliding out).
    std::shared_ptr<ViewController> m_shown;
    std::shared_ptr<NavigationBar> m_bar;
    // What the application asked for, and what shows (that or the top controller's search).
    bool m_barHiddenAsked { false };
    bool m_barHidden { false };
    bool m_sliding { false };
    NavigationControllerDelegate* m_delegate { nullptr };
};

} // namespace ui
