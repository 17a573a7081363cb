// The pie chart: the colour wheel's palettes, the ring's slices and labels drawn, the finger
// tracking of a ring, the legend's columns and scrolling, the chart's share-out, colours and zoom
// between the levels, and the labelled pie.

#include <piechart/ColorPicker.h>
#include <piechart/PCPieChart.h>
#include <piechart/PieChart.h>
#include <piechart/PieChartLegendView.h>
#include <piechart/PieChartView.h>

#include <foundation/Log.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/EventInjector.h>

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Exercises the pie chart from its colour arithmetic up to taps on the assembled widget. The
// drawing tests render a view into an image at two pixels per point and read single pixels, so a
// point's coordinates are doubled before a lookup. The tracking test calls a view directly and
// compares the recorded delegate events, while the chart tests feed a table datasource, inject
// taps into a window and settle before reading the outcome. Views are rendered before their angles
// are read, and a log capture is set up before the call whose trace it should hold.
constexpr float kTwoPi = static_cast<float>(2 * std::numbers::pi);

using Entry = ColorPicker::ColorEntry;

// Compares three colour channels and, as the fourth component, the angle handed to the picker. The
// default tolerance of 0.01 suits expectations written with two decimals; a caller that compares
// two lookups of the same wheel position passes a far tighter one.
void expectNear(const Entry& actual, const Entry& expected, float tolerance = 0.01f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], tolerance) << "component " << i;
}

TEST(ColorPicker, WheelPositions)
{
    // The wheel is centred on (128, 128) with y growing downwards. Distance sets the lightness: 32
    // out gives half red, 64 the pure hue, 96 red mixed halfway to white, and 128 white. Direction
    // sets the hue, counterclockwise on screen: right is red, above is yellowish green, below is
    // violet.
    struct Case {
        const char* name;
        int x, y;
        // Empty means the position is off the wheel. The limit is not a plain distance from the
        // centre: 130 to the right still gives white, while 129 below gives nothing.
        std::optional<Entry> colour;
    };
    const Case cases[] = {
        { "centre: black", 128, 128, Entry { 0, 0, 0, 7 } },
        { "pure red at 64 to the right", 192, 128, Entry { 1, 0, 0, 7 } },
        { "yellowish green above", 128, 64, Entry { 0.5f, 1, 0, 7 } },
        { "violet below", 128, 192, Entry { 0.5f, 0, 1, 7 } },
        { "dark red at 32", 160, 128, Entry { 0.5f, 0, 0, 7 } },
        { "pink at 96", 224, 128, Entry { 1, 0.5f, 0.5f, 7 } },
        { "white beyond the rim", 258, 128, Entry { 1, 1, 1, 7 } },
        { "off the wheel", 300, 128, std::nullopt },
        { "below the wheel", 128, 257, std::nullopt },
    };
    ColorPicker picker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto colour = picker.getColor(c.x, c.y, 7);
        // Stops the test when only one side has a colour, so the dereferences below never touch an
        // empty optional.
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (colour)
            expectNear(*colour, *c.colour);
    }
    // With saturation 0 the hue of 123 has no influence, and the value 0.3 lands in the three
    // channels alike.
    expectNear(picker.hsv2rgb(123, 0, 0.3f, 1), { 0.3f, 0.3f, 0.3f, 1 });
}

