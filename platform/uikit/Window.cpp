#include <uikit/Window.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <foundation/NotificationCenter.h>
#include <uikit/Application.h>
#include <uikit/Control.h>
#include <uikit/Event.h>
#include <uikit/InputViewHost.h>
#include <uikit/KeyboardRows.h>
#include <uikit/PickerView.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/TabBar.h>
#include <uikit/TextInput.h>
#include <uikit/Touch.h>
#include <uikit/WebView.h>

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

void Window::becomeKeyWindow()
{
    if (auto list = std::exchange(m_listLeft, {}).lock(); list && list->window() == this) {
        if (auto* rows = dynamic_cast<KeyboardRows*>(list.get()))
            rows->restoreKeysPlace();
    }
    ns::NotificationCenter::defaultCenter().post(kDidBecomeKeyNotification, this);
}

void Window::resignKeyWindow()
{
    m_listLeft.reset();
    if (!dynamic_cast<TextInput*>(m_firstResponder)) {
        if (View* list = frontList()) {
            dynamic_cast<KeyboardRows&>(*list).noteKeysPlace();
            m_listLeft = list->sharedFromThis();
        }
    }
    ns::NotificationCenter::defaultCenter().post(kDidResignKeyNotification, this);
}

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
    if (dynamic_cast<TextInput*>(responder))
        m_lastTextInput = responder->weak_from_this();
    if (responder)
        m_lastFocus = responder->weak_from_this();
    if (m_switchingFirstResponder)
        return;
    Application& application = Application::sharedApplication();
    if (isKeyWindow() || !application.keyWindow())
        application.inputViewHost().firstResponderChanged(responder);
}

Responder* Window::textInputForStrayText() const { return onScreenHere(m_lastTextInput); }

Responder* Window::lastFocusOnScreen() const { return onScreenHere(m_lastFocus); }

Responder* Window::onScreenHere(const std::weak_ptr<Responder>& responder) const
{
    auto input = responder.lock();
    auto* view = dynamic_cast<View*>(input.get());
    if (!view || view->window() != this || !view->canBecomeFirstResponder())
        return nullptr;
    std::vector<View*> shown = viewsOnScreenFrontToBack(true);
    return std::find(shown.begin(), shown.end(), view) != shown.end() ? view : nullptr;
}

void Window::viewLeftWindow(View* view)
{
    if (m_firstResponder != view)
        return;
    m_firstResponder = nullptr;
    // The input panel serves the key window: a responder leaving a window behind it (a screen
    // closing under the lock) leaves the panel to the key window's own.
    Application& application = Application::sharedApplication();
    if (isKeyWindow() || !application.keyWindow())
        application.inputViewHost().firstResponderChanged(nullptr);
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

namespace {

bool showsItself(const View& view) { return !view.isHidden() && view.alpha() >= 0.01 && view.isUserInteractionEnabled(); }

// Back to front: a view, then its subviews' trees in order, leaving out the trees of views that
// do not show or take touches.
void collectShown(View& view, std::vector<View*>& into)
{
    if (!showsItself(view))
        return;
    into.push_back(&view);
    for (const auto& subview : view.subviews())
        collectShown(*subview, into);
}

// The part of the view that lies inside the window and every clipping ancestor, in the window's
// coordinates (empty for a scrolled-away row).
cg::Rect visibleRect(const View& view, const Window& window)
{
    cg::Rect visible = view.convertRectToView(view.bounds(), &window).intersection(window.bounds());
    for (const View* ancestor = view.superview(); ancestor && ancestor != &window && !visible.isEmpty(); ancestor = ancestor->superview()) {
        if (ancestor->clipsToBounds())
            visible = visible.intersection(ancestor->convertRectToView(ancestor->bounds(), &window));
    }
    return visible;
}

bool isUnclipped(const View& view, const Window& window) { return !visibleRect(view, window).isEmpty(); }

// Where Tab stops: a text input, a control that is not text but brings up an input view of its
// own (a form's row that opens a keypad or wheels), or a page with links (which Tab then walks),
// as long as it can become first responder.
bool isTabStop(View& view)
{
    if (!view.canBecomeFirstResponder())
        return false;
    return dynamic_cast<TextInput*>(&view) || (dynamic_cast<Control*>(&view) && view.inputView()) || dynamic_cast<WebView*>(&view);
}

// On screen, or hidden only by a scroll view that shows it when scrolled (a field scrolled away
// in a list), itself on screen or so hidden.
bool canBeShown(const View& view, const Window& window)
{
    if (isUnclipped(view, window))
        return true;
    for (const View* ancestor = view.superview(); ancestor && ancestor != &window; ancestor = ancestor->superview()) {
        if (dynamic_cast<const ScrollView*>(ancestor))
            return canBeShown(*ancestor, window);
    }
    return false;
}

} // namespace

View* Window::viewTakingEveryInput() const
{
    std::vector<View*> shown;
    collectShown(*const_cast<Window*>(this), shown);
    // Back to front: what comes after a view, but for its own subviews, lies in front of it.
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        View* taker = *it;
        if (!taker->takesEveryInput())
            continue;
        cg::Rect area = taker->convertRectToView(taker->bounds(), this);
        bool covered = std::any_of(it + 1, shown.end(), [&](View* front) {
            return !front->isDescendantOfView(taker) && front->convertRectToView(front->bounds(), this).intersects(area);
        });
        if (!covered)
            return taker;
    }
    return nullptr;
}

