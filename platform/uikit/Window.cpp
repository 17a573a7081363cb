#include <uikit/Window.h>

#include <foundation/NotificationCenter.h>
#include <uikit/Application.h>
#include <uikit/Event.h>
#include <uikit/InputViewHost.h>
#include <uikit/Screen.h>
#include <uikit/Touch.h>

namespace ui {

std::shared_ptr<Window> Window::create(const cg::Rect& frame) { return std::make_shared<Window>(frame); }

Window::Window(const cg::Rect& frame)
    : View(frame)
{
    m_window = this;
    // Windows start hidden, as on the platform; makeKeyAndVisible shows them.
    setHidden(true);
    Application::sharedApplication().windowDidAppear(this);
}

Window::~Window()
{
    Application& application = Application::sharedApplication();
    if (m_firstResponder && isKeyWindow()) {
        m_firstResponder = nullptr;
        application.inputViewHost().firstResponderChanged(nullptr);
    }
    m_firstResponder = nullptr;
    application.windowWillGo(this);
    // Views that outlive the window (a root view held elsewhere) must not point at it.
    for (auto& child : m_subviews)
        child->moveToWindowRecursive(this, nullptr, false);
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() { Application::sharedApplication().setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow() == this; }

void Window::becomeKeyWindow() { ns::NotificationCenter::defaultCenter().post(kDidBecomeKeyNotification, this); }

void Window::resignKeyWindow() { ns::NotificationCenter::defaultCenter().post(kDidResignKeyNotification, this); }

void Window::setWindowLevel(double level)
{
    if (m_windowLevel == level)
        return;
    m_windowLevel = level;
    Application::sharedApplication().setNeedsFrame();
}

void Window::setRootView(std::shared_ptr<View> view) { setRootView(std::move(view), nullptr); }

void Window::setRootView(std::shared_ptr<View> view, std::shared_ptr<Responder> owner)
{
    if (m_rootView != view) {
        if (m_rootView && m_rootView->superview() == this)
            m_rootView->removeFromSuperview();
        m_rootView = std::move(view);
        if (m_rootView) {
            m_rootView->setFrame(Screen::mainScreen().applicationFrame());
            m_rootView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
            addSubview(m_rootView);
        }
    }
    m_rootOwner = std::move(owner);
    rootViewDidChange();
}

void Window::setFirstResponder(Responder* responder)
{
    if (m_firstResponder == responder)
        return;
    m_firstResponder = responder;
    if (m_switchingFirstResponder)
        return;
    Application& application = Application::sharedApplication();
    if (isKeyWindow() || !application.keyWindow())
        application.inputViewHost().firstResponderChanged(responder);
}

void Window::viewLeftWindow(View* view)
{
    if (m_firstResponder != view)
        return;
    m_firstResponder = nullptr;
    Application::sharedApplication().inputViewHost().firstResponderChanged(nullptr);
}

void Window::sendEvent(const Event& event)
{
    auto protector = sharedFromThis();
    for (const auto& touch : event.touchesForWindow(this)) {
        std::shared_ptr<View> target = touch->viewPointer();
        TouchSet touches { touch };
        if (target && touch->phase() != TouchPhase::Began && target->window() != this) {
            // The view left the window while the finger was on it: it hears that the touch was
            // cancelled, once, never that it ended; the rest of the finger's way reaches no view.
            touch->setView(nullptr);
            target->touchesCancelled(touches, event);
            continue;
        }
        Responder* responder = target ? static_cast<Responder*>(target.get()) : this;
        switch (touch->phase()) {
        case TouchPhase::Began:
            responder->touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            responder->touchesMoved(touches, event);
            break;
        case TouchPhase::Ended:
            responder->touchesEnded(touches, event);
            break;
        case TouchPhase::Cancelled:
            responder->touchesCancelled(touches, event);
            break;
        }
    }
}

cg::Point Window::convertPointFromWindowToScreen(cg::Point point) const
{
    cg::Rect f = frame();
    return { point.x + f.x(), point.y + f.y() };
}

cg::Point Window::convertPointFromScreen(cg::Point point) const
{
    cg::Rect f = frame();
    return { point.x - f.x(), point.y - f.y() };
}

Responder* Window::nextResponder() const { return &Application::sharedApplication(); }

} // namespace ui
