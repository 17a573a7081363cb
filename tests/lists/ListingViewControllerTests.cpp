/*
 * Checks the transaction list and its search against a store filled by the tests, in virtual time.
 * A test adds transactions, shows the controller and compares the table's text, the period label
 * or the search results, then acts through keys, delegate calls or store changes and compares
 * again. What decides the first period, such as the clock, the first day of the month, or category
 * and dates in detail mode, has to be set before the controller is shown. Searches are answered
 * from background work, so tests wait for it and drain the main loop before they look at results.
 */
#include "ListsTest.h"

#include <data/CommonTools.h>
#include <entry/AddExpenseViewController.h>
#include <foundation/BackgroundTask.h>
#include <foundation/NotificationCenter.h>
#include <foundation/UserDefaults.h>
#include <graphics/Font.h>
#include <lists/ListingViewController.h>
#include <lists/SearchResultCell.h>
#include <support/FailingFileSystem.h>
#include <uikit/BarButtonItem.h>
#include <uikit/SegmentedControl.h>
#include <uikit/TextField.h>
#include <uikit/Toolbar.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

namespace {

using lists_test::ListsTest;
using lists_test::local;

// Holds the controller under test and the helpers that open it, read its table as text, delete a
// row and make saves fail.
class ListingTest : public ListsTest {
protected:
    void TearDown() override
    {
        // The failing file system goes first, so that the base's clean-up finds a disk that can be
        // written again.
        m_full.reset();
        ListsTest::TearDown();
    }

    std::shared_ptr<ListingViewController> open()
    {
        // Replaces the controller of an earlier call, so a test can open anew for each of its
        // cases with the settings and the clock as they are then.
        list = ListingViewController::create();
        show(list);
        return list;
    }

    // A section gives a header line, its transactions and a footer line, so one transaction makes
    // three entries and at(1) is the first transaction.
    std::vector<std::string> rows() { return contents(*list->regularTableView()); }

    // The cell shows the selection's background.
    static bool drawnSelected(const ui::TableViewCell& cell)
    {
        // Either view counts, the cell's own selected background or a SelectionBackground added to
        // it, so the check serves the month's cards and the search results alike.
        const auto& subviews = cell.subviews();
        return std::any_of(subviews.begin(), subviews.end(),
            [&cell](const auto& view) { return view == cell.selectedBackgroundView() || view->className() == "SelectionBackground"; });
    }

    // Down, Down from no selection: the second row is selected and drawn so.
    static void markSecondRowByKeys(ui::TableView& table)
    {
        // The first key marks row 0 and the second row 1. A failed ASSERT below leaves just this
        // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ui::EventInjector::key(ui::Key::Down);
        ui::EventInjector::key(ui::Key::Down);
        ASSERT_EQ(table.indexPathForSelectedRow(), (ui::IndexPath { 0, 1 }));
        auto cell = table.cellForRowAtIndexPath({ 0, 1 });
        ASSERT_TRUE(cell);
        EXPECT_TRUE(drawnSelected(*cell)) << cell->describeExtra();
    }

    void deleteRow(std::size_t section, std::size_t row)
    {
        // Calls what the table calls when the user deletes a row, then lets the animations end, so
        // that rows() reads the table at rest.
        list->tableViewCommitEditingStyleForRowAtIndexPath(*list->regularTableView(), ui::TableViewCellEditingStyle::Delete,
            { section, row });
        ui::EventInjector::settle();
    }

    // Every later save of the main context fails: a change of the wrong type waits in it.
    // Makes the next saves fail as on a full disk (until the test ends).
    void breakNextSaves() { m_full.emplace(CommonTools::applicationLibraryDirectory(), ENOSPC); }
    // Empty until breakNextSaves fills it; from then on writes under the library directory fail
    // with ENOSPC until TearDown resets it.
    std::optional<support::FailingFileSystem> m_full;

    // rows() and deleteRow() dereference it, so open() or a controller made by hand must come
    // before them.
    std::shared_ptr<ListingViewController> list;
};

TEST_F(ListingTest, MonthSectionWithItsSumNewestFirstAndDeletionRewritesTheSum)
{
    // Added out of order, with two on the same day an hour apart, so that the order shown must
    // come from date and time. The sum is 24000 - 312.50 - 640 = 23047.50.
    add("Bensin", 640, bensin, local(2026, 12, 2));
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10, 8));
    add("Lön december", 24000, lon, local(2026, 12, 10, 7));
    add("November", 10, livsmedel, local(2026, 11, 30));
    open();
    EXPECT_EQ(list->periodLabel()->text(), "December 2026");
    EXPECT_EQ(list->periodLabel()->font(), cg::Font::boldSystemFontOfSize(14));
    EXPECT_EQ(rows(),
        (std::vector<std::string> { "header 'December 2026'", "'Matkasse'", "'Lön december'", "'Bensin'",
            "footer 'Summa: 23 047,50 kr'" }));

    // Row 2 is Bensin, the oldest. Without its 640 the footer must read 23 687,50 while the
    // section stays.
    deleteRow(0, 2);
    EXPECT_EQ(rows(),
        (std::vector<std::string> { "header 'December 2026'", "'Matkasse'", "'Lön december'", "footer 'Summa: 23 687,50 kr'" }));
    EXPECT_EQ(all<Expense>("Expense").size(), 3u);

    list->prevMonth();
    EXPECT_EQ(list->periodLabel()->text(), "November 2026");
    EXPECT_EQ(rows(), (std::vector<std::string> { "header 'November 2026'", "'November'", "footer 'Summa: −10,00 kr'" }));
    list->prevMonth();
    EXPECT_EQ(rows(), std::vector<std::string> {}) << "a month without transactions has no sections";
}

