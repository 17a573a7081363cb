/*
 * Scrolling moves the view's bounds origin: a drag, a wheel turn, an animation or a deceleration
 * works out an offset and hands it to applyOffset, which moves the bounds and tells the subclass
 * and the delegate. Touches arrive here first through hitTest and go on to the content, possibly
 * after a delay, until movement passes the drag threshold; then the content's touch is cancelled
 * and the drag begins. On release endDrag may choose a resting place and startMotion plans both
 * axes, which tick steps from a repeating timer until motion is over and the indicators have
 * faded. A change to m_decelerating or m_animating must be followed by updateMotionCount.
 */
#include <uikit/ScrollView.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <foundation/Clock.h>
#include <foundation/Verify.h>
#include <uikit/Animation.h>
#include <uikit/Layer.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
// Below this speed (points per second) a fling has come to rest.
constexpr double kRestVelocity = 10;
constexpr double kMaximumVelocity = 8000;
// A release faster than this turns a page even when less than half of it was dragged.
constexpr double kPagingVelocity = 250;
// Seconds of finger movement, counted back from the latest sample, that decide the release speed.
constexpr double kVelocityWindow = 0.1;
// Spring rates per second for stepAxis: the distance left shrinks with exp(-omega * t), so a
// larger value settles sooner. Pages therefore settle a little faster than a bounce.
constexpr double kBounceOmega = 10;
constexpr double kPagingOmega = 12;
constexpr double kIndicatorThickness = 3;
constexpr double kIndicatorMinimumLength = 7;
constexpr double kIndicatorMargin = 2;
constexpr double kIndicatorFadeDelay = 0.3;
constexpr double kIndicatorFadeSeconds = 0.2;

// The offset the finger would give without the rubber band, from the one on screen.
double unbanded(double offset, double minimum, double maximum)
{
    if (offset < minimum)
        return minimum - (minimum - offset) * 2;
    if (offset > maximum)
        return maximum + (offset - maximum) * 2;
    return offset;
}

// Beyond the range only half of the finger's travel shows: with a range of 0 to 500, a raw offset
// of -40 gives -20 and 540 gives 520. Without bouncing the offset stops at the edge. unbanded
// reverses the bouncing case, turning -20 back into -40, so the factor in one must match the
// divisor in the other.
double banded(double raw, double minimum, double maximum, bool bounces)
{
    if (raw < minimum)
        return bounces ? minimum - (minimum - raw) / 2 : minimum;
    if (raw > maximum)
        return bounces ? maximum + (raw - maximum) / 2 : maximum;
    return raw;
}

} // namespace

std::shared_ptr<ScrollView> ScrollView::create(const cg::Rect& frame) { return std::make_shared<ScrollView>(frame); }

ScrollView::ScrollView(const cg::Rect& frame)
    : View(frame)
{
    setClipsToBounds(true);
}

ScrollView::~ScrollView()
{
    // A view destroyed in mid-motion gives back its share of the static count, which would
    // otherwise stay too high for good.
    if (m_countedInMotion)
        --s_inMotion;
}

// These rules hold between operations, not at each statement inside one: touchesBegan, for
// example, sets m_touch just before m_tracking.
void ScrollView::assertInvariants() const
{
    VERIFY(!m_dragging || m_tracking, "dragging without tracking a touch");
    VERIFY(!m_dragging || !(m_decelerating || m_animating), "dragging while decelerating or animating");
    VERIFY(!m_targetBegan || (m_target && m_touch), "a touch began in a target that is gone");
    VERIFY(m_tracking == (m_touch != nullptr), "tracking does not match the touch held");
    VERIFY(m_countedInMotion == (m_decelerating || m_animating), "the in-motion count is out of step");
    VERIFY(s_inMotion >= 0, "more scroll views left motion than entered it");
    VERIFY(!m_innerScrollViewDrags || (!m_dragging && m_targetBegan), "an inner scroll view drags while this one does too");
}

// m_countedInMotion remembers whether this view is already in s_inMotion, so repeated calls count
// it once. Going straight from a deceleration to an animation without a call in between changes
// nothing.
void ScrollView::updateMotionCount()
{
    bool moving = m_decelerating || m_animating;
    if (moving == m_countedInMotion)
        return;
    m_countedInMotion = moving;
    s_inMotion += moving ? 1 : -1;
}

// The offset is left alone even when the new size puts it outside the range; only the indicators
// follow. Content that shrank stays where it is until something scrolls it.
void ScrollView::setContentSize(cg::Size size)
{
    DEBUG_ASSERT_INVARIANTS();
    if (m_contentSize == size)
        return;
    m_contentSize = size;
    updateIndicators();
}

void ScrollView::setContentInset(const cg::EdgeInsets& inset)
{
    DEBUG_ASSERT_INVARIANTS();
    if (m_contentInset == inset)
        return;
    m_contentInset = inset;
    updateIndicators();
}

cg::Point ScrollView::minimumContentOffset() const { return { -m_contentInset.left, -m_contentInset.top }; }

// For content 1000 high with a bottom inset of 50 in a view 400 high the largest y is 650. Content
// too short to fill the view gets the minimum as its maximum too, so the range is never reversed,
// which std::clamp requires of its bounds.
cg::Point ScrollView::maximumContentOffset() const
{
    cg::Point minimum = minimumContentOffset();
    cg::Size size = bounds().size;
    return { std::max(minimum.x, m_contentSize.width + m_contentInset.right - size.width),
        std::max(minimum.y, m_contentSize.height + m_contentInset.bottom - size.height) };
}

