#include <uikit/Compositor.h>

#include <cmath>
#include <numbers>
#include <optional>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <graphics/Path.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/GradientLayer.h>
#include <uikit/Screen.h>
#include <uikit/TableView.h>
#include <uikit/TableViewCell.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class CompositorTest : public UIKitTest { };

// A view that draws a diagonal and a word, and counts its drawings.
class SketchView : public View {
public:
    using View::View;
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        ++draws;
        context.setStrokeColor(cg::Color::blueColor());
        context.setLineWidth(3);
        context.beginPath();
        context.moveToPoint(rect.minX(), rect.minY());
        context.addLineToPoint(rect.maxX(), rect.maxY());
        context.strokePath();
        context.setFillColor(cg::Color::blackColor());
        cg::drawAtPoint(context, "Ulv", { rect.minX() + 4, rect.minY() + 4 }, cg::Font::boldSystemFontOfSize(14));
    }
    int draws { 0 };
};

std::array<std::uint8_t, 4> pixel(const cg::Image& image, double x, double y)
{
    return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

TEST_F(CompositorTest, ScreenOfLayersMatchesItsReference)
{
    auto window = makeWindow();
    auto root = View::create({ 0, 20, 320, 460 });
    root->setBackgroundColor(cg::Color::colorWithWhite(0.9));
    window->addSubview(root);

    auto gradient = GradientLayer::create();
    gradient->setFrame({ 0, 0, 320, 60 });
    gradient->setColors({ cg::Color::colorWithWhite(0.95), cg::Color::colorWithWhite(0.55) });
    root->layer().addSublayer(gradient);

    auto card = View::create({ 20, 80, 140, 100 });
    card->setBackgroundColor(cg::Color::fromRGB255(40, 150, 60));
    card->layer().setCornerRadius(12);
    card->layer().setBorderWidth(3);
    card->layer().setBorderColor(cg::Color::blackColor());
    card->setClipsToBounds(true);
    auto overflow = View::create({ 100, 60, 80, 80 }); // clipped by the rounded card
    overflow->setBackgroundColor(cg::Color::orangeColor());
    card->addSubview(overflow);
    root->addSubview(card);

    auto faded = View::create({ 180, 80, 120, 100 });
    faded->setBackgroundColor(cg::Color::redColor());
    faded->setAlpha(0.5);
    auto inner = View::create({ 20, 20, 60, 60 });
    inner->setBackgroundColor(cg::Color::blueColor());
    faded->addSubview(inner); // one alpha group: no red shows through the blue
    root->addSubview(faded);

    auto turned = View::create({ 60, 240, 100, 40 });
    turned->setBackgroundColor(cg::Color::purpleColor());
    turned->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 6));
    root->addSubview(turned);

    auto sketch = std::make_shared<SketchView>(cg::Rect { 180, 220, 120, 80 });
    sketch->setBackgroundColor(cg::Color::whiteColor());
    root->addSubview(sketch);

    auto shadowed = View::create({ 40, 340, 100, 60 });
    shadowed->setBackgroundColor(cg::Color::whiteColor());
    shadowed->layer().setShadowOpacity(0.8);
    shadowed->layer().setShadowOffset({ 0, 4 });
    shadowed->layer().setShadowRadius(4);
    root->addSubview(shadowed);

    auto image = Application::sharedApplication().renderFrame();
    ASSERT_EQ(image->pixelWidth(), 640);
    ASSERT_EQ(image->pixelHeight(), 960);
    EXPECT_TRUE(support::matchesReference(*image, "uikit", "compositor_screen", support::kScreenTolerance));

    // Checks that say what the picture must show, whatever the reference.
    auto blueInFaded = pixel(*image, 180 + 50, 20 + 80 + 50);
    EXPECT_NEAR(blueInFaded[0], 115, 4); // blue at half over the grey 0.9 (229): red channel is 229 / 2
    EXPECT_NEAR(blueInFaded[2], 242, 4);
    auto clippedCorner = pixel(*image, 20 + 138, 20 + 80 + 98); // outside the rounded corner
    EXPECT_NEAR(clippedCorner[0], 229, 3);
    auto overflowInside = pixel(*image, 20 + 120, 20 + 80 + 80);
    EXPECT_EQ(overflowInside[0], 255);
    EXPECT_NEAR(overflowInside[1], 128, 2);
}

