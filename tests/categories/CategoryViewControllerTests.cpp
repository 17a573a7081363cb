/*
 * Runs the list of top-level categories against the stored data: what it shows, how a drag or a
 * deletion is written, and what remains when a save fails. The tests act through the table's calls
 * and then compare the rows shown, the objects of the fetched results controller and the stored
 * records, which must agree on one order. Opening the list can itself write, because the first
 * fetch renumbers the level, so the test about gaps stores them before open().
 */
#include <categories/CategoryViewController.h>

#include "CategoriesTest.h"

#include <categories/CategoryCell.h>

namespace {

using namespace categories_test;

// The top level as the list shows it, without the transfer category. Tests address rows by their
// place here, for instance { 0, 1 } for Fordon and { 0, 3 } for Inkomster.
const std::vector<std::string> kDefaultTopLevel { "Bostad", "Fordon", "Hushåll", "Inkomster", "Kommunikation", "Nöjen", "Övriga utgifter" };

class CategoryListTest : public CategoriesTest {
protected:
    void open()
    {
        list = CategoryViewController::create();
        show(list);
    }
    std::vector<std::string> shown() { return rowTitles(*list->tableView()); }
    // Reads the order from the controller's objects, not from the cells. The two can differ after
    // a drag, and a tap would then open another category than the one displayed.
    std::vector<std::string> controllerOrder()
    {
        std::vector<std::string> titles;
        for (const auto& object : list->fetchedResultsController()->fetchedObjects())
            titles.push_back(std::dynamic_pointer_cast<ExpenseCategory>(object)->title().value_or(""));
        return titles;
    }
    std::shared_ptr<CategoryViewController> list;
};

TEST_F(CategoryListTest, ListsTheTopLevelWithoutTransfersAndClosesOrderGapsOnceAtFirstFetch)
{
    // A deletion left gaps, and one category lost its type.
    named("Hushåll")->setDisplayOrder(7);
    named("Bostad")->setDisplayOrder(9);
    named("Inkomster")->setCategoryType(std::nullopt);
    ASSERT_TRUE(context()->save().ok());
    open();
    // Orders 7 and 9 lie past those of the other five, so Hushåll and Bostad come last, in that
    // order.
    std::vector<std::string> expected { "Fordon", "Inkomster", "Kommunikation", "Nöjen", "Övriga utgifter", "Hushåll", "Bostad" };
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(storedTopLevel(), expected) << "renumbered 0...n-1 in the order shown";
    EXPECT_EQ(named("Inkomster")->categoryType(), CategoryType::Expense) << "a missing type becomes expense";
    // The renumbering and the filled-in type are already saved, so no later save picks them up by
    // accident.
    EXPECT_FALSE(context()->hasChanges());
    auto cell = std::dynamic_pointer_cast<CategoryCell>(list->tableView()->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(cell);
    // Fordon is now the first row. It has more than three sub-categories, hence the dots.
    EXPECT_EQ(cell->detailTextLabel()->text(), "Lån, Skatt, Besiktning ...");
}

TEST_F(CategoryListTest, ADragWritesTheWholeLevelInTheOrderShownInOneSave)
{
    // A new category renumbers its siblings with the hidden transfer category among them, so the
    // stored orders have a gap; shifting only the rows between the two places would leave two
    // categories with one order and let the title decide.
    ASSERT_TRUE(DataAccess::init()->addCategory(nullptr, "Resor", CategoryType::Expense, std::string("car")));
    open();
    std::vector<std::string> before { "Resor" };
    before.insert(before.end(), kDefaultTopLevel.begin(), kDefaultTopLevel.end());
    ASSERT_EQ(shown(), before);

    auto token = countSaves();
    // With Resor in front, Nöjen is row 6 and Övriga utgifter row 7, so this drag swaps the last
    // two.
    list->tableViewMoveRowAtIndexPathToIndexPath(*list->tableView(), { 0, 6 }, { 0, 7 });
    std::vector<std::string> after { "Resor", "Bostad", "Fordon", "Hushåll", "Inkomster", "Kommunikation", "Övriga utgifter", "Nöjen" };
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(storedTopLevel(), after);
    EXPECT_EQ(controllerOrder(), after) << "a tap on a row opens the category it shows";

    saves = 0;
    list->tableViewMoveRowAtIndexPathToIndexPath(*list->tableView(), { 0, 3 }, { 0, 3 });
    EXPECT_EQ(saves, 0) << "a drop where the row was picked up writes nothing";
}

TEST_F(CategoryListTest, DeletionAsksOnlyWhenSubCategoriesGoAndCountsTheirTransactions)
{
    auto fordon = named("Fordon");
    // Both expenses on Bensin, a sub-category of Fordon, make up the 2 in the message. The one on
    // Fordon itself is left out of that number but is deleted with the rest.
    expenseOn(named("Bensin"), 640);
    expenseOn(named("Bensin"), 300);
    expenseOn(fordon, 5); // filed on the top level itself: not counted
    open();

    list->tableViewCommitEditingStyleForRowAtIndexPath(*list->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 1 });
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), CategoryViewController::kDeleteAlertTag);
    EXPECT_EQ(alert->message(),
        "Kategorin du tänker radera har 8 underkategorier och 2 transaktioner. Dessa kommer också att raderas om du klickar OK");
    // Declining clears the selected category and keeps all three expenses.
    answer(0);
    EXPECT_EQ(list->selectedCategory(), nullptr);
    EXPECT_EQ(all<Expense>("Expense").size(), 3u);
    EXPECT_EQ(shown(), kDefaultTopLevel);

    list->tableViewCommitEditingStyleForRowAtIndexPath(*list->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 1 });
    answer(1);
    ui::EventInjector::settle();
    EXPECT_EQ(named("Fordon"), nullptr);
    EXPECT_EQ(named("Bensin"), nullptr);
    EXPECT_TRUE(all<Expense>("Expense").empty());
    std::vector<std::string> left = kDefaultTopLevel;
    left.erase(left.begin() + 1);
    EXPECT_EQ(shown(), left);

    // Without sub-categories it goes at once.
    ASSERT_TRUE(DataAccess::init()->addCategory(nullptr, "Tom", CategoryType::Expense, std::nullopt));
    ui::EventInjector::settle();
    // A new category is placed first, so the deletion below addresses row 0.
    ASSERT_EQ(shown().front(), "Tom");
    list->tableViewCommitEditingStyleForRowAtIndexPath(*list->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 0 });
    ui::EventInjector::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(named("Tom"), nullptr);
    EXPECT_EQ(shown(), left);
}

TEST_F(CategoryListTest, FailedSavesAreRolledBackReportedAndTheListShowsWhatIsStored)
{
    open();
    breakNextSaves();
    // Bostad would move from the first place to the last. As the save fails, both the store and
    // the rows must return to the old order.
    list->tableViewMoveRowAtIndexPathToIndexPath(*list->tableView(), { 0, 0 }, { 0, 6 });
    EXPECT_EQ(onlyAlert()->title(), "Fel!");
    EXPECT_FALSE(context()->hasChanges()) << "nothing is left for the next save to commit";
    EXPECT_EQ(storedTopLevel(), kDefaultTopLevel);
    EXPECT_EQ(shown(), kDefaultTopLevel);
    answer(0);

    breakNextSaves();
    list->tableViewCommitEditingStyleForRowAtIndexPath(*list->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 3 });
    // This confirms the question about the sub-categories. The failing save then raises the error,
    // which must be the only alert left.
    answer(1);
    EXPECT_EQ(onlyAlert()->title(), "Fel!");
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_TRUE(named("Inkomster"));
    EXPECT_EQ(shown(), kDefaultTopLevel);
}

} // namespace
