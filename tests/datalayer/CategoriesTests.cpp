/*
 * Exercises the category operations of the data layer: listing, adding, updating and deleting
 * categories, and deleting recurring rules along with what they generated. Categories form a tree,
 * and display orders are counted among siblings, so the tests compare siblings as "title=order"
 * strings. Several tests also count save notifications, because an operation that touches many
 * rows has to reach the store in a single save.
 */
#include "LedgerTest.h"

#include <foundation/NotificationCenter.h>

#include <sstream>

namespace {

using datalayer::local;

class CategoriesTest : public datalayer::LedgerTest {
protected:
    // "Title=order" of the siblings, by display order then title.
    static std::string orders(std::vector<std::shared_ptr<ExpenseCategory>> categories)
    {
        // The list is taken by value, so sorting it leaves the caller's alone. A missing order
        // compares as less than any number and comes first, shown as -1.
        std::stable_sort(categories.begin(), categories.end(), [](const auto& a, const auto& b) {
            if (a->displayOrder() != b->displayOrder())
                return a->displayOrder() < b->displayOrder();
            return a->title() < b->title();
        });
        std::string text;
        for (const auto& category : categories)
            text += (text.empty() ? "" : " ") + category->title().value_or("?") + "="
                + std::to_string(category->displayOrder().value_or(-1));
        return text;
    }

    // Joins the titles in the sequence the data layer gives. The list must have a value, as it is
    // read unchecked. The transfer category has an empty title and shows up as nothing between two
    // commas.
    std::string parents(bool withTransfer)
    {
        auto list = data->getParentCategories(withTransfer);
        std::string text;
        for (const auto& category : *list)
            text += (text.empty() ? "" : ",") + category->title().value_or("?");
        return text;
    }
};

TEST_F(CategoriesTest, TopLevelListOrdersByDisplayOrderThenTitleDescending)
{
    auto transfer = category("", 2);
    auto bostad = category("Bostad", 0);
    auto fordon = category("Fordon", 0);
    auto untyped = category("Utan typ", std::nullopt);
    untyped->setDisplayOrder(1);
    category("Lön", 1, bostad);
    ASSERT_TRUE(mainContext()->save().ok());
    // Fordon comes before Bostad because equal orders go by title from the end of the alphabet,
    // and "Utan typ" is last through its order 1. "Lön" has a parent and is not listed.
    EXPECT_EQ(parents(false), "Fordon,Bostad,Utan typ");
    EXPECT_EQ(parents(true), "Fordon,Bostad,,Utan typ");
    // An access object made by initClean() gives no list at all, not an empty one.
    EXPECT_FALSE(DataAccess::initClean()->getParentCategories(false).has_value());
}

// A new category comes first among its siblings, which move down one: one operation, saved
// once (the siblings' new order and the category together, or neither).
TEST_F(CategoriesTest, NewCategoriesComeFirstAmongTheirSiblings)
{
    auto parent = category("Fordon", 0);
    EXPECT_TRUE(data->addCategory(parent, "Lån", CategoryType::Expense, std::nullopt));
    EXPECT_EQ(orders(parent->subCategories()), "Lån=0");
    category("Skatt", 0, parent);
    category("Service", 0, parent);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(orders(parent->subCategories()), "Lån=0 Skatt=1 Service=2");
    int saves = 0;
    // Watches the saves of the main context alone, and only from here on, so that the saves of the
    // preparation above are not counted.
    auto counting = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, mainContext().get(),
        [&](const ns::Notification&) { ++saves; });
    EXPECT_TRUE(data->addCategory(parent, "Bensin", CategoryType::Expense, std::string("car")));
    EXPECT_EQ(saves, 1);
    // Bensin takes 0 and each sibling moves by one: Lån from 0 to 1, Skatt from 1 to 2, Service
    // from 2 to 3.
    EXPECT_EQ(orders(parent->subCategories()), "Bensin=0 Lån=1 Skatt=2 Service=3");