View* Window::hitTest(cg::Point point, const Event* event)
{
    if (View* taker = viewTakingEveryInput()) {
        cg::Point inside = taker->convertPointFromView(point, this);
        if (taker->pointInside(inside, event)) {
            View* hit = taker->hitTest(inside, event);
            return hit ? hit : taker;
        }
    }
    return View::hitTest(point, event);
}

std::vector<View*> Window::viewsOnScreenFrontToBack(bool scrollable) const
{
    std::vector<View*> shown;
    auto* self = const_cast<Window*>(this);
    collectShown(*self, shown);
    std::reverse(shown.begin(), shown.end());
    std::erase_if(shown,
        [this, scrollable](View* view) { return view == this || !(scrollable ? canBeShown(*view, *this) : isUnclipped(*view, *this)); });
    return shown;
}

bool Window::keyPressed(Key key)
{
    auto protector = sharedFromThis();
    // Where the controls lie decides which of them a key reaches, as for a click after the next
    // frame: items just set on a bar take their places first.
    layoutIfNeeded();
    std::vector<View*> views = viewsOnScreenFrontToBack();
    for (bool fallback : { false, true }) {
        for (View* view : views) {
            auto* control = dynamic_cast<Control*>(view);
            // A control that a view in front covers (the turned phone's report over the screens,
            // a progress overlay) is as out of reach for a key as for a click.
            if (control && control->isEnabled() && (fallback ? control->fallbackKeyEquivalent() == key : control->hasKeyEquivalent(key))
                && !isCoveredByAnother(*control))
                return control->pressFromKeyboard(key);
        }
    }
    if ((key == Key::Tab || key == Key::BackTab) && moveFirstResponder(key))
        return true;
    if (moveThroughListOrTabs(key))
        return true;
    return View::keyPressed(key);
}

View* Window::hitAtMiddleOfVisiblePart(View& view)
{
    cg::Rect visible = visibleRect(view, *this);
    if (visible.isEmpty())
        return nullptr;
    return hitTest({ visible.midX(), visible.midY() }, nullptr);
}

bool Window::isUncovered(View& view)
{
    View* hit = hitAtMiddleOfVisiblePart(view);
    return hit && (hit == &view || hit->isDescendantOfView(&view));
}

bool Window::isCoveredByAnother(View& view)
{
    View* hit = hitAtMiddleOfVisiblePart(view);
    // Its own bar may take the click for it (a navigation bar finds the nearest button).
    return hit && hit != &view && !hit->isDescendantOfView(&view) && !view.isDescendantOfView(hit);
}

View* Window::frontList()
{
    for (View* view : viewsOnScreenFrontToBack()) {
        if (dynamic_cast<KeyboardRows*>(view) && isUncovered(*view))
            return view;
    }
    return nullptr;
}

