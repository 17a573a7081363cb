/*
 * Checks the strip of month columns by writing its subviews out as text and comparing that with
 * the expected lines. The text keeps the subview order, so it fixes what is drawn over what as
 * well as positions and labels. The last test taps the columns instead, moves the test's time
 * forward to follow the fading highlight, and has a recording delegate note the calls that the
 * strip makes.
 */
#include "ReportViewTest.h"

#include <report/PeriodLabel.h>
#include <uikit/Button.h>
#include <uikit/Label.h>

#include <gtest/gtest.h>

namespace {

using namespace report_test;

// The strip as lines: each column with its frame and labels, each separator and grid line.
std::string describeStrip(const PeriodLabel& strip)
{
    std::string out;
    for (const auto& view : strip.subviews()) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) {
            out += "column " + std::to_string(button->tag()) + " " + rect(button->frame());
            for (const auto& sub : button->subviews())
                if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label != button->titleLabel())
                    out += " [" + label->text() + " " + rect(label->frame()) + "]";
        } else if (view->frame().width() == 1) {
            out += "separator " + rect(view->frame());
        } else {
            // Any colour but the strong one reads as light. Width is what tells a grid line from a
            // separator: a grid line is as wide as the strip, at least 70, and never 1.
            const bool strong = view->backgroundColor() == PeriodLabel::strongGridColor();
            out += std::string(strong ? "strong " : "light ") + rect(view->frame());
        }
        out += "\n";
    }
    return out;
}

std::shared_ptr<PeriodLabel> makeStrip(std::vector<std::shared_ptr<Period>> periods)
{
    auto strip = PeriodLabel::initWithFrame({ 0, 0, 70.0 * static_cast<double>(periods.size()), 320 });
    strip->setBarWidth(70);
    strip->setBarHeight(300);
    strip->setChartData(std::move(periods));
    return strip;
}

const char* const kGrid = "strong (0, 40, %d, 1)\nlight (0, 80, %d, 1)\nlight (0, 120, %d, 1)\nstrong (0, 160, %d, 1)\n"
                          "light (0, 200, %d, 1)\nlight (0, 240, %d, 1)\nstrong (0, 280, %d, 1)\n";

std::string grid(int width)
{
    char text[512];
    std::snprintf(text, sizeof text, kGrid, width, width, width, width, width, width, width);
    return text;
}

class PeriodLabelTest : public ReportViewTest { };

TEST_F(PeriodLabelTest, ColumnsSeparatorsLabelsAndGrid)
{
    // Accounting months from the 1st: the month's abbreviation alone, the year on the first
    // column and on the first of each new year; grid lines over the columns.
    auto strip = makeStrip({ accountingMonth(2013, 12), accountingMonth(2014, 1), accountingMonth(2014, 2) });
    // Column i starts at 70 * i + 1, and a separator stands at 70 * (i + 1) after each column but
    // the last. The first column spans 1 to 71, and its separator, later in the order, covers the
    // last point of it. The grid lines come after the columns and so lie over them.
    EXPECT_EQ(describeStrip(*strip),
        "column 0 (1, 0, 70, 300) [dec. (5, 20, 60, 16)] [2013 (5, 3, 60, 15)]\n"
        "separator (70, 0, 1, 300)\n"
        "column 1 (71, 0, 70, 300) [jan. (5, 20, 60, 16)] [2014 (5, 3, 60, 15)]\n"
        "separator (140, 0, 1, 300)\n"
        "column 2 (141, 0, 70, 300) [feb. (5, 20, 60, 16)]\n"
            + grid(210));
}

