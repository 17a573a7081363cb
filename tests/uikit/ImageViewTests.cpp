/*
 * Checks image views, spinners and progress bars by their state, their layer's contents and
 * reference pictures. Small images drawn in code serve as input, and the fixture's virtual clock
 * moves the animations on, so a test picks the exact moment it looks at. Where a spinner is hidden
 * or shown, the change runs in a turn of the main loop, and the test then checks both the spinner
 * and whether the application still wants frames.
 */
#include "ControlsTestSupport.h"

#include <functional>

#include <foundation/RunLoop.h>
#include <graphics/ImageContext.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/ImageView.h>
#include <uikit/ProgressView.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

// A coloured image with a black band over its left quarter, 10 of 40 points at the default size,
// so that a picture shows where the image lies and how far it is stretched.
std::shared_ptr<const cg::Image> swatch(const cg::Color& color, cg::Size size = { 40, 20 })
{
    auto imageContext = cg::ImageContext::begin(size, false, 2);
    imageContext->context().setFillColor(color);
    imageContext->context().fillRect({ {}, size });
    imageContext->context().setFillColor(cg::Color::blackColor());
    imageContext->context().fillRect({ 0, 0, size.width / 4, size.height });
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

class ImageViewTest : public ControlsTest { };

TEST_F(ImageViewTest, TakesTheImageSizeAndShowsItByContentMode)
{
    auto image = swatch(cg::Color::redColor());
    auto view = ImageView::initWithImage(image);
    EXPECT_EQ(view->frame().size, (cg::Size { 40, 20 }));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    // A square frame around an image twice as wide as high makes the modes differ: filling
    // stretches it to 60 by 60, fitting gives 60 by 30, and the other two keep 40 by 20 in
    // different places.
    view->setFrame({ 0, 0, 60, 60 });
    const std::pair<ContentMode, const char*> cases[] = {
        { ContentMode::ScaleToFill, "image-view-scale-to-fill" },
        { ContentMode::ScaleAspectFit, "image-view-fit-inside" },
        { ContentMode::Center, "image-view-center" },
        { ContentMode::TopLeft, "image-view-top-left" },
    };
    for (const auto& [mode, name] : cases) {
        SCOPED_TRACE(name);
        view->setContentMode(mode);
        expectMatchesReference(*renderView(*view), name);
    }
}

TEST_F(ImageViewTest, HighlightedImageAndAnimationImages)
{
    auto red = swatch(cg::Color::redColor());
    auto green = swatch(cg::Color::greenColor());
    auto blue = swatch(cg::Color::blueColor());
    auto view = ImageView::initWithImage(red);
    add(view);
    view->setHighlightedImage(green);
    view->setHighlighted(true);
    // Compares the pointers, so the layer must hold the very image that was set and not an equal
    // one.
    EXPECT_EQ(view->layer().contents(), green);
    view->setHighlighted(false);
    EXPECT_EQ(view->layer().contents(), red);

    view->setAnimationImages({ green, blue });
    // One second for a round of two images gives each half a second: at 0.6 the second one shows,
    // and at 1.2 the single round is over.
    view->setAnimationDuration(1);
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    EXPECT_EQ(view->layer().contents(), green);
    time.advance(0.6);
    EXPECT_EQ(view->layer().contents(), blue);
    time.advance(0.6);
    // One round only: back to the still image.
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->layer().contents(), red);
}

TEST_F(ImageViewTest, SpinnerTurnsOnTheClockAndHidesWhenStopped)
{
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    EXPECT_EQ(spinner->frame().size, (cg::Size { 20, 20 }));
    EXPECT_TRUE(spinner->isHidden());
    add(spinner);
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // Step 6 after half a second means twelve steps a second. The extra hundredth keeps the
    // reading off the exact edge between two steps.
    time.advance(0.5 + 0.01);
    EXPECT_EQ(spinner->currentStep(), 6);
    expectMatchesReference(*renderView(*spinner), "spinner-gray");
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    time.advance(1);
    // Stopping leaves the spinner on its step; a second more on the clock does not move it.
    EXPECT_EQ(spinner->currentStep(), 6);
    EXPECT_EQ(ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge)->frame().size, (cg::Size { 37, 37 }));
}