TEST_F(ListingTest, OpensOnTheAccountingMonthThatHoldsToday)
{
    struct Case {
        const char* name;
        int firstDay;
        ns::Date today;
        std::string label;
        double fontSize;
    };
    // Each case moves the clock further on (it only runs forward).
    const Case cases[] = {
        { "first day 28, the 10th: the month began in the previous calendar month", 28, local(2027, 6, 10, 9), "28 Maj - 27 Juni 2027",
            13 },
        { "first day 25 on the 25th: the new month, across the year", 25, local(2027, 12, 25, 9), "25 December 2027 - 24 Januari 2028",
            13 },
        { "first day 31 on the last day of February: that day, not the month that ended yesterday", 31, local(2028, 2, 29, 9),
            "29 Februari - 30 Mars 2028", 13 },
        { "first day 31 on the 30th of a 31-day month: the month before", 31, local(2028, 3, 30, 9), "29 Februari - 30 Mars 2028", 13 },
        { "first day 1", 1, local(2028, 4, 2, 9), "April 2028", 14 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting and clock come before open(), which works out the month from both. With first
        // day 31 in February 2028 the month begins on the 29th, the last day there is, and ends on
        // 30 March, the day before the next 31st.
        CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", c.firstDay);
        setToday(c.today);
        open();
        EXPECT_EQ(list->periodLabel()->text(), c.label);
        // The longer label of a period that spans two calendar months is set in 13 points, a plain
        // month name in 14.
        EXPECT_EQ(list->periodLabel()->font().pointSize(), c.fontSize);
        ASSERT_TRUE(list->fromDate() && list->toDate());
        // Checked apart from the label, which shows whole days: the range must hold the very
        // moment, too.
        EXPECT_LE(*list->fromDate(), c.today);
        EXPECT_GE(*list->toDate(), c.today);
    }
}

TEST_F(ListingTest, TheListFollowsTheCalendarWhenItComesBackOnScreen)
{
    // Ten minutes before midnight. The twenty minutes added below lead to 00:10 on 1 June, past
    // the June transaction of 00:05.
    setToday(local(2027, 5, 31, 23, 50));
    add("Maj", 10, livsmedel, local(2027, 5, 31));
    add("Juni", 20, livsmedel, local(2027, 6, 1, 0, 5));
    open();
    EXPECT_EQ(list->periodLabel()->text(), "Maj 2027");
    time.advance(20 * 60);
    // Called by hand in place of a real return to the screen; this is where the list catches up
    // with the clock.
    list->viewWillAppear(false);
    EXPECT_EQ(list->periodLabel()->text(), "Juni 2027");
    EXPECT_EQ(rows().at(1), "'Juni'");
}

TEST_F(ListingTest, ANewFirstDayOfTheMonthGoesBackToTheMonthThatHoldsToday)
{
    setToday(local(2026, 12, 13, 12));
    open();
    // The steps run in order on one controller, and each starts from the period the one before
    // left.
    struct Step {
        const char* name;
        std::function<void()> action;
        const char* period;
    };
    // Makes an action and runs nothing yet: the setting is stored when the step's turn comes. The
    // day is captured by value, because the parameter is gone by then.
    auto firstDay = [&](int day) {
        return [&, day] {
            CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", day);
            list->viewWillAppear(false);
        };
    };
    // A changed first day goes back to the period that holds 13 December, while an unchanged one
    // leaves the period stepped to alone. With first day 25 the 13th falls in the period begun on
    // 25 November.
    const Step steps[] = {
        { "a step back", [&] { list->prevMonth(); }, "November 2026" },
        { "first day 25: the month begun in November holds the 13th", firstDay(25), "25 November - 24 December 2026" },
        { "a step back from there", [&] { list->prevMonth(); }, "25 Oktober - 24 November 2026" },
        { "the same first day again keeps the step", firstDay(25), "25 Oktober - 24 November 2026" },
        { "back to first day 1", firstDay(1), "December 2026" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(list->periodLabel()->text(), step.period);
    }
}

TEST_F(ListingTest, TransfersCountAgainstTheSelection)
{
    // bank and savings are selected, other is not. A transfer counts for what it does to the
    // selected accounts taken together, so one that stays inside or outside them adds nothing.
    auto savings = account("Spar");
    auto other = account("Annat");
    DataAccess::init()->setSelectedAccounts(std::vector { bank, savings });
    open();
    struct Case {
        const char* name;
        std::shared_ptr<KxAccount> from, to;
        double expected;
    };
    const Case cases[] = {
        { "between two selected accounts: neither", bank, savings, 0 },
        { "leaving the selection: an expense", bank, other, -100 },
        { "entering the selection: income", other, savings, 100 },
        { "outside the selection: neither", other, other, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transfer = add("", 100, transferCategory, local(2026, 12, 1), c.from, c.to);
        // The subtotal is taken from the transactions handed in, not from the table, so what the
        // list shows does not matter here.
        EXPECT_EQ(list->calcSubtotal({ transfer }), c.expected);
    }
    // The 250 of income less the 100 without a category gives 150.
    EXPECT_EQ(list->calcSubtotal({ add("", 100, nullptr, local(2026, 12, 1)), add("", 250, lon, local(2026, 12, 1)) }), 150)
        << "a transaction without a category is an expense";
}

TEST_F(ListingTest, AFreshHomeListsThePrimaryAccount)
{
    // Without the stored choice the list has to fall back on one account by itself. The three
    // entries are header, transaction and footer.
    ns::UserDefaults::standardUserDefaults().removeObjectForKey("selectedAccounts");
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10));
    open();
    ASSERT_EQ(list->currentAccounts().size(), 1u);
    EXPECT_EQ(rows().size(), 3u);
}

// After a section's last row went, the sections behind it move up while their footers keep their
// views and tags: the sum written after the next deletion must land in the footer shown.
TEST_F(ListingTest, TheSumOfASectionThatMovedUpIsRewritten)
{
    add("Juni", 10, livsmedel, local(2026, 6, 20));
    add("Maj 1", 20, livsmedel, local(2026, 5, 20));
    add("Maj 2", 30, livsmedel, local(2026, 5, 10));
    // Built by hand and not by open(), because category and dates make it a detail list and must
    // be there before it is shown. The chosen category also takes in the transactions filed under
    // livsmedel.
    list = ListingViewController::create();
    list->setSelectedCategory(hushall);
    list->setFromDate(local(2026, 5, 1));
    list->setToDate(local(2026, 6, 30));
    show(list);
    EXPECT_EQ(rows(),
        (std::vector<std::string> { "header 'Juni 2026'", "'Juni'", "footer 'Summa: −10,00 kr'", "header 'Maj 2026'", "'Maj 1'", "'Maj 2'",
            "footer 'Summa: −50,00 kr'" }));
    // The first call removes June's only row and with it the section, so May becomes section 0.
    // The second then deletes Maj 1 there, and the footer must go from 50 to 30.
    deleteRow(0, 0);
    deleteRow(0, 0);
    EXPECT_EQ(rows(), (std::vector<std::string> { "header 'Maj 2026'", "'Maj 2'", "footer 'Summa: −30,00 kr'" }));
}

TEST_F(ListingTest, DetailModeListsTheCategoryAndItsSubCategoriesWithinTheDates)
{
    // Each limit has its own transaction: Fordon lies on the last minute of the range and counts,
    // Utanför falls on the next day, and Mat is within the dates but in another category. The sum
    // is 640 + 100 = 740.
    add("Bensin", 640, bensin, local(2026, 6, 2));
    add("Fordon", 100, fordon, local(2026, 6, 30, 23, 59));
    add("Utanför", 5, bensin, local(2026, 7, 1));
    add("Mat", 312.5, livsmedel, local(2026, 6, 10));
    list = ListingViewController::create();
    list->setSelectedCategory(fordon);
    list->setFromDate(local(2026, 6, 1));
    list->setToDate(local(2026, 6, 30, 23, 59));
    show(list);
    EXPECT_TRUE(list->isDetailMode());
    // With fixed dates there is no bar for stepping through months, so the table starts at the top
    // and not at 44.
    EXPECT_EQ(list->periodBar(), nullptr);
    EXPECT_EQ(list->regularTableView()->frame().origin.y, 0);
    EXPECT_EQ(rows(), (std::vector<std::string> { "header 'Juni 2026'", "'Fordon'", "'Bensin'", "footer 'Summa: −740,00 kr'" }));
    EXPECT_EQ(list->editButton()->title(), "Ändra");
    // The same call switches editing on and off, and the title follows the mode.
    list->editButtonPressed();
    EXPECT_EQ(list->editButton()->title(), "Klar");
    EXPECT_TRUE(list->regularTableView()->isEditing());
    list->editButtonPressed();
    EXPECT_EQ(list->editButton()->title(), "Ändra");
}

TEST_F(ListingTest, StoreChangesReloadExceptTheFirstDuringABatchAndWhileEditing)
{
    open();
    // Sections rather than rows: a month without transactions has none, so 0 and 1 tell a table
    // left alone from a reloaded one.
    auto count = [&] { return list->regularTableView()->numberOfSections(); };
    add("Första", 10, livsmedel, local(2026, 12, 1));
    EXPECT_EQ(count(), 0) << "the first change after load leaves the table";
    add("Andra", 10, livsmedel, local(2026, 12, 2));
    EXPECT_EQ(count(), 1);

    // The transaction added in this batch lies in November, so stepping there and back must still
    // show December with its own two: header, two rows and footer make 4.
    auto ticket = delegate->beginBatchOperation();
    ASSERT_TRUE(ticket);
    add("Under batch", 10, livsmedel, local(2026, 11, 2));
    list->prevMonth();
    list->nextMonth();
    delegate->endBatchOperation(*ticket);
    EXPECT_EQ(rows().size(), 4u);
    // This batch adds to December itself and the month is not stepped, so the count stays at 4
    // although the store now has three transactions for the month.
    ticket = delegate->beginBatchOperation();
    add("Batch i december", 10, livsmedel, local(2026, 12, 3));
    delegate->endBatchOperation(*ticket);
    EXPECT_EQ(rows().size(), 4u) << "a batch's change waits for the next refresh";

    // This call turns editing mode on, and the same call further down turns it off again; while it
    // is on, the second segment is disabled.
    list->editFilterPressed(0);
    EXPECT_FALSE(list->editFilter()->isEnabledForSegmentAtIndex(1));
    add("Redigering", 10, livsmedel, local(2026, 12, 4));
    EXPECT_EQ(rows().size(), 4u) << "no reload in editing mode";
    list->editFilterPressed(0);
    // After this change what was held back is in as well: Första, Andra, the batch's, Redigering
    // and Efter are five rows, and header and footer make seven.
    add("Efter", 10, livsmedel, local(2026, 12, 5));
    EXPECT_EQ(rows().size(), 7u);
}

// While editing, a store change does not reload the table: the row shown at an index path may no
// longer be the fetch's object there. The row the user deletes is the one that goes.
TEST_F(ListingTest, DeletingWhileTheFetchMovedOnRemovesTheRowShown)
{
    // Newest first, Visad is row 0 and Äldre row 1 when the table is loaded.
    add("Äldre", 20, livsmedel, local(2026, 12, 2));
    auto shownFirst = add("Visad", 10, livsmedel, local(2026, 12, 5));
    open();
    list->editFilterPressed(0);
    // Dated later than Visad, so it takes index 0 in the fetch while the table still shows Visad
    // there. Deleting by the fetch's index would remove this one.
    auto merged = add("Ny från arbetaren", 30, livsmedel, local(2026, 12, 8));
    ASSERT_EQ(rows().at(1), "'Visad'");
    deleteRow(0, 0);
    auto left = all<Expense>("Expense");
    EXPECT_EQ(std::count(left.begin(), left.end(), shownFirst), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), merged), 1);
    // The deletion also brings the table up to date, so the merged transaction now shows and the
    // sum is 30 + 20 = 50.
    EXPECT_EQ(rows(),
        (std::vector<std::string> { "header 'December 2026'", "'Ny från arbetaren'", "'Äldre'", "footer 'Summa: −50,00 kr'" }));
}

