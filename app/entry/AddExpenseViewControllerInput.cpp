// The input handlers of AddExpenseViewController: opening each row's input view (by a tap or by
// the keyboard's Tab) and taking what the account, category, date and recurrence wheels and the
// amount keypad report into the entered values, the transfer switch among them.

#include "AddExpenseViewController.h"

#include "AddExpenseViewControllerSupport.h"
#include "CustomDatePicker.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <uikit/Control.h>
#include <uikit/Label.h>

#include <algorithm>

using add_expense_detail::categoryText;
using add_expense_detail::darkGrey;
using add_expense_detail::lightGrey;
using add_expense_detail::setHidden;
using add_expense_detail::setLabel;

// --- Opening the inputs ---

void AddExpenseViewController::becomeFirstResponderOf(int tag)
{
    // The row is remembered only when the view exists and accepts the focus, so a refused focus
    // leaves Tab's starting point where it was.
    if (auto* view = viewWithTag(tag); view && view->becomeFirstResponder())
        rememberFocusedTag(tag);
}

void AddExpenseViewController::rememberFocusedTag(int tag)
{
    // Only rows now in m_fields are compared, so a tag that belongs to none of them changes
    // nothing. For example, kAmountButton makes Amount the remembered row.
    for (int rowId : m_fields) {
        if (inputTagOfRow(rowId) == tag)
            m_lastFocusedRow = rowId;
    }
}

void AddExpenseViewController::selectRow(int rowId, ui::TableViewScrollPosition position, bool animated)
{
    // A row that is not in the form at the moment has no path, and the call then does nothing.
    if (auto path = indexPathForRowID(rowId))
        m_myTableView->selectRowAtIndexPath(path, animated, position);
}

// --- The keyboard's walk through the rows ---

int AddExpenseViewController::inputTagOfRow(int rowId)
{
    switch (rowId) {
    case FromAccount:
        return kFromButton;
    case ToAccount:
        return kToButton;
    case Category:
        return kCategoryButton;
    case Description:
        return kDescriptionField;
    case Amount:
        return kAmountButton;
    case Date:
        return kDateButton;
    case Repeat:
        return kRepeatButton;
    case EndDate:
        return kEndDateButton;
    default:
        return 0;
    }
}

// Asks the input view of each shown row in turn. A row whose view can't be found is passed over,
// so the result can be nullopt although the form has rows.
std::optional<int> AddExpenseViewController::focusedRow() const
{
    for (int rowId : m_fields) {
        if (auto* view = viewWithTag(inputTagOfRow(rowId)); view && view->isFirstResponder())
            return rowId;
    }
    return std::nullopt;
}

bool AddExpenseViewController::keyPressed(ui::Key key)
{
    // Keeps the form alive until the call returns, even if a handler lets go of the last other
    // reference to it.
    auto protector = sharedFromThis();
    switch (key) {
    case ui::Key::Tab:
    case ui::Key::BackTab:
        if (walkRows(key))
            return true;
        break;
    case ui::Key::Delete:
    case ui::Key::Backspace:
        // clearRow returns false for a row that is empty or can't be cleared, and the key then
        // goes on to the base class.
        if (auto row = focusedRow(); row && clearRow(*row))
            return true;
        break;
    case ui::Key::Toggle:
        // The transfer switch, wherever the focus is (its row may be scrolled away).
        if (m_showFromAccount && m_tempValues.fromaccount) {
            // The condition is the one under which the switch can be used: a from-account row that
            // is shown and holds an account. Otherwise the key goes to the base class.
            toggleAccountTransfer();
            return true;
        }
        break;
    default:
        break;
    }
    return ui::ViewController::keyPressed(key);
}

