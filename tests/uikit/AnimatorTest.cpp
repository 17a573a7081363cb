/*
 * Checks view animations by moving a simulated clock and comparing two states: the model, which
 * takes its final value at once, and the presentation layer, which holds what is on screen at that
 * moment. Most tests start an animation, advance the time to a point where the value can be worked
 * out by hand, and then pass the end to see what the completion reports. The animator is shared,
 * so a test that changes a global setting puts it back. Linear curves are used where the curve is
 * not the point, which keeps the expected numbers simple.
 */
#include <uikit/Animator.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <foundation/RunLoop.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class AnimatorTest : public UIKitTest {
protected:
    // Where a view is on screen now.
    static cg::Rect shown(const View& view)
    {
        // The layer's position is its centre, so half the size is taken off to get the corner: a
        // centre of (25, 125) with size 50 by 50 gives (0, 100). A transform is not taken into
        // account.
        LayerGeometry g = view.layer().presentation();
        return { g.position.x - g.bounds.width() / 2, g.position.y - g.bounds.height() / 2, g.bounds.width(), g.bounds.height() };
    }
    static double shownAlpha(const View& view) { return view.layer().presentation().opacity; }
};

// The ease-out curve from its control points (0, 0), (0, 0), (0.58, 1), (1, 1), solved here by
// Newton's method, independently of the engine's bisection.
double easeOut(double t)
{
    // Both lambdas are the cubic Bezier polynomial with the terms of the zero control points left
    // out. Time is x and progress is y, so s has to be found from x(s) = t before y(s) is the
    // answer. For t = 0.5, s is about 0.626 and the result about 0.685.
    auto x = [](double s) { return 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    auto y = [](double s) { return 3 * (1 - s) * s * s + s * s * s; };
    double s = t;
    for (int i = 0; i < 50; ++i) {
        // The slope comes from a central difference over a tiny step, which saves writing out the
        // derivative.
        double dx = (x(s + 1e-7) - x(s - 1e-7)) / 2e-7;
        s -= (x(s) - t) / dx;
    }
    return y(s);
}

TEST_F(AnimatorTest, EaseOutSlideIsWhereItShouldBeHalfway)
{
    auto view = View::create({ 0, 100, 50, 50 });
    int completions = 0;
    bool finishedFlag = false;
    View::animateWithDuration(
        0.3, 0, AnimationOption::CurveEaseOut,
        [&] {
            view->setFrame({ 200, 100, 50, 50 });
        },
        [&](bool finished) {
            ++completions;
            finishedFlag = finished;
        });
    // The model is at the end at once; the screen is still at the start.
    EXPECT_EQ(view->frame().x(), 200);
    EXPECT_EQ(shown(*view).x(), 0);
    // Half of the 0.3 s. The expected x is 200 times about 0.685, so near 137.
    time.advance(0.15);
    double expected = 200 * easeOut(0.5);
    EXPECT_NEAR(shown(*view).x(), expected, 0.05);
    EXPECT_GT(expected, 100); // ease-out runs ahead of linear at half time
    EXPECT_EQ(completions, 0);
    // Brings the total to 0.35 s, past the end, where the value must be exactly the target and not
    // merely close to it.
    time.advance(0.2);
    EXPECT_EQ(shown(*view).x(), 200);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finishedFlag);
    // More time must not report the completion a second time.
    time.advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Animator::shared().hasRunningAnimations());
    EXPECT_EQ(ns::RunLoop::main().scheduledTimerCount(), 0u); // no frame timer while idle
    Animator::shared().assertInvariants();
}

