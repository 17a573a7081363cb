#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <foundation/NotificationCenter.h>
#include <graphics/Geometry.h>
#include <uikit/Application.h>
#include <uikit/Responder.h>

namespace ui {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class SearchDisplayController;
class TabBarController;
class TabBarItem;

// The platform's modal transition and presentation styles, same values. On the phone every
// presentation covers the whole screen.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

// Interface orientation masks, the platform's values.
using InterfaceOrientationMask = unsigned;
namespace InterfaceOrientationMaskBit {
constexpr InterfaceOrientationMask Portrait = 1u << 1;
constexpr InterfaceOrientationMask PortraitUpsideDown = 1u << 2;
constexpr InterfaceOrientationMask LandscapeRight = 1u << 3;
constexpr InterfaceOrientationMask LandscapeLeft = 1u << 4;
constexpr InterfaceOrientationMask Landscape = LandscapeLeft | LandscapeRight;
constexpr InterfaceOrientationMask All = Portrait | PortraitUpsideDown | Landscape;
constexpr InterfaceOrientationMask AllButUpsideDown = Portrait | Landscape;
} // namespace InterfaceOrientationMaskBit

// One screen of the application, in the manner of the platform's view controller: it makes
// its view on first use (loadView, then viewDidLoad), hears when the view comes on and goes off
// screen, and takes part in containment (navigation and tab bar controllers hold children) and
// modal presentation.
//
// Appearance: each controller is Disappeared, Appearing, Appeared or Disappearing. A transition
// (beginAppearanceTransition / endAppearanceTransition) calls viewWillAppear or
// viewWillDisappear at its beginning and the did-form at its end, only when the state really
// changes, and passes itself on to the children that are on screen (a navigation controller's
// top controller, a tab bar controller's selected one), parent before child. In a push, a pop,
// a tab switch, a presentation and a dismissal the order is: the leaving controller's
// will-disappear, the coming one's will-appear, (the animation), the leaving one's
// did-disappear, the coming one's did-appear.
//
// Modal presentation: presenting from any controller presents from the root of its parent
// chain (the controller that fills the window); when that one already presents, from the top
// of its presentation chain, so the new screen always comes out on top. The presented view goes
// into the window above everything and the presenting view leaves the window once it is
// covered. A presentation or dismissal asked for while another one of the same chain is moving
// waits for it to end. The presenting controller owns the presented one until it is dismissed;
// parents own children; the back pointers are raw and cleared by the owner.
//
// A controller outside any container and presentation whose view the application puts into a
// window by hand (addSubview) appears at the end of that run-loop turn, and disappears at the
// end of the turn that took its view out of the window, as the platform does for such views.
//
// Memory warnings: like the platform of this generation, a warning does not unload views;
// didReceiveMemoryWarning is called on every controller (and viewDidUnload never). Main thread.
class ViewController : public Responder {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    using Completion = std::function<void()>;

    [[nodiscard]] static std::shared_ptr<ViewController> create();
    ViewController();
    ~ViewController() override;

    [[nodiscard]] std::shared_ptr<ViewController> sharedFromThis();

    // The view, loaded on first use.
    [[nodiscard]] const std::shared_ptr<View>& view();
    [[nodiscard]] bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Makes the view: the default is a plain view over the application frame, autoresized.
    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewDidUnload() { }
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void didReceiveMemoryWarning() { }

    [[nodiscard]] const std::string& title() const { return m_title; }
    // Also the navigation item's title and the tab bar item's, as the platform does.
    virtual void setTitle(std::string title);
    [[nodiscard]] const std::shared_ptr<NavigationItem>& navigationItem();
    [[nodiscard]] const std::shared_ptr<TabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);