TEST_F(ListingTest, AFailedDeletionIsRolledBackAndReported)
{
    auto kept = add("Matkasse", 312.50, livsmedel, local(2026, 12, 10));
    open();
    // Broken after the add, so that the transaction is stored and the deletion is the save that
    // fails.
    breakNextSaves();
    deleteRow(0, 0);
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Fel!");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Ok");
    EXPECT_FALSE(context()->hasChanges()) << "nothing is left for the next save to commit";
    EXPECT_EQ(all<Expense>("Expense"), std::vector { kept });
    EXPECT_EQ(rows().at(1), "'Matkasse'");
}

TEST_F(ListingTest, ChoosingAccountsStoresRefetchesAndTellsTheOverview)
{
    auto savings = account("Spar");
    add("Bank", 10, livsmedel, local(2026, 12, 1));
    add("Spar", 20, livsmedel, local(2026, 12, 2), savings);
    open();
    EXPECT_TRUE(list->editFilter()->isEnabledForSegmentAtIndex(1));
    int posted = 0;
    auto token
        = ns::NotificationCenter::defaultCenter().addObserver("accountschanged", nullptr, [&](const ns::Notification&) { ++posted; });
    // The choice is handed over and then the list appears again, as after a chooser closes.
    // Together the two calls must post one notification.
    list->didSelectAccounts({ savings });
    list->viewWillAppear(false);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(DataAccess::init()->getSelectedAccounts(), std::optional(std::vector { savings }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "header 'December 2026'", "'Spar'", "footer 'Summa: −20,00 kr'" }));
}