// A locked axis of 1 means horizontal and 2 vertical, so here a vertical lock rules scrolling out.
// The small tolerance keeps rounding in the sizes from making content that just fits scrollable.
// Content that fits still scrolls when it may bounce and is told to do so always.
bool ScrollView::scrollsHorizontally() const
{
    if (!m_scrollEnabled)
        return false;
    if (m_directionalLock && m_lockedAxis == 2)
        return false;
    return m_contentSize.width + m_contentInset.left + m_contentInset.right > bounds().width() + 1e-6
        || (m_bounces && m_alwaysBounceHorizontal);
}

bool ScrollView::scrollsVertically() const
{
    if (!m_scrollEnabled)
        return false;
    if (m_directionalLock && m_lockedAxis == 1)
        return false;
    return m_contentSize.height + m_contentInset.top + m_contentInset.bottom > bounds().height() + 1e-6
        || (m_bounces && m_alwaysBounceVertical);
}

// The offset is taken as given, without clamping to the range.
void ScrollView::setContentOffset(cg::Point offset)
{
    applyOffset(offset);
    // The finger keeps dragging from where the content now is. Without a drag, code that places
    // the content takes it from a deceleration or an animation under way, which would otherwise
    // carry it on to the old target at the next frame. (Stopped after the move, so a delegate
    // that settles on the deceleration's end finds the content where the code put it.)
    if (m_dragging)
        anchorDragAtOffset();
    else
        stopMotion();
}