// A view that fills its bounds with black.
class InkView : public View {
public:
    using View::View;
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        context.setFillColor(cg::Color::blackColor());
        context.fillRect(bounds());
    }
};

TEST_F(CompositorTest, AtAFractionalScaleDrawingsLandOnWholePixelsAndFollowAChangeOfScale)
{
    struct ScreenScale {
        ~ScreenScale() { Screen::mainScreen().setScale(Screen::kDefaultScale); }
    } restore;
    Screen::mainScreen().setScale(1.5);
    auto window = makeWindow();
    // 4 points from x = 1: 6 pixels from 1.5, half a pixel off the grid.
    auto ink = std::make_shared<InkView>(cg::Rect { 1, 30, 4, 10 });
    window->addSubview(ink);
    auto frame = Application::sharedApplication().renderFrame();
    ASSERT_EQ(frame->pixelWidth(), 480);
    EXPECT_EQ(ink->layer().backingImage()->scale(), 1.5);
    std::string row;
    for (int x = 0; x < 10; ++x) {
        auto p = frame->pixelAt(x, 52);
        row += p[0] == 0 ? '#' : p[0] == 255 ? '.' : '~';
    }
    EXPECT_EQ(row, "..######..") << "the drawing copied to whole pixels, not resampled across a seam";

    // The window made larger: the same drawing made again at the new scale, not stretched.
    Screen::mainScreen().setScale(3);
    EXPECT_TRUE(Application::sharedApplication().needsFrame());
    frame = Application::sharedApplication().renderFrame();
    EXPECT_EQ(frame->pixelWidth(), 960);
    EXPECT_EQ(ink->layer().backingImage()->scale(), 3);
    row.clear();
    for (int x = 0; x < 18; ++x) {
        auto p = frame->pixelAt(x, 105);
        row += p[0] == 0 ? '#' : p[0] == 255 ? '.' : '~';
    }
    EXPECT_EQ(row, "...############...");
}

// A row that draws a white card over its bounds, 5 points in from either side, as the transaction
// list's rows do; the cards of rows that meet make one card.
class CardCell : public TableViewCell {
public:
    CardCell()
        : TableViewCell(TableViewCellStyle::Default, "Card")
    {
        setBackgroundColor(cg::Color::clearColor());
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        context.setFillColor(cg::Color::whiteColor());
        context.fillRect({ 5, 0, bounds().width() - 10, bounds().height() });
    }
};

class CardRows : public TableViewDataSource, public TableViewDelegate {
public:
    int tableViewNumberOfRowsInSection(TableView&, int) override { return 40; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath&) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("Card");
        return cell ? cell : std::make_shared<CardCell>();
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override { return 40; }
};

// At a scale where a row's 40 points end inside a pixel, the cards of rows that meet fill that
// pixel together: no line of the dark background shows across the list, wherever it is scrolled.
TEST_F(CompositorTest, RowsMeetWithoutASeamAtFractionalScales)
{
    struct ScreenScale {
        ~ScreenScale() { Screen::mainScreen().setScale(Screen::kDefaultScale); }
    } restore;
    auto window = makeWindow();
    window->setBackgroundColor(cg::Color::colorWithWhite(0.3));
    CardRows rows;
    auto table = TableView::create({ 0, 40, 320, 400 }, TableViewStyle::Plain);
    table->setBackgroundColor(cg::Color::clearColor());
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window->addSubview(table);
    for (double scale : { 2.1875, 2.08125, 1.33125 }) {
        Screen::mainScreen().setScale(scale);
        // At rest, a wheel notch down, a drag's fraction of a point, far down the list.
        for (double offset : { 0.0, 40.0, 13.7, 523.3 }) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", scrolled " << offset);
            table->setContentOffset({ 0, offset });
            table->layoutIfNeeded();
            auto frame = Application::sharedApplication().renderFrame();
            std::string seams;
            // Across the card, left edge to right edge, in every pixel row of the list.
            int top = static_cast<int>(std::ceil(40 * scale)) + 1;
            int bottom = static_cast<int>(std::floor(440 * scale)) - 1;
            for (int y = top; y < bottom; ++y) {
                for (double x : { 6.0, 160.0, 313.0 }) {
                    auto p = frame->pixelAt(static_cast<int>(x * scale), y);
                    if (p[0] != 255 || p[1] != 255 || p[2] != 255) {
                        seams += " row " + std::to_string(y) + " (" + std::to_string(p[0]) + ")";
                        break;
                    }
                }
            }
            EXPECT_EQ(seams, "");
        }
    }
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}