// The keys' row in the month's list is drawn selected (its cards' selection style is none) and
// Return opens that row: Down, Down marks the second transaction, Return opens it.
TEST_F(ListingTest, TheKeysMarkARowDrawnSelectedAndReturnOpensIt)
{
    add("Bensin", 640, bensin, local(2026, 12, 2));
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10, 8));
    add("Hyra", 8500, livsmedel, local(2026, 12, 11));
    open();
    auto& table = *list->regularTableView();
    // Newest first the rows are Hyra, Matkasse and Bensin, so the second is Matkasse, the title
    // looked for in the form below.
    ASSERT_NO_FATAL_FAILURE(markSecondRowByKeys(table));
    EXPECT_EQ(navigation->topViewController(), list.get());
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_TRUE(dynamic_cast<AddExpenseViewController*>(navigation->topViewController()));
    EXPECT_NE(ui::Application::sharedApplication().describeWindows().find("Matkasse"), std::string::npos);
}

// Adds what the search tests need: two ways to start a search, a wait for its answer, two readings
// of the results, and changes made from another thread.
class SearchTest : public ListingTest {
protected:
    void search(const std::string& text)
    {
        // Goes straight to the search bar's delegate method, past focus and keys; typeSearch takes
        // the longer way. It does not wait, so a test can start a second search or close the
        // search before the answer is in.
        list->searchBar()->setText(text);
        list->searchBarSearchButtonClicked(*list->searchBar());
    }
    void waitForAnswers()
    {
        // The order matters: an answer reaches the main loop from the background work, so draining
        // before that work is done could miss it.
        ASSERT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
    }
    std::vector<std::string> results()
    {
        std::vector<std::string> titles;
        // No answer and an empty answer both read as an empty list here; tests that need the
        // difference ask searchResults() itself.
        for (const auto& expense : list->searchResults().value_or(std::vector<std::shared_ptr<Expense>> {}))
            titles.push_back(expense->title().value_or(""));
        return titles;
    }
    // The results table as the user reads it: "description amount" a row, "[marked]" after the
    // row the keys mark.
    std::vector<std::string> shownResults()
    {
        auto& table = *list->searchDisplayController()->searchResultsTableView();
        // Pending changes are laid out first, so that the cells asked for below are those the
        // table has now.
        table.layoutIfNeeded();
        std::vector<std::string> rows;
        // The section count is looked at first, so that a table without sections is not asked for
        // the rows of section 0.
        for (int r = 0; table.numberOfSections() > 0 && r < table.numberOfRowsInSection(0); ++r) {
            ui::IndexPath path { 0, static_cast<std::size_t>(r) };
            // A row without a SearchResultCell, such as one out of sight, is written as "(no
            // cell)" rather than dereferenced.
            auto cell = std::dynamic_pointer_cast<SearchResultCell>(table.cellForRowAtIndexPath(path));
            std::string row = cell ? cell->expenseDescription()->text() + " " + readable(cell->expenseAmount()->text()) : "(no cell)";
            // Being selected is not enough: the mark has to come from the keys as well.
            if (table.indexPathForSelectedRow() == path && table.hasRowMarkedByKeyboard())
                row += " [marked]";
            rows.push_back(row);
        }
        return rows;
    }
    // A change saved in a context of its own on a thread of its own, handed to the main context
    // as a worker's save is (the answer waits for waitForAnswers).
    void inAnotherContext(const std::shared_ptr<Expense>& expense, std::function<void(DataAccess&, Expense&)> change)
    {
        // The id is read here, in the caller's thread, and crosses over in place of the object,
        // which belongs to the context it came from.
        auto id = expense->objectID();
        ns::BackgroundTask::run("change", [id, change = std::move(change)] {
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            // Kept in a local so that it is still observing when the save below runs; this is how
            // the change gets to the main context.
            auto observation = data->observeSaves();
            auto object = std::dynamic_pointer_cast<Expense>(data->getObjectByObjectID(id));
            // A failed ASSERT leaves only the task's lambda; the failure is recorded and the test
            // itself goes on.
            ASSERT_TRUE(object);
            change(*data, *object);
            ASSERT_TRUE(data->managedObjectContext()->save().ok());
        });
    }
    // Has the shape of a change for inAnotherContext, which does the save after it.
    static void deleteIt(DataAccess& data, Expense& object) { data.managedObjectContext()->deleteObject(object.shared_from_this()); }
    // Types the text into the search field and searches, as the user does.
    void typeSearch(const std::string& text)
    {
        // Search on, focus in the field, the text as keys, then Return. On return the answer is in
        // and the animations are over. The ASSERT leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        list->searchDisplayController()->setActive(true, false);
        ASSERT_TRUE(list->searchBar()->becomeFirstResponder());
        ui::EventInjector::type(text);
        ui::EventInjector::key(ui::Key::Return);
        waitForAnswers();
        ui::EventInjector::settle();
    }
};

