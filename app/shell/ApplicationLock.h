#pragma once

#include "PasswordProtectionDelegate.h"

#include <functional>
#include <memory>

namespace ui {
class Responder;
class View;
class ViewController;
class Window;
} // namespace ui

// The password lock of the application: one for the application delegate's whole life, so that
// nothing that rebuilds the interface (a restore, a migration) can take it away. It shows the
// lock screen (PasswordProtectionController, made anew for every lock) in a window of its own at
// the cover level (ui::kWindowLevelCover), in front of every other window, alerts, sheets and
// their input panels included, and that window keeps the keys while it is shown
// (ui::Window::setKeepsKeys). Clicks end in it, as it covers the whole screen. So nothing under
// it is closed or reached: a form or a mail stays as it was typed, a sheet or an alert stays up,
// and what comes or ends meanwhile by itself (an alert raised, a mail sent, a restore done) does
// so behind it.
//
// After the code the keys go to the front-most window behind the lock (an alert raised under it,
// else the window that had them), and the keyboard back to the view that had it in its window;
// the lock's window goes when its screen has slid away. Then the unlock observer is told.
//
// States: Open (no lock screen; the window absent, or still there while a screen slides away)
// -> show() -> Locked (isShowing; the window key and keeping the keys) -> the code
// (willHidePasswordProtection) -> Open. Main thread.
class ApplicationLock : public PasswordProtectionDelegate, public std::enable_shared_from_this<ApplicationLock> {
public:
    [[nodiscard]] static std::shared_ptr<ApplicationLock> create();
    ApplicationLock() = default;
    ~ApplicationLock() override;
    ApplicationLock(const ApplicationLock&) = delete;
    ApplicationLock& operator=(const ApplicationLock&) = delete;

    // Shows the lock screen over everything unless it is up already; what it covers stays as it is.
    void show();
    [[nodiscard]] bool isShowing() const { return m_showing; }
    // The lock screen while it is shown (also while it slides away); null else.
    [[nodiscard]] ui::ViewController* passwordScreen() const;
    // The lock's window while it stands; null else.
    [[nodiscard]] ui::Window* window() const { return m_window.get(); }
    // Called once the code has opened the lock, while its screen begins to slide away.
    void setUnlockObserver(std::function<void()> observer) { m_unlockObserver = std::move(observer); }

    void willHidePasswordProtection() override;
    void didHidePasswordProtection() override;

private:
    // The window has nothing left to show: it goes, unless a new lock came meanwhile.
    void uncovered();
    void removeWindow();
    // The keys to the front-most window behind the lock, the keyboard back where it was.
    void giveKeysBack();

    bool m_showing { false };
    std::shared_ptr<ui::Window> m_window;
    // The root of the lock's window, which presents the lock screen.
    std::shared_ptr<ui::ViewController> m_cover;
    // What had the keyboard in the key window when the lock came.
    std::weak_ptr<ui::Responder> m_focusBeforeLock;
    std::function<void()> m_unlockObserver;
};
