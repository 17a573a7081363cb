#pragma once

#include "AccountPicker.h"
#include "AutoCompleteModel.h"
#include "CategoryPicker.h"
#include "CustomDatePickerDelegate.h"
#include "KeyPadDelegate.h"
#include "RecurrencePicker.h"

#include <foundation/NotificationCenter.h>
#include <uikit/ActionSheet.h>
#include <uikit/TableView.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/ViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CustomDatePicker;
class EntryCell;
class Expense;
class ExpenseCategory;
class KeyPad;
class KxAccount;
class RecurringEvent;
namespace ui {
class BarButtonItem;
class TextField;
} // namespace ui

// The one screen on which a transaction is entered or changed: an expense or income under a
// category, a transfer between two accounts, or a recurring transaction with its schedule.
//
// Modes, fixed when the view loads: new (nothing set; presented modally in a navigation
// controller, dismissed on save or cancel), edit transaction (currentExpense set; pushed, popped
// on save) and edit recurring transaction (recurringEvent set; pushed, asks "all or future" on
// save). Inside each mode the transfer switch replaces the category row by a to-account row, and
// a new entry becomes recurring when its repeat row is opened.
//
// What the user enters lives in `tempValues` and reaches the store only on save. The rows are
// EntryCells, each with a hidden CustomInputViewButton whose input view is the row's keypad or
// wheel; labels and buttons are found again by their tags and updated in place.
// A save that the data layer refuses or fails keeps the form open with an alert. Main thread.
//
// AddExpenseViewController.cpp holds the life cycle (set-up, the modes and their stored values,
// dismissal, following the store); AddExpenseViewControllerRows.cpp the rows and their layout
// (which rows show, describing and building them, the table above the keyboard), -Input.cpp the
// input handlers (accounts and the transfer switch, category, dates, amount keypad, recurrence),
// -AutoComplete.cpp the description with its suggestions and -Saving.cpp validation and saving.
class AddExpenseViewController : public ui::ViewController,
                                 public ui::TextFieldDelegate,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::ActionSheetDelegate,
                                 public KeyPadDelegate,
                                 public CategoryPickerDelegate,
                                 public CustomDatePickerDelegate,
                                 public RecurrencePickerDelegate,
                                 public AutoCompleteDelegate,
                                 public AccountPickerDelegate {
public:
    // Row ids, in display order.
    enum RowId { FromAccount = 8, ToAccount = 9, Category = 10, Description = 11, Amount = 12, Date = 13, Repeat = 14, EndDate = 15 };
    // Tags of the views the form finds again.
    enum Tag {
        kTransferSwitch = 899,
        kFromPicker = 900,
        kFromLabel = 910,
        kFromButton = 920,
        kToButton = 930,
        kToLabel = 931,
        kToPicker = 932,
        kCategoryPicker = 101,
        kCategoryLabel = 1010,
        kCategoryButton = 1011,
        kCategoryClear = 1012,
        kDescriptionField = 1020,
        kSuggestionTable = 1021,
        kAmountButton = 1032,
        kAmountLabel = 1033,
        kDateButton = 1040,
        kDateLabel = 1041,
        kEndDateClear = 1042,
        kRepeatButton = 1050,
        kRepeatLabel = 1051,
        kRepeatClear = 2032,
        kRecurrencePicker = 2031,
        kEndDateButton = 1060,
        kEndDateLabel = 1061,
        kDatePicker = 2021,
        kEndDatePicker = 2041,
        kUpdateSheet = 33,
    };

    // The value dictionary: absent = no value.
    struct TempValues {
        std::shared_ptr<KxAccount> fromaccount;
        std::shared_ptr<KxAccount> toaccount;
        std::shared_ptr<ExpenseCategory> category;
        std::optional<std::string> title;
        std::optional<double> amount;
        std::optional<ns::Date> date;
        std::optional<ns::Date> startDate;
        std::optional<ns::Date> endDate;
        bool isRecurring { false };
        std::shared_ptr<RecurringEvent> recurringEventOfExpense;
        std::optional<int> frequency;
        std::optional<int> periodType;
        std::optional<int> position;
    };

    [[nodiscard]] static std::shared_ptr<AddExpenseViewController> create();
    AddExpenseViewController();
    ~AddExpenseViewController() override;

    // Installs the form as the tab bar's new-transaction screen.
    static void installNewTransactionFactory();

    void setCurrentExpense(std::shared_ptr<Expense> expense) { m_currentExpense = std::move(expense); }
    void setRecurringEvent(std::shared_ptr<RecurringEvent> event) { m_recurringEvent = std::move(event); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Tab and Shift+Tab walk the rows in their order, round from the last to the first, rows out
    // of sight included (each brought into sight and opened with its input view as a tap does,
    // except that passing a row chooses nothing for it: an empty category, end date or account
    // row stays empty and the repeat row makes nothing recur until a wheel turns); with no row
    // focused the window's own walk finds the first or last row on screen. Delete and Backspace
    // on a focused category, repeat or end-date row clear it as its (x) does, the row keeping the
    // keyboard; Ctrl+T (Toggle) is the transfer switch.
    bool keyPressed(ui::Key key) override;

    void dismissDialog(bool modal);
    void cancelAddExpense();
    void initFields();
    [[nodiscard]] int getRowIndexForIndexPath(const ui::IndexPath& indexPath) const;
    [[nodiscard]] std::optional<ui::IndexPath> indexPathForRowID(int rowId) const;

    // Inputs.
    void showFromAccountPicker();
    void refreshFromAccountPicker();
    void setFromAccountLabel();
    void showToAccountPicker();
    void refreshToAccountPicker();
    void setToAccountLabel();
    void toggleAccountTransfer();
    void initPickers();
    void showDatePicker();
    void showEndDatePicker();
    void clearEndDatePicker();
    void showCategoryPicker();
    void refreshCategoryPicker();
    void clearCategory();
    void setCategoryButtonLabel();
    void showDescription();
    void editDescription();
    void toggleAutoCompleteTable(bool show);
    void showKeyPad();
    void showRecurrenceEditor();
    void clearRecurrencePicker();

    // Validation and saving.
    void expenseHasChanged();
    void resignTextFieldResponders();
    [[nodiscard]] bool validateFields();
    void saveExpense();
    void iCloudRefresh();

    // Delegates.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_fields.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void keyPadAmountChanged(KeyPad& keyPad, const std::string& amountText, double value) override;
    void keyPadDoneKeypress() override;
    void categoryChanged() override;
    void categoryCleared() override;
    void customDatePicker(CustomDatePicker& picker, ns::Date date) override;
    void recurrencePatternChanged() override;
    void autoCompleteSearchCompleted(bool found) override;
    void autoCompleteSelectedObject(const cd::ObjectID& objectID) override;
    void accountPickerSelectedAccount(AccountPicker& picker, const std::shared_ptr<KxAccount>& account) override;

    [[nodiscard]] std::string formattedDate(ns::Date date) const;

private:
    // Reaches the form's private state for the tests (tests/entry).
    friend class AddExpenseViewControllerTestAccess;

    void setupGUI();
    // The steps of viewDidLoad: the bar buttons of the mode (and a new entry's starting values),
    // then the values of the transaction or schedule being edited, then the stored rule shown.
    void setupMode(int accounts);
    void loadExpenseValues(int accounts);
    void loadRecurringEventValues(int accounts);
    void showStoredRecurrence();
    // The recurring edit's save, once the "all or future" question is answered.
    void saveRecurringTransaction(bool clearPrevious);
    void keyboardWillShow(const ns::Notification& notification);
    void keyboardWillHide(const ns::Notification& notification);
    [[nodiscard]] ui::View* viewWithTag(int tag) const;
    void becomeFirstResponderOf(int tag);
    // The view that takes the focus in a row: its input button, or the description field.
    [[nodiscard]] static int inputTagOfRow(int rowId);
    // The row whose input is the first responder; nullopt when none is.
    [[nodiscard]] std::optional<int> focusedRow() const;
    // The row whose input last had the focus: Tab goes on from it after its wheels or keypad
    // were put away (Return, Escape, "Klar").
    void rememberFocusedTag(int tag);
    // Brings a row into sight and opens it as a tap does, choosing nothing for an empty row.
    void focusRow(int rowId);
    [[nodiscard]] bool walkRows(ui::Key key);
    // Delete on a focused row: clears it as its (x) does, but keeps the row focused, its wheels
    // where an empty row's start. False when the row holds nothing to clear.
    bool clearRow(int rowId);
    // What clearing a row changes in the values, its labels and the rows, leaving the keyboard
    // where it is (the (x) buttons then put the row's wheels away, clearRow keeps them up).
    void resetCategory();
    void resetRecurrence();
    void resetEndDate();
    // Where a schedule starts: the date row's date, the earliest end date.
    [[nodiscard]] ns::Date scheduleStart() const;
    void selectRow(int rowId, ui::TableViewScrollPosition position, bool animated);
    void showError();
    void showMissing(const std::string& message);
    // A row is described as data first (describeRow), then one function builds any described
    // row (addRow); the description row, a text field, is built on its own.
    struct RowDescription;
    std::shared_ptr<ui::TableViewCell> makeCell(int rowId, const std::string& identifier);
    [[nodiscard]] RowDescription describeRow(int rowId);
    [[nodiscard]] RowDescription describeAccountRow(int rowId);
    [[nodiscard]] RowDescription describeScheduleRow(int rowId);
    void addRow(EntryCell& cell, int rowId, RowDescription row);
    void addDescriptionRow(EntryCell& cell);
    [[nodiscard]] std::shared_ptr<ui::View> preparedAccountPicker(std::shared_ptr<AccountPicker>& picker, int tag,
        const std::shared_ptr<KxAccount>& account);
    [[nodiscard]] std::function<void()> weakAction(void (AddExpenseViewController::*method)());

    std::vector<int> m_fields;
    TempValues m_tempValues;
    std::shared_ptr<KeyPad> m_keyPad;
    std::shared_ptr<AutoCompleteModel> m_autoCompleteModel;
    std::shared_ptr<ui::BarButtonItem> m_btnUpdate;
    std::shared_ptr<AccountPicker> m_fromAccountPicker;
    std::shared_ptr<AccountPicker> m_toAccountPicker;
    std::shared_ptr<CategoryPicker> m_categoryPickerView;
    std::shared_ptr<RecurrencePicker> m_recurrencePickerView;
    std::shared_ptr<CustomDatePicker> m_datePicker;
    std::shared_ptr<CustomDatePicker> m_datePickerEnd;
    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<ui::TextField> m_descriptionField;
    std::shared_ptr<Expense> m_currentExpense;
    std::shared_ptr<RecurringEvent> m_recurringEvent;
    std::shared_ptr<ExpenseCategory> m_selectedExpenseCategory;
    std::shared_ptr<KxAccount> m_selectedFromAccount;
    std::shared_ptr<KxAccount> m_selectedToAccount;
    std::shared_ptr<ui::ActionSheet> m_updateSheet;
    bool m_isStopPickerVisible { false };
    bool m_isDescriptionSelected { false };
    bool m_isAutocompleted { false };
    bool m_isAutocompleteTableVisible { false };
    bool m_showFromAccount { false };
    bool m_showToAccount { false };
    bool m_showCategory { true };
    bool m_showRepeat { true };
    bool m_showEndDate { false };
    bool m_keyboardShown { false };
    bool m_buildingRows { false };
    std::optional<int> m_lastFocusedRow;
    bool m_loadingStoredValues { false };
    double m_keyboardOverlap { 0 };
    double m_keyboardHeight { 0 };
    std::vector<ns::NotificationCenter::Token> m_observers;
};