TEST_F(SearchTest, OnlyTheSearchKeySearchesAndTheLastSearchWins)
{
    // Both lie in June while the list opens on December, so finding them shows that the search is
    // not bound to the month on show.
    add("Matkasse", 312.50, livsmedel, local(2026, 6, 10));
    add("Bensin", 640, bensin, local(2026, 6, 2));
    open();
    list->searchDisplayController()->setActive(true, false);
    ASSERT_TRUE(list->isSearchActive());
    list->searchBar()->setText("MATKASSE");
    EXPECT_FALSE(list->searchResults()) << "typing searches nothing";
    search("");
    EXPECT_FALSE(list->activityIndicator()) << "an empty text starts nothing";

    // The second search starts before the test has taken in the first one's answer, and the wait
    // then lets both finish. The texts also show that case is ignored and that part of a title is
    // enough.
    search("MATKASSE");
    search("bens");
    waitForAnswers();
    EXPECT_EQ(results(), std::vector<std::string> { "Bensin" }) << "the earlier answer never shows, whichever arrives last";

    search("MATKASSE");
    waitForAnswers();
    ASSERT_EQ(results(), std::vector<std::string> { "Matkasse" });
    auto& table = *list->searchDisplayController()->searchResultsTableView();
    table.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<SearchResultCell>(table.cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->monthLabel()->text(), "JUNI");
    EXPECT_EQ(cell->dayLabel()->text(), "10");
    EXPECT_EQ(list->tableViewHeightForFooterInSection(table, 0), 65);

    // Called as the bar does on a keystroke, with no new search: old results must not stand under
    // a text they do not answer.
    list->searchBarTextDidChange(*list->searchBar(), "MATKASS");
    EXPECT_FALSE(list->searchResults()) << "changing the text empties the results at once";
}

// The search's results take the list keys from the search field, which keeps the focus: the
// arrows mark a result, drawn selected, and Return opens that one in the form rather than
// searching again.
TEST_F(SearchTest, TheArrowsFromTheSearchFieldMarkAResultAndReturnOpensIt)
{
    add("Matkasse", 312.50, livsmedel, local(2026, 6, 10));
    add("Matkasse igen", 100, livsmedel, local(2026, 6, 11));
    open();
    list->searchDisplayController()->setActive(true, false);
    ASSERT_TRUE(list->searchBar()->becomeFirstResponder());
    ui::EventInjector::type("matkasse");
    ui::EventInjector::key(ui::Key::Return);
    waitForAnswers();
    ui::EventInjector::settle();
    // Newest first, the 11th stands above the 10th, so the second row, which the keys mark next,
    // is Matkasse.
    ASSERT_EQ(results(), (std::vector<std::string> { "Matkasse igen", "Matkasse" }));
    auto& table = *list->searchDisplayController()->searchResultsTableView();
    ASSERT_NO_FATAL_FAILURE(markSecondRowByKeys(table));
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_TRUE(dynamic_cast<AddExpenseViewController*>(navigation->topViewController())) << "Return opens the marked result";
    EXPECT_EQ(results(), (std::vector<std::string> { "Matkasse igen", "Matkasse" })) << "and searches nothing";
}