void ScrollView::setContentOffset(cg::Point offset, bool animated)
{
    DEBUG_ASSERT_INVARIANTS();
    // A finger that drags owns the motion: the content goes there at once and the drag goes on
    // from it, rather than an animation fighting the finger.
    if (!animated || m_dragging) {
        setContentOffset(offset);
        return;
    }
    // Stopped before the comparison below, since the delegate may hear of a deceleration's end
    // here and move the content itself.
    stopMotion();
    if (offset == contentOffset()) {
        // Nothing to animate: the platform still reports the (empty) animation's end.
        if (m_delegate) {
            // The delegate may let go of the last other reference to this view; the protector
            // keeps it alive until the call returns.
            auto protector = sharedFromThis();
            m_delegate->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    m_animating = true;
    // Both ends are fixed here and tick interpolates by the time elapsed, so a late frame skips
    // ahead instead of making the animation longer.
    m_animationFrom = contentOffset();
    m_animationTo = offset;
    m_animationStart = ns::Clock::monotonic();
    m_lastMotionTime = m_animationStart;
    m_indicatorOpacity = 1;
    updateMotionCount();
    ensureTimer();
}

// Chooses the drag's start so that the next move computes the present offset again. With the
// finger 30 points past m_touchStart and the content just placed at 200, the start becomes 230,
// and touchesMoved then gets 230 - 30 = 200. The offset is unbanded first because touchesMoved
// bands its result.
void ScrollView::anchorDragAtOffset()
{
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    // The newest sample is where the finger was last seen; with none yet, it is still at its
    // start.
    cg::Point finger = m_samples.empty() ? m_touchStart : m_samples.back().location;
    cg::Point offset = contentOffset();
    m_dragStartOffset = { unbanded(offset.x, minimum.x, maximum.x) + (finger.x - m_touchStart.x),
        unbanded(offset.y, minimum.y, maximum.y) + (finger.y - m_touchStart.y) };
}

// The single place where scrolling moves the bounds. An unchanged offset returns early, so the
// delegate hears only of real movement. The delegate comes last, when bounds, indicators and the
// subclass are up to date, and it may scroll again from its callback; callers that go on
// afterwards must read their state anew.
void ScrollView::applyOffset(cg::Point offset)
{
    cg::Rect b = bounds();
    if (b.origin == offset)
        return;
    auto protector = sharedFromThis();
    setBounds({ offset, b.size });
    // Subclasses place what shows at the new offset; the platform lays out on every scroll.
    setNeedsLayout();
    updateIndicators();
    contentOffsetDidChange();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
}

// Moves by the least distance that shows the rectangle. With 400 points visible from 0, a
// rectangle from 300 to 500 gives an offset of 100. The far edge is tested before the near one, so
// for a rectangle larger than the view the left and top edges win.
void ScrollView::scrollRectToVisible(const cg::Rect& rect, bool animated)
{
    DEBUG_ASSERT_INVARIANTS();
    cg::Rect visible = bounds();
    cg::Point offset = visible.origin;
    if (rect.maxX() > offset.x + visible.width())
        offset.x = rect.maxX() - visible.width();
    if (rect.minX() < offset.x)
        offset.x = rect.minX();
    if (rect.maxY() > offset.y + visible.height())
        offset.y = rect.maxY() - visible.height();
    if (rect.minY() < offset.y)
        offset.y = rect.minY();
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    // A rectangle reaching outside the content must not pull the view beyond its range.
    offset.x = std::clamp(offset.x, minimum.x, maximum.x);
    offset.y = std::clamp(offset.y, minimum.y, maximum.y);
    if (offset == contentOffset())
        return;
    setContentOffset(offset, animated);
}

// Goes through all the scroll views around the view, innermost first. The rectangle is converted
// anew for each of them, because scrolling an inner one has moved the view within the outer ones.
// The jumps are not animated, so these conversions see final positions.
void ScrollView::scrollToShow(View& view)
{
    for (View* ancestor = view.superview(); ancestor; ancestor = ancestor->superview()) {
        auto* scrollView = dynamic_cast<ScrollView*>(ancestor);
        if (!scrollView)
            continue;
        // Wholly shown: left alone, even where the content is not measured yet.
        cg::Rect rect = view.convertRectToView(view.bounds(), scrollView);
        if (!scrollView->bounds().contains(rect))
            scrollView->scrollRectToVisible(rect, false);
    }
}

// Returns false when the view does not take part or its delegate declines. Already being at the
// top counts as done and is reported at once. The x offset is kept, and the top includes the
// inset: with a top inset of 44 the target y is -44.
bool ScrollView::scrollToTop()
{
    if (!m_scrollsToTop)
        return false;
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->scrollViewShouldScrollToTop(*this))
        return false;
    cg::Point target { contentOffset().x, minimumContentOffset().y };
    if (target == contentOffset()) {
        if (m_delegate)
            m_delegate->scrollViewDidScrollToTop(*this);
        return true;
    }
    setContentOffset(target, true);
    // Set after setContentOffset, which clears the flag through stopMotion. Taking it from
    // m_animating leaves it off when a drag made the move immediate, as tick then has no end to
    // report.
    m_scrollingToTop = m_animating;
    return true;
}

// Walks the view tree with a stack of its own and leaves out hidden or nearly transparent views
// together with all they contain. With two or more candidates it would be unclear which is meant,
// so none of them scrolls.
bool ScrollView::scrollWindowToTop(View& window)
{
    std::vector<ScrollView*> candidates;
    std::vector<View*> pending { &window };
    while (!pending.empty()) {
        View* view = pending.back();
        pending.pop_back();
        if (view->isHidden() || view->alpha() < 0.01)
            continue;
        if (auto* scroll = dynamic_cast<ScrollView*>(view); scroll && scroll->scrollsToTop())
            candidates.push_back(scroll);
        for (const auto& child : view->subviews())
            pending.push_back(child.get());
    }
    if (candidates.size() != 1)
        return false;
    return candidates.front()->scrollToTop();
}

// The limits are widened to include the present offset, so content already outside its range can
// be wheeled back without a jump but no further out. At -20 with a minimum of 0, a delta of -10
// leaves it at -20 and one of 5 gives -15.
bool ScrollView::scrollWheel(double deltaX, double deltaY)
{
    DEBUG_ASSERT_INVARIANTS();
    cg::Point offset = contentOffset();
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    cg::Point target = offset;
    if (scrollsHorizontally())
        target.x = std::clamp(offset.x + deltaX, std::min(offset.x, minimum.x), std::max(offset.x, maximum.x));
    if (scrollsVertically())
        target.y = std::clamp(offset.y + deltaY, std::min(offset.y, minimum.y), std::max(offset.y, maximum.y));
    // A turn that moves nothing goes up the chain, which lets an outer scroll view take over once
    // this one is at its end. A finger on the content has precedence over the wheel.
    if (target == offset || m_tracking)
        return View::scrollWheel(deltaX, deltaY);
    auto protector = sharedFromThis();
    // A running deceleration or animation would overwrite the wheel's offset at its next frame.
    stopMotion();
    flashScrollIndicators();
    applyOffset(target);
    return true;
}

void ScrollView::flashScrollIndicators()
{
    m_indicatorOpacity = 1;
    // The fade is counted from the last motion, so setting that to now gives the indicators their
    // full delay even when nothing scrolls.
    m_lastMotionTime = ns::Clock::monotonic();
    updateIndicators();
    ensureTimer();
}

// Touches.

View* ScrollView::hitTest(cg::Point point, const Event* event)
{
    View* hit = View::hitTest(point, event);
    if (!hit || hit == this || !m_scrollEnabled)
        return hit;
    // Over an inner scroll view too: which of the two scrolls is known only once the finger
    // moves (touchesMoved); until then the inner one has the touch as content.
    return this;
}

// Looks from the touched view up to this one for a scroll view that is dragging already or can
// scroll along the drag's larger component. Equal components count as horizontal, as they do for
// the directional lock.
bool ScrollView::innerScrollViewTakesDrag(double dx, double dy) const
{
    bool horizontal = std::abs(dx) >= std::abs(dy);
    for (View* view = m_target.get(); view && view != this; view = view->superview()) {
        auto* inner = dynamic_cast<ScrollView*>(view);
        if (inner && (inner->isDragging() || (horizontal ? inner->scrollsHorizontally() : inner->scrollsVertically())))
            return true;
    }
    return false;
}

cg::Point ScrollView::fingerPoint(const Touch& touch) const
{
    // The window point taken into this view's axes through every transform above it, without
    // the offset: a turned scroll view (the landscape report's) follows the finger along its
    // own axes, and scrolling does not move what the finger is measured from.
    cg::Point origin = convertPointFromView({ 0, 0 }, nullptr);
    cg::Point at = convertPointFromView(touch.windowLocation(), nullptr);
    return { at.x - origin.x, at.y - origin.y };
}

// Calls the base class version directly: this class's hitTest answers with the scroll view itself
// and would hide the content view under the finger.
View* ScrollView::contentTouchTarget(cg::Point point, const Event* event) { return View::hitTest(point, event); }

void ScrollView::touchesBegan(const TouchSet& touches, const Event& event)
{
    DEBUG_ASSERT_INVARIANTS();
    // A content view that does not handle a touch passes it up the chain, back to here.
    if (m_forwarding || touches.empty())
        return;
    // A finger whose end never arrived (its window went away) does not block the next one.
    if (m_touch && (m_touch->phase() == TouchPhase::Ended || m_touch->phase() == TouchPhase::Cancelled)) {
        dropTarget();
        m_touch.reset();
        m_tracking = false;
        m_dragging = false;
    }
    // One finger is followed at a time; others are ignored until it ends or is cancelled.
    if (m_touch)
        return;
    auto protector = sharedFromThis();
    // Read before stopMotion clears both flags. It decides below whether the content gets this
    // touch, and in touchesEnded whether the content must settle again.
    bool wasMoving = m_decelerating || m_animating;
    stopMotion();
    m_touchCaughtMotion = wasMoving;
    m_touch = touches.front();
    m_tracking = true;
    m_touchStart = fingerPoint(*m_touch);
    m_dragStartOffset = contentOffset();
    m_lockedAxis = 0;
    m_samples.clear();
    m_samples.push_back({ m_touchStart, m_touch->timestamp() });
    // Kept for the began call, which may be sent later by the timer or by touchesEnded.
    m_pendingEvent = event;
    m_targetBegan = false;
    m_target.reset();
    m_innerScrollViewDrags = false;
    // A touch that stops moving content only stops it; it does not reach the content.
    if (!wasMoving) {
        View* target = contentTouchTarget(m_touch->locationInView(this), &event);
        if (target && target != this)
            m_target = target->sharedFromThis();
    }
    if (!m_target)
        return;
    // An inner scroll view delays its own content's touches; it needs the finger from the
    // start to follow it.
    bool innerScrollView = dynamic_cast<ScrollView*>(m_target.get()) != nullptr;
    if (m_delaysContentTouches && !innerScrollView && (scrollsHorizontally() || scrollsVertically())) {
        // The timer holds only a weak reference, so a pending touch delay does not keep the scroll
        // view alive.
        std::weak_ptr<View> weak = sharedFromThis();
        m_delayTimer = ns::Timer::scheduled(kContentTouchDelay, false, [weak](ns::Timer&) {
            if (auto view = weak.lock())
                static_cast<ScrollView&>(*view).deliverBeganToTarget();
        });
    } else {
        deliverBeganToTarget();
    }
}

// Reached from touchesBegan, from the delay timer and from touchesEnded for a short tap. The
// m_targetBegan test makes sure the content gets one began for a touch, whichever comes first.
void ScrollView::deliverBeganToTarget()
{
    m_delayTimer.reset();
    if (!m_target || m_targetBegan || !m_pendingEvent || !m_touch)
        return;
    // A view taken away before the delay was up never hears of the finger.
    if (!m_target->isDescendantOfView(this)) {
        dropTarget();
        return;
    }
    m_targetBegan = true;
    // Copied because handling the touch can lead to dropTarget, which resets m_pendingEvent while
    // the event is still in use.
    Event event = *m_pendingEvent;
    forwardToTarget(TouchPhase::Began, { m_touch }, event);
}

// The local copy of the target keeps the view alive through the call even if dropTarget releases
// m_target meanwhile. While m_forwarding is set, a touch that the content passes up the responder
// chain is ignored on its return here; without that it would be handled twice.
void ScrollView::forwardToTarget(TouchPhase phase, const TouchSet& touches, const Event& event)
{
    auto target = m_target;
    if (!target)
        return;
    auto protector = sharedFromThis();
    // A view taken out of the content while the finger is on it (a row replaced under it) hears
    // that the touch was cancelled, once, and nothing after: its owner may be gone, and an end
    // would act on what it no longer shows.
    if (!target->isDescendantOfView(this)) {
        // Read before dropTarget clears it: a view that never got its began must not get a cancel
        // either.
        bool began = m_targetBegan;
        dropTarget();
        if (!began)
            return;
        phase = TouchPhase::Cancelled;
    }
    m_forwarding = true;
    switch (phase) {
    case TouchPhase::Began:
        target->touchesBegan(touches, event);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        target->touchesMoved(touches, event);
        break;
    case TouchPhase::Ended:
        target->touchesEnded(touches, event);
        break;
    case TouchPhase::Cancelled:
        target->touchesCancelled(touches, event);
        break;
    }
    m_forwarding = false;
}

// Forgets the content's side of the touch and nothing else: m_touch and m_tracking stay, so a drag
// can go on after it. It sends no message, so a target that has begun needs its cancelled or ended
// forwarded first.
void ScrollView::dropTarget()
{
    m_delayTimer.reset();
    m_target.reset();
    m_targetBegan = false;
    m_pendingEvent.reset();
    m_innerScrollViewDrags = false;
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (m_forwarding || !m_touch || std::find(touches.begin(), touches.end(), m_touch) == touches.end())
        return;
    auto protector = sharedFromThis();
    cg::Point location = fingerPoint(*m_touch);
    double now = m_touch->timestamp();
    m_samples.push_back({ location, now });
    // Old samples go, but two always stay, as one alone gives no speed.
    while (m_samples.size() > 2 && m_samples.front().time < now - kVelocityWindow)
        m_samples.erase(m_samples.begin());
    double dx = location.x - m_touchStart.x;
    double dy = location.y - m_touchStart.y;

    if (!m_dragging) {
        // Only movement along an axis that scrolls counts, so a sideways swipe over a purely
        // vertical list stays with the content.
        bool beyond = (scrollsHorizontally() && std::abs(dx) > kDragThreshold) || (scrollsVertically() && std::abs(dy) > kDragThreshold);
        // An inner scroll view keeps a drag it follows already or can follow; the rest (the
        // other direction, or its scrolling off) is this one's.
        if (beyond && m_targetBegan && !m_innerScrollViewDrags)
            m_innerScrollViewDrags = innerScrollViewTakesDrag(dx, dy);
        // Content that has not begun yet cannot hold on to the touch, so a quick swipe within the
        // delay scrolls even where begun touches may not be cancelled.
        bool contentKeepsTouch = m_targetBegan && (!m_canCancelContentTouches || m_innerScrollViewDrags);
        if (!beyond || contentKeepsTouch) {
            if (m_target && m_targetBegan)
                forwardToTarget(TouchPhase::Moved, touches, event);
            else if (m_target)
                m_pendingEvent = event;
            return;
        }
        // The content must hear of the cancel before dropTarget forgets it, or a pressed button
        // would stay pressed.
        if (m_targetBegan)
            forwardToTarget(TouchPhase::Cancelled, touches, event);
        dropTarget();
        if (m_directionalLock)
            m_lockedAxis = std::abs(dx) >= std::abs(dy) ? 1 : 2;
        // Scrolling starts from the threshold, so the content does not jump by it.
        auto fromThreshold = [](double start, double delta) {
            return std::abs(delta) > kDragThreshold ? start + std::copysign(kDragThreshold, delta) : start + delta;
        };
        // With a threshold of 10 and a finger 14 points down, the start moves 10 and dy becomes 4,
        // so the content moves 4 points. An axis still within the threshold starts at the finger
        // itself and gets a delta of 0.
        m_touchStart = { fromThreshold(m_touchStart.x, dx), fromThreshold(m_touchStart.y, dy) };
        dx = location.x - m_touchStart.x;
        dy = location.y - m_touchStart.y;
        beginDrag();
    }

    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    cg::Point offset = contentOffset();
    // The content moves against the finger, hence the subtraction. An axis that does not scroll,
    // or is locked out, keeps its present offset.
    if (scrollsHorizontally())
        offset.x = banded(m_dragStartOffset.x - dx, minimum.x, maximum.x, m_bounces);
    if (scrollsVertically())
        offset.y = banded(m_dragStartOffset.y - dy, minimum.y, maximum.y, m_bounces);
    m_lastMotionTime = ns::Clock::monotonic();
    m_indicatorOpacity = 1;
    applyOffset(offset);
}

// The offset on screen is unbanded so that content caught in mid-bounce does not jump: shown at
// -20 with a minimum of 0, the drag starts from -40, which touchesMoved bands to -20 again. The
// delegate is told last, with the drag state complete.
void ScrollView::beginDrag()
{
    // An offset animation started from code after the finger came down stops where it is: the
    // finger takes the content from there.
    stopMotion();
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    cg::Point offset = contentOffset();
    m_dragStartOffset = { unbanded(offset.x, minimum.x, maximum.x), unbanded(offset.y, minimum.y, maximum.y) };
    // endDrag turns at most one page from the place remembered here.
    m_pageAtDragStart = offset;
    m_dragging = true;
    m_indicatorOpacity = 1;
    m_lastMotionTime = ns::Clock::monotonic();
    updateIndicators();
    if (m_delegate)
        m_delegate->scrollViewWillBeginDragging(*this);
}

// Averages over the samples within the window before the last one. A finger that went from 300 to
// 270 in 0.05 seconds gives 600 points per second. One held still for longer than the window
// before lifting leaves only the release sample, so no time passes between first and last and the
// speed is zero.
cg::Point ScrollView::dragVelocity() const
{
    if (m_samples.size() < 2)
        return {};
    const Sample& last = m_samples.back();
    const Sample* first = &m_samples.front();
    for (const auto& sample : m_samples) {
        if (sample.time >= last.time - kVelocityWindow) {
            first = &sample;
            break;
        }
    }
    double dt = last.time - first->time;
    if (dt <= 1e-6)
        return {};
    // The content moves against the finger.
    cg::Point velocity { -(last.location.x - first->location.x) / dt, -(last.location.y - first->location.y) / dt };
    velocity.x = std::clamp(velocity.x, -kMaximumVelocity, kMaximumVelocity);
    velocity.y = std::clamp(velocity.y, -kMaximumVelocity, kMaximumVelocity);
    if (!scrollsHorizontally())
        velocity.x = 0;
    if (!scrollsVertically())
        velocity.y = 0;
    return velocity;
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (m_forwarding || !m_touch || std::find(touches.begin(), touches.end(), m_touch) == touches.end())
        return;
    auto protector = sharedFromThis();
    // The release counts as a sample, so that a pause before lifting shows in the speed.
    m_samples.push_back({ fingerPoint(*m_touch), m_touch->timestamp() });
    bool dragging = m_dragging;
    // Measured while the lock is still set, as dragVelocity zeroes the axis that the lock rules
    // out.
    cg::Point velocity = dragging ? dragVelocity() : cg::Point {};
    if (!dragging && m_target) {
        // A tap shorter than the delay reaches the content at once, began then ended.
        if (!m_targetBegan)
            deliverBeganToTarget();
        forwardToTarget(TouchPhase::Ended, touches, event);
    }
    dropTarget();
    // The touch is let go before any motion starts, so delegates called from endDrag find the view
    // no longer tracking.
    m_touch.reset();
    m_tracking = false;
    if (dragging) {
        endDrag(velocity);
    } else if (m_touchCaughtMotion) {
        // Caught mid-bounce or between pages: settle again. A touch that found the content at
        // rest leaves it where it is, even outside its range (a list whose header is scrolled
        // out of sight over too few rows to fill the view): only a drag or a deceleration moves
        // content.
        cg::Point offset = contentOffset();
        cg::Point minimum = minimumContentOffset();
        cg::Point maximum = maximumContentOffset();
        bool outside = offset.x < minimum.x || offset.x > maximum.x || offset.y < minimum.y || offset.y > maximum.y;
        if (outside || m_pagingEnabled) {
            m_pageAtDragStart = offset;
            // No drag took place, so the false flag keeps the delegate from hearing of a drag's
            // end.
            startMotion({}, std::nullopt, false);
        }
    }
    m_lockedAxis = 0;
    m_touchCaughtMotion = false;
}

// A cancelled drag ends with no speed: the content goes back into its range or to a page but is
// not flung. Content still waiting for its began hears nothing at all.
void ScrollView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (m_forwarding || !m_touch || std::find(touches.begin(), touches.end(), m_touch) == touches.end())
        return;
    auto protector = sharedFromThis();
    if (m_targetBegan)
        forwardToTarget(TouchPhase::Cancelled, touches, event);
    dropTarget();
    bool dragging = m_dragging;
    m_touch.reset();
    m_tracking = false;
    if (dragging)
        endDrag({});
    m_lockedAxis = 0;
}