TEST(ColorPicker, HarmonisingColoursAndShades)
{
    // Four harmonising colours sit a quarter turn apart on the wheel, and each carries its own
    // cumulative angle as the fourth component. The first is therefore a quarter turn on from red,
    // and the fourth comes full circle to red itself.
    ColorPicker picker;
    const float quarter = static_cast<float>(2 * std::numbers::pi / 4);
    auto harmonising = picker.getHarmonizingColors(4, 0.9f);
    ASSERT_EQ(harmonising.size(), 4u);
    expectNear(harmonising[0], { 0.42f, 0, 0.88f, quarter });
    expectNear(harmonising[1], { 0, 0.89f, 0.88f, 2 * quarter });
    expectNear(harmonising[2], { 0.45f, 0.89f, 0, 3 * quarter });
    expectNear(harmonising[3], { 0.88f, 0, 0, 4 * quarter });
    // The positions are cut toward zero: (127, 184) and (71, 127) rather than rounded.
    expectNear(harmonising[0], *picker.getColor(127, 184, quarter), 1e-6f);
    // The cut shows in the brightness too: the first position is 56 below the centre, 56 / 64 =
    // 0.875, while this one is 57 to the left, 57 / 64 = 0.89. Looking up the same position must
    // give the same colour, hence the tolerance of 1e-6.
    expectNear(harmonising[1], *picker.getColor(71, 127, 2 * quarter), 1e-6f);

    ns::Log::setDebugEnabled(true); // the trace is a debug line
    // Has to exist before getShadeColors runs, because the line looked for below is written during
    // that call.
    ns::Log::Capture capture;
    auto shades = picker.getShadeColors(4, kTwoPi);
    ASSERT_EQ(shades.size(), 4u);
    // The shades keep one angle and move outwards from dark to light. (159, 128) is 31 from the
    // centre, 31 / 64 = 0.48; the other three expectations fit distances of 51, 71 and 91, where
    // those past 64 add (71 - 64) / 64 = 0.11 and (91 - 64) / 64 = 0.42 of white.
    expectNear(shades[0], { 0.48f, 0, 0, kTwoPi });
    expectNear(shades[1], { 0.8f, 0, 0, kTwoPi });
    expectNear(shades[2], { 1, 0.11f, 0.11f, kTwoPi });
    expectNear(shades[3], { 1, 0.42f, 0.42f, kTwoPi });
    expectNear(shades[0], *picker.getColor(159, 128, kTwoPi), 1e-6f);
    EXPECT_THAT(capture.lines(), ::testing::Contains("getShadeColors"));
    // The debug setting is not tied to this test's scope, so the override is taken off again here.
    ns::Log::setDebugEnabled(std::nullopt);
}

TEST(ColorPicker, HslPalette)
{
    ColorPicker picker;
    EXPECT_EQ(picker.HSL2RGB(0, 100, 50), 0x0000FFul); // red in the low byte
    EXPECT_EQ(picker.HSL2RGB(120, 100, 50), 0x00FF00ul);
    EXPECT_EQ(picker.HSL2RGB(240, 100, 50), 0xFF0000ul);
    // Half of 255 is 127.5, which is cut to 127, or 0x7F, rather than rounded up to 0x80.
    EXPECT_EQ(picker.HSL2RGB(0, 0, 50), 0x7F7F7Ful);
    // Three picks are spread evenly round the hue circle, at 0, 120 and 240 degrees, and so equal
    // the three pure colours checked above.
    EXPECT_EQ(picker.Pick(3, 50), (std::vector<unsigned long> { 0x0000FFul, 0x00FF00ul, 0xFF0000ul }));
}

// Builds an item for views that are given their shares directly. Datasource items leave part and
// colour at the defaults, since the chart works those out itself.
std::shared_ptr<PieChartItem> item(const std::string& title, float value, float part = 0, PieChartItemColor color = {})
{
    auto made = PieChartItem::create();
    made->title = title;
    made->value = value;
    made->part = part;
    made->color = color;
    return made;
}

// Writes both callbacks into one list, so a single comparison covers their order, their number and
// the item passed. A null item is recorded as "nil", which keeps a callback without an item
// distinct from no callback at all.
class RecordingViewDelegate : public PieChartViewDelegate {
public:
    void pieChartViewSelectedItem(PieChartView&, const std::shared_ptr<PieChartItem>& item) override
    {
        events.push_back("selected " + (item ? item->title : std::string("nil")));
    }
    void pieChartViewHoverItem(PieChartView&, const std::shared_ptr<PieChartItem>& item) override
    {
        events.push_back("hover " + (item ? item->title : std::string("nil")));
    }
    std::vector<std::string> events;
};

