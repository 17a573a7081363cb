/*
 * Takes the overview screen through the actions of a user and checks what it then shows, which
 * loads it started and which period it stands on. The first test covers the period arithmetic
 * alone; the others share a window, a store and a virtual clock that stands on 18 March 2026 until
 * a test moves it. The usual path is to enter transactions, show the screen, act, and compare
 * header and bars as texts. Where loadsStarted() is asked, it comes right after the action,
 * because finishLoads() takes the answers and leaves nothing busy to see.
 */
#include "OverviewTest.h"

#include <foundation/DateFormatter.h>
#include <foundation/NotificationCenter.h>
#include <lists/ListingViewController.h>
#include <overview/PeriodSegmentedControl.h>

#include <functional>
#include <thread>

namespace {

using overview_test::local;
using overview_test::OverviewTest;

std::string describe(const OverviewViewController::ShownPeriod& period)
{
    ns::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
    return formatter.stringFromDate(period.fromDate) + " to " + formatter.stringFromDate(period.toDate) + " \"" + period.name + "\"";
}

TEST(OverviewPeriod, KindsOffsetsAndNames)
{
    struct Case {
        const char* name;
        // 0 is a week, 1 a month, 2 a year. For months the offset counts from the one that begins
        // in the current calendar month, not from the one holding today: on 10 March with first
        // day 25, offset 0 would begin on 25 March, so today's month is -1.
        int kind;
        int offset;
        int firstDay;
        ns::Date now;
        const char* period;
    };
    // The month from 30 April ends on 30 May because the next one can begin on the 31st. Ten weeks
    // ahead is Monday 16 March plus 70 days, 25 May.
    const Case cases[] = {
        { "a calendar month is named by month and year", 1, 0, 1, local(2026, 3, 18, 12),
            "2026-03-01 00:00:00 to 2026-03-31 23:59:59 \"Mars 2026\"" },
        { "an accounting month shows its two dates", 1, -1, 25, local(2026, 3, 10, 12),
            "2026-02-25 00:00:00 to 2026-03-24 23:59:59 \"25 Feb. - 24 Mars 2026\"" },
        { "the first date carries its year when the period crosses one", 1, 0, 25, local(2026, 12, 28, 12),
            "2026-12-25 00:00:00 to 2027-01-24 23:59:59 \"25 Dec. 2026 - 24 Jan. 2027\"" },
        { "a first day of 31 begins a 30-day month on the 30th", 1, 0, 31, local(2026, 4, 30, 12),
            "2026-04-30 00:00:00 to 2026-05-30 23:59:59 \"30 Apr. - 30 Maj 2026\"" },
        { "on a Sunday the week is the Monday six days ago through today", 0, 0, 1, local(2026, 3, 22, 12),
            "2026-03-16 00:00:00 to 2026-03-22 23:59:59 \"Vecka 12\"" },
        { "a week across the new year takes the Sunday's week number", 0, 0, 1, local(2026, 12, 30, 12),
            "2026-12-28 00:00:00 to 2027-01-03 23:59:59 \"Vecka 53\"" },
        { "the week of the spring clock change still starts at midnight", 0, -1, 1, local(2026, 3, 30, 12),
            "2026-03-23 00:00:00 to 2026-03-29 23:59:59 \"Vecka 13\"" },
        { "a week ten weeks ahead steps in calendar days", 0, 10, 1, local(2026, 3, 18, 12),
            "2026-05-25 00:00:00 to 2026-05-31 23:59:59 \"Vecka 22\"" },
        { "last year", 2, -1, 1, local(2026, 3, 18, 12), "2025-01-01 00:00:00 to 2025-12-31 23:59:59 \"2025\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", c.firstDay);
        EXPECT_EQ(describe(OverviewViewController::periodFor(c.kind, c.offset, c.firstDay, c.now)), c.period);
    }
    ns::UserDefaults::resetStandardUserDefaults();
}

class OverviewScreenTest : public OverviewTest {
protected:
    // The transactions of the walk through the overview: March and one of April.
    void enterMarch()
    {
        // Hushåll gets 420 and Nöjen 180 + 60 = 240, so March spends 660 and ends at 3000 - 660 =
        // 2340. Fika falls on the month's last day and the 99 on the day after, so a wrong end
        // date shows up as 600 or 759.
        spend("Livsmedel", 420, local(2026, 3, 2));
        spend("Bio", 180, local(2026, 3, 18));
        spend("Fika", 60, local(2026, 3, 31));
        spend("Lön", 3000, local(2026, 3, 25));
        spend("Livsmedel", 99, local(2026, 4, 1));
    }
};

TEST_F(OverviewScreenTest, OpensOnThisMonthWithTotalsAndBarsByCategory)
{
    enterMarch();
    show();
    EXPECT_EQ(headerText(), "Konto / Mars 2026 / 660 kr / 3 000 kr / 2 340 kr");
    // The largest bar is 250 wide and the other in proportion, 240 / 420 * 250 = 142.857. The
    // percent is the share of the whole level, 420 / 660 = 63.6, shown as 64.
    EXPECT_EQ(bars(), "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%");
    EXPECT_EQ(overview->navigationItem()->leftBarButtonItem()->isEnabled(), false) << "one account";
    EXPECT_EQ(overview->kxHeader()->frame(), (cg::Rect { 0, 0, 320, 91 }));
    EXPECT_EQ(overview->kxbarChart()->frame(), (cg::Rect { 0, 90, 320, 276 }));
    EXPECT_EQ(overview->periodSelector()->frame().width(), 210) << "three segments of 70";
    EXPECT_EQ(delegate->startDate(), local(2026, 3, 1));
    EXPECT_EQ(delegate->endDate(), local(2026, 3, 31, 23, 59, 59));
}

TEST_F(OverviewScreenTest, AmountsRoundHalfUpWithTheOverviewsDecimals)
{
    spend("Livsmedel", 2.5, local(2026, 3, 2));
    spend("Bio", 1.49, local(2026, 3, 3));
    show();
    // The amount texts are rounded, but the bars use the exact amounts: the width is 1.49 / 2.5 *
    // 250 = 149 and the share 2.5 / 3.99 = 62.7 percent. From the rounded 3 and 1 they would be
    // 83.333 and 75.
    EXPECT_EQ(bars(), "Hushåll 3 kr 250.000 63% | Nöjen 1 kr 149.000 37%");
}

TEST_F(OverviewScreenTest, DrillingIntoACategoryAndBackWithItsSounds)
{
    enterMarch();
    show();
    ui::SystemSound::clearPlayLog();
    press("Nöjen", 0);
    finishLoads();
    EXPECT_EQ(headerText(), "Nöjen / Mars 2026 / 240 kr / 0 kr / −240 kr");
    EXPECT_EQ(bars(), "Bio 180 kr 250.000 75% | Fika 60 kr 83.333 25%");
    EXPECT_EQ(overview->intCurrentLevel(), 1);
    EXPECT_EQ(overview->currentCategory(), category("Nöjen"));

    // A sub-category's bar brings the stored top level back without a query.
    press("Fika", 0);
    EXPECT_EQ(loadsStarted(), "none");
    ui::EventInjector::settle();
    EXPECT_EQ(headerText(), "Konto / Mars 2026 / 660 kr / 3 000 kr / 2 340 kr");
    EXPECT_EQ(bars(), "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%");
    EXPECT_EQ(overview->intCurrentLevel(), 0);
    EXPECT_EQ(overview->currentCategory(), nullptr);
    EXPECT_EQ(sounds(), (std::vector<std::string> { "melodic2_click.wav", "melodic1_click.wav" }));
}

// The desktop's Escape, through the key path, goes back as the user would: from a bar's list
// to the overview (its back button), from inside a category to the top level (the shown
// type's button, as a sub-category's bar does); at the top it does nothing.
TEST_F(OverviewScreenTest, EscapeGoesBackFromTheListAndFromTheDrillDown)
{
    enterMarch();
    show();
    press("Nöjen", 0);
    finishLoads();
    press("Bio", 1);
    ui::EventInjector::settle();
    // If the list had not opened, the first Escape would already leave the category and the steps
    // below would test something else.
    ASSERT_TRUE(dynamic_cast<ListingViewController*>(navigation->topViewController()));

    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), overview.get());
    EXPECT_EQ(headerText(), "Nöjen / Mars 2026 / 240 kr / 0 kr / −240 kr");

    ui::EventInjector::key(ui::Key::Escape);
    EXPECT_EQ(loadsStarted(), "none");
    ui::EventInjector::settle();
    EXPECT_EQ(headerText(), "Konto / Mars 2026 / 660 kr / 3 000 kr / 2 340 kr");
    EXPECT_EQ(bars(), "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%");
    EXPECT_EQ(overview->kxHeader()->intCurrentLevel(), 0);

    ui::EventInjector::key(ui::Key::Escape);
    EXPECT_EQ(loadsStarted(), "none");
    ui::EventInjector::settle();
    EXPECT_EQ(bars(), "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%");
    EXPECT_EQ(navigation->topViewController(), overview.get());
}

