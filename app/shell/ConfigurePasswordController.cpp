/*
 * Shows three table rows whose accessory views are text fields, and turns what is typed there into
 * stored settings. The fields come into being when the table asks for its cells, so the members
 * that point to them are null until then and the code that reads them checks for that. Saving runs
 * from the bar button through validation and storage to the pop; viewWillDisappear then looks at
 * the stored values, not at the fields, to decide whether the lock may stay on.
 */
#include "ConfigurePasswordController.h"

#include "PasscodeField.h"

#include <data/CommonTools.h>
#include <foundation/Bundle.h>
#include <foundation/UserDefaults.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TableViewCell.h>
#include <uikit/TextField.h>

namespace {

// Characters as the user counts them (UTF-8 code points).
std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "å" (C3
    // A5) count as one character.
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

} // namespace

std::shared_ptr<ConfigurePasswordController> ConfigurePasswordController::create()
{
    return std::make_shared<ConfigurePasswordController>();
}

ConfigurePasswordController::~ConfigurePasswordController()
{
    // The table and the two password fields were given this object as a plain pointer, so it is
    // taken back here in case something else still holds them. The e-mail field never gets a
    // delegate and needs no such step.
    if (m_myTableView) {
        m_myTableView->setDataSource(nullptr);
        m_myTableView->setDelegate(nullptr);
    }
    for (const auto* field : { &m_passwordField, &m_confirmPasswordField })
        if (*field)
            (*field)->setDelegate(nullptr);
}

void ConfigurePasswordController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setupGUI();
    setTitle(ns::localized("Lösenord"));
    // The button is owned by way of this controller's navigation item, so a strong pointer in its
    // handler would form a cycle and keep the screen alive after the pop.
    std::weak_ptr<ConfigurePasswordController> weakThis = std::static_pointer_cast<ConfigurePasswordController>(sharedFromThis());
    auto save = ui::BarButtonItem::create(ns::localized("Ställ"), ui::BarButtonItemStyle::Done, [weakThis](ui::BarButtonItem&) {
        if (auto self = weakThis.lock())
            self->saveButtonPressed();
    });
    save->setKeyEquivalent(ui::Key::Save);
    navigationItem()->setRightBarButtonItem(save);
}

void ConfigurePasswordController::setupGUI()
{
    m_myTableView = ui::TableView::create(view()->bounds(), ui::TableViewStyle::Grouped);
    m_myTableView->setDataSource(this);
    m_myTableView->setDelegate(this);
    m_myTableView->setBackgroundColor(cg::Color::clearColor());
    m_myTableView->setSeparatorColor(cg::Color::grayColor());
    m_myTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_myTableView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    m_myTableView->setBackgroundView(nullptr);
    view()->addSubview(m_myTableView);
}

std::shared_ptr<ui::TableViewCell> ConfigurePasswordController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "Cell");
    cell->textLabel()->setFont(cg::Font::boldSystemFontOfSize(14));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    // A new field is made whenever a cell is asked for, also for a reused cell, where it takes the
    // place of the old accessory view.
    auto field = ui::TextField::create({ 0, 0, 150, 22 });
    field->setFont(cg::Font::boldSystemFontOfSize(15));
    field->setTextColor(cg::Color::colorWithRed(0.04, 0.6, 0.2, 1));
    switch (indexPath.row) {
    case 0:
    case 1: {
        bool confirmation = indexPath.row == 1;
        cell->textLabel()->setText(ns::localized(confirmation ? "Upprepa lösenord" : "Lösenord"));
        field->setSecureTextEntry(true);
        field->setDelegate(this);
        field->setKeyboardType(ui::KeyboardType::NumberPad);
        field->setPlaceholder(ns::localized(confirmation ? "Upprepa lösenord" : "Ange lösenord"));
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        // The member follows the newest field of its row. The field it replaces loses its delegate
        // first, so it can't call back into this controller any more.
        auto& slot = confirmation ? m_confirmPasswordField : m_passwordField;
        if (slot)
            slot->setDelegate(nullptr);
        slot = field;
        break;
    }
    default:
        cell->textLabel()->setText(ns::localized("E-post"));
        field->setPlaceholder(ns::localized("Din e-postadress"));
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        // The address starts from the stored value, while the password fields start empty even
        // when a password is already stored.
        field->setText(CommonTools::getConfigurationStringValue("passwordEmail").value_or(""));
        m_emailField = field;
        break;
    }
    cell->setAccessoryView(field);
    return cell;
}

