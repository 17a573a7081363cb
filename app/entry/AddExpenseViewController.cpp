#include "AddExpenseViewController.h"

#include "CustomDatePicker.h"
#include "CustomInputViewButton.h"
#include "EntryArtwork.h"
#include "EntryCell.h"
#include "KeyPad.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>
#include <foundation/DateFormatter.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <shell/RootViewController.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

#include <algorithm>

namespace {

constexpr int kInputButtonTags[] = { 920, 930, 1011, 1020, 1032, 1040, 1050, 1060 };

cg::Color darkGrey() { return cg::Color::darkGrayColor(); }
cg::Color lightGrey() { return cg::Color::lightGrayColor(); }

void setLabel(ui::View* view, const std::string& text, const cg::Color& colour)
{
    if (auto* label = dynamic_cast<ui::Label*>(view)) {
        label->setText(text);
        label->setTextColor(colour);
    }
}

void setHidden(ui::View* view, bool hidden)
{
    if (view)
        view->setHidden(hidden);
}

std::string categoryText(const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category)
        return ns::localized("Välj kategori");
    auto parent = category->parentCategory();
    if (!parent)
        return {};
    return parent->title().value_or("") + ": " + category->title().value_or("");
}

} // namespace

std::shared_ptr<AddExpenseViewController> AddExpenseViewController::create()
{
    return std::make_shared<AddExpenseViewController>();
}

AddExpenseViewController::AddExpenseViewController() = default;

AddExpenseViewController::~AddExpenseViewController()
{
    // The input views may outlive the form inside the input host; they must not call back.
    if (m_keyPad)
        m_keyPad->setDelegate(nullptr);
    if (m_autoCompleteModel)
        m_autoCompleteModel->setDelegate(nullptr);
    for (const auto& picker : { m_fromAccountPicker, m_toAccountPicker })
        if (picker)
            picker->setDelegate(nullptr);
    if (m_categoryPickerView)
        m_categoryPickerView->setDelegate(nullptr);
    if (m_recurrencePickerView)
        m_recurrencePickerView->setDelegate(nullptr);
    for (const auto& picker : { m_datePicker, m_datePickerEnd })
        if (picker)
            picker->setDelegate(nullptr);
    if (m_myTableView) {
        m_myTableView->setDataSource(nullptr);
        m_myTableView->setDelegate(nullptr);
    }
    if (m_descriptionField)
        m_descriptionField->setDelegate(nullptr);
    if (auto* table = dynamic_cast<ui::TableView*>(viewWithTag(kSuggestionTable))) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

void AddExpenseViewController::installNewTransactionFactory()
{
    RootViewController::setNewTransactionFactory([] { return AddExpenseViewController::create(); });
}

ui::View* AddExpenseViewController::viewWithTag(int tag) const
{
    return isViewLoaded() ? const_cast<AddExpenseViewController*>(this)->view()->viewWithTag(tag) : nullptr;
}

// --- Set-up ---

void AddExpenseViewController::setupGUI()
{
    auto root = view();
    root->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    root->setBackgroundColor(cg::Color::colorWithWhite(0.97));
    auto column = ui::View::create({ 0, 0, 50, root->bounds().size.height });
    column->setBackgroundColor(cg::Color::colorWithWhite(0.92));
    column->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    root->addSubview(column);
    m_myTableView = ui::TableView::create(root->bounds(), ui::TableViewStyle::Plain);
    m_myTableView->setDataSource(this);
    m_myTableView->setDelegate(this);
    m_myTableView->setScrollsToTop(false);
    m_myTableView->setBackgroundColor(cg::Color::clearColor());
    m_myTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_myTableView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    root->addSubview(m_myTableView);
    m_keyPad = KeyPad::initWithFrame({ 0, 0, 320, 216 });
    m_keyPad->setDelegate(this);
    m_autoCompleteModel = AutoCompleteModel::init();
    m_autoCompleteModel->setDelegate(this);
}

void AddExpenseViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupGUI();
    auto& center = ns::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(ui::KeyboardInfo::kWillShowNotification, nullptr,
        [this](const ns::Notification& notification) { keyboardWillShow(notification); }));
    m_observers.push_back(center.addObserver(ui::KeyboardInfo::kWillHideNotification, nullptr,
        [this](const ns::Notification& notification) { keyboardWillHide(notification); }));
    setTitle(ns::localized("Ny transaktion"));
    m_isStopPickerVisible = true;
    m_isDescriptionSelected = false;
    m_isAutocompleted = false;
    m_showFromAccount = false;
    m_showToAccount = false;
    m_showCategory = true;
    m_showRepeat = true;
    m_showEndDate = false;
    m_tempValues = {};

    // The bar buttons act on the form through a weak reference: the navigation bar may keep its
    // items a little longer than the form lives.
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    auto save = [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->saveExpense();
    };
    int accounts = DataAccess::init()->getNumberOfAccounts();
    if (m_currentExpense || m_recurringEvent) {
        m_btnUpdate = ui::BarButtonItem::create(ns::localized("Uppdatera"), ui::BarButtonItemStyle::Done, save);
        m_btnUpdate->setEnabled(false);
        navigationItem()->setRightBarButtonItem(m_btnUpdate);
        navigationItem()->setTitle(ns::localized("Info"));
    } else {
        if (accounts != 0) {
            if (auto primary = DataAccess::init()->getPrimaryAccount())
                m_tempValues.fromaccount = primary;
            m_showFromAccount = accounts >= 2;
        }
        navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::create(ns::localized("Avbryt"), ui::BarButtonItemStyle::Bordered,
            [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock())
                    self->cancelAddExpense();
            }));
        setTitle(ns::localized("Ny transaktion"));
        m_btnUpdate = ui::BarButtonItem::create(ns::localized("Spara"), ui::BarButtonItemStyle::Done, save);
        m_btnUpdate->setEnabled(false);
        navigationItem()->setRightBarButtonItem(m_btnUpdate);
        m_tempValues.date = ns::Date::now();
        m_tempValues.startDate = m_tempValues.date;
        m_isStopPickerVisible = false;
        m_showRepeat = true;
        m_showEndDate = false;
    }
    if (m_currentExpense) {
        const auto& expense = m_currentExpense;
        if (auto from = expense->fromAccount())
            m_tempValues.fromaccount = from;
        else if (auto primary = DataAccess::init()->getPrimaryAccount())
            m_tempValues.fromaccount = primary;
        if (auto to = expense->toAccount()) {
            m_tempValues.toaccount = to;
            m_showToAccount = true;
            m_showCategory = false;
        }
        m_tempValues.title = expense->title();
        m_tempValues.category = expense->category();
        m_selectedExpenseCategory = expense->category();
        m_tempValues.date = expense->date();
        m_tempValues.startDate = expense->date();
        m_tempValues.amount = expense->amount();
        m_keyPad->setAmount(expense->amount().value_or(0));
        m_showFromAccount = accounts >= 2;
        if (auto event = expense->recurringEvent()) {
            m_tempValues.isRecurring = true;
            m_tempValues.recurringEventOfExpense = event;
        }
        m_showEndDate = false;
        m_showRepeat = false;
    }
    if (m_recurringEvent) {
        const auto& event = m_recurringEvent;
        if (auto from = event->fromAccount())
            m_tempValues.fromaccount = from;
        if (auto to = event->toAccount()) {
            m_tempValues.toaccount = to;
            m_showCategory = false;
            m_showToAccount = true;
        }
        m_tempValues.title = event->title();
        m_tempValues.endDate = event->endDate();
        m_tempValues.category = event->category();
        m_selectedExpenseCategory = event->category();
        m_tempValues.isRecurring = true;
        if (auto start = event->startDate()) {
            m_tempValues.startDate = start;
            m_tempValues.date = start;
        }
        m_tempValues.amount = event->amount();
        m_keyPad->setAmount(event->amount().value_or(0));
        m_tempValues.frequency = event->frequency();
        m_tempValues.periodType = event->periodType();
        m_tempValues.position = event->position();
        m_showFromAccount = accounts >= 2;
        m_showRepeat = true;
        m_showEndDate = true;
    }
    initPickers();
    initFields();
    if (m_recurringEvent) {
        m_recurrencePickerView->setSelection(m_recurringEvent->frequency().value_or(1), m_recurringEvent->periodType().value_or(16),
            m_recurringEvent->position().value_or(1));
        // Showing the stored rule reports it back; that is not a change of the user's.
        m_loadingStoredValues = true;
        m_recurrencePickerView->refreshRecurrenceTitle();
        m_loadingStoredValues = false;
    }
    m_observers.push_back(center.addObserver("iCloudRefresh", nullptr, [this](const ns::Notification&) { iCloudRefresh(); }));
    m_observers.push_back(center.addObserver("resignactive", nullptr, [this](const ns::Notification&) { resignTextFieldResponders(); }));
}

void AddExpenseViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (!m_currentExpense && !m_recurringEvent && CommonTools::isCategoryOnNewExpense())
        showCategoryPicker();
}

void AddExpenseViewController::initPickers()
{
    m_datePicker = CustomDatePicker::initWithFrame({ 0, 0, 320, 216 });
    m_datePicker->setTag(kDatePicker);
    m_datePicker->setDelegate(this);
    m_categoryPickerView = CategoryPicker::initWithFrame({ 0, 0, 320, 216 });
    m_categoryPickerView->setTag(kCategoryPicker);
    m_categoryPickerView->setDelegate(this);
    if (m_showRepeat) {
        m_recurrencePickerView = RecurrencePicker::initWithFrame({ 0, 0, 320, 216 });
        m_recurrencePickerView->setTag(kRecurrencePicker);
        m_recurrencePickerView->setDelegate(this);
        m_datePickerEnd = CustomDatePicker::initWithFrame({ 0, 0, 320, 216 });
        m_datePickerEnd->setTag(kEndDatePicker);
        m_datePickerEnd->setDelegate(this);
    }
}

void AddExpenseViewController::initFields()
{
    m_fields.clear();
    if (m_showFromAccount)
        m_fields.push_back(FromAccount);
    if (m_showToAccount)
        m_fields.push_back(ToAccount);
    if (m_showCategory)
        m_fields.push_back(Category);
    m_fields.push_back(Description);
    m_fields.push_back(Amount);
    m_fields.push_back(Date);
    if (m_showRepeat)
        m_fields.push_back(Repeat);
    if (m_showEndDate)
        m_fields.push_back(EndDate);
}

int AddExpenseViewController::getRowIndexForIndexPath(const ui::IndexPath& indexPath) const
{
    return indexPath.row < m_fields.size() ? m_fields[indexPath.row] : -1;
}

std::optional<ui::IndexPath> AddExpenseViewController::indexPathForRowID(int rowId) const
{
    auto found = std::find(m_fields.begin(), m_fields.end(), rowId);
    if (found == m_fields.end())
        return std::nullopt;
    return ui::IndexPath(0, static_cast<std::size_t>(found - m_fields.begin()));
}

void AddExpenseViewController::dismissDialog(bool modal)
{
    if (modal) {
        dismissViewControllerAnimated(true);
    } else if (auto* navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}

void AddExpenseViewController::cancelAddExpense()
{
    dismissDialog(true);
}

std::string AddExpenseViewController::formattedDate(ns::Date date) const
{
    ns::DateFormatter formatter(ns::localized("ADDEXPENSEDATEFORMAT"));
    return ns::capitalized(formatter.stringFromDate(date));
}

// --- Rows ---

std::optional<double> AddExpenseViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (getRowIndexForIndexPath(indexPath) == Description && m_isDescriptionSelected)
        return 158;
    return 41;
}

