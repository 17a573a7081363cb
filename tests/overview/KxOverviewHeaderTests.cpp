/*
 * Drives a header placed in a key window and checks where its texts and arrow come to rest, how
 * they travel there and what the delegate hears. The fixture adds one header and one recording
 * delegate before a test body runs; the tests then set values by number key, change type and
 * level, or tap. Since moves are animated, a test that wants resting places settles first, while
 * one that checks the way there reads the presentation layer. Expected widths are measured with
 * the bold font, so they follow the font.
 */
#include <overview/KxOverviewHeader.h>

#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <gtest/gtest.h>

namespace {

constexpr CategoryType kExpense = CategoryType::Expense;
constexpr CategoryType kIncome = CategoryType::Income;

// Turns callbacks into short texts in the order they arrive. The level is the one the header
// passes, still the old one when the press also changes it: income pressed inside a category gives
// "type 1 at 1" although the header ends at 0.
class RecordingDelegate : public KxOverviewHeaderDelegate {
public:
    void kxOverviewHeaderDidToggleTransactionTypeInLevel(KxOverviewHeader&, CategoryType type, int level) override
    {
        events.push_back("type " + std::to_string(storedValue(type)) + " at " + std::to_string(level));
    }
    void kxOverviewHeaderDidPressNavigationButtonPrevious(KxOverviewHeader&, ui::Button&) override { events.push_back("previous"); }
    void kxOverviewHeaderDidPressNavigationButtonNext(KxOverviewHeader&, ui::Button&) override { events.push_back("next"); }
    std::vector<std::string> events;
};

class KxOverviewHeaderTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        KeyWindowTest::SetUp();
        header = KxOverviewHeader::init();
        delegate = std::make_shared<RecordingDelegate>();
        header->setDelegate(delegate);
        window->addSubview(header);
    }

    static void tapAt(double x, double y)
    {
        ui::EventInjector::tap({ x, y });
        ui::EventInjector::settle();
    }

    static double width(const std::string& text, double size)
    {
        return cg::sizeWithFont(text, cg::Font::fontWithName("HelveticaNeue-Bold", size)).width;
    }

    std::shared_ptr<KxOverviewHeader> header;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(KxOverviewHeaderTest, ValuesGoToTheirLabelsByKeyAndLevel)
{
    header->setHeaderValue(10, "a", 0);
    header->setHeaderValue(11, "b", 0);
    header->setHeaderValue(12, "c", 0);
    header->setHeaderValue(10, "d", 1);
    header->setHeaderValue(11, "e", 1);
    header->setHeaderValue(12, "f", 1);
    header->setHeaderValue(10, "never", 2);
    header->setHeaderValue(13, "Nöjen", 0);
    header->setHeaderValue(14, "Konto", 1);
    header->setHeaderValue(16, "never", 0);
    auto texts = [](std::initializer_list<std::shared_ptr<ui::Label>> labels) {
        std::string out;
        for (const auto& label : labels)
            out += label->text() + "|";
        return out;
    };
    EXPECT_EQ(
        texts({ header->expenseValueLabel(), header->incomeValueLabel(), header->balanceValueLabel(), header->expenseDetailValueLabel(),
            header->incomeDetailValueLabel(), header->balanceDetailValueLabel(), header->subcategoryLabel(), header->accountLabel() }),
        "a|b|c|d|e|f|Nöjen|Konto|");
}

