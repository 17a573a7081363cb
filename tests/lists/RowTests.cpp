// The three list rows and the account line they share: what a row shows for each kind of
// transaction, where it puts it, and that a reused row keeps nothing of the one before.

#include <entry/EntryTest.h>

#include <data/CommonTools.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <lists/ExpenseCell.h>
#include <lists/RecurringTransactionCell.h>
#include <lists/SearchResultCell.h>
#include <lists/TransferLineLayout.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace {

using entry_test::EntryTest;
using entry_test::local;

// The stream's default format gives at most six significant digits and drops trailing zeros, so
// 160.0 prints as 160. The literal frames in the cases below, such as 39,4,160,18, depend on that
// and on the order x, y, width, height.
std::string rect(const cg::Rect& r)
{
    std::ostringstream out;
    out << r.origin.x << "," << r.origin.y << "," << r.size.width << "," << r.size.height;
    return out.str();
}

// A label as "text @x,y,w,h", or "-" when hidden.
std::string shown(const ui::Label& label) { return label.isHidden() ? "-" : "'" + label.text() + "' @" + rect(label.frame()); }

// The threshold is the share of the total above which one name is shortened alone. For 150 and 30
// in a room of 100 the excess is 80 and the longer name's share is 150/180 = 0.83, above 0.68, so
// it drops to 70 and the other keeps its 30. For 100 and 80 in a room of 90 the share is 0.56, so
// both halve.
TEST(TransferLineLayoutTest, TheLineAlwaysFitsItsRoom)
{
    struct Case {
        const char* name;
        double from, to, room, threshold;
        TransferLineLayout::Widths expected;
    };
    // In the 300 and 60 case the excess is 320, more than the long name has, so shortening it
    // alone would give -20. Both shrink by their share instead, to about 33.3 and 6.7, which
    // together fill the room of 40.
    const Case cases[] = {
        { "names that fit keep their widths", 60, 40, 100, 0.68, { 60, 40 } },
        { "a name above the threshold alone gives up the excess", 150, 30, 100, 0.68, { 70, 30 } },
        { "the to name can be the one that gives", 30, 150, 100, 0.68, { 30, 70 } },
        { "below the threshold both give in proportion", 100, 80, 90, 0.68, { 50, 40 } },
        { "the recurring row's lower threshold", 70, 30, 50, 0.65, { 20, 30 } },
        { "the shorter name alone wider than the room: both shrink, none negative", 300, 60, 40, 0.68,
            { 300 - 300.0 / 360 * 320, 60 - 60.0 / 360 * 320 } },
        { "no room at all leaves both empty", 50, 20, -10, 0.68, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = TransferLineLayout::fit(c.from, c.to, c.room, c.threshold);
        EXPECT_NEAR(got.from, c.expected.from, 1e-9);
        EXPECT_NEAR(got.to, c.expected.to, 1e-9);
        EXPECT_GE(got.from, 0);
        EXPECT_GE(got.to, 0);
        // A negative room counts as zero, so the case with room -10 asks for two widths of 0 and
        // not for a negative sum.
        EXPECT_LE(got.from + got.to, std::max(0.0, c.room) + 1e-9);
    }
}

// Fixture with a small set of accounts and categories. The number given to category goes with the
// colour the rows are expected to show: 0 with red, 1 with green, 2 with blue. Bio and Lön have a
// parent, so their rows read parent, colon, name; Nöjen has none.
class RowTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        bank = account("Bank");
        // Long on purpose: the transfer rows can't hold this name at full width and have to
        // shorten it to stay clear of the amount.
        savings = account("Sparkonto med ett mycket långt namn som inte får plats");
        nojen = category("Nöjen", 0);
        bio = category("Bio", 0, nojen);
        salary = category("Lön", 1, category("Inkomster", 1));
        transfer = category("Överföring", 2);
    }

    // Makes and saves a new transaction from Bank. The destination account is set just for the
    // transfer category, which is recognised by comparing pointers, so a caller must pass the
    // fixture's own object and not an equal one.
    std::shared_ptr<Expense> expense(const std::string& title, double amount, const std::shared_ptr<ExpenseCategory>& cat,
        bool recurring = false, ns::Date date = local(2026, 3, 5))
    {
        auto made = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
        made->setTitle(title);
        made->setAmount(amount);
        made->setCategory(cat);
        made->setDate(date);
        made->setFromAccount(bank);
        if (cat == transfer)
            made->setToAccount(savings);
        // The link to a rule is what makes the rows show the repeat mark. A category and an amount
        // are enough for the rule here.
        if (recurring) {
            auto rule = std::dynamic_pointer_cast<RecurringEvent>(context()->insertNewObjectForEntityForName("RecurringEvent"));
            rule->setCategory(cat);
            rule->setAmount(amount);
            made->setRecurringEvent(rule);
        }
        // EXPECT and not ASSERT, because ASSERT returns without a value and doesn't compile in a
        // function that returns one.
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    std::shared_ptr<KxAccount> bank, savings;
    std::shared_ptr<ExpenseCategory> nojen, bio, salary, transfer;
};