// Settles where the content should go, then leaves the movement to startMotion. Without paging the
// target stays empty unless the delegate changes the proposed one, so an ordinary fling runs down
// by itself and can bounce at the edge.
void ScrollView::endDrag(cg::Point velocity)
{
    auto protector = sharedFromThis();
    m_dragging = false;
    std::optional<cg::Point> target;
    if (m_pagingEnabled) {
        cg::Size page = bounds().size;
        cg::Point offset = contentOffset();
        cg::Point minimum = minimumContentOffset();
        cg::Point maximum = maximumContentOffset();
        // Pages are numbered from offset 0. With pages of 320, a drag from 320 let go at 400
        // rounds to page 1, but a speed of 300 raises it to page 2, offset 640. However far the
        // drag went, the result stays within one page of the start, and the last clamp keeps it
        // inside the content.
        auto snap = [](double position, double startPosition, double v, double pageSize, double lo, double hi) {
            if (pageSize <= 0)
                return position;
            double page = std::round(position / pageSize);
            double startPage = std::round(startPosition / pageSize);
            if (v > kPagingVelocity)
                page = std::max(page, startPage + 1);
            else if (v < -kPagingVelocity)
                page = std::min(page, startPage - 1);
            page = std::clamp(page, startPage - 1, startPage + 1);
            return std::clamp(page * pageSize, lo, hi);
        };
        target = cg::Point { snap(offset.x, m_pageAtDragStart.x, velocity.x, page.width, minimum.x, maximum.x),
            snap(offset.y, m_pageAtDragStart.y, velocity.y, page.height, minimum.y, maximum.y) };
        if (m_delegate)
            m_delegate->scrollViewWillEndDragging(*this, velocity, &*target);
    } else if (m_delegate) {
        // Where a free fling would come to rest, clamped to the content.
        double travel = -1 / (1000 * std::log(m_decelerationRate));
        cg::Point offset = contentOffset();
        cg::Point natural { std::clamp(offset.x + velocity.x * travel, minimumContentOffset().x, maximumContentOffset().x),
            std::clamp(offset.y + velocity.y * travel, minimumContentOffset().y, maximumContentOffset().y) };
        cg::Point chosen = natural;
        m_delegate->scrollViewWillEndDragging(*this, velocity, &chosen);
        // Comparing with a tolerance tells a target chosen by the delegate from one merely written
        // back.
        if (!cg::nearlyEqual(chosen, natural, 1e-6))
            target = chosen;
    }
    startMotion(velocity, target, true);
}

