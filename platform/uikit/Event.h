#pragma once

#include <memory>
#include <vector>

#include <uikit/Forward.h>
#include <uikit/Responder.h>

namespace ui {

// A touch event: the touches that changed, and all touches on the screen at the time. A value
// that the application builds for each change and hands to the responders.
class Event {
public:
    enum class Type { Touches = 0, Motion = 1, RemoteControl = 2 };

    Event(TouchSet allTouches, double timestamp)
        : m_touches(std::move(allTouches))
        , m_timestamp(timestamp)
    { }

    [[nodiscard]] Type type() const { return Type::Touches; }
    [[nodiscard]] double timestamp() const { return m_timestamp; }
    [[nodiscard]] const TouchSet& allTouches() const { return m_touches; }
    // The touches whose hit view is `view`.
    [[nodiscard]] TouchSet touchesForView(const View* view) const;
    [[nodiscard]] TouchSet touchesForWindow(const Window* window) const;

private:
    TouchSet m_touches;
    double m_timestamp { 0 };
};

} // namespace ui
