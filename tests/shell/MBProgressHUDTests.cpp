/*
 * Exercises a progress overlay through its indicator modes, box layout, show and hide timing,
 * input blocking, calls from other threads and drawing. The fixture puts an overlay over the test
 * window and gives it a delegate that counts hides. Time moves when a test advances it, and
 * settling lets a running fade finish. During a fade in, alpha already holds the target value
 * while the presentation layer holds what is on screen, so the tests read whichever of the two
 * they mean.
 */
#include "ShellTestSupport.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include <foundation/Clock.h>
#include <foundation/Exception.h>
#include <foundation/Thread.h>
#include <graphics/StringDrawing.h>
#include <shell/MBProgressHUD.h>
#include <shell/MBRoundProgressView.h>
#include <support/MainLoop.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>

namespace {

using shell_test::ShellTest;

// Counts hides that have completed: a fading hide adds one when its fade ends, and a hide
// overtaken by a new show adds none.
class CountingDelegate : public MBProgressHUDDelegate {
public:
    void hudWasHidden() override { ++hidden; }
    int hidden { 0 };
};

class MBProgressHUDTest : public ShellTest {
protected:
    // Returns the overlay still hidden and already in the window, so each test decides when and
    // how it is shown.
    std::shared_ptr<MBProgressHUD> makeHUD()
    {
        auto hud = MBProgressHUD::initWithWindow(window);
        hud->setDelegate(delegate);
        window->addSubview(hud);
        return hud;
    }

    // The fixture holds the delegate for the whole test, so the count can be read whatever kind of
    // reference the overlay keeps.
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(MBProgressHUDTest, ANilViewRaisesTheNamedException)
{
    try {
        (void)MBProgressHUD::initWithView(nullptr);
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), "MBProgressHUDViewIsNillException");
        EXPECT_EQ(exception.reason(), "The view used in the MBProgressHUD initializer is nil.");
    }
}

TEST_F(MBProgressHUDTest, StartsHiddenOverTheWholeViewWithASpinner)
{
    auto hud = makeHUD();
    EXPECT_EQ(hud->frame(), window->bounds());
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(hud->mode(), MBProgressHUDMode::Indeterminate);
    EXPECT_FLOAT_EQ(hud->opacity(), 0.8f);
    EXPECT_FALSE(hud->removeFromSuperViewOnHide());
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), ui::ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(spinner->superview(), hud.get());
    // Hidden, it lets touches through.
    EXPECT_NE(window->hitTest({ 160, 240 }, nullptr), hud.get());
    hud->show(false);
    // The point (5, 5) lies far outside the 77-point box in the middle, so this proves that the
    // whole overlay takes touches and not just the box.
    EXPECT_EQ(window->hitTest({ 5, 5 }, nullptr), hud.get());
}

TEST_F(MBProgressHUDTest, ModesReplaceTheIndicator)
{
    auto hud = makeHUD();
    // Holding the first spinner keeps it alive after the overlay drops it: its address cannot be
    // reused by the new one, and its superview can still be read.
    auto first = hud->indicator();

    // Mode 0 again always builds a new spinner.
    hud->setMode(MBProgressHUDMode::Indeterminate);
    EXPECT_NE(hud->indicator(), first);
    EXPECT_EQ(first->superview(), nullptr);

    // Progress in spinner mode is only stored; the ring starts empty whatever it holds.
    hud->setProgress(0.7f);
    EXPECT_FLOAT_EQ(hud->progress(), 0.7f);
    hud->setMode(MBProgressHUDMode::Determinate);
    auto ring = std::dynamic_pointer_cast<MBRoundProgressView>(hud->indicator());
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->bounds().size, (cg::Size { 37, 37 }));
    EXPECT_EQ(ring->progress(), 0);
    hud->setMode(MBProgressHUDMode::Determinate);
    // Unlike the spinner, the ring survives a repeated request for its own mode, so the progress
    // it shows is not lost.
    EXPECT_EQ(hud->indicator(), ring);
    hud->setProgress(0.25f);
    EXPECT_FLOAT_EQ(ring->progress(), 0.25f);

    // Custom mode without a view falls back to a spinner; with one it shows it.
    hud->setMode(MBProgressHUDMode::CustomView);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()));
    auto custom = ui::View::create({ 0, 0, 50, 20 });
    hud->setCustomView(custom);
    // The trip through Determinate makes the next call a real change of mode, now with the custom
    // view already set.
    hud->setMode(MBProgressHUDMode::Determinate);
    hud->setMode(MBProgressHUDMode::CustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud.get());
    EXPECT_EQ(ring->superview(), nullptr);
}

