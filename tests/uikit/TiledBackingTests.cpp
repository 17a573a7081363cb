// Views that draw in tiles: a strip far wider than any image can hold draws what its scroll view
// shows, at the right place, in columns of full height, and keeps only a few of them.

#include "ControlsTestSupport.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <graphics/Context.h>
#include <uikit/Layer.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/TiledBacking.h>

namespace {

using namespace ui;
using Pixel = std::array<std::uint8_t, 4>;

constexpr double kMonth = 70;
constexpr Pixel kBlue { 0, 0, 255, 255 };
constexpr Pixel kRed { 255, 0, 0, 255 };
constexpr Pixel kWhite { 255, 255, 255, 255 };

// A chart strip as the report draws one: a bar in the middle of every month, as high as the
// rectangle it is given less a margin, and a red mark over the last 10 points. It draws only
// the months the rectangle meets and records the rectangles.
class StripView : public View {
public:
    StripView(int months, double height)
        : View({ 0, 0, months * kMonth, height })
        , m_months(months)
    { }
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        rects.push_back(rect);
        int first = std::max(0, static_cast<int>(std::floor(rect.minX() / kMonth)));
        int last = std::min(m_months - 1, static_cast<int>(std::ceil(rect.maxX() / kMonth)));
        context.setFillColor(cg::Color::blueColor());
        for (int month = first; month <= last; ++month)
            context.fillRect({ month * kMonth + 20, 10, 30, rect.height() - 20 });
        context.setFillColor(cg::Color::redColor());
        context.fillRect({ bounds().maxX() - 10, 0, 10, rect.height() });
    }
    std::vector<cg::Rect> rects;

private:
    int m_months;
};

// A page of lines 20 points high, blue and red in turn, drawn only where the rectangle meets
// them, the rectangles recorded.
class LinesView : public View {
public:
    explicit LinesView(int lines)
        : View({ 0, 0, 320, lines * 20.0 })
    { }
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        rects.push_back(rect);
        for (int line = static_cast<int>(std::floor(rect.minY() / 20)); line * 20.0 < rect.maxY(); ++line) {
            context.setFillColor(line % 2 == 0 ? cg::Color::blueColor() : cg::Color::redColor());
            context.fillRect({ 0, line * 20.0, 320, 20 });
        }
    }
    std::vector<cg::Rect> rects;
};

class TiledBackingTest : public controls_test::ControlsTest {
protected:
    // A 320 x 200 scroll view at y 100 of the window holding a strip of `months`.
    void makeStrip(int months, bool tiles = true, bool turned = false)
    {
        scroll = ScrollView::create({ 0, 100, 320, 200 });
        if (turned)
            scroll->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2));
        strip = std::make_shared<StripView>(months, 200);
        strip->setDrawsInTiles(tiles);
        scroll->addSubview(strip);
        scroll->setContentSize(strip->bounds().size);
        add(scroll);
    }
    // The window composed as the screen shows it.
    std::shared_ptr<cg::Image> frame() { return Application::sharedApplication().renderFrame(); }
    // A pixel of the frame at window points.
    static Pixel at(const cg::Image& image, double x, double y) { return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); }
    [[nodiscard]] const TiledBacking& tiles() const { return *strip->layer().tiledBacking(); }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<StripView> strip;
};

TEST_F(TiledBackingTest, AThousandMonthStripScrolledToItsEndDrawsItsLastMonthAndMark)
{
    makeStrip(1000);
    scroll->setContentOffset(scroll->maximumContentOffset());
    auto image = frame();
    // The strip ends at 70,000 points, at the window's right edge: the mark fills the last 10
    // points, the last month's bar stands 40 to 10 points before the mark.
    EXPECT_EQ(at(*image, 315, 200), kRed);
    EXPECT_EQ(at(*image, 305, 200), kWhite);
    EXPECT_EQ(at(*image, 285, 200), kBlue);
    EXPECT_EQ(at(*image, 285, 105), kWhite);
    EXPECT_EQ(at(*image, 285, 112), kBlue);
    EXPECT_EQ(at(*image, 285, 288), kBlue);
    EXPECT_EQ(at(*image, 285, 295), kWhite);
    // The month before, 70 points to the left.
    EXPECT_EQ(at(*image, 215, 200), kBlue);
    EXPECT_EQ(at(*image, 245, 200), kWhite);

    // Every drawing was a column of full height within sight (the view's last 320 points).
    ASSERT_FALSE(strip->rects.empty());
    for (const auto& rect : strip->rects) {
        EXPECT_EQ(rect.minY(), 0);
        EXPECT_EQ(rect.height(), 200);
        EXPECT_LE(rect.width(), TiledBacking::kTileLength);
        EXPECT_GT(rect.maxX(), 70000 - 320);
    }
    EXPECT_LE(tiles().tileCount(), 2u);
}

TEST_F(TiledBackingTest, ScrollingKeepsAFewTilesAndAStillScreenDrawsNothing)
{
    makeStrip(1000);
    (void)frame();
    std::size_t most = 0;
    for (double x = 0; x <= 3000; x += 37.5) {
        scroll->setContentOffset({ x, 0 });
        (void)frame();
        tiles().assertInvariants();
        most = std::max(most, tiles().tileCount());
    }
    // 320 points show at most three 256-point columns, and one more is kept on either side.
    EXPECT_LE(most, 5u);
    EXPECT_LE(tiles().byteCount(), 5u * 512 * 400 * 4);
    // Forward once over 3,320 points: each column was drawn once.
    EXPECT_EQ(tiles().drawnTileCount(), static_cast<std::size_t>(std::ceil(3320 / TiledBacking::kTileLength)));

    // At rest: no frame is asked for, and one composed anyway draws no tile.
    std::size_t drawn = tiles().drawnTileCount();
    EXPECT_FALSE(Application::sharedApplication().needsFrame());
    (void)frame();
    EXPECT_EQ(tiles().drawnTileCount(), drawn);

    // Scrolled far away and back: the far tiles were dropped and are drawn again.
    scroll->setContentOffset({ 60000, 0 });
    (void)frame();
    scroll->setContentOffset({ 3000, 0 });
    (void)frame();
    EXPECT_GT(tiles().drawnTileCount(), drawn);
}

