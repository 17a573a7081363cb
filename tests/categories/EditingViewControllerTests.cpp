/*
 * Exercises the form that creates or edits a category. What is set before the form is shown
 * decides its role: an edited object means a change, a parent object a new sub-category, and
 * neither of them a new top-level category. Name, icon and type stay in the form until Save writes
 * them to the store. When that save fails, the changes are rolled back and the form stays open
 * with the typed text.
 */
#include <categories/EditingViewController.h>

#include "CategoriesTest.h"

#include <categories/CategoryViewController.h>
#include <entry/CustomInputViewButton.h>
#include <foundation/Clock.h>
#include <graphics/Image.h>
#include <icons/IconPickerView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Compositor.h>
#include <uikit/TextField.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace categories_test;

class EditorTest : public CategoriesTest {
protected:
    // The form on a navigation stack of its own, as the list presents it.
    void open(const std::shared_ptr<EditingViewController>& form)
    {
        editor = form;
        show(editor);
    }
    // The text is set first and the key press reported after it, so the form finds the new name
    // when it decides whether Save is enabled.
    void typeName(const std::string& text)
    {
        editor->textField()->setText(text);
        editor->textFieldKeyPress();
    }
    // Returns the row of section 1 that carries the checkmark: 0 for expense, 1 for income, -1
    // when neither has it. A row without a cell is skipped.
    int checkedType()
    {
        for (std::size_t row = 0; row < 2; ++row) {
            auto cell = editor->tableView()->cellForRowAtIndexPath({ 1, row });
            if (cell && cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark)
                return static_cast<int>(row);
        }
        return -1;
    }
    std::shared_ptr<EditingViewController> editor;
};

TEST_F(EditorTest, ANewTopLevelCategorySavesOnlyWithANameAndComesFirst)
{
    auto form = EditingViewController::create();
    form->setEditedFieldPlaceholder("Kategori");
    form->setIsNew(true);
    open(form);
    EXPECT_EQ(editor->title(), "Ny kategori");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    typeName("R");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    typeName("");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    typeName(" ");
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "spaces count";
    EXPECT_EQ(named(" "), nullptr) << "nothing is written before Save";

    typeName("Resor");
    // The picker is created only to serve as the sender. The form takes the icon name from the
    // second argument.
    editor->iconPickerviewDidSelectIcon(*IconPickerView::create({ 0, 0, 320, 216 }), "flight");
    EXPECT_EQ(checkedType(), 0);
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    auto resor = named("Resor");
    ASSERT_TRUE(resor);
    EXPECT_EQ(resor->categoryType(), CategoryType::Expense);
    EXPECT_EQ(resor->iconName(), "flight");
    // Order 0 is what puts the new category first in the list.
    EXPECT_EQ(resor->displayOrder(), 0);
    EXPECT_EQ(resor->parentCategory(), nullptr);
}

// By the keyboard: the name typed; Tab to the icon button, whose grid shows no text, and on
// typing the letters still land in the name; Ctrl+S is "Spara".
TEST_F(EditorTest, ANewCategoryByTheKeyboardAlone)
{
    auto form = EditingViewController::create();
    form->setEditedFieldPlaceholder("Kategori");
    open(form);
    // Typed keys go to the first responder, so the name field must have the focus before the first
    // letters.
    ASSERT_TRUE(editor->textField()->becomeFirstResponder());
    ui::EventInjector::type("Res");
    ui::EventInjector::key(ui::Key::Tab);
    ui::EventInjector::settle();
    ui::EventInjector::type("or");
    EXPECT_TRUE(editor->textField()->isFirstResponder());
    EXPECT_EQ(editor->textField()->text(), "Resor");
    ui::EventInjector::key(ui::Key::Save);
    ui::EventInjector::settle();
    auto resor = named("Resor");
    ASSERT_TRUE(resor);
    // No icon was picked on the way, so the category is saved with the default "tag".
    EXPECT_EQ(resor->iconName(), "tag");
}

// The form of a new top-level category comes up over everything else: behind its table it
// shows the screens' backdrop across its whole width, in the margins beside the rows and below
// them, never a black screen with a stripe of the backdrop at its left edge.
TEST_F(EditorTest, ANewTopLevelCategoryShowsTheBackdropAcrossItsWidth)
{
    auto form = EditingViewController::create();
    form->setEditedFieldPlaceholder("Kategori");
    form->setIsNew(true);
    open(form);
    auto& layer = editor->view()->layer();
    // The layers are drawn before the snapshot is taken, so that it has contents to compose.
    ui::Compositor::displayTree(layer);
    auto shown = ui::Compositor::snapshot(layer, ns::Clock::monotonic());
    ASSERT_TRUE(shown);
    // Pixels per point. An image 640 pixels wide of a view 320 points wide gives 2, and a height
    // of 30 points is then read at pixel row 60.
    const double scale = shown->pixelWidth() / editor->view()->bounds().width();
    const int last = shown->pixelWidth() - 1;
    auto pixel = [&](int x, double y) { return shown->pixelAt(x, static_cast<int>(y * scale)); };
    // Opaque and clearly not black: the three channels must add up to more than 45, so 15, 15, 15
    // still counts as black.
    auto isBackdrop = [](std::array<std::uint8_t, 4> rgba) { return rgba[3] == 255 && rgba[0] + rgba[1] + rgba[2] > 45; };
    const double height = editor->view()->bounds().height();
    // Below the rows, every column; beside them, the margins at both edges.
    const double bottom = height - 4;
    // The columns run from edge to edge. In an image 320 pixels wide they are 0, 39, 79, 159, 239
    // and 319, so a stripe at the left edge alone would fail.
    for (int x : { 0, last / 8, last / 4, last / 2, 3 * last / 4, last }) {
        SCOPED_TRACE("below the rows, pixel column " + std::to_string(x));
        EXPECT_TRUE(isBackdrop(pixel(x, bottom)));
        EXPECT_EQ(pixel(x, bottom), pixel(0, bottom)) << "one colour across";
    }
    for (double y : { 30.0, height / 3 }) {
        SCOPED_TRACE("beside the rows, " + std::to_string(y) + " points down");
        // Three points in from the left edge lies in the margin beside the rows. The next check
        // reads the mirrored column at the right edge and wants the same colour.
        EXPECT_TRUE(isBackdrop(pixel(static_cast<int>(3 * scale), y)));
        EXPECT_EQ(pixel(last - static_cast<int>(3 * scale), y), pixel(static_cast<int>(3 * scale), y));
    }
}

