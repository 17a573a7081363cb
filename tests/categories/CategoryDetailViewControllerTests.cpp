/*
 * Drives the detail screen of one category through its table and button calls, and checks both the
 * rows shown and the records stored. Section 0 holds the category itself and section 1 its
 * sub-categories, with an extra add row at the end while editing. The tests look categories up by
 * title in the data that the base fixture supplies, so titles and row numbers here depend on that
 * data. After a change of mode, a confirmed deletion or a push they call settle() before they read
 * the result.
 */
#include <categories/CategoryDetailViewController.h>

#include "CategoriesTest.h"

#include <categories/CategoryCell.h>
#include <categories/CategoryRowStyle.h>
#include <categories/EditingViewController.h>

namespace {

using namespace categories_test;

class CategoryDetailTest : public CategoriesTest {
protected:
    // The category is handed over before the screen is shown. The title must be stored already,
    // since named() gives null for one it does not find.
    void open(const std::string& title)
    {
        detail = CategoryDetailViewController::create();
        detail->setExpenseCategory(named(title));
        show(detail);
    }
    std::vector<std::string> subRows() { return rowTitles(*detail->tableView(), 1); }
    // Reads the order from the store instead of the table, and checks on the way that the display
    // orders run 0, 1, 2 without gaps or repeats.
    std::vector<std::string> storedSubs(const std::string& parent)
    {
        std::vector<std::string> titles;
        int index = 0;
        for (const auto& sub : sortedSubCategories(*named(parent))) {
            // The index advances with each record, so stored orders 0, 0, 1 would fail at the
            // second and the third.
            EXPECT_EQ(sub->displayOrder(), index++) << sub->title().value_or("");
            titles.push_back(sub->title().value_or(""));
        }
        return titles;
    }
    std::shared_ptr<CategoryDetailViewController> detail;
};

TEST_F(CategoryDetailTest, EditModeAddsTheAddRowLastAndMovesStayAboveIt)
{
    open("Hushåll");
    EXPECT_EQ(rowTitles(*detail->tableView(), 0), std::vector<std::string> { "Hushåll" });
    EXPECT_EQ(subRows(), (std::vector<std::string> { "Livsmedel", "Hygien", "Förbrukningsvaror" }));
    detail->editButtonPressed();
    ui::EventInjector::settle();
    EXPECT_EQ(subRows(), (std::vector<std::string> { "Livsmedel", "Hygien", "Förbrukningsvaror", "Lägg till ny underkategori" }));

    struct Case {
        const char* name;
        ui::IndexPath proposed;
        ui::IndexPath expected;
    };
    // With three sub-categories the add row sits at { 1, 3 }, so the lowest place a drag may take
    // is { 1, 2 }. A proposal in section 0 is turned into { 1, 0 }, which keeps the dragged row
    // inside its own section.
    const Case cases[] = {
        { "a place among the sub-categories is taken", { 1, 1 }, { 1, 1 } },
        { "the add row's place goes to the row above", { 1, 3 }, { 1, 2 } },
        { "the category's own row goes to the first sub-category", { 0, 0 }, { 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*detail->tableView(), { 1, 0 }, c.proposed),
            c.expected);
    }
    // Neither the category's own row nor the add row can be picked up.
    EXPECT_FALSE(detail->tableViewCanMoveRowAtIndexPath(*detail->tableView(), { 0, 0 }));
    EXPECT_FALSE(detail->tableViewCanMoveRowAtIndexPath(*detail->tableView(), { 1, 3 }));

    detail->doneButtonPressed();
    ui::EventInjector::settle();
    EXPECT_EQ(subRows().size(), 3u);
}

TEST_F(CategoryDetailTest, ADragWritesTheSubCategoriesInTheOrderShownInOneSave)
{
    // Two sub-categories share an order (a drag of the old kind did that): the level is written
    // whole, so what is stored is what the table shows.
    named("Hygien")->setDisplayOrder(0);
    ASSERT_TRUE(context()->save().ok());
    open("Hushåll");
    // Hygien now ties with Livsmedel at order 0, and the title decides: H comes before L.
    ASSERT_EQ(subRows(), (std::vector<std::string> { "Hygien", "Livsmedel", "Förbrukningsvaror" }));
    // Counting starts after the setup's own save, so the 1 expected below belongs to the move
    // alone.
    auto token = countSaves();
    detail->tableViewMoveRowAtIndexPathToIndexPath(*detail->tableView(), { 1, 2 }, { 1, 0 });
    EXPECT_EQ(saves, 1);
    // Row 2 moves to the front and the other two slide down. Stored as 0, 1, 2, the new order also
    // removes the tie.
    std::vector<std::string> expected { "Förbrukningsvaror", "Hygien", "Livsmedel" };
    EXPECT_EQ(storedSubs("Hushåll"), expected);
    std::vector<std::string> sorted;
    for (const auto& sub : detail->sortedCategories())
        sorted.push_back(sub->title().value_or(""));
    EXPECT_EQ(sorted, expected);
}

TEST_F(CategoryDetailTest, DeletingASubCategoryAsksOnlyWhenTransactionsGo)
{
    for (int i = 0; i < 5; ++i)
        expenseOn(named("Hygien"), 10);
    open("Hushåll");
    detail->tableViewCommitEditingStyleForRowAtIndexPath(*detail->tableView(), ui::TableViewCellEditingStyle::Delete, { 1, 1 });
    EXPECT_EQ(onlyAlert()->message(), "Kategorin du försöker radera har 5 transaktioner. Dessa kommer också att raderas om du klickar OK");
    // Button 0 backs out: the pending category is forgotten and the record stays.
    answer(0);
    EXPECT_EQ(detail->categoryToDelete(), nullptr);
    EXPECT_TRUE(named("Hygien"));

    detail->tableViewCommitEditingStyleForRowAtIndexPath(*detail->tableView(), ui::TableViewCellEditingStyle::Delete, { 1, 1 });
    // Button 1 confirms, and the five expenses go together with their sub-category.
    answer(1);
    ui::EventInjector::settle();
    EXPECT_EQ(named("Hygien"), nullptr);
    EXPECT_TRUE(all<Expense>("Expense").empty());
    EXPECT_EQ(subRows(), (std::vector<std::string> { "Livsmedel", "Förbrukningsvaror" }));

    // Row 0 is Livsmedel, which has no expenses, so it is deleted without a question.
    detail->tableViewCommitEditingStyleForRowAtIndexPath(*detail->tableView(), ui::TableViewCellEditingStyle::Delete, { 1, 0 });
    ui::EventInjector::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no transactions, no question";
    EXPECT_EQ(subRows(), std::vector<std::string> { "Förbrukningsvaror" });
}

TEST_F(CategoryDetailTest, RowsOpenTheEditorForTheCategoryASubCategoryOrANewOne)
{
    open("Hushåll");
    // The cast gives null when another kind of screen is on top, so each ASSERT on opened() guards
    // the calls that follow it.
    auto opened = [&]() { return dynamic_cast<EditingViewController*>(navigation->topViewController()); };
    auto back = [&]() {
        navigation->popViewControllerAnimated(false);
        ui::EventInjector::settle();
    };

    detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(), { 0, 0 });
    ui::EventInjector::settle();
    ASSERT_TRUE(opened());
    EXPECT_EQ(opened()->editedObject(), named("Hushåll"));
    EXPECT_EQ(opened()->textValue(), "Hushåll");
    back();

    detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(), { 1, 1 });
    ui::EventInjector::settle();
    ASSERT_TRUE(opened());
    EXPECT_EQ(opened()->editedObject(), named("Hygien"));
    EXPECT_EQ(opened()->editedFieldPlaceholder(), "Underkategori");
    back();

    detail->editButtonPressed();
    ui::EventInjector::settle();
    detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(), { 1, 1 });
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), detail.get()) << "a sub-category row does nothing in edit mode";
    // Row 3 is the add row after three sub-categories. The editor gets a parent but no edited
    // object, which marks the entry as a new sub-category.
    detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(), { 1, 3 });
    ui::EventInjector::settle();
    ASSERT_TRUE(opened());
    EXPECT_EQ(opened()->editedObject(), nullptr);
    EXPECT_EQ(opened()->parentObject(), named("Hushåll"));
    EXPECT_EQ(opened()->textValue(), "");
}

} // namespace
