// The description of AddExpenseViewController with its autocomplete: the text field, the
// suggestions of earlier descriptions in a table that opens under it, and what a chosen
// suggestion fills in.

#include "AddExpenseViewController.h"

#include <data/DataAccess.h>
#include <data/Expense.h>
#include <uikit/TextField.h>

// Selects the row first and then moves the focus. The focus test matters because
// textFieldDidBeginEditing calls this method while the field already holds the focus, and must not
// ask for it again.
void AddExpenseViewController::showDescription()
{
    selectRow(Description, ui::TableViewScrollPosition::Top, true);
    if (m_descriptionField && !m_descriptionField->isFirstResponder())
        m_descriptionField->becomeFirstResponder();
}

void AddExpenseViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    if (field.tag() == kDescriptionField) {
        rememberFocusedTag(kDescriptionField);
        showDescription();
    }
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

// Takes each edit of the field into the entered title. Empty text closes the suggestions without a
// search; other text goes to the model, whose answer comes back through
// autoCompleteSearchCompleted.
void AddExpenseViewController::editDescription()
{
    // A set flag marks text that came from a chosen suggestion, so one edit is swallowed and
    // starts no new search.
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
    // The title is tested again here, so a hit reported while the text is empty does not open the
    // table.
    toggleAutoCompleteTable(found && m_tempValues.title && !m_tempValues.title->empty());
}

// Fills the form from the earlier transaction behind the suggestion: its description, and its
// category only when none has been entered. If the object can't be fetched, the flag is taken back
// and the entered values stay as they were.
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
    // The order counts: refreshCategoryPicker hands the category to the picker, and
    // categoryChanged then reads the picker's current category back into the values and labels.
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

// m_isDescriptionSelected holds the wanted state and changes at once, while
// m_isAutocompleteTableVisible follows when the animation ends. Showing an open table only reloads
// its suggestions, and hiding a closed one does nothing.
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
    // The completion blocks hold the form weakly, so an animation doesn't keep a dismissed form
    // alive; the table is held strongly until its animation is done.
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    auto tableRef = std::static_pointer_cast<ui::TableView>(table->sharedFromThis());
    if (show) {
        table->setHidden(false);
        table->setAlpha(0);
        ui::View::animateWithDuration(
            0.3, 0, options,
            [tableRef] {
                tableRef->setAlpha(1);
                tableRef->setFrame({ 50, 41, 270, 116 });
            },
            [weak](bool) {
                if (auto self = weak.lock())
                    self->m_isAutocompleteTableVisible = true;
            });
        m_isDescriptionSelected = true;
        // An update block without row changes makes the table ask for its row heights again, so
        // the flag has to be set before it.
        m_myTableView->beginUpdates();
        m_myTableView->endUpdates();
        m_myTableView->setScrollEnabled(false);
        selectRow(Description, ui::TableViewScrollPosition::Top, true);
    } else {
        ui::View::animateWithDuration(
            0.3, 0, options,
            [tableRef] {
                tableRef->setFrame({ 50, 41, 270, 1 });
                tableRef->setAlpha(0);
            },
            [weak, tableRef](bool) {
                if (auto self = weak.lock())
                    self->m_isAutocompleteTableVisible = false;
                // Hidden only once the fade is over, since a hidden table would show no animation.
                tableRef->setHidden(true);
            });
        m_isDescriptionSelected = false;
        m_myTableView->beginUpdates();
        m_myTableView->endUpdates();
        m_myTableView->setScrollEnabled(true);
    }
    table->reloadData();
}