TEST_F(MBProgressHUDTest, LaysTheBoxOutAroundIndicatorAndCaptions)
{
    auto hud = makeHUD();
    hud->layoutIfNeeded();
    // The window is 320 x 480, so the 37-point spinner would centre at (320 - 37) / 2 = 141.5 and
    // (480 - 37) / 2 = 221.5; both are floored. The box adds 20 points on each side, 37 + 40 = 77.
    EXPECT_EQ(hud->indicator()->frame(), (cg::Rect { 141, 221, 37, 37 }));
    EXPECT_EQ(hud->width(), 77);
    EXPECT_EQ(hud->height(), 77);

    // A second caption alone is not shown.
    hud->setDetailsLabelText("detaljer");
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->detailsLabel()->superview(), nullptr);

    auto labelFont = hud->labelFont();
    auto detailsFont = hud->detailsLabelFont();
    auto caption = cg::sizeWithFont("Uppdaterar", labelFont);
    auto details = cg::sizeWithFont("detaljer", detailsFont);
    hud->setLabelText("Uppdaterar");
    hud->layoutIfNeeded();
    // Each caption pushes what stands above it up by half its own height plus half the 4-point
    // gap, floored. A caption 20 points high would give floor(10 + 2) = 12.
    double shiftLabel = std::floor(caption.height / 2 + 2);
    double shiftDetails = std::floor(details.height / 2 + 2);
    double indicatorY = 221 - shiftLabel - shiftDetails;
    EXPECT_EQ(hud->indicator()->frame(), (cg::Rect { 141, indicatorY, 37, 37 }));
    // Before the details caption is placed, the indicator's top is 221 - shiftLabel; the label
    // goes 37 + 4 points below that. The details caption then moves both up by the same amount.
    double labelY = std::floor(221 - shiftLabel + 37 + 4) - shiftDetails;
    EXPECT_EQ(hud->label()->frame(), (cg::Rect { std::floor((320 - caption.width) / 2), labelY, caption.width, caption.height }));
    EXPECT_EQ(hud->detailsLabel()->frame(),
        (cg::Rect { std::floor((320 - details.width) / 2), labelY + caption.height + 4, details.width, details.height }));
    EXPECT_EQ(hud->label()->text(), "Uppdaterar");
    EXPECT_EQ(hud->label()->textColor(), cg::Color::whiteColor());
    // The box is as wide as its widest part plus 20 points on each side, 77 being the indicator's
    // share. The cast rounds the sum to float, which the exact comparison needs if the reported
    // width has no more than float precision.
    EXPECT_EQ(hud->width(), static_cast<float>(std::max({ 77.0, caption.width + 40, details.width + 40 })));
    EXPECT_EQ(hud->height(), static_cast<float>(77 + caption.height + 4 + details.height + 4));

    // A caption wider than the overlay less 40 gets the width less 80; the box is then 280.
    hud->setDetailsLabelText(std::nullopt);
    hud->setLabelText("En mycket lång text som inte alls får plats i rutan på skärmen");
    hud->layoutIfNeeded();
    // 320 - 80 = 240 for the caption, centred at (320 - 240) / 2 = 40, and 240 + 40 = 280 for the
    // box.
    EXPECT_EQ(hud->label()->frame().width(), 240);
    EXPECT_EQ(hud->label()->frame().x(), 40);
    EXPECT_EQ(hud->width(), 280);
    EXPECT_EQ(hud->detailsLabel()->superview(), nullptr);

    // Without captions the labels leave the box.
    hud->setLabelText(std::nullopt);
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->label()->superview(), nullptr);
    EXPECT_EQ(hud->width(), 77);
}