// Plans both axes independently from the present offset. An axis with a goal gets a spring, one
// without a goal but with enough speed runs free, and the rest stay idle. The given target is not
// clamped here, so a delegate's choice outside the range is kept.
void ScrollView::startMotion(cg::Point velocity, std::optional<cg::Point> target, bool afterDrag)
{
    auto protector = sharedFromThis();
    double now = ns::Clock::monotonic();
    cg::Point offset = contentOffset();
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    // Content caught between pages comes here without a target, and goes to the page nearest to
    // it.
    if (m_pagingEnabled && !target) {
        cg::Size page = bounds().size;
        auto nearest = [](double position, double pageSize, double lo, double hi) {
            return pageSize > 0 ? std::clamp(std::round(position / pageSize) * pageSize, lo, hi) : std::clamp(position, lo, hi);
        };
        target = cg::Point { nearest(offset.x, page.width, minimum.x, maximum.x), nearest(offset.y, page.height, minimum.y, maximum.y) };
    }
    auto plan = [&](Axis& axis, double position, double v, std::optional<double> goal, double lo, double hi, double omega) {
        axis = Axis {};
        axis.startPosition = position;
        axis.startTime = now;
        // Content released beyond an edge always gets that edge as its goal, even with no speed.
        if (!goal && (position < lo || position > hi))
            goal = std::clamp(position, lo, hi);
        if (goal) {
            double away = position - *goal;
            // Close enough and slow enough to count as arrived: the axis stays idle and the
            // remaining fraction of a point is left.
            if (std::abs(away) < 0.25 && std::abs(v) < kRestVelocity)
                return;
            // Toward the goal no faster than the spring can stop without passing it.
            if (v * away < 0 && std::abs(v) > omega * std::abs(away))
                v = -omega * away;
            axis.phase = Axis::Phase::Spring;
            axis.target = *goal;
            axis.omega = omega;
            axis.startVelocity = v;
            return;
        }
        if (std::abs(v) >= kRestVelocity) {
            axis.phase = Axis::Phase::Free;
            axis.startVelocity = v;
        }
    };
    double omega = m_pagingEnabled ? kPagingOmega : kBounceOmega;
    plan(m_x, offset.x, velocity.x, target ? std::optional<double>(target->x) : std::nullopt, minimum.x, maximum.x, omega);
    plan(m_y, offset.y, velocity.y, target ? std::optional<double>(target->y) : std::nullopt, minimum.y, maximum.y, omega);
    bool moving = m_x.phase != Axis::Phase::Idle || m_y.phase != Axis::Phase::Idle;
    if (afterDrag && m_delegate)
        m_delegate->scrollViewDidEndDragging(*this, moving);
    m_lastMotionTime = now;
    if (moving) {
        m_decelerating = true;
        updateMotionCount();
        if (m_delegate)
            m_delegate->scrollViewWillBeginDecelerating(*this);
    }
    // Needed even when nothing moves: the indicators shown during the drag are faded by the timer.
    ensureTimer();
}