TEST_F(KxOverviewHeaderTest, TitleAndPeriodStandCentredAsOneGroup)
{
    struct Case {
        const char* name;
        std::string title;
        std::string period;
    };
    const Case cases[] = {
        { "short texts", "Konto", "Mars 2026" },
        { "nothing: an empty group at 155", "", "" },
        { "too wide side by side: the title gets 125", "Ett mycket långt kontonamn som inte får plats", "Mars 2026" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        header->setHeaderValue(14, c.title, 0);
        header->setHeaderValue(15, c.period, 0);
        ui::EventInjector::settle();
        const double lw = width(c.title, 19);
        const double rw = width(c.period, 15);
        // Both texts keep their own width while they take at most 244 points together; above that
        // the title is held to 125 and the period still gets its full width.
        const double left = lw + rw > 244 ? 125 : lw;
        // The 10 is the gap between the two texts. With both empty the group stands at (320 - 10 -
        // 0) / 2 = 155 and the period starts at 165.
        const double x0 = (320 - 10 - (left + rw)) / 2;
        EXPECT_NEAR(header->accountLabel()->frame().x(), x0, 1e-6);
        EXPECT_NEAR(header->accountLabel()->frame().width(), left, 1e-6);
        EXPECT_NEAR(header->shownDateLabel()->frame().x(), x0 + left + 10, 1e-6);
        EXPECT_NEAR(header->shownDateLabel()->frame().width(), rw, 1e-6);
    }
}

TEST_F(KxOverviewHeaderTest, AGroupTooWideForTheArrowsShrinksThenCutsTheTitleNeverThePeriod)
{
    struct Case {
        const char* name;
        std::string title;
        std::string period;
        bool shrunk;
        bool titleCut;
    };
    const Case cases[] = {
        { "an accounting month across the year beside a short account", "Lönekonto", "25 Dec. 2026 - 24 Jan. 2027", true, false },
        { "a long account name: cut once the floor is reached", "Gemensamt hushållskonto", "25 Dec. 2026 - 24 Jan. 2027", true, true },
        { "a fitting group keeps its sizes", "Lönekonto", "December 2026", false, false },
    };
    for (int level : { 0, 1 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (level ? " (a category's title)" : ""));
            // Level 1 shows its title in another label, reached by key 13, so the same cases run
            // against both titles.
            header->setHeaderValue(level ? 13 : 14, c.title, 0);
            header->setHeaderMode(kExpense, level);
            header->setHeaderValue(15, c.period, 1);
            ui::EventInjector::settle();
            const auto& title = level ? header->subcategoryLabel() : header->accountLabel();
            const auto& period = header->shownDateLabel();
            const double titleSize = title->font().pointSize();
            const double periodSize = period->font().pointSize();
            // 19 / 15 is about 1.267. At the floor of 0.75 the period is 11.25 points and the
            // title 14.25, and what still does not fit has to come off the title.
            EXPECT_NEAR(titleSize / periodSize, 19.0 / 15.0, 1e-9) << "the texts shrink together";
            EXPECT_EQ(periodSize < 15, c.shrunk);
            EXPECT_GE(periodSize, 15 * 0.75);
            // Between the arrows 276 - 44 = 232 points are free, with their middle at 160, which
            // is also where the group must stand.
            EXPECT_GE(title->frame().x(), 44) << "clear of the < arrow";
            EXPECT_LE(period->frame().maxX(), 276 + 1e-6) << "clear of the > arrow";
            EXPECT_GE(period->frame().width(), width(c.period, periodSize) - 1e-6) << "the period is never cut";
            EXPECT_EQ(title->frame().width() < width(c.title, titleSize) - 1e-6, c.titleCut);
            EXPECT_NEAR((title->frame().x() + period->frame().maxX()) / 2, 160, 1e-6) << "the group stands centred";
        }
    }
}

