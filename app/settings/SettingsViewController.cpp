/*
 * Builds the settings table from "configuration.plist" and carries out what its rows ask for. The
 * plist is an array of sections, each a dictionary whose key is the title and whose value is the
 * array of entries; an entry's tag ties its row to an action. A tap goes through
 * performActionForTag, a flipped switch through configurationCellSwitchState. Resetting and
 * changing the forward generation first ask by alert, and alertViewClickedButtonAtIndex continues
 * from the alert's tag. The reset itself runs as a job under a progress overlay, and its outcome
 * is reported once the overlay has gone.
 */
#include "SettingsViewController.h"

#include "ConfigurationCell.h"
#include "CurrencyViewController.h"
#include "ExportViewController.h"
#include "ImportViewController.h"
#include "InfoViewController.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/NotificationNames.h>
#include <entry/DayPicker.h>
#include <entry/EntryArtwork.h>
#include <foundation/Bundle.h>
#include <foundation/NotificationCenter.h>
#include <foundation/PropertyList.h>
#include <foundation/StringUtils.h>
#include <foundation/UserDefaults.h>
#include <graphics/Font.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/ConfigurePasswordController.h>
#include <shell/MBProgressHUD.h>
#include <shell/RootViewController.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/Switch.h>
#include <uikit/Toolbar.h>

namespace {

// A static inside a function exists from the first call on, so a factory can be registered at any
// point of start-up. It starts out empty, and the backup row does nothing until one is set.
SettingsViewController::ScreenFactory& backupScreenFactory()
{
    static SettingsViewController::ScreenFactory s_factory;
    return s_factory;
}

SettingsViewController::ScreenFactory& accountListFactory()
{
    static SettingsViewController::ScreenFactory s_factory;
    return s_factory;
}

// The entry array of a section: a one-key dictionary whose value is an array; null otherwise.
const ns::Value::Array* sectionEntries(const ns::Value& section)
{
    if (!section.isDictionary() || section.asDictionary().empty())
        return nullptr;
    // Just the first key counts. The pointer returned leads into the section itself, so it must
    // not be kept beyond the section's life or a change to it.
    const ns::Value& entries = section.asDictionary().begin()->second;
    return entries.isArray() ? &entries.asArray() : nullptr;
}

// Anything but a dictionary gives nullopt, so callers can pass on the result of a failed lookup
// without testing it first.
std::optional<std::string> entryString(const ns::Value& entry, std::string_view key)
{
    if (!entry.isDictionary())
        return std::nullopt;
    return entry.asDictionary()[key].stringValue();
}

} // namespace

std::shared_ptr<SettingsViewController> SettingsViewController::create() { return std::make_shared<SettingsViewController>(); }

void SettingsViewController::installTabScreen()
{
    RootViewController::setScreenFactory(RootViewController::Tab::Settings, [] { return SettingsViewController::create(); });
}

// setupInterface gave the table this screen as bare data source and delegate pointers, and the
// view shares the table, which may thus outlive the screen.
SettingsViewController::~SettingsViewController() { ScreenTable::detach(m_myTableView.get()); }

// The backup and account list screens come in through factories, so this file needs neither of
// their headers. A later call replaces the earlier factory.
void SettingsViewController::setBackupScreenFactory(ScreenFactory factory) { backupScreenFactory() = std::move(factory); }

void SettingsViewController::setAccountListFactory(ScreenFactory factory) { accountListFactory() = std::move(factory); }

void SettingsViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The table is made before the configuration is read and has no sections until then; the
    // reload in viewWillAppear brings in the rows.
    setupInterface();
    setTitle(ns::localized("Inställningar"));
    if (auto* navigation = navigationController())
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);

    auto infoButton = ui::Button::buttonWithType(ui::ButtonType::InfoLight);
    infoButton->setFrame({ 25, 0, 45, 30 });
    // The button belongs to this screen's navigation item, so a strong pointer in its action would
    // form a cycle.
    std::weak_ptr<SettingsViewController> weak = std::static_pointer_cast<SettingsViewController>(sharedFromThis());
    infoButton->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->showInfoView();
        },
        ui::ControlEvent::TouchUpInside);
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::createWithCustomView(infoButton));

    // If the file is missing, unreadable or of another shape, the section array is left as it was,
    // which on the first load means an empty table.
    if (auto path = ns::Bundle::mainBundle().pathForResource("configuration", "plist")) {
        if (auto plist = ns::PropertyList::read(*path); plist && plist->isDictionary()) {
            const ns::Value& sections = plist->asDictionary()["Configuration"];
            if (sections.isArray())
                m_configurationNavigation = sections.asArray();
        }
    }
    buildDayPicker();
}