void ConfigurePasswordController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The array is in row order and holds pointers to the members, so that a row whose field
    // hasn't been built yet can be told by its null pointer and left alone.
    const std::shared_ptr<ui::TextField>* fields[] = { &m_passwordField, &m_confirmPasswordField, &m_emailField };
    if (indexPath.row < 3 && *fields[indexPath.row])
        (*fields[indexPath.row])->becomeFirstResponder();
}

void ConfigurePasswordController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_passwordField)
        m_passwordField->becomeFirstResponder();
}

// Reached from the two password fields, as they alone have this delegate; the e-mail field takes
// its input unfiltered. PasscodeField decides from the current text, the range and the
// replacement.
bool ConfigurePasswordController::textFieldShouldChangeCharactersInRangeReplacementString(ui::TextField& field, ui::TextRange range,
    const std::string& replacement)
{
    return PasscodeField::acceptsChange(field.text(), range, replacement);
}

// The checks run in the order of the rows and stop at the first failure. With "1234" and "12" the
// answer is the request to repeat the password, not the mismatch message, because the
// confirmation's length is tested before the comparison. Lengths have a lower bound here and no
// upper one; an address of five characters fails, one of six passes.
std::optional<std::string> ConfigurePasswordController::validationMessage(const std::string& password, const std::string& confirmation,
    const std::string& email)
{
    if (characterCount(password) < 4)
        return "Lösenordet ska vara 4 siffror.";
    if (characterCount(confirmation) < 4)
        return "Bekräfta lösenordet genom att ange det igen.";
    if (confirmation != password)
        return "Lösenorden matchar inte.";
    if (characterCount(email) < 6)
        return "Du måste ange en korrekt e-postadress.";
    return std::nullopt;
}

void ConfigurePasswordController::saveButtonPressed()
{
    // A field that was never built reads as empty text, so it fails validation instead of being
    // dereferenced.
    auto text = [](const std::shared_ptr<ui::TextField>& field) { return field ? field->text() : std::string(); };
    if (auto message = validationMessage(text(m_passwordField), text(m_confirmPasswordField), text(m_emailField))) {
        ui::AlertView::create(ns::localized("Fel!"), ns::localized(*message), {}, "Ok")->show();
        return;
    }
    // Storing has to come before the pop: the pop makes the screen disappear, and
    // viewWillDisappear would switch the lock off if it found no password or address stored.
    saveData();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// Does no checking of its own and overwrites the stored values, with empty strings for missing
// fields, so callers validate first as saveButtonPressed does.
void ConfigurePasswordController::saveData()
{
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    defaults.setBool("passwordSwitch", true);
    defaults.setObject("password", ns::Value(m_passwordField ? m_passwordField->text() : std::string()));
    defaults.setObject("passwordEmail", ns::Value(m_emailField ? m_emailField->text() : std::string()));
    defaults.synchronize();
}

void ConfigurePasswordController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    auto password = CommonTools::getConfigurationStringValue("password");
    auto email = CommonTools::getConfigurationStringValue("passwordEmail");
    // Also runs after a successful save, when both values are present and the switch keeps its
    // state. Leaving without saving likewise changes nothing if an earlier visit stored both.
    if (!password || password->empty() || !email || email->empty()) {
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.setBool("passwordSwitch", false);
        defaults.synchronize();
    }
}
