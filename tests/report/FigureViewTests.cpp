/*
 * Checks the figure tile of the report and the arrow it shows beside its percentage. The tile
 * tests feed a tile two values, or leave it as it was made, and read back the texts, frames,
 * colours and hidden flags of its subviews. The arrow test leaves the tile out: it draws an arrow
 * into a small image and turns a few pixels into a string, so that a wrong shape shows as a
 * readable difference.
 */
#include "ReportViewTest.h"

#include <report/FigureView.h>
#include <report/IndicatorArrow.h>

#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Label.h>

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace report_test;

const cg::Color kGreen = cg::Color::colorWithRed(0.2, 0.7, 0.3, 1);
const cg::Color kRed = cg::Color::colorWithRed(0.89, 0.44, 0.43, 1);

// The origin is off zero, so a subview laid out in the parent's coordinates by mistake would show
// in the layout test.
std::shared_ptr<FigureView> reportTile() { return FigureView::initWithFrame({ 20, 10, 215, 40 }); }

TEST(FigureView, ChangeAgainstThePreviousValue)
{
    struct Case {
        const char* name;
        double current, previous;
        const char* shown; // arrow and percentage, or "" when the indicator is hidden
    };
    // The change is measured against the size of the previous value, so a negative start keeps the
    // right direction: from -100 to -50 is 50 / 100, up 50 %, and from -400 to 800 is 1200 / 400,
    // up 300 %. The last case compares 200 / 30 = 6.67 a day with 400 / 31 = 12.90, a fall of 48.3
    // %.
    const Case cases[] = {
        { "growth of a half", 150, 100, "up 50.0 %" },
        { "a fall by half", 50, 100, "down 50.0 %" },
        { "from 0 there is no ratio", 100, 0, "" },
        { "0 to 0 is no change", 0, 0, "" },
        { "equal values are no change", 200, 200, "" },
        { "down to 0 is the whole", 0, 100, "down 100.0 %" },
        { "a negative balance that grew points up", -50, -100, "up 50.0 %" },
        { "a balance from -400 to 800", 800, -400, "up 300.0 %" },
        { "per-day expenses of April against March", 200.0 / 30, 400.0 / 31, "down 48.3 %" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = reportTile();
        tile->setChangePercent(c.current, c.previous);
        const std::string shown
            = tile->showChangeIndicator() ? tile->arrIndicator()->describeExtra() + " " + tile->lblChange()->text() : "";
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(tile->arrIndicator()->isHidden(), !tile->showChangeIndicator());
        EXPECT_EQ(tile->lblChange()->isHidden(), !tile->showChangeIndicator());
        if (!tile->showChangeIndicator()) {
            EXPECT_EQ(tile->lblChange()->text(), "");
            EXPECT_EQ(tile->changePercent(), 0);
        } else {
            // Arrow and percentage in one colour: green up, red down.
            const auto expected = tile->arrIndicator()->arrowDirection() == IndicatorArrow::Up ? kGreen : kRed;
            EXPECT_EQ(tile->arrIndicator()->arrowColor(), expected);
            EXPECT_EQ(tile->lblChange()->textColor(), expected);
        }
    }
}

TEST(FigureView, AHiddenIndicatorComesBackWithTheNextRealChange)
{
    auto tile = reportTile();
    tile->setShowChangeIndicator(false);
    // Against 0 there is no ratio, so this call leaves the indicator hidden. The next one has a
    // ratio and shows it again without a call to setShowChangeIndicator.
    tile->setChangePercent(100, 0);
    EXPECT_FALSE(tile->showChangeIndicator());
    tile->setChangePercent(150, 100);
    EXPECT_TRUE(tile->showChangeIndicator());
    EXPECT_FALSE(tile->arrIndicator()->isHidden());
    EXPECT_EQ(tile->lblChange()->text(), "50.0 %");
}

TEST(FigureView, LayoutAndThePlaceholderChange)
{
    auto tile = reportTile();
    tile->setFigureName("Utgifter");
    tile->setBigNumber("200 kr");
    tile->setFigureColor(kRed);
    // Frames are in the tile's own coordinates. The change text ends at 15 + 45 = 60, where the
    // big number begins, and that ends at 60 + 155 = 215, the tile's width. The underline at y 45
    // lies below the 40 points of the tile, so clipping the tile to its bounds would lose it.
    EXPECT_EQ(rect(tile->lblDescription()->frame()), "(35, 0, 180, 11)");
    EXPECT_EQ(rect(tile->lblBigNumber()->frame()), "(60, 11, 155, 30)");
    EXPECT_EQ(rect(tile->arrIndicator()->frame()), "(0, 22, 10, 6)");
    EXPECT_EQ(rect(tile->lblChange()->frame()), "(15, 11, 45, 30)");
    EXPECT_EQ(rect(tile->underline()->frame()), "(0, 45, 215, 1)");
    EXPECT_EQ(tile->lblBigNumber()->textColor(), kRed);
    EXPECT_EQ(tile->lblBigNumber()->text(), "200 kr");

    // Before any comparison: a whole number of per cent (no space) and an arrow whose colour
    // matches its direction.
    for (int i = 0; i < 8; ++i) {
        auto fresh = reportTile();
        EXPECT_TRUE(std::regex_match(fresh->lblChange()->text(), std::regex("[0-9]\\.0%"))) << fresh->lblChange()->text();
        const int direction = fresh->arrIndicator()->arrowDirection();
        // Stops at any other direction, which the next line would take for down and expect in red.
        ASSERT_TRUE(direction == IndicatorArrow::Up || direction == IndicatorArrow::Down);
        EXPECT_EQ(fresh->arrIndicator()->arrowColor(), direction == IndicatorArrow::Up ? kGreen : kRed);
    }

    tile->setShowUnderline(false);
    EXPECT_TRUE(tile->underline()->isHidden());
}

// The arrow drawn alone into a 20 x 20 image: the alpha of a few probe points.
std::string probe(IndicatorArrow& arrow)
{
    auto imageContext = cg::ImageContext::begin({ 20, 20 }, false, 1);
    arrow.drawRect(imageContext->context(), arrow.bounds());
    auto image = imageContext->image();
    imageContext->end();
    // Alpha alone is read, so the arrow and its shadow look the same in the result, and a pixel at
    // half cover or less counts as empty.
    const auto at = [&](int x, int y) { return image->pixelAt(x, y)[3] > 128 ? '#' : '.'; };
    // top-left, top-middle, top-right, middle-left, middle-right, bottom-left, bottom-middle
    return { at(1, 1), at(10, 1), at(18, 1), at(1, 10), at(18, 10), at(1, 18), at(10, 18) };
}

TEST(IndicatorArrow, TrianglesByDirection)
{
    struct Case {
        const char* name;
        int direction;
        bool right;
        float shadowOffset;
        const char* probes;
    };
    // At x 10 the upper edge of the sideways triangle is at y 5. A shadow 5 points higher reaches
    // y 0 there and fills the top-middle probe, the second character.
    const Case cases[] = {
        { "up: point at the top middle", IndicatorArrow::Up, true, 0, ".#...##" },
        { "down: point at the bottom middle", IndicatorArrow::Down, true, 0, "###...#" },
        { "sideways right", IndicatorArrow::Sideways, true, 0, "#..###." },
        { "sideways with its shadow 5 points higher", IndicatorArrow::Sideways, true, 5, "##.###." },
        { "sideways left", IndicatorArrow::Sideways, false, 0, "..###.." },
        { "an unknown direction draws nothing", 7, true, 0, "......." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto arrow = IndicatorArrow::initWithFrame({ 0, 0, 20, 20 });
        arrow->setArrowColor(kGreen);
        arrow->setArrowShadowColor(kRed);
        arrow->setIsRight(c.right);
        arrow->setArrowShadowOffset(c.shadowOffset);
        arrow->setArrowType(c.direction);
        EXPECT_EQ(probe(*arrow), c.probes);
    }
}

} // namespace