TEST_F(CompositorTest, ShadowPathCastsTheShadowOfItsShape)
{
    auto window = makeWindow();
    auto box = View::create({ 100, 100, 100, 100 }); // no content of its own
    box->layer().setShadowPath(cg::Path::bezierPathWithRect({ 0, 0, 50, 50 }));
    box->layer().setShadowOpacity(1);
    box->layer().setShadowOffset({ 20, 20 });
    box->layer().setShadowRadius(0);
    window->addSubview(box);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_LT(pixel(*image, 100 + 60, 100 + 60)[0], 10); // under the offset shape: shadow
    EXPECT_EQ(pixel(*image, 100 + 10, 100 + 10)[0], 255); // the shape itself is not drawn
    EXPECT_EQ(pixel(*image, 100 + 90, 100 + 90)[0], 255); // outside the shadow
}

// A layer's shadow offset is in the layer's own coordinates: inside a turned view (the
// landscape report) the shadow falls the way the layer's "down" points on screen.
TEST_F(CompositorTest, ShadowsTurnWithTheirLayer)
{
    struct Case {
        const char* name;
        double turn;
    };
    const Case cases[] = {
        { "upright", 0 },
        { "turned left", -std::numbers::pi / 2 },
        { "turned right", std::numbers::pi / 2 },
        { "upside down", std::numbers::pi },
    };
    auto window = makeWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto turned = View::create({ 100, 100, 120, 120 }); // centred on (160, 160)
        turned->setTransform(cg::AffineTransform::makeRotation(c.turn));
        window->addSubview(turned);
        auto caster = View::create({ 40, 40, 40, 40 });
        caster->setBackgroundColor(cg::Color::whiteColor());
        caster->layer().setShadowOpacity(1);
        caster->layer().setShadowOffset({ 0, 8 });
        caster->layer().setShadowRadius(0);
        turned->addSubview(caster);
        auto image = Application::sharedApplication().renderFrame();
        // The caster's "down" on screen; its edge lies 20 points from the centre, the shadow's 28.
        double dx = -std::sin(c.turn), dy = std::cos(c.turn);
        EXPECT_LT(pixel(*image, 160 + 24 * dx, 160 + 24 * dy)[0], 10) << "shadow below the caster";
        EXPECT_EQ(pixel(*image, 160 - 24 * dx, 160 - 24 * dy)[0], 255) << "none above it";
        turned->removeFromSuperview();
    }
}

TEST_F(CompositorTest, DrawingIsCachedUntilSetNeedsDisplay)
{
    auto window = makeWindow();
    auto sketch = std::make_shared<SketchView>(cg::Rect { 0, 0, 50, 50 });
    window->addSubview(sketch);
    (void)Application::sharedApplication().renderFrame();
    (void)Application::sharedApplication().renderFrame();
    EXPECT_EQ(sketch->draws, 1);
    ASSERT_NE(sketch->layer().backingImage(), nullptr);
    EXPECT_EQ(sketch->layer().backingImage()->scale(), 2);
    EXPECT_EQ(sketch->layer().backingImage()->pixelWidth(), 100);
    sketch->setNeedsDisplay();
    (void)Application::sharedApplication().renderFrame();
    EXPECT_EQ(sketch->draws, 2);
    // A plain view keeps no backing.
    auto plain = View::create({ 0, 0, 300, 300 });
    window->addSubview(plain);
    (void)Application::sharedApplication().renderFrame();
    EXPECT_EQ(plain->layer().backingImage(), nullptr);
}

// A view whose drawing calls the base class's first, as subclasses often do.
class AroundBaseView : public View {
public:
    AroundBaseView(const cg::Rect& frame, cg::Color color)
        : View(frame)
        , m_color(color)
    { }
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        drawnBefore = context.hasDrawn();
        View::drawRect(context, rect);
        context.setFillColor(m_color);
        context.fillRect({ 0, 0, 10, 10 });
    }
    // Whether the context said something had been drawn when the view began to draw.
    std::optional<bool> drawnBefore;

private:
    cg::Color m_color;
};

