/*
 * Shows a form with a name row and a balance row, and writes the result to an account through
 * DataAccess. Typed text and keypad amounts are copied into m_title and m_initialBalance as they
 * change, and saveAccount reads those copies, not the controls. Name edits also switch the Save
 * button. An account to be changed must be set before the view loads, because viewDidLoad takes
 * the starting values from it; with no account the form makes a new one. The field and the amount
 * button are made with their rows, so methods test them for null.
 */
#include "AccountEditViewController.h"

#include "SaveFailure.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <entry/CustomInputViewButton.h>
#include <entry/EntryCell.h>
#include <entry/KeyPad.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

namespace {

constexpr int kTitleRow = 0;
constexpr int kAmountRow = 1;
constexpr int kAccountCellType = 8;
constexpr int kAmountCellType = 2;

} // namespace

std::shared_ptr<AccountEditViewController> AccountEditViewController::create() { return std::make_shared<AccountEditViewController>(); }

// The table, the text field and the keypad were given this screen as a plain pointer, and a cell,
// a view or the amount button may still hold them. Clearing the pointers here keeps a late
// callback from reaching a destroyed screen.
AccountEditViewController::~AccountEditViewController()
{
    ScreenTable::detach(m_tableView.get());
    if (m_descriptionField)
        m_descriptionField->setDelegate(nullptr);
    if (m_keyPad)
        m_keyPad->setDelegate(nullptr);
}

void AccountEditViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The Save action holds the screen weakly: the screen owns the button, so a strong capture
    // would make a cycle and neither would be freed.
    std::weak_ptr<AccountEditViewController> weak = std::static_pointer_cast<AccountEditViewController>(sharedFromThis());
    m_btnSave = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Save, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->saveAccount();
    });
    navigationItem()->setRightBarButtonItem(m_btnSave);
    setTitle(ns::localized(m_account ? "Redigera konto" : "Nytt konto"));

    auto backdrop = ui::View::create({ 0, 0, 320, 480 });
    backdrop->setBackgroundColor(cg::Color::colorWithWhite(0.97));
    auto stripe = ui::View::create({ 0, 0, kLeftInset, 480 });
    stripe->setBackgroundColor(cg::Color::colorWithWhite(0.92));
    backdrop->addSubview(stripe);
    view()->addSubview(backdrop);

    m_tableView = ui::TableView::create({ 0, 0, 320, 480 }, ui::TableViewStyle::Plain);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_tableView->setScrollsToTop(false);
    m_tableView->setBackgroundColor(cg::Color::clearColor());
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    view()->addSubview(m_tableView);

    m_keyPad = KeyPad::initWithFrame({ 0, 0, 320, 216 });
    m_keyPad->setDelegate(this);
    m_keyPad->setShowPositiveNegativeToggle(true);

    // A new account has no name yet, so Save starts disabled and the first non-empty name enables
    // it. For an existing account the values are filled in directly and the button is left alone,
    // so Save can be pressed without an edit.
    if (!m_account) {
        m_btnSave->setEnabled(false);
    } else {
        m_title = m_account->title();
        m_initialBalance = m_account->initialBalance();
    }
}

void AccountEditViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The rows are made before the name field is asked for, so the form comes up with the
    // cursor in it.
    m_tableView->layoutIfNeeded();
    selectAccountTitle();
}

// An empty string disables Save and "A" enables it; no value leaves the button as it was. The
// button is tested because it exists only after viewDidLoad.
void AccountEditViewController::setEnteredTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    if (m_title && m_btnSave)
        m_btnSave->setEnabled(!m_title->empty());
}

std::shared_ptr<ui::TableViewCell> AccountEditViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<EntryCell>(tableView.dequeueReusableCellWithIdentifier("AccountEditCell"));
    if (!cell)
        cell = EntryCell::initWithStyle(ui::TableViewCellStyle::Default, "AccountEditCell");
    configureCell(*cell, indexPath);
    return cell;
}