// One cell runs through the cases in turn, so their order is part of the test: the category label
// hidden for the second and third case has to come back for the fourth, and the repeat mark of the
// fourth has to be gone in the fifth.
TEST_F(RowTest, TransactionRowByKind)
{
    auto cell = ExpenseCell::initWithStyle(ui::TableViewCellStyle::Default, "ListingCell");
    double amountWidth = cg::sizeWithFont(CommonTools::formatCurrency(120), cell->expenseAmount()->font()).width;
    // The amount ends at x = 305; the text lines start at 7 and stop 5 short of it. An amount 60
    // wide leaves 305 - 60 - 5 - 7 = 233 for the text, which then ends at 240.
    double textWidth = 305 - amountWidth - 5 - 7;
    std::ostringstream widthText;
    // Goes through a stream with the same default format as rect(), so a fractional width is
    // rounded to the same digits on both sides. std::to_string would write six decimals and not
    // match.
    widthText << textWidth;
    const std::string tw = widthText.str();

    struct Case {
        const char* name;
        std::shared_ptr<Expense> expense;
        std::string description, category, colour;
        bool accounts, repeat;
    };
    // Two lines stand at y 4 and 21, a single one at y 11. An empty pair of quotes means a visible
    // label without text, a dash a hidden one. The amounts are all 120 because the expected width
    // was measured from that amount.
    const Case cases[] = {
        { "an expense with a description shows it over the category", expense("Lunch", 120, bio), "'Lunch' @7,4," + tw + ",18",
            "'Nöjen: Bio' @7,21," + tw + ",13", "red", false, false },
        { "without a description the category is the one line, centred", expense("", 120, bio), "'Nöjen: Bio' @7,11," + tw + ",18", "-",
            "red", false, false },
        { "a top-level category has no category text", expense("", 120, nojen), "'' @7,11," + tw + ",18", "-", "red", false, false },
        { "income is green and a generated one shows the repeat mark", expense("Lön mars", 120, salary, true),
            "'Lön mars' @7,4," + tw + ",18", "'Inkomster: Lön' @7,21," + tw + ",13", "green", false, true },
        { "a transfer shows its accounts instead of the category", expense("Spara", 120, transfer), "'Spara' @7,4," + tw + ",18", "-",
            "blue", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cell->setExpense(c.expense);
        EXPECT_EQ(shown(*cell->expenseDescription()), c.description);
        EXPECT_EQ(shown(*cell->expenseCategory()), c.category);
        EXPECT_EQ(cell->expenseAmount()->frame().maxX(), 305);
        auto colour = cell->expenseAmount()->textColor();
        // A colour word other than red or green falls through to blue, so a misspelt one in the
        // table would be compared with blue.
        auto expected = c.colour == "red" ? CommonTools::redColor()
            : c.colour == "green"         ? CommonTools::greenColor()
                                          : CommonTools::blueColor();
        EXPECT_EQ(colour, cg::Color::colorWithRed(expected.red, expected.green, expected.blue));
        // One flag covers both the from account and the transfer mark, which have to appear and
        // vanish together.
        EXPECT_EQ(!cell->transactionFromAccount()->isHidden(), c.accounts);
        EXPECT_EQ(!cell->iconTransfer()->isHidden(), c.accounts);
        EXPECT_EQ(!cell->iconRecurring()->isHidden(), c.repeat);
    }
}

TEST_F(RowTest, TransferLineOfTheTransactionRow)
{
    auto cell = ExpenseCell::initWithStyle(ui::TableViewCellStyle::Default, "ListingCell");
    // Shows a transfer with the given title and checks its account line from left to right: from
    // name, 4 points, mark, 4 points, to name. The to name has no expected position of its own,
    // since it follows from the mark's.
    auto check = [&](const std::string& title, double lineY, double markY, double fontSize) {
        SCOPED_TRACE(title.empty() ? "without a description" : "with a description");
        cell->setExpense(expense(title, 50, transfer));
        const auto& from = *cell->transactionFromAccount();
        const auto& to = *cell->transactionToAccount();
        const auto& mark = *cell->iconTransfer();
        EXPECT_EQ(from.text(), "Bank");
        EXPECT_EQ(from.frame().origin.y, lineY);
        EXPECT_EQ(from.font().pointSize(), fontSize);
        EXPECT_EQ(mark.frame().origin.x, from.frame().maxX() + 4);
        EXPECT_EQ(mark.frame().origin.y, markY);
        EXPECT_EQ(to.frame().origin.x, mark.frame().maxX() + 4);
        // The long name gave way: the whole line stays left of the amount.
        EXPECT_LE(to.frame().maxX(), cell->expenseAmount()->frame().origin.x);
        // Needed beside the check above, which a width below zero could satisfy as well.
        EXPECT_GE(to.frame().size.width, 0);
        EXPECT_EQ(cell->expenseDescription()->isHidden(), title.empty());
    };
    // With a description the line takes the second row, at y 22 in 12 point. Without one it moves
    // up to the single-line place at y 11, grows to 14 point, and the mark stands 2 below the top
    // of the text.
    check("Spara", 22, 22, 12);
    check("", 11, 13, 14);
    // The same cell shows an expense again without a trace of the transfer.
    cell->setExpense(expense("Lunch", 120, bio));
    EXPECT_TRUE(cell->transactionFromAccount()->isHidden());
    EXPECT_TRUE(cell->iconTransfer()->isHidden());
    // Just the start is compared, because the width in the frame depends on the measured amount.
    EXPECT_TRUE(shown(*cell->expenseCategory()).starts_with("'Nöjen: Bio' @"));
}

TEST_F(RowTest, SearchResultRowCarriesTheDateAndMovesForTheRepeatMark)
{
    auto cell = SearchResultCell::initWithStyle(ui::TableViewCellStyle::Default, "SearchListingCell");
    cell->setExpense(expense("Lunch", 120, bio, true, local(2026, 6, 10)));
    EXPECT_EQ(cell->monthLabel()->text(), "JUNI");
    EXPECT_EQ(cell->dayLabel()->text(), "10");
    // The repeat mark costs 16 points: with it the amount starts at 204 and the text is 160 wide,
    // without it they are 220 and 176. The text ends 5 before the amount both times: 39 + 160 =
    // 199 and 39 + 176 = 215.
    EXPECT_EQ(shown(*cell->expenseDescription()), "'Lunch' @39,4,160,18");
    EXPECT_EQ(shown(*cell->expenseCategory()), "'Nöjen: Bio' @39,21,160,13");
    EXPECT_EQ(rect(cell->expenseAmount()->frame()), "204,4,90,30");
    EXPECT_EQ(cell->expenseAmount()->textColor(), cg::Color::redColor());
    EXPECT_FALSE(cell->iconRecurring()->isHidden());

    struct Case {
        const char* name;
        std::shared_ptr<Expense> expense;
        std::string description, category;
        cg::Color colour;
    };
    // None of these has a rule, though the cell has just shown a generated transaction. Unlike in
    // the transaction row, an unused line here is a visible label without text, and a transfer
    // leaves its first line empty while the category name stands on the second.
    const Case cases[] = {
        { "reused for a hand-entered one: the mark's room goes to the text", expense("Lunch", 120, bio), "'Lunch' @39,4,176,18",
            "'Nöjen: Bio' @39,21,176,13", cg::Color::redColor() },
        { "without a description the category is the centred first line", expense("", 120, bio), "'Nöjen: Bio' @39,11,176,18",
            "'' @39,21,176,13", cg::Color::redColor() },
        { "a transfer reads Överföring in plain blue", expense("", 120, transfer), "'' @39,11,176,18", "'Överföring' @39,21,176,13",
            cg::Color::blueColor() },
        { "income is plain green", expense("Lön", 120, salary), "'Lön' @39,4,176,18", "'Inkomster: Lön' @39,21,176,13",
            cg::Color::greenColor() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cell->setExpense(c.expense);
        EXPECT_EQ(shown(*cell->expenseDescription()), c.description);
        EXPECT_EQ(shown(*cell->expenseCategory()), c.category);
        EXPECT_EQ(rect(cell->expenseAmount()->frame()), "220,4,90,30");
        // The plain cg::Color constants are expected here, where the transaction row takes its
        // colours from CommonTools.
        EXPECT_EQ(cell->expenseAmount()->textColor(), c.colour);
        EXPECT_TRUE(cell->iconRecurring()->isHidden());
    }
}

class RecurringRowTest : public RowTest {
protected:
    // Makes and saves a rule. The frequency decides the repetition text: 1 gives "Varje Månad", 2
    // gives "Varannan Månad" and an empty optional gives none. Both accounts are set whatever the
    // category, unlike in expense(), so a destination account alone doesn't make the row a
    // transfer.
    std::shared_ptr<RecurringEvent> rule(const std::string& title, const std::shared_ptr<ExpenseCategory>& cat,
        std::optional<int> frequency, bool activated = true)
    {
        auto made = std::dynamic_pointer_cast<RecurringEvent>(context()->insertNewObjectForEntityForName("RecurringEvent"));
        made->setTitle(title);
        made->setAmount(7500);
        made->setCategory(cat);
        made->setFrequency(frequency);
        made->setPeriodType(8);
        made->setPosition(1);
        made->setActivated(activated);
        made->setStartDate(local(2026, 1, 1));
        made->setFromAccount(bank);
        made->setToAccount(savings);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }
};

TEST_F(RecurringRowTest, RepetitionTextSetsTheWidthOfTheTextLines)
{
    auto cell = RecurringTransactionCell::initWithStyle(ui::TableViewCellStyle::Default, "RecurringEventCell");
    cell->setRecurringEvent(rule("Hyra", bio, 1));
    // Bound once and read again after each setRecurringEvent, so the cell has to keep this label
    // object and change its text in place.
    const auto& repeat = *cell->transactionRepeat();
    double repeatWidth = cg::sizeWithFont("Varje Månad", repeat.font()).width;
    EXPECT_EQ(repeat.text(), "Varje Månad");
    EXPECT_EQ(repeat.frame().maxX(), 305);
    EXPECT_EQ(repeat.frame().size.width, repeatWidth);
    // The text starts at 7 and shares 295 points with the repetition text. If that is 80 wide it
    // starts at 225, and the description is 215 wide and ends at 222, which leaves a gap of 3.
    EXPECT_EQ(cell->transactionDescription()->frame().size.width, 295 - repeatWidth);
    EXPECT_EQ(cell->transactionCategory()->text(), "Nöjen: Bio");
    EXPECT_EQ(cell->transactionCategory()->frame().origin.y, 22);
    EXPECT_TRUE(cell->iconInactive()->isHidden());

    // Alone across both lines, the text ends before the amount as much as before the repetition.
    cell->setRecurringEvent(rule("", bio, std::nullopt, false));
    EXPECT_EQ(repeat.text(), "");
    double amountWidth = cg::sizeWithFont(cell->transactionAmount()->text(), cell->transactionAmount()->font()).width;
    EXPECT_EQ(cell->transactionDescription()->frame().size.width, 295 - amountWidth);
    EXPECT_EQ(shown(*cell->transactionDescription()), "'Nöjen: Bio' @" + rect({ 7, 12, 295 - amountWidth, 18 }));
    EXPECT_TRUE(cell->transactionCategory()->isHidden());
    // The mark of a switched-off rule stands from 310 to 319, right of the edge at 305, so it
    // takes nothing from the width of the text.
    EXPECT_EQ(rect(cell->iconInactive()->frame()), "310,16,9,8");
    EXPECT_FALSE(cell->iconInactive()->isHidden());

    cell->setRecurringEvent(rule("", transfer, 2));
    EXPECT_EQ(repeat.text(), "Varannan Månad");
    EXPECT_TRUE(cell->transactionDescription()->isHidden());
    EXPECT_EQ(cell->transactionFromAccount()->frame().origin.y, 12);
    EXPECT_EQ(cell->iconTransfer()->frame().origin.y, 14);
    // The gap before the mark is 3 in this row, not the 4 of the transaction row.
    EXPECT_EQ(cell->transactionFromAccount()->frame().origin.x + cell->transactionFromAccount()->frame().size.width + 3,
        cell->iconTransfer()->frame().origin.x);
    EXPECT_LE(cell->transactionToAccount()->frame().maxX(), 7 + 295 - repeat.frame().size.width + 1e-9);
    EXPECT_EQ(cell->transactionAmount()->textColor(), cg::Color::colorWithRed(0.47, 0.72, 1.0));
}

// The WCAG contrast ratio of two opaque colours.
double contrast(const cg::Color& a, const cg::Color& b)
{
    // The 0.05 that the ratio adds to both luminances is already included here. Black on white
    // gives 1.05 / 0.05 = 21, and two equal colours give 1.
    auto luminance = [](const cg::Color& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue()) + 0.05;
    };
    return std::max(luminance(a), luminance(b)) / std::min(luminance(a), luminance(b));
}

// A row the keys mark shows the selection's blue under it, though its selection style is none:
// every text on it reads on what lies under it (the blue, or a background of its own such as the
// date icon's page), and nothing laid on the row paints a box of its own over the blue.
TEST_F(RecurringRowTest, AMarkedRowReadsOnTheSelection)
{
    // Makes a new cell for each row, unlike the tests above: the table below holds them all at
    // once, and a shared cell would show just its last content.
    auto transactionRow = [](std::shared_ptr<Expense> shown) {
        auto cell = ExpenseCell::initWithStyle(ui::TableViewCellStyle::Default, "ListingCell");
        cell->setExpense(std::move(shown));
        return cell;
    };
    auto recurringRow = [](std::shared_ptr<RecurringEvent> shown) {
        auto cell = RecurringTransactionCell::initWithStyle(ui::TableViewCellStyle::Default, "RecurringEventCell");
        cell->setRecurringEvent(std::move(shown));
        return cell;
    };
    auto searchResult = SearchResultCell::initWithStyle(ui::TableViewCellStyle::Default, "SearchListingCell");
    searchResult->setExpense(expense("Lunch", 120, bio));
    struct Case {
        const char* name;
        std::shared_ptr<ui::TableViewCell> cell;
    };
    const Case cases[] = {
        { "a transaction row", transactionRow(expense("Lunch", 120, bio, true)) },
        { "an income row", transactionRow(expense("Lön", 25000, salary)) },
        { "a transfer row", transactionRow(expense("", 2000, transfer)) },
        { "a search result", searchResult },
        { "a recurring rule", recurringRow(rule("Mobiltelefon med ett långt abonnemang", bio, 1)) },
        { "a recurring transfer switched off", recurringRow(rule("", transfer, 2, false)) },
    };
    // The ends of the selection's gradient.
    const cg::Color blues[] = { cg::Color::colorWithRed(0.02, 0.55, 0.96), cg::Color::colorWithRed(0.004, 0.37, 0.9) };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& cell = c.cell;
        // No table view lays the cell out here, so the test gives it a size and forces the layout
        // before looking at its subviews.
        cell->setFrame({ 0, 0, 320, 45 });
        cell->layoutIfNeeded();
        cell->setSelected(true);
        cell->setMarkedByKeyboard(true);
        std::vector<std::string> unreadable;
        // Goes down the view tree with the nearest background found so far; a null backing means
        // that the selection's blue lies under the view. It is a std::function because a lambda
        // held in auto can't call itself by name.
        std::function<void(const ui::View&, const ui::View*)> walk = [&](const ui::View& view, const ui::View* backing) {
            for (const auto& subview : view.subviews()) {
                // Skips the whole branch, as views inside a hidden one aren't seen even when they
                // aren't hidden themselves.
                if (subview->isHidden())
                    continue;
                const ui::View* under = subview->backgroundColor().alpha() > 0 ? subview.get() : backing;
                // A background counts as a box just on views placed directly on the content view.
                // Deeper ones may have their own, and labels on them are measured against it.
                if (under == subview.get() && &view == cell->contentView().get())
                    unreadable.push_back(subview->className() + " boxed");
                if (const auto* label = dynamic_cast<const ui::Label*>(subview.get()); label && !label->text().empty()) {
                    // The highlighted colour counts when the label is highlighted and has one;
                    // otherwise the label is drawn in its normal colour, and that has to read on
                    // the blue.
                    cg::Color ink
                        = label->isHighlighted() && label->highlightedTextColor() ? *label->highlightedTextColor() : label->textColor();
                    // WCAG asks for at least 3 for large text. Without a backing the ink must
                    // reach it at both ends of the gradient, so a colour that reads on just one of
                    // the blues fails.
                    bool reads = under
                        ? contrast(ink, under->backgroundColor()) >= 3
                        : std::all_of(std::begin(blues), std::end(blues), [&](const auto& blue) { return contrast(ink, blue) >= 3; });
                    if (!reads)
                        unreadable.push_back("'" + label->text() + "'");
                }
                walk(*subview, under);
            }
        };
        walk(*cell->contentView(), nullptr);
        // Comparing the whole list names each failing label or box in one run, where a check
        // inside the walk would not tell which row it belongs to as plainly.
        EXPECT_EQ(unreadable, std::vector<std::string> {});
    }
}

} // namespace