// Keys typed in the search field stay out of the list behind its results: in editing mode, with
// the first row marked by the keys, Tab into the search field, a letter and Delete twice leave the
// transactions as they were (the field takes Delete; the list under the results gets no key).
TEST_F(SearchTest, DeleteTypedInTheSearchFieldDeletesNothingBehindIt)
{
    auto savings = account("Sparkonto");
    // Dated later than Matkasse, so the transfer is the first row, the one that the Down key
    // marks.
    add("", 2000, transferCategory, local(2026, 12, 11), bank, savings);
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10));
    open();
    list->editFilterPressed(0);
    ui::EventInjector::settle();
    ASSERT_TRUE(list->regularTableView()->isEditing());
    ui::EventInjector::key(ui::Key::Down);
    ASSERT_TRUE(list->regularTableView()->hasRowMarkedByKeyboard());
    ui::EventInjector::key(ui::Key::Tab);
    ui::EventInjector::settle();
    auto* field = dynamic_cast<ui::TextField*>(ui::Application::sharedApplication().firstResponder());
    ASSERT_TRUE(field) << "Tab goes to the search field";
    // With the cursor behind the x there is nothing ahead for Delete to remove, so the field still
    // reads x afterwards. That both transactions are there shows that the list acted on neither
    // press.
    ui::EventInjector::type("x");
    ui::EventInjector::key(ui::Key::Delete);
    ui::EventInjector::key(ui::Key::Delete);
    ui::EventInjector::settle();
    EXPECT_EQ(field->text(), "x");
    EXPECT_EQ(all<Expense>("Expense").size(), 2u);
    EXPECT_FALSE(context()->hasChanges());
}

// A result opened by the keys comes with its navigation bar ("Uppdatera", the way back): Ctrl+S
// stores the edit and comes back to the search as the user left it, the edit shown on the row the
// keys marked; Return saves as well, and Escape goes back storing nothing.
TEST_F(SearchTest, AResultOpenedByTheKeysIsSavedAndTheSearchComesBackShowingTheEdit)
{
    add("Matkasse", 312.50, livsmedel, local(2026, 6, 10));
    // Kept to read its amount later. As the newer of the two it is the first result, which a
    // single Down marks.
    auto second = add("Matkasse igen", 100, livsmedel, local(2026, 6, 11));
    // A month longer than the screen, behind the search.
    for (int day = 1; day <= 12; ++day)
        add("Bensin", 640, bensin, local(2026, 12, day));
    open();
    ASSERT_NO_FATAL_FAILURE(typeSearch("matkasse"));
    // The whole search bar in sight, as a drag down to it leaves it.
    list->regularTableView()->setContentOffset({ 0, 0 });
    // The bar's place in the window as text, taken before the form opens and compared after the
    // way back; a list scrolled differently would change it.
    auto searchBarPlace = [&] { return cg::stringFromRect(list->searchBar()->convertRectToView(list->searchBar()->bounds(), nullptr)); };
    const std::string searchBarShown = searchBarPlace();
    ui::EventInjector::key(ui::Key::Down);
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    auto* form = dynamic_cast<AddExpenseViewController*>(navigation->topViewController());
    ASSERT_TRUE(form);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(navigation->navigationBar()->backButtonTitle(), "Transaktioner");
    // Captures form by reference, so once form points to the next form opened, the same helper
    // works on that one.
    auto newAmount = [&](const std::string& amount) {
        auto* button = form->view()->viewWithTag(AddExpenseViewController::kAmountButton);
        ASSERT_TRUE(button);
        entry_test::tap(*button);
        // The old figure goes first, so that 45 replaces the 100 instead of joining its digits.
        // The Return below ends the amount entry and leaves the form open.
        ui::EventInjector::key(ui::Key::Delete);
        ui::EventInjector::type(amount);
        ui::EventInjector::key(ui::Key::Return);
    };
    ASSERT_NO_FATAL_FAILURE(newAmount("45"));
    ui::EventInjector::key(ui::Key::Save);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_EQ(second->amount(), 45);
    EXPECT_FALSE(context()->hasChanges()) << "stored";
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(list->searchBar()->text(), "matkasse");
    EXPECT_TRUE(list->searchBar()->isFirstResponder());
    EXPECT_EQ(searchBarPlace(), searchBarShown) << "the field where it was, wholly in sight";
    EXPECT_EQ(shownResults(), (std::vector<std::string> { "Matkasse igen 45,00 kr [marked]", "Matkasse 312,50 kr" }));

    // No Down is needed, because the mark from before still stands.
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    form = dynamic_cast<AddExpenseViewController*>(navigation->topViewController());
    ASSERT_TRUE(form) << "Return opens the marked result again";
    ASSERT_NO_FATAL_FAILURE(newAmount("46"));
    // A second Return, after the one that ended the amount entry, is what saves the form.
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_EQ(second->amount(), 46);

    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    form = dynamic_cast<AddExpenseViewController*>(navigation->topViewController());
    ASSERT_TRUE(form);
    ASSERT_NO_FATAL_FAILURE(newAmount("47"));
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), list.get()) << "Escape goes back";
    // The 47 was typed and dropped, so store and results both keep 46.
    EXPECT_EQ(second->amount(), 46);
    EXPECT_EQ(shownResults(), (std::vector<std::string> { "Matkasse igen 46,00 kr [marked]", "Matkasse 312,50 kr" }));
}

