#pragma once

#include <memory>
#include <vector>

#include <uikit/TabBar.h>
#include <uikit/ViewController.h>

namespace ui {

class TabBarController;

// Told when the user touches a tab (not when code selects one).
class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void tabBarControllerDidSelectViewController(TabBarController&, ViewController&) { }
};

// Tabs of controllers over a tab bar, in the manner of the platform's tab bar controller: the
// selected controller's view fills the area above the 49-point bar; the bar shows each
// controller's tab bar item. Selecting another tab (by code or by touch) makes the old one
// disappear and the new one appear, without animation. Touching the selected tab again pops
// its navigation controller to the root, animated, as the phone does. A pushed controller that
// hides the bottom bar hides the tab bar while it is in the stack. Up to five tabs are shown
// (no "More" list).
//
// Owns its controllers (as children). The delegate is not owned: its owner clears it before
// going away. Main thread.
class TabBarController : public ViewController, private TabBarDelegate {
public:
    static constexpr int kNotFound = -1;

    [[nodiscard]] static std::shared_ptr<TabBarController> create();
    ~TabBarController() override;

    [[nodiscard]] const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_controllers; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    [[nodiscard]] int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    [[nodiscard]] ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* controller);

    [[nodiscard]] const std::shared_ptr<TabBar>& tabBar();
    // Hides the tab bar while the selected navigation controller holds a pushed controller that
    // hidesBottomBarWhenPushed (the content then takes its place), shows it otherwise. Called
    // on selection and by navigation controllers when their stack changes.
    void updateTabBarVisibility();

    [[nodiscard]] TabBarControllerDelegate* delegate() const { return m_delegate; }
    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the controller.
    void setDelegate(TabBarControllerDelegate* delegate) { m_delegate = delegate; }

    [[nodiscard]] bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void loadView() override;

    TabBarController() = default;

protected:
    [[nodiscard]] std::vector<ViewController*> childrenForAppearance() const override;
    [[nodiscard]] cg::Rect frameForChild(const ViewController& child) const override;

private:
    bool tabBarShouldSelectItem(TabBar& bar, TabBarItem& item) override;
    void tabBarDidSelectItem(TabBar& bar, TabBarItem& item) override;
    void show(const std::shared_ptr<ViewController>& controller);
    [[nodiscard]] int indexOfItem(const TabBarItem& item) const;
    [[nodiscard]] cg::Rect contentFrame() const;

    std::vector<std::shared_ptr<ViewController>> m_controllers;
    int m_selectedIndex { kNotFound };
    std::shared_ptr<ViewController> m_shown;
    std::shared_ptr<TabBar> m_tabBar;
    std::shared_ptr<View> m_content;
    TabBarControllerDelegate* m_delegate { nullptr };
};

} // namespace ui
