/*
 * Lays a view over its parent, paints a dark rounded box in the middle of it and places an
 * indicator with up to two captions inside. Setters may be called from other threads: they keep
 * their values in atomics or under m_mutex and pass the view work to the main thread through
 * onMainThread. A showing runs from show, perhaps after a grace timer, to showUsingAnimation; a
 * hiding runs from hide, perhaps after a minimum-time timer, to hideUsingAnimation and done.
 * showWhileExecuting puts a background task between the two, and cleanUp leads from its end to the
 * hiding.
 */
#include "MBProgressHUD.h"

#include <cmath>
#include <numbers>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/Exception.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <graphics/Context.h>
#include <graphics/StringDrawing.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Application.h>
#include <uikit/Device.h>
#include <uikit/Label.h>
#include <uikit/Window.h>

#include "MBRoundProgressView.h"

std::shared_ptr<MBProgressHUD> MBProgressHUD::create(const cg::Rect& frame)
{
    auto hud = std::make_shared<MBProgressHUD>(frame);
    // Setting the spinner mode always builds a new spinner: this makes the first one.
    hud->setMode(MBProgressHUDMode::Indeterminate);
    return hud;
}

MBProgressHUD::MBProgressHUD(const cg::Rect& frame)
    : View(frame)
{
    setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin
        | ui::Autoresizing::FlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(cg::Color::clearColor());
    // The overlay starts invisible and stays so until showUsingAnimation raises the alpha. The
    // labels are created here but join the view in layoutSubviews, once they have text.
    setAlpha(0);
    setTakesEveryInput(true);
    m_label = ui::Label::create(bounds());
    m_detailsLabel = ui::Label::create(bounds());
}

std::shared_ptr<MBProgressHUD> MBProgressHUD::initWithView(const std::shared_ptr<ui::View>& view)
{
    if (!view)
        throw ns::Exception(kViewIsNilException, "The view used in the MBProgressHUD initializer is nil.");
    auto hud = create(view->bounds());
    // Directly in a window the overlay has to turn itself to match the status bar; in another view
    // it takes no rotation of its own.
    if (dynamic_cast<ui::Window*>(view.get()))
        hud->setTransformForCurrentOrientation(false);
    // Registration needs sharedFromThis, which works only once a shared pointer owns the object,
    // so it can't move into the constructor.
    hud->observeOrientation();
    return hud;
}

std::shared_ptr<MBProgressHUD> MBProgressHUD::initWithWindow(const std::shared_ptr<ui::Window>& window) { return initWithView(window); }

MBProgressHUD::~MBProgressHUD()
{
    // The timer members are written under this mutex in show and hide, so they are read under it
    // here as well. Their callbacks hold weak pointers and therefore don't delay this destructor.
    std::lock_guard lock(m_mutex);
    if (m_graceTimer)
        m_graceTimer->invalidate();
    if (m_minShowTimer)
        m_minShowTimer->invalidate();
}

void MBProgressHUD::observeOrientation()
{
    std::weak_ptr<MBProgressHUD> weakSelf = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
    m_orientationObserver = ns::NotificationCenter::defaultCenter().addObserver(ui::Device::kOrientationDidChangeNotification, nullptr,
        [weakSelf](const ns::Notification&) {
            if (auto self = weakSelf.lock())
                self->deviceOrientationDidChange();
        });
}

std::shared_ptr<MBProgressHUD> MBProgressHUD::showHUDAddedTo(const std::shared_ptr<ui::View>& view, bool animated)
{
    // A null view makes initWithView throw, so it is never dereferenced on the next line.
    auto hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool MBProgressHUD::hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated)
{
    if (!view)
        return false;
    auto subviews = view->subviews();
    // Searches from the last subview backwards, so of several overlays the one added most recently
    // is hidden and the others stay. True means that one was found; its hiding may still be
    // waiting for the minimum show time or fading.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<MBProgressHUD>(*it)) {
            hud->setRemoveFromSuperViewOnHide(true);
            hud->hide(animated);
            return true;
        }
    }
    return false;
}

// On the main thread the work is done before this returns. From another thread it is merely
// queued, so a caller must not count on its effect yet.
void MBProgressHUD::onMainThread(std::function<void(MBProgressHUD&)> work)
{
    if (ns::Thread::isMainThread()) {
        work(*this);
        return;
    }
    // The platform's perform-on-main keeps its receiver alive until the call has run.
    auto self = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
    ns::RunLoop::main().perform([self, work = std::move(work)] { work(*self); });
}