TEST_F(MBProgressHUDTest, ShowsAndHidesAtOnceOrFading)
{
    auto hud = makeHUD();
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 1);
    ASSERT_TRUE(hud->showStarted());
    // The exact comparison relies on the test's clock standing still between advances.
    EXPECT_EQ(*hud->showStarted(), time.now());
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, 1);

    hud->show(true);
    EXPECT_EQ(hud->alpha(), 1);
    time.advance(0.15);
    // The bounds are wide on purpose: they require that the fade has begun and has not ended after
    // 0.15 seconds, and leave its curve open.
    EXPECT_GT(hud->layer().presentation().opacity, 0.05);
    EXPECT_LT(hud->layer().presentation().opacity, 0.95);
    // Finishes the fade in, so that the hide below starts from a fully shown overlay.
    ui::EventInjector::settle();

    hud->hide(true);
    // The fade out aims at 0.02 and drops to 0 when it ends. UIKit's hit testing skips views with
    // an alpha below 0.01, so at 0.02 the overlay can go on taking touches while it fades.
    EXPECT_DOUBLE_EQ(hud->alpha(), 0.02);
    EXPECT_EQ(delegate->hidden, 1);
    ui::EventInjector::settle();
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, 2);
    EXPECT_EQ(hud->superview(), window.get()) << "the overlay stays to be shown again";
}

// From the start of its fade in to the end of its fade out the overlay takes every input of its
// window: neither a click on the button under it nor the key that button answers (Escape, as a
// back button does) reaches it. Hidden, the overlay lets both through.
// In either mode: the ring of the determinate one is a view of the overlay's own, which takes
// touches, and no view in front of it.
TEST_F(MBProgressHUDTest, TakesEveryClickAndKeyFromItsFadeInToTheEndOfItsFadeOut)
{
    for (auto mode : { MBProgressHUDMode::Indeterminate, MBProgressHUDMode::Determinate }) {
        SCOPED_TRACE(static_cast<int>(mode));
        int pressed = 0;
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({ 0, 100, 320, 44 });
        button->setFallbackKeyEquivalent(ui::Key::Escape);
        button->addTarget([&pressed] { ++pressed; }, ui::ControlEvent::TouchUpInside);
        // Added before the overlay, the button lies behind it. In the opposite order it would be
        // in front and take the click itself.
        window->addSubview(button);
        auto hud = makeHUD();
        hud->setMode(mode);
        hud->setProgress(0.5f);
        std::vector<int> reached;
        // Sends one click and one Escape, each worth one press if it reaches the button. The
        // exchange stores the count and clears it for the next round: 0 means both were stopped, 2
        // that both got through, and 1 would mean that one of them leaked.
        auto clickAndEscape = [&] {
            // The button spans y 100 to 144 across the full width, so (160, 122) is its middle.
            touch(ui::TouchPhase::Began, { 160, 122 });
            touch(ui::TouchPhase::Ended, { 160, 122 });
            ui::Application::sharedApplication().sendKeyEvent(ui::Key::Escape);
            reached.push_back(std::exchange(pressed, 0));
        };
        hud->show(true);
        time.advance(0.1);
        clickAndEscape();
        ui::EventInjector::settle();
        clickAndEscape();
        hud->hide(true);
        time.advance(0.1);
        clickAndEscape();
        ui::EventInjector::settle();
        clickAndEscape();
        EXPECT_EQ(reached, (std::vector<int> { 0, 0, 0, 2 })) << "fading in, shown, fading out, hidden";
        hud->removeFromSuperview();
        // The button's action refers to this round's pressed, which ends with the round, so the
        // button must not stay in the window for the next one.
        button->removeFromSuperview();
    }
}

