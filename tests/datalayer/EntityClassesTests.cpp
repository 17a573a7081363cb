/*
 * Exercises the entity classes on a live store: values computed from relationships, optional
 * attributes, and relationships set from one side and read from the other. Objects are inserted
 * into the main context and are mostly read back while still pending, so the computed values must
 * not depend on a save. The saves at the end of a test show that the objects built there are valid
 * for the store. The last test also closes the store and fetches again, to compare what was really
 * written.
 */
#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <coredata/FetchedResultsController.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/ExpenseLabel.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>

namespace {

using datalayer::local;

class EntityClassesTest : public datalayer::StoreTest {
protected:
    // Takes the entity name from T, so class and entity cannot be mismatched at a call. The cast
    // gives null if the context creates an object of another class for that name. The new object
    // stays pending until the test saves.
    template<typename T>
    std::shared_ptr<T> make()
    {
        return std::dynamic_pointer_cast<T>(mainContext()->insertNewObjectForEntityForName(T::kEntityName));
    }

    // Inserts without saving. Callers may drop the returned pointer: the object still counts in
    // its category's sums and is written by the next save. Without a category the relationship is
    // left unset.
    std::shared_ptr<Expense> expense(double amount, ns::Date date, const std::shared_ptr<ExpenseCategory>& category = nullptr)
    {
        auto object = make<Expense>();
        object->setAmount(amount);
        object->setDate(date);
        if (category)
            object->setCategory(category);
        return object;
    }
};

TEST_F(EntityClassesTest, CategorySumsAndIcons)
{
    auto parent = make<ExpenseCategory>();
    auto food = make<ExpenseCategory>();
    auto coffee = make<ExpenseCategory>();
    food->setParentCategory(parent);
    coffee->setParentCategory(parent);
    EXPECT_EQ(food->sum(), 0.0);
    EXPECT_EQ(parent->total(), 0.0);

    expense(100.25, local(2013, 5, 1), food);
    expense(50, local(2013, 5, 2), food);
    expense(20, local(2013, 5, 2), coffee);
    expense(7, local(2013, 5, 2), parent);
    // Food holds 100.25 + 50 = 150.25. The parent's total adds coffee's 20 to that, giving 170.25,
    // and leaves out the 7 booked on the parent itself.
    EXPECT_DOUBLE_EQ(food->sum(), 150.25);
    EXPECT_DOUBLE_EQ(parent->sum(), 7.0) << "only the parent's own transactions";
    EXPECT_DOUBLE_EQ(parent->total(), 170.25) << "the sub-categories' sums";
    EXPECT_EQ(parent->valueForKeyPath("subCategories.@count"), ns::Value(2));

    // The icon is looked up in steps: the category's own name, then the parent's, then "tag".
    // Setting the child's icon must not change the parent's.
    EXPECT_EQ(food->icon(), "tag") << "no icon anywhere";
    parent->setIconName("home");
    EXPECT_EQ(food->icon(), "home");
    food->setIconName("car");
    EXPECT_EQ(food->icon(), "car");
    EXPECT_EQ(parent->icon(), "home");
    EXPECT_EQ(food->valueForKey("icon"), ns::Value("car")) << "readable by key, as the chart's key paths read it";
    // The first "sum" is the collection operator and the second the property it reads from each
    // sub-category: 150.25 + 20.
    EXPECT_EQ(parent->valueForKeyPath("subCategories.@sum.sum"), ns::Value(170.25));
    ASSERT_TRUE(mainContext()->save().ok());
}

TEST_F(EntityClassesTest, TransactionsOfOneMonthShareAListSection)
{
    auto category = make<ExpenseCategory>();
    // The last second of May and the first of May must share a section, while midnight on 1 June
    // starts the next.
    expense(1, local(2013, 5, 31, 23, 59, 59), category);
    expense(2, local(2013, 5, 1), category);
    expense(3, local(2013, 6, 1), category);
    expense(4, local(2013, 12, 24, 15), category);
    ASSERT_TRUE(mainContext()->save().ok());
    // The label needs a date but no save. Neither object made here has a category, so the
    // predicate below keeps both out of the sections.
    EXPECT_EQ(expense(5, local(2014, 1, 1))->periodLabel(), "januari 2014");
    EXPECT_EQ(make<Expense>()->periodLabel(), "");

    cd::FetchRequest request("Expense");
    request.setPredicate(cd::Predicate::predicateWithFormat("category != nil"));
    // Sorting by date keeps each month's rows together and puts the sections in calendar order;
    // sorted by label, "december 2013" would come first.
    request.setSortDescriptors({ { "date", true } });
    auto controller = cd::FetchedResultsController::create(request, mainContext(), "periodLabel");
    ASSERT_TRUE(controller->performFetch().ok());
    std::vector<std::pair<std::string, std::size_t>> sections;
    for (const auto& section : controller->sections())
        sections.emplace_back(section.name, section.numberOfObjects);
    EXPECT_EQ(sections,
        (std::vector<std::pair<std::string, std::size_t>> { { "maj 2013", 2 }, { "juni 2013", 1 }, { "december 2013", 1 } }));
}

TEST_F(EntityClassesTest, TypedAccessorsReadNilAsMissing)
{
    auto rule = make<RecurringEvent>();
    EXPECT_TRUE(rule->activated()) << "the model's default";
    EXPECT_EQ(rule->frequency(), std::nullopt);
    EXPECT_EQ(rule->endDate(), std::nullopt);
    rule->setFrequency(2);
    // 256 needs more than eight bits, so a value narrowed to one byte would not survive the round
    // trip checked at the end.
    rule->setPeriodType(256);
    rule->setPosition(1);
    rule->setEndDate(local(2014, 1, 1));
    rule->setActivated(false);

    auto account = make<KxAccount>();
    EXPECT_EQ(account->title(), std::nullopt);
    EXPECT_EQ(account->cachedCurrentBalance(), std::nullopt);
    account->setTitle("Lönekonto");
    account->setCachedCurrentBalance(12.5);
    // Clearing after a value was set must read as missing again, not as 12.5 or zero.
    account->setCachedCurrentBalance(std::nullopt);
    EXPECT_EQ(account->cachedCurrentBalance(), std::nullopt);

    auto transfer = expense(300, local(2013, 5, 1));
    // Only the transaction's side is set; the account's and the rule's lists must follow through
    // the inverse relationships.
    transfer->setFromAccount(account);
    transfer->setRecurringEvent(rule);
    EXPECT_EQ(account->transactions(), std::vector { transfer });
    EXPECT_EQ(rule->expenses(), std::vector { transfer });

    auto root = make<ExpenseLabel>();
    auto child = make<ExpenseLabel>();
    // Here the to-many side is changed, and the child's parent and the transaction's labels must
    // follow, on removal too.
    root->addSubLabelsObject(child);
    root->addExpensesObject(transfer);
    EXPECT_EQ(child->parentLabel(), root);
    EXPECT_EQ(transfer->labels(), std::vector { root });
    root->removeExpenses({ transfer });
    EXPECT_TRUE(transfer->labels().empty());
    ASSERT_TRUE(mainContext()->save().ok());

    // Closing the stack and fetching the rule anew makes the expectations below read stored values
    // rather than the objects edited above.
    delegate->deactiveCoreDataStack();
    auto rules = mainContext()->executeFetchRequest(cd::FetchRequest("RecurringEvent"));
    ASSERT_TRUE(rules.ok());
    auto stored = std::dynamic_pointer_cast<RecurringEvent>(rules->front());
    EXPECT_FALSE(stored->activated());
    EXPECT_EQ(stored->frequency(), 2);
    EXPECT_EQ(stored->periodType(), 256);
    EXPECT_EQ(stored->endDate(), local(2014, 1, 1));
    EXPECT_EQ(stored->expenses().front()->fromAccount()->title(), "Lönekonto");
}

} // namespace