TEST_F(TiledBackingTest, RedrawingARectangleDrawsOnlyTheColumnsItMeets)
{
    makeStrip(1000);
    (void)frame();
    strip->rects.clear();
    strip->setNeedsDisplayInRect({ 300, 50, 10, 10 });
    EXPECT_TRUE(Application::sharedApplication().needsFrame());
    (void)frame();
    EXPECT_EQ(strip->rects, (std::vector<cg::Rect> { { 256, 0, 256, 200 } }));

    strip->rects.clear();
    strip->setNeedsDisplay();
    (void)frame();
    EXPECT_EQ(strip->rects, (std::vector<cg::Rect> { { 0, 0, 256, 200 }, { 256, 0, 256, 200 } }));
}

// A view far taller than what shows of it (a long page) draws in rows of full width, only those
// near what shows, each at its place.
TEST_F(TiledBackingTest, ATallPageDrawsInRowsOnlyWhereItShows)
{
    scroll = ScrollView::create({ 0, 100, 320, 200 });
    auto page = std::make_shared<LinesView>(10000);
    page->setDrawsInTiles(true, TileAxis::Rows);
    scroll->addSubview(page);
    scroll->setContentSize(page->bounds().size);
    add(scroll);
    (void)frame();
    scroll->setContentOffset({ 0, 100005 });
    page->rects.clear();
    auto image = frame();
    // Line 5000 (blue) runs from 100,000 to 100,020 of the page, line 5001 (red) after it.
    EXPECT_EQ(at(*image, 160, 105), kBlue);
    EXPECT_EQ(at(*image, 160, 125), kRed);
    EXPECT_EQ(at(*image, 160, 295), kBlue);
    ASSERT_FALSE(page->rects.empty());
    for (const auto& rect : page->rects) {
        EXPECT_EQ(rect.minX(), 0);
        EXPECT_EQ(rect.width(), 320);
        EXPECT_LE(rect.height(), TiledBacking::kTileLength);
        EXPECT_GT(rect.maxY(), 100005);
        EXPECT_LT(rect.minY(), 100205);
    }
    // 200 points meet at most two rows of 256, and one more is kept on either side.
    EXPECT_LE(page->layer().tiledBacking()->tileCount(), 4u);
}

// The tiles together show what the single image shows, also turned a quarter as the landscape
// report is (where they are kept in the screen's pixel grid). Where the scroll offset leaves the
// strip between two pixels, tiles move by up to half a pixel to meet on whole ones: edges may
// differ, but no seam may show where a tile boundary crosses a bar (at 512 points, in month 7).
TEST_F(TiledBackingTest, TilesLookLikeTheWholeDrawingWithoutSeams)
{
    struct ScreenScale {
        ~ScreenScale() { Screen::mainScreen().setScale(Screen::kDefaultScale); }
    } restore;
    struct Case {
        const char* name;
        double scale;
        double offset;
        bool turned;
        bool exact;
    };
    // Months 3 and 7 have their bars across the edges of the first tiles (256 and 512 points),
    // which fall inside a pixel at 2.08125 and 1.33125.
    const Case cases[] = {
        { "on whole pixels", 2, 400, false, true },
        { "turned a quarter", 2, 400, true, true },
        { "between pixels", 2, 400.3, false, false },
        { "tile edges inside pixels", 2.08125, 100, false, false },
        { "tile edges inside pixels, between pixels", 1.33125, 100.3, false, false },
        { "tile edges inside pixels, turned", 2.08125, 100, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::mainScreen().setScale(c.scale);
        std::shared_ptr<cg::Image> images[2];
        for (bool tiled : { false, true }) {
            makeStrip(20, tiled, c.turned);
            scroll->setContentOffset({ c.offset, 0 });
            images[tiled] = frame();
            scroll->removeFromSuperview();
        }
        const cg::Image& whole = *images[0];
        const cg::Image& tiled = *images[1];
        if (c.exact) {
            EXPECT_EQ(cg::Image::compare(whole, tiled).maxChannelDifference, 0);
        }
        // Along a line through the bars (across them when turned), every pixel inside a bar of
        // the whole drawing is the bar's in the tiles.
        auto pixelOf = [&](const cg::Image& image, int along) {
            int across = static_cast<int>(200 * c.scale);
            return c.turned ? image.pixelAt(across / 2 + static_cast<int>(60 * c.scale), along) : image.pixelAt(along, across);
        };
        int length = c.turned ? whole.pixelHeight() : whole.pixelWidth();
        std::string seams;
        for (int i = 1; i + 1 < length; ++i) {
            bool insideBar = pixelOf(whole, i - 1) == kBlue && pixelOf(whole, i) == kBlue && pixelOf(whole, i + 1) == kBlue;
            if (insideBar && pixelOf(tiled, i) != kBlue)
                seams += " " + std::to_string(i);
        }
        EXPECT_EQ(seams, "");
    }
}

} // namespace
