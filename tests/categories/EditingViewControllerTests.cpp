#include <categories/EditingViewController.h>

#include "CategoriesTest.h"

#include <categories/CategoryViewController.h>
#include <entry/CustomInputViewButton.h>
#include <icons/IconPickerView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/TextField.h>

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
    void typeName(const std::string& text)
    {
        editor->textField()->setText(text);
        editor->textFieldKeyPress();
    }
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
    editor->iconPickerviewDidSelectIcon(*IconPickerView::create({ 0, 0, 320, 216 }), "flight");
    EXPECT_EQ(checkedType(), 0);
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    auto resor = named("Resor");
    ASSERT_TRUE(resor);
    EXPECT_EQ(resor->categoryType(), CategoryType::Expense);
    EXPECT_EQ(resor->iconName(), "flight");
    EXPECT_EQ(resor->displayOrder(), 0);
    EXPECT_EQ(resor->parentCategory(), nullptr);
}

TEST_F(EditorTest, ANewSubCategoryStartsOnItsParentsTypeAndMayTakeTheOther)
{
    auto inkomster = named("Inkomster"); // the opening screen holds it; the form does not
    auto form = EditingViewController::create();
    form->setParentObject(inkomster);
    form->setTextValue(std::string {});
    form->setIsNew(true);
    open(form);
    EXPECT_EQ(checkedType(), 1);
    typeName("Bonus");
    editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), { 1, 0 });
    EXPECT_EQ(checkedType(), 0);
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    auto bonus = named("Bonus");
    ASSERT_TRUE(bonus);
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
    EXPECT_EQ(checkedType(), 0);
    typeName("Hygienartiklar");
    editor->saveButtonPressed();
    ui::EventInjector::settle();
    EXPECT_EQ(hygien->title(), "Hygienartiklar");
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
        EXPECT_TRUE(editor->textField()->isDescendantOfView(nameCell.get()));
        EXPECT_EQ(editor->textField()->text(), "Hygien");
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
    auto detail = CategoryViewController::create();
    show(detail);
    navigation->pushViewController(form, false);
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
    EXPECT_TRUE(named("Hygien"));
}

} // namespace
