/*
 * Tests how recurring schedules are stored, edited, generated and marked as executed, against a
 * data layer whose today is 2026-12-12. `dailyRule` builds a schedule with its transactions
 * already in place; a test then edits it, usually through `update`, and reads the result back with
 * `days`, which lists the transaction days as text. The schedule's last-execution mark is checked
 * beside the days, because it tells where the next generation goes on. `newestRule` has to follow
 * the add directly, as adding returns success and not the schedule. After each test, `TearDown`
 * checks the stored rows for a to-account that does not fit their category.
 */
#include "LedgerTest.h"

#include <data/CommonTools.h>
#include <support/RefusedReads.h>

#include <functional>

namespace {

using datalayer::describe;
using datalayer::local;
using datalayer::NotificationCounter;

// Passed as the unit, with the day position right after it: `kMonthly, 25` puts the transactions
// on 09-25 and 10-25.
constexpr int kDaily = 16;
constexpr int kMonthly = 8;

// Today in the tests is Saturday 2026-12-12 (12:00).
class RecurringTest : public datalayer::LedgerTest {
protected:
    // Runs before each test, so the accounts and categories exist before a test adds its first
    // schedule. Both categories have type 0, so their rows must not have a to-account.
    RecurringTest()
    {
        cash = account("Kassa");
        card = account("Kort");
        food = category("Mat", 0);
        rent = category("Hyra", 0);
    }

    // A daily schedule from `start`, generated day by day up to `generatedTo` as the worker would.
    std::shared_ptr<RecurringEvent> dailyRule(ns::Date start, std::optional<ns::Date> end, ns::Date generatedTo)
    {
        // Adding posts "performrecurring", so a test that counts notifications creates its counter
        // after calling this helper.
        EXPECT_TRUE(data->addRecurringTransaction("Lunch", 80.0, food, start, end, 1, kDaily, 1, cash, nullptr));
        auto rule = newestRule();
        for (auto day = start; day <= generatedTo; day = CommonTools::startOfTomorrow(day))
            expense("Lunch", 80, food, day, cash, nullptr, rule);
        // The mark is the last second of the final day, not its midnight: generating to 12-12
        // leaves 2026-12-12 23:59:59. Tests that expect the mark to stay as it was compare with
        // that value.
        rule->setLastExecution(CommonTools::endOfToday(generatedTo));
        // Saved here so that a later check for unsaved changes sees what the tested call left
        // behind, not this setup.
        EXPECT_TRUE(mainContext()->save().ok());
        return rule;
    }

    // Every row is of one kind, whatever the edits: only a transfer (category type 2) has a
    // to-account.
    void TearDown() override
    {
        // The nil tests make a row with a to-account but no category, or a category without a
        // type, count as wrong too.
        EXPECT_EQ(count("Expense", "toAccount != nil AND (category == nil OR category.categoryType == nil OR category.categoryType != 2)"),
            0u)
            << "a row of an expense or income category has a to-account";
    }

    // Takes the highest primary key as the schedule stored last. At least one schedule must exist,
    // since the search of an empty list gives its end, which cannot be dereferenced.
    std::shared_ptr<RecurringEvent> newestRule()
    {
        // Kept in a local so that both iterators come from the same list.
        auto rules = *data->getRecurringEvents();
        return *std::max_element(rules.begin(), rules.end(),
            [](const auto& x, const auto& y) { return x->objectID().primaryKey() < y->objectID().primaryKey(); });
    }

    // The generated transactions' days, "MM-dd" joined by spaces, by date.
    static std::string days(const std::shared_ptr<RecurringEvent>& rule)
    {
        auto expenses = rule->expenses();
        // Sorts a local copy, so the text does not depend on the order in which the schedule
        // returns its transactions.
        std::sort(expenses.begin(), expenses.end(), [](const auto& x, const auto& y) { return x->date() < y->date(); });
        std::string text;
        for (const auto& expense : expenses)
            text += (text.empty() ? "" : " ") + describe(*expense->date()).substr(5, 5);
        // The text has neither year nor time of day: 2026-12-09 14:30 and 2025-12-09 both read
        // "12-09". A test that cares about midnight has to check the dates themselves.
        return text;
    }