// Each case tests its value before the reset, so an empty row returns false and reports no change.
// Only the reset methods are used here, because clearCategory, clearRecurrencePicker and
// clearEndDatePicker also give up the focus.
bool AddExpenseViewController::clearRow(int rowId)
{
    switch (rowId) {
    case Category:
        if (!m_tempValues.category)
            return false;
        resetCategory();
        break;
    case Repeat:
        if (!m_tempValues.isRecurring)
            return false;
        resetRecurrence();
        break;
    case EndDate:
        if (!m_tempValues.endDate)
            return false;
        resetEndDate();
        break;
    default:
        return false;
    }
    // The keyboard stays on the row it cleared, so that what is typed next goes on from there
    // (Tab to the next row, a turn of its wheels choosing anew); the wheels go back where an
    // empty row's start.
    focusRow(rowId);
    return true;
}

bool AddExpenseViewController::walkRows(ui::Key key)
{
    auto current = focusedRow();
    // With no row open (its wheels just put away) Tab goes on from the row that was.
    if (!current)
        current = m_lastFocusedRow;
    // The remembered row may have left the form since, as the end-date row does when the
    // recurrence is cleared. It is then not found, and false leaves the key to the base class.
    auto found = current ? std::find(m_fields.begin(), m_fields.end(), *current) : m_fields.end();
    if (found == m_fields.end())
        return false;
    auto count = static_cast<std::ptrdiff_t>(m_fields.size());
    std::ptrdiff_t step = key == ui::Key::Tab ? 1 : -1;
    // C++ keeps the sign of a remainder, hence the added count. With 6 rows, Tab on index 5 gives
    // (6 % 6 + 6) % 6 = 0, and Shift+Tab on index 0 gives (-1 % 6 + 6) % 6 = 5.
    std::ptrdiff_t next = ((found - m_fields.begin() + step) % count + count) % count;
    focusRow(m_fields[static_cast<std::size_t>(next)]);
    return true;
}

void AddExpenseViewController::focusRow(int rowId)
{
    auto path = indexPathForRowID(rowId);
    if (!path || !m_myTableView)
        return;
    // A row out of sight has no views to focus: it is brought into sight first.
    m_myTableView->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::None, false);
    // The layout is forced now, and the scroll above is not animated, so that the row's views
    // exist when becomeFirstResponderOf looks them up by tag further down.
    m_myTableView->layoutIfNeeded();
    // Passing a row on the way to another must not choose its value, as a tap on an empty row
    // does (the first category, the start date as the end date, the rule on the wheels make the
    // transaction recur): its input comes up where its wheels start, and a value is taken only
    // when a wheel turns or a key is typed. A row that holds a value opens as a tap opens it.
    bool empty = false;
    switch (rowId) {
    case FromAccount:
        empty = !m_tempValues.fromaccount;
        break;
    case ToAccount:
        empty = !m_tempValues.toaccount;
        // refreshToAccountPicker is not run for an empty row, as it would also select an account.
        // Its other task, keeping the from account out of the choice, is therefore done here.
        if (empty && m_toAccountPicker && (m_selectedFromAccount || m_tempValues.fromaccount))
            m_toAccountPicker->excludeAccount(m_selectedFromAccount ? m_selectedFromAccount : m_tempValues.fromaccount);
        break;
    case Category:
        empty = !m_tempValues.category;
        if (empty) {
            // The wheels are placed without refreshPicker, which is what refreshCategoryPicker
            // calls when the row is opened by a tap.
            m_categoryPickerView->setCurrentExpenseCategory(nullptr);
            m_categoryPickerView->placeWheels();
        }
        break;
    case Repeat:
        // Even with a rule: opening the row by a tap takes the wheels' rule as a change.
        empty = true;
        break;
    case EndDate:
        empty = !m_tempValues.endDate;
        // Sets the earliest date and the wheels in two calls, in place of the setDate call with
        // which showEndDatePicker opens an empty row.
        if (empty && m_datePickerEnd) {
            m_datePickerEnd->setDateBoundries(scheduleStart(), true);
            m_datePickerEnd->setPickerDate(scheduleStart());
        }
        break;
    default:
        break;
    }
    if (!empty) {
        tableViewDidSelectRowAtIndexPath(*m_myTableView, *path);
        return;
    }
    becomeFirstResponderOf(inputTagOfRow(rowId));
    // The scroll positions repeat those of the show methods: to-account and category go to the
    // bottom, the others to the top, and the end-date row is selected without animation. A change
    // there belongs here too.
    bool below = rowId == ToAccount || rowId == Category;
    selectRow(rowId, below ? ui::TableViewScrollPosition::Bottom : ui::TableViewScrollPosition::Top, rowId != EndDate);
}

