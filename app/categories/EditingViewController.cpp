/*
 * Runs a two-section form, icon and name in section 0 and the expense or income choice in section
 * 1, and hands the result to DataAccess when Save is pressed. The edited object or parent has to
 * be set before the view loads, because viewDidLoad picks the title, buttons and starting type
 * from them once. Icon and type are collected in the controller, the name in its text field, and
 * nothing reaches the category until saveButtonPressed. Building the name row creates the field,
 * icon button and picker, so these stay null until the table first asks for that row.
 */
#include "EditingViewController.h"

#include "CategoryRowStyle.h"
#include "SaveFailure.h"

#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <entry/CustomInputViewButton.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <icons/IconHelper.h>
#include <icons/IconPickerView.h>
#include <shell/ScreenTable.h>
#include <shell/ShellArtwork.h>
#include <uikit/BarButtonItem.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

std::shared_ptr<EditingViewController> EditingViewController::create() { return std::make_shared<EditingViewController>(); }

// The table and the text field were given this controller as a plain pointer, so both are cut
// loose here; one that outlived it through another owner would otherwise call a destroyed object.
EditingViewController::~EditingViewController()
{
    ScreenTable::detach(m_tableView.get());
    if (m_textField)
        m_textField->setDelegate(nullptr);
}

void EditingViewController::setEditedObject(std::shared_ptr<ExpenseCategory> category)
{
    m_editedObject = std::move(category);
    if (!m_editedObject)
        return;
    selectIcon(m_editedObject->iconName());
    if (m_iconPickerView)
        m_iconPickerView->setSelectedIcon(m_editedObject->iconName());
}

// Can run before the name row exists, for instance from setEditedObject. The name is then only
// remembered, and makeNameCell puts the image on the button once there is one.
void EditingViewController::selectIcon(const std::optional<std::string>& name)
{
    if (m_btnIcon)
        m_btnIcon->setImage(IconHelper::sharedInstance().getIconForKey(name, CategoryRowStyle::kIconHeight), ui::ControlStateBit::Normal);
    m_iconName = name;
}

void EditingViewController::iconPickerviewDidSelectIcon(IconPickerView&, const std::string& icon) { selectIcon(icon); }

void EditingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupInterface();
    // The closures hold a weak pointer because the controller owns the Save button, and a strong
    // one would keep both alive for good. sharedFromThis needs an existing shared owner, which
    // create() provides and a constructor could not rely on.
    std::weak_ptr<EditingViewController> weak = std::static_pointer_cast<EditingViewController>(sharedFromThis());
    m_saveButton = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Save, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->saveButtonPressed();
    });
    navigationItem()->setRightBarButtonItem(m_saveButton);
    auto parent = parentObject();
    if (!m_editedObject && !parent) {
        setTitle(ns::localized("Ny kategori"));
        m_categoryType = CategoryType::Expense;
        navigationItem()->setLeftBarButtonItem(
            ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock())
                    self->cancelAddExpenseCategory();
            }));
        m_saveButton->setEnabled(false);
        return;
    }
    // An edited category without a type leaves this unset until the type rows are built, which
    // then fall back to expense. A sub-category starts with its parent's type, or expense if the
    // parent has none.
    if (m_editedObject)
        m_categoryType = m_editedObject->categoryType();
    else
        m_categoryType = parent->categoryType().value_or(CategoryType::Expense);
    setTitle(ns::localized(m_editedObject ? "Ändra kategori" : "Ny kategori"));
    m_saveButton->setEnabled(m_editedObject != nullptr);
}

void EditingViewController::setupInterface()
{
    // The backdrop is added before the table so that it lies behind it; the table's own background
    // view is removed below.
    if (!parentObject()) {
        if (auto backdrop = ShellArtwork::backgroundView())
            view()->addSubview(backdrop);
    }
    m_tableView = ScreenTable::create(*view(), ui::TableViewStyle::Grouped, this, this);
    m_tableView->setSeparatorColor(cg::Color::grayColor());
    m_tableView->setAllowsSelectionDuringEditing(true);
    m_tableView->setScrollEnabled(false);
    m_tableView->setBackgroundView(nullptr);
    view()->addSubview(m_tableView);
}

void EditingViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (m_textField)
        m_textField->becomeFirstResponder();
}