// Without the mouse: the arrows mark a bar of the shown level (round neither end), Return
// drills into the marked category as a press on its bar does, and the mark does not outlive
// its level.
TEST_F(OverviewScreenTest, TheArrowsMarkABarAndReturnDrillsIntoIt)
{
    enterMarch();
    show();
    auto& chart = *overview->kxbarChart();
    auto marked = [&] { return chart.keyboardRow() ? chart.keyboardRow()->category()->title().value_or("") : std::string("none"); };
    ui::EventInjector::key(ui::Key::Return);
    EXPECT_EQ(overview->intCurrentLevel(), 0) << "Return with no bar marked";
    ui::EventInjector::key(ui::Key::Down);
    EXPECT_EQ(marked(), "Hushåll");
    // Two more presses on a level with two bars: the second has nowhere to go and must not wrap
    // round to Hushåll.
    ui::EventInjector::key(ui::Key::Down);
    ui::EventInjector::key(ui::Key::Down);
    EXPECT_EQ(marked(), "Nöjen");
    EXPECT_TRUE(chart.keyboardRow()->isKeyboardMarked());
    ui::EventInjector::key(ui::Key::Up);
    EXPECT_EQ(marked(), "Hushåll");
    ui::EventInjector::key(ui::Key::End);
    ui::EventInjector::key(ui::Key::Return);
    finishLoads();
    EXPECT_EQ(headerText(), "Nöjen / Mars 2026 / 240 kr / 0 kr / −240 kr");
    EXPECT_EQ(overview->intCurrentLevel(), 1);
    // The mark is gone with the old level, so the next Down begins at the first bar, Bio, instead
    // of carrying on from second place.
    EXPECT_EQ(marked(), "none");
    ui::EventInjector::key(ui::Key::Down);
    EXPECT_EQ(marked(), "Bio");

    // Left and Right step the period as the header's arrows do.
    ui::EventInjector::key(ui::Key::Left);
    finishLoads();
    EXPECT_NE(headerText().find(" / Februari 2026 / "), std::string::npos) << headerText();
}