TEST_F(AnimatorTest, ReplacedAnimationCompletesUnfinishedAndTheNewOneFinishes)
{
    auto view = View::create({ 0, 0, 10, 10 });
    std::vector<std::string> events;
    View::animateWithDuration(
        1, 0, AnimationOption::CurveLinear, [&] { view->setAlpha(0); },
        [&](bool finished) { events.push_back(std::string("first ") + (finished ? "finished" : "cut")); });
    time.advance(0.5);
    EXPECT_NEAR(shownAlpha(*view), 0.5, 1e-6);
    // Without begin-from-current-state the new animation starts from the old model value (0).
    View::animateWithDuration(
        1, 0, AnimationOption::CurveLinear, [&] { view->setAlpha(1); },
        [&](bool finished) { events.push_back(std::string("second ") + (finished ? "finished" : "cut")); });
    // Replacing the alpha animation cuts the first one, and its completion has been told so by the
    // time these frames have run.
    time.advance(0.05);
    EXPECT_EQ(events, (std::vector<std::string> { "first cut" }));
    // Started from the model's 0, the value is about 0.05 after 0.05 s. Had it started from the
    // 0.5 on screen, it would be about 0.525, well outside the tolerance.
    EXPECT_NEAR(shownAlpha(*view), 0.05, 0.02);
    time.advance(1);
    EXPECT_EQ(events, (std::vector<std::string> { "first cut", "second finished" }));
}

TEST_F(AnimatorTest, SettingTwiceInOneBlockMovesOnlyTheTarget)
{
    auto view = View::create({ 0, 0, 10, 10 });
    std::vector<bool> results;
    View::animateWithDuration(
        1, 0, AnimationOption::CurveLinear,
        [&] {
            // The second change must keep the original start of 1 and replace only the target, so
            // half time shows 0.5. Starting again from this 0.5 would show 0.25.
            view->setAlpha(0.5);
            view->setAlpha(0);
        },
        [&](bool finished) { results.push_back(finished); });
    time.advance(0.5);
    EXPECT_NEAR(shownAlpha(*view), 0.5, 1e-6);
    time.advance(0.6);
    // One completion, reported as finished: a change within the same block does not count as
    // cutting the first.
    EXPECT_EQ(results, (std::vector<bool> { true }));
}

TEST_F(AnimatorTest, BeginFromCurrentStateStartsWhereTheScreenIs)
{
    auto view = View::create({ 0, 0, 10, 10 });
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear, [&] { view->setCenter({ 105, 5 }); });
    time.advance(0.5);
    EXPECT_NEAR(view->layer().presentation().position.x, 55, 1e-6);
    // Starts from the 55 on screen, not from the model's 105, so there is no jump. Halfway from 55
    // to 5 is 30; from 105 it would have been 55.
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear | AnimationOption::BeginFromCurrentState, [&] {
        view->setCenter({ 5, 5 });
    });
    EXPECT_NEAR(view->layer().presentation().position.x, 55, 1e-6);
    time.advance(0.5);
    EXPECT_NEAR(view->layer().presentation().position.x, 30, 1e-6);
}

// Ties each child's width to its parent's, so a child's frame changes only as a result of layout,
// never directly in the animation block.
class StackingView : public View {
public:
    using View::View;
    void layoutSubviews() override
    {
        for (auto& child : subviews())
            child->setFrame({ 0, 0, bounds().width(), 10 });
    }
};

TEST_F(AnimatorTest, LayoutSubviewsOptionAnimatesTheLayoutItCauses)
{
    auto window = makeWindow();
    auto parent = std::make_shared<StackingView>(cg::Rect { 0, 0, 100, 100 });
    auto child = View::create({ 0, 0, 100, 10 });
    parent->addSubview(child);
    window->addSubview(parent);
    // Settles the first layout beforehand, so the only layout left for the animation is the one
    // caused by the new width.
    parent->layoutIfNeeded();
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear | AnimationOption::LayoutSubviews, [&] {
        parent->setFrame({ 0, 0, 300, 100 });
    });
    EXPECT_EQ(child->frame().width(), 300); // laid out at once in the model
    time.advance(0.5);
    EXPECT_NEAR(child->layer().presentation().bounds.width(), 200, 1e-6); // and animated on screen
}

TEST_F(AnimatorTest, DelayHoldsTheStartValue)
{
    auto view = View::create({ 0, 0, 10, 10 });
    View::animateWithDuration(0.2, 0.3, AnimationOption::CurveLinear, [&] { view->setAlpha(0); });
    // After 0.25 s the 0.3 s delay still holds. The next 0.15 s end at 0.4 s, which is 0.1 s into
    // a fade of 0.2 s, hence one half.
    time.advance(0.25);
    EXPECT_EQ(shownAlpha(*view), 1);
    time.advance(0.15);
    EXPECT_NEAR(shownAlpha(*view), 0.5, 1e-6);
}

