// Validation and saving of AddExpenseViewController: the update button that a change enables, the
// checks before a save, the save of each mode (with the "all or future" question of a recurring
// edit) and the alerts when something is missing, the store refuses or what the form shows no longer
// exists.

#include "AddExpenseViewController.h"

#include <data/DataAccess.h>
#include <data/Expense.h>
#include <foundation/Bundle.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>

namespace {

// An update whose transaction or schedule was deleted while the form showed it (the reset of
// every transaction): told, and the form closes, as there is nothing left for it to change.
bool toldGone(const ns::Status& updated, const char* message)
{
    if (!DataAccess::isObjectGone(updated))
        return false;
    ui::AlertView::create(ns::localized("Fel!"), ns::localized(message), {}, ns::localized("Ok"))->show();
    return true;
}

} // namespace

void AddExpenseViewController::expenseHasChanged()
{
    if (m_btnUpdate && !m_loadingStoredValues)
        m_btnUpdate->setEnabled(true);
}

void AddExpenseViewController::resignTextFieldResponders()
{
    for (int rowId = FromAccount; rowId <= EndDate; ++rowId)
        if (auto* view = viewWithTag(inputTagOfRow(rowId)))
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
            saved = data->addRecurringTransaction(v.title, v.amount, v.category, v.startDate, v.endDate, v.frequency, v.periodType,
                v.position, v.fromaccount, v.toaccount);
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
    auto updated = data->updateTransaction(m_currentExpense, v.fromaccount, v.toaccount, v.title, v.amount.value_or(0), v.category,
        v.date.value_or(ns::Date::now()), m_currentExpense->recurringEvent());
    if (!updated.ok() && !toldGone(updated, "Transaktionen finns inte längre.")) {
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
    auto updated = data->updateRecurringTransaction(m_recurringEvent, v.title, v.amount, v.category, v.startDate, v.endDate, v.frequency,
        v.periodType, v.position, v.fromaccount, v.toaccount, clearPrevious);
    if (!updated.ok() && !toldGone(updated, "Den återkommande transaktionen finns inte längre.")) {
        showError();
        return;
    }
    dismissDialog(false);
}
