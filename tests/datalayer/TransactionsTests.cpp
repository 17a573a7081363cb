/*
 * Checks how the data layer adds, updates, deletes, queries and searches transactions. Each test
 * puts rows in through the expense helper or straight into the context and compares the answers as
 * comma-joined title lists, where "<nil>" stands for no list and "" for an empty one. Several
 * tests look at the context's pending changes after a call, since a writer should leave nothing
 * unsaved unless told to. The last test breaks the context on purpose and runs one writer after
 * another against it.
 */
#include "LedgerTest.h"

#include <functional>
#include <thread>

namespace {

using datalayer::local;

class TransactionsTest : public datalayer::LedgerTest {
protected:
    // gtest builds the fixture anew for each test, so these objects are never shared between
    // tests. The second argument is the category type: 0 counts as expense, 1 as income and 2 as
    // transfer; std::nullopt leaves it unset, which the account query takes as expense.
    TransactionsTest()
    {
        a = account("A");
        b = account("B");
        c = account("C");
        food = category("Mat", 0);
        salary = category("Lön", 1);
        transfer = category("", 2);
        untyped = category("Utan typ", std::nullopt);
    }

    std::shared_ptr<KxAccount> a, b, c;
    std::shared_ptr<ExpenseCategory> food, salary, transfer, untyped;
};

TEST_F(TransactionsTest, AddStoresMidnightAndUpdateStoresTheDateAsGiven)
{
    // Adding drops the time of day, 17:45, and stores midnight; the update further down keeps the
    // 17:45 it is given.
    auto saved = expense("Lunch", 85, food, local(2013, 3, 1, 17, 45), a);
    EXPECT_EQ(saved->date(), local(2013, 3, 1));
    EXPECT_EQ(saved->fromAccount(), a);
    EXPECT_EQ(saved->toAccount(), nullptr);
    EXPECT_FALSE(mainContext()->hasChanges());

    ASSERT_TRUE(data->addRecurringTransaction("rule", 1.0, food, local(2013, 3, 1), std::nullopt, 1, 16, 1, a, nullptr));
    auto rule = (*data->getRecurringEvents())[0];
    EXPECT_TRUE(data->updateTransaction(saved, b, c, "Flytt", 100, transfer, local(2013, 3, 2, 17, 45), rule));
    EXPECT_EQ(saved->date(), local(2013, 3, 2, 17, 45));
    EXPECT_EQ(saved->recurringEvent(), rule);
    // A null from-account keeps the stored one; null to-account and rule clear theirs.
    EXPECT_TRUE(data->updateTransaction(saved, nullptr, nullptr, "Lunch", 85, food, local(2013, 3, 2), nullptr));
    EXPECT_EQ(saved->fromAccount(), b);
    EXPECT_EQ(saved->toAccount(), nullptr);
    EXPECT_EQ(saved->recurringEvent(), nullptr);
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(TransactionsTest, DeleteSavesOnlyWhenAsked)
{
    auto first = expense("Första", 1, food, local(2013, 3, 1), a);
    auto second = expense("Andra", 1, food, local(2013, 3, 1), a);
    // False means here that nothing was saved, not that the deletion failed: the row is pending
    // deletion in the context, and the list read next leaves it out already.
    EXPECT_FALSE(data->deleteTransaction(first, false));
    EXPECT_TRUE(mainContext()->hasChanges());
    EXPECT_EQ(titles(data->getAllTransactions()), "Andra");
    // Saving the second deletion writes the whole context, so the first, still pending, goes with
    // it and the store ends with no rows.
    EXPECT_TRUE(data->deleteTransaction(second, true));
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_EQ(count("Expense"), 0u);
}

TEST_F(TransactionsTest, DateRangeQueriesIncludeBothEndsAndFilterBySelection)
{
    // One row lies a day before the range and one a day after it. Sista is added before
    // Överföring, so the expected order, 1, 15 and 31 March, shows a sort by date and not by
    // insertion.
    expense("Före", 1, food, local(2013, 2, 28), a);
    expense("Första", 1, food, local(2013, 3, 1), a);
    expense("Sista", 1, salary, local(2013, 3, 31), b);
    expense("Överföring", 1, transfer, local(2013, 3, 15), c, a);
    expense("Efter", 1, food, local(2013, 4, 1), a);
    auto from = local(2013, 3, 1), to = local(2013, 3, 31);
    EXPECT_EQ(titles(data->getTransactions(from, to, false)), "Första,Överföring,Sista");
    EXPECT_EQ(data->countTransactions(from, to, false), 3);
    EXPECT_EQ(titles(data->getTransactions(from, from, false)), "Första");
    EXPECT_EQ(titles(data->getTransactions(local(2012, 1, 1), local(2012, 2, 1), false)), "");
    // A missing bound gives no list at all, unlike a range without rows, which gives an empty one;
    // the count has no such third answer and gives 0.
    EXPECT_EQ(titles(data->getTransactions(std::nullopt, to, false)), "<nil>");
    EXPECT_EQ(data->countTransactions(from, std::nullopt, false), 0);
    EXPECT_EQ(titles(data->getTransactionsPaged(1, 1, from, to, false)), "Överföring");

    // A transfer from an unselected account into a selected one counts for the selection.
    data->setSelectedAccounts(std::vector { a });
    EXPECT_EQ(titles(data->getTransactions(from, to, true)), "Första,Överföring");
    // An empty selection matches no row. It must not be taken for "no filter", which would bring
    // all three rows back.
    data->setSelectedAccounts(std::vector<std::shared_ptr<KxAccount>> {});
    EXPECT_EQ(data->countTransactions(from, to, true), 0);
    EXPECT_EQ(titles(data->getTransactions(from, to, true)), "");
}

TEST_F(TransactionsTest, TypeCodesOfTheAccountQuery)
{
    // rent lies under home, and one row is put directly on home. The query with a parent category
    // finds the row of the sub-category and leaves out the one on the parent itself.
    auto home = category("Bostad", 0);
    auto rent = category("Hyra", 0, home);
    auto day = local(2013, 3, 10);
    expense("expense", 1, food, day, a);
    expense("income", 1, salary, day, a);
    expense("untyped", 1, untyped, day, a);
    expense("no category", 1, nullptr, day, a);
    expense("transfer out", 1, transfer, day, a, b);
    expense("rent", 1, rent, day, a);
    expense("on parent", 1, home, day, a);
    expense("too late", 1, food, local(2013, 3, 11), a);
    struct Case {
        int code;
        bool isFrom;
        bool underHome;
        const char* expected;
    };
    // Code 0 takes what is neither income nor transfer, so an unset type and a missing category
    // count as expense. 1 is income, 3 everything but transfers, 4 transfers alone. 2 takes
    // everything, and so do 5 and -1. The rows share one date and are expected in the order they
    // were added.
    const Case cases[] = {
        { 0, true, false, "expense,untyped,no category,rent,on parent" },
        { 1, true, false, "income" },
        { 2, true, false, "expense,income,untyped,no category,transfer out,rent,on parent" },
        { 3, true, false, "expense,income,untyped,no category,rent,on parent" },
        { 4, true, false, "transfer out" },
        { 5, true, false, "expense,income,untyped,no category,transfer out,rent,on parent" },
        { -1, true, false, "expense,income,untyped,no category,transfer out,rent,on parent" },
        { 4, false, false, "" },
        { 0, true, true, "rent" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << (c.isFrom ? " from" : " to") << (c.underHome ? " under Bostad" : ""));
        EXPECT_EQ(titles(data->getTransactions(a, c.isFrom, c.code, c.underHome ? home : nullptr, std::nullopt, day)), c.expected);
    }
    // Seen from the receiving account, the transfer is found with isFrom false. The lower bound
    // may be left out, as in the loop, but a missing upper bound gives no list.
    EXPECT_EQ(titles(data->getTransactions(b, false, 4, nullptr, day, day)), "transfer out");
    EXPECT_EQ(titles(data->getTransactions(a, true, 2, nullptr, day, std::nullopt)), "<nil>");
}

TEST_F(TransactionsTest, PredicateBuilders)
{
    auto day = local(2013, 3, 10);
    auto aToC = expense("A to C", 1, transfer, day, a, c);
    auto cToB = expense("C to B", 1, transfer, day, c, b);
    auto onC = expense("on C", 1, food, day, c);
    // A row matches when either of its accounts is in the list: aToC through its from-account,
    // cToB through its to-account. No list matches nothing.
    auto accounts = DataAccess::predicateFromAccounts(std::vector { a, b });
    EXPECT_TRUE(accounts->evaluateWithObject(aToC));
    EXPECT_TRUE(accounts->evaluateWithObject(cToB));
    EXPECT_FALSE(accounts->evaluateWithObject(onC));
    EXPECT_FALSE(DataAccess::predicateFromAccounts(std::nullopt)->evaluateWithObject(aToC));
    EXPECT_TRUE(DataAccess::transferFilter()->evaluateWithObject(aToC));
    EXPECT_TRUE(DataAccess::expenseFilter()->evaluateWithObject(onC));
    EXPECT_FALSE(DataAccess::incomeFilter()->evaluateWithObject(onC));
    // The flag picks the side compared: false looks at the to-account, true at the from-account. c
    // receives in aToC, so it matches with false alone.
    EXPECT_TRUE(DataAccess::accountFilter(c, false)->evaluateWithObject(aToC));
    EXPECT_FALSE(DataAccess::accountFilter(c, true)->evaluateWithObject(aToC));
    EXPECT_TRUE(DataAccess::dateFilter(day, day)->evaluateWithObject(onC));
    auto loose = expense("no category", 1, nullptr, day, a);
    EXPECT_FALSE(DataAccess::dateFilter(day, day)->evaluateWithObject(loose));
}

TEST_F(TransactionsTest, SearchIgnoresCaseAndAccentsAndLeavesOutFutureGeneratedRows)
{
    auto groceries = category("Hushåll", 0);
    auto matvaror = category("Matvaror", 0, groceries);
    auto other = category("Övrigt", 0);
    auto past = local(2026, 12, 1), future = local(2027, 1, 15);
    ASSERT_TRUE(data->addRecurringTransaction("rule", 1.0, other, past, std::nullopt, 1, 16, 1, a, nullptr));
    auto rule = (*data->getRecurringEvents())[0];
    expense("Matbutik", 1, other, local(2026, 12, 2), a);
    expense("HEMMAT", 1, other, local(2026, 12, 3), a);
    expense("Mät", 1, other, local(2026, 12, 4), a);
    expense("Bröd", 1, matvaror, local(2026, 12, 5), a);
    expense("Buss", 1, other, local(2026, 12, 6), a);
    expense("Matkasse", 1, other, future, a);
    expense("Matkasse genererad", 1, other, future, a, nullptr, rule);
    expense("Brödkorg", 1, matvaror, future, a);
    expense("Matsäck", 1, other, past, a, nullptr, rule);
    // Newest first. Titles match anywhere in the text, so HEMMAT is in, and Bröd comes in through
    // its category Matvaror. Of the January rows, Matkasse stays because its title matches and it
    // has no rule; Matkasse genererad has one, and Brödkorg matches through its category alone, so
    // both are out.
    EXPECT_EQ(titles(data->searchTransactions("mat")), "Matkasse,Bröd,Mät,HEMMAT,Matbutik,Matsäck");
    // Bröd is in Matvaror, which lies under Hushåll: the title of the parent category counts too.
    EXPECT_EQ(titles(data->searchTransactions("hushall")), "Bröd");
    EXPECT_EQ(titles(data->searchTransactions("")), "<nil>");
    EXPECT_EQ(titles(data->searchTransactions("finns inte")), "");
}

TEST_F(TransactionsTest, SearchReturnsTheHundredNewest)
{
    // The rows go straight into the context and are saved once. Each is an hour newer than the one
    // before, so the hundred newest are numbers 149 down to 50.
    for (int i = 0; i < 150; ++i) {
        auto made = std::dynamic_pointer_cast<Expense>(mainContext()->insertNewObjectForEntityForName("Expense"));
        made->setTitle("Kaffe " + std::to_string(i));
        made->setCategory(food);
        made->setDate(local(2026, 1, 1).addingTimeInterval(i * 3600.0));
    }
    ASSERT_TRUE(mainContext()->save().ok());
    auto found = data->searchTransactions("kaffe");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 100u);
    EXPECT_EQ(found->front()->title(), "Kaffe 149");
    EXPECT_EQ(found->back()->title(), "Kaffe 50");
}

TEST_F(TransactionsTest, AutocompleteGroupsByTitleAndCategoryMostRepeatedFirst)
{
    auto fika = category("Fika", 0);
    auto mat = category("Mat", 0);
    auto day = local(2013, 3, 1);
    expense("Kaffe", 1, mat, day, a);
    for (int i = 0; i < 3; ++i)
        expense("Kaffe", 1, fika, day, a);
    expense("Kaka", 1, fika, day, a);
    expense("kaffe", 1, fika, day, a);
    expense("Kaka", 1, fika, day, a);
    // A transfer is left out of the suggestions although its title fits the prefix.
    expense("Kassa", 100, transfer, day, a, b);
    expense("Kål", 1, nullptr, day, a);
    expense("Kål", 1, nullptr, day, a);
    auto suggestions = data->geTransactionsStartingWith("ka");
    ASSERT_TRUE(suggestions);
    std::string text;
    for (const auto& suggestion : *suggestions)
        text += (text.empty() ? "" : ",") + suggestion->title().value_or("?") + "/"
            + (suggestion->category() ? suggestion->category()->title().value_or("?") : "-");
    // Kaffe in Fika three times, Kaka twice; single ones by title (exact text); a transaction
    // without a category never groups; the prefix ignores accents, so Kål is a match.
    EXPECT_EQ(text, "Kaffe/Fika,Kaka/Fika,Kaffe/Mat,Kål/-,Kål/-,kaffe/Fika");
    EXPECT_EQ(titles(data->geTransactionsStartingWith("KAF")), "Kaffe,Kaffe,kaffe");
    EXPECT_EQ(titles(data->geTransactionsStartingWith("zz")), "<nil>");
}

TEST_F(TransactionsTest, ObjectIDsCarrySearchResultsToTheMainThread)
{
    auto lunch = expense("Lunch", 1, food, local(2013, 3, 1), a);
    auto dinner = expense("Middag", 1, food, local(2013, 3, 2), a);
    std::optional<std::vector<cd::ObjectID>> ids;
    // Managed objects belong to the context they were fetched in, so the worker hands over object
    // IDs and the main thread looks them up again. ids is written without a lock, which holds
    // because it is read after the join.
    std::thread worker([&] {
        auto background = DataAccess::initWithWorkerManagedObjectContext();
        ids = DataAccess::translateToObjectIDS(background->searchTransactions("l"));
    });
    worker.join();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 1u);
    ids->push_back(dinner->objectID());
    EXPECT_TRUE(data->deleteTransaction(dinner, true));
    EXPECT_EQ(titles(data->getExpenseObjectsFromObjectIDs(ids)), "Lunch");
    EXPECT_FALSE(data->getExpenseObjectsFromObjectIDs(std::nullopt));
    EXPECT_FALSE(DataAccess::translateToObjectIDS(std::nullopt));
}