class PieDrawingTest : public uitest::KeyWindowTest {
protected:
    // A 250 x 210 ring (radius 73.5, hole 29.4, centre (125, 105)) with four slices, drawn once.
    std::shared_ptr<PieChartView> fourSlices(bool isParent = true)
    {
        // The shade is switched off because the probes compare exact item colours. Rendering
        // before returning fills the image that ringPixel reads and means the view has been drawn
        // once before a test reads its angles or sends it touches.
        auto view = PieChartView::create({ 0, 0, 250, 210 });
        view->setIsParent(isParent);
        view->setShowShade(false);
        view->setPieItems({ item("A", 50, 0.5f, { 0, 0, 1, 1 }), item("B", 25, 0.25f, { 0, 1, 0, 1 }), item("C", 15, 0.15f, { 1, 0, 0, 1 }),
            item("D", 10, 0.1f, { 1, 1, 0, 1 }) });
        image = uitest::renderView(*view);
        return view;
    }

    // The colour at a point of the ring, clockwise from 12 o'clock, at the middle of the ring.
    std::array<std::uint8_t, 4> ringPixel(double clockwiseDegrees) const
    {
        // Cosine and sine count from 3 o'clock, and with y downwards a growing angle already runs
        // clockwise, so taking off 90 degrees is enough to start at 12. For 90 degrees the point
        // is (176.45, 105), which is read at pixel (352, 210).
        const double radians = (clockwiseDegrees - 90) * std::numbers::pi / 180;
        const double distance = (73.5 + 29.4) / 2;
        return image->pixelAt(static_cast<int>((125 + distance * std::cos(radians)) * 2),
            static_cast<int>((105 + distance * std::sin(radians)) * 2));
    }

    // Holds the latest fourSlices drawing; another call replaces it.
    std::shared_ptr<cg::Image> image;
};

TEST_F(PieDrawingTest, SlicesRunClockwiseFromTwelveInItemOrder)
{
    auto view = fourSlices();
    EXPECT_DOUBLE_EQ(view->radius(), 73.5);
    EXPECT_NEAR(view->innerRadius(), 29.4, 1e-9);
    // Angles are in degrees with 12 o'clock at -90. Each slice starts where the one before ends:
    // 0.5 x 360 = 180 takes A from -90 to 90, then 90, 54 and 36 degrees lead to 270, a full turn.
    const std::pair<float, float> angles[] = { { -90, 90 }, { 90, 180 }, { 180, 234 }, { 234, 270 } };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(view->pieItems()[i]->startAngle, angles[i].first, 1e-3);
        EXPECT_NEAR(view->pieItems()[i]->endAngle, angles[i].second, 1e-3);
    }
    struct Probe {
        const char* name;
        double degrees;
        std::array<std::uint8_t, 3> rgb;
    };
    // The probes count from 12 o'clock instead of -90 and aim at the middle of each slice; C, for
    // example, covers 270 to 324, so it is probed at 297.
    const Probe probes[] = { { "half on the right", 90, { 0, 0, 255 } }, { "quarter lower left", 225, { 0, 255, 0 } },
        { "15 %", 297, { 255, 0, 0 } }, { "10 %", 342, { 255, 255, 0 } } };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        auto pixel = ringPixel(p.degrees);
        EXPECT_EQ((std::array { pixel[0], pixel[1], pixel[2] }), p.rgb);
    }
    // The hole shows the background; outside the ring is neither slice colour.
    auto hole = image->pixelAt(250, 210);
    EXPECT_EQ(hole[0], 255);
    EXPECT_EQ(hole[1], 255);
}

