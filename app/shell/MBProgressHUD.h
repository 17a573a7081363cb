#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <foundation/NotificationCenter.h>
#include <foundation/Timer.h>
#include <graphics/AffineTransform.h>
#include <graphics/Font.h>
#include <uikit/View.h>

#include "MBProgressHUDDelegate.h"

namespace ui {
class Label;
class Window;
} // namespace ui

enum class MBProgressHUDMode { Indeterminate = 0, Determinate = 1, CustomView = 2 };
enum class MBProgressHUDAnimation { Fade = 0, Zoom = 1 };

// The progress overlay: a transparent view over a whole window or view with a dark, rounded,
// translucent box in its centre holding an indicator (spinner, MBRoundProgressView ring or a
// custom view) and up to two captions. Long jobs show it; it can run a task on a thread of its
// own and hide when the task ends.
//
// States: hidden (alpha 0, input passes through) -> show() -> [grace time: waiting; the timer
// shows only while a task runs] -> shown (alpha 1, showStarted set) -> hide() -> [minimum show
// time not reached: waiting] -> fading (0.3 s to alpha 0.02) -> done() -> hidden (and removed
// from its superview with removeFromSuperViewOnHide). From the start of its fade in to the end
// of its fade out it takes every input of its window (ui::View::setTakesEveryInput): the touches
// inside it and every key, so that nothing under it (a back button's Escape, a row's second
// click) can start or leave anything while its work runs.
//
// Threads: show, hide, setMode, setLabelText, setDetailsLabelText and setProgress may be called
// from any thread; from another thread they hand their view work to the main thread without
// waiting, in call order. mode, progress and useAnimation are stored at once on the calling
// thread, the caption texts on the main thread. Everything else belongs to the main thread.
class MBProgressHUD : public ui::View {
public:
    static constexpr const char* kViewIsNilException = "MBProgressHUDViewIsNillException";
    static constexpr double kMargin = 20;
    static constexpr double kPadding = 4;
    static constexpr double kCornerRadius = 10;
    static constexpr double kAnimationSeconds = 0.30;

    // initWithView: an overlay over the view's bounds (not yet added to it). Raises
    // "MBProgressHUDViewIsNillException" for no view. Over a window it takes the status bar's
    // rotation at once.
    [[nodiscard]] static std::shared_ptr<MBProgressHUD> initWithView(const std::shared_ptr<ui::View>& view);
    [[nodiscard]] static std::shared_ptr<MBProgressHUD> initWithWindow(const std::shared_ptr<ui::Window>& window);
    // initWithFrame: the defaults, spinner mode.
    [[nodiscard]] static std::shared_ptr<MBProgressHUD> create(const cg::Rect& frame);