TEST_F(TransactionsTest, ScratchPadRecordsWriteOnlyWhatIsSet)
{
    DataAccess::ExpenseRecord record;
    record.title = "Hyra";
    record.category = food;
    record.date = local(2013, 3, 1, 12);
    // The record goes into the context it is given and is not saved, so the new object can be read
    // from insertedObjects. Fields left unset stay without a value, and the date keeps its 12:00,
    // unlike in addTransaction.
    data->addExpenseRecordToScratchPad(record, *mainContext());
    EXPECT_TRUE(mainContext()->hasChanges());
    auto made = std::dynamic_pointer_cast<Expense>(mainContext()->insertedObjects().front());
    EXPECT_EQ(made->title(), "Hyra");
    EXPECT_FALSE(made->amount().has_value());
    EXPECT_EQ(made->date(), local(2013, 3, 1, 12));
    EXPECT_EQ(made->fromAccount(), nullptr);
}

TEST_F(TransactionsTest, WritersReportAFailedSave)
{
    auto lunch = expense("Lunch", 1, food, local(2013, 3, 1), a);
    ASSERT_TRUE(data->addRecurringTransaction("rule", 1.0, food, local(2013, 3, 1), std::nullopt, 1, 16, 1, a, nullptr));
    auto rule = (*data->getRecurringEvents())[0];
    // A value of the wrong type somewhere in the context makes every save of it fail.
    c->setValue(ns::Value("not a number"), "displayOrder");
    struct Writer {
        const char* name;
        std::function<bool()> write;
    };
    // The writers run in this order on the same objects. That works because each one fails and is
    // undone: lunch and rule are still there when the delete calls come, after their updates.
    const Writer writers[] = {
        { "addAccount", [&] { return data->addAccount("D", 0, 0, std::nullopt, false); } },
        { "updateAccount", [&] { return data->updateAccount(b, "B2", 1, 0, false); } },
        { "addCategory", [&] { return data->addCategory(food, "Fika", CategoryType::Expense, std::nullopt); } },
        { "updateCategory", [&] { return data->updateCategory(food, "Mat2", CategoryType::Expense, std::nullopt); } },
        { "addTransaction", [&] { return data->addTransaction("Middag", 1, food, local(2013, 3, 2), nullptr, a, nullptr); } },
        { "updateTransaction",
            [&] { return data->updateTransaction(lunch, a, nullptr, "Lunch2", 2, food, local(2013, 3, 1), nullptr).ok(); } },
        { "addRecurringTransaction",
            [&] { return data->addRecurringTransaction("rule2", 1.0, food, local(2013, 3, 1), std::nullopt, 1, 16, 1, a, nullptr); } },
        { "updateRecurringTransaction",
            [&] {
                return data
                    ->updateRecurringTransaction(rule, "rule", 2.0, food, local(2013, 3, 1), std::nullopt, 1, 16, 1, a, nullptr, true)
                    .ok();
            } },
        { "deleteTransaction", [&] { return data->deleteTransaction(lunch, true); } },
        { "deleteRecurringEvent", [&] { return data->deleteRecurringEvent(rule, false, true); } },
        { "deleteCategory", [&] { return data->deleteCategory(salary); } },
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        EXPECT_FALSE(writer.write());
        // What was pending before the writer stays pending; nothing of the writer does.
        EXPECT_EQ(mainContext()->updatedObjects(), (std::vector<std::shared_ptr<cd::ManagedObject>> { c }));
        EXPECT_TRUE(mainContext()->insertedObjects().empty());
        EXPECT_TRUE(mainContext()->deletedObjects().empty());
    }
    // Once the context is sound again, the next save writes that change and nothing of the
    // failed writers.
    c->setDisplayOrder(2);
    data->flushUnsavedChanges();
    EXPECT_FALSE(mainContext()->hasChanges());
    // The three accounts are the fixture's own, without D, and the one rule is the one added
    // first, without rule2. A row still titled Lunch shows that both its update and its deletion
    // were taken back.
    EXPECT_EQ(count("KxAccount"), 3u);
    EXPECT_EQ(count("RecurringEvent"), 1u);
    EXPECT_EQ(count("Expense", "title == 'Lunch'"), 1u);
    EXPECT_EQ(count("ExpenseCategory", "title == 'Fika' OR title == 'Mat2'"), 0u);
}

} // namespace
