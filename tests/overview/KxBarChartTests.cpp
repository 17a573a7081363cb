/*
 * Drives the two-level chart the way a user would and checks where its rows end up and what they
 * do on the way. Tests store entries with add(), start a change with gotoLevel(), then either let
 * it settle or move the test clock to a chosen moment. Final positions are read from the row
 * frames, moments in between from the presentation layers. Stored entries outlive the rows shown
 * for them, so a level can be left and entered again without adding anything.
 */
#include <overview/KxBarChart.h>
#include <overview/KxBarChartItem.h>

#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Application.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>
#include <uikit/SystemSound.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

class KxBarChartTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        // Set before the base class starts up, so that sound opened from then on goes to SDL's
        // dummy driver and needs no audio device. The last argument 0 keeps a driver already
        // chosen in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        KeyWindowTest::SetUp();
        chart = KxBarChart::initWithFrame({ 0, 90, 320, 296 });
        window->addSubview(chart);
    }

    void add(std::initializer_list<double> amounts, int level = 0)
    {
        for (double amount : amounts)
            chart->addItem(nullptr, CategoryType::Expense, amount, std::to_string(static_cast<int>(amount)) + " kr", level);
    }

    // The rows of a level, top to bottom: "amount text@y".
    std::string shown(int level) const
    {
        // Reads the frames, which hold the target of a running animation, so the positions are
        // those on screen only after the chart has settled.
        std::string out;
        for (const auto& row : chart->rows(level))
            out += (out.empty() ? "" : " ") + row->amountLabel() + "@" + std::to_string(static_cast<int>(row->frame().y()));
        return out;
    }

    // Where each row of a level is in its cascade, from what is on screen now.
    std::string phases(int level) const
    {
        std::string out;
        for (const auto& row : chart->rows(level)) {
            auto presentation = row->layer().presentation();
            // The layer position is the row's centre; taking off half the width gives its left
            // edge, which rests at 7.
            const double x = presentation.position.x - presentation.bounds.width() / 2;
            const double bar = row->imgBar()->layer().presentation().bounds.width();
            std::string phase;
            // The order of the checks matters: a leaving row also moves, so fading is tested
            // first, and the bar is looked at only once the row stands at 7. A row starting at x
            // -313 is 320 away and waits, one at the overshoot of 12 is 5 away and settles. A row
            // still on its way in also counts as settling within those last 5 points.
            if (presentation.opacity < 1)
                phase = "hiding";
            else if (std::abs(x - 7) > 5 + 1e-6)
                phase = std::abs(x - 7) >= 320 - 1e-6 ? "waiting" : "sliding";
            else if (std::abs(x - 7) > 1e-6)
                phase = "settling";
            else if (bar < row->barLength() - 1e-6)
                phase = bar > 1e-6 ? "growing" : "collapsed";
            else
                phase = "rest";
            out += (out.empty() ? "" : " ") + phase;
        }
        return out;
    }

    std::shared_ptr<KxBarChart> chart;
};

TEST_F(KxBarChartTest, RowsAreSortedLargestFirstInSlots54Apart)
{
    add({ 50, 200, 120 });
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    EXPECT_EQ(shown(0), "200 kr@8 120 kr@62 50 kr@116");
    auto rows = chart->rows(0);
    EXPECT_EQ(rows[0]->imgBar()->frame().width(), 250);
    // The level's highest amount sets the scale, so 50 of 200 gives 62.5 points.
    EXPECT_EQ(rows[2]->imgBar()->frame().width(), 250 * 50 / 200.0);
    EXPECT_EQ(rows[0]->frame().x(), 7);
    EXPECT_EQ(chart->levelTotals(0)->total, 370);
    EXPECT_EQ(chart->levelTotals(0)->highest, 200);
    // The height counts 55 points per row, 3 * 55 = 165, although the rows themselves start 54
    // apart.
    EXPECT_EQ(chart->levelView(0)->contentSize(), (cg::Size { 320, 165 }));
}

TEST_F(KxBarChartTest, IgnoresNonPositiveAmountsAndUnknownLevels)
{
    add({ 0, -5, 10 });
    chart->addItem(nullptr, CategoryType::Expense, std::nullopt, "none", 0);
    add({ 10 }, 2);
    add({ 10 }, -1);
    // Only the 10 of the first call is stored: the missing amount is dropped, and entries for
    // levels 2 and -1 do not fall back to level 0.
    EXPECT_EQ(chart->entries(0).size(), 1u);
    chart->clearLevel(5);
    chart->gotoLevel(7);
    EXPECT_EQ(chart->intCurrentLevel(), 0);
}