// Mode, captions, progress.

void MBProgressHUD::setMode(MBProgressHUDMode mode)
{
    // Setting the current mode again is a no-op, except for Indeterminate, which goes on to
    // replace the spinner.
    if (mode == m_mode.load() && mode != MBProgressHUDMode::Indeterminate)
        return;
    m_mode = mode;
    onMainThread([](MBProgressHUD& hud) { hud.updateIndicators(); });
    onMainThread([](MBProgressHUD& hud) { hud.setNeedsLayout(); });
    onMainThread([](MBProgressHUD& hud) { hud.setNeedsDisplay(); });
}

void MBProgressHUD::updateIndicators()
{
    // The old indicator leaves first, so two never stand in the box together. CustomView without a
    // custom view falls through to the spinner.
    if (m_indicator)
        m_indicator->removeFromSuperview();
    auto mode = m_mode.load();
    if (mode == MBProgressHUDMode::Determinate) {
        m_indicator = MBRoundProgressView::initWithDefaultSize();
    } else if (mode == MBProgressHUDMode::CustomView && m_customView) {
        m_indicator = m_customView;
    } else {
        auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        m_indicator = spinner;
    }
    addSubview(m_indicator);
}

std::optional<std::string> MBProgressHUD::labelText() const
{
    std::lock_guard lock(m_mutex);
    return m_labelText;
}

void MBProgressHUD::setLabelText(std::optional<std::string> text)
{
    // The text is stored by the main-thread work itself, so after a call from another thread
    // labelText can still give the old value for a moment. The inner block releases the mutex
    // before the view is told to lay out again.
    onMainThread([text = std::move(text)](MBProgressHUD& hud) {
        {
            std::lock_guard lock(hud.m_mutex);
            hud.m_labelText = text;
        }
        hud.setNeedsLayout();
        hud.setNeedsDisplay();
    });
}

std::optional<std::string> MBProgressHUD::detailsLabelText() const
{
    std::lock_guard lock(m_mutex);
    return m_detailsLabelText;
}

void MBProgressHUD::setDetailsLabelText(std::optional<std::string> text)
{
    onMainThread([text = std::move(text)](MBProgressHUD& hud) {
        {
            std::lock_guard lock(hud.m_mutex);
            hud.m_detailsLabelText = text;
        }
        hud.setNeedsLayout();
        hud.setNeedsDisplay();
    });
}

void MBProgressHUD::setProgress(float progress)
{
    // The value is kept in other modes too, but it reaches a view only in Determinate mode.
    m_progress = progress;
    if (m_mode.load() != MBProgressHUDMode::Determinate)
        return;
    onMainThread([](MBProgressHUD& hud) { hud.updateProgress(); });
    onMainThread([](MBProgressHUD& hud) { hud.setNeedsDisplay(); });
}

void MBProgressHUD::updateProgress()
{
    // Reads m_progress when it runs instead of carrying a value along, so queued updates show the
    // latest one. An indicator that isn't a ring is left alone.
    if (auto ring = std::dynamic_pointer_cast<MBRoundProgressView>(m_indicator))
        ring->setProgress(m_progress.load());
}

std::shared_ptr<MBProgressHUDDelegate> MBProgressHUD::delegate() const { return m_delegate.lock(); }

void MBProgressHUD::setDelegate(std::weak_ptr<MBProgressHUDDelegate> delegate) { m_delegate = std::move(delegate); }

std::optional<ns::Date> MBProgressHUD::showStarted() const
{
    if (!m_hasShowStarted.load())
        return std::nullopt;
    // Kept on the monotonic clock; told as the date on the wall clock as it reads now.
    return ns::Date(ns::Clock::now() - (ns::Clock::monotonic() - m_showStarted.load()));
}

// Layout and drawing.