TEST_F(CompositorTest, OnlyViewsThatLeaveVisiblePixelsKeepABacking)
{
    auto window = makeWindow();
    auto container = View::create({ 0, 0, 320, 480 }); // draws nothing, holds the others
    window->addSubview(container);
    auto drawing = std::make_shared<AroundBaseView>(cg::Rect { 20, 20, 40, 40 }, cg::Color::redColor());
    auto invisible = std::make_shared<AroundBaseView>(cg::Rect { 80, 20, 40, 40 }, cg::Color::clearColor());
    container->addSubview(drawing);
    container->addSubview(invisible);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_EQ(container->layer().backingImage(), nullptr);
    ASSERT_NE(drawing->layer().backingImage(), nullptr);
    EXPECT_EQ(invisible->layer().backingImage(), nullptr);
    // Nothing the backing does before the view draws counts as drawing: a view that draws
    // nothing (most of them) is then told from the context alone, without reading its pixels.
    EXPECT_EQ(drawing->drawnBefore, false);
    EXPECT_EQ(invisible->drawnBefore, false);
    EXPECT_EQ(pixel(*image, 25, 25), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(pixel(*image, 35, 35)[1], 255); // past the square: the window's white
    EXPECT_EQ(pixel(*image, 85, 25)[1], 255);
}

TEST_F(CompositorTest, AnimationFramesShowThePresentation)
{
    auto window = makeWindow();
    auto box = View::create({ 0, 100, 40, 40 });
    box->setBackgroundColor(cg::Color::blackColor());
    window->addSubview(box);
    View::animateWithDuration(1, 0, AnimationOption::CurveLinear, [&] { box->setFrame({ 200, 100, 40, 40 }); });
    time.advance(0.5);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_EQ(pixel(*image, 120, 120)[0], 0); // at x 100..140
    EXPECT_EQ(pixel(*image, 20, 120)[0], 255);
    EXPECT_EQ(pixel(*image, 220, 120)[0], 255);
}

TEST_F(CompositorTest, CrossDissolveBlendsOldAndNew)
{
    auto window = makeWindow();
    auto panel = View::create({ 0, 0, 100, 100 });
    panel->setBackgroundColor(cg::Color::blackColor());
    window->addSubview(panel);
    (void)Application::sharedApplication().renderFrame();
    bool done = false;
    View::transitionWithView(
        panel, 1, AnimationOption::TransitionCrossDissolve | AnimationOption::CurveLinear,
        [&] { panel->setBackgroundColor(cg::Color::whiteColor()); }, [&](bool finished) { done = finished; });
    auto start = Application::sharedApplication().renderFrame();
    EXPECT_EQ(pixel(*start, 50, 50)[0], 0);
    time.advance(0.5);
    auto middle = Application::sharedApplication().renderFrame();
    EXPECT_NEAR(pixel(*middle, 50, 50)[0], 128, 40);
    time.advance(0.6);
    EXPECT_TRUE(done);
    auto end = Application::sharedApplication().renderFrame();
    EXPECT_EQ(pixel(*end, 50, 50)[0], 255);
}

TEST_F(CompositorTest, LayerFadeTransitionAndPushSlide)
{
    auto window = makeWindow();
    auto panel = View::create({ 0, 0, 100, 100 });
    panel->setBackgroundColor(cg::Color::blackColor());
    window->addSubview(panel);
    Transition push;
    push.type = Transition::Type::Push;
    push.subtype = Transition::Subtype::FromRight;
    push.duration = 1;
    panel->layer().addTransition(push);
    panel->setBackgroundColor(cg::Color::whiteColor());
    time.advance(0.5);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_EQ(pixel(*image, 25, 50)[0], 0); // the old look leaves to the left
    EXPECT_EQ(pixel(*image, 75, 50)[0], 255); // the new one comes in from the right
    time.advance(0.6);
    EXPECT_FALSE(panel->layer().hasAnimations());
}

TEST_F(CompositorTest, StatusBarStylesMatchTheirReferences)
{
    auto window = makeWindow();
    Application& application = Application::sharedApplication();
    auto image = application.renderFrame();
    EXPECT_TRUE(support::matchesReference(*image, "uikit", "status_bar_default", support::kScreenTolerance));
    application.setStatusBarStyle(StatusBarStyle::BlackOpaque);
    application.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    image = application.renderFrame();
    EXPECT_TRUE(support::matchesReference(*image, "uikit", "status_bar_black_landscape", support::kScreenTolerance));
    EXPECT_EQ(application.statusBarFrame(), (cg::Rect { 0, 0, 20, 480 }));
    application.setStatusBarHidden(true);
    image = application.renderFrame();
    EXPECT_EQ(pixel(*image, 10, 240)[0], 255);
}

} // namespace
