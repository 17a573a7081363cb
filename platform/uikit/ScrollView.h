#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <foundation/Timer.h>
#include <uikit/Event.h>
#include <uikit/Touch.h>
#include <uikit/View.h>

namespace ui {

class ScrollViewDelegate;

// A view whose bounds origin (the content offset) moves over content larger than itself, in the
// manner of the platform's scroll view: the finger drags the content, a released fling slows at
// the deceleration rate (0.998 per millisecond by default: v(t) = v0 * rate^ms), edges
// rubber-band (half the finger's travel) and spring back, paging snaps to whole bounds widths
// and heights, and scroll indicators show while moving and fade after.
//
// Touches: the scroll view takes every touch that starts over its content (hitTest answers the
// scroll view itself, also over an inner scroll view) and hands it to the view under the
// finger, after kContentTouchDelay when delaysContentTouches (at once to an inner scroll view,
// which delays its own content). Once the finger has moved kDragThreshold points along an axis
// that scrolls, the scroll view drags and, with canCancelContentTouches, sends touchesCancelled
// to that view; without it a view that already has the touch keeps it and nothing scrolls. An
// inner scroll view between this one and the finger's view keeps the drag when it drags
// already or scrolls along the axis the finger moved most; a drag it cannot follow (across
// it, or with its scrolling off) is this one's, so a pager pages from anywhere on its page.
// A content view taken out of the scroll view while the finger is on it hears that the touch
// was cancelled, never that it ended. Only a drag or a deceleration moves content: a touch that
// finds the content at rest leaves it there, even outside its range; one that caught it moving
// lets it settle. Code that sets the offset under a dragging finger moves the content at once
// (an animated change too) and the drag goes on from there.
//
// States: idle -> tracking (finger down) -> dragging (past the threshold) -> decelerating
// (released with speed, out of bounds, or paging) -> idle; animating (setContentOffset
// animated) -> idle. A new touch stops deceleration and animation where they are, and so does
// the start of a drag (an animation begun from code under a resting finger); an offset set from
// code without animation stops them too, and the content stays where the code put it.
// Invariants (assertInvariants): dragging implies tracking; never dragging and decelerating or
// animating at once; a content view that has had touchesBegan is the current target and a
// finger is down; the count of scroll views in motion includes this one exactly while it
// decelerates or animates; while an inner scroll view has the drag this one does not drag and
// the inner one has had touchesBegan. Motion runs
// on a 60 Hz timer of the main run loop while decelerating, animating or fading the
// indicators; positions are computed from the elapsed time, so virtual time gives exact
// results. Nothing per frame depends on the content size (subclasses with thousands of rows
// lay out only what is visible in layoutSubviews, which runs after each offset change).
class ScrollView : public View {
public:
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    static constexpr double kDragThreshold = 10;
    static constexpr double kContentTouchDelay = 0.15;
    static constexpr double kAnimationSeconds = 0.3;

    [[nodiscard]] static std::shared_ptr<ScrollView> create(const cg::Rect& frame = {});
    ~ScrollView() override;

