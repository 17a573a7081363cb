// The rows of AddExpenseViewController: which rows the mode shows, each row described as data and
// built into its cell, the description row with its suggestion table, and the table's height
// above the keyboard.

#include "AddExpenseViewController.h"

#include "AddExpenseViewControllerSupport.h"
#include "CustomDatePicker.h"
#include "CustomInputViewButton.h"
#include "EntryArtwork.h"
#include "EntryCell.h"
#include "KeyPad.h"

#include <data/CommonTools.h>
#include <data/KxAccount.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/Label.h>
#include <uikit/TextField.h>

#include <algorithm>

using add_expense_detail::categoryText;
using add_expense_detail::darkGrey;
using add_expense_detail::lightGrey;
using add_expense_detail::setHidden;
using add_expense_detail::setLabel;

// Turns the form's state into table rows and keeps the table clear of the keyboard. The ordered
// list of row ids in m_fields fixes which rows exist, so it has to be rebuilt whenever the mode's
// show flags change. A request for a cell maps its position to a row id, reuses that row's cell,
// or has makeCell describe the row as data and build views from it; the description row is built
// by hand around a text field that outlives its cell. Values come from m_tempValues. The two
// keyboard methods share the overlap and height, so hiding undoes what showing did.
void AddExpenseViewController::initFields()
{
    m_fields.clear();
    if (m_showFromAccount)
        m_fields.push_back(FromAccount);
    if (m_showToAccount)
        m_fields.push_back(ToAccount);
    if (m_showCategory)
        m_fields.push_back(Category);
    // Description, amount and date are in every mode, so the optional rows above them decide their
    // positions. With from-account and category shown and no to-account, Amount sits at row 3;
    // with the to-account added it moves to row 4, which is why positions must be looked up and
    // not remembered.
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
    // A position past the end of the list gives -1 instead of reading outside it.
    return indexPath.row < m_fields.size() ? m_fields[indexPath.row] : -1;
}

std::optional<ui::IndexPath> AddExpenseViewController::indexPathForRowID(int rowId) const
{
    // The distance from the start of the list is the table row, since the form has a single
    // section, 0. A row the current mode leaves out has no path, so callers must handle the empty
    // result.
    auto found = std::find(m_fields.begin(), m_fields.end(), rowId);
    if (found == m_fields.end())
        return std::nullopt;
    return ui::IndexPath(0, static_cast<std::size_t>(found - m_fields.begin()));
}

// --- Rows ---

std::optional<double> AddExpenseViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The selected description row grows from 41 to 158, which leaves 117 points under the text
    // field for the suggestion table that addDescriptionRow places at y 41.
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
    // A reused cell keeps the views and texts it had. Category and the transfer switch are brought
    // up to date here; a change to another row's value has to be written to its label elsewhere.
    // The switch is searched for by tag, so cells without one skip that branch.
    if (auto cell = tableView.dequeueReusableCellWithIdentifier(identifier)) {
        if (rowId == Category) {
            setLabel(cell->viewWithTag(kCategoryLabel), categoryText(m_tempValues.category),
                m_tempValues.category ? darkGrey() : lightGrey());
            // Same rule as addRow follows for a new cell: the clear button shows while there is a
            // category to clear.
            setHidden(cell->viewWithTag(kCategoryClear), !m_tempValues.category);
        } else if (auto* toggle = dynamic_cast<ui::Control*>(cell->viewWithTag(kTransferSwitch))) {
            // The mode may have been switched while the row was out of sight.
            toggle->setSelected(m_showToAccount);
        }
        return cell;
    }
    // The new cell carries the identifier looked up above, which is what lets the next request for
    // this row find it.
    return makeCell(rowId, identifier);
}

// What one row of the form shows. Every row but the description is a transparent button over
// the cell that opens the row's input view and carries a label with the row's value; some rows
// add a small button at the right edge, shown only while the row holds a value.
struct AddExpenseViewController::RowDescription {
    using Action = void (AddExpenseViewController::*)();
    // Both images point at string literals and are not owned. The action must be set whenever a
    // row has a side button, because addRow wires it without a test.
    struct SideButton {
        int tag = 0;
        const char* image = nullptr;
        // A side button that toggles shows this image while it is on.
        const char* selectedImage = nullptr;
        bool selected = false;
        Action action = nullptr;
        // The window's key for it while no row is focused (the form's keyPressed has it then).
        std::optional<ui::Key> key;
    };