std::shared_ptr<ui::TableViewCell> AddExpenseViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    int rowId = getRowIndexForIndexPath(indexPath);
    // Cells are kept per row id, so a row never shows a cell built for another one.
    auto identifier = "AddCell" + std::to_string(rowId);
    if (auto cell = tableView.dequeueReusableCellWithIdentifier(identifier)) {
        if (rowId == Category) {
            setLabel(cell->viewWithTag(kCategoryLabel), categoryText(m_tempValues.category),
                m_tempValues.category ? darkGrey() : lightGrey());
            setHidden(cell->viewWithTag(kCategoryClear), !m_tempValues.category);
        }
        return cell;
    }
    return makeCell(rowId, identifier);
}

// What one row of the form shows. Every row but the description is a transparent button over
// the cell that opens the row's input view and carries a label with the row's value; some rows
// add a small button at the right edge, shown only while the row holds a value.
struct AddExpenseViewController::RowDescription {
    using Action = void (AddExpenseViewController::*)();
    struct SideButton {
        int tag = 0;
        const char* image = nullptr;
        // A side button that toggles shows this image while it is on.
        const char* selectedImage = nullptr;
        bool selected = false;
        Action action = nullptr;
    };

    // Localisation key of the title the cell draws, if any.
    const char* title = nullptr;
    int cellType = 0;
    int buttonTag = 0;
    int labelTag = 0;
    double buttonWidth = 235;
    double labelWidth = 220;
    std::shared_ptr<ui::View> inputView;
    Action show = nullptr;
    bool bold = false;
    std::string text;
    // A value is drawn dark, a prompt light.
    bool hasValue = false;
    std::optional<SideButton> side;
};

std::shared_ptr<ui::View> AddExpenseViewController::preparedAccountPicker(std::shared_ptr<AccountPicker>& picker, int tag,
    const std::shared_ptr<KxAccount>& account)
{
    if (!picker) {
        picker = AccountPicker::init();
        picker->setTag(tag);
        picker->setDelegate(this);
    }
    if (account)
        picker->selectAccount(account);
    return picker;
}

AddExpenseViewController::RowDescription AddExpenseViewController::describeRow(int rowId)
{
    using Self = AddExpenseViewController;
    const auto& values = m_tempValues;
    switch (rowId) {
    case FromAccount:
        return {
            .cellType = 8,
            .buttonTag = kFromButton,
            .labelTag = kFromLabel,
            .inputView = preparedAccountPicker(m_fromAccountPicker, kFromPicker, values.fromaccount),
            .show = &Self::showFromAccountPicker,
            .text = values.fromaccount ? values.fromaccount->title().value_or("") : ns::localized("Välj konto"),
            .hasValue = values.fromaccount != nullptr,
            .side = RowDescription::SideButton { .tag = kTransferSwitch,
                .image = "cellimage_transfer.png",
                .selectedImage = "cellimage_transfer_on.png",
                .selected = m_showToAccount,
                .action = &Self::toggleAccountTransfer },
        };
    case ToAccount:
        return {
            .cellType = 8,
            .buttonTag = kToButton,
            .labelTag = kToLabel,
            .inputView = preparedAccountPicker(m_toAccountPicker, kToPicker, values.toaccount),
            .show = &Self::showToAccountPicker,
            .text = values.toaccount ? values.toaccount->title().value_or("") : ns::localized("Välj mottagarkonto"),
            .hasValue = values.toaccount != nullptr,
        };
    case Category:
        return {
            .cellType = 0,
            .buttonTag = kCategoryButton,
            .labelTag = kCategoryLabel,
            .inputView = m_categoryPickerView,
            .show = &Self::showCategoryPicker,
            .text = categoryText(values.category),
            .hasValue = values.category != nullptr,
            .side = RowDescription::SideButton { .tag = kCategoryClear, .image = "cellimage_delete.png", .action = &Self::clearCategory },
        };
    case Amount:
        return {
            .title = "Belopp",
            .cellType = 2,
            .buttonTag = kAmountButton,
            .labelTag = kAmountLabel,
            .buttonWidth = 215,
            .labelWidth = 230,
            .inputView = m_keyPad,
            .show = &Self::showKeyPad,
            .bold = true,
            .text = CommonTools::formatCurrency(values.amount.value_or(0.0)),
            .hasValue = true,
        };
    case Date:
        return {
            .title = "Datum",
            .cellType = 4,
            .buttonTag = kDateButton,
            .labelTag = kDateLabel,
            .buttonWidth = 215,
            .labelWidth = 230,
            .inputView = m_datePicker,
            .show = &Self::showDatePicker,
            .text = values.date ? formattedDate(*values.date) : std::string(),
            .hasValue = true,
        };
    case Repeat: {
        bool recurring = (values.isRecurring || m_recurringEvent) && m_recurrencePickerView;
        return {
            .title = "Upprepa",
            .cellType = 5,
            .buttonTag = kRepeatButton,
            .labelTag = kRepeatLabel,
            .inputView = m_recurrencePickerView,
            .show = &Self::showRecurrenceEditor,
            .text = recurring ? m_recurrencePickerView->recurrenceTitle() : ns::localized("Upprepa"),
            .hasValue = recurring,
            .side
            = RowDescription::SideButton { .tag = kRepeatClear, .image = "cellimage_delete.png", .action = &Self::clearRecurrencePicker },
        };
    }
    case EndDate:
        return {
            .title = "Slutdatum",
            .cellType = 4,
            .buttonTag = kEndDateButton,
            .labelTag = kEndDateLabel,
            .inputView = m_datePickerEnd,
            .show = &Self::showEndDatePicker,
            .text = values.endDate ? formattedDate(*values.endDate) : ns::localized("Inget slutdatum"),
            .hasValue = values.endDate.has_value(),
            .side
            = RowDescription::SideButton { .tag = kEndDateClear, .image = "cellimage_delete.png", .action = &Self::clearEndDatePicker },
        };
    default:
        return {};
    }
}

std::function<void()> AddExpenseViewController::weakAction(void (AddExpenseViewController::*method)())
{
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    return [weak, method] {
        if (auto self = weak.lock())
            ((*self).*method)();
    };
}