std::shared_ptr<ui::TableViewCell> EditingViewController::makeNameCell(ui::TableView& tableView)
{
    // A reused row already carries its subviews, so the field is found again by its tag, while the
    // icon button and picker keep the pointers from when the row was built.
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("EditCell")) {
        m_textField = std::dynamic_pointer_cast<ui::TextField>(cell->contentView()->viewWithTagShared(kNameFieldTag));
        return cell;
    }
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "EditCell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    std::weak_ptr<EditingViewController> weak = std::static_pointer_cast<EditingViewController>(sharedFromThis());

    m_textField = ui::TextField::create({ 50, 10, 240, 30 });
    m_textField->setTag(kNameFieldTag);
    m_textField->setBackgroundColor(cg::Color::clearColor());
    m_textField->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->textFieldKeyPress();
        },
        ui::ControlEvent::EditingChanged);
    cell->contentView()->addSubview(m_textField);

    m_btnIcon = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    // The button spans x 5 to 45 and the field starts at 50, which leaves 5 points between them.
    m_btnIcon->setFrame({ 5, 0, 40, 43 });
    m_btnIcon->setTag(kIconButtonTag);
    m_btnIcon->setBackgroundColor(cg::Color::clearColor());
    m_btnIcon->setClipsToBounds(true);
    m_btnIcon->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->showIconPickerView();
        },
        ui::ControlEvent::TouchUpInside);
    m_iconPickerView = IconPickerView::initWithDelegate(weak);
    m_btnIcon->setInputView(m_iconPickerView);
    cell->contentView()->addSubview(m_btnIcon);

    // An edited category shows its own icon (none: the "tag" image, and none stays chosen); a
    // new one starts on "tag".
    std::optional<std::string> first = m_editedObject ? m_editedObject->iconName() : std::optional<std::string>("tag");
    // Has to follow the creation of the button, whose image it sets. For a new category it also
    // makes "tag" the icon name that Save passes on.
    selectIcon(first);
    m_iconPickerView->setSelectedIcon(first);
    return cell;
}

std::shared_ptr<ui::TableViewCell> EditingViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        auto cell = makeNameCell(tableView);
        if (m_textField) {
            m_textField->setPlaceholder(m_editedFieldPlaceholder);
            m_textField->setText(m_textValue.value_or(""));
            m_textField->setDelegate(this);
        }
        return cell;
    }
    // The type rows have a reuse identifier of their own: handed the name row's identifier, a
    // reused type cell would come back as the name row, without its field.
    auto cell = tableView.dequeueReusableCellWithIdentifier("TypeCell");
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "TypeCell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        cell->textLabel()->setFont(cg::Font::boldSystemFontOfSize(13));
    }
    // Settles the type that Save will pass on as well, so that the checkmark and the saved value
    // agree.
    if (!m_categoryType)
        m_categoryType = CategoryType::Expense;
    // The type rows list expense and income in the order of their stored values.
    const auto rowType = static_cast<CategoryType>(indexPath.row);
    cell->textLabel()->setText(ns::localized(rowType == CategoryType::Expense ? "Utgift" : "Inkomst"));
    cell->setAccessoryType(*m_categoryType == rowType ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    return cell;
}

void EditingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.section != 1)
        return;
    // The two rows are changed in place, without a reload. Tapping row 1 clears the checkmark on
    // row 0, sets it on row 1 and stores the type with value 1. A row that has no cell at the
    // moment is skipped and takes its checkmark from m_categoryType when it is built.
    for (std::size_t row = 0; row < 2; ++row) {
        if (auto cell = tableView.cellForRowAtIndexPath({ 1, row }))
            cell->setAccessoryType(row == indexPath.row ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    }
    m_categoryType = static_cast<CategoryType>(indexPath.row);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void EditingViewController::showIconPickerView()
{
    if (m_editedObject && m_iconPickerView)
        m_iconPickerView->setSelectedIcon(m_editedObject->iconName());
    if (m_btnIcon)
        m_btnIcon->becomeFirstResponder();
}

void EditingViewController::textFieldKeyPress()
{
    if (m_saveButton && m_textField)
        m_saveButton->setEnabled(!m_textField->text().empty());
}

void EditingViewController::saveButtonPressed()
{
    std::string title = m_textField ? m_textField->text() : m_textValue.value_or("");
    auto data = DataAccess::init();
    // Locked once, so that the parent stays alive through the save and the way of closing below is
    // decided by the same value.
    auto parent = parentObject();
    bool saved = m_editedObject ? data->updateCategory(m_editedObject, title, m_categoryType, m_iconName)
                                : data->addCategory(parent, title, m_categoryType, m_iconName);
    data.reset();
    if (!saved) {
        // The form stays open with what was typed; the store keeps what it had.
        reportFailedSave();
        return;
    }
    // Closing mirrors how the form was opened: the modal form is dismissed, a pushed one is
    // popped.
    if (!m_editedObject && !parent)
        dismissViewControllerAnimated(true);
    else if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void EditingViewController::cancelAddExpenseCategory() { dismissViewControllerAnimated(true); }
