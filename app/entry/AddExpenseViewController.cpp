/*
 * Runs the form for a new transaction, a stored expense or a recurring event, chosen by whether
 * m_currentExpense or m_recurringEvent is set when the view loads. viewDidLoad sets defaults, lets
 * setupMode choose the bar buttons, copies stored values into m_tempValues and only then makes the
 * pickers, because the flags set on the way decide which pickers exist. Afterwards a cloud refresh
 * notification either closes the form, if its expense was deleted, or resets the category picker.
 */
#include "AddExpenseViewController.h"

#include "CustomDatePicker.h"
#include "KeyPad.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/NotificationNames.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>
#include <foundation/DateFormatter.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <shell/RootViewController.h>
#include <uikit/BarButtonItem.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

std::shared_ptr<AddExpenseViewController> AddExpenseViewController::create() { return std::make_shared<AddExpenseViewController>(); }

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
    // The recurrence and end date pickers are made only when the repeat row is shown, so they can
    // be null even after the view has loaded.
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

// The factory keeps no form of its own: each call makes a new one that the caller owns.
void AddExpenseViewController::installNewTransactionFactory()
{
    RootViewController::setNewTransactionFactory([] { return AddExpenseViewController::create(); });
}

// isViewLoaded is asked first because view() would load a missing view, which must not happen when
// the destructor looks for the suggestion table of a form that was never shown.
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
    // Added before the table and so lying beneath it; the table's clear background lets this 50
    // point strip show through at the left edge.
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
    // Made here and not with the pickers in initPickers, because the loaders run before that and
    // already pass the amount to the keypad.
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
    // Starting values for all modes. They have to come before setupMode and the loaders, which
    // overwrite some of them and fill the m_tempValues emptied here.
    m_isStopPickerVisible = true;
    m_isDescriptionSelected = false;
    m_isAutocompleted = false;
    m_showFromAccount = false;
    m_showToAccount = false;
    m_showCategory = true;
    m_showRepeat = true;
    m_showEndDate = false;
    m_tempValues = {};

    int accounts = DataAccess::init()->getNumberOfAccounts();
    setupMode(accounts);
    if (m_currentExpense)
        loadExpenseValues(accounts);
    if (m_recurringEvent)
        loadRecurringEventValues(accounts);
    // Comes after the loaders because it reads m_showRepeat, and before showStoredRecurrence
    // because that uses the recurrence picker made here.
    initPickers();
    initFields();
    if (m_recurringEvent)
        showStoredRecurrence();
    // Registered after initPickers, since iCloudRefresh works on the category picker.
    m_observers.push_back(
        center.addObserver(notification_names::kCloudRefresh, nullptr, [this](const ns::Notification&) { iCloudRefresh(); }));
    m_observers.push_back(
        center.addObserver(notification_names::kResignActive, nullptr, [this](const ns::Notification&) { resignTextFieldResponders(); }));
}

// Chooses between editing and creating. Editing gets an update button and returns early, so the
// cancel button and the current date are set for a new transaction only.
void AddExpenseViewController::setupMode(int accounts)
{
    // The bar buttons act on the form through a weak reference: the navigation bar may keep its
    // items a little longer than the form lives.
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    auto save = [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->saveExpense();
    };
    // Ctrl+S saves, and so does Return once no row has the focus (after the keypad's "Klar").
    auto saveItem = [&save](const std::string& title) {
        auto item = ui::BarButtonItem::create(title, ui::BarButtonItemStyle::Done, save);
        item->addKeyEquivalent(ui::Key::Save);
        item->addKeyEquivalent(ui::Key::Return);
        item->setEnabled(false);
        return item;
    };
    if (m_currentExpense || m_recurringEvent) {
        m_btnUpdate = saveItem(ns::localized("Uppdatera"));
        navigationItem()->setRightBarButtonItem(m_btnUpdate);
        navigationItem()->setTitle(ns::localized("Info"));
        return;
    }
    // With one account the primary account is filled in but its row stays hidden, as there is
    // nothing to choose from; with two or more the row is shown. With none, no from-account is
    // set.
    if (accounts != 0) {
        if (auto primary = DataAccess::init()->getPrimaryAccount())
            m_tempValues.fromaccount = primary;
        m_showFromAccount = accounts >= 2;
    }
    auto cancel = ui::BarButtonItem::create(ns::localized("Avbryt"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancelAddExpense();
    });
    cancel->setKeyEquivalent(ui::Key::Escape);
    navigationItem()->setLeftBarButtonItem(cancel);
    setTitle(ns::localized("Ny transaktion"));
    m_btnUpdate = saveItem(ns::localized("Spara"));
    navigationItem()->setRightBarButtonItem(m_btnUpdate);
    m_tempValues.date = ns::Date::now();
    // One reading of the clock serves both fields, so the two dates start out equal.
    m_tempValues.startDate = m_tempValues.date;
    m_isStopPickerVisible = false;
    m_showRepeat = true;
    m_showEndDate = false;
}

