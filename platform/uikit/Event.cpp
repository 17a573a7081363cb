/*
 * Picks an event's touches by the view or window they report, comparing pointers and keeping the
 * order of the full set; no match gives an empty set.
 */
#include <uikit/Event.h>

#include <uikit/Touch.h>
#include <uikit/View.h>
#include <uikit/Window.h>

namespace ui {

TouchSet Event::touchesForView(const View* view) const
{
    TouchSet result;
    for (const auto& touch : m_touches) {
        if (touch->view() == view)
            result.push_back(touch);
    }
    return result;
}

TouchSet Event::touchesForWindow(const Window* window) const
{
    TouchSet result;
    for (const auto& touch : m_touches) {
        if (touch->window() == window)
            result.push_back(touch);
    }
    return result;
}

} // namespace ui