    // Localisation key of the title the cell draws, if any.
    const char* title = nullptr;
    int cellType = 0;
    int buttonTag = 0;
    int labelTag = 0;
    // The default widths fit beside a side button: the button starts at x 50 and ends at 285,
    // where the side button begins, and the label ends there too (50 + 15 + 220). A 230 wide label
    // reaches 295, so it suits rows without a side button.
    double buttonWidth = 235;
    double labelWidth = 220;
    // Shared with the controller's member, so the picker or keypad outlives the cell that uses it.
    std::shared_ptr<ui::View> inputView;
    // Also tells whether the description stands for a row at all: makeCell adds nothing when it is
    // null, as in the empty result for an unknown id.
    Action show = nullptr;
    bool bold = false;
    // Ready for display, unlike the title, which addRow still has to localise.
    std::string text;
    // A value is drawn dark, a prompt light.
    bool hasValue = false;
    std::optional<SideButton> side;
};

std::shared_ptr<ui::View> AddExpenseViewController::preparedAccountPicker(std::shared_ptr<AccountPicker>& picker, int tag,
    const std::shared_ptr<KxAccount>& account)
{
    // The picker is passed by reference so that the first call fills the controller's member and
    // later calls reuse the same wheel. The delegate is in place before an account is selected, so
    // the selection below can report back; makeCell raises m_buildingRows for that reason.
    if (!picker) {
        picker = AccountPicker::init();
        picker->setTag(tag);
        picker->setDelegate(this);
    }
    // Without a stored account the wheel stays where it is.
    if (account)
        picker->selectAccount(account);
    return picker;
}

AddExpenseViewController::RowDescription AddExpenseViewController::describeAccountRow(int rowId)
{
    using Self = AddExpenseViewController;
    const auto& values = m_tempValues;
    switch (rowId) {
    case FromAccount:
        // An account without a title gives an empty text but still counts as a value, so the
        // prompt appears only when no account is set. As the side button follows hasValue, the
        // transfer switch stays hidden until a from-account is chosen.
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
                .action = &Self::toggleAccountTransfer,
                .key = ui::Key::Toggle },
        };
    case ToAccount:
        // No side button here: the transfer is switched on and off from the from-account row.
        return {
            .cellType = 8,
            .buttonTag = kToButton,
            .labelTag = kToLabel,
            .inputView = preparedAccountPicker(m_toAccountPicker, kToPicker, values.toaccount),
            .show = &Self::showToAccountPicker,
            .text = values.toaccount ? values.toaccount->title().value_or("") : ns::localized("Välj mottagarkonto"),
            .hasValue = values.toaccount != nullptr,
        };
    default:
        return {};
    }
}