// Fills m_tempValues from the stored expense, which is only read here. An expense without a
// from-account gets the primary account, if there is one.
void AddExpenseViewController::loadExpenseValues(int accounts)
{
    const auto& expense = m_currentExpense;
    if (auto from = expense->fromAccount())
        m_tempValues.fromaccount = from;
    else if (auto primary = DataAccess::init()->getPrimaryAccount())
        m_tempValues.fromaccount = primary;
    // A to-account makes the expense a transfer, and the to-account row then takes the place of
    // the category row.
    if (auto to = expense->toAccount()) {
        m_tempValues.toaccount = to;
        m_showToAccount = true;
        m_showCategory = false;
    }
    m_tempValues.title = expense->title();
    m_tempValues.category = expense->category();
    // Kept beside the copy in m_tempValues; iCloudRefresh asks this one whether the category has
    // been deleted.
    m_selectedExpenseCategory = expense->category();
    m_tempValues.date = expense->date();
    m_tempValues.startDate = expense->date();
    m_tempValues.amount = expense->amount();
    // The keypad is given a plain number, so a missing amount is passed as 0.
    m_keyPad->setAmount(expense->amount().value_or(0));
    m_showFromAccount = accounts >= 2;
    if (auto event = expense->recurringEvent()) {
        m_tempValues.isRecurring = true;
        m_tempValues.recurringEventOfExpense = event;
    }
    m_showEndDate = false;
    // With this flag off, initPickers makes neither a recurrence picker nor an end date picker.
    m_showRepeat = false;
}

// Fills the form from the recurring event in the way loadExpenseValues does from an expense, but
// without falling back to the primary account. It turns the repeat and end date rows on, so the
// pickers that showStoredRecurrence needs will be made.
void AddExpenseViewController::loadRecurringEventValues(int accounts)
{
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
    // The event's start serves as both dates; without one, both keep the values they had.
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

// Needs a recurring event and the picker from initPickers, both used directly. A missing
// frequency, period type or position is replaced by 1, 16 or 1.
void AddExpenseViewController::showStoredRecurrence()
{
    m_recurrencePickerView->setSelection(m_recurringEvent->frequency().value_or(1), m_recurringEvent->periodType().value_or(16),
        m_recurringEvent->position().value_or(1));
    // Showing the stored rule reports it back; that is not a change of the user's.
    m_loadingStoredValues = true;
    m_recurrencePickerView->refreshRecurrenceTitle();
    // Cleared at once, so that later reports from the picker count as the user's changes again.
    m_loadingStoredValues = false;
}

void AddExpenseViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Only a new transaction opens the category picker by itself, and only with the setting on.
    // The test runs on each appearance of the form, not just the first.
    if (!m_currentExpense && !m_recurringEvent && CommonTools::isCategoryOnNewExpense())
        showCategoryPicker();
}

void AddExpenseViewController::initPickers()
{
    // The date and end date pickers share a class and a delegate; their different tags tell them
    // apart.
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

// The modal way is used by cancelAddExpense, the other by iCloudRefresh for a deleted expense,
// where the form is popped from its navigation stack. Without a navigation controller the second
// way does nothing.
void AddExpenseViewController::dismissDialog(bool modal)
{
    if (modal) {
        dismissViewControllerAnimated(true);
    } else if (auto* navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}

void AddExpenseViewController::cancelAddExpense() { dismissDialog(true); }

std::string AddExpenseViewController::formattedDate(ns::Date date) const
{
    // The localized string is the date pattern itself, so each language can set its own order and
    // form of the date.
    ns::DateFormatter formatter(ns::localized("ADDEXPENSEDATEFORMAT"));
    return ns::capitalized(formatter.stringFromDate(date));
}

// --- Following the store ---

void AddExpenseViewController::iCloudRefresh()
{
    // A deleted expense has nothing left to edit, so the form closes and returns before the
    // pickers are touched.
    if (m_currentExpense && m_currentExpense->isDeleted()) {
        dismissDialog(false);
        return;
    }
    if (m_selectedExpenseCategory && m_selectedExpenseCategory->isDeleted())
        m_categoryPickerView->setCurrentExpenseCategory(nullptr);
    // Runs whether or not a deleted category was cleared from the picker just before.
    m_categoryPickerView->reset();
}