bool Window::moveThroughListOrTabs(Key key)
{
    bool tabs = key == Key::NextTab || key == Key::PreviousTab;
    bool rows = key == Key::Up || key == Key::Down || key == Key::PageUp || key == Key::PageDown || key == Key::Home || key == Key::End
        || key == Key::Return || key == Key::Delete || key == Key::Backspace;
    // Wheels on screen (a sheet's, not an input view's, which the application offers them
    // first): Tab and Shift+Tab frame the next and the previous wheel, as Right and Left do.
    bool wheels = key == Key::Up || key == Key::Down || key == Key::PageUp || key == Key::PageDown || key == Key::Left || key == Key::Right
        || key == Key::Home || key == Key::End || key == Key::Tab || key == Key::BackTab;
    if (!tabs && !rows && !wheels)
        return false;
    Key wheelKey = key == Key::Tab ? Key::Right : key == Key::BackTab ? Key::Left : key;
    auto protector = sharedFromThis();
    View* list = rows ? frontList() : nullptr;
    for (View* view : viewsOnScreenFrontToBack()) {
        // The list in front has the key or nobody has it: one behind it, or covered, never
        // (a Delete there would act on rows the user cannot see).
        if (view == list)
            return dynamic_cast<KeyboardRows*>(view)->moveThroughRowsFromKeyboard(key);
        if (auto* bar = dynamic_cast<TabBar*>(view); bar && tabs && isUncovered(*bar)) {
            bar->selectNeighbourFromKeyboard(key == Key::NextTab ? 1 : -1);
            return true;
        }
        if (auto* picker = dynamic_cast<PickerView*>(view); picker && wheels && isUncovered(*picker) && picker->keyPressed(wheelKey))
            return true;
    }
    return false;
}

bool Window::returnOnRowMarkedByKeyboard()
{
    auto protector = sharedFromThis();
    // Only the list in front: one behind (the list under a search's results) may keep a mark
    // from before.
    auto* list = dynamic_cast<KeyboardRows*>(frontList());
    return list && list->hasRowMarkedByKeyboard() && list->moveThroughRowsFromKeyboard(Key::Return);
}

bool Window::moveFirstResponder(Key key)
{
    // A field scrolled away is reached too: it is scrolled into sight as it becomes first
    // responder (Responder::becomeFirstResponder).
    std::vector<View*> inputs = viewsOnScreenFrontToBack(true);
    std::reverse(inputs.begin(), inputs.end());
    std::erase_if(inputs, [](View* view) { return !isTabStop(*view); });
    if (inputs.empty())
        return false;
    // Reading order in whole points, so that fields of one row count as one line.
    auto place = [this](View* view) {
        cg::Rect frame = view->convertRectToView(view->bounds(), this);
        return std::pair { std::round(frame.minY()), std::round(frame.minX()) };
    };
    std::stable_sort(inputs.begin(), inputs.end(), [&](View* a, View* b) { return place(a) < place(b); });
    auto count = static_cast<std::ptrdiff_t>(inputs.size());
    std::ptrdiff_t step = key == Key::Tab ? 1 : -1;
    auto current = std::find(inputs.begin(), inputs.end(), dynamic_cast<View*>(m_firstResponder));
    // Without a text input holding the focus, Tab starts at the first and BackTab at the last.
    std::ptrdiff_t index = current == inputs.end() ? (step > 0 ? -1 : count) : current - inputs.begin();
    // A field whose delegate refuses to begin editing is passed over.
    for (std::ptrdiff_t tried = 0; tried < count; ++tried) {
        index = ((index + step) % count + count) % count;
        View* next = inputs[static_cast<std::size_t>(index)];
        if (next == m_firstResponder)
            return true;
        if (!next->becomeFirstResponder())
            continue;
        // A control hears that the keyboard brought it the focus, so that its owner can open it
        // as it does for a tap (its row scrolled into sight, the value on the wheels). That may
        // rebuild the views around it: the list is not used after it.
        if (auto* control = dynamic_cast<Control*>(next); control && !dynamic_cast<TextInput*>(next)) {
            auto protector = next->sharedFromThis();
            control->sendActionsForControlEvents(ControlEvent::EditingDidBegin);
        }
        // A page enters at its first link for Tab, its last for Shift+Tab.
        if (auto* page = dynamic_cast<WebView*>(next)) {
            auto protector = next->sharedFromThis();
            page->keyPressed(key);
        }
        return true;
    }
    return true;
}

} // namespace ui
