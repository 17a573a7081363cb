#pragma once

#include <memory>
#include <optional>

#include <uikit/OnScreenTimer.h>
#include <uikit/View.h>

namespace ui {

// The platform's activity indicator styles, same values.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// The spinner: twelve spokes whose brightness runs round once a second while animating, on the
// main run loop's clock. Its size follows the style (37 points for the large one, 20 for the
// others). Hidden while stopped when hidesWhenStopped (the default), so a new spinner is hidden
// until started. A started spinner that cannot be seen (hidden, faded out with an ancestor, off
// window, the application in the background) neither turns nor redraws until it shows again.
class ActivityIndicatorView : public View {
public:
    static constexpr int kSpokes = 12;

    [[nodiscard]] static std::shared_ptr<ActivityIndicatorView> create(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    [[nodiscard]] ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    [[nodiscard]] bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    // The spokes' colour; none: the style's (white or grey).
    [[nodiscard]] const std::optional<cg::Color>& color() const { return m_color; }
    void setColor(std::optional<cg::Color> color);

    void startAnimating();
    void stopAnimating();
    // Started (turning whenever it is on screen).
    [[nodiscard]] bool isAnimating() const { return m_ticker.isStarted(); }
    // Started and on screen: its spokes turn now.
    [[nodiscard]] bool isTurning() const { return m_ticker.isTicking(); }
    // The brightest spoke now (0 = twelve o'clock, clockwise).
    [[nodiscard]] int currentStep() const { return m_step; }

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "ActivityIndicatorView"; }
    // "animating", "paused" (started but unseen, so not turning) or "stopped".
    [[nodiscard]] std::string describeExtra() const override { return isTurning() ? "animating" : isAnimating() ? "paused" : "stopped"; }

    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

private:
    void advance();

    ActivityIndicatorViewStyle m_style;
    std::optional<cg::Color> m_color;
    bool m_hidesWhenStopped { true };
    int m_step { 0 };
    OnScreenTimer m_ticker;
};

} // namespace ui
