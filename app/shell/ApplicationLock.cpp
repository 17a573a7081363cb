#include "ApplicationLock.h"

#include "PasswordProtectionController.h"

#include <data/CommonTools.h>
#include <foundation/RunLoop.h>
#include <graphics/Color.h>
#include <uikit/Application.h>
#include <uikit/InputViewHost.h>
#include <uikit/Screen.h>
#include <uikit/ViewController.h>
#include <uikit/Window.h>

#include <algorithm>

namespace {

// The root of the lock's own window: clear, so that what it covers shows while the lock screen
// slides over it, it presents the lock screen as any screen presents another. When the lock
// screen has slid off it again it tells its owner, on the next turn (a dismissal unlinks the
// screen after the uncovered controller appears).
class LockCover : public ui::ViewController {
public:
    explicit LockCover(std::function<void()> uncovered)
        : m_uncovered(std::move(uncovered))
    { }

    void viewDidLoad() override
    {
        ViewController::viewDidLoad();
        view()->setBackgroundColor(cg::Color::clearColor());
    }

    void viewDidAppear(bool animated) override
    {
        ViewController::viewDidAppear(animated);
        std::weak_ptr<ui::ViewController> weakSelf = sharedFromThis();
        ns::RunLoop::main().perform([weakSelf] {
            auto self = std::static_pointer_cast<LockCover>(weakSelf.lock());
            if (self && self->isShowing() && !self->presentedViewController() && self->m_uncovered)
                self->m_uncovered();
        });
    }

private:
    std::function<void()> m_uncovered;
};

} // namespace

std::shared_ptr<ApplicationLock> ApplicationLock::create() { return std::make_shared<ApplicationLock>(); }

ApplicationLock::~ApplicationLock() { removeWindow(); }

void ApplicationLock::show()
{
    if (m_showing)
        return;
    m_showing = true;
    auto screen = PasswordProtectionController::create();
    screen->setDelegate(weak_from_this());
    screen->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    screen->showPassword();
    if (!m_window || !m_window->isKeyWindow()) {
        ui::Window* key = ui::Application::sharedApplication().keyWindow();
        m_focusBeforeLock = key && key->firstResponder() ? key->firstResponder()->weak_from_this() : std::weak_ptr<ui::Responder> {};
    }
    if (!m_window) {
        std::weak_ptr<ApplicationLock> weakSelf = weak_from_this();
        m_cover = std::make_shared<LockCover>([weakSelf] {
            if (auto self = weakSelf.lock())
                self->uncovered();
        });
        m_window = ui::Window::create(ui::Screen::mainScreen().bounds());
        m_window->setWindowLevel(ui::kWindowLevelCover);
        m_window->setBackgroundColor(cg::Color::clearColor());
        ui::ViewController::setRootViewController(*m_window, m_cover);
    }
    // Again while an earlier lock screen slides away: the new one follows it.
    m_window->setKeepsKeys(true);
    m_window->makeKeyAndVisible();
    m_cover->presentViewController(screen, true);
}

ui::ViewController* ApplicationLock::passwordScreen() const { return m_cover ? m_cover->presentedViewController() : nullptr; }

void ApplicationLock::giveKeysBack()
{
    if (!m_window || !m_window->isKeyWindow())
        return;
    m_window->setKeepsKeys(false);
    auto& application = ui::Application::sharedApplication();
    auto shown = application.visibleWindowsBackToFront();
    std::erase_if(shown,
        [&](ui::Window* window) { return window == m_window.get() || window == application.inputViewHost().panelWindow(); });
    auto focus = std::dynamic_pointer_cast<ui::View>(m_focusBeforeLock.lock());
    m_focusBeforeLock.reset();
    if (shown.empty())
        return;
    // The front-most: an alert that came under the lock waited for the code and comes first.
    shown.back()->makeKeyWindow();
    // The keyboard back where it was, unless something else took it meanwhile; in a window
    // behind an alert it is there when that window has the keys again.
    ui::Window* home = focus ? focus->window() : nullptr;
    if (home && !home->isHidden() && !home->firstResponder() && focus->canBecomeFirstResponder())
        focus->becomeFirstResponder();
}

void ApplicationLock::uncovered()
{
    if (!m_showing)
        removeWindow();
}

void ApplicationLock::removeWindow()
{
    giveKeysBack();
    auto window = std::move(m_window);
    m_cover = nullptr;
    if (!window)
        return;
    window->setHidden(true);
    ui::ViewController::setRootViewController(*window, nullptr);
}

void ApplicationLock::willHidePasswordProtection()
{
    m_showing = false;
    CommonTools::setLockState(false);
    // At once, while the lock screen slides away: what is typed next goes where it went before.
    giveKeysBack();
}

void ApplicationLock::didHidePasswordProtection()
{
    m_showing = false;
    if (m_unlockObserver)
        m_unlockObserver();
}