TEST_F(PieDrawingTest, LabelsFromNineDegreesAndAnEmptyRingLogsItsEnd)
{
    // Tells whether a slice of the given share gets a label, judged by its leader line. Both
    // slices are blue and the shadow is transparent, so that neither a neighbour's colour nor a
    // shadow is taken for the line.
    auto withSlice = [this](float part) {
        auto view = PieChartView::create({ 0, 0, 250, 210 });
        view->setShowShade(false);
        view->setShadowColor({ 0, 0, 0, 0 });
        view->setPieItems({ item("small", 1, part, { 0, 0, 1, 1 }), item("rest", 1, 1 - part, { 0, 0, 1, 1 }) });
        auto drawn = uitest::renderView(*view);
        // The leader line of the small slice, just beyond the black ring behind the slices.
        const double mid = (part * 360 / 2 - 90) * std::numbers::pi / 180;
        // 1.08 x 73.5 = 79.4 points from the centre. The probe must stay outside the slices,
        // because their blue has no red and would pass the darkness check below by itself.
        const double distance = 1.08 * 73.5;
        auto pixel = drawn->pixelAt(static_cast<int>((125 + distance * std::cos(mid)) * 2),
            static_cast<int>((105 + distance * std::sin(mid)) * 2));
        return pixel[0] < 200; // dark grey on white
    };
    // The limit is inclusive: a slice of 8 degrees has no leader line, one of exactly 9 degrees
    // does.
    EXPECT_FALSE(withSlice(8.0f / 360));
    EXPECT_TRUE(withSlice(9.0f / 360));

    ns::Log::setDebugEnabled(true); // the trace is a debug line
    ns::Log::Capture capture;
    // Without items there is no share to add up, so the traced end angle stays at 0.
    auto empty = PieChartView::create({ 0, 0, 250, 210 });
    (void)uitest::renderView(*empty);
    EXPECT_THAT(capture.lines(), ::testing::Contains("Enddeg: 0.00"));
    ns::Log::setDebugEnabled(std::nullopt);
}