    // Non-owning: whoever sets the delegate clears it (setDelegate(nullptr)) before the delegate
    // goes away, or outlives the scroll view.
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] ScrollViewDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] cg::Size contentSize() const { return m_contentSize; }
    void setContentSize(cg::Size size);
    [[nodiscard]] cg::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(cg::Point offset);
    void setContentOffset(cg::Point offset, bool animated);
    [[nodiscard]] cg::EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const cg::EdgeInsets& inset);
    [[nodiscard]] cg::EdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(const cg::EdgeInsets& insets) { m_indicatorInsets = insets; }
    // The smallest and largest offsets at rest (insets included).
    [[nodiscard]] cg::Point minimumContentOffset() const;
    [[nodiscard]] cg::Point maximumContentOffset() const;

    // Scrolls as little as needed to show the rectangle (content coordinates).
    void scrollRectToVisible(const cg::Rect& rect, bool animated);
    // Scrolls every scroll view that holds the view, the innermost first, as little as needed
    // to show it, at once: what becomes first responder is shown before it takes a key.
    static void scrollToShow(View& view);
    // What a tap on the status bar does when scrollsToTop: asks the delegate, animates to the
    // top, tells the delegate. Returns whether it scrolled.
    bool scrollToTop();
    // The status bar's tap: scrolls to the top the one visible scroll view of the window that
    // has scrollsToTop (none when several have it, as on the platform). Returns whether one did.
    static bool scrollWindowToTop(View& window);
    [[nodiscard]] bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }

    [[nodiscard]] bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    [[nodiscard]] bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    [[nodiscard]] bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    [[nodiscard]] bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    [[nodiscard]] bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    [[nodiscard]] bool isDirectionalLockEnabled() const { return m_directionalLock; }
    void setDirectionalLockEnabled(bool enabled) { m_directionalLock = enabled; }
    [[nodiscard]] double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double rate) { m_decelerationRate = rate; }
    [[nodiscard]] bool delaysContentTouches() const { return m_delaysContentTouches; }
    void setDelaysContentTouches(bool delays) { m_delaysContentTouches = delays; }
    [[nodiscard]] bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool can) { m_canCancelContentTouches = can; }
    [[nodiscard]] bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalIndicator = shows; }
    [[nodiscard]] bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalIndicator = shows; }
    // Shows the indicators for a moment.
    void flashScrollIndicators();

    [[nodiscard]] bool isTracking() const { return m_tracking; }
    [[nodiscard]] bool isDragging() const { return m_dragging; }
    [[nodiscard]] bool isDecelerating() const { return m_decelerating; }
    // Whether an animated offset change is running.
    [[nodiscard]] bool isScrollAnimating() const { return m_animating; }
    // Whether any scroll view is decelerating or animating its offset (for code that waits
    // until the screen is still, as the test driver's settle).
    [[nodiscard]] static bool anyInMotion() { return s_inMotion > 0; }
    // Stops the process when the state breaks the invariants above.
    void assertInvariants() const;

    // For tests: the indicator layers (null until first shown) and their opacity.
    [[nodiscard]] const std::shared_ptr<Layer>& verticalIndicator() const { return m_verticalIndicator; }
    [[nodiscard]] const std::shared_ptr<Layer>& horizontalIndicator() const { return m_horizontalIndicator; }

    [[nodiscard]] View* hitTest(cg::Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    // The mouse wheel moves the content at once, within its bounds (no rubber band), and shows
    // the indicators; a turn this view cannot follow goes on to the next responder.
    bool scrollWheel(double deltaX, double deltaY) override;
    [[nodiscard]] std::string className() const override { return "ScrollView"; }

    explicit ScrollView(const cg::Rect& frame = {});

protected:
    // Called after every change of the content offset, before the delegate hears of it.
    // Subclasses that place content by the offset hook in here or in layoutSubviews.
    virtual void contentOffsetDidChange() { }
    // The view a touch at `point` (bounds coordinates) is handed to; the default is the
    // deepest view under it (this scroll view when none).
    [[nodiscard]] virtual View* contentTouchTarget(cg::Point point, const Event* event);
    // True while the scroll view hands a touch to a content view: a touch that arrives at the
    // scroll view's touch methods now is one the content passed back up the responder chain
    // (the scroll view's own handlers ignore it; overrides should too).
    [[nodiscard]] bool isForwardingContentTouch() const { return m_forwarding; }
    // The content view that has the current finger, or null.
    [[nodiscard]] View* contentTouchView() const { return m_target.get(); }

private:
    struct Axis {
        // Motion of one axis after release: free deceleration, or a critically damped spring
        // toward `target` (the edge, a page or a chosen offset). Positions from phase start.
        enum class Phase { Idle, Free, Spring } phase { Phase::Idle };
        double startPosition { 0 };
        double startVelocity { 0 };
        double startTime { 0 };
        double target { 0 };
        double omega { 10 };
    };
    struct Sample {
        cg::Point location;
        double time;
    };

    [[nodiscard]] bool scrollsHorizontally() const;
    [[nodiscard]] bool scrollsVertically() const;
    void applyOffset(cg::Point offset);
    void beginDrag();
    // Keeps the finger where it is on the content after the offset changed under a drag.
    void anchorDragAtOffset();
    void endDrag(cg::Point velocity);
    // Settles after a release: free deceleration, spring back into bounds, or a spring to the
    // target (a page, or where the delegate chose). Tells the delegate the drag ended when it
    // follows one.
    void startMotion(cg::Point velocity, std::optional<cg::Point> target, bool afterDrag);
    void stopMotion();
    void ensureTimer();
    void tick();
    // Advances one axis to `now`; returns the position and whether it still moves.
    std::pair<double, bool> stepAxis(Axis& axis, double now, double minimum, double maximum);
    void updateIndicators();
    // Keeps s_inMotion in step with this view's decelerating and animating flags.
    void updateMotionCount();
    void deliverBeganToTarget();
    void forwardToTarget(TouchPhase phase, const TouchSet& touches, const Event& event);
    void dropTarget();
    [[nodiscard]] cg::Point dragVelocity() const;
    // Where the finger is, in this view's axes (see the definition).
    [[nodiscard]] cg::Point fingerPoint(const Touch& touch) const;
    // Whether a scroll view between the finger's content view and this one follows a drag of
    // (dx, dy) itself.
    [[nodiscard]] bool innerScrollViewTakesDrag(double dx, double dy) const;

    ScrollViewDelegate* m_delegate { nullptr };
    cg::Size m_contentSize;
    cg::EdgeInsets m_contentInset;
    cg::EdgeInsets m_indicatorInsets;
    double m_decelerationRate { kDecelerationRateNormal };
    bool m_scrollEnabled { true };
    bool m_pagingEnabled { false };
    bool m_bounces { true };
    bool m_alwaysBounceVertical { false };
    bool m_alwaysBounceHorizontal { false };
    bool m_directionalLock { false };
    bool m_delaysContentTouches { true };
    bool m_canCancelContentTouches { true };
    bool m_showsHorizontalIndicator { true };
    bool m_showsVerticalIndicator { true };
    bool m_scrollsToTop { true };

    // Finger.
    bool m_tracking { false };
    bool m_dragging { false };
    std::shared_ptr<Touch> m_touch;
    cg::Point m_touchStart; // fingerPoint()
    cg::Point m_dragStartOffset;
    cg::Point m_pageAtDragStart;
    int m_lockedAxis { 0 }; // 0 none, 1 horizontal, 2 vertical
    std::vector<Sample> m_samples;
    // The view under the finger and whether it has had touchesBegan.
    std::shared_ptr<View> m_target;
    bool m_targetBegan { false };
    std::optional<Event> m_pendingEvent;
    // The current touch stopped a deceleration or an animation when it came down.
    bool m_touchCaughtMotion { false };
    ns::ScopedTimer m_delayTimer;
    bool m_forwarding { false };
    // An inner scroll view follows this finger; this one stays still until it lifts.
    bool m_innerScrollViewDrags { false };

    // Motion.
    bool m_decelerating { false };
    bool m_animating { false };
    bool m_scrollingToTop { false };
    Axis m_x;
    Axis m_y;
    cg::Point m_animationFrom;
    cg::Point m_animationTo;
    double m_animationStart { 0 };
    ns::ScopedTimer m_frameTimer;
    bool m_countedInMotion { false };
    static inline int s_inMotion { 0 };

    // Indicators.
    std::shared_ptr<Layer> m_verticalIndicator;
    std::shared_ptr<Layer> m_horizontalIndicator;
    double m_indicatorOpacity { 0 };
    double m_lastMotionTime { 0 };
};

} // namespace ui