void SettingsViewController::buildDayPicker()
{
    // The sheet and the toolbar buttons are held by this screen, so they get a weak pointer back
    // to it.
    std::weak_ptr<SettingsViewController> weak = std::static_pointer_cast<SettingsViewController>(sharedFromThis());
    // The sheet gets a title but no buttons of its own: the toolbar's two buttons close it,
    // through cancelDayPicker and closeDayPicker.
    m_dayPickerPopup = ui::ActionSheet::create(ns::localized("Välj upprepning"), weak);
    m_dayPickerToolbar = ui::Toolbar::create({ 0, 0, 320, 44 });
    m_dayPickerToolbar->setBarStyle(ui::BarStyle::Black);
    m_dayPickerToolbar->sizeToFit();
    auto cancel = ui::BarButtonItem::create(ns::localized("Avbryt"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            (void)self->cancelDayPicker();
    });
    cancel->setKeyEquivalent(ui::Key::Escape);
    auto choose = ui::BarButtonItem::create(ns::localized("Välj"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            (void)self->closeDayPicker();
    });
    // The sheet's choice, as an alert's default button.
    choose->setKeyEquivalent(ui::Key::Return);
    // The flexible space comes first and pushes both buttons to the right edge.
    m_dayPickerToolbar->setItems({ ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::FlexibleSpace), cancel, choose });
    m_dayPickerPopup->addSubview(m_dayPickerToolbar);
    // Starts at 44, right below the toolbar.
    m_dayPicker = DayPicker::initWithFrame({ 0, 44, 320, 400 });
    m_dayPickerPopup->addSubview(m_dayPicker);
}

void SettingsViewController::setupInterface()
{
    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    view()->addSubview(m_myTableView);
}

void SettingsViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // On return from a pushed screen the cells read the stored values again, so a value changed
    // there shows. It also puts a switch back to its stored state if the pushed screen was left
    // without storing anything.
    if (m_myTableView)
        m_myTableView->reloadData();
}

ns::Value SettingsViewController::getConfigurationEntry(int section, int row) const
{
    // An index out of range, or a section of the wrong shape, gives an empty value instead of a
    // read past the end; callers test for a dictionary.
    if (section < 0 || static_cast<std::size_t>(section) >= m_configurationNavigation.size())
        return {};
    const auto* entries = sectionEntries(m_configurationNavigation[static_cast<std::size_t>(section)]);
    if (!entries || row < 0 || static_cast<std::size_t>(row) >= entries->size())
        return {};
    return (*entries)[static_cast<std::size_t>(row)];
}

ns::Value SettingsViewController::getConfigurationEntryByTag(int tag) const
{
    for (const auto& section : m_configurationNavigation) {
        if (const auto* entries = sectionEntries(section)) {
            for (const auto& entry : *entries) {
                // The test for a number keeps an entry without a tag from being found as tag 0. If
                // two entries share a tag, the first in file order wins.
                if (entry.isDictionary() && entry.asDictionary()["tag"].isNumber() && entry.asDictionary()["tag"].toInteger() == tag)
                    return entry;
            }
        }
    }
    return {};
}

std::optional<std::string> SettingsViewController::prefsKeyOfTag(int tag) const
{
    // Switch cells report their tag alone, and this leads from it back to the key their state is
    // stored under.
    return entryString(getConfigurationEntryByTag(tag), "prefskey");
}

int SettingsViewController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(m_configurationNavigation.size()); }

int SettingsViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_configurationNavigation.size())
        return 0;
    // A malformed section still counts as a section but has no rows.
    const auto* entries = sectionEntries(m_configurationNavigation[static_cast<std::size_t>(section)]);
    return entries ? static_cast<int>(entries->size()) : 0;
}