    // Changes the title and amount along with the dates, so a test can tell old values ("Lunch",
    // 80) from new ones ("Ny lunch", 95). `all` set deletes what was generated and starts over;
    // unset, the edit keeps what still fits the new dates. A null `from` means `cash`.
    bool update(const std::shared_ptr<RecurringEvent>& rule, ns::Date start, std::optional<ns::Date> end, bool all,
        const std::shared_ptr<KxAccount>& from = nullptr)
    {
        return data->updateRecurringTransaction(rule, "Ny lunch", 95.0, food, start, end, 1, kDaily, 1, from ? from : cash, nullptr, all)
            .ok();
    }

    std::shared_ptr<KxAccount> cash, card;
    std::shared_ptr<ExpenseCategory> food, rent;
};

TEST_F(RecurringTest, AddingAScheduleStoresItAndAsksForGeneration)
{
    // Created before the refused calls, so it would also catch a notification sent for a schedule
    // that was not stored.
    NotificationCounter performs("performrecurring");
    // The three refused calls lack the category, the amount and the start date in turn. Each must
    // leave neither a stored schedule nor a request for generation.
    EXPECT_FALSE(data->addRecurringTransaction("Hyra", 9000.0, nullptr, local(2026, 12, 1), std::nullopt, 1, kMonthly, 25, cash, nullptr));
    EXPECT_FALSE(
        data->addRecurringTransaction("Hyra", std::nullopt, rent, local(2026, 12, 1), std::nullopt, 1, kMonthly, 25, cash, nullptr));
    EXPECT_FALSE(data->addRecurringTransaction("Hyra", 9000.0, rent, std::nullopt, std::nullopt, 1, kMonthly, 25, cash, nullptr));
    EXPECT_EQ(performs.count, 0);
    EXPECT_EQ(count("RecurringEvent"), 0u);

    EXPECT_TRUE(
        data->addRecurringTransaction("Hyra", 9000.0, rent, local(2026, 12, 1, 15, 30), local(2027, 6, 1), 1, kMonthly, 25, cash, nullptr));
    EXPECT_EQ(performs.count, 1);
    auto rule = newestRule();
    // The time of day given on adding, 15:30, is cut to midnight.
    EXPECT_EQ(rule->startDate(), local(2026, 12, 1));
    EXPECT_EQ(rule->endDate(), local(2027, 6, 1));
    // No mark means nothing has been generated yet. Adding writes no transactions itself; it just
    // asks for them through the notification.
    EXPECT_FALSE(rule->lastExecution().has_value());
    EXPECT_TRUE(rule->activated());
    EXPECT_EQ(rule->fromAccount(), cash);
    EXPECT_EQ(rule->toAccount(), nullptr);
    EXPECT_EQ(count("Expense"), 0u);
}

TEST_F(RecurringTest, UpdateAllDeletesEverythingGeneratedAndStartsOver)
{
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
    // Switched off first, so the later check proves that the edit switches the schedule on again.
    rule->setActivated(false);
    NotificationCounter performs("performrecurring");
    EXPECT_TRUE(update(rule, local(2026, 12, 10), local(2026, 12, 20), true));
    // All five transactions go, including 12-10 to 12-12, which the new dates would still cover.
    // With the mark cleared as well, the next generation writes them anew with the new values.
    EXPECT_EQ(days(rule), "");
    EXPECT_FALSE(rule->lastExecution().has_value());
    EXPECT_EQ(rule->startDate(), local(2026, 12, 10));
    EXPECT_EQ(rule->endDate(), local(2026, 12, 20));
    EXPECT_TRUE(rule->activated());
    EXPECT_EQ(rule->title(), "Ny lunch");
    EXPECT_EQ(rule->amount(), 95);
    EXPECT_EQ(performs.count, 1);
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(RecurringTest, UpdateFutureMovesTheStart)
{
    struct Case {
        const char* name;
        ns::Date newStart;
        const char* expected;
    };
    // The schedule holds 12-08 to 12-12 before each edit. A new start of 12-10 at 09:00 must keep
    // the row at midnight that day, so the comparison goes by day and not by instant.
    const Case cases[] = {
        { "a later start deletes what lies before it, keeping its own day", local(2026, 12, 10, 9), "12-10 12-11 12-12" },
        { "an earlier start back-fills up to the day before the old start", local(2026, 12, 5),
            "12-05 12-06 12-07 12-08 12-09 12-10 12-11 12-12" },
        { "the same start changes nothing", local(2026, 12, 8), "12-08 12-09 12-10 12-11 12-12" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's data, so `newestRule` and `days` see just this one.
        data->deleteObjects("Expense");
        data->deleteObjects("RecurringEvent");
        auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
        EXPECT_TRUE(update(rule, c.newStart, std::nullopt, false, card));
        EXPECT_EQ(days(rule), c.expected);
        // The edit stores the start as given, 09:00 included, unlike adding, which cuts it to
        // midnight.
        EXPECT_EQ(rule->startDate(), c.newStart);
        // Moving the start leaves the mark alone: the days up to 12-12 count as generated, and the
        // back-fill has covered the new earlier ones.
        EXPECT_EQ(rule->lastExecution(), local(2026, 12, 12, 23, 59, 59));
        EXPECT_TRUE(rule->activated());
    }
    // The back-filled days carry the rule's old values and the new account.
    auto backFilled = data->getTransactions(card, true, DataAccess::kEverything, nullptr, std::nullopt, local(2026, 12, 31));
    // The last row of the table kept its start, so nothing was back-filled. The five existing
    // transactions stay on `cash`, although the edit named `card`.
    EXPECT_EQ(backFilled->size(), 0u);
    data->deleteObjects("Expense");
    data->deleteObjects("RecurringEvent");
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
    // Two days lie between the new start and the old one, 12-06 and 12-07, hence two rows on
    // `card`.
    EXPECT_TRUE(update(rule, local(2026, 12, 6), std::nullopt, false, card));
    backFilled = data->getTransactions(card, true, DataAccess::kEverything, nullptr, std::nullopt, local(2026, 12, 31));
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(backFilled->size(), 2u);
    EXPECT_EQ((*backFilled)[0]->title(), "Lunch");
    EXPECT_EQ((*backFilled)[0]->amount(), 80);
    EXPECT_EQ((*backFilled)[0]->recurringEvent(), rule);
}

TEST_F(RecurringTest, BackFilledRowsAreOfOneKind)
{
    auto transfer = category("", 2);
    struct Case {
        const char* name;
        std::shared_ptr<ExpenseCategory> storedCategory;
        std::shared_ptr<KxAccount> storedTo;
        std::shared_ptr<ExpenseCategory> newCategory;
        std::shared_ptr<KxAccount> newTo;
        std::shared_ptr<ExpenseCategory> expectedCategory;
    };
    // The stored category stays as long as the edit does not change the kind of row: `rent` is
    // kept when the edit names `food`, as both are expenses. When an expense becomes a transfer or
    // the reverse, the new category is taken, or the new to-account would not fit it.
    const Case cases[] = {
        { "an expense keeps its category with new accounts", rent, nullptr, food, nullptr, rent },
        { "an expense made a transfer takes the transfer category", rent, nullptr, transfer, card, transfer },
        { "a transfer made an expense takes the expense category", transfer, card, food, nullptr, food },
        { "a transfer to another account stays a transfer", transfer, card, transfer, cash, transfer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data->deleteObjects("Expense");
        data->deleteObjects("RecurringEvent");
        ASSERT_TRUE(data->addRecurringTransaction("Hyra", 9000.0, c.storedCategory, local(2026, 11, 25), std::nullopt, 1, kMonthly, 25,
            cash, c.storedTo));
        auto rule = newestRule();
        // The schedule starts on 11-25 and has generated nothing, so moving the start to 09-25
        // leaves exactly the back-filled rows, 09-25 and 10-25.
        EXPECT_TRUE(data->updateRecurringTransaction(rule, "Hyra", 9000.0, c.newCategory, local(2026, 9, 25), std::nullopt, 1, kMonthly, 25,
            cash, c.newTo, false));
        // Fatal, since with no rows the loop below would check nothing and pass.
        ASSERT_EQ(days(rule), "09-25 10-25");
        for (const auto& row : rule->expenses()) {
            EXPECT_EQ(row->category(), c.expectedCategory);
            EXPECT_EQ(row->toAccount(), c.newTo);
        }
    }
}

// Whatever a schedule's marks say, the generator writes a day only where the schedule holds no
// transaction yet: the day as the generator writes it (midnight in the user's time zone), read
// once for the span of the dates, with the context's unsaved changes.
TEST_F(RecurringTest, GeneratedTransactionsAreWrittenOnlyOnDaysTheScheduleDoesNotHold)
{
    struct Case {
        const char* name;
        // Prepares what the schedule holds before generation. It may be empty, as in the last
        // case, and calling an empty function throws, so it is tested before use.
        std::function<void(const std::shared_ptr<RecurringEvent>& rule)> before;
        std::vector<ns::Date> dates;
        const char* expected;
    };
    const std::vector<ns::Date> threeDays { local(2026, 12, 8), local(2026, 12, 9), local(2026, 12, 10) };
    // The returned lambda runs long after this call has ended, so it copies the date instead of
    // referring to the parameter.
    auto hold = [this](ns::Date date) {
        return [this, date](const std::shared_ptr<RecurringEvent>& rule) { expense("Lunch", 80, food, date, cash, nullptr, rule); };
    };
    // A day written twice would show twice: with 12-08 held and 12-08 and 12-09 requested, a
    // missing check gives "12-08 12-08 12-09".
    const Case cases[] = {
        { "the first and the last day held get nothing", hold(local(2026, 12, 8)), { local(2026, 12, 8), local(2026, 12, 9) },
            "12-08 12-09" },
        { "a day held at its end gets nothing", hold(local(2026, 12, 10)), threeDays, "12-08 12-09 12-10" },
        { "a row the user moved to a time of day holds that day",
            [this](const std::shared_ptr<RecurringEvent>& rule) {
                auto moved = expense("Lunch", 80, food, local(2026, 12, 1), cash, nullptr, rule);
                // Compared as an instant, 14:30 would not match the midnight about to be written,
                // and 12-09 would be filled again. A failed assertion here leaves just this
                // lambda, not the whole test.
                ASSERT_TRUE(data->updateTransaction(moved, cash, nullptr, "Lunch", 80, food, local(2026, 12, 9, 14, 30), rule));
            },
            threeDays, "12-08 12-09 12-10" },
        { "another schedule's row and a row of no schedule hold no day of this one",
            [this](const std::shared_ptr<RecurringEvent>&) {
                ASSERT_TRUE(
                    data->addRecurringTransaction("Annan", 1.0, food, local(2026, 12, 1), std::nullopt, 1, kDaily, 1, cash, nullptr));
                // `newestRule` now returns the schedule added just above, while the test keeps its
                // own in `rule`.
                expense("Annan", 1, food, local(2026, 12, 9), cash, nullptr, newestRule());
                expense("Egen", 1, food, local(2026, 12, 9), cash);
            },
            threeDays, "12-08 12-09 12-10" },
        { "a row not yet saved holds its day",
            [this](const std::shared_ptr<RecurringEvent>& rule) {
                // Placed in the main context without a save. A check that read just the store
                // would miss it and write 12-09 a second time.
                DataAccess::ExpenseRecord record;
                record.amount = 80.0;
                record.recurringEvent = rule;
                record.date = local(2026, 12, 9);
                data->addExpenseRecordToScratchPad(record, *mainContext());
            },
            threeDays, "12-08 12-09 12-10" },
        { "a row deleted but not yet saved frees its day",
            [this](const std::shared_ptr<RecurringEvent>& rule) {
                // The opposite case: the store still has the row, but its deletion is pending. A
                // check of the store alone would count the day as held and give "12-08 12-10".
                mainContext()->deleteObject(expense("Lunch", 80, food, local(2026, 12, 9), cash, nullptr, rule));
            },
            threeDays, "12-08 12-09 12-10" },
        { "a day given twice, or at a time of day, is written once at its midnight", {},
            { local(2026, 12, 8, 10), local(2026, 12, 8), local(2026, 12, 9, 23, 59, 59) }, "12-08 12-09" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops pending inserts and deletions left by the previous case before the stored rows are
        // cleared.
        mainContext()->rollback();
        data->deleteObjects("Expense");
        data->deleteObjects("RecurringEvent");
        ASSERT_TRUE(data->addRecurringTransaction("Lunch", 80.0, food, local(2026, 12, 1), std::nullopt, 1, kDaily, 1, cash, nullptr));
        auto rule = newestRule();
        if (c.before)
            c.before(rule);
        // Carries the values the written rows share. Its date stays unset, because the days come
        // in the separate list.
        DataAccess::ExpenseRecord generated;
        generated.title = "Lunch";
        generated.amount = 80.0;
        generated.category = food;
        generated.fromAccount = cash;
        generated.recurringEvent = rule;
        // An empty result means failure, so a run that finds some or all days held must still
        // return a value.
        EXPECT_TRUE(data->addGeneratedTransactions(generated, c.dates).has_value());
        EXPECT_EQ(days(rule), c.expected);
    }
    // The last case's rows are all written by the generation.
    for (const auto& row : newestRule()->expenses())
        EXPECT_EQ(row->date(), CommonTools::dateWithoutTime(*row->date())) << "written at midnight";
}

// The days a schedule holds that cannot be read are never taken for none: nothing is written,
// and an edit's back-fill fails whole.
TEST_F(RecurringTest, GenerationWritesNothingWhenTheHeldDaysCannotBeRead)
{
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
    DataAccess::ExpenseRecord generated;
    generated.amount = 80.0;
    generated.category = food;
    generated.recurringEvent = rule;
    {
        // Reads of "Expense" fail while this object lives. The inner block ends it before `days`
        // has to read the transactions again.
        support::RefusedReads refused(mainContext()->persistentStoreCoordinator(), "Expense");
        // 12-11 and 12-12 are held and 12-13 is free, yet not even 12-13 may be written, since
        // without the read nothing tells them apart.
        EXPECT_FALSE(
            data->addGeneratedTransactions(generated, { local(2026, 12, 11), local(2026, 12, 12), local(2026, 12, 13) }).has_value());
        EXPECT_FALSE(mainContext()->hasChanges());
        EXPECT_FALSE(update(rule, local(2026, 12, 5), std::nullopt, false)) << "the back-fill could not read the days it would fill";
    }
    // The failed edit leaves no part of itself behind: days and start are as before, and no change
    // waits to be saved by a later call.
    EXPECT_EQ(days(rule), "12-08 12-09 12-10 12-11 12-12");
    EXPECT_EQ(rule->startDate(), local(2026, 12, 8));
    EXPECT_FALSE(mainContext()->hasChanges());
}

// An edit's back-fill goes through the same gate: a day the schedule holds (a transaction the
// user moved there) is not filled a second time.
TEST_F(RecurringTest, AnEarlierStartBackFillsNoDayTheScheduleHolds)
{
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
    auto moved = data->getLastTransaction(rule);
    // Moves the transaction of 12-12 to 12-06, which leaves 12-12 empty.
    ASSERT_TRUE(data->updateTransaction(moved, cash, nullptr, "Lunch", 80, food, local(2026, 12, 6), rule));
    EXPECT_TRUE(update(rule, local(2026, 12, 5), std::nullopt, false));
    // The back-fill covers 12-05 to 12-07, the day before the old start, and skips the held 12-06.
    // The empty 12-12 lies outside that span and stays empty.
    EXPECT_EQ(days(rule), "12-05 12-06 12-07 12-08 12-09 12-10 12-11");
}

TEST_F(RecurringTest, UpdateFutureMovesTheEnd)
{
    struct Case {
        const char* name;
        std::optional<ns::Date> oldEnd;
        ns::Date generatedTo;
        std::optional<ns::Date> newEnd;
        const char* expected;
        std::optional<ns::Date> lastExecution;
    };
    const auto endOfToday = local(2026, 12, 12, 23, 59, 59);
    // Regenerating the future means deleting what lies after today and setting the mark to the end
    // of today, so generation goes on from 12-13. A shortened end just deletes what lies beyond
    // it: 12-15 at 14:00 keeps the row of 12-15 and leaves the mark at 12-20. A schedule that had
    // already ended on 12-10 gets its last transaction's date as mark, so the days from 12-11 are
    // not skipped.
    const Case cases[] = {
        { "an unchanged end regenerates the future", local(2026, 12, 20), local(2026, 12, 20), local(2026, 12, 20),
            "12-08 12-09 12-10 12-11 12-12", endOfToday },
        { "removing the end regenerates the future", local(2026, 12, 20), local(2026, 12, 20), std::nullopt,
            "12-08 12-09 12-10 12-11 12-12", endOfToday },
        { "an end given to an open schedule keeps up to today", std::nullopt, local(2026, 12, 14), local(2026, 12, 20),
            "12-08 12-09 12-10 12-11 12-12", endOfToday },
        { "a shortened end keeps its new last day", local(2026, 12, 20), local(2026, 12, 20), local(2026, 12, 15, 14),
            "12-08 12-09 12-10 12-11 12-12 12-13 12-14 12-15", local(2026, 12, 20, 23, 59, 59) },
        { "a lengthened running schedule regenerates the future", local(2026, 12, 20), local(2026, 12, 20), local(2026, 12, 31),
            "12-08 12-09 12-10 12-11 12-12", endOfToday },
        { "a lengthened ended schedule resumes after its last transaction", local(2026, 12, 10), local(2026, 12, 10), local(2026, 12, 31),
            "12-08 12-09 12-10", local(2026, 12, 10) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data->deleteObjects("Expense");
        data->deleteObjects("RecurringEvent");
        auto rule = dailyRule(local(2026, 12, 8), c.oldEnd, c.generatedTo);
        EXPECT_TRUE(update(rule, local(2026, 12, 8), c.newEnd, false));
        EXPECT_EQ(days(rule), c.expected);
        // Stored as given, with the 14:00 of the shortened case.
        EXPECT_EQ(rule->endDate(), c.newEnd);
        EXPECT_EQ(rule->lastExecution(), c.lastExecution);
    }
}

TEST_F(RecurringTest, AnIncompleteScheduleIsRefused)
{
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 12));
    NotificationCounter performs("performrecurring");
    // Asks for the full restart, which deletes transactions, so the refusal has to come before any
    // deletion.
    EXPECT_FALSE(data->updateRecurringTransaction(rule, "x", 1.0, food, local(2026, 12, 1), std::nullopt, std::nullopt, kDaily, 1, cash,
        nullptr, true));
    EXPECT_FALSE(
        data->updateRecurringTransaction(rule, "x", 1.0, nullptr, local(2026, 12, 1), std::nullopt, 1, kDaily, 1, cash, nullptr, false));
    EXPECT_EQ(performs.count, 0);
    EXPECT_EQ(days(rule), "12-08 12-09 12-10 12-11 12-12");
    EXPECT_EQ(rule->title(), "Lunch");
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(RecurringTest, DueSchedules)
{
    // Its mark is the end of 12-11, so today is still to be generated. `off` has the same mark and
    // differs just in being switched off.
    auto started = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 11));
    auto doneToday = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 12));
    auto off = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 11));
    off->setActivated(false);
    ASSERT_TRUE(data->addRecurringTransaction("Ny", 1.0, food, local(2026, 12, 12), std::nullopt, 1, kDaily, 1, cash, nullptr));
    auto fresh = newestRule();
    ASSERT_TRUE(data->addRecurringTransaction("Senare", 1.0, food, local(2027, 3, 1), std::nullopt, 1, kDaily, 1, cash, nullptr));
    auto later = newestRule();
    auto names = [&] {
        std::vector<std::string> due;
        // The result needs a name: looping directly over `.value()` of a temporary would leave the
        // loop with a reference into a destroyed object.
        auto toProcess = data->getRecurringEventsToProcess();
        // Compares pointers, so it relies on the context returning the same object for the same
        // schedule. Whatever matches none of the first four is labelled "later".
        for (const auto& rule : toProcess.value())
            due.push_back(rule == started ? "started"
                    : rule == doneToday   ? "doneToday"
                    : rule == off         ? "off"
                    : rule == fresh       ? "fresh"
                                          : "later");
        // Sorted, so the expected text does not depend on the order of the query.
        std::sort(due.begin(), due.end());
        std::string text;
        for (const auto& name : due)
            text += (text.empty() ? "" : ",") + name;
        return text;
    };
    EXPECT_EQ(names(), "fresh,started");
    // The same query now also returns `doneToday`, which is generated up to today, and `later`,
    // which starts in 2027. The switched-off schedule stays out in both modes.
    CommonTools::storeConfigurationValue("generateForward", ns::Value(true));
    EXPECT_EQ(names(), "doneToday,fresh,later,started");
}