TEST_F(ImageViewTest, ASpinnerThatCannotBeSeenNeitherTurnsNorAsksForFrames)
{
    // Each case pairs a way to put the spinner out of sight with the way to bring it back, acting
    // on the spinner, on the view around it or on the application.
    struct Case {
        const char* name;
        std::function<void(View& spinner, View& overlay)> hide;
        std::function<void(View& spinner, View& overlay)> show;
    };
    auto& app = Application::sharedApplication();
    const Case cases[] = {
        { "hidden", [](View& s, View&) { s.setHidden(true); }, [](View& s, View&) { s.setHidden(false); } },
        { "alpha 0", [](View& s, View&) { s.setAlpha(0); }, [](View& s, View&) { s.setAlpha(1); } },
        { "overlay at alpha 0", [](View&, View& o) { o.setAlpha(0); }, [](View&, View& o) { o.setAlpha(1); } },
        { "overlay hidden", [](View&, View& o) { o.setHidden(true); }, [](View&, View& o) { o.setHidden(false); } },
        { "off window", [](View&, View& o) { o.removeFromSuperview(); },
            [this](View&, View& o) { window->addSubview(o.sharedFromThis()); } },
        { "application in the background", [&app](View&, View&) { app.enterBackground(); },
            [&app](View&, View&) { app.enterForeground(); } },
    };
    app.setStatusBarHidden(true);
    // What hides or shows a view runs in a turn of the main loop (an event, a timer, a task).
    auto inTurn = [](std::function<void()> change) {
        ns::RunLoop::main().perform(std::move(change));
        ns::RunLoop::main().runPending();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own overlay and spinner, so nothing a former case hid or removed
        // carries over.
        auto overlay = View::create({ 0, 0, 320, 480 });
        add(overlay);
        auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge);
        overlay->addSubview(spinner);
        spinner->startAnimating();
        EXPECT_TRUE(spinner->isTurning());

        inTurn([&] { c.hide(*spinner, *overlay); });
        (void)app.renderFrame();
        // The step is read once the spinner is out of sight; three seconds later it must be the
        // same.
        int step = spinner->currentStep();
        time.advance(3);
        // The spinner still counts as animating, because nobody stopped it. Only the turning
        // pauses, which is how it can go on by itself when it is seen again.
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_FALSE(spinner->isTurning());
        EXPECT_EQ(spinner->currentStep(), step);
        EXPECT_FALSE(app.needsFrame());

        inTurn([&] { c.show(*spinner, *overlay); });
        EXPECT_TRUE(spinner->isTurning());
        time.advance(0.5 + 0.01);
        // It goes on from the step it stood at: six steps more in half a second, wrapped at the
        // number of spokes.
        EXPECT_EQ(spinner->currentStep(), (step + 6) % ActivityIndicatorView::kSpokes);
        overlay->removeFromSuperview();
    }
}

TEST_F(ImageViewTest, ProgressIsClampedAndDrawn)
{
    auto progress = ProgressView::create(ProgressViewStyle::Default);
    EXPECT_EQ(progress->frame().size, (cg::Size { 150, 9 }));
    // Values outside 0 to 1 are brought to the nearer end: 1.7 becomes 1 and -1 becomes 0.
    progress->setProgress(1.7);
    EXPECT_EQ(progress->progress(), 1);
    progress->setProgress(-1);
    EXPECT_EQ(progress->progress(), 0);
    progress->setProgress(0.4);
    expectMatchesReference(*renderView(*progress), "progress-default");
    progress->setProgressViewStyle(ProgressViewStyle::Bar);
    expectMatchesReference(*renderView(*progress), "progress-bar");

    // Animated: the value is new at once, the fill follows.
    progress->setProgress(0.8, true);
    EXPECT_EQ(progress->progress(), 0.8);
    // No time has passed, so the drawn fill is still at the old value. Half way through the slide
    // it is near 0.6, the middle of 0.4 and 0.8, with some room for the curve of the movement.
    EXPECT_EQ(progress->displayedProgress(), 0.4);
    time.advance(ProgressView::kSlideSeconds / 2);
    EXPECT_NEAR(progress->displayedProgress(), 0.6, 0.05);
    // This makes one and a half slide times in all, so the fill must have stopped exactly on the
    // value.
    time.advance(ProgressView::kSlideSeconds);
    EXPECT_EQ(progress->displayedProgress(), 0.8);
}

} // namespace