void AddExpenseViewController::showFromAccountPicker()
{
    becomeFirstResponderOf(kFromButton);
    refreshFromAccountPicker();
    selectRow(FromAccount, ui::TableViewScrollPosition::Top, true);
}

// Without an entered account the picker is asked for its primary one. With one,
// m_selectedFromAccount is brought in line first, since the to-account picker's exclusion prefers
// it over the entered value.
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

// In both branches the from account is excluded before an account is selected, so the selection is
// made with the exclusion in force. A transfer must not have the same account at both ends.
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

// Both account pickers report here and are told apart by their tags. The comparison with the old
// value comes before the assignment, and a report that arrives while the rows are being built is
// stored but not counted as a change by the user.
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
        // Choosing the receiving account as the from account empties the to side. With a transfer
        // from A to B, picking B here leaves from = B and to = none, and B is then excluded from
        // the to-account picker.
        if (m_selectedToAccount == account) {
            m_selectedToAccount = nullptr;
            m_tempValues.toaccount = nullptr;
            setToAccountLabel();
        }
        if (m_toAccountPicker)
            m_toAccountPicker->excludeAccount(account);
        setFromAccountLabel();
        // A transfer needs a from account, so the switch is revealed once one has been chosen.
        setHidden(viewWithTag(kTransferSwitch), false);
        if (changed && !m_buildingRows)
            expenseHasChanged();
    }
}

void AddExpenseViewController::setFromAccountLabel()
{
    const auto& account = m_tempValues.fromaccount;
    // An account without a title gives an empty label, not the placeholder, which stands for no
    // account at all.
    setLabel(viewWithTag(kFromLabel), account ? account->title().value_or("") : ns::localized("Välj konto"),
        account ? darkGrey() : lightGrey());
}

void AddExpenseViewController::setToAccountLabel()
{
    const auto& account = m_tempValues.toaccount;
    setLabel(viewWithTag(kToLabel), account ? account->title().value_or("") : ns::localized("Välj mottagarkonto"),
        account ? darkGrey() : lightGrey());
}