    // Containment.
    [[nodiscard]] ViewController* parentViewController() const { return m_parent; }
    [[nodiscard]] const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent);
    virtual void didMoveToParentViewController(ViewController* parent);
    // The nearest navigation or tab bar controller up the parent chain; null when none (a
    // presented controller is in neither, whoever presented it).
    [[nodiscard]] NavigationController* navigationController() const;
    [[nodiscard]] TabBarController* tabBarController() const;

    // Modal presentation.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated, Completion completion = {});
    void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Dismisses what this controller presents; when it presents nothing, asks the controller
    // that presents it (or the presented controller it sits in) to dismiss it.
    void dismissViewControllerAnimated(bool animated, Completion completion = {});
    void dismissModalViewControllerAnimated(bool animated);
    [[nodiscard]] ViewController* presentingViewController() const;
    [[nodiscard]] ViewController* presentedViewController() const { return m_presented.get(); }
    [[nodiscard]] ViewController* modalViewController() const { return m_presented.get(); }
    [[nodiscard]] ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }
    [[nodiscard]] ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    [[nodiscard]] bool isBeingPresented() const { return m_beingPresented; }
    [[nodiscard]] bool isBeingDismissed() const { return m_beingDismissed; }

    // Rotation (the host turns the phone with Ctrl+Left/Right).
    [[nodiscard]] virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    [[nodiscard]] virtual bool shouldAutorotate() const { return true; }
    [[nodiscard]] virtual InterfaceOrientationMask supportedInterfaceOrientations() const;

    [[nodiscard]] bool hidesBottomBarWhenPushed() const { return m_hidesBottomBarWhenPushed; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBarWhenPushed = hides; }
    [[nodiscard]] cg::Size contentSizeForViewInPopover() const { return m_popoverSize; }
    void setContentSizeForViewInPopover(cg::Size size) { m_popoverSize = size; }

    // Editing: the edit button item toggles it, titled Edit or Done.
    [[nodiscard]] bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    [[nodiscard]] std::shared_ptr<BarButtonItem> editButtonItem();

    // Appearance transitions (for containers, and for code that shows a controller's view by
    // hand).
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    [[nodiscard]] AppearanceState appearanceState() const { return m_appearanceState; }
    // Whether this controller's view is on screen (appeared or appearing).
    [[nodiscard]] bool isShowing() const
    {
        return m_appearanceState == AppearanceState::Appeared || m_appearanceState == AppearanceState::Appearing;
    }

    [[nodiscard]] Responder* nextResponder() const override;
    [[nodiscard]] Window* responderWindow() const override;

    // The window's root controller (kept alive by the window). Setting it puts the controller's
    // view into the window, fills the application frame with it and makes it appear when the
    // window is visible; the previous root disappears.
    static void setRootViewController(Window& window, std::shared_ptr<ViewController> controller);
    [[nodiscard]] static ViewController* rootViewController(const Window& window);

    // A debug check of the presentation and containment links (see the class comment).
    void assertInvariants() const;

protected:
    // The children whose appearance follows this controller's (containers override).
    [[nodiscard]] virtual std::vector<ViewController*> childrenForAppearance() const { return {}; }
    // The frame a child's view takes inside this container (containers override).
    [[nodiscard]] virtual cg::Rect frameForChild(const ViewController& child) const;

private:
    friend class NavigationController;
    friend class SearchDisplayController;
    friend class TabBarController;
    void loadViewIfNeeded();
    // Whether a search under way over this screen (or a child's) hides the navigation bar while
    // the screen is on top of a stack.
    [[nodiscard]] bool searchHidesNavigationBar() const;
    [[nodiscard]] ViewController* presentationRoot();
    void runWhenIdle(std::function<void()> operation);
    void transitionEnded();
    void performPresent(std::shared_ptr<ViewController> controller, bool animated, Completion completion);
    void performDismiss(bool animated, Completion completion);
    void unlinkPresented();
    // The end-of-turn check of controllers whose views were put into windows by hand.
    static void syncFreeControllers();
    static void watchFreeControllers();

    std::shared_ptr<View> m_view;
    std::string m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    std::shared_ptr<TabBarItem> m_tabBarItem;
    std::shared_ptr<BarButtonItem> m_editButtonItem;
    ViewController* m_parent { nullptr };
    std::vector<std::shared_ptr<ViewController>> m_children;

    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting { nullptr };
    // Where the presenting view sat before the presented one covered it: its superview and
    // the siblings beneath it then. It goes back just above the highest of those still there,
    // so views that lay above it (an overlay of the window) or came meanwhile stay above it.
    View* m_coveredSuperview { nullptr };
    std::vector<std::weak_ptr<View>> m_coveredBeneath;
    bool m_transitioning { false };
    std::vector<std::function<void()>> m_waiting;
    bool m_beingPresented { false };
    bool m_beingDismissed { false };
    ModalTransitionStyle m_transitionStyle { ModalTransitionStyle::CoverVertical };
    ModalPresentationStyle m_presentationStyle { ModalPresentationStyle::FullScreen };
    // The search over this screen's contents (SearchDisplayController links and unlinks itself),
    // told when the screen goes off and comes back on screen.
    SearchDisplayController* m_searchDisplayController { nullptr };

    AppearanceState m_appearanceState { AppearanceState::Disappeared };
    bool m_transitionAnimated { false };
    bool m_hidesBottomBarWhenPushed { false };
    bool m_editing { false };
    cg::Size m_popoverSize { 320, 1100 };
    ns::NotificationCenter::Token m_memoryWarningToken;
};

} // namespace ui