TEST_F(OverviewScreenTest, ABarsIconZoneOpensItsTransactionsForTheShownPeriod)
{
    enterMarch();
    show();
    ui::SystemSound::clearPlayLog();
    struct Case {
        const char* name;
        // Brings the screen to the level the bar is on. It runs inside the loop, so the second
        // case drills in after the first has returned to the overview.
        std::function<void()> before;
        const char* bar;
    };
    const Case cases[] = {
        { "a top-level bar", [] {}, "Hushåll" },
        { "a sub-category's bar",
            [&] {
                press("Nöjen", 0);
                finishLoads();
            },
            "Bio" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const int level = overview->intCurrentLevel();
        press(c.bar, 1);
        EXPECT_EQ(loadsStarted(), "none");
        ui::EventInjector::settle();
        auto* list = dynamic_cast<ListingViewController*>(navigation->topViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->selectedCategory(), category(c.bar));
        EXPECT_EQ(list->fromDate(), local(2026, 3, 1));
        EXPECT_EQ(list->toDate(), local(2026, 3, 31, 23, 59, 59));
        EXPECT_EQ(overview->intCurrentLevel(), level);
        navigation->popViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
    // The transactions zone plays nothing; only the drill-down into Nöjen clicked.
    EXPECT_EQ(sounds(), std::vector<std::string> { "melodic2_click.wav" });
}

TEST_F(OverviewScreenTest, TypeButtonsFollowTheStateTable)
{
    enterMarch();
    show();
    auto header = overview->kxHeader();
    auto toggle = [&](int type) {
        // The buttons are found by tag, 12 for expenses and 11 for income, and handed to the
        // header's own handler, so no hit test is involved.
        auto button = std::static_pointer_cast<ui::Button>(header->viewWithTagShared(type == 0 ? 12 : 11));
        header->toggleTransactionType(*button);
    };
    struct Step {
        const char* name;
        std::function<void()> action;
        const char* bars;
        const char* loads;
        // level and category are the overview's, headerLevel is the header's, and mode must hold
        // for both. The two levels are listed apart because they can differ: after the selected
        // type is pressed inside Nöjen, the header is at 0 while the overview still reports level
        // 1 and Nöjen.
        int level;
        const char* category;
        int mode;
        int headerLevel;
    };
    // The steps build on one another, each starting where the last one ended. A type switch loads
    // just the chart, since the header's totals hold both types; a drill-down needs new totals
    // too. The last step moves to April, which has no income, so no bar is left in the income
    // mode.
    const Step steps[] = {
        { "top level, the selected type: nothing", [&] { toggle(0); }, "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%", "none", 0,
            "", 0, 0 },
        { "top level, income", [&] { toggle(1); }, "Inkomster 3 000 kr 250.000 100%", "chart", 0, "", 1, 0 },
        { "back to expenses", [&] { toggle(0); }, "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%", "chart", 0, "", 0, 0 },
        { "into Nöjen", [&] { press("Nöjen", 0); }, "Bio 180 kr 250.000 75% | Fika 60 kr 83.333 25%", "both", 1, "Nöjen", 0, 1 },
        { "inside, the selected type: the stored top level", [&] { toggle(0); }, "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%",
            "none", 1, "Nöjen", 0, 0 },
        { "into Nöjen again", [&] { press("Nöjen", 0); }, "Bio 180 kr 250.000 75% | Fika 60 kr 83.333 25%", "both", 1, "Nöjen", 0, 1 },
        { "inside, income: the top level in income", [&] { toggle(1); }, "Inkomster 3 000 kr 250.000 100%", "chart", 1, "Nöjen", 1, 0 },
        { "a period change returns to the top of the new period", [&] { overview->btnNextPeriodPressed(); }, "", "both", 0, "", 1, 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(loadsStarted(), step.loads);
        finishLoads();
        EXPECT_EQ(bars(), step.bars);
        EXPECT_EQ(overview->intCurrentLevel(), step.level);
        EXPECT_EQ(overview->currentCategory() ? overview->currentCategory()->title().value_or("") : "", step.category);
        EXPECT_EQ(storedValue(overview->currentTransactionType()), step.mode);
        EXPECT_EQ(header->intCurrentLevel(), step.headerLevel);
        EXPECT_EQ(storedValue(header->currentTransactionType()), step.mode);
        header->assertInvariants();
        overview->kxbarChart()->assertInvariants();
    }
    EXPECT_EQ(header->overviewArrow()->frame().x(), 155) << "the income arrow";
}

// Whatever brings a new period while a category is drilled into (a period's segment, an arrow,
// a save that marks the screen for an update) brings the header back to the top level of the
// new period, and the header keeps its invariants through the whole change (its checks stop a
// debug build at the first step that breaks them).
TEST_F(OverviewScreenTest, ANewPeriodInsideACategoryBringsTheHeaderBackToTheTop)
{
    enterMarch();
    show();
    auto selector = overview->periodSelector();
    // Builds an action for a segment. The number is captured by value because the parameter is
    // gone when the action runs; the point is worked out at that time.
    auto tapSegment
        = [&](int segment) { return [&, segment] { ui::EventInjector::tap(overview_test::centreOfSegment(*selector, segment)); }; };
    struct Case {
        const char* name;
        std::function<void()> action;
    };
    // The week comes last because 16 to 22 March holds just Bio, leaving no Hushåll bar for
    // another drill-down. The periods before it have one: 519 kr in the year, 420 in March, 99 in
    // April.
    const Case cases[] = {
        // In this order, each drill-down finds "Hushåll" in the period the one before left.
        { "the year's segment", tapSegment(2) },
        { "the month's segment", tapSegment(1) },
        { "the next period's arrow", [&] { overview->btnNextPeriodPressed(); } },
        { "the previous period's arrow", [&] { overview->btnPrevPeriodPressed(); } },
        { "a save, then the screen shown again",
            [&] {
                ns::NotificationCenter::defaultCenter().post("refreshoverview");
                overview->viewDidAppear(false);
            } },
        { "the week's segment", tapSegment(0) },
    };
    auto header = overview->kxHeader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        press("Hushåll", 0);
        finishLoads();
        // Guards the checks after the action: a header that never left the top would pass them
        // without any change.
        ASSERT_EQ(header->intCurrentLevel(), 1);
        c.action();
        finishLoads();
        header->assertInvariants();
        EXPECT_EQ(header->intCurrentLevel(), 0);
        EXPECT_EQ(overview->intCurrentLevel(), 0);
        EXPECT_EQ(headerText().rfind("Konto / ", 0), 0u) << headerText();
        EXPECT_EQ(header->expenseValueLabel()->alpha(), 1);
        EXPECT_EQ(header->expenseDetailValueLabel()->alpha(), 0);
    }
}

TEST_F(OverviewScreenTest, FiveQuickStepsRenameAtOnceAndLoadOnce)
{
    enterMarch();
    show();
    std::vector<std::string> names;
    std::vector<ns::Date> starts;
    // The steps are 0.2 s apart, less than the 0.3 s of the debounce, so each new one pushes the
    // load further off.
    for (int i = 0; i < 5; ++i) {
        overview->kxOverviewHeaderDidPressNavigationButtonNext(*overview->kxHeader(), *ui::Button::create());
        EXPECT_FALSE(overview->isLoadingTotals() || overview->isLoadingChart()) << "nothing loads until 0.3 s after the last step";
        names.push_back(overview->kxHeader()->shownDateLabel()->text());
        starts.push_back(delegate->startDate().value_or(ns::Date()));
        time.advance(0.2);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "April 2026", "Maj 2026", "Juni 2026", "Juli 2026", "Augusti 2026" }));
    EXPECT_EQ(starts.back(), local(2026, 8, 1));
    // 0.2 s have passed since the fifth step; the 0.3 s added here let the debounce fire.
    EXPECT_EQ(loadsStarted(), "both");
    finishLoads();
    EXPECT_EQ(headerText(), "Konto / Augusti 2026 / 0 kr / 0 kr / 0 kr");

    for (int i = 0; i < 4; ++i)
        overview->btnPrevPeriodPressed();
    finishLoads();
    EXPECT_EQ(headerText(), "Konto / April 2026 / 99 kr / 0 kr / −99 kr");
    EXPECT_EQ(bars(), "Hushåll 99 kr 250.000 100%");
}