void MBProgressHUD::layoutSubviews()
{
    auto area = bounds();
    cg::Size indicatorSize = m_indicator ? m_indicator->bounds().size : cg::Size {};
    double iw = indicatorSize.width;
    double ih = indicatorSize.height;
    double boxWidth = iw + 2 * kMargin;
    double boxHeight = ih + 2 * kMargin;

    // Rounding down keeps the indicator on whole points before the offsets are added: 37 wide in
    // an area of 320 gives x = 141.
    cg::Rect indicatorFrame { std::floor((area.width() - iw) / 2) + m_xOffset, std::floor((area.height() - ih) / 2) + m_yOffset, iw, ih };
    if (m_indicator)
        m_indicator->setFrame(indicatorFrame);

    auto [labelText, detailsText] = [&] {
        std::lock_guard lock(m_mutex);
        return std::pair { m_labelText, m_detailsLabelText };
    }();

    // A caption without text leaves the box; the platform left its old text standing there.
    auto measure = [&](const std::string& text, const cg::Font& font) {
        auto size = cg::sizeWithFont(text, font);
        // Text too wide for the area less two margins is cut to the area less four. The box adds
        // two margins to that width, so it still ends one margin short of the area on both sides.
        double width = size.width <= area.width() - 2 * kMargin ? size.width : area.width() - 4 * kMargin;
        return cg::Size { width, size.height };
    };
    auto setUp = [](ui::Label& label, const cg::Font& font, const std::string& text) {
        label.setFont(font);
        label.setAdjustsFontSizeToFitWidth(false);
        label.setTextAlignment(cg::TextAlignment::Center);
        label.setOpaque(false);
        label.setBackgroundColor(cg::Color::clearColor());
        label.setTextColor(cg::Color::whiteColor());
        label.setText(text);
    };

    if (labelText) {
        auto [lw, lh] = measure(*labelText, m_labelFont);
        setUp(*m_label, m_labelFont, *labelText);
        if (boxWidth < lw + 2 * kMargin)
            boxWidth = lw + 2 * kMargin;
        boxHeight += lh + kPadding;
        // The box grows by the caption's height plus the padding, and the indicator rises by half
        // of that. With a caption 20 high and, say, a padding of 4, the box gains 24 and the
        // indicator moves up 12.
        indicatorFrame.origin.y -= std::floor(lh / 2 + kPadding / 2);
        if (m_indicator)
            m_indicator->setFrame(indicatorFrame);
        // The vertical offset is already contained in the indicator's frame, so only the
        // horizontal one is added here.
        cg::Rect labelFrame { std::floor((area.width() - lw) / 2) + m_xOffset, std::floor(indicatorFrame.y() + ih + kPadding), lw, lh };
        m_label->setFrame(labelFrame);
        addSubview(m_label);

        // Details depend on a caption: without label text the outer else branch removes both
        // labels, even if details text is set.
        if (detailsText) {
            auto [dw, dh] = measure(*detailsText, m_detailsLabelFont);
            setUp(*m_detailsLabel, m_detailsLabelFont, *detailsText);
            if (boxWidth < dw + 2 * kMargin)
                boxWidth = dw + 2 * kMargin;
            boxHeight += dh + kPadding;
            // The same half-step again, this time for the indicator and the caption together,
            // which makes room for the details below them.
            double shift = std::floor(dh / 2 + kPadding / 2);
            indicatorFrame.origin.y -= shift;
            if (m_indicator)
                m_indicator->setFrame(indicatorFrame);
            labelFrame.origin.y -= shift;
            m_label->setFrame(labelFrame);
            m_detailsLabel->setFrame({ std::floor((area.width() - dw) / 2) + m_xOffset, labelFrame.y() + lh + kPadding, dw, dh });
            addSubview(m_detailsLabel);
        } else {
            m_detailsLabel->removeFromSuperview();
        }
    } else {
        m_label->removeFromSuperview();
        m_detailsLabel->removeFromSuperview();
    }

    // Moving subviews needs no new painting, but the box is painted by this view itself and so has
    // to be redrawn when its size changes.
    if (boxWidth != m_width || boxHeight != m_height) {
        m_width = static_cast<float>(boxWidth);
        m_height = static_cast<float>(boxHeight);
        setNeedsDisplay();
    }
}

void MBProgressHUD::drawRect(cg::Context& context, const cg::Rect&)
{
    auto area = bounds();
    // Uses the same centre and offsets as layoutSubviews, so the box stays behind its contents.
    // The rest of the view remains clear.
    cg::Rect box { (area.width() - m_width) / 2 + m_xOffset, (area.height() - m_height) / 2 + m_yOffset, m_width, m_height };
    fillRoundedRect(context, box);
}