// Swaps the category row for the to-account row, or back, in one table update. The table counts
// its rows from m_fields, so initFields has to rebuild that list inside the update and match the
// one row deleted and the one inserted.
void AddExpenseViewController::toggleAccountTransfer()
{
    // The mode is the truth: the switch may be out of sight (Ctrl+T from a row further down).
    auto* toggle = dynamic_cast<ui::Control*>(viewWithTag(kTransferSwitch));
    bool wasOn = m_showToAccount;
    if (toggle)
        toggle->setSelected(!wasOn);
    m_myTableView->beginUpdates();
    if (!wasOn) {
        m_showToAccount = true;
        m_showCategory = false;
        // The path of the row that goes is taken before initFields drops it from the list, and the
        // path of the row that comes is taken after. The category value itself is not cleared in
        // this branch; switching back decides what becomes of it.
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
        // Decides which category returns with its row. An edited transaction or schedule gets its
        // stored category back, while a new entry gets the one last selected. For example, an
        // expense stored under one category and changed to a second shows the first again after
        // the switch has been turned on and off.
        if (auto category = m_tempValues.category) {
            m_tempValues.category = nullptr;
            if (category->categoryType() == CategoryType::Transfer) {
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
        if (m_selectedExpenseCategory && m_selectedExpenseCategory->categoryType() == CategoryType::Transfer)
            m_selectedExpenseCategory = nullptr;
        // As in the other branch, the old row's path is read before initFields and the new row's
        // path after it.
        auto toPath = indexPathForRowID(ToAccount);
        initFields();
        if (toPath)
            m_myTableView->deleteRowsAtIndexPaths({ *toPath }, ui::TableViewRowAnimation::Top);
        if (auto categoryPath = indexPathForRowID(Category))
            m_myTableView->insertRowsAtIndexPaths({ *categoryPath }, ui::TableViewRowAnimation::Bottom);
    }
    m_myTableView->endUpdates();
    // Lays out the inserted row now, so that showToAccountPicker can find its button and give it
    // the focus.
    m_myTableView->layoutIfNeeded();
    expenseHasChanged();
    if (!wasOn)
        showToAccountPicker();
}

void AddExpenseViewController::showDatePicker()
{
    if (!m_tempValues.date)
        return;
    // The wheels are set only when they show another date, which leaves them alone when the row is
    // merely opened again.
    if (!m_datePicker->pickerDate() || *m_datePicker->pickerDate() != *m_tempValues.date)
        m_datePicker->setPickerDate(*m_tempValues.date);
    becomeFirstResponderOf(kDateButton);
    selectRow(Date, ui::TableViewScrollPosition::Top, true);
}

// Both date pickers report here and are told apart by their tags. The date row also sets the start
// date, so the two move together.
void AddExpenseViewController::customDatePicker(CustomDatePicker& picker, ns::Date date)
{
    if (picker.tag() == kDatePicker) {
        m_tempValues.date = date;
        m_tempValues.startDate = date;
        // An end date has to lie after the date. With an end date of 10 June, moving the date to 9
        // June keeps it, while moving it to 10 June or later clears it.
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
        // For an empty row setDate chooses the start as the end date, which is what a tap means
        // here; focusRow avoids this call for that reason.
        m_datePickerEnd->setDate(scheduleStart(), true);
    } else {
        // The lower bound is set before the wheels, so the stored end date is placed within the
        // new range. Without an entered date, the end date serves as its own bound.
        m_datePickerEnd->setDateBoundries(m_tempValues.date.value_or(*m_tempValues.endDate), true);
        m_datePickerEnd->setPickerDate(*m_tempValues.endDate);
    }
    becomeFirstResponderOf(kEndDateButton);
    selectRow(EndDate, ui::TableViewScrollPosition::Top, false);
}

// The entered date comes first, then the date on the wheels, and the present moment if neither
// exists, so a caller gets a usable date in any case.
ns::Date AddExpenseViewController::scheduleStart() const
{
    return m_tempValues.date ? *m_tempValues.date : m_datePicker->pickerDate().value_or(ns::Date::now());
}

// Also runs when customDatePicker finds the end date overtaken by a new date, so the end-date row
// may not have the focus at that point.
void AddExpenseViewController::clearEndDatePicker()
{
    resetEndDate();
    if (auto* button = viewWithTag(kEndDateButton))
        button->resignFirstResponder();
    if (auto path = indexPathForRowID(EndDate))
        m_myTableView->deselectRowAtIndexPath(*path, true);
}

// Reports a change even if no end date was set; clearRow therefore tests for one before it calls
// this.
void AddExpenseViewController::resetEndDate()
{
    m_tempValues.endDate.reset();
    setLabel(viewWithTag(kEndDateLabel), ns::localized("Inget slutdatum"), lightGrey());
    setHidden(viewWithTag(kEndDateClear), true);
    expenseHasChanged();
}

void AddExpenseViewController::showCategoryPicker()
{
    becomeFirstResponderOf(kCategoryButton);
    refreshCategoryPicker();
    selectRow(Category, ui::TableViewScrollPosition::Bottom, true);
}

// The category is handed over before refreshPicker, which works from it. With none entered,
// m_selectedExpenseCategory is left as it is.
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

// Takes the category from the picker, not from an argument, so the picker has to hold the new one
// before this is called. If the picker has none, the entered value ends up empty.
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

// The picker's own report that it was cleared, so the picker is not told again, unlike in
// resetCategory. The old state is noted first, so that clearing an empty category is not reported
// as a change.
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
    // The wheels are put away before the value is cleared, and only if this row has them up;
    // another row's input stays open.
    if (auto* button = viewWithTag(kCategoryButton); button && button->isFirstResponder())
        button->resignFirstResponder();
    resetCategory();
    if (auto path = indexPathForRowID(Category)) {
        m_myTableView->deselectRowAtIndexPath(*path, false);
        m_myTableView->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, true);
    }
}