TEST_F(OverviewScreenTest, ReTapAndDoubleTapReturnToTodaysAccountingMonth)
{
    // With 25 as the first day, 10 March lies in the month begun on 25 February, so the index for
    // today is -1, not 0. Both settings are made before show(), which opens on that month.
    CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", 25);
    ns::Clock::setVirtual(local(2026, 3, 10, 12).timeIntervalSinceReferenceDate());
    show();
    const std::string today = "25 Feb. - 24 Mars 2026";
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), today);
    auto selector = overview->periodSelector();
    auto tapMonth = [&] {
        ui::EventInjector::tap(overview_test::centreOfSegment(*selector, 1));
        finishLoads();
    };
    // Sets the segment in code and then calls the handler itself, which keeps taps out of it: a
    // tap on the segment already selected would mean a return to today.
    auto showKind = [&](int kind) {
        selector->setSelectedSegmentIndex(kind);
        overview->changePeriod(selector.get());
        finishLoads();
    };

    // The re-tap of the selected segment.
    overview->btnNextPeriodPressed();
    finishLoads();
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), "25 Mars - 24 Apr. 2026");
    tapMonth();
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), today);
    EXPECT_EQ(overview->monthIndex(), -1);

    // The double tap returns every kind, the month to the one that holds today.
    showKind(0);
    overview->btnNextPeriodPressed();
    showKind(2);
    overview->btnPrevPeriodPressed();
    showKind(1);
    overview->btnNextPeriodPressed();
    finishLoads();
    EXPECT_EQ(overview->weekIndex(), 1);
    EXPECT_EQ(overview->yearIndex(), -1);
    const auto segment = overview_test::centreOfSegment(*selector, 1);
    // Two taps with nothing in between. tapMonth() would let 0.3 s pass after the first, and the
    // pair might no longer count as a double tap.
    ui::EventInjector::tap(segment);
    ui::EventInjector::tap(segment);
    finishLoads();
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), today);
    EXPECT_EQ(overview->monthIndex(), -1);
    EXPECT_EQ(overview->weekIndex(), 0);
    EXPECT_EQ(overview->yearIndex(), 0);

    // Back on the month after another kind: the re-tap still finds today's month.
    overview->btnNextPeriodPressed();
    showKind(0);
    showKind(1);
    // The step made before the change of kind is kept, so it is the re-tap and not the switch that
    // returns to today.
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), "25 Mars - 24 Apr. 2026");
    tapMonth();
    EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), today);
}