std::shared_ptr<ui::View> SettingsViewController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_configurationNavigation.size())
        return nullptr;
    const auto& value = m_configurationNavigation[static_cast<std::size_t>(section)];
    if (!value.isDictionary() || value.asDictionary().empty())
        return nullptr;
    // The section's key doubles as the lookup key of its localised title.
    return ConfigurationSectionHeader::initWithTitle(ns::localized(value.asDictionary().begin()->first));
}

std::shared_ptr<ui::TableViewCell> SettingsViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    ns::Value entry = getConfigurationEntry(static_cast<int>(indexPath.section), static_cast<int>(indexPath.row));
    std::string title = ns::localized(entryString(entry, "title").value_or(""));
    int tag = entry.isDictionary() ? static_cast<int>(entry.asDictionary()["tag"].toInteger()) : 0;
    auto icon = entryString(entry, "icon");
    auto type = entryString(entry, "type");
    auto prefsKey = entryString(entry, "prefskey");

    // A missing type gives a standard cell. A type other than "value" or "switch" also gives a
    // standard cell, but keeps its own name in the reuse identifier.
    int cellType = ConfigurationCell::Standard;
    std::string typeName = "standard";
    if (type == "value") {
        cellType = ConfigurationCell::Value;
        typeName = *type;
    } else if (type == "switch") {
        cellType = ConfigurationCell::Switch;
        typeName = *type;
    } else if (type) {
        typeName = *type;
    }
    // One identifier per type, such as "ConfigurationCell_switch", keeps a cell built with a
    // switch from being reused for a plain row.
    std::string identifier = "ConfigurationCell_" + typeName;
    auto cell = std::dynamic_pointer_cast<ConfigurationCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell)
        cell = ConfigurationCell::initWithReuseIdentifier(identifier, cellType);

    cell->textLabel()->setText(title);
    cell->setTag(tag);
    // A reused cell still carries its former row's content, so the image is set even when there is
    // none, and the detail text is emptied before a value row fills it.
    cell->imageView()->setImage(icon ? EntryArtwork::imageNamed(*icon) : nullptr);
    cell->detailTextLabel()->setText("");
    if (cellType == ConfigurationCell::Value && prefsKey)
        cell->detailTextLabel()->setText(CommonTools::getConfigurationStringValue(*prefsKey).value_or(""));
    if (cellType == ConfigurationCell::Switch) {
        cell->setDelegate(std::static_pointer_cast<SettingsViewController>(sharedFromThis()));
        // A switch row without a key shows as off.
        cell->setSwitchState(prefsKey && CommonTools::getConfigurationValue(*prefsKey).toBool());
    }
    cell->setNeedsLayout();
    return cell;
}

// The row's tag comes from the settings table, not from its cell: a row the keyboard has just
// scrolled into sight may have no cell yet.
void SettingsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    ns::Value entry = getConfigurationEntry(static_cast<int>(indexPath.section), static_cast<int>(indexPath.row));
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (entry.isDictionary())
        performActionForTag(static_cast<int>(entry.asDictionary()["tag"].toInteger()));
}

void SettingsViewController::push(const std::shared_ptr<ui::ViewController>& controller)
{
    // Without a navigation controller, or with a null controller from a factory, nothing is
    // pushed.
    if (auto* navigation = navigationController(); navigation && controller)
        navigation->pushViewController(controller, true);
}

void SettingsViewController::performAction(const ui::View& cell) { performActionForTag(cell.tag()); }

void SettingsViewController::performActionForTag(int tag)
{
    // kTagPassword and kTagGenerateForward have no case here: those rows act through their switch,
    // in configurationCellSwitchState. A tag without a case does nothing.
    switch (tag) {
    case kTagExport:
        push(ExportViewController::create());
        break;
    case kTagImport:
        push(ImportViewController::create());
        break;
    case kTagBackup:
        if (const auto& factory = backupScreenFactory())
            push(factory());
        break;
    case kTagCurrency:
        push(CurrencyViewController::create());
        break;
    case kTagAccounts:
        if (const auto& factory = accountListFactory())
            push(factory());
        break;
    case kTagFirstDayOfMonth:
        // The sheet is shown in the parent's view; a screen without a parent shows none.
        if (auto* parent = parentViewController()) {
            m_dayPickerPopup->showInView(parent->view().get());
            // The toolbar and the picker together need 44 + 400 = 444 points, which these 480
            // hold.
            m_dayPickerPopup->setBounds({ 0, 0, 320, 480 });
        }
        break;
    case kTagReset:
        // The first of two questions; nothing is deleted before the second is also answered with
        // OK.
        makeAlert(ns::localized("Nollställ transaktioner"), ns::localized("Detta kommer radera allt"), kAlertFirstReset, true)->show();
        break;
    default:
        break;
    }
}