TEST_F(KxBarChartTest, AReloadFollowsTheTimetable)
{
    add({ 300, 200, 100 });
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    ASSERT_EQ(phases(0), "rest rest rest");

    // Reloading level 0: the old rows leave to the right in 0.4 s, then the new rows enter from
    // the left at 0.4, 0.5 and 0.6 s, overshoot 5 points, settle and grow.
    chart->gotoLevel(0);
    struct Sample {
        double at;
        const char* phases;
    };
    // Times count from the reload. They lie between the steps of the timetable, as 0.45 does
    // between the first row's start at 0.4 and the second's at 0.5, so that rounding in the clock
    // cannot change a phase.
    const Sample samples[] = {
        { 0.2, "hiding hiding hiding" },
        { 0.45, "sliding waiting waiting" },
        { 0.55, "sliding sliding waiting" },
        { 0.72, "settling sliding sliding" },
        { 0.82, "settling settling sliding" },
        { 0.98, "growing settling settling" },
        { 1.25, "rest growing growing" },
        { 1.5, "rest rest rest" },
    };
    double now = 0;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.at);
        // Advances by the difference only, since the clock keeps its position: from 0.2 to 0.45 it
        // moves 0.25.
        time.advance(sample.at - now);
        now = sample.at;
        EXPECT_EQ(phases(0), sample.phases);
        // Each row's label reads its own share of the 600 kr throughout.
        std::string shares;
        for (const auto& row : chart->rows(0))
            shares += (shares.empty() ? "" : " ") + row->lblPercent()->text();
        EXPECT_EQ(shares, "50% 33% 17%");
    }
    EXPECT_EQ(shown(0), "300 kr@8 200 kr@62 100 kr@116");
}

TEST_F(KxBarChartTest, RowsSlideTheWayOfTheLevelChange)
{
    add({ 100 });
    add({ 40, 60 }, 1);
    chart->gotoLevel(0);
    ui::EventInjector::settle();

    // Into level 1: level 0's rows leave to the left, level 1's come from the right.
    chart->gotoLevel(1);
    time.advance(0.2);
    // A row is 306 wide, so its centre rests at 7 + 153 = 160; a smaller value means it has moved
    // left.
    EXPECT_LT(chart->rows(0)[0]->layer().presentation().position.x, 7 + 153);
    // Now at 0.45 s, past the 0.4 s hide, with level 1's first row barely under way.
    time.advance(0.25);
    EXPECT_EQ(chart->intCurrentLevel(), 1);
    EXPECT_TRUE(chart->levelView(0)->isHidden());
    EXPECT_FALSE(chart->levelView(1)->isHidden());
    EXPECT_GT(chart->rows(1)[0]->layer().presentation().position.x, 7 + 153);
    ui::EventInjector::settle();
    EXPECT_EQ(shown(0), "");
    EXPECT_EQ(shown(1), "60 kr@8 40 kr@62");
}

TEST_F(KxBarChartTest, AnEmptyLevelShowsNothingAndTheStoredLevelComesBack)
{
    add({ 100, 50 });
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    chart->gotoLevel(1);
    ui::EventInjector::settle();
    EXPECT_EQ(chart->intCurrentLevel(), 1);
    EXPECT_EQ(shown(0), "");
    EXPECT_TRUE(chart->levelView(1)->isHidden()) << "nothing entered, so level 1 stays hidden";
    EXPECT_EQ(chart->levelView(1)->contentSize().height, 0);
    // No entries are added again: the rows of level 0 were removed on leaving, and are rebuilt
    // from what the level still stores.
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    EXPECT_EQ(shown(0), "100 kr@8 50 kr@62");
    EXPECT_FALSE(chart->levelView(0)->isHidden());
}

TEST_F(KxBarChartTest, TwelveRowsScrollAndEveryChangeScrollsBackToTheTop)
{
    for (int i = 1; i <= 12; ++i)
        add({ static_cast<double>(i) });
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    // 12 * 55 = 660, more than the chart's 296 points, which leaves room for the scroll offset
    // below.
    EXPECT_EQ(chart->levelView(0)->contentSize().height, 660);
    chart->levelView(0)->setContentOffset({ 0, 200 });
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    EXPECT_EQ(chart->levelView(0)->contentOffset(), (cg::Point { 0, 0 }));
}