void AddExpenseViewController::resetCategory()
{
    bool had = m_tempValues.category != nullptr;
    m_tempValues.category = nullptr;
    m_selectedExpenseCategory = nullptr;
    // The picker must forget the category too, or the next categoryChanged would read the old one
    // back from it.
    m_categoryPickerView->setCurrentExpenseCategory(nullptr);
    setCategoryButtonLabel();
    setHidden(viewWithTag(kCategoryClear), true);
    if (had)
        expenseHasChanged();
}

// Updates the amount's colour along with the category text: reddish for an expense, greenish for
// other types and dark grey without a category. A category that has no type counts as an expense.
void AddExpenseViewController::setCategoryButtonLabel()
{
    const auto& category = m_tempValues.category;
    setLabel(viewWithTag(kCategoryLabel), categoryText(category), category ? darkGrey() : lightGrey());
    if (auto* amount = dynamic_cast<ui::Label*>(viewWithTag(kAmountLabel))) {
        if (!category)
            amount->setTextColor(darkGrey());
        else if (category->categoryType().value_or(CategoryType::Expense) == CategoryType::Expense)
            amount->setTextColor(cg::Color::colorWithRed(0.8, 0.4, 0.4));
        else
            amount->setTextColor(cg::Color::colorWithRed(0.4, 0.8, 0.4));
    }
}

// Reached from the description field's Return key as well as from the amount row.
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

// Nothing is saved here, since each amount arrived through keyPadAmountChanged as it was typed.
// Amount stays the remembered row, so Tab goes on from it.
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
    // Called without any wheel having turned: opening the row this way makes the transaction recur
    // at once, with the rule the wheels show. focusRow does not come through here.
    recurrencePatternChanged();
    selectRow(Repeat, ui::TableViewScrollPosition::Top, true);
}

// Copies the whole rule from the wheels each time, so position, frequency and period type always
// belong together. The first call also adds the end-date row.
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
    // m_isStopPickerVisible lets the row be inserted only once, however often the wheels turn. The
    // flags are set before initFields, which builds the row list from them, and only then does
    // indexPathForRowID find the new row.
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
    // The end-date row goes with the rule: its wheels are put away first if they are up.
    if (auto* button = viewWithTag(kEndDateButton))
        button->resignFirstResponder();
    // Comes after the end-date button has given up the focus, because this call removes that
    // button's row from the table.
    resetRecurrence();
    if (auto repeat = indexPathForRowID(Repeat))
        m_myTableView->deselectRowAtIndexPath(*repeat, false);
    if (auto* button = viewWithTag(kRepeatButton))
        button->resignFirstResponder();
}

// Returns the form to a single transaction: end date, wheels, label and rule values first, then
// the end-date row. resetEndDate runs while that row is still in the table, so its label can be
// found.
void AddExpenseViewController::resetRecurrence()
{
    resetEndDate();
    m_recurrencePickerView->clearSelection();
    setLabel(viewWithTag(kRepeatLabel), ns::localized("Upprepa"), lightGrey());
    m_tempValues.periodType.reset();
    m_tempValues.frequency.reset();
    m_tempValues.position.reset();
    m_tempValues.isRecurring = false;
    if (m_isStopPickerVisible) {
        // The path must be read before initFields drops the row from the list; afterwards there
        // would be no path to delete.
        auto path = indexPathForRowID(EndDate);
        m_showEndDate = false;
        m_isStopPickerVisible = false;
        initFields();
        m_myTableView->beginUpdates();
        if (path)
            m_myTableView->deleteRowsAtIndexPaths({ *path }, ui::TableViewRowAnimation::Top);
        m_myTableView->endUpdates();
    }
    setHidden(viewWithTag(kRepeatClear), true);
    // resetEndDate has already reported a change, but at that point isRecurring was still true.
    // This second call lets the form be judged on its final values.
    expenseHasChanged();
}
