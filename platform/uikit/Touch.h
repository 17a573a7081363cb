#pragma once

#include <memory>

#include <graphics/Geometry.h>
#include <uikit/Forward.h>

namespace ui {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// One finger on the screen, from began to ended or cancelled: the same object travels through
// all phases of that finger. The view is the one hit when it began (kept alive while the touch
// lives); locations are kept in window points and converted on demand. Made by the application
// (or an injector) and passed to the responders; main thread only.
class Touch {
public:
    [[nodiscard]] static std::shared_ptr<Touch> create(std::shared_ptr<Window> window, cg::Point windowLocation, double timestamp,
        int tapCount = 1);

    [[nodiscard]] TouchPhase phase() const { return m_phase; }
    [[nodiscard]] int tapCount() const { return m_tapCount; }
    // Seconds of ns::Clock::monotonic() at the last change.
    [[nodiscard]] double timestamp() const { return m_timestamp; }
    [[nodiscard]] View* view() const { return m_view.get(); }
    [[nodiscard]] const std::shared_ptr<View>& viewPointer() const { return m_view; }
    [[nodiscard]] Window* window() const { return m_window.get(); }

    // The location in the view's bounds coordinates (the window's when view is null).
    [[nodiscard]] cg::Point locationInView(const View* view) const;
    [[nodiscard]] cg::Point previousLocationInView(const View* view) const;
    [[nodiscard]] cg::Point windowLocation() const { return m_location; }

    // For the code that delivers touches.
    void setPhase(TouchPhase phase) { m_phase = phase; }
    void setView(std::shared_ptr<View> view) { m_view = std::move(view); }
    void moveTo(cg::Point windowLocation, double timestamp);
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }
    void setTapCount(int count) { m_tapCount = count; }

    Touch(std::shared_ptr<Window> window, cg::Point windowLocation, double timestamp, int tapCount);

private:
    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_view;
    cg::Point m_location;
    cg::Point m_previousLocation;
    double m_timestamp { 0 };
    int m_tapCount { 1 };
    TouchPhase m_phase { TouchPhase::Began };
};

} // namespace ui