TEST_F(MBProgressHUDTest, AShowDuringTheFadeKeepsTheBoxUp)
{
    auto hud = makeHUD();
    hud->show(false);
    hud->hide(true);
    time.advance(0.1);
    hud->show(true);
    ui::EventInjector::settle();
    EXPECT_EQ(hud->alpha(), 1);
    // When the overtaken fade out settles it must neither set the alpha to 0 nor tell the
    // delegate.
    EXPECT_EQ(delegate->hidden, 0);
}

TEST_F(MBProgressHUDTest, GraceTimeShowsOnlyWhileATaskRuns)
{
    auto hud = makeHUD();
    hud->setGraceTime(1);
    hud->show(false);
    time.advance(2);
    EXPECT_EQ(hud->alpha(), 0) << "no task: the box never appears";

    // Keeps the task running until the test lets go, so it is still in progress when the grace
    // time ends. It is atomic because the task's thread reads it while the main thread writes it.
    std::atomic<bool> release { false };
    hud->showWhileExecuting(
        [&] {
            while (!release.load())
                std::this_thread::yield();
        },
        false);
    EXPECT_TRUE(hud->taskInProgress());
    time.advance(0.5);
    EXPECT_EQ(hud->alpha(), 0);
    // Brings the total to 0.5 + 0.5 = 1 second, exactly the grace time, with the task still
    // running.
    time.advance(0.5);
    EXPECT_EQ(hud->alpha(), 1);
    release = true;
    // The main loop has to run here for the end of the task to reach the overlay, which then hides
    // and tells the delegate.
    EXPECT_TRUE(support::runMainLoopUntil([&] { return !hud->taskInProgress(); }));
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, 1);
    // The task's closure refers to release on this stack frame, so the background work has to be
    // over before the test returns.
    EXPECT_TRUE(support::waitForBackgroundWork());
}

TEST_F(MBProgressHUDTest, MinimumShowTimeDelaysTheHide)
{
    auto hud = makeHUD();
    hud->setMinShowTime(2);
    hud->show(false);
    time.advance(0.5);
    // The hide comes 0.5 seconds into a minimum of 2 and is put off by the remaining 1.5. After
    // 1.4 more, at 1.9 seconds, the overlay is still up; after another 0.2, at 2.1, it is gone.
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 1);
    time.advance(1.4);
    EXPECT_EQ(hud->alpha(), 1);
    time.advance(0.2);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, 1);

    // Once the minimum has passed a hide takes effect at once.
    hud->show(false);
    time.advance(3);
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(MBProgressHUDTest, AClockSetBackDoesNotStretchTheMinimumShowTime)
{
    auto hud = makeHUD();
    hud->setMinShowTime(2);
    hud->show(false);
    time.advance(0.5);
    // Sets the clock back an hour, so the time since the show reads 0.5 - 3600 = -3599.5 seconds.
    // Subtracted from the minimum as it stands, that would hold the overlay for 3601.5 seconds,
    // whereas the test grants 1.6.
    ns::Clock::setVirtual(ns::Clock::now() - 3600);
    hud->hide(false);
    time.advance(1.6);
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(MBProgressHUDTest, CallsFromAnotherThreadReachTheMainThreadInOrder)
{
    auto hud = makeHUD();
    std::thread worker([&] {
        hud->show(false);
        hud->setMode(MBProgressHUDMode::Determinate);
        hud->setLabelText("Genererar");
        hud->setDetailsLabelText("2 av 4");
        hud->setProgress(0.5f);
    });
    worker.join();
    // Stored at once on the calling thread: the mode and the progress; the rest waits.
    EXPECT_EQ(hud->mode(), MBProgressHUDMode::Determinate);
    EXPECT_FLOAT_EQ(hud->progress(), 0.5f);
    EXPECT_FALSE(hud->labelText());
    EXPECT_EQ(hud->alpha(), 0);

    // Runs the waiting calls in the order they were made. The ring has to exist before the
    // progress is applied: a new ring starts empty, so the other order would leave it at 0.
    support::drainMainLoop();
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_EQ(hud->labelText(), "Genererar");
    EXPECT_EQ(hud->detailsLabelText(), "2 av 4");
    auto ring = std::dynamic_pointer_cast<MBRoundProgressView>(hud->indicator());
    ASSERT_TRUE(ring);
    EXPECT_FLOAT_EQ(ring->progress(), 0.5f);

    std::thread([&] { hud->hide(false); }).join();
    // Joining the thread proves only that the call was made; the hide itself waits for the main
    // loop.
    EXPECT_EQ(hud->alpha(), 1);
    support::drainMainLoop();
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->hidden, 1);
}

