/*
 * Tests the screen of recurring transactions from the store up to the table and back. Rules are
 * saved with rule(), open() then puts a new controller in the window, and rows() turns its table
 * into text to compare. Deletion takes two steps: swipeDelete() brings up an alert, and the button
 * tapped there decides what happens to the rule's transactions. For that reason the deletion tests
 * answer the alert before they look at the store.
 */
#include "ListsTest.h"

#include <data/CommonTools.h>
#include <lists/RecurringEventsViewController.h>
#include <lists/RecurringTransactionCell.h>
#include <support/FailingFileSystem.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>

#include <cerrno>
#include <optional>

namespace {

using lists_test::ListsTest;
using lists_test::local;

class RecurringTest : public ListsTest {
protected:
    // Saves a rule with the given number of expenses linked to it, dated the first of successive
    // months from January 2026: 3 gives 1 January, 1 February and 1 March. The month is 1 + i, so
    // more than 12 would run past December.
    std::shared_ptr<RecurringEvent> rule(const std::string& title, double amount, const std::shared_ptr<ExpenseCategory>& cat,
        ns::Date start = local(2026, 1, 1), int generated = 0)
    {
        auto made = std::dynamic_pointer_cast<RecurringEvent>(context()->insertNewObjectForEntityForName("RecurringEvent"));
        made->setTitle(title);
        made->setAmount(amount);
        made->setCategory(cat);
        made->setStartDate(start);
        made->setFrequency(1);
        made->setPeriodType(8);
        // The position is the same for every rule, so it can't explain the order the tests expect.
        made->setPosition(1);
        made->setFromAccount(bank);
        // add() saves the context on each pass, so the rule's own fields are filled in before the
        // loop. The link is set after that save, and the last one reaches the store only with the
        // save below.
        for (int i = 0; i < generated; ++i) {
            auto expense = add(title, amount, cat, local(2026, 1 + i, 1));
            expense->setRecurringEvent(made);
        }
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    void open()
    {
        screen = RecurringEventsViewController::create();
        show(screen);
    }

    // Headers, rows (description and amount) and footers.
    std::vector<std::string> rows()
    {
        auto& table = *screen->tableView();
        table.layoutIfNeeded();
        std::vector<std::string> lines;
        for (int s = 0; s < table.numberOfSections(); ++s) {
            if (auto header = table.headerViewForSection(s))
                lines.push_back("header '" + labelText(*header) + "'");
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto cell = std::dynamic_pointer_cast<RecurringTransactionCell>(
                    table.cellForRowAtIndexPath({ static_cast<std::size_t>(s), static_cast<std::size_t>(r) }));
                // Only the amount goes through readable(), which lets the tests write "24 000,00
                // kr" with plain spaces.
                lines.push_back(
                    cell ? "'" + cell->transactionDescription()->text() + "' " + readable(cell->transactionAmount()->text()) : "(no cell)");
            }
            // The table makes a footer when its place comes on screen.
            table.scrollRectToVisible(table.rectForFooterInSection(s), false);
            // Without a second layout after the scroll, the footer might not exist yet when it is
            // asked for below.
            table.layoutIfNeeded();
            if (auto footer = table.footerViewForSection(s))
                lines.push_back("footer '" + labelText(*footer) + "'");
        }
        return lines;
    }

    // Calls the controller's commit method directly, with no gesture. The indexes refer to the
    // table as sorted on screen, not to the order of insertion.
    void swipeDelete(std::size_t section, std::size_t row)
    {
        screen->tableViewCommitEditingStyleForRowAtIndexPath(*screen->tableView(), ui::TableViewCellEditingStyle::Delete, { section, row });
        ui::EventInjector::settle();
    }