// Ends motion where the content is. A deceleration cut short is reported to the delegate, an
// animation is not. The flags, the count and the axes are put in order before that call, so a
// delegate that starts new motion from it is not undone here.
void ScrollView::stopMotion()
{
    m_animating = false;
    m_scrollingToTop = false;
    if (!m_decelerating) {
        updateMotionCount();
        return;
    }
    m_decelerating = false;
    updateMotionCount();
    m_x.phase = Axis::Phase::Idle;
    m_y.phase = Axis::Phase::Idle;
    if (m_delegate) {
        auto protector = sharedFromThis();
        m_delegate->scrollViewDidEndDecelerating(*this);
    }
}

// One repeating timer serves animation, deceleration and the indicators' fade, so a second request
// while it runs is ignored. It holds the view weakly and runs until tick resets it.
void ScrollView::ensureTimer()
{
    if (m_frameTimer.isPending())
        return;
    std::weak_ptr<View> weak = sharedFromThis();
    m_frameTimer = ns::Timer::scheduled(kFrameInterval, true, [weak](ns::Timer&) {
        if (auto view = weak.lock())
            static_cast<ScrollView&>(*view).tick();
    });
}

// Returns the axis's position now and whether it is still moving. Positions come from the start
// values and the time elapsed, not from the previous frame, so uneven frames do not change the
// path.
std::pair<double, bool> ScrollView::stepAxis(Axis& axis, double now, double minimum, double maximum)
{
    double t = std::max(0.0, now - axis.startTime);
    if (axis.phase == Axis::Phase::Free) {
        // The rate applies per millisecond, so k is its decay per second: about -2 for a rate of
        // 0.998. The position is the integral of the decaying speed.
        double k = 1000 * std::log(m_decelerationRate);
        double decay = std::exp(k * t);
        double velocity = axis.startVelocity * decay;
        double position = axis.startPosition + axis.startVelocity * (decay - 1) / k;
        if (position < minimum || position > maximum) {
            double edge = std::clamp(position, minimum, maximum);
            if (!m_bounces) {
                // Without bouncing the fling ends exactly at the edge it ran over.
                axis.phase = Axis::Phase::Idle;
                return { edge, false };
            }
            // Past the edge the content is pulled back by a spring, keeping its speed.
            axis.phase = Axis::Phase::Spring;
            axis.startPosition = position;
            axis.startVelocity = velocity;
            axis.startTime = now;
            axis.target = edge;
            axis.omega = kBounceOmega;
            return { position, true };
        }
        if (std::abs(velocity) < kRestVelocity) {
            axis.phase = Axis::Phase::Idle;
            return { position, false };
        }
        return { position, true };
    }
    if (axis.phase == Axis::Phase::Spring) {
        // A critically damped spring, which returns as fast as it can without swinging: x0 is the
        // starting distance from the target and b the factor that makes the starting speed come
        // out right. The velocity is the derivative of the position, so the two lines must be
        // changed together.
        double x0 = axis.startPosition - axis.target;
        double b = axis.startVelocity + axis.omega * x0;
        double decay = std::exp(-axis.omega * t);
        double position = axis.target + (x0 + b * t) * decay;
        double velocity = (axis.startVelocity - axis.omega * b * t) * decay;
        if (std::abs(position - axis.target) < 0.25 && std::abs(velocity) < kRestVelocity) {
            axis.phase = Axis::Phase::Idle;
            // The last step lands on the target exactly, removing the remaining quarter point or
            // less.
            return { axis.target, false };
        }
        return { position, true };
    }
    // An idle axis has no position to give; tick skips such axes, so this 0 does not reach the
    // offset.
    return { 0, false };
}