void MBProgressHUD::fillRoundedRect(cg::Context& context, const cg::Rect& rect) const
{
    constexpr double pi = std::numbers::pi;
    constexpr double r = kCornerRadius;
    context.setFillColor(cg::Color::colorWithWhite(0, m_opacity));
    context.beginPath();
    // The path starts on the top edge just past the left corner and goes round by the top right,
    // bottom right, bottom left and top left. With y pointing down, 3π/2 is the top of a circle
    // and 0 its right side; addArc draws the straight edge from the previous corner to its own
    // start.
    context.moveToPoint(rect.minX() + r, rect.minY());
    context.addArc(rect.maxX() - r, rect.minY() + r, r, 3 * pi / 2, 0, 0);
    context.addArc(rect.maxX() - r, rect.maxY() - r, r, 0, pi / 2, 0);
    context.addArc(rect.minX() + r, rect.maxY() - r, r, pi / 2, pi, 0);
    context.addArc(rect.minX() + r, rect.minY() + r, r, pi, 3 * pi / 2, 0);
    context.closePath();
    context.fillPath();
}

// Showing and hiding.

void MBProgressHUD::show(bool animated)
{
    // Remembered because the showing or hiding may happen later, from a timer or on the main
    // thread, and reads the choice from here.
    m_useAnimation = animated;
    // With a grace time nothing appears yet. When the timer fires, handleGraceTimer goes on only
    // if m_taskInProgress is set, so a plain show with a grace time needs that flag as well.
    if (m_graceTime.load() > 0) {
        std::weak_ptr<MBProgressHUD> weakSelf = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
        auto timer = ns::Timer::scheduled(m_graceTime.load(), false, [weakSelf](ns::Timer&) {
            if (auto self = weakSelf.lock())
                self->handleGraceTimer();
        });
        std::lock_guard lock(m_mutex);
        m_graceTimer = std::move(timer);
        return;
    }
    showNow();
}

void MBProgressHUD::showNow()
{
    onMainThread([](MBProgressHUD& hud) {
        hud.setNeedsDisplay();
        hud.showUsingAnimation(hud.m_useAnimation.load());
    });
}

void MBProgressHUD::handleGraceTimer()
{
    // A task that ended within the grace time never makes the box appear.
    if (m_taskInProgress.load())
        showNow();
}

void MBProgressHUD::showUsingAnimation(bool animated)
{
    setAlpha(0);
    bool zoom = animated && m_animationType == MBProgressHUDAnimation::Zoom;
    // Zoom begins at one and a half times the size and shrinks to normal. The scale is combined
    // with the stored rotation, so an overlay in a turned window keeps its direction.
    if (zoom)
        setTransform(m_rotationTransform.concat(cg::AffineTransform::makeScale(1.5, 1.5)));
    // The time is written before the flag, so a reader on another thread that sees the flag also
    // finds a valid time.
    m_showStarted = ns::Clock::monotonic();
    m_hasShowStarted = true;
    if (!animated) {
        setAlpha(1);
        return;
    }
    ui::View::animateWithDuration(kAnimationSeconds, [this, zoom] {
        setAlpha(1);
        if (zoom)
            setTransform(m_rotationTransform);
    });
}

void MBProgressHUD::hide(bool animated)
{
    m_useAnimation = animated;
    double minimum = m_minShowTime.load();
    // An overlay that was never shown has no start time to measure from and is hidden without
    // waiting.
    if (minimum > 0 && m_hasShowStarted.load()) {
        double shown = ns::Clock::monotonic() - m_showStarted.load();
        if (shown < minimum) {
            std::weak_ptr<MBProgressHUD> weakSelf = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
            // Waits for the remainder only: with a minimum of 2 seconds and 0.5 already shown, the
            // timer runs for 1.5. It reads m_useAnimation when it fires, so a later call's choice
            // wins.
            auto timer = ns::Timer::scheduled(minimum - shown, false, [weakSelf](ns::Timer&) {
                if (auto self = weakSelf.lock())
                    self->hideUsingAnimation(self->m_useAnimation.load());
            });
            std::lock_guard lock(m_mutex);
            m_minShowTimer = std::move(timer);
            return;
        }
    }
    onMainThread([](MBProgressHUD& hud) { hud.hideUsingAnimation(hud.m_useAnimation.load()); });
}