TEST_F(MBProgressHUDTest, ClassOperationsAddAndRemoveOverlays)
{
    auto view = ui::View::create({ 0, 0, 200, 100 });
    window->addSubview(view);
    EXPECT_FALSE(MBProgressHUD::hideHUDForView(view, false));

    auto first = MBProgressHUD::showHUDAddedTo(view, false);
    auto second = MBProgressHUD::showHUDAddedTo(view, false);
    EXPECT_EQ(first->frame(), (cg::Rect { 0, 0, 200, 100 }));
    EXPECT_EQ(second->alpha(), 1);
    // Hides the overlay added last and leaves the first one shown. An overlay added by the class
    // operation also leaves its view when hidden, whereas one made by an initializer stays there
    // by default.
    EXPECT_TRUE(MBProgressHUD::hideHUDForView(view, false));
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), view.get());
    EXPECT_EQ(first->alpha(), 1);
}

TEST_F(MBProgressHUDTest, FollowsTheStatusBarOrientationOverAWindow)
{
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto hud = MBProgressHUD::initWithWindow(window);
    auto expected = cg::AffineTransform::makeRotation(-std::numbers::pi / 2);
    // For a rotation, a is the cosine and b the sine, here 0 and -1. The tolerance is needed
    // because the cosine of a rounded pi / 2 is not exactly 0.
    EXPECT_NEAR(hud->transform().b, expected.b, 1e-9);
    EXPECT_NEAR(hud->transform().a, expected.a, 1e-9);

    // Over a plain view the rotation is left alone.
    auto view = ui::View::create({ 0, 0, 100, 100 });
    EXPECT_EQ(MBProgressHUD::initWithView(view)->transform(), cg::AffineTransform::identity());
    // The orientation belongs to the shared application, so it is put back for whatever runs next
    // in this process.
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

TEST_F(MBProgressHUDTest, DrawsADarkRoundedBox)
{
    auto hud = makeHUD();
    hud->setMode(MBProgressHUDMode::Determinate);
    hud->setLabelText("Uppdaterar");
    hud->setDetailsLabelText("Återkommande transaktioner");
    hud->setProgress(0.3f);
    hud->show(false);
    hud->indicator()->layer().setNeedsDisplay();
    // The box is translucent, so the background colour shows through it and is part of the
    // reference image.
    EXPECT_TRUE(shell_test::matchesReference(*uitest::renderView(*hud, cg::Color::colorWithRed(0.3, 0.5, 0.8)), "hud-ring"));
}

TEST_F(MBProgressHUDTest, TheRingFillsClockwiseFromTwelve)
{
    for (double progress : { 0.0, 0.25, 0.6, 1.0 }) {
        SCOPED_TRACE(progress);
        auto ring = MBRoundProgressView::initWithDefaultSize();
        ring->setProgress(progress);
        // Gives ring-0, ring-25, ring-60 and ring-100. The cast truncates, so a step such as 0.29,
        // whose product is just under 29, would be named ring-28.
        auto name = "ring-" + std::to_string(static_cast<int>(progress * 100));
        EXPECT_TRUE(shell_test::matchesReference(*uitest::renderView(*ring, cg::Color::blackColor()), name));
    }
}

} // namespace
