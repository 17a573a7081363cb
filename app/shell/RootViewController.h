#pragma once

#include <uikit/TabBarController.h>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
} // namespace ui

// The application's frame: five tabs (overview, transactions, recurring, categories, settings),
// each a navigation controller around one screen, over the shell's background, with the
// application-wide look of bars, bar buttons, the tab bar and segmented controls. It presents
// the new-transaction form that the start and the code bring (addNewTransaction). The password
// lock is not its own: it belongs to the application (ApplicationLock), so that a rebuild of
// this controller (a restore) leaves it standing.
//
// Screens of the tabs and the transaction form come from factories (setScreenFactory,
// setNewTransactionFactory) that the screens' libraries install; until one is installed a tab
// holds an empty screen with the tab's title, and addNewTransaction does nothing.
//
// Made by the application delegate (once, and again after a restore), which adds its view to the
// window. Main thread.
class RootViewController : public ui::TabBarController {
public:
    enum class Tab { Overview = 0, Transactions = 1, Recurring = 2, Categories = 3, Settings = 4 };
    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    [[nodiscard]] static std::shared_ptr<RootViewController> create();
    RootViewController() = default;

    // The screen of a tab; an empty factory puts the placeholder back. Read when a root
    // controller loads its view.
    static void setScreenFactory(Tab tab, ScreenFactory factory);
    // The new-transaction form (the transaction form of the entry screens), presented inside a
    // navigation controller. Empty: addNewTransaction does nothing.
    static void setNewTransactionFactory(ScreenFactory factory);

    void viewDidLoad() override;
    static void setupAppearance();

    // Presents a new, empty transaction form (the start's and the code's), only where no screen
    // is presented over the tabs: a half-filled form, one the "+" opened, or the mail stays in
    // front as it was typed, with nothing stacked over it.
    void addNewTransaction();

private:
    // The navigation controller of the last form addNewTransaction presented; not owning.
    std::weak_ptr<ui::ViewController> m_newTransactionForm;
    bool m_newTransactionFormPending { false };
};
