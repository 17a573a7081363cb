/*
 * Keeps the current and previous position of a finger in window points and converts either one to
 * a view's coordinates only when asked, so the answer follows the view's geometry at that moment.
 */
#include <uikit/Touch.h>

#include <uikit/View.h>
#include <uikit/Window.h>

namespace ui {

std::shared_ptr<Touch> Touch::create(std::shared_ptr<Window> window, cg::Point windowLocation, double timestamp, int tapCount)
{
    return std::make_shared<Touch>(std::move(window), windowLocation, timestamp, tapCount);
}

Touch::Touch(std::shared_ptr<Window> window, cg::Point windowLocation, double timestamp, int tapCount)
    : m_window(std::move(window))
    , m_location(windowLocation)
    , m_previousLocation(windowLocation)
    , m_timestamp(timestamp)
    , m_tapCount(tapCount)
{ }

void Touch::moveTo(cg::Point windowLocation, double timestamp)
{
    // Saved before the new location overwrites it; until the first move both are equal.
    m_previousLocation = m_location;
    m_location = windowLocation;
    m_timestamp = timestamp;
}

namespace {

cg::Point fromWindow(cg::Point point, const View* view)
{
    if (!view)
        return point;
    // A null source view stands for window coordinates.
    return view->convertPointFromView(point, nullptr);
}

} // namespace

cg::Point Touch::locationInView(const View* view) const { return fromWindow(m_location, view); }

cg::Point Touch::previousLocationInView(const View* view) const { return fromWindow(m_previousLocation, view); }

} // namespace ui