std::shared_ptr<ui::TableViewCell> AddExpenseViewController::makeCell(int rowId, const std::string& identifier)
{
    auto cell = EntryCell::initWithStyle(ui::TableViewCellStyle::Default, identifier);
    // Building the account rows selects the stored accounts on the wheels, which reports them
    // back; that is not a change of the user's.
    m_buildingRows = true;
    if (rowId == Description)
        addDescriptionRow(*cell);
    else if (RowDescription row = describeRow(rowId); row.show)
        addRow(*cell, std::move(row));
    m_buildingRows = false;
    return cell;
}

void AddExpenseViewController::addRow(EntryCell& cell, RowDescription row)
{
    if (row.title)
        cell.setCellTitle(ns::localized(row.title));
    cell.setCellType(row.cellType);
    auto content = cell.contentView();

    auto button = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({ 50, 8, row.buttonWidth, 25 });
    button->setTag(row.buttonTag);
    button->setInputView(std::move(row.inputView));
    button->setBackgroundColor(cg::Color::clearColor());
    button->addTarget(weakAction(row.show), ui::ControlEvent::TouchUpInside);
    auto label = ui::Label::create({ 15, 0, row.labelWidth, 25 });
    label->setTag(row.labelTag);
    label->setTextAlignment(cg::TextAlignment::Left);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::fontWithName(row.bold ? "HelveticaNeue-Bold" : "HelveticaNeue", 17));
    label->setText(row.text);
    label->setTextColor(row.hasValue ? darkGrey() : lightGrey());
    label->setUserInteractionEnabled(false);
    button->addSubview(label);
    content->addSubview(button);

    if (!row.side)
        return;
    auto side = ui::Button::buttonWithType(ui::ButtonType::Custom);
    side->setFrame({ 285, 5, 30, 30 });
    side->setTag(row.side->tag);
    side->setImage(EntryArtwork::imageNamed(row.side->image), ui::ControlStateBit::Normal);
    if (row.side->selectedImage)
        side->setImage(EntryArtwork::imageNamed(row.side->selectedImage), ui::ControlStateBit::Selected);
    side->setSelected(row.side->selected);
    side->setBackgroundColor(cg::Color::clearColor());
    side->setShowsTouchWhenHighlighted(true);
    side->addTarget(weakAction(row.side->action), ui::ControlEvent::TouchUpInside);
    side->setHidden(!row.hasValue);
    content->addSubview(side);
}

// The description row is the one text field of the form, with the suggestions of earlier
// descriptions in a table that opens under it.
void AddExpenseViewController::addDescriptionRow(EntryCell& cell)
{
    cell.setCellTitle(ns::localized("Beskrivning"));
    cell.setCellType(1);
    if (!m_descriptionField) {
        m_descriptionField = ui::TextField::create({ 65, 9, 250, 25 });
        m_descriptionField->setBackgroundColor(cg::Color::clearColor());
        m_descriptionField->setFont(cg::Font::fontWithName("HelveticaNeue", 17));
        m_descriptionField->setTextColor(darkGrey());
        m_descriptionField->setClearsOnBeginEditing(false);
        m_descriptionField->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        m_descriptionField->setTextAlignment(cg::TextAlignment::Left);
        m_descriptionField->setReturnKeyType(ui::ReturnKeyType::Next);
        m_descriptionField->setTag(kDescriptionField);
        m_descriptionField->setDelegate(this);
        m_descriptionField->addTarget(weakAction(&AddExpenseViewController::editDescription), ui::ControlEvent::EditingChanged);
        m_descriptionField->setAccessibilityHint(ns::localized("Beskrivning"));
        m_descriptionField->setPlaceholder(ns::localized("Beskrivning"));
    }
    if (m_tempValues.title)
        m_descriptionField->setText(*m_tempValues.title);
    auto content = cell.contentView();
    content->addSubview(m_descriptionField);
    auto suggestions = ui::TableView::create({ 50, 41, 270, 1 }, ui::TableViewStyle::Plain);
    suggestions->setTag(kSuggestionTable);
    suggestions->setHidden(true);
    suggestions->setDataSource(m_autoCompleteModel.get());
    suggestions->setDelegate(m_autoCompleteModel.get());
    suggestions->setShowsVerticalScrollIndicator(true);
    content->addSubview(suggestions);
}

void AddExpenseViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    switch (getRowIndexForIndexPath(indexPath)) {
    case FromAccount:
        showFromAccountPicker();
        break;
    case ToAccount:
        showToAccountPicker();
        break;
    case Category:
        showCategoryPicker();
        break;
    case Description:
        showDescription();
        break;
    case Amount:
        showKeyPad();
        break;
    case Date:
        showDatePicker();
        break;
    case Repeat:
        showRecurrenceEditor();
        break;
    case EndDate:
        showEndDatePicker();
        break;
    default:
        break;
    }
}

// --- Opening the inputs ---

void AddExpenseViewController::becomeFirstResponderOf(int tag)
{
    if (auto* view = viewWithTag(tag))
        view->becomeFirstResponder();
}

void AddExpenseViewController::selectRow(int rowId, ui::TableViewScrollPosition position, bool animated)
{
    if (auto path = indexPathForRowID(rowId))
        m_myTableView->selectRowAtIndexPath(path, animated, position);
}

void AddExpenseViewController::showFromAccountPicker()
{
    becomeFirstResponderOf(kFromButton);
    refreshFromAccountPicker();
    selectRow(FromAccount, ui::TableViewScrollPosition::Top, true);
}

void AddExpenseViewController::refreshFromAccountPicker()
{
    if (!m_fromAccountPicker)
        return;
    if (!m_tempValues.fromaccount) {
        m_fromAccountPicker->selectPrimaryAccount();
    } else {
        m_selectedFromAccount = m_tempValues.fromaccount;
        m_fromAccountPicker->selectAccount(m_selectedFromAccount);
    }
}

void AddExpenseViewController::showToAccountPicker()
{
    becomeFirstResponderOf(kToButton);
    refreshToAccountPicker();
    selectRow(ToAccount, ui::TableViewScrollPosition::Bottom, true);
}