TEST_F(PieDrawingTest, FingerTracking)
{
    // A touch selects only when it lifts on the ring, and ends with a nil hover only if something
    // was hovered. The ring's outer margin for fingers lies somewhere between 15 and 25 points. On
    // a child ring a lift on a slice or in the hole selects nil, which PieChart takes as the
    // request to go back to the parents.
    struct Case {
        const char* name;
        bool isParent;
        std::vector<cg::Point> moves; // touch down and moves
        cg::Point lift;
        std::vector<std::string> events;
    };
    // The first slice lies right of 12 o'clock; the centre is (125, 105), the rim at 73.5.
    const cg::Point onFirst { 185, 105 };
    const Case cases[] = {
        { "lift on a parent slice selects it", true, { onFirst }, onFirst, { "hover A", "selected A", "hover nil" } },
        { "15 points beyond the rim hovers", true, { { 125 + 73.5 + 15, 105 } }, { 125 + 73.5 + 15, 105 },
            { "hover A", "selected A", "hover nil" } },
        { "25 points beyond the rim: nothing", true, { { 125 + 73.5 + 25, 105 } }, { 125 + 73.5 + 25, 105 }, {} },
        { "the parent's hole: nothing", true, { { 130, 105 } }, { 130, 105 }, {} },
        { "moved off the ring before lifting: nothing selected", true, { onFirst, { 5, 5 } }, { 5, 5 }, { "hover A", "hover nil" } },
        { "lift on a child slice reports nil", false, { onFirst }, onFirst, { "hover A", "selected nil", "hover nil" } },
        { "a tap in the child's hole reports nil", false, { { 130, 105 } }, { 130, 105 }, { "selected nil" } },
        { "a tap outside the child ring: nothing", false, { { 5, 5 } }, { 5, 5 }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case keeps the hover state of one from leaking into the next.
        auto view = fourSlices(c.isParent);
        RecordingViewDelegate delegate;
        view->setDelegate(&delegate);
        for (auto point : c.moves)
            view->trackTouchAt(point);
        // The lift is passed separately from the moves, as it decides on the selection and then
        // clears the hover; the check below confirms that nothing stays selected.
        view->clearSelectedItem(c.lift);
        EXPECT_EQ(delegate.events, c.events);
        EXPECT_FALSE(view->currentSelectedItem());
    }
}

TEST_F(PieDrawingTest, HoverDarkensTheSlice)
{
    auto view = fourSlices();
    view->trackTouchAt({ 185, 105 });
    ASSERT_EQ(view->currentSelectedItem(), view->pieItems()[0]);
    EXPECT_FALSE(view->selectedSegmentView()->isHidden());
    auto hovered = uitest::renderView(*view);
    // The middle of the ring at 3 o'clock, inside the hovered slice. Black at 0.4 leaves 0.6 of
    // the blue, 255 x 0.6 = 153, well within the bounds of 100 and 200.
    auto pixel = hovered->pixelAt(2 * 176, 2 * 105);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_LT(pixel[2], 200); // blue under black at 0.4
    EXPECT_GT(pixel[2], 100);
}

std::vector<std::shared_ptr<PieChartItem>> legendItems(int count)
{
    std::vector<std::shared_ptr<PieChartItem>> items;
    for (int i = 0; i < count; ++i)
        items.push_back(item("Rad " + std::to_string(i), 1, 0.07f));
    return items;
}

TEST(PieLegend, ColumnsAndScrolling)
{
    // Rows are 15 high and placed every 20 points, and the left column takes the extra row of an
    // odd count. The content is 20 points per row of the left column, and scrolling goes on once
    // that exceeds the visible height: 60 against 55 scrolls, 40 against 55 does not, but 40
    // against the 39 left under a heading does.
    struct Case {
        const char* name;
        int count;
        bool heading;
        std::vector<cg::Point> origins;
        double contentHeight;
        bool scrolls;
    };
    const Case cases[] = {
        { "five: three left, two right, scrolls", 5, false, { { 10, 0 }, { 10, 20 }, { 10, 40 }, { 120, 0 }, { 120, 20 } }, 60, true },
        { "four: two by two, no scrolling", 4, false, { { 10, 0 }, { 10, 20 }, { 120, 0 }, { 120, 20 } }, 40, false },
        { "four under a heading: 39 high, scrolls", 4, true, { { 10, 0 }, { 10, 20 }, { 120, 0 }, { 120, 20 } }, 40, true },
        { "one", 1, false, { { 10, 0 } }, 20, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto legend = PieChartLegendView::create({ 10, 215, 230, 55 });
        legend->setParentPieChartItem(c.heading ? item("Bostad", 1) : nullptr);
        legend->setPieItems(legendItems(c.count));
        // Must hold before the loop, which indexes the rows by the expected origins.
        ASSERT_EQ(legend->rows().size(), c.origins.size());
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            EXPECT_EQ(legend->rows()[i]->frame(), (cg::Rect { c.origins[i], { 100, 15 } }));
            // Tags follow the item order straight through both columns, so the first row on the
            // right continues the count from the left.
            EXPECT_EQ(legend->rows()[i]->tag(), static_cast<int>(i));
        }
        EXPECT_EQ(legend->legendScrollView()->contentSize().height, c.contentHeight);
        EXPECT_EQ(legend->legendScrollView()->isScrollEnabled(), c.scrolls);
        EXPECT_EQ(legend->legendParentLabel()->alpha(), c.heading ? 1 : 0);
    }
}

TEST(PieLegend, HoverDimsTheOtherRows)
{
    auto legend = PieChartLegendView::create({ 10, 215, 230, 55 });
    auto items = legendItems(5);
    legend->setPieItems(items);
    legend->selectLegendItem(items[2]);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(legend->rows()[i]->alpha(), i == 2 ? 1 : 0.1) << i;
    legend->selectLegendItem(nullptr);
    for (const auto& row : legend->rows())
        EXPECT_EQ(row->alpha(), 1);
    // An item that belongs to no row still counts as a selection and dims the whole legend; only
    // null restores full opacity.
    legend->selectLegendItem(item("elsewhere", 1));
    for (const auto& row : legend->rows())
        EXPECT_EQ(row->alpha(), 0.1);
}

// Two levels: parents by title with their values, children per parent title.
class TableDatasource : public PieChartDatasource {
public:
    std::vector<std::pair<std::string, float>> parents;
    // Keyed by the parent's title. A parent missing here simply has no children.
    std::map<std::string, std::vector<std::pair<std::string, float>>> children;

    int numberOfPieChartItems(const std::shared_ptr<PieChartItem>& parent) override { return static_cast<int>(level(parent).size()); }
    // Makes a new item on each call, so identity is not kept between two loads. The index must be
    // below the count reported for the same parent, as it is used unchecked.
    std::shared_ptr<PieChartItem> pieChartItemForIndex(int index, const std::shared_ptr<PieChartItem>& parent) override
    {
        const auto& list = level(parent);
        return item(list[static_cast<std::size_t>(index)].first, list[static_cast<std::size_t>(index)].second);
    }

private:
    // Picks the list for a level, where a null parent means the top one. It returns a reference,
    // so the empty list is static in order to outlive the call, and find is used because
    // operator[] would add an entry for the title asked about.
    const std::vector<std::pair<std::string, float>>& level(const std::shared_ptr<PieChartItem>& parent)
    {
        static const std::vector<std::pair<std::string, float>> kNone;
        if (!parent)
            return parents;
        auto found = children.find(parent->title);
        return found == children.end() ? kNone : found->second;
    }
};

std::vector<std::string> titles(const std::vector<std::shared_ptr<PieChartItem>>& items)
{
    std::vector<std::string> result;
    for (const auto& i : items)
        result.push_back(i->title);
    return result;
}

class PieChartTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        // Comes first because the window used below belongs to the base fixture.
        KeyWindowTest::SetUp();
        // Deliberately not in order of size, so that the sorting shows. The values add up to 100,
        // which makes each share easy to read: 25 becomes 0.25.
        source.parents = { { "Fordon", 25 }, { "Bostad", 50 }, { "Nöje", 10 }, { "Hushåll", 15 } };
        source.children["Bostad"] = { { "Hyra", 500 } };
        source.children["Fordon"] = { { "Bensin", 200 }, { "Service", 50 } };
        chart = PieChart::create({ 0, 0, 250, 300 });
        window->addSubview(chart);
        chart->setDatasource(&source);
        // The items and alphas are read only after settling, here and after each tap or refresh.
        ui::EventInjector::settle();
    }

    TableDatasource source;
    std::shared_ptr<PieChart> chart;
};

