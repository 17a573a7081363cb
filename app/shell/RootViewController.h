#pragma once

#include "PasswordProtectionDelegate.h"

#include <uikit/TabBarController.h>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

// The application's frame: five tabs (overview, transactions, recurring, categories, settings),
// each a navigation controller around one screen, over the shell's background, with the
// application-wide look of bars, bar buttons, the tab bar and segmented controls. It presents the
// lock screen when asked (one at a time) and the new-transaction form.
//
// Screens of the tabs and the transaction form come from factories (setScreenFactory,
// setNewTransactionFactory) that the screens' libraries install; until one is installed a tab
// holds an empty screen with the tab's title, and addNewTransaction does nothing.
//
// Made by the application delegate (once, and again after a restore), which adds its view to the
// window. Main thread.
class RootViewController : public ui::TabBarController, public PasswordProtectionDelegate {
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

    // Presents the lock screen unless this controller shows one already; a presented screen
    // (the entry form) is dismissed first, without animation.
    void showPasswordCheck();
    // Presents a new, empty transaction form, unless the form it presented before is still up:
    // that one stays with what was typed in it (coming back to the front with
    // "newExpenseOnStart" on must not stack a second form over a half-filled one).
    void addNewTransaction();
    [[nodiscard]] bool isPasswordActive() const { return m_isPasswordActive; }

    void willHidePasswordProtection() override;
    void didHidePasswordProtection() override;

private:
    bool m_isPasswordActive { false };
    // The navigation controller of the last form addNewTransaction presented; not owning.
    std::weak_ptr<ui::ViewController> m_newTransactionForm;
    bool m_newTransactionFormPending { false };
};