void AddExpenseViewController::refreshToAccountPicker()
{
    if (!m_toAccountPicker)
        return;
    if (!m_tempValues.toaccount) {
        if (m_selectedFromAccount || m_tempValues.fromaccount)
            m_toAccountPicker->excludeAccount(m_selectedFromAccount ? m_selectedFromAccount : m_tempValues.fromaccount);
        m_toAccountPicker->selectPrimaryAccount();
    } else {
        m_selectedToAccount = m_tempValues.toaccount;
        if (!m_selectedFromAccount)
            m_selectedFromAccount = m_tempValues.fromaccount;
        m_toAccountPicker->excludeAccount(m_selectedFromAccount);
        m_toAccountPicker->selectAccount(m_selectedToAccount);
    }
}

void AddExpenseViewController::accountPickerSelectedAccount(AccountPicker& picker, const std::shared_ptr<KxAccount>& account)
{
    if (picker.tag() == kToPicker) {
        bool changed = m_tempValues.toaccount != account;
        m_tempValues.toaccount = account;
        m_selectedToAccount = account;
        setToAccountLabel();
        if (changed && !m_buildingRows)
            expenseHasChanged();
    } else if (picker.tag() == kFromPicker) {
        bool changed = m_tempValues.fromaccount != account;
        m_tempValues.fromaccount = account;
        m_selectedFromAccount = account;
        if (m_selectedToAccount == account) {
            m_selectedToAccount = nullptr;
            m_tempValues.toaccount = nullptr;
            setToAccountLabel();
        }
        if (m_toAccountPicker)
            m_toAccountPicker->excludeAccount(account);
        setFromAccountLabel();
        setHidden(viewWithTag(kTransferSwitch), false);
        if (changed && !m_buildingRows)
            expenseHasChanged();
    }
}

void AddExpenseViewController::setFromAccountLabel()
{
    const auto& account = m_tempValues.fromaccount;
    setLabel(viewWithTag(kFromLabel), account ? account->title().value_or("") : ns::localized("Välj konto"), account ? darkGrey() : lightGrey());
}

void AddExpenseViewController::setToAccountLabel()
{
    const auto& account = m_tempValues.toaccount;
    setLabel(viewWithTag(kToLabel), account ? account->title().value_or("") : ns::localized("Välj mottagarkonto"),
        account ? darkGrey() : lightGrey());
}

void AddExpenseViewController::toggleAccountTransfer()
{
    auto* toggle = dynamic_cast<ui::Control*>(viewWithTag(kTransferSwitch));
    bool wasOn = toggle ? toggle->isSelected() : m_showToAccount;
    if (toggle)
        toggle->setSelected(!wasOn);
    m_myTableView->beginUpdates();
    if (!wasOn) {
        m_showToAccount = true;
        m_showCategory = false;
        auto categoryPath = indexPathForRowID(Category);
        initFields();
        if (categoryPath)
            m_myTableView->deleteRowsAtIndexPaths({ *categoryPath }, ui::TableViewRowAnimation::Bottom);
        if (auto toPath = indexPathForRowID(ToAccount))
            m_myTableView->insertRowsAtIndexPaths({ *toPath }, ui::TableViewRowAnimation::Top);
    } else {
        m_showToAccount = false;
        m_showCategory = true;
        m_selectedToAccount = nullptr;
        m_tempValues.toaccount = nullptr;
        if (auto category = m_tempValues.category) {
            m_tempValues.category = nullptr;
            if (category->categoryType().value_or(0) == 2) {
                m_selectedExpenseCategory = nullptr;
            } else {
                if (m_currentExpense)
                    m_selectedExpenseCategory = m_currentExpense->category();
                else if (m_recurringEvent)
                    m_selectedExpenseCategory = m_recurringEvent->category();
                m_tempValues.category = m_selectedExpenseCategory;
            }
        }
        // A transfer edited back into an expense carries no category until one is chosen.
        if (m_selectedExpenseCategory && m_selectedExpenseCategory->categoryType().value_or(0) == 2)
            m_selectedExpenseCategory = nullptr;
        auto toPath = indexPathForRowID(ToAccount);
        initFields();
        if (toPath)
            m_myTableView->deleteRowsAtIndexPaths({ *toPath }, ui::TableViewRowAnimation::Top);
        if (auto categoryPath = indexPathForRowID(Category))
            m_myTableView->insertRowsAtIndexPaths({ *categoryPath }, ui::TableViewRowAnimation::Bottom);
    }
    m_myTableView->endUpdates();
    m_myTableView->layoutIfNeeded();
    expenseHasChanged();
    if (!wasOn)
        showToAccountPicker();
}

void AddExpenseViewController::showDatePicker()
{
    if (!m_tempValues.date)
        return;
    if (!m_datePicker->pickerDate() || *m_datePicker->pickerDate() != *m_tempValues.date)
        m_datePicker->setPickerDate(*m_tempValues.date);
    becomeFirstResponderOf(kDateButton);
    selectRow(Date, ui::TableViewScrollPosition::Top, true);
}

void AddExpenseViewController::customDatePicker(CustomDatePicker& picker, ns::Date date)
{
    if (picker.tag() == kDatePicker) {
        m_tempValues.date = date;
        m_tempValues.startDate = date;
        if (m_tempValues.endDate && !(*m_tempValues.endDate > date))
            clearEndDatePicker();
        setLabel(viewWithTag(kDateLabel), formattedDate(date), darkGrey());
    } else if (picker.tag() == kEndDatePicker) {
        m_tempValues.endDate = date;
        setLabel(viewWithTag(kEndDateLabel), formattedDate(date), darkGrey());
        setHidden(viewWithTag(kEndDateClear), false);
    }
    expenseHasChanged();
}

void AddExpenseViewController::showEndDatePicker()
{
    if (!m_datePickerEnd)
        return;
    if (!m_tempValues.endDate) {
        auto start = m_tempValues.date ? *m_tempValues.date : m_datePicker->pickerDate().value_or(ns::Date::now());
        m_datePickerEnd->setDate(start, true);
    } else {
        m_datePickerEnd->setDateBoundries(m_tempValues.date.value_or(*m_tempValues.endDate), true);
        m_datePickerEnd->setPickerDate(*m_tempValues.endDate);
    }
    becomeFirstResponderOf(kEndDateButton);
    selectRow(EndDate, ui::TableViewScrollPosition::Top, false);
}