TEST_F(PeriodLabelTest, LaterFirstDayNamesTheDayAndAPeriodBelongsToTheYearItEndsIn)
{
    // Set before the periods are made, because their boundaries and the day in the labels both
    // depend on it.
    setFirstDay(25);
    // 25 Nov - 24 Dec 2013, then 25 Dec 2013 - 24 Jan 2014: the second carries 2014.
    auto strip = makeStrip({ accountingMonth(2013, 11), accountingMonth(2013, 12) });
    EXPECT_EQ(describeStrip(*strip),
        "column 0 (1, 0, 70, 300) [25 nov. (5, 20, 60, 16)] [2013 (5, 3, 60, 15)]\n"
        "separator (70, 0, 1, 300)\n"
        "column 1 (71, 0, 70, 300) [25 dec. (5, 20, 60, 16)] [2014 (5, 3, 60, 15)]\n"
            + grid(140));
}

TEST_F(PeriodLabelTest, OnePeriodAndARebuild)
{
    auto strip = makeStrip({ accountingMonth(2014, 4) });
    EXPECT_EQ(describeStrip(*strip), "column 0 (1, 0, 70, 300) [apr. (5, 20, 60, 16)] [2014 (5, 3, 60, 15)]\n" + grid(70));
    // New data replaces every subview rather than adding to them.
    strip->setChartData({ accountingMonth(2014, 5) });
    // A column left over from April would show as an extra line. A single column has no separator,
    // and "maj" is a whole word, hence no full stop.
    EXPECT_EQ(describeStrip(*strip), "column 0 (1, 0, 70, 300) [maj (5, 20, 60, 16)] [2014 (5, 3, 60, 15)]\n" + grid(70));
}

// Logs the calls in order. A question mark follows the tag when the period passed is not the one
// at that index of expected, so expected must hold a period for each column before the first tap.
struct RecordingDelegate : PeriodLabelDelegate {
    void periodLabelSelected(const std::shared_ptr<Period>& period, const std::shared_ptr<ui::Button>& button) override
    {
        log += "selected " + std::to_string(button->tag()) + (period == expected[static_cast<std::size_t>(button->tag())] ? "" : "?")
            + "; ";
    }
    void periodLabelHideSelection() override { log += "hide; "; }
    std::vector<std::shared_ptr<Period>> expected;
    std::string log;
};

TEST_F(PeriodLabelTest, TapsMoveTheHighlightAndASecondTapAsksToHide)
{
    std::vector periods { accountingMonth(2014, 1), accountingMonth(2014, 2), accountingMonth(2014, 3) };
    auto strip = makeStrip(periods);
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->expected = periods;
    strip->setDelegate(delegate);
    const auto columns = strip->columns();
    ASSERT_EQ(columns.size(), 3u);
    // The presentation layer holds the value on screen during an animation. The model value jumps
    // to the end at once and would show no fade.
    const auto highlight = [](const ui::Button& b) { return b.layer().presentation().backgroundColor.alpha(); };

    columns[0]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    time.advance(0.1);
    EXPECT_NEAR(highlight(*columns[0]), 0.5, 0.2); // fading in over 0.2 s
    time.advance(0.15);
    EXPECT_DOUBLE_EQ(highlight(*columns[0]), 1);

    columns[2]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    time.advance(0.25);
    EXPECT_DOUBLE_EQ(highlight(*columns[0]), 0);
    EXPECT_DOUBLE_EQ(highlight(*columns[2]), 1);
    EXPECT_EQ(strip->btnCurrentSelected(), columns[2]);

    // The highlighted column again: the delegate decides; twice without an answer asks twice.
    columns[2]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // Neither tap changes the highlight. It stays until clearSelection is called, so hiding is
    // left to whoever answers the delegate call.
    columns[2]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    time.advance(0.25);
    EXPECT_DOUBLE_EQ(highlight(*columns[2]), 1);
    EXPECT_EQ(delegate->log, "selected 0; selected 2; hide; hide; ");

    strip->clearSelection();
    time.advance(0.25);
    EXPECT_DOUBLE_EQ(highlight(*columns[2]), 0);
    EXPECT_EQ(strip->btnCurrentSelected(), nullptr);

    // A delegate that has gone is not called, and a tap still highlights.
    delegate.reset();
    // The log went with the delegate, so what remains to check is that the tap completes and the
    // selection still moves.
    columns[1]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(strip->btnCurrentSelected(), columns[1]);
}

} // namespace
