#pragma once

#include <data/CategoryType.h>
#include <icons/IconPickerViewDelegate.h>
#include <uikit/TableView.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>

class CustomInputViewButton;
class ExpenseCategory;
class IconPickerView;
namespace ui {
class BarButtonItem;
class TextField;
} // namespace ui

// The small form that makes a top-level category, makes a sub-category, or changes a category's
// name, icon and type. Its mode follows from `editedObject` and `parentObject`: neither is a new
// top-level category (presented modally, with Cancel), an edited object changes that category,
// a parent makes a sub-category under it (both pushed).
//
// Nothing is written before Save; Save is enabled exactly while the name is not empty (spaces
// count). A save that fails is rolled back and reported, and the form stays open. The icon grid
// is the icon button's input view. Main thread, main context.
class EditingViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::TextFieldDelegate,
                              public IconPickerViewDelegate {
public:
    static constexpr int kNameFieldTag = 101;
    static constexpr int kIconButtonTag = 105;

    [[nodiscard]] static std::shared_ptr<EditingViewController> create();
    EditingViewController() = default;
    ~EditingViewController() override;

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& editedObject() const { return m_editedObject; }
    // Also takes over the category's icon as the chosen one.
    void setEditedObject(std::shared_ptr<ExpenseCategory> category);
    [[nodiscard]] std::shared_ptr<ExpenseCategory> parentObject() const { return m_parentObject.lock(); }
    void setParentObject(const std::shared_ptr<ExpenseCategory>& parent) { m_parentObject = parent; }
    [[nodiscard]] const std::optional<std::string>& textValue() const { return m_textValue; }
    void setTextValue(std::optional<std::string> text) { m_textValue = std::move(text); }
    [[nodiscard]] const std::string& editedFieldPlaceholder() const { return m_editedFieldPlaceholder; }
    void setEditedFieldPlaceholder(std::string placeholder) { m_editedFieldPlaceholder = std::move(placeholder); }
    [[nodiscard]] bool isNew() const { return m_isNew; }
    void setIsNew(bool isNew) { m_isNew = isNew; }
    [[nodiscard]] std::optional<CategoryType> categoryType() const { return m_categoryType; }
    void setCategoryType(std::optional<CategoryType> type) { m_categoryType = type; }
    [[nodiscard]] const std::optional<std::string>& iconName() const { return m_iconName; }
    [[nodiscard]] const std::shared_ptr<ui::TextField>& textField() const { return m_textField; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& saveButton() const { return m_saveButton; }
    [[nodiscard]] const std::shared_ptr<CustomInputViewButton>& iconButton() const { return m_btnIcon; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void setupInterface();
    void showIconPickerView();
    void textFieldKeyPress();
    void saveButtonPressed();
    void cancelAddExpenseCategory();

    void iconPickerviewDidSelectIcon(IconPickerView& picker, const std::string& icon) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 1 : 2; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    // Shows the icon on the button and makes it the chosen one (nil: the "tag" image, none chosen).
    void selectIcon(const std::optional<std::string>& name);
    [[nodiscard]] std::shared_ptr<ui::TableViewCell> makeNameCell(ui::TableView& tableView);

    std::shared_ptr<ExpenseCategory> m_editedObject;
    std::weak_ptr<ExpenseCategory> m_parentObject;
    std::optional<std::string> m_textValue;
    std::string m_editedFieldPlaceholder;
    bool m_isNew { false };
    std::optional<CategoryType> m_categoryType;
    std::optional<std::string> m_iconName;
    std::shared_ptr<ui::TextField> m_textField;
    std::shared_ptr<ui::BarButtonItem> m_saveButton;
    std::shared_ptr<CustomInputViewButton> m_btnIcon;
    std::shared_ptr<IconPickerView> m_iconPickerView;
    std::shared_ptr<ui::TableView> m_tableView;
};