void AddExpenseViewController::clearEndDatePicker()
{
    m_tempValues.endDate.reset();
    setLabel(viewWithTag(kEndDateLabel), ns::localized("Inget slutdatum"), lightGrey());
    setHidden(viewWithTag(kEndDateClear), true);
    if (auto* button = viewWithTag(kEndDateButton))
        button->resignFirstResponder();
    if (auto path = indexPathForRowID(EndDate))
        m_myTableView->deselectRowAtIndexPath(*path, true);
    expenseHasChanged();
}

void AddExpenseViewController::showCategoryPicker()
{
    becomeFirstResponderOf(kCategoryButton);
    refreshCategoryPicker();
    selectRow(Category, ui::TableViewScrollPosition::Bottom, true);
}

void AddExpenseViewController::refreshCategoryPicker()
{
    if (!m_tempValues.category) {
        m_categoryPickerView->setCurrentExpenseCategory(nullptr);
    } else {
        m_selectedExpenseCategory = m_tempValues.category;
        m_categoryPickerView->setCurrentExpenseCategory(m_selectedExpenseCategory);
    }
    m_categoryPickerView->refreshPicker();
}

void AddExpenseViewController::categoryChanged()
{
    m_tempValues.category = nullptr;
    auto current = m_categoryPickerView->currentExpenseCategory();
    m_selectedExpenseCategory = current;
    if (current) {
        m_tempValues.category = current;
        setHidden(viewWithTag(kCategoryClear), false);
    }
    setCategoryButtonLabel();
    // Only an edited transaction counts a category change as a change of its own (when the
    // category differs from the stored one); a new transaction still needs an amount.
    if (m_currentExpense && current != m_currentExpense->category())
        expenseHasChanged();
}

void AddExpenseViewController::categoryCleared()
{
    bool had = m_tempValues.category != nullptr;
    m_tempValues.category = nullptr;
    m_selectedExpenseCategory = nullptr;
    setCategoryButtonLabel();
    setHidden(viewWithTag(kCategoryClear), true);
    if (had)
        expenseHasChanged();
}

void AddExpenseViewController::clearCategory()
{
    if (auto* button = viewWithTag(kCategoryButton); button && button->isFirstResponder())
        button->resignFirstResponder();
    bool had = m_tempValues.category != nullptr;
    m_tempValues.category = nullptr;
    m_selectedExpenseCategory = nullptr;
    m_categoryPickerView->setCurrentExpenseCategory(nullptr);
    setCategoryButtonLabel();
    setHidden(viewWithTag(kCategoryClear), true);
    if (auto path = indexPathForRowID(Category)) {
        m_myTableView->deselectRowAtIndexPath(*path, false);
        m_myTableView->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, true);
    }
    if (had)
        expenseHasChanged();
}

void AddExpenseViewController::setCategoryButtonLabel()
{
    const auto& category = m_tempValues.category;
    setLabel(viewWithTag(kCategoryLabel), categoryText(category), category ? darkGrey() : lightGrey());
    if (auto* amount = dynamic_cast<ui::Label*>(viewWithTag(kAmountLabel))) {
        if (!category)
            amount->setTextColor(darkGrey());
        else if (category->categoryType().value_or(0) == 0)
            amount->setTextColor(cg::Color::colorWithRed(0.8, 0.4, 0.4));
        else
            amount->setTextColor(cg::Color::colorWithRed(0.4, 0.8, 0.4));
    }
}

void AddExpenseViewController::showDescription()
{
    selectRow(Description, ui::TableViewScrollPosition::Top, true);
    if (m_descriptionField && !m_descriptionField->isFirstResponder())
        m_descriptionField->becomeFirstResponder();
}

void AddExpenseViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    if (field.tag() == kDescriptionField)
        showDescription();
}

void AddExpenseViewController::textFieldDidEndEditing(ui::TextField& field)
{
    if (field.tag() == kDescriptionField)
        toggleAutoCompleteTable(false);
}

bool AddExpenseViewController::textFieldShouldReturn(ui::TextField&)
{
    showKeyPad();
    return true;
}

void AddExpenseViewController::editDescription()
{
    if (m_isAutocompleted) {
        m_isAutocompleted = false;
        return;
    }
    if (!m_descriptionField)
        return;
    auto text = m_descriptionField->text();
    m_tempValues.title = text;
    if (text.empty())
        toggleAutoCompleteTable(false);
    else
        m_autoCompleteModel->setSearchString(text);
    expenseHasChanged();
}

void AddExpenseViewController::autoCompleteSearchCompleted(bool found)
{
    toggleAutoCompleteTable(found && m_tempValues.title && !m_tempValues.title->empty());
}

void AddExpenseViewController::autoCompleteSelectedObject(const cd::ObjectID& objectID)
{
    m_isAutocompleted = true;
    std::shared_ptr<Expense> chosen;
    if (auto found = DataAccess::init()->getExpenseObjectsFromObjectIDs(std::vector<cd::ObjectID> { objectID }); found && !found->empty())
        chosen = found->back();
    if (!chosen) {
        m_isAutocompleted = false;
        toggleAutoCompleteTable(false);
        return;
    }
    m_tempValues.title = chosen->title().value_or("");
    if (m_descriptionField) {
        m_descriptionField->setText(*m_tempValues.title);
        // Setting the text from code sends no editing event: nothing is left to consume the flag.
        m_isAutocompleted = false;
    }
    if (!m_tempValues.category && chosen->category()) {
        m_tempValues.category = chosen->category();
        refreshCategoryPicker();
        categoryChanged();
        if (m_tempValues.isRecurring)
            if (auto path = indexPathForRowID(Category))
                m_myTableView->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, true);
    }
    expenseHasChanged();
    toggleAutoCompleteTable(false);
}