TEST_F(PieChartTest, ParentsShareTheRingLargestFirstInHarmonisingColours)
{
    ASSERT_TRUE(chart->pieChartItems());
    const auto& items = *chart->pieChartItems();
    EXPECT_EQ(titles(items), (std::vector<std::string> { "Bostad", "Fordon", "Hushåll", "Nöje" }));
    const float parts[] = { 0.5f, 0.25f, 0.15f, 0.1f };
    // The same four colours as getHarmonizingColors(4, 0.9f) in the ColorPicker test, handed out
    // after sorting: the largest item gets the violet.
    const PieChartItemColor colours[] = { { 0.42f, 0, 0.88f, 1 }, { 0, 0.89f, 0.88f, 1 }, { 0.45f, 0.89f, 0, 1 }, { 0.88f, 0, 0, 1 } };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(items[i]->part, parts[i]);
        EXPECT_NEAR(items[i]->color.red, colours[i].red, 0.01);
        EXPECT_NEAR(items[i]->color.green, colours[i].green, 0.01);
        EXPECT_NEAR(items[i]->color.blue, colours[i].blue, 0.01);
    }
    // Comparing vectors of shared pointers compares identity, so the ring and the legend must hold
    // the very items the chart holds, not equal copies.
    EXPECT_EQ(chart->pieChartParentView()->pieItems(), items);
    EXPECT_EQ(chart->pieChartLegendView()->pieItems(), items);
    EXPECT_EQ(chart->pieChartDetailView()->alpha(), 0);
}