TEST_F(EditorTest, ANewSubCategoryStartsOnItsParentsTypeAndMayTakeTheOther)
{
    auto inkomster = named("Inkomster"); // the opening screen holds it; the form does not
    auto form = EditingViewController::create();
    form->setParentObject(inkomster);
    form->setTextValue(std::string {});
    form->setIsNew(true);
    open(form);
    // The parent is an income category, so the form opens with row 1 checked.
    EXPECT_EQ(checkedType(), 1);
    typeName("Bonus");
    editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), { 1, 0 });
    EXPECT_EQ(checkedType(), 0);
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    auto bonus = named("Bonus");
    ASSERT_TRUE(bonus);
    // Taking the other type does not move the category: it stays under its parent while its type
    // differs from the parent's.
    EXPECT_EQ(bonus->parentCategory(), inkomster);
    EXPECT_EQ(bonus->categoryType(), CategoryType::Expense);
    EXPECT_EQ(bonus->iconName(), "tag") << "a new category saved without touching the icon";
}

TEST_F(EditorTest, AnEditKeepsAMissingIconAndSavesAMissingTypeAsExpense)
{
    auto hygien = named("Hygien");
    hygien->setIconName(std::nullopt);
    hygien->setCategoryType(std::nullopt);
    ASSERT_TRUE(context()->save().ok());
    auto form = EditingViewController::create();
    form->setEditedObject(hygien);
    form->setTextValue(hygien->title());
    open(form);
    EXPECT_EQ(editor->title(), "Ändra kategori");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->textField()->text(), "Hygien");
    // A missing type is displayed as expense, and saving then stores it that way.
    EXPECT_EQ(checkedType(), 0);
    typeName("Hygienartiklar");
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    EXPECT_EQ(hygien->title(), "Hygienartiklar");
    // Unlike a new category, an edited one does not get "tag" for a missing icon.
    EXPECT_EQ(hygien->iconName(), std::nullopt);
    EXPECT_EQ(hygien->categoryType(), CategoryType::Expense);
}

TEST_F(EditorTest, AReloadKeepsTheNameFieldInItsRowAndTheTypesInTheirs)
{
    auto hygien = named("Hygien");
    auto form = EditingViewController::create();
    form->setEditedObject(hygien);
    form->setTextValue(hygien->title());
    open(form);
    // Each reload hands every cell back for reuse and asks for the rows again.
    for (int reload = 0; reload < 3; ++reload) {
        SCOPED_TRACE(reload);
        editor->tableView()->reloadData();
        editor->tableView()->layoutIfNeeded();
        auto nameCell = editor->tableView()->cellForRowAtIndexPath({ 0, 0 });
        ASSERT_TRUE(nameCell);
        ASSERT_TRUE(editor->textField());
        // Cells are reused between rows, so the field could end up in the cell of a type row. It
        // must sit inside the cell that now stands for the name.
        EXPECT_TRUE(editor->textField()->isDescendantOfView(nameCell.get()));
        EXPECT_EQ(editor->textField()->text(), "Hygien");
        // The cell's own label stays empty, as its text would otherwise show along with the field.
        EXPECT_EQ(nameCell->textLabel()->text(), "");
        EXPECT_EQ(editor->tableView()->cellForRowAtIndexPath({ 1, 1 })->textLabel()->text(), "Inkomst");
        EXPECT_EQ(checkedType(), 0);
    }
}

TEST_F(EditorTest, AFailedSaveKeepsTheFormOpenAndTheStoreAsItWas)
{
    auto form = EditingViewController::create();
    form->setEditedObject(named("Hygien"));
    form->setTextValue(std::string("Hygien"));
    // A list lies under the form on the same stack, so if the form closed, the list would be the
    // top screen and the check below would fail.
    auto detail = CategoryViewController::create();
    show(detail);
    navigation->pushViewController(form, false);
    // The form is pushed by hand here, because open() would show it without a screen beneath. The
    // helpers still need the editor member.
    editor = form;
    ui::EventInjector::settle();
    typeName("Nytt namn");
    breakNextSaves();
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    EXPECT_EQ(onlyAlert()->title(), "Fel!");
    EXPECT_EQ(navigation->topViewController(), editor.get()) << "the form stays open";
    EXPECT_EQ(editor->textField()->text(), "Nytt namn") << "with what was typed";
    EXPECT_FALSE(context()->hasChanges());
    // The record is still found under its old name, so the rename was undone.
    EXPECT_TRUE(named("Hygien"));
}

} // namespace