TEST_F(AnimatorTest, NestedBlocksInheritDurationAndCurveButKeepTheirDelay)
{
    auto outer = View::create({ 0, 0, 10, 10 });
    auto inner = View::create({ 0, 0, 10, 10 });
    View::animateWithDuration(0.4, 0, AnimationOption::CurveLinear, [&] {
        outer->setAlpha(0);
        // The 5 s and the ease-in asked for here give way to the outer block's values; only the
        // 0.1 s delay counts. At 0.3 s the outer view is at 1 - 0.3 / 0.4 = 0.25 and the inner at
        // 1 - 0.2 / 0.4 = 0.5.
        View::animateWithDuration(5, 0.1, AnimationOption::CurveEaseIn, [&] { inner->setAlpha(0); });
    });
    time.advance(0.3);
    EXPECT_NEAR(shownAlpha(*outer), 0.25, 1e-6);
    EXPECT_NEAR(shownAlpha(*inner), 0.5, 1e-6); // linear over 0.4 s, 0.1 s late
}

TEST_F(AnimatorTest, BlockWithoutChangesCompletesOnTheNextFrame)
{
    int calls = 0;
    bool flag = false;
    View::animateWithDuration(
        2, [] {},
        [&](bool finished) {
            ++calls;
            flag = finished;
        });
    // The completion must not run inside the call. It comes with the next frame, and the 2 s
    // duration is not waited for, as nothing moves.
    EXPECT_EQ(calls, 0);
    time.advance(Animator::kFrameInterval);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(flag);
}

TEST_F(AnimatorTest, DisabledAnimationsSetAtOnce)
{
    auto view = View::create({ 0, 0, 10, 10 });
    int calls = 0;
    View::setAnimationsEnabled(false);
    View::animateWithDuration(
        1, [&] { view->setAlpha(0.2); }, [&](bool) { ++calls; });
    // The switch is global, so it is turned on again before the checks; otherwise later tests
    // would run without animations.
    View::setAnimationsEnabled(true);
    EXPECT_EQ(shownAlpha(*view), 0.2);
    time.advance(0.1);
    // The completion is still owed when animations are off, though the value was set at once.
    EXPECT_EQ(calls, 1);
}

TEST_F(AnimatorTest, BeginCommitStyleTakesParametersUntilCommitAndCallsDidStop)
{
    auto view = View::create({ 0, 0, 10, 10 });
    auto delegate = std::make_shared<int>(7);
    std::weak_ptr<int> watch = delegate;
    std::vector<std::string> stops;
    // Only its address matters: the handler compares the pointer that it is given with this one.
    int context = 0;
    View::beginAnimations("fade", &context);
    view->setAlpha(0);
    View::setAnimationDuration(0.5); // after the change: still applies
    View::setAnimationCurve(AnimationCurve::Linear);
    View::setAnimationDelegate(delegate);
    View::setAnimationDidStopSelector([&](const std::string& id, bool finished, void* ctx) {
        stops.push_back(id + (finished ? " finished" : " cut") + (ctx == &context ? " with context" : ""));
    });
    View::commitAnimations();
    // Leaves the animation's own reference as the only one, which the weak pointer then sees
    // released after the stop handler has run.
    delegate.reset();
    EXPECT_FALSE(watch.expired()); // kept until the animation stops
    time.advance(0.25);
    EXPECT_NEAR(shownAlpha(*view), 0.5, 1e-6);
    time.advance(0.3);
    EXPECT_EQ(stops, (std::vector<std::string> { "fade finished with context" }));
    EXPECT_TRUE(watch.expired());
}