std::shared_ptr<ui::AlertView> SettingsViewController::makeAlert(const std::string& title, const std::string& message, int tag,
    bool destroys)
{
    std::weak_ptr<SettingsViewController> weak = std::static_pointer_cast<SettingsViewController>(sharedFromThis());
    // "Avbryt" is the cancel button and the single other title gets index 1, the index
    // alertViewClickedButtonAtIndex takes as consent. "Ok" and "OK" are separate localisation
    // keys.
    auto alert = ui::AlertView::create(title, message, weak, ns::localized("Avbryt"),
        { ns::localized(tag == kAlertGenerateForward ? "Ok" : "OK") });
    // The tag is how the shared delegate method tells the alerts apart, so each kind needs its
    // own.
    alert->setTag(tag);
    if (destroys)
        alert->setDestructiveButtonIndex(alert->firstOtherButtonIndex());
    return alert;
}

void SettingsViewController::showInfoView() { push(InfoViewController::create()); }

bool SettingsViewController::cancelDayPicker()
{
    // Closes the sheet without storing; the picker keeps the day it was turned to.
    m_dayPickerPopup->dismissWithClickedButtonIndex(0, true);
    return true;
}

bool SettingsViewController::closeDayPicker()
{
    m_dayPickerPopup->dismissWithClickedButtonIndex(0, true);
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // The day is written when the user confirms, and the reload below makes the value row show it.
    defaults.setInteger("firstDayOfMonth", static_cast<std::int64_t>(m_dayPicker->selectedDay()));
    (void)defaults.synchronize();
    m_myTableView->reloadData();
    return true;
}

void SettingsViewController::setPasswordSwitchState(bool on)
{
    // Turning the switch on stores nothing here but opens the password screen. Turning it off does
    // not come this way: configurationCellSwitchState clears the password directly.
    if (on)
        push(ConfigurePasswordController::create());
}

void SettingsViewController::configurationCellSwitchState(ConfigurationCell& cell, bool state)
{
    int tag = cell.tag();
    auto prefsKey = prefsKeyOfTag(tag);
    switch (tag) {
    case kTagPassword:
        if (state)
            setPasswordSwitchState(true);
        else
            CommonTools::clearPassword();
        break;
    case kTagGenerateForward:
        setGenerateForwardState(state);
        break;
    // Plain on/off settings: the state is stored at once under the row's own key, without a
    // question, and a row without a key stores nothing.
    case 31:
    case 32:
    case 33:
        if (prefsKey)
            CommonTools::storeConfigurationValue(*prefsKey, ns::Value(state));
        break;
    default:
        break;
    }
}

void SettingsViewController::setGenerateForwardState(bool state)
{
    // The switch already shows the new state while nothing is stored yet. The choice waits here
    // for the alert's answer: OK stores it in performGenerateForward, and any other button drops
    // it and turns the switch back.
    m_pendingGenerateForward = state;
    std::string message = state ? "Om du väljer att generera framåt kommer återkommande transaktioner att skapas ett år framåt i tiden."
                                : "Om du väljer att stänga av generera framåt kommer alla genererade framtida transaktioner att raderas.";
    // Turned off, the generated future transactions are deleted.
    makeAlert(ns::localized("Generera framåt"), ns::localized(message), kAlertGenerateForward, !state)->show();
}