// The field and the amount button belong to the screen, not to the cell. Each is built the first
// time its row is configured and afterwards moved into whichever cell stands for that row, so a
// recycled or replaced cell does not lose what was typed.
void AccountEditViewController::configureCell(EntryCell& cell, const ui::IndexPath& indexPath)
{
    std::weak_ptr<AccountEditViewController> weak = std::static_pointer_cast<AccountEditViewController>(sharedFromThis());
    if (static_cast<int>(indexPath.row) == kTitleRow) {
        cell.setCellType(kAccountCellType);
        if (!m_descriptionField) {
            m_descriptionField = ui::TextField::create({ kLeftInset + 15, 9, 250, 25 });
            m_descriptionField->setBackgroundColor(cg::Color::clearColor());
            m_descriptionField->setFont(cg::Font::fontWithName("HelveticaNeue", 17));
            m_descriptionField->setTextColor(cg::Color::darkGrayColor());
            m_descriptionField->setPlaceholderColor(cg::Color::darkGrayColor());
            m_descriptionField->setClearsOnBeginEditing(false);
            m_descriptionField->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
            m_descriptionField->setTextAlignment(cg::TextAlignment::Left);
            m_descriptionField->setReturnKeyType(ui::ReturnKeyType::Next);
            m_descriptionField->setTag(kNameFieldTag);
            m_descriptionField->setDelegate(this);
            m_descriptionField->addTarget(
                [weak] {
                    if (auto self = weak.lock())
                        self->editAccountTitle();
                },
                ui::ControlEvent::EditingChanged);
            m_descriptionField->addTarget(
                [weak] {
                    if (auto self = weak.lock())
                        self->selectAccountTitle();
                },
                ui::ControlEvent::TouchUpInside);
            m_descriptionField->setPlaceholder(ns::localized("Kontonamn"));
        }
        if (m_descriptionField->superview() != cell.contentView().get())
            cell.contentView()->addSubview(m_descriptionField);
        // m_title follows the typing through editAccountTitle, so writing it back on a later
        // layout puts in the same text and not the stored name.
        if (m_title)
            m_descriptionField->setText(*m_title);
        return;
    }
    cell.setCellType(kAmountCellType);
    bool firstTime = !m_amountButton;
    if (firstTime) {
        m_amountButton = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
        m_amountButton->setInputView(m_keyPad);
        m_amountButton->setTag(kAmountButtonTag);
        m_amountButton->setFrame({ kLeftInset, 8, 215, 25 });
        m_amountButton->setTitleColor(cg::Color::grayColor(), ui::ControlStateBit::Normal);
        m_amountButton->addTarget(
            [weak] {
                if (auto self = weak.lock())
                    self->showKeyPad();
            },
            ui::ControlEvent::TouchUpInside);
        m_amountButtonLabel = ui::Label::create({ 15, 0, 230, 25 });
        m_amountButtonLabel->setFont(cg::Font::fontWithName("HelveticaNeue-Bold", 17));
        m_amountButtonLabel->setTextColor(cg::Color::darkGrayColor());
        m_amountButtonLabel->setTag(kAmountLabelTag);
        m_amountButtonLabel->setTextAlignment(cg::TextAlignment::Left);
        m_amountButtonLabel->setBackgroundColor(cg::Color::clearColor());
        m_amountButton->addSubview(m_amountButtonLabel);
    }
    if (m_amountButton->superview() != cell.contentView().get())
        cell.contentView()->addSubview(m_amountButton);
    // Seeded once with the stored balance (0 for a new account); later layouts keep what the
    // user typed.
    if (firstTime)
        m_keyPad->setAmount(m_account ? m_account->initialBalance().value_or(0) : 0);
}

void AccountEditViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
        cell->setSelected(true);
    if (static_cast<int>(indexPath.row) == kTitleRow)
        selectAccountTitle();
    else
        showKeyPad();
}

// Reached from a tap on the row, from a tap in the field and from textFieldDidBeginEditing, so the
// row is highlighted however editing starts. Focusing the field can lead back here through that
// callback; the nesting ends because the field already has the focus the second time.
void AccountEditViewController::selectAccountTitle()
{
    if (m_tableView)
        m_tableView->selectRowAtIndexPath(ui::IndexPath { 0, static_cast<std::size_t>(kTitleRow) }, true, ui::TableViewScrollPosition::Top);
    if (m_descriptionField)
        m_descriptionField->becomeFirstResponder();
}

// The keypad is the amount button's input view, so making the button first responder is what
// brings the keypad up and takes the focus from the name field.
void AccountEditViewController::showKeyPad()
{
    if (m_amountButton)
        m_amountButton->becomeFirstResponder();
    if (m_tableView)
        m_tableView->selectRowAtIndexPath(ui::IndexPath { 0, static_cast<std::size_t>(kAmountRow) }, true,
            ui::TableViewScrollPosition::Top);
}

void AccountEditViewController::editAccountTitle()
{
    if (m_descriptionField)
        setEnteredTitle(m_descriptionField->text());
}

bool AccountEditViewController::textFieldShouldReturn(ui::TextField&)
{
    // On to the balance, as the transaction form goes on to the amount: the digits typed next
    // land on the keypad.
    showKeyPad();
    return true;
}

void AccountEditViewController::textFieldDidBeginEditing(ui::TextField& textField)
{
    if (textField.tag() == kNameFieldTag)
        selectAccountTitle();
}

// The label shows the text just as the keypad formatted it, while the number goes to
// m_initialBalance for the save, so the amount need not be parsed back from the label.
void AccountEditViewController::keyPadAmountChanged(KeyPad&, const std::string& amountText, double value)
{
    if (m_amountButtonLabel)
        m_amountButtonLabel->setText(amountText);
    m_initialBalance = value;
}

void AccountEditViewController::keyPadDoneKeypress()
{
    if (m_amountButton)
        m_amountButton->resignFirstResponder();
}

void AccountEditViewController::saveAccount()
{
    auto data = DataAccess::init();
    std::string title = m_title.value_or("");
    double balance = m_initialBalance.value_or(0);
    // updateAccount takes the order and the primary flag too, so they are read from the account
    // and handed back to stay as they are; a missing one becomes 0 or false. A new account has no
    // order to keep and passes 0.
    bool saved = m_account
        ? data->updateAccount(m_account, title, m_account->displayOrder().value_or(0), balance, m_account->isPrimary().value_or(false))
        : data->addAccount(title, 0, balance, CommonTools::getCurrencyCode(), true);
    data.reset();
    // Returning before the pop keeps the form open with m_title and m_initialBalance intact, so
    // the user can try again.
    if (!saved) {
        reportFailedSave();
        return;
    }
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