// One frame: moves the content by whichever motion is under way, then brings the indicators up to
// date. applyOffset calls the delegate, which may stop or replace the motion, so the flags are
// tested again after it before an end is reported.
void ScrollView::tick()
{
    auto protector = sharedFromThis();
    double now = ns::Clock::monotonic();
    if (m_animating) {
        double t = std::min(1.0, (now - m_animationStart) / kAnimationSeconds);
        double eased = evaluateCurve(AnimationCurve::EaseInOut, t);
        cg::Point offset { m_animationFrom.x + (m_animationTo.x - m_animationFrom.x) * eased,
            m_animationFrom.y + (m_animationTo.y - m_animationFrom.y) * eased };
        m_lastMotionTime = now;
        // The last frame uses the stored end itself, so rounding in the interpolation cannot leave
        // the content slightly off.
        applyOffset(t >= 1 ? m_animationTo : offset);
        if (t >= 1 && m_animating) {
            m_animating = false;
            updateMotionCount();
            // Saved before the flag is cleared; both flags are reset ahead of the callback so that
            // the delegate can start another animation from it.
            bool toTop = m_scrollingToTop;
            m_scrollingToTop = false;
            if (m_delegate) {
                if (toTop)
                    m_delegate->scrollViewDidScrollToTop(*this);
                else
                    m_delegate->scrollViewDidEndScrollingAnimation(*this);
            }
        }
    }
    if (m_decelerating) {
        cg::Point minimum = minimumContentOffset();
        cg::Point maximum = maximumContentOffset();
        // An idle axis keeps this value, so only the axes in motion change.
        cg::Point offset = contentOffset();
        bool movingX = false;
        bool movingY = false;
        if (m_x.phase != Axis::Phase::Idle)
            std::tie(offset.x, movingX) = stepAxis(m_x, now, minimum.x, maximum.x);
        if (m_y.phase != Axis::Phase::Idle)
            std::tie(offset.y, movingY) = stepAxis(m_y, now, minimum.y, maximum.y);
        m_lastMotionTime = now;
        applyOffset(offset);
        if (!movingX && !movingY && m_decelerating) {
            m_decelerating = false;
            updateMotionCount();
            if (m_delegate)
                m_delegate->scrollViewDidEndDecelerating(*this);
        }
    }
    bool active = m_tracking || m_dragging || m_decelerating || m_animating;
    if (!active) {
        // The indicators stay full for 0.3 seconds after the last motion and then fade over 0.2:
        // at 0.4 seconds the opacity is 0.5, at 0.5 it is 0. During the delay the value is
        // negative and the clamp holds the opacity at 1.
        double faded = (now - m_lastMotionTime - kIndicatorFadeDelay) / kIndicatorFadeSeconds;
        m_indicatorOpacity = std::clamp(1 - faded, 0.0, 1.0);
    } else {
        m_indicatorOpacity = 1;
    }
    updateIndicators();
    // With nothing moving and nothing left to fade, the timer stops; ensureTimer starts a new one
    // when next needed.
    if (!active && m_indicatorOpacity <= 0)
        m_frameTimer.reset();
}

