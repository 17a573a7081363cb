/*
 * Default behaviour for the responder chain and for the one first responder a window holds. An
 * event not overridden here goes to nextResponder() until a link handles it or the chain ends,
 * where touches are dropped and keys and wheel turns return false. The first-responder methods
 * keep no state of their own: the window holds it, so outside a window they have nothing to
 * change.
 */
#include <uikit/Responder.h>

#include <uikit/Application.h>
#include <uikit/InputViewHost.h>
#include <uikit/ScrollView.h>
#include <uikit/Window.h>

namespace ui {

Responder::~Responder() = default;

bool Responder::becomeFirstResponder()
{
    // Without a window there is nowhere to record the status, so a view must be placed in one
    // before this is called.
    Window* window = responderWindow();
    if (!window || !canBecomeFirstResponder())
        return false;
    Responder* current = window->firstResponder();
    if (current == this)
        return true;
    // Asking first lets a refusal leave the window untouched, with the switching flag never
    // raised.
    if (current) {
        if (!current->canResignFirstResponder())
            return false;
        // The switch itself shows the new input: the old one resigns without the panel going
        // down in between.
        window->m_switchingFirstResponder = true;
        current->resignFirstResponder();
        window->m_switchingFirstResponder = false;
        // resignFirstResponder is virtual and may have kept the status, so the window is looked at
        // again rather than the return value.
        if (window->firstResponder() == current)
            return false;
    }
    window->setFirstResponder(this);
    // A field scrolled out of sight would take the keys typed without a sign of them.
    if (auto* view = dynamic_cast<View*>(this))
        ScrollView::scrollToShow(*view);
    return true;
}

bool Responder::resignFirstResponder()
{
    Window* window = responderWindow();
    if (!window || window->firstResponder() != this)
        return true;
    if (!canResignFirstResponder())
        return false;
    window->setFirstResponder(nullptr);
    return true;
}

bool Responder::isFirstResponder() const
{
    Window* window = responderWindow();
    return window && window->firstResponder() == this;
}

// Does nothing unless this holds the status, so another responder's input views are not replaced.
void Responder::reloadInputViews()
{
    if (isFirstResponder())
        Application::sharedApplication().inputViewHost().firstResponderChanged(this);
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (Responder* next = nextResponder())
        next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (Responder* next = nextResponder())
        next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (Responder* next = nextResponder())
        next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (Responder* next = nextResponder())
        next->touchesCancelled(touches, event);
}

bool Responder::keyPressed(Key key)
{
    if (Responder* next = nextResponder())
        return next->keyPressed(key);
    return false;
}

bool Responder::scrollWheel(double deltaX, double deltaY)
{
    if (Responder* next = nextResponder())
        return next->scrollWheel(deltaX, deltaY);
    return false;
}

// Only the Select keys are mapped: SelectWordLeft gives WordLeft, while Copy comes back as Copy.
Key keyWithoutShift(Key key)
{
    switch (key) {
    case Key::SelectLeft:
        return Key::Left;
    case Key::SelectRight:
        return Key::Right;
    case Key::SelectUp:
        return Key::Up;
    case Key::SelectDown:
        return Key::Down;
    case Key::SelectHome:
        return Key::Home;
    case Key::SelectEnd:
        return Key::End;
    case Key::SelectWordLeft:
        return Key::WordLeft;
    case Key::SelectWordRight:
        return Key::WordRight;
    case Key::SelectTextStart:
        return Key::TextStart;
    case Key::SelectTextEnd:
        return Key::TextEnd;
    default:
        return key;
    }
}

} // namespace ui