void SettingsViewController::performGenerateForward()
{
    // The mode and its pending switch in one write: a kill after "Ok" leaves both or neither, so
    // the worker makes every switch that was stored, and a switch turned back before it was made
    // leaves none.
    if (m_pendingGenerateForward) {
        // Taking the choice out before it is stored means that a second call cannot store it
        // again.
        const bool chosen = *std::exchange(m_pendingGenerateForward, std::nullopt);
        if (!CommonTools::chooseYearGeneration(chosen)) {
            // On failure the switch returns to the stored state, and the early return keeps the
            // notification below from being posted.
            showStoredGenerateForward();
            ui::AlertView::create(ns::localized("Fel!"),
                ns::localized("Ändringen av \"Generera ett år framåt\" kunde inte sparas, och inget har ändrats."), {}, ns::localized("Ok"))
                ->show();
            return;
        }
    }
    // Posted after the mode is stored, so that an observer reads the new one. With no choice
    // pending, the notification is all this method does.
    ns::NotificationCenter::defaultCenter().post(notification_names::kPerformRecurring);
}

void SettingsViewController::showStoredGenerateForward()
{
    // A row scrolled out of sight may have no cell. Nothing is lost then, as
    // tableViewCellForRowAtIndexPath sets the switch from the stored value when the row comes
    // back.
    auto* cell = dynamic_cast<ConfigurationCell*>(m_myTableView->viewWithTag(kTagGenerateForward));
    if (!cell)
        return;
    auto prefsKey = prefsKeyOfTag(kTagGenerateForward);
    cell->setSwitchState(prefsKey && CommonTools::getConfigurationValue(*prefsKey).toBool(), true);
}

void SettingsViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int index)
{
    // Index 1 is the OK button of makeAlert; for the two reset alerts any other index ends the
    // matter.
    switch (alertView.tag()) {
    case kAlertFirstReset:
        if (index == 1)
            clearAllTransactions();
        break;
    case kAlertSecondReset:
        if (index == 1)
            performClearTransactions();
        break;
    case kAlertGenerateForward:
        if (index == 1) {
            performGenerateForward();
            break;
        }
        // Nothing was stored: the switch goes back to the stored state.
        m_pendingGenerateForward.reset();
        showStoredGenerateForward();
        break;
    default:
        break;
    }
}

void SettingsViewController::clearAllTransactions()
{
    // Despite the method's name nothing is deleted here: it asks the second question, and OK there
    // runs performClearTransactions.
    makeAlert(ns::localized("Nollställ transaktioner"), ns::localized("Är du säker"), kAlertSecondReset, true)->show();
}

void SettingsViewController::performClearTransactions()
{
    // An overlay left from an earlier reset is taken away first, so that two do not lie on top of
    // each other.
    if (m_HUD) {
        m_HUD->removeFromSuperview();
        m_HUD.reset();
    }
    m_HUD = MBProgressHUD::initWithView(view());
    m_HUD->setDelegate(std::static_pointer_cast<SettingsViewController>(sharedFromThis()));
    view()->addSubview(m_HUD);
    m_HUD->setLabelFont(cg::Font::boldSystemFontOfSize(12));
    m_HUD->setLabelText(ns::localized("Nollställer transaktioner"));
    // Lowered before the job starts, as the job writes its result here and hudWasHidden reads it;
    // a failure from an earlier run must not be reported again.
    m_clearFailed = false;
    // The job keeps the screen alive until it has run, as the overlay's strong target would.
    auto self = std::static_pointer_cast<SettingsViewController>(sharedFromThis());
    // The job just records the outcome and touches no view; the alert is left to hudWasHidden.
    m_HUD->showWhileExecuting([self] { self->m_clearFailed = !doClearTransactions(); }, true);
}

bool SettingsViewController::doClearTransactions()
{
    // The reset works in a worker context made for this one call. If none can be made the result
    // is false, which the user sees as the same failure as a refused reset.
    auto dataAccess = DataAccess::initWithWorkerManagedObjectContext();
    return dataAccess && dataAccess->clearAllTransactions();
}

void SettingsViewController::hudWasHidden()
{
    // The overlay is removed before the alert below is shown. Reading the flag there also clears
    // it, so one failure gives one alert.
    if (m_HUD) {
        m_HUD->removeFromSuperview();
        m_HUD.reset();
    }
    // A reset the store refused changed nothing (it is all or nothing); a quit hides no overlay.
    if (m_clearFailed.exchange(false))
        ui::AlertView::create(ns::localized("Fel!"), ns::localized("Transaktionerna kunde inte nollställas."), {}, ns::localized("Ok"))
            ->show();
}