TEST_F(PieChartTest, ZoomIntoAParentAndBack)
{
    // Keeps the pointer from before the tap, to show later that the legend's heading refers to the
    // same item.
    auto bostad = (*chart->pieChartItems())[0];
    // A tap on Bostad's slice (right of 12 o'clock) in window coordinates.
    ui::EventInjector::tap({ 185, 105 });
    ui::EventInjector::settle();
    ASSERT_TRUE(chart->pieChartDetailItems());
    EXPECT_EQ(titles(*chart->pieChartDetailItems()), std::vector<std::string> { "Hyra" });
    const auto& hyra = (*chart->pieChartDetailItems())[0];
    // Shares are counted within one level: 500 of 500 is 1, whatever Bostad's own value of 50 is.
    EXPECT_FLOAT_EQ(hyra->part, 1);
    EXPECT_NEAR(hyra->color.red, 0.23, 0.01); // the darkest shade of Bostad's violet
    EXPECT_NEAR(hyra->color.blue, 0.48, 0.01);
    EXPECT_EQ(chart->pieChartDetailView()->alpha(), 1);
    EXPECT_EQ(chart->pieChartParentView()->alpha(), 0);
    // The parent ring is left enlarged while invisible, and the child ring is left shrunk to 0.3
    // after the way back.
    EXPECT_EQ(chart->pieChartParentView()->transform(), cg::AffineTransform::makeScale(2.7, 2.7));
    EXPECT_EQ(chart->pieChartLegendView()->parentPieChartItem(), bostad);
    EXPECT_EQ(chart->pieChartLegendView()->legendParentLabel()->text(), "Bostad");

    // The same point serves both ways: Hyra fills the whole child ring, so any spot on it hits a
    // child slice.
    ui::EventInjector::tap({ 185, 105 }); // on the child slice: back to the parents
    ui::EventInjector::settle();
    EXPECT_EQ(chart->pieChartParentView()->alpha(), 1);
    EXPECT_EQ(chart->pieChartDetailView()->alpha(), 0);
    EXPECT_EQ(chart->pieChartDetailView()->transform(), cg::AffineTransform::makeScale(0.3, 0.3));
    EXPECT_FALSE(chart->pieChartLegendView()->parentPieChartItem());
}

TEST_F(PieChartTest, AParentWithoutChildrenStaysAndRefreshReturnsToTheParents)
{
    // Nöje (the last 10 %, just left of 12 o'clock) has no children.
    ui::EventInjector::tap({ 110, 40 });
    ui::EventInjector::settle();
    EXPECT_FALSE(chart->pieChartDetailItems());
    EXPECT_EQ(chart->pieChartParentView()->alpha(), 1);

    ui::EventInjector::tap({ 185, 105 });
    ui::EventInjector::settle();
    // Makes sure the refresh really starts from the zoomed state; otherwise the checks after it
    // would prove nothing about returning.
    ASSERT_EQ(chart->pieChartDetailView()->alpha(), 1);
    // Bostad, the parent currently opened, disappears from the data, so the refresh has to drop
    // the child level along with the old items.
    source.parents = { { "Fordon", 1 } };
    chart->refreshPieChart();
    ui::EventInjector::settle();
    EXPECT_EQ(titles(*chart->pieChartItems()), std::vector<std::string> { "Fordon" });
    EXPECT_FALSE(chart->pieChartDetailItems());
    EXPECT_EQ(chart->pieChartParentView()->alpha(), 1);
    EXPECT_EQ(chart->pieChartDetailView()->alpha(), 0);
}

TEST_F(PieDrawingTest, LabelledPie)
{
    auto chart = PCPieChart::create({ 0, 0, 300, 200 });
    auto only = PCPieComponent::pieComponentWithTitle("Allt", 3);
    only->colour = cg::Color::colorWithRed(0, 0, 1);
    chart->components = { only };
    auto drawn = uitest::renderView(*chart);
    EXPECT_EQ(chart->diameter, 170);
    // The component's angles are filled in by drawing, hence the render first. They start at 0
    // here, unlike PieChartView's -90.
    EXPECT_EQ(only->startDeg, 0);
    EXPECT_EQ(only->endDeg, 360);
    auto inside = drawn->pixelAt(2 * 120, 2 * 100); // off the arrow to the middle of the slice
    EXPECT_EQ((std::array { inside[0], inside[1], inside[2] }), (std::array<std::uint8_t, 3> { 0, 0, 255 }));
    EXPECT_EQ(only->description(), "title: Allt\nvalue: 3.000000\n");

    auto first = PCPieComponent::pieComponentWithTitle("Ett", 1);
    auto second = PCPieComponent::pieComponentWithTitle("Två", 1);
    chart->components = { first, second };
    // A new component list calls for another drawing before the angles are read: two values of 1
    // share the circle as 0 to 180 and 180 to 360.
    chart->setNeedsDisplay();
    (void)uitest::renderView(*chart);
    EXPECT_EQ(first->endDeg, 180);
    EXPECT_EQ(second->startDeg, 180);
    EXPECT_EQ(second->endDeg, 360);
}

} // namespace
