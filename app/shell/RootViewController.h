#pragma once

#include "PasswordProtectionDelegate.h"

#include <uikit/TabBarController.h>

#include <functional>
#include <memory>

namespace ui {
class Responder;
class View;
class ViewController;
class Window;
} // namespace ui

// The application's frame: five tabs (overview, transactions, recurring, categories, settings),
// each a navigation controller around one screen, over the shell's background, with the
// application-wide look of bars, bar buttons, the tab bar and segmented controls. It shows the
// lock screen when asked (one at a time) and presents the new-transaction form.
//
// The lock covers what is open and gives it back after the code: it comes up in a window of its
// own, in front of every window of the application (its alerts and sheets among them), which
// keeps the keys while it is shown (ui::Window::setKeepsKeys). So nothing under it is closed or
// reached: a form or a mail stays as it was typed, a sheet or an alert stays up, and what ends
// meanwhile by itself (a mail sent, an export ready) goes on under it. After the code the keys go
// back to the window that had them, and the keyboard to the view that had it then; the lock's
// window goes when its screen has slid away.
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

    // Shows the lock screen over everything unless this controller shows one already; what it
    // covers stays as it is (see above).
    void showPasswordCheck();
    // Presents a new, empty transaction form, unless the form it presented before is still up:
    // that one stays with what was typed in it (coming back to the front with
    // "newExpenseOnStart" on must not stack a second form over a half-filled one).
    void addNewTransaction();
    [[nodiscard]] bool isPasswordActive() const { return m_isPasswordActive; }
    // The lock screen while it is shown (also while it slides away); null else.
    [[nodiscard]] ui::ViewController* passwordScreen() const;
    // Called once the code has opened the lock, after the entry form it may bring.
    void setUnlockObserver(std::function<void()> observer) { m_unlockObserver = std::move(observer); }

    void willHidePasswordProtection() override;
    void didHidePasswordProtection() override;

    ~RootViewController() override;

private:
    // The lock's window has nothing left to show: it goes, unless a new lock came meanwhile.
    void lockUncovered();
    void removeLockWindow();
    // The keys back to the window that had them before the lock (else the application's).
    void giveKeysBack();

    bool m_isPasswordActive { false };
    std::shared_ptr<ui::Window> m_lockWindow;
    // The root of the lock's window, which presents the lock screen.
    std::shared_ptr<ui::ViewController> m_lockCover;
    std::weak_ptr<ui::View> m_keyWindowBeforeLock;
    // What had the keyboard in the application's window when the lock came.
    std::weak_ptr<ui::Responder> m_focusBeforeLock;
    std::function<void()> m_unlockObserver;
    // The navigation controller of the last form addNewTransaction presented; not owning.
    std::weak_ptr<ui::ViewController> m_newTransactionForm;
    bool m_newTransactionFormPending { false };
};