TEST_F(KxBarChartTest, OverlappingChangesEndOnTheLastLevelWithEachRowOnce)
{
    add({ 100, 50 });
    add({ 30, 20, 10 }, 1);
    chart->gotoLevel(0);
    ui::EventInjector::settle();

    struct Case {
        const char* name;
        std::vector<int> levels;
        double gapSeconds;
        int endLevel;
        const char* rows;
    };
    // The cases share one chart, so each starts on the level where the one before it ended, and
    // their order matters. Gaps under 0.4 s put the next call inside the running hide; 0.55 s puts
    // it after the hide, while new rows are still sliding in.
    const Case cases[] = {
        { "in and straight back during the hide", { 1, 0 }, 0.1, 0, "100 kr@8 50 kr@62" },
        { "back and in again during the hide", { 0, 1 }, 0.1, 1, "30 kr@8 20 kr@62 10 kr@116" },
        { "in twice during one hide", { 1, 1 }, 0.2, 1, "30 kr@8 20 kr@62 10 kr@116" },
        { "back while the rows still cascade in", { 0, 1, 0 }, 0.55, 0, "100 kr@8 50 kr@62" },
        { "three quick reloads", { 0, 0, 0 }, 0.05, 0, "100 kr@8 50 kr@62" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int level : c.levels) {
            chart->gotoLevel(level);
            time.advance(c.gapSeconds);
        }
        ui::EventInjector::settle();
        chart->assertInvariants();
        EXPECT_EQ(chart->intCurrentLevel(), c.endLevel);
        EXPECT_EQ(shown(c.endLevel), c.rows);
        // With two levels, 1 - endLevel is the other one; it must keep no rows from a change that
        // was overtaken.
        EXPECT_EQ(shown(1 - c.endLevel), "");
        EXPECT_FALSE(chart->levelView(c.endLevel)->isHidden());
        EXPECT_TRUE(chart->levelView(1 - c.endLevel)->isHidden());
    }
}

class PressRecorder : public KxBarChartDelegate {
public:
    void barChartDidPressDrillDownOnCategory(KxBarChart&, const std::shared_ptr<ExpenseCategory>&) override { presses.push_back("drill"); }
    void barChartDidPressTransactionButtonOnCategory(KxBarChart&, const std::shared_ptr<ExpenseCategory>&) override
    {
        presses.push_back("transactions");
    }
    std::vector<std::string> presses;
};

// A finger on a row while the chart replaces its rows: the row it pressed is gone when it
// lifts, and nothing is reported for it.
TEST_F(KxBarChartTest, AFingerOnARowThatTheChartReplacesPressesNothing)
{
    struct Case {
        const char* name;
        double x;
        bool moveFirst;
    };
    const Case cases[] = {
        { "on the drill-down zone", 150, false },
        { "on the transactions zone", 30, false },
        { "on the drill-down zone, moved a little", 150, true },
    };
    // At the top of the window, where a finger on the first row is also within a freed
    // button's own bounds (which an end delivered to it would then count as inside).
    chart->setFrame({ 0, 0, 320, 296 });
    add({ 300, 200 });
    add({ 30, 20 }, 1);
    chart->gotoLevel(0);
    ui::EventInjector::settle();
    auto recorder = std::make_shared<PressRecorder>();
    chart->setDelegate(recorder);
    auto& application = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The middle of the first row: its top at 8 plus half its height of 46.
        const cg::Point finger { c.x, 8 + 23 };
        application.sendTouch(ui::TouchPhase::Began, finger);
        time.advance(0.2);
        // Switches to whichever level is not current, so every case replaces the pressed row,
        // wherever the previous case ended.
        chart->gotoLevel(1 - chart->intCurrentLevel());
        // Longer than the 0.4 s hide, so the pressed row has been replaced while the finger is
        // still down.
        time.advance(0.5);
        ns::RunLoop::main().runPending();
        if (c.moveFirst)
            application.sendTouch(ui::TouchPhase::Moved, { finger.x + 2, finger.y + 1 });
        application.sendTouch(ui::TouchPhase::Ended, { finger.x + 2, finger.y + 1 });
        ui::EventInjector::settle();
        EXPECT_EQ(recorder->presses, std::vector<std::string> {});
    }
    chart->setDelegate({});
}

TEST_F(KxBarChartTest, AnEntryWithoutACategoryClicksThePrimarySound)
{
    // The play log is shared by the whole process, so it is emptied first to keep earlier sounds
    // out of the comparison, and again at the end for later tests.
    ui::SystemSound::clearPlayLog();
    chart->playClick(1);
    chart->playClick(0);
    chart->playClick(7);
    std::vector<std::string> names;
    for (const auto& play : ui::SystemSound::playLog())
        names.push_back(play.fileName);
    // Only 1 selects the second sound; 7 gets the same one as 0.
    EXPECT_EQ(names, (std::vector<std::string> { "melodic2_click.wav", "melodic1_click.wav", "melodic1_click.wav" }));
    ui::SystemSound::clearPlayLog();
}

} // namespace