    std::shared_ptr<RecurringEventsViewController> screen;
};

TEST_F(RecurringTest, SectionsByKindLargestFirstWithTheirSums)
{
    rule("Lön", 24000, lon);
    rule("Spara", 1000, transferCategory);
    // Two rules of 200 test the tie: the one starting in February is expected first, though it is
    // added last. The footer adds up 500 + 200 + 200 = 900.
    rule("Bensin", 200, bensin, local(2026, 1, 1));
    rule("Hyra", 500, livsmedel);
    rule("Bensin senare", 200, bensin, local(2026, 2, 1));
    open();
    EXPECT_EQ(rows(),
        (std::vector<std::string> { "header 'Utgifter'", "'Hyra' 500,00 kr", "'Bensin senare' 200,00 kr", "'Bensin' 200,00 kr",
            "footer 'Summa: 900,00 kr'", "header 'Inkomster'", "'Lön' 24 000,00 kr", "footer 'Summa: 24 000,00 kr'",
            "header 'Överföringar'", "'Spara' 1 000,00 kr", "footer 'Summa: 1 000,00 kr'" }));
}

// "Ändra" and "Klar" by Ctrl+E as by a click.
TEST_F(RecurringTest, EditingDisablesAddAndReadsKlar)
{
    open();
    EXPECT_EQ(screen->editButton()->title(), "Ändra");
    ui::EventInjector::key(ui::Key::Edit);
    ui::EventInjector::settle();
    EXPECT_EQ(screen->editButton()->title(), "Klar");
    EXPECT_EQ(screen->editButton()->style(), ui::BarButtonItemStyle::Done);
    EXPECT_FALSE(screen->addButton()->isEnabled());
    ui::EventInjector::key(ui::Key::Edit);
    ui::EventInjector::settle();
    EXPECT_EQ(screen->editButton()->title(), "Ändra");
    EXPECT_TRUE(screen->addButton()->isEnabled());
}

TEST_F(RecurringTest, BothAnswersDeleteTheRuleRaderaItsTransactionsToo)
{
    struct Case {
        const char* name;
        int button;
        std::size_t transactionsLeft;
    };
    const Case cases[] = { { "Nej keeps the three as ordinary transactions", 0, 3 }, { "Radera deletes them", 1, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hyra = rule("Hyra", 7500, livsmedel, local(2026, 1, 1), 3);
        open();
        swipeDelete(0, 0);
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Radera återkommande transaktion");
        EXPECT_EQ(alerts[0]->message(),
            "Den återkommande transaktionen du vill radera har skapat 3 transaktioner. Vill du radera dessa också?");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "Nej");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Radera");
        entry_test::tap(*alerts[0]->buttonAtIndex(c.button));
        EXPECT_TRUE(all<RecurringEvent>("RecurringEvent").empty());
        auto left = all<Expense>("Expense");
        EXPECT_EQ(left.size(), c.transactionsLeft);
        // After "Nej" the three expenses must have lost their link to the deleted rule.
        for (const auto& expense : left)
            EXPECT_EQ(expense->recurringEvent(), nullptr);
        EXPECT_EQ(rows(), std::vector<std::string> {});
        // Both cases share one store, so the three expenses kept by "Nej" would otherwise be
        // counted in the "Radera" case, which expects 0.
        for (const auto& expense : left)
            context()->deleteObject(expense);
        ASSERT_TRUE(context()->save().ok());
    }
}

TEST_F(RecurringTest, AFailedDeletionIsRolledBackAndReported)
{
    auto hyra = rule("Hyra", 7500, livsmedel, local(2026, 1, 1), 2);
    open();
    swipeDelete(0, 0);
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    // Starts failing only now, since the saves in rule() must succeed. The optional lets the
    // failure end before the checks that follow.
    std::optional<support::FailingFileSystem> full(std::in_place, CommonTools::applicationLibraryDirectory(), ENOSPC);
    entry_test::tap(*ui::AlertView::visibleAlerts()[0]->buttonAtIndex(1));
    full.reset();
    auto alerts = ui::AlertView::visibleAlerts();
    // A single alert means the question has closed and only the error is showing.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Fel!");
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(all<RecurringEvent>("RecurringEvent"), std::vector { hyra });
    EXPECT_EQ(hyra->expenses().size(), 2u);
    // Three lines are the header, the restored rule and the footer.
    EXPECT_EQ(rows().size(), 3u);
}

} // namespace