AddExpenseViewController::RowDescription AddExpenseViewController::describeScheduleRow(int rowId)
{
    using Self = AddExpenseViewController;
    const auto& values = m_tempValues;
    switch (rowId) {
    case Repeat: {
        // The title is read through the recurrence picker, so the picker must exist before the row
        // may count as recurring. An existing schedule counts even when isRecurring is not set.
        // Without the picker the row falls back to the light prompt and its clear button is
        // hidden.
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
        // No end date is a valid state, yet it is drawn light like a prompt, and the clear button
        // is hidden because there is nothing to remove.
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

AddExpenseViewController::RowDescription AddExpenseViewController::describeRow(int rowId)
{
    using Self = AddExpenseViewController;
    const auto& values = m_tempValues;
    switch (rowId) {
    case FromAccount:
    case ToAccount:
        return describeAccountRow(rowId);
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
        // An amount not yet entered is shown as a formatted zero and drawn dark like a real value.
        // It is still unset in m_tempValues, and validateFields rejects both an unset amount and
        // zero.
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
    case Repeat:
    case EndDate:
        return describeScheduleRow(rowId);
    default:
        return {};
    }
}

std::function<void()> AddExpenseViewController::weakAction(void (AddExpenseViewController::*method)())
{
    // The buttons that hold these actions sit in the controller's own view tree, so a strong
    // pointer would tie the two in a cycle. The controller must already be owned by a shared
    // pointer when this runs.
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    // Locking keeps the controller alive until the method returns, even if the action closes the
    // form; once the controller is gone, the action does nothing.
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
    // The description is tested first because describeRow has no case for it and would return an
    // empty description.
    if (rowId == Description)
        addDescriptionRow(*cell);
    else if (RowDescription row = describeRow(rowId); row.show)
        addRow(*cell, rowId, std::move(row));
    m_buildingRows = false;
    return cell;
}

void AddExpenseViewController::addRow(EntryCell& cell, int rowId, RowDescription row)
{
    if (row.title)
        cell.setCellTitle(ns::localized(row.title));
    cell.setCellType(row.cellType);
    auto content = cell.contentView();

    auto button = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({ 50, 8, row.buttonWidth, 25 });
    button->setTag(row.buttonTag);
    // Moves the input view out of the row, so row.inputView must not be read after this. The
    // button presents it when it becomes first responder.
    button->setInputView(std::move(row.inputView));
    button->setBackgroundColor(cg::Color::clearColor());
    button->addTarget(weakAction(row.show), ui::ControlEvent::TouchUpInside);
    // The window's Tab, with no row focused before, makes the button first responder and tells it.
    std::weak_ptr<AddExpenseViewController> weak = std::static_pointer_cast<AddExpenseViewController>(sharedFromThis());
    button->addTarget(
        [weak, rowId] {
            if (auto self = weak.lock())
                self->focusRow(rowId);
        },
        ui::ControlEvent::EditingDidBegin);
    auto label = ui::Label::create({ 15, 0, row.labelWidth, 25 });
    label->setTag(row.labelTag);
    label->setTextAlignment(cg::TextAlignment::Left);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::fontWithName(row.bold ? "HelveticaNeue-Bold" : "HelveticaNeue", 17));
    label->setText(row.text);
    label->setTextColor(row.hasValue ? darkGrey() : lightGrey());
    // The label covers most of the button; with interaction off, taps go through to the button.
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
    if (row.side->key)
        side->addKeyEquivalent(*row.side->key);
    // Hidden but still added, so later code can find it by tag and reveal it once the row gets a
    // value.
    side->setHidden(!row.hasValue);
    content->addSubview(side);
}

// The description row is the one text field of the form, with the suggestions of earlier
// descriptions in a table that opens under it.
void AddExpenseViewController::addDescriptionRow(EntryCell& cell)
{
    cell.setCellTitle(ns::localized("Beskrivning"));
    cell.setCellType(1);
    // The field is created once and placed in whichever cell is built for the row, so its text and
    // settings survive a rebuilt cell. The suggestion table below is new for each cell and is
    // found by its tag.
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
    // A missing title leaves the field's text as it is and does not empty it.
    if (m_tempValues.title)
        m_descriptionField->setText(*m_tempValues.title);
    auto content = cell.contentView();
    content->addSubview(m_descriptionField);
    // Starts hidden and one point high, just below the normal 41 point row; it needs the taller
    // selected row to have room.
    auto suggestions = ui::TableView::create({ 50, 41, 270, 1 }, ui::TableViewStyle::Plain);
    suggestions->setTag(kSuggestionTable);
    suggestions->setHidden(true);
    // Raw pointers: the model remains owned by the controller.
    suggestions->setDataSource(m_autoCompleteModel.get());
    suggestions->setDelegate(m_autoCompleteModel.get());
    suggestions->setShowsVerticalScrollIndicator(true);
    content->addSubview(suggestions);
}

void AddExpenseViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Reached by taps on the cell outside its button, such as on the title. Each case must open
    // the same input as the show action in the row's description, or the two parts of a row would
    // behave differently.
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

// --- Keyboard ---

void AddExpenseViewController::keyboardWillShow(const ns::Notification& notification)
{
    // A second notification while the keyboard is up is ignored; otherwise the table would be
    // shortened twice and restored once.
    if (m_keyboardShown || !m_myTableView)
        return;
    m_keyboardShown = true;
    auto info = ui::KeyboardInfo::from(notification);
    if (!info)
        return;
    auto* superview = m_myTableView->superview();
    // The keyboard's frame is converted from window coordinates into those of the table's
    // superview, where the table's own frame is measured, so the edges can be compared.
    auto keyboard = superview ? superview->convertRectFromView(info->frameEnd, nullptr) : info->frameEnd;
    auto frame = m_myTableView->frame();
    // The part of the table the keyboard will cover: a table ending at y 400 and a keyboard
    // starting at 250 give 150. A keyboard that stays below the table gives 0, and the table is
    // left alone.
    m_keyboardOverlap = std::max(0.0, frame.origin.y + frame.size.height - keyboard.origin.y);
    if (m_keyboardOverlap == 0)
        return;
    double height = keyboard.size.height;
    double duration = info->animationDuration;
    double delay = 0;
    if (height > 0) {
        // The table waits until the rising keyboard reaches its lower edge, then moves along with
        // it. With height 200, overlap 150 and 0.4 seconds, the delay is 0.1 and the movement 0.3.
        // The delay must be computed first, as the next line overwrites the duration.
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
    // The retreating keyboard uncovers the table at the start of its movement, so the duration is
    // scaled as before but needs no delay: 0.4 seconds with 150 of 200 covered gives 0.3.
    if (m_keyboardHeight > 0)
        duration *= m_keyboardOverlap / m_keyboardHeight;
    auto frame = m_myTableView->frame();
    // Adds back exactly what keyboardWillShow took off, starting from the current frame, so the
    // overlap must stay unchanged between the two.
    frame.size.height += m_keyboardOverlap;
    auto table = m_myTableView;
    // The rows that come back into sight are laid out once the table has its full height.
    ui::View::animateWithDuration(
        duration, 0, ui::AnimationOption::BeginFromCurrentState, [table, frame] { table->setFrame(frame); },
        [table](bool) {
            table->setNeedsLayout();
            table->layoutIfNeeded();
        });
}