    // Makes one over the view, adds it and shows it.
    static std::shared_ptr<MBProgressHUD> showHUDAddedTo(const std::shared_ptr<ui::View>& view, bool animated);
    // Hides the last overlay among the view's subviews (removing it once hidden); false when
    // there is none.
    static bool hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated);

    ~MBProgressHUD() override;

    void show(bool animated);
    void hide(bool animated);
    // Runs the task on a new thread, shows the overlay meanwhile and hides it (on the main
    // thread) when the task returns. The overlay keeps itself and the task alive until then.
    void showWhileExecuting(std::function<void()> task, bool animated);

    [[nodiscard]] MBProgressHUDMode mode() const { return m_mode.load(); }
    void setMode(MBProgressHUDMode mode);
    [[nodiscard]] std::optional<std::string> labelText() const;
    void setLabelText(std::optional<std::string> text);
    [[nodiscard]] std::optional<std::string> detailsLabelText() const;
    void setDetailsLabelText(std::optional<std::string> text);
    [[nodiscard]] float progress() const { return m_progress.load(); }
    void setProgress(float progress);

    [[nodiscard]] MBProgressHUDAnimation animationType() const { return m_animationType; }
    void setAnimationType(MBProgressHUDAnimation type) { m_animationType = type; }
    [[nodiscard]] std::shared_ptr<MBProgressHUDDelegate> delegate() const;
    // Not owned.
    void setDelegate(std::weak_ptr<MBProgressHUDDelegate> delegate);
    [[nodiscard]] float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    [[nodiscard]] const cg::Font& labelFont() const { return m_labelFont; }
    void setLabelFont(const cg::Font& font) { m_labelFont = font; }
    [[nodiscard]] const cg::Font& detailsLabelFont() const { return m_detailsLabelFont; }
    void setDetailsLabelFont(const cg::Font& font) { m_detailsLabelFont = font; }
    [[nodiscard]] float xOffset() const { return m_xOffset; }
    void setXOffset(float offset) { m_xOffset = offset; }
    [[nodiscard]] float yOffset() const { return m_yOffset; }
    void setYOffset(float offset) { m_yOffset = offset; }
    [[nodiscard]] float graceTime() const { return m_graceTime.load(); }
    void setGraceTime(float seconds) { m_graceTime = seconds; }
    [[nodiscard]] float minShowTime() const { return m_minShowTime.load(); }
    void setMinShowTime(float seconds) { m_minShowTime = seconds; }
    [[nodiscard]] bool removeFromSuperViewOnHide() const { return m_removeFromSuperViewOnHide.load(); }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeFromSuperViewOnHide = remove; }
    [[nodiscard]] const std::shared_ptr<ui::View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<ui::View> view) { m_customView = std::move(view); }
    [[nodiscard]] bool taskInProgress() const { return m_taskInProgress.load(); }
    [[nodiscard]] bool useAnimation() const { return m_useAnimation.load(); }
    // Nothing until the box first appears.
    [[nodiscard]] std::optional<ns::Date> showStarted() const;

    // The box's size, computed by the layout.
    [[nodiscard]] float width() const { return m_width; }
    [[nodiscard]] float height() const { return m_height; }
    [[nodiscard]] const std::shared_ptr<ui::View>& indicator() const { return m_indicator; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& label() const { return m_label; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& detailsLabel() const { return m_detailsLabel; }
    [[nodiscard]] const cg::AffineTransform& rotationTransform() const { return m_rotationTransform; }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "MBProgressHUD"; }

    explicit MBProgressHUD(const cg::Rect& frame);

private:
    // Runs the steps on the main thread: now when called there, else posted without waiting.
    void onMainThread(std::function<void(MBProgressHUD&)> work);
    void updateIndicators();
    void updateProgress();
    void showNow();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void handleGraceTimer();
    void cleanUp();
    void done();
    void fillRoundedRect(cg::Context& context, const cg::Rect& rect) const;
    void deviceOrientationDidChange();
    void setTransformForCurrentOrientation(bool animated);
    void observeOrientation();

    std::atomic<MBProgressHUDMode> m_mode { MBProgressHUDMode::Indeterminate };
    MBProgressHUDAnimation m_animationType { MBProgressHUDAnimation::Fade };
    std::function<void()> m_task;
    std::atomic<bool> m_useAnimation { false };
    float m_xOffset { 0 };
    float m_yOffset { 0 };
    float m_width { 0 };
    float m_height { 0 };
    std::atomic<bool> m_taskInProgress { false };
    std::atomic<float> m_graceTime { 0 };
    std::atomic<float> m_minShowTime { 0 };
    std::shared_ptr<ns::Timer> m_graceTimer;
    std::shared_ptr<ns::Timer> m_minShowTimer;
    // Seconds of the monotonic clock when the box appeared.
    std::atomic<double> m_showStarted { 0 };
    std::atomic<bool> m_hasShowStarted { false };
    std::shared_ptr<ui::View> m_indicator;
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::Label> m_detailsLabel;
    std::atomic<float> m_progress { 0 };
    std::weak_ptr<MBProgressHUDDelegate> m_delegate;
    // Guards the caption texts and the timers, which other threads may touch.
    mutable std::mutex m_mutex;
    std::optional<std::string> m_labelText;
    std::optional<std::string> m_detailsLabelText;
    float m_opacity { 0.8f };
    cg::Font m_labelFont { cg::Font::boldSystemFontOfSize(16) };
    cg::Font m_detailsLabelFont { cg::Font::boldSystemFontOfSize(12) };
    std::atomic<bool> m_removeFromSuperViewOnHide { false };
    std::shared_ptr<ui::View> m_customView;
    cg::AffineTransform m_rotationTransform;
    ns::NotificationCenter::Token m_orientationObserver;
};