TEST_F(OverviewScreenTest, ANewFirstDayOfTheMonthGoesBackToTheMonthThatHoldsToday)
{
    // On the 13th a first day of 25 puts today in the month begun in November, so the test can
    // tell a return to today from a mere reset of the index to 0, which would show 25 December
    // onwards.
    ns::Clock::setVirtual(local(2026, 12, 13, 12).timeIntervalSinceReferenceDate());
    show();
    struct Step {
        const char* name;
        std::function<void()> action;
        const char* period;
    };
    // Stores the day and runs the two appearance calls in their usual order, as on a return to the
    // screen. The day is captured by value because the action runs after firstDay() has returned.
    auto firstDay = [&](int day) {
        return [&, day] {
            CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", day);
            overview->viewWillAppear(false);
            overview->viewDidAppear(false);
        };
    };
    // The steps follow on from each other. A changed first day drops the step back and goes to the
    // month holding the 13th; storing the same 25 again is no change, so the step to October stays
    // until day 1 comes back.
    const Step steps[] = {
        { "a step back", [&] { overview->btnPrevPeriodPressed(); }, "November 2026" },
        { "first day 25: the month begun in November holds the 13th", firstDay(25), "25 Nov. - 24 Dec. 2026" },
        { "a step back from there", [&] { overview->btnPrevPeriodPressed(); }, "25 Okt. - 24 Nov. 2026" },
        { "the same first day again keeps the step", firstDay(25), "25 Okt. - 24 Nov. 2026" },
        { "back to first day 1", firstDay(1), "December 2026" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        finishLoads();
        EXPECT_EQ(overview->kxHeader()->shownDateLabel()->text(), step.period);
    }
}

TEST_F(OverviewScreenTest, AStaleAnswerNeverOverwritesANewerOne)
{
    enterMarch();
    show();
    // A drill-down whose answers are still under way when the type is switched at the top:
    // the category's bars and totals must not arrive under the top-level income.
    press("Nöjen", 0);
    auto header = overview->kxHeader();
    // Pressed with no finishLoads() in between, so the answers for Nöjen are still to come when
    // the income chart is asked for.
    header->toggleTransactionType(*std::static_pointer_cast<ui::Button>(header->viewWithTagShared(11)));
    finishLoads();
    EXPECT_EQ(bars(), "Inkomster 3 000 kr 250.000 100%");
    EXPECT_EQ(header->intCurrentLevel(), 0);
    EXPECT_EQ(headerText(), "Konto / Mars 2026 / 660 kr / 3 000 kr / 2 340 kr");

    // A return from a category drops the category's loads still under way.
    header->toggleTransactionType(*std::static_pointer_cast<ui::Button>(header->viewWithTagShared(12)));
    finishLoads();
    press("Nöjen", 0);
    finishLoads();
    // Started directly for level 1, so both loads are under way when the press on Bio returns to
    // the top. That return starts no load of its own that could replace them.
    overview->loadChartForCategory(category("Nöjen"), CategoryType::Expense, 1);
    overview->loadTotalsForCategory(category("Nöjen"), 1);
    press("Bio", 0);
    finishLoads();
    EXPECT_EQ(bars(), "Hushåll 420 kr 250.000 64% | Nöjen 240 kr 142.857 36%");
    EXPECT_EQ(header->intCurrentLevel(), 0);
    EXPECT_EQ(overview->kxbarChart()->intCurrentLevel(), 0);
}

TEST_F(OverviewScreenTest, SavesOnlyMarkTheScreenStaleFromAnyThread)
{
    show();
    EXPECT_FALSE(overview->needsUpdate());
    // Managed objects belong to the thread of their context, so the worker takes a context of its
    // own and fetches the category and account through it instead of using the fixture's helpers.
    std::thread worker([] {
        auto context = ZerozaviVarIzizirer::sharedDelegate()->workerManagedObjectContext();
        auto data = DataAccess::initWithManagedObjectContext(context);
        auto category = std::dynamic_pointer_cast<ExpenseCategory>(data->getParentCategories(false)->front());
        EXPECT_TRUE(data->addTransaction("Hyra", 5000, category, ns::Date(ns::Clock::now()), nullptr, data->getPrimaryAccount(), nullptr));
    });
    worker.join();
    // No main-loop turn lies between the join and this check, so the save itself must already have
    // set the mark.
    EXPECT_TRUE(overview->needsUpdate());
    ns::NotificationCenter::defaultCenter().post("refreshoverview");
    time.advance(1);
    EXPECT_EQ(loadsStarted(), "none") << "nothing reloads while the screen stays visible";

    // The next appearance reloads, unless a batch runs.
    auto ticket = delegate->beginBatchOperation();
    overview->viewDidAppear(false);
    // The appearance clears the mark even though the batch holds the load back, so the notice is
    // posted again after the batch to mark the screen anew.
    EXPECT_FALSE(overview->needsUpdate());
    time.advance(1);
    EXPECT_EQ(loadsStarted(), "none");
    delegate->endBatchOperation(*ticket);
    ns::NotificationCenter::defaultCenter().post("refreshoverview");
    overview->viewDidAppear(false);
    EXPECT_EQ(loadsStarted(), "both");
    finishLoads();
}

} // namespace