TEST_F(AnimatorTest, DefaultBeginCommitDurationIsTwoTenths)
{
    auto view = View::create({ 0, 0, 10, 10 });
    View::beginAnimations();
    view->setAlpha(0);
    View::commitAnimations();
    time.advance(0.1);
    EXPECT_NEAR(shownAlpha(*view), 0.5, 1e-6); // ease-in-out is symmetric: half at half time
    time.advance(0.12);
    EXPECT_EQ(shownAlpha(*view), 0);
}

TEST_F(AnimatorTest, TransformTurnsRatherThanSqueezes)
{
    auto view = View::create({ 0, 0, 10, 10 });
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear,
        [&] { view->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2)); });
    time.advance(0.5);
    cg::AffineTransform t = view->layer().presentation().transform;
    // Mixing the matrix entries one by one would give a cosine of 0.5 at half time and shrink the
    // view to about 0.71 of its size. Turning by the half angle keeps its size.
    EXPECT_TRUE(cg::nearlyEqual(t, cg::AffineTransform::makeRotation(std::numbers::pi / 4), 1e-9));
}

TEST_F(AnimatorTest, BackgroundColourFadesThroughItsOwnHue)
{
    auto view = View::create({ 0, 0, 10, 10 });
    view->setBackgroundColor(cg::Color::clearColor());
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear, [&] { view->setBackgroundColor(cg::Color::redColor()); });
    time.advance(0.5);
    cg::Color c = view->layer().presentation().backgroundColor;
    // Red stays full while only the alpha changes. A plain mix from transparent black would give
    // 0.5 and a dark tint halfway.
    EXPECT_NEAR(c.red(), 1, 1e-9);
    EXPECT_NEAR(c.alpha(), 0.5, 1e-9);
}

TEST_F(AnimatorTest, AnimatingViewsTakeTouchesOnlyWhenAllowed)
{
    auto window = makeWindow();
    auto view = View::create({ 0, 0, 100, 100 });
    window->addSubview(view);
    View::animateWithDuration(1, [&] { view->setAlpha(0.5); });
    // While the view animates, the touch passes it by and falls to the window behind; after 1.1 s
    // the view takes it again. With AllowUserInteraction it does so during the animation too.
    EXPECT_EQ(window->hitTest({ 10, 10 }, nullptr), window.get());
    time.advance(1.1);
    EXPECT_EQ(window->hitTest({ 10, 10 }, nullptr), view.get());
    View::animateWithDuration(1, 0, AnimationOption::AllowUserInteraction, [&] { view->setAlpha(1); });
    EXPECT_EQ(window->hitTest({ 10, 10 }, nullptr), view.get());
}

TEST_F(AnimatorTest, ViewDestroyedMidAnimationCompletesUnfinished)
{
    auto view = View::create({ 0, 0, 10, 10 });
    std::vector<bool> results;
    View::animateWithDuration(
        1, [&] { view->setAlpha(0); }, [&](bool finished) { results.push_back(finished); });
    time.advance(0.2);
    // The animation must not keep the view alive, yet its completion is still due and reports
    // false, because the end was never reached.
    view.reset();
    time.advance(0.1);
    EXPECT_EQ(results, (std::vector<bool> { false }));
}

TEST_F(AnimatorTest, RepeatingAutoreversingAnimationGoesBackAndForth)
{
    auto view = View::create({ 0, 0, 10, 10 });
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear | AnimationOption::Repeat | AnimationOption::Autoreverse,
        [&] { view->setAlpha(0); });
    time.advance(0.25);
    EXPECT_NEAR(shownAlpha(*view), 0.75, 1e-6);
    time.advance(1.0);
    // At 1.25 s the first leg from 1 to 0 is over and the way back is a quarter done, so the alpha
    // is 0.25.
    EXPECT_NEAR(shownAlpha(*view), 0.25, 1e-6); // on its way back
    time.advance(10);
    EXPECT_TRUE(Animator::shared().hasRunningAnimations());
    // Nothing else ends a repeating animation. Once it is removed, the screen shows the model's
    // value, which has been 0 since the block ran.
    view->layer().removeAllAnimations();
    time.advance(0.1);
    EXPECT_FALSE(Animator::shared().hasRunningAnimations());
    EXPECT_EQ(shownAlpha(*view), 0);
}

} // namespace