TEST_F(RecurringTest, MarkingExecutedSwitchesOnSchedulesThatHaveNotEnded)
{
    auto endsTomorrow = dailyRule(local(2026, 12, 1), local(2026, 12, 13), local(2026, 12, 12));
    auto open = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 12));
    auto ended = dailyRule(local(2026, 12, 1), local(2026, 12, 5), local(2026, 12, 5));
    for (const auto& rule : { endsTomorrow, open, ended })
        rule->setActivated(false);
    // Today is 12-12, so just the schedule ending on 12-13 has an end still ahead and is switched
    // on. The one without an end keeps its state, as does the one that ended on 12-05.
    data->setLastExecutionDate();
    EXPECT_TRUE(endsTomorrow->activated());
    EXPECT_FALSE(open->activated());
    EXPECT_FALSE(ended->activated());
    // The mark moves from the last second of today to today's midnight.
    EXPECT_EQ(open->lastExecution(), local(2026, 12, 12));
    // The marks are changed in the context but not saved, so saving is left to the caller.
    EXPECT_TRUE(mainContext()->hasChanges());
}

TEST_F(RecurringTest, MarkingExecutedNeverSkipsUngeneratedDays)
{
    auto yearMode = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 12));
    // The mark runs ahead of the transactions, which stop at 12-12. It has to come back, or the
    // days from 12-13 to the end of the year would count as generated.
    yearMode->setLastExecution(local(2026, 12, 31, 23, 59, 59));
    auto behind = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 9));
    // Last year's mark, left by a year-mode run that generated this year too (up to today, after
    // the change of mode deleted the rest): generated up to its latest transaction, not the mark.
    auto lastYearsMark = dailyRule(local(2026, 12, 1), std::nullopt, local(2026, 12, 12));
    lastYearsMark->setLastExecution(local(2025, 12, 31, 23, 59, 59));
    ASSERT_TRUE(data->addRecurringTransaction("Ny", 1.0, food, local(2026, 12, 12), std::nullopt, 1, kDaily, 1, cash, nullptr));
    auto never = newestRule();
    data->setLastExecutionDate();
    EXPECT_EQ(yearMode->lastExecution(), local(2026, 12, 12));
    // Generated up to 12-09 and three days behind, so its mark must stay: moving it to today would
    // lose 12-10 to 12-12.
    EXPECT_EQ(behind->lastExecution(), local(2026, 12, 9, 23, 59, 59));
    EXPECT_EQ(lastYearsMark->lastExecution(), local(2026, 12, 12));
    // Without a mark or a transaction there is nothing to go by. A mark of today would pass over
    // its first day, 12-12.
    EXPECT_FALSE(never->lastExecution().has_value());
}