// Creates, shows, fades and places both indicators from the present state, so it can be called
// after any change. They are sublayers of the scrolled layer and move with its content, which is
// why they need new frames at each offset to seem fixed to the view's edges.
void ScrollView::updateIndicators()
{
    cg::Rect b = bounds();
    cg::Point minimum = minimumContentOffset();
    cg::Point maximum = maximumContentOffset();
    bool showVertical = m_showsVerticalIndicator && m_contentSize.height + m_contentInset.top + m_contentInset.bottom > b.height();
    bool showHorizontal = m_showsHorizontalIndicator && m_contentSize.width + m_contentInset.left + m_contentInset.right > b.width();
    // Returns whether the indicator needs placing. The layer is made only when it would first be
    // visible, and one no longer needed is hidden but kept for later.
    auto prepare = [&](std::shared_ptr<Layer>& indicator, bool show) {
        if (!show) {
            if (indicator)
                indicator->setHidden(true);
            return false;
        }
        if (!indicator) {
            if (m_indicatorOpacity <= 0)
                return false;
            indicator = Layer::create();
            indicator->setBackgroundColor(cg::Color::colorWithWhite(0, 0.5));
            indicator->setBorderColor(cg::Color::colorWithWhite(1, 0.3));
            indicator->setBorderWidth(0.5);
            indicator->setCornerRadius(kIndicatorThickness / 2);
        }
        indicator->setHidden(m_indicatorOpacity <= 0);
        indicator->setOpacity(m_indicatorOpacity);
        return true;
    };
    // Length in proportion to what shows, shortened while rubber-banding; position by offset.
    auto place = [](double offset, double lo, double hi, double visible, double content, double trackStart, double trackLength) {
        // With 400 of 1600 points visible and a track of 396 the length is 99. Halfway through the
        // range the start moves by half of the 297 left over, 148.5. Pulled 30 points past an
        // edge, the length drops to 69.
        double length = trackLength * std::min(1.0, visible / std::max(content, 1.0));
        if (offset < lo)
            length -= lo - offset;
        else if (offset > hi)
            length -= offset - hi;
        // The upper limit is at least the minimum length, so the clamp's bounds stay in order for
        // a track shorter than that.
        length = std::clamp(length, kIndicatorMinimumLength, std::max(kIndicatorMinimumLength, trackLength));
        double fraction = hi > lo ? std::clamp((offset - lo) / (hi - lo), 0.0, 1.0) : 0;
        return std::pair { trackStart + fraction * (trackLength - length), length };
    };
    bool vertical = prepare(m_verticalIndicator, showVertical);
    bool horizontal = prepare(m_horizontalIndicator, showHorizontal);
    // Kept above the content, which may have been added after them: the shown indicators are
    // the last sublayers, vertical then horizontal.
    std::vector<std::shared_ptr<Layer>> wanted;
    if (vertical)
        wanted.push_back(m_verticalIndicator);
    if (horizontal)
        wanted.push_back(m_horizontalIndicator);
    const auto& sublayers = layer().sublayers();
    // Layers are moved only when they are not at the end in this order already, since this runs on
    // every scroll.
    if (!wanted.empty()
        && (sublayers.size() < wanted.size()
            || !std::equal(wanted.begin(), wanted.end(), sublayers.end() - static_cast<std::ptrdiff_t>(wanted.size())))) {
        for (const auto& indicator : wanted) {
            indicator->removeFromSuperlayer();
            layer().addSublayer(indicator);
        }
    }
    // With both shown, each track ends 5 points early, the thickness plus the margin, so they do
    // not meet in the corner.
    double corner = horizontal && vertical ? kIndicatorThickness + kIndicatorMargin : 0;
    if (vertical) {
        double trackStart = b.y() + m_indicatorInsets.top + kIndicatorMargin;
        double trackLength = b.height() - m_indicatorInsets.top - m_indicatorInsets.bottom - 2 * kIndicatorMargin - corner;
        auto [y, length] = place(b.y(), minimum.y, maximum.y, b.height(), m_contentSize.height + m_contentInset.top + m_contentInset.bottom,
            trackStart, trackLength);
        m_verticalIndicator->setFrame(
            { b.maxX() - m_indicatorInsets.right - kIndicatorMargin - kIndicatorThickness, y, kIndicatorThickness, length });
    }
    if (horizontal) {
        double trackStart = b.x() + m_indicatorInsets.left + kIndicatorMargin;
        double trackLength = b.width() - m_indicatorInsets.left - m_indicatorInsets.right - 2 * kIndicatorMargin - corner;
        auto [x, length] = place(b.x(), minimum.x, maximum.x, b.width(), m_contentSize.width + m_contentInset.left + m_contentInset.right,
            trackStart, trackLength);
        m_horizontalIndicator->setFrame(
            { x, b.maxY() - m_indicatorInsets.bottom - kIndicatorMargin - kIndicatorThickness, length, kIndicatorThickness });
    }
}

} // namespace ui