TEST_F(KxOverviewHeaderTest, PeriodNamesSlideByDirectionAndAlternateLabels)
{
    header->setHeaderValue(15, "Mars 2026", 0);
    ui::EventInjector::settle();
    struct Case {
        const char* name;
        int direction;
        // Tops of the labels, with 0 as the resting place: a label that starts at 24 comes from
        // below, one that ends at -24 left upwards.
        double incomingStartY;
        double outgoingEndY;
        double outgoingEndAlpha;
    };
    const Case cases[] = {
        { "next rises from below", 1, 24, -24, 1 },
        { "previous comes down from above", -1, -24, 24, 1 },
        { "in place cross-fades", 0, 0, 0, 0 },
        { "next again, from the other label", 1, 24, -24, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outgoing = header->shownDateLabel();
        header->setHeaderValue(15, c.name, c.direction);
        auto incoming = header->shownDateLabel();
        ASSERT_NE(incoming, outgoing);
        EXPECT_EQ(incoming->text(), c.name);
        EXPECT_FALSE(incoming->isHidden());
        // Read before settling, while the animation is at its start. The layer's position is its
        // centre, so half the height of 24 is taken off: a centre at 36 gives a top of 24.
        EXPECT_NEAR(incoming->layer().presentation().position.y - 12, c.incomingStartY, 1e-6);
        ui::EventInjector::settle();
        EXPECT_EQ(incoming->frame().y(), 0);
        EXPECT_EQ(incoming->alpha(), 1);
        EXPECT_EQ(outgoing->frame().y(), c.outgoingEndY);
        // A slide leaves the old label opaque at its end place, a cross-fade leaves it at alpha 0.
        // A label used again after a fade therefore has to get its alpha back, which the check on
        // the incoming one covers.
        EXPECT_EQ(outgoing->alpha(), c.outgoingEndAlpha);
        header->assertInvariants();
    }
}

TEST_F(KxOverviewHeaderTest, ModeMovesTheArrowAndLevelsCascadeToAbsolutePlaces)
{
    // The arrow starts at 14 by 6; setHeaderMode() makes it 13 by 5 at y 86, also when it returns
    // to the expense column at the end of the test.
    EXPECT_EQ(header->overviewArrow()->frame(), (cg::Rect { 46, 87, 14, 6 }));
    header->setHeaderMode(kIncome, 0);
    ui::EventInjector::settle();
    EXPECT_EQ(header->overviewArrow()->frame(), (cg::Rect { 155, 86, 13, 5 }));
    EXPECT_EQ(header->incomeLabel()->textColor().white(), 0.0);
    EXPECT_NEAR(header->expenseLabel()->textColor().white().value_or(-1), 100 / 255.0, 1e-9);
    EXPECT_EQ(header->intCurrentLevel(), 0);

    // Into level 1, the columns one after another at 0, 0.1 and 0.2 s.
    header->setHeaderMode(kIncome, 1);
    // At 0.2 s the expense column is past half of its fade, the income column, 0.1 s behind, is
    // not, and the balance is due to start now and still opaque.
    time.advance(0.2);
    EXPECT_LT(header->expenseValueLabel()->layer().presentation().opacity, 0.5);
    EXPECT_GT(header->incomeValueLabel()->layer().presentation().opacity, 0.5);
    EXPECT_EQ(header->balanceValueLabel()->layer().presentation().opacity, 1);
    // Back before the cascade ends, and in again: the labels end where the level puts them.
    header->setHeaderMode(kIncome, 0);
    time.advance(0.05);
    header->setHeaderMode(kExpense, 1);
    time.advance(0.1);
    ui::EventInjector::settle();
    header->assertInvariants();
    EXPECT_EQ(header->expenseDetailValueLabel()->frame().y(), 0);
    EXPECT_EQ(header->expenseValueLabel()->frame().y(), -15);
    EXPECT_EQ(header->subcategoryLabel()->frame().y(), 0);
    EXPECT_EQ(header->accountLabel()->frame().y(), -24);
    EXPECT_EQ(header->overviewArrow()->frame(), (cg::Rect { 46, 86, 13, 5 }));
}

TEST_F(KxOverviewHeaderTest, FadeLabelsActsAtLevelZeroOnly)
{
    // With 1 the top-level amounts stay opaque; with 0 they fade out and the balance moves up to
    // -15. The same 0 passed with level 1 does not fade them: the balance ends opaque at 0,
    // although the call before had moved it away.
    header->fadeLabels(1, 0);
    EXPECT_EQ(header->expenseValueLabel()->alpha(), 1);
    header->fadeLabels(0, 0);
    EXPECT_EQ(header->expenseValueLabel()->alpha(), 0);
    EXPECT_EQ(header->balanceValueLabel()->frame().y(), -15);
    header->fadeLabels(0, 1);
    EXPECT_EQ(header->balanceValueLabel()->alpha(), 1);
    EXPECT_EQ(header->balanceValueLabel()->frame().y(), 0);
}

TEST_F(KxOverviewHeaderTest, ButtonsInformTheDelegate)
{
    struct Case {
        const char* name;
        CategoryType startType;
        int startLevel;
        cg::Point tap;
        const char* event;
        CategoryType typeAfter;
        int levelAfter;
    };
    // The columns are tapped at y 67 and the arrows at y 22. At the top a column picks its type;
    // inside a category either column leads back to level 0, and the pressed one becomes the type.
    const Case cases[] = {
        { "previous arrow", kExpense, 0, { 22, 22 }, "previous", kExpense, 0 },
        { "next arrow", kExpense, 0, { 298, 22 }, "next", kExpense, 0 },
        { "income at the top", kExpense, 0, { 158, 67 }, "type 1 at 0", kIncome, 0 },
        { "the selected column at the top changes nothing", kIncome, 0, { 158, 67 }, "type 1 at 0", kIncome, 0 },
        { "the selected column inside returns to the top", kExpense, 1, { 52, 67 }, "type 0 at 1", kExpense, 0 },
        { "the other column inside returns to the top in it", kExpense, 1, { 158, 67 }, "type 1 at 1", kIncome, 0 },
        { "no button over the balance", kExpense, 0, { 267, 67 }, "", kExpense, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since a tap can leave another type or level behind: the case
        // before the last ends on income.
        header->setHeaderMode(c.startType, c.startLevel);
        ui::EventInjector::settle();
        delegate->events.clear();
        tapAt(c.tap.x, c.tap.y);
        EXPECT_EQ(delegate->events.empty() ? "" : delegate->events.back(), c.event);
        EXPECT_EQ(header->currentTransactionType(), c.typeAfter);
        EXPECT_EQ(header->intCurrentLevel(), c.levelAfter);
        header->assertInvariants();
    }
}

} // namespace