TEST_F(RecurringTest, DeletingGeneratedTransactionsByDate)
{
    auto rule = dailyRule(local(2026, 12, 8), std::nullopt, local(2026, 12, 16));
    // Belongs to no schedule and lies after the dates deleted first, so it shows whether a
    // deletion reaches beyond generated transactions.
    auto own = expense("Egen", 1, food, local(2026, 12, 20), cash);
    EXPECT_EQ(data->getLastTransaction(rule)->date(), local(2026, 12, 16));
    EXPECT_EQ(data->findLastInstanceIn(rule), local(2026, 12, 16));
    // Given 18:00 on 12-13, it still deletes that day's row at midnight, so the limit is the start
    // of the day.
    data->deleteAllRecurringTransactionsFromDate(local(2026, 12, 13, 18));
    EXPECT_EQ(days(rule), "12-08 12-09 12-10 12-11 12-12");
    EXPECT_EQ(count("Expense", "recurringEvent == nil"), 1u);
    // Leaves the given day in place, while the deletion from a date below includes it: 12-10 stays
    // here and 12-12 goes there.
    data->deleteTransactionsBeforeDate(rule, local(2026, 12, 10));
    EXPECT_EQ(days(rule), "12-10 12-11 12-12");
    data->deleteTransactionsFromDate(rule, local(2026, 12, 12));
    EXPECT_EQ(days(rule), "12-10 12-11");
    data->deleteAllTransactions(rule);
    EXPECT_EQ(days(rule), "");
    // With no transactions left, the answer is no date rather than some default.
    EXPECT_FALSE(data->findLastInstanceIn(rule).has_value());
    // Goes by account and not by schedule, so it also removes the user's own transaction, the last
    // one left.
    data->deleteAllTransactionsInAccount(cash);
    EXPECT_EQ(count("Expense"), 0u);
    EXPECT_FALSE(mainContext()->hasChanges());
    NotificationCounter performs("performrecurring");
    // Writes nothing here; it just posts the request, once per call.
    data->runRecurringTransactions();
    EXPECT_EQ(performs.count, 1);
    (void)own;
}

} // namespace