// Back from a result opened by the keys, the mark is on that transaction wherever the edit moved
// it in the results, or on none when it went: never on the one that took its row, which Return
// would open.
TEST_F(SearchTest, BackInTheSearchTheMarkStaysOnTheTransactionOpened)
{
    struct Case {
        const char* name;
        // Runs while the opened form is on top, so the results change underneath it.
        std::function<void(const std::shared_ptr<Expense>&)> change;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        { "moved to another year",
            [this](const std::shared_ptr<Expense>& opened) {
                // March 2025 is older than the other two, so the opened transaction drops from the
                // first row to the last. The mark must go along and not stay on row 0, where Hyra
                // februari now stands.
                opened->setDate(local(2025, 3, 1));
                ASSERT_TRUE(context()->save().ok());
            },
            { "Hyra februari 50,00 kr", "Hyra januari 40,00 kr", "Hyra mars 60,00 kr [marked]" } },
        { "deleted", [](const std::shared_ptr<Expense>& opened) { ASSERT_TRUE(DataAccess::init()->deleteTransaction(opened, true)); },
            { "Hyra februari 50,00 kr", "Hyra januari 40,00 kr" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so what the last one left is removed and saved before the
        // next begins.
        for (const auto& expense : all<Expense>("Expense"))
            context()->deleteObject(expense);
        ASSERT_TRUE(context()->save().ok());
        add("Hyra januari", 40, livsmedel, local(2026, 1, 1));
        add("Hyra februari", 50, livsmedel, local(2026, 2, 1));
        auto mars = add("Hyra mars", 60, livsmedel, local(2026, 3, 1));
        open();
        ASSERT_NO_FATAL_FAILURE(typeSearch("hyra"));
        // One Down marks the newest, Hyra mars, which is also the transaction handed to the
        // change.
        ui::EventInjector::key(ui::Key::Down);
        ASSERT_EQ(shownResults(),
            (std::vector<std::string> { "Hyra mars 60,00 kr [marked]", "Hyra februari 50,00 kr", "Hyra januari 40,00 kr" }));
        ui::EventInjector::key(ui::Key::Return);
        ui::EventInjector::settle();
        ASSERT_TRUE(dynamic_cast<AddExpenseViewController*>(navigation->topViewController()));
        c.change(mars);
        // Escape has to lead back even when the form's transaction has been deleted meanwhile.
        ui::EventInjector::key(ui::Key::Escape);
        ui::EventInjector::settle();
        ASSERT_EQ(navigation->topViewController(), list.get());
        EXPECT_EQ(shownResults(), c.shown);
    }
}

// The results follow the store as the list does, whoever changed it: a result deleted or edited
// here or in another context (a worker's save merged), or every transaction reset, shows so at
// once, and a deleted one can no longer be opened.
TEST_F(SearchTest, TheResultsFollowDeletionsAndEditsWhereverTheyAreMade)
{
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Expense>&)> change;
        std::vector<std::string> shown;
    };
    // The changes reach the store by different roads, a worker's context or the main one. The test
    // does not search again; the results have to follow by themselves.
    const Case cases[] = {
        { "every transaction reset in another context",
            [](const std::shared_ptr<Expense>&) {
                ns::BackgroundTask::run("reset",
                    [] { ASSERT_TRUE(DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions()); });
            },
            {} },
        { "one deleted in another context", [this](const std::shared_ptr<Expense>& second) { inAnotherContext(second, deleteIt); },
            { "Matkasse 312,50 kr" } },
        { "one edited in another context",
            [this](const std::shared_ptr<Expense>& second) {
                inAnotherContext(second, [](DataAccess&, Expense& object) { object.setAmount(99); });
            },
            { "Matkasse igen 99,00 kr", "Matkasse 312,50 kr" } },
        { "one deleted from the list behind",
            [](const std::shared_ptr<Expense>& second) { ASSERT_TRUE(DataAccess::init()->deleteTransaction(second, true)); },
            { "Matkasse 312,50 kr" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& expense : all<Expense>("Expense"))
            context()->deleteObject(expense);
        ASSERT_TRUE(context()->save().ok());
        add("Matkasse", 312.50, livsmedel, local(2026, 6, 10));
        auto second = add("Matkasse igen", 100, livsmedel, local(2026, 6, 11));
        open();
        ASSERT_NO_FATAL_FAILURE(typeSearch("matkasse"));
        ASSERT_EQ(shownResults(), (std::vector<std::string> { "Matkasse igen 100,00 kr", "Matkasse 312,50 kr" }));

        c.change(second);
        // Needed by the cases in another context, whose save is made on another thread and merged
        // on the main loop.
        waitForAnswers();
        EXPECT_EQ(shownResults(), c.shown);
        // shownResults() reads the table and results() the controller, and the two must agree.
        EXPECT_EQ(results().size(), c.shown.size());
        // Nothing is marked yet, so Down takes the first row if there is one; without rows Return
        // must open nothing.
        ui::EventInjector::key(ui::Key::Down);
        ui::EventInjector::key(ui::Key::Return);
        ui::EventInjector::settle();
        EXPECT_EQ(dynamic_cast<AddExpenseViewController*>(navigation->topViewController()) != nullptr, !c.shown.empty())
            << "only a result that is still there opens";
    }
}

// While a result's delete button shows, the results table waits for the user (it is editing):
// what another context changed meanwhile still shows as it was. The row the user deletes is the
// one shown, not the one that moved up to its place in the results; one that had gone already is
// not deleted again; and the table then shows the results as they are.
TEST_F(SearchTest, DeletingAResultAfterAnotherWentRemovesTheRowShown)
{
    struct Case {
        const char* name;
        std::function<void(const std::vector<std::shared_ptr<Expense>>&)> meanwhile;
        // The row's index as the table shows it, which by then may differ from the index in the
        // results.
        std::size_t deletedRow;
        std::vector<std::string> stored;
        std::vector<std::string> shown;
    };
    // made[0] to made[2] are ett, två and tre. With ett gone the results are två, tre, so index 1
    // there is tre, yet the table shows två at row 1 and två must go. With tre on top they are
    // tre, ett, två, so index 1 is ett, and again två must go.
    const Case cases[] = {
        { "another result went", [this](const auto& made) { inAnotherContext(made[0], deleteIt); }, 1, { "Matkasse tre" },
            { "Matkasse tre 30,00 kr" } },
        { "the row's own result went", [this](const auto& made) { inAnotherContext(made[0], deleteIt); }, 0,
            { "Matkasse tre", "Matkasse två" }, { "Matkasse två 20,00 kr", "Matkasse tre 30,00 kr" } },
        { "another result moved to the top",
            [this](const auto& made) {
                inAnotherContext(made[2], [](DataAccess&, Expense& object) {
                    object.setDate(local(2026, 6, 13));
                    object.setAmount(99);
                });
            },
            1, { "Matkasse ett", "Matkasse tre" }, { "Matkasse tre 99,00 kr", "Matkasse ett 10,00 kr" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& expense : all<Expense>("Expense"))
            context()->deleteObject(expense);
        ASSERT_TRUE(context()->save().ok());
        // The dates run down from the 12th to the 10th, so the table's order is the order in the
        // vector.
        std::vector<std::shared_ptr<Expense>> made { add("Matkasse ett", 10, livsmedel, local(2026, 6, 12)),
            add("Matkasse två", 20, livsmedel, local(2026, 6, 11)), add("Matkasse tre", 30, livsmedel, local(2026, 6, 10)) };
        open();
        ASSERT_NO_FATAL_FAILURE(typeSearch("matkasse"));
        auto& table = *list->searchDisplayController()->searchResultsTableView();
        // Stands in for the delete button being shown: from here the table holds its rows back
        // from changes.
        table.setEditing(true, false);
        c.meanwhile(made);
        waitForAnswers();
        // The other context's change has been merged by now and the old rows must still show;
        // otherwise the deletion below would not test the difference between the two.
        ASSERT_EQ(shownResults(), (std::vector<std::string> { "Matkasse ett 10,00 kr", "Matkasse två 20,00 kr", "Matkasse tre 30,00 kr" }));

        list->tableViewCommitEditingStyleForRowAtIndexPath(table, ui::TableViewCellEditingStyle::Delete, { 0, c.deletedRow });
        ui::EventInjector::settle();
        std::vector<std::string> stored;
        for (const auto& expense : all<Expense>("Expense"))
            stored.push_back(expense->title().value_or(""));
        // Sorted by bytes, tre comes before två, unlike the order by date in the table.
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(shownResults(), c.shown);
        // Deleting a result that had gone already is not a failure to report.
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

TEST_F(SearchTest, AnAnswerAfterTheSearchEndedIsDropped)
{
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10));
    open();
    list->searchDisplayController()->setActive(true, false);
    // The search is closed before its answer can be taken in, since the test drains the main loop
    // only in waitForAnswers.
    search("Matkasse");
    list->searchDisplayController()->setActive(false, false);
    waitForAnswers();
    EXPECT_FALSE(list->searchResults());
    EXPECT_FALSE(list->isSearchActive());
    // Closing has to bring back the month's list: the bar visible, the table below it at 44, and
    // header, row and footer in place.
    EXPECT_EQ(list->periodBar()->alpha(), 1);
    EXPECT_EQ(list->regularTableView()->frame().origin.y, 44);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SearchTest, DeletingAResultRemovesItFromTheStoreAndTheList)
{
    add("Matkasse", 312.50, livsmedel, local(2026, 12, 10));
    add("Matkasse igen", 100, livsmedel, local(2026, 12, 11));
    open();
    list->searchDisplayController()->setActive(true, false);
    search("matkasse");
    waitForAnswers();
    ASSERT_EQ(results().size(), 2u);
    auto& table = *list->searchDisplayController()->searchResultsTableView();
    // Row 0 is the newer Matkasse igen, so Matkasse is left in both the results and the store.
    list->tableViewCommitEditingStyleForRowAtIndexPath(table, ui::TableViewCellEditingStyle::Delete, { 0, 0 });
    EXPECT_EQ(results(), std::vector<std::string> { "Matkasse" });
    EXPECT_EQ(all<Expense>("Expense").size(), 1u);

    breakNextSaves();
    // With saves failing the same deletion has to be undone: the result stays, the context is left
    // without changes and one alert shows.
    list->tableViewCommitEditingStyleForRowAtIndexPath(table, ui::TableViewCellEditingStyle::Delete, { 0, 0 });
    EXPECT_EQ(results(), std::vector<std::string> { "Matkasse" });
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
}

} // namespace