void AddExpenseViewController::toggleAutoCompleteTable(bool show)
{
    auto* table = dynamic_cast<ui::TableView*>(viewWithTag(kSuggestionTable));
    if (!table)
        return;
    if (show && m_isDescriptionSelected) {
        table->reloadData();
        return;
    }
    if (!show && !m_isDescriptionSelected)
        return;
    auto options = ui::AnimationOption::AllowUserInteraction | ui::AnimationOption::CurveEaseIn;
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    auto tableRef = std::static_pointer_cast<ui::TableView>(table->sharedFromThis());
    if (show) {
        table->setHidden(false);
        table->setAlpha(0);
        ui::View::animateWithDuration(0.3, 0, options, [tableRef] {
            tableRef->setAlpha(1);
            tableRef->setFrame({ 50, 41, 270, 116 });
        }, [weak](bool) {
            if (auto self = weak.lock())
                self->m_isAutocompleteTableVisible = true;
        });
        m_isDescriptionSelected = true;
        m_myTableView->beginUpdates();
        m_myTableView->endUpdates();
        m_myTableView->setScrollEnabled(false);
        selectRow(Description, ui::TableViewScrollPosition::Top, true);
    } else {
        ui::View::animateWithDuration(0.3, 0, options, [tableRef] {
            tableRef->setFrame({ 50, 41, 270, 1 });
            tableRef->setAlpha(0);
        }, [weak, tableRef](bool) {
            if (auto self = weak.lock())
                self->m_isAutocompleteTableVisible = false;
            tableRef->setHidden(true);
        });
        m_isDescriptionSelected = false;
        m_myTableView->beginUpdates();
        m_myTableView->endUpdates();
        m_myTableView->setScrollEnabled(true);
    }
    table->reloadData();
}

void AddExpenseViewController::showKeyPad()
{
    becomeFirstResponderOf(kAmountButton);
    selectRow(Amount, ui::TableViewScrollPosition::Top, true);
}

void AddExpenseViewController::keyPadAmountChanged(KeyPad&, const std::string& amountText, double value)
{
    if (auto* label = dynamic_cast<ui::Label*>(viewWithTag(kAmountLabel)))
        label->setText(amountText);
    // Loading the stored amount into the keypad reports it back; only a new value is a change.
    bool changed = m_tempValues.amount != value;
    m_tempValues.amount = value;
    if (changed)
        expenseHasChanged();
}

void AddExpenseViewController::keyPadDoneKeypress()
{
    if (auto* button = viewWithTag(kAmountButton))
        button->resignFirstResponder();
}

void AddExpenseViewController::showRecurrenceEditor()
{
    if (!m_recurrencePickerView)
        return;
    becomeFirstResponderOf(kRepeatButton);
    recurrencePatternChanged();
    selectRow(Repeat, ui::TableViewScrollPosition::Top, true);
}

void AddExpenseViewController::recurrencePatternChanged()
{
    if (!m_recurrencePickerView)
        return;
    m_tempValues.isRecurring = true;
    m_tempValues.position = static_cast<int>(m_recurrencePickerView->intervalPosition());
    m_tempValues.frequency = static_cast<int>(m_recurrencePickerView->intervalFrequence());
    m_tempValues.periodType = static_cast<int>(m_recurrencePickerView->intervalType());
    setLabel(viewWithTag(kRepeatLabel), m_recurrencePickerView->recurrenceTitle(), darkGrey());
    setHidden(viewWithTag(kRepeatClear), false);
    expenseHasChanged();
    if (!m_isStopPickerVisible && m_myTableView) {
        m_showEndDate = true;
        m_isStopPickerVisible = true;
        initFields();
        m_myTableView->beginUpdates();
        if (auto path = indexPathForRowID(EndDate))
            m_myTableView->insertRowsAtIndexPaths({ *path }, ui::TableViewRowAnimation::Top);
        m_myTableView->endUpdates();
        if (auto path = indexPathForRowID(EndDate))
            m_myTableView->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Bottom, true);
    }
}

void AddExpenseViewController::clearRecurrencePicker()
{
    clearEndDatePicker();
    m_recurrencePickerView->clearSelection();
    setLabel(viewWithTag(kRepeatLabel), ns::localized("Upprepa"), lightGrey());
    m_tempValues.periodType.reset();
    m_tempValues.frequency.reset();
    m_tempValues.position.reset();
    m_tempValues.endDate.reset();
    m_tempValues.isRecurring = false;
    if (m_isStopPickerVisible) {
        auto path = indexPathForRowID(EndDate);
        m_showEndDate = false;
        m_isStopPickerVisible = false;
        initFields();
        m_myTableView->beginUpdates();
        if (path)
            m_myTableView->deleteRowsAtIndexPaths({ *path }, ui::TableViewRowAnimation::Top);
        m_myTableView->endUpdates();
        if (auto repeat = indexPathForRowID(Repeat))
            m_myTableView->deselectRowAtIndexPath(*repeat, false);
    }
    setHidden(viewWithTag(kRepeatClear), true);
    if (auto* button = viewWithTag(kRepeatButton))
        button->resignFirstResponder();
    expenseHasChanged();
}

// --- Validation and saving ---

void AddExpenseViewController::expenseHasChanged()
{
    if (m_btnUpdate && !m_loadingStoredValues)
        m_btnUpdate->setEnabled(true);
}

void AddExpenseViewController::resignTextFieldResponders()
{
    for (int tag : kInputButtonTags)
        if (auto* view = viewWithTag(tag))
            view->resignFirstResponder();
}

void AddExpenseViewController::showMissing(const std::string& message)
{
    ui::AlertView::create(ns::localized("Uppgifter saknas"), message, {}, ns::localized("Ok"))->show();
}

void AddExpenseViewController::showError()
{
    ui::AlertView::create(ns::localized("Fel!"), ns::localized("Transaktionen kunde inte sparas."), {}, ns::localized("Ok"))->show();
}