void MBProgressHUD::hideUsingAnimation(bool animated)
{
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    std::weak_ptr<MBProgressHUD> weakSelf = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
    ui::View::animateWithDuration(
        kAnimationSeconds,
        [this] {
            if (m_animationType == MBProgressHUDAnimation::Zoom)
                setTransform(m_rotationTransform.concat(cg::AffineTransform::makeScale(0.5, 0.5)));
            // The fade stops just above 0 and done sets the final 0. UIKit's hit testing passes
            // over views that are almost fully transparent, so the overlay goes on taking touches
            // while it fades.
            setAlpha(0.02);
        },
        [weakSelf](bool finished) {
            // A show that took over during the fade replaces this animation; finishing the
            // hide then would blank the box that was just shown.
            if (auto self = weakSelf.lock(); self && finished)
                self->done();
        });
}

void MBProgressHUD::done()
{
    // The delegate's callback or the removal from the superview may release the last outside
    // reference; this one keeps the object alive to the end of the method.
    auto protector = sharedFromThis();
    setAlpha(0);
    // The delegate is told first, so the overlay is still in its superview during hudWasHidden
    // unless something else has removed it.
    if (auto delegate = m_delegate.lock())
        delegate->hudWasHidden();
    if (m_removeFromSuperViewOnHide.load())
        removeFromSuperview();
}

// Running a task.

void MBProgressHUD::showWhileExecuting(std::function<void()> task, bool animated)
{
    m_task = std::move(task);
    // Has to be set before show, as the grace timer asks this flag whether the box is still
    // wanted.
    m_taskInProgress = true;
    // The task keeps the overlay (and so the work) alive until cleanUp has run, as the
    // platform's strong target and object do.
    auto self = std::static_pointer_cast<MBProgressHUD>(sharedFromThis());
    // The background thread works on its own copy, because cleanUp clears m_task on the main
    // thread.
    auto work = m_task;
    // Long work asks BackgroundTask::currentTaskCancelled() between its steps; cancelled (the
    // quit), it posts no clean-up, for no screen is left to show it.
    ns::BackgroundTask::run("ProgressTask", [self, work](const ns::BackgroundTask::Token& token) {
        if (work)
            work();
        if (token.isCancelled())
            return;
        // The clean-up is queued on the main loop, so when this method is called on the main
        // thread even a very short task is cleaned up after the show below.
        ns::RunLoop::main().perform([self] { self->cleanUp(); });
    });
    show(animated);
}

void MBProgressHUD::cleanUp()
{
    // Clearing the flag before hiding makes a grace timer that is still pending do nothing when it
    // fires.
    m_taskInProgress = false;
    m_task = nullptr;
    hide(m_useAnimation.load());
}

// Orientation.

void MBProgressHUD::setTransformForCurrentOrientation(bool animated)
{
    double degrees = 0;
    switch (ui::Application::sharedApplication().statusBarOrientation()) {
    case ui::InterfaceOrientation::LandscapeLeft:
        degrees = -90;
        break;
    case ui::InterfaceOrientation::LandscapeRight:
        degrees = 90;
        break;
    case ui::InterfaceOrientation::PortraitUpsideDown:
        degrees = 180;
        break;
    case ui::InterfaceOrientation::Portrait:
        break;
    }
    // The angle is converted to radians, so 90 degrees becomes π/2. The rotation is kept in a
    // member because the zoom animations build their transforms on it.
    m_rotationTransform = cg::AffineTransform::makeRotation(degrees * std::numbers::pi / 180);
    if (animated)
        ui::View::animateWithDuration(0.2, [this] { setTransform(m_rotationTransform); });
    else
        setTransform(m_rotationTransform);
}

void MBProgressHUD::deviceOrientationDidChange()
{
    // An overlay that isn't in a view has no bounds to follow. Otherwise it takes the parent's new
    // bounds and is repainted, since the box is centred in them.
    auto* parent = superview();
    if (!parent)
        return;
    if (dynamic_cast<ui::Window*>(parent))
        setTransformForCurrentOrientation(true);
    setFrame(parent->bounds());
    setNeedsDisplay();
}
