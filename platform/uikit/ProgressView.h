#pragma once

#include <memory>
#include <optional>

#include <foundation/Timer.h>
#include <graphics/Color.h>
#include <uikit/MotionTimer.h>
#include <uikit/View.h>

namespace ui {

// The platform's progress view styles, same values.
enum class ProgressViewStyle { Default = 0, Bar = 1 };

// A horizontal bar that fills from the left with the progress (0 to 1): the default style is a
// rounded grey track with a blue fill, the bar style the toolbar's flatter look. Subclasses may
// draw themselves (drawRect) and read progress(); a new progress redraws.
class ProgressView : public View {
public:
    static constexpr double kDefaultHeight = 9;
    static constexpr double kSlideSeconds = 0.25;

    // 150 x 9 points, as the platform makes it from a style.
    [[nodiscard]] static std::shared_ptr<ProgressView> create(ProgressViewStyle style = ProgressViewStyle::Default);
    [[nodiscard]] static std::shared_ptr<ProgressView> create(const cg::Rect& frame);

    [[nodiscard]] ProgressViewStyle progressViewStyle() const { return m_style; }
    void setProgressViewStyle(ProgressViewStyle style);
    [[nodiscard]] double progress() const { return m_progress; }
    // Clamped to 0..1. Animated, the fill slides to the new value over kSlideSeconds while
    // progress() already answers the new value.
    void setProgress(double progress);
    void setProgress(double progress, bool animated);
    // The share of the track drawn filled now.
    [[nodiscard]] double displayedProgress() const { return m_displayed; }
    [[nodiscard]] const std::optional<cg::Color>& progressTintColor() const { return m_progressTint; }
    void setProgressTintColor(std::optional<cg::Color> color);
    [[nodiscard]] const std::optional<cg::Color>& trackTintColor() const { return m_trackTint; }
    void setTrackTintColor(std::optional<cg::Color> color);

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "ProgressView"; }

    explicit ProgressView(const cg::Rect& frame = {}, ProgressViewStyle style = ProgressViewStyle::Default);

private:
    void setDisplayed(double value);

    ProgressViewStyle m_style;
    double m_progress { 0 };
    double m_displayed { 0 };
    double m_slideFrom { 0 };
    double m_slideStart { 0 };
    MotionTimer m_slideTimer;
    std::optional<cg::Color> m_progressTint;
    std::optional<cg::Color> m_trackTint;
};

} // namespace ui