bool AddExpenseViewController::validateFields()
{
    if (!m_selectedExpenseCategory && !m_showToAccount) {
        showMissing(ns::localized("Du måste ange en kategori."));
        return false;
    }
    // A transfer without its to-account would be stored as an expense without a category.
    if (m_showToAccount && !m_tempValues.toaccount) {
        showMissing(ns::localized("Du måste ange ett mottagarkonto."));
        return false;
    }
    if (!m_tempValues.amount || *m_tempValues.amount == 0.0) {
        showMissing(ns::localized("Du måste ange ett belopp."));
        return false;
    }
    return true;
}

void AddExpenseViewController::saveExpense()
{
    if (!validateFields())
        return;
    auto data = DataAccess::init();
    if (!m_showToAccount)
        m_tempValues.toaccount = nullptr;
    else if (m_tempValues.toaccount)
        m_tempValues.category = data->transferCategory();
    const auto& v = m_tempValues;
    if (!m_currentExpense && !m_recurringEvent) {
        bool saved = false;
        if (!v.isRecurring) {
            saved = data->addTransaction(v.title, v.amount.value_or(0), v.category, v.date.value_or(ns::Date::now()), nullptr,
                v.fromaccount, v.toaccount);
        } else {
            saved = data->addRecurringTransaction(v.title, v.amount, v.category, v.startDate, v.endDate, v.frequency,
                v.periodType, v.position, v.fromaccount, v.toaccount);
        }
        if (!saved) {
            showError();
            return;
        }
        dismissDialog(true);
        return;
    }
    if (m_recurringEvent && !m_currentExpense) {
        std::weak_ptr<ui::ActionSheetDelegate> delegate = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
        m_updateSheet = ui::ActionSheet::create(ns::localized("Uppdatera återkommande transaktion"), delegate, ns::localized("Avbryt"),
            ns::localized("Uppdatera alla"), { ns::localized("Uppdatera framtida") });
        m_updateSheet->setTag(kUpdateSheet);
        ui::View* host = view().get();
        if (auto* parent = parentViewController(); parent && parent->parentViewController())
            host = parent->parentViewController()->view().get();
        else if (parent)
            host = parent->view().get();
        m_updateSheet->showInView(host);
        return;
    }
    if (!data->updateTransaction(m_currentExpense, v.fromaccount, v.toaccount, v.title, v.amount.value_or(0), v.category,
            v.date.value_or(ns::Date::now()), m_currentExpense->recurringEvent())) {
        showError();
        return;
    }
    dismissDialog(false);
}

void AddExpenseViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index)
{
    if (sheet.tag() != kUpdateSheet)
        return;
    if (index == sheet.destructiveButtonIndex())
        saveRecurringTransaction(true);
    else if (index != sheet.cancelButtonIndex())
        saveRecurringTransaction(false);
}

void AddExpenseViewController::saveRecurringTransaction(bool clearPrevious)
{
    auto data = DataAccess::init();
    if (m_showToAccount && m_tempValues.toaccount)
        m_tempValues.category = data->transferCategory();
    if (!m_tempValues.fromaccount) {
        auto primary = m_showToAccount ? nullptr : data->getPrimaryAccount();
        if (!primary) {
            showError();
            return;
        }
        m_tempValues.fromaccount = primary;
    }
    // A schedule whose repeat row was cleared has no rule: the data layer refuses it.
    const auto& v = m_tempValues;
    if (!data->updateRecurringTransaction(m_recurringEvent, v.title, v.amount, v.category, v.startDate, v.endDate, v.frequency,
            v.periodType, v.position, v.fromaccount, v.toaccount, clearPrevious)) {
        showError();
        return;
    }
    dismissDialog(false);
}

void AddExpenseViewController::iCloudRefresh()
{
    if (m_currentExpense && m_currentExpense->isDeleted()) {
        dismissDialog(false);
        return;
    }
    if (m_selectedExpenseCategory && m_selectedExpenseCategory->isDeleted())
        m_categoryPickerView->setCurrentExpenseCategory(nullptr);
    m_categoryPickerView->reset();
}

// --- Keyboard ---

void AddExpenseViewController::keyboardWillShow(const ns::Notification& notification)
{
    if (m_keyboardShown || !m_myTableView)
        return;
    m_keyboardShown = true;
    auto info = ui::KeyboardInfo::from(notification);
    if (!info)
        return;
    auto* superview = m_myTableView->superview();
    auto keyboard = superview ? superview->convertRectFromView(info->frameEnd, nullptr) : info->frameEnd;
    auto frame = m_myTableView->frame();
    m_keyboardOverlap = std::max(0.0, frame.origin.y + frame.size.height - keyboard.origin.y);
    if (m_keyboardOverlap == 0)
        return;
    double height = keyboard.size.height;
    double duration = info->animationDuration;
    double delay = 0;
    if (height > 0) {
        delay = (1 - m_keyboardOverlap / height) * duration;
        duration = duration * m_keyboardOverlap / height;
    }
    frame.size.height -= m_keyboardOverlap;
    auto table = m_myTableView;
    ui::View::animateWithDuration(duration, delay, ui::AnimationOption::BeginFromCurrentState, [table, frame] { table->setFrame(frame); });
    m_keyboardHeight = height;
}

void AddExpenseViewController::keyboardWillHide(const ns::Notification& notification)
{
    if (!m_keyboardShown || !m_myTableView)
        return;
    m_keyboardShown = false;
    if (m_keyboardOverlap == 0)
        return;
    auto info = ui::KeyboardInfo::from(notification);
    double duration = info ? info->animationDuration : ui::KeyboardInfo::kAnimationDuration;
    if (m_keyboardHeight > 0)
        duration *= m_keyboardOverlap / m_keyboardHeight;
    auto frame = m_myTableView->frame();
    frame.size.height += m_keyboardOverlap;
    auto table = m_myTableView;
    // The rows that come back into sight are laid out once the table has its full height.
    ui::View::animateWithDuration(duration, 0, ui::AnimationOption::BeginFromCurrentState, [table, frame] { table->setFrame(frame); },
        [table](bool) {
            table->setNeedsLayout();
            table->layoutIfNeeded();
        });
}