    // At the top level the transfer category moves down with the others.
    auto transfer = category("", 2);
    EXPECT_TRUE(data->addCategory(nullptr, "Resor", CategoryType::Expense, std::string("plane")));
    // The "=2" at the end is the transfer category, whose title is empty.
    EXPECT_EQ(orders(*data->getParentCategories(true)), "Resor=0 Fordon=1 =2");
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(CategoriesTest, UpdatesTouchOnlyTheCategoryAndSaveOnlyChangedOrders)
{
    auto parent = category("Inkomster", 1);
    auto sub = category("Lön", 1, parent);
    EXPECT_TRUE(data->updateCategory(parent, "Intäkter", CategoryType::Expense, std::string("money_bag")));
    EXPECT_EQ(parent->title(), "Intäkter");
    EXPECT_EQ(parent->categoryType(), CategoryType::Expense);
    EXPECT_EQ(parent->iconName(), "money_bag");
    // The parent's new type is not handed down: the subcategory remains an income category.
    EXPECT_EQ(sub->categoryType(), CategoryType::Income);

    datalayer::NotificationCounter saves(cd::ManagedObjectContext::kDidSaveNotification);
    // The category already has order 0, so nothing is saved although a save is asked for. Next, 3
    // without the flag stays pending in the context, and 4 with the flag makes the one save.
    data->updateCategoryDisplayOrder(sub, 0, true);
    EXPECT_EQ(saves.count, 0);
    data->updateCategoryDisplayOrder(sub, 3, false);
    EXPECT_EQ(saves.count, 0);
    EXPECT_TRUE(mainContext()->hasChanges());
    data->updateCategoryDisplayOrder(sub, 4, true);
    EXPECT_EQ(saves.count, 1);
    EXPECT_EQ(sub->displayOrder(), 4);
}

TEST_F(CategoriesTest, DeletingAParentTakesItsTreeAndDetachesWhatOtherRulesGenerated)
{
    // The local variable hides the fixture's method of the same name, even in its own initializer,
    // so the call needs `this->`.
    auto account = this->account("Konto");
    auto home = category("Bostad", 0);
    auto rent = category("Hyra", 0, home);
    auto power = category("El", 0, home);
    auto car = category("Fordon", 0);
    auto fuel = category("Bensin", 0, car);
    auto day = local(2013, 3, 1);
    expense("on parent", 1, home, day, account);
    expense("rent", 1, rent, day, account);
    expense("power", 1, power, day, account);
    expense("fuel", 1, fuel, day, account);
    ASSERT_TRUE(data->addRecurringTransaction("monthly rent", 1.0, rent, day, std::nullopt, 1, 8, 1, account, nullptr));
    auto rule = (*data->getRecurringEvents())[0];
    // A transaction of the rent rule that was later moved to another category.
    expense("moved", 1, fuel, day, account, nullptr, rule);

    datalayer::NotificationCounter saves(cd::ManagedObjectContext::kDidSaveNotification);
    EXPECT_TRUE(data->deleteCategory(home));
    // The whole tree in one save, so that a kill or a failed save leaves all of it or none.
    EXPECT_EQ(saves.count, 1);
    // Bostad, Hyra and El are gone; Fordon and Bensin stay. Of the five transactions the three
    // booked in the deleted tree go too. "moved" came from the deleted rule but sits under Bensin,
    // so it stays and only loses its link to the rule.
    EXPECT_EQ(count("ExpenseCategory"), 2u);
    EXPECT_EQ(count("RecurringEvent"), 0u);
    auto left = data->getAllTransactions();
    EXPECT_EQ(titles(left), "fuel,moved");
    for (const auto& expense : *left)
        EXPECT_EQ(expense->recurringEvent(), nullptr);
}

TEST_F(CategoriesTest, DeletingASubCategoryLeavesTheSiblingsGap)
{
    auto car = category("Fordon", 0);
    category("Lån", 0, car);
    auto tax = category("Skatt", 0, car);
    category("Service", 0, car);
    EXPECT_TRUE(data->deleteCategory(tax));
    // Skatt stood at 1. The siblings are not renumbered, so Service keeps its 2.
    EXPECT_EQ(orders(car->subCategories()), "Lån=0 Service=2");
}

TEST_F(CategoriesTest, DeletingARecurringTransactionRemovesOrDetachesItsTransactions)
{
    auto account = this->account("Konto");
    auto food = category("Mat", 0);
    auto day = local(2013, 3, 1);
    struct Case {
        const char* name;
        bool remove;
        bool commit;
        std::size_t left;
    };
    // `left` counts the transactions that remain out of three: "own" alone when the two generated
    // ones are removed, all three when they are only detached.
    for (const Case& c : { Case { "removed and saved", true, true, 1 }, Case { "detached and saved", false, true, 3 },
             Case { "detached, saved later", false, false, 3 } }) {
        SCOPED_TRACE(c.name);
        // Clears the transactions of the case before; its rule was already deleted by that case.
        data->deleteObjects("Expense");
        expense("own", 1, food, day, account);
        ASSERT_TRUE(data->addRecurringTransaction("rule", 1.0, food, day, std::nullopt, 1, 16, 1, account, nullptr));
        auto rule = (*data->getRecurringEvents())[0];
        expense("generated 1", 1, food, day, account, nullptr, rule);
        expense("generated 2", 1, food, day, account, nullptr, rule);
        EXPECT_TRUE(data->deleteRecurringEvent(rule, c.remove, c.commit));
        // The call returns true in all three cases, so only the pending changes tell whether it
        // saved: there are some exactly when `commit` is false.
        EXPECT_EQ(mainContext()->hasChanges(), !c.commit);
        // Stores what the third case left pending, so that the counts below check the same
        // finished state for each case.
        data->flushUnsavedChanges();
        EXPECT_EQ(count("Expense"), c.left);
        // No transaction may still point at a rule, as the only rule has been deleted.
        EXPECT_EQ(count("Expense", "recurringEvent != nil"), 0u);
        EXPECT_EQ(count("RecurringEvent"), 0u);
    }
}

} // namespace
