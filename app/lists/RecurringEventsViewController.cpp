/*
 * Shows the stored recurring events in a grouped table, one section per category type, each with a
 * title above and a sum below, and lets the user add, edit and delete them. A fetched results
 * controller supplies the sections and rows: the data source methods reach it through
 * fetchedResultsController(), and its change callback reloads the table. Deleting takes two steps
 * joined by m_eventToDelete: the swipe or edit action stores the event and asks a question, and
 * the alert's answer carries out the deletion. The currency formatter is set up before the table
 * is reloaded on each appearance, because the footers write their sums with it.
 */
#include "RecurringEventsViewController.h"

#include "FetchedList.h"
#include "ListStyle.h"
#include "ListsArtwork.h"
#include "RecurringTransactionCell.h"

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/SortDescriptor.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/NotificationNames.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <entry/AddExpenseViewController.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Image.h>
#include <shell/RootViewController.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

#include <cstdio>

// The screen has to be owned by a shared_ptr, as viewDidLoad and the delete alert call
// sharedFromThis().
std::shared_ptr<RecurringEventsViewController> RecurringEventsViewController::create()
{
    return std::make_shared<RecurringEventsViewController>();
}

// The table was created with this controller as a plain pointer for both of its roles, and the
// view holds the table too, so it may outlive the controller; it is detached before that pointer
// goes stale.
RecurringEventsViewController::~RecurringEventsViewController() { ScreenTable::detach(m_tableView.get()); }

void RecurringEventsViewController::installTabScreen()
{
    // The tab gets a factory rather than a screen: a new controller is made each time the factory
    // is called.
    RootViewController::setScreenFactory(RootViewController::Tab::Recurring, [] { return RecurringEventsViewController::create(); });
}

const std::shared_ptr<cd::FetchedResultsController>& RecurringEventsViewController::fetchedResultsController()
{
    auto request = [] {
        cd::FetchRequest request(RecurringEvent::kEntityName);
        // The first sort key has to be the section key path, so that events of one category type
        // lie together and form one section. Within a section the largest amounts come first, and
        // equal amounts are ordered by latest start date.
        request.setSortDescriptors({ cd::SortDescriptor("category.categoryType", true), cd::SortDescriptor("amount", false),
            cd::SortDescriptor("startDate", false) });
        return request;
    };
    return FetchedList::controller(m_fetchedResultsController, *this, request, "category.categoryType");
}

void RecurringEventsViewController::setupGUI()
{
    m_tableView = ScreenTable::create(*view(), ui::TableViewStyle::Grouped, this, this);
    m_tableView->setSeparatorColor(cg::Color::clearColor());
    m_tableView->setContentInset({ 5, 0, 0, 0 });
    m_tableView->setBackgroundView(nullptr);
    view()->addSubview(m_tableView);
}

void RecurringEventsViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(cg::Color::clearColor());
    setupGUI();
    // Only the fetch runs here; viewWillAppear reloads the table once the formatter is ready.
    reloadFetchedResults(false);
    setTitle(ns::localized("Återkommande"));
    if (auto* navigation = navigationController())
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);
    // The controller owns both buttons and the observer, so their callbacks hold it weakly; a
    // strong pointer would form a cycle and keep the screen alive.
    std::weak_ptr<RecurringEventsViewController> weak = std::static_pointer_cast<RecurringEventsViewController>(sharedFromThis());
    m_editButton = ui::BarButtonItem::create(ns::localized("Ändra"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->editButtonPressed();
    });
    // Ctrl+E, as the system's edit button has it.
    m_editButton->addKeyEquivalent(ui::Key::Edit);
    navigationItem()->setLeftBarButtonItem(m_editButton);
    m_addButton = ListStyle::addButton([weak] {
        if (auto self = weak.lock())
            self->addButtonPressed();
    });
    navigationItem()->setRightBarButtonItem(m_addButton);
    // Passing the shared delegate as the sender limits this to refreshes posted by that object.
    m_cloudRefresh = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kCloudRefresh,
        ZerozaviVarIzizirer::sharedDelegate().get(), [weak](const ns::Notification&) {
            if (auto self = weak.lock())
                self->reloadFetchedResults(true);
        });
    m_currencyFormatter = ns::NumberFormatter(ns::NumberFormatter::Style::Currency);
}

void RecurringEventsViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    m_currencyFormatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    // Read again on each appearance, so a currency or decimals setting changed elsewhere reaches
    // the sums. With no code set, the formatter keeps the one it has.
    if (auto code = CommonTools::getCurrencyCode())
        m_currencyFormatter.setCurrencyCode(*code);
    m_currencyFormatter.setMaximumFractionDigits(CommonTools::numberOfDecimalsInListview());
    m_tableView->reloadData();
}

void RecurringEventsViewController::viewDidUnload()
{
    // With the pointer empty, the next call of fetchedResultsController() starts without a
    // controller; viewDidLoad makes that call and also registers the observer anew.
    m_fetchedResultsController.reset();
    m_cloudRefresh.reset();
    ui::ViewController::viewDidUnload();
}

void RecurringEventsViewController::reloadFetchedResults(bool reloadTable)
{
    FetchedList::performFetch(fetchedResultsController().get());
    if (reloadTable)
        m_tableView->reloadData();
}

void RecurringEventsViewController::editButtonPressed()
{
    // The table's own editing state is the only record of the mode; the title, the style and the
    // add button are derived from it, so adding is blocked while editing.
    bool editing = !m_tableView->isEditing();
    m_tableView->setEditing(editing, true);
    m_editButton->setTitle(ns::localized(editing ? "Klar" : "Ändra"));
    m_editButton->setStyle(editing ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    m_addButton->setEnabled(!editing);
}

void RecurringEventsViewController::addButtonPressed()
{
    presentViewController(ui::NavigationController::create(AddExpenseViewController::create()), true);
}

// Gives null when there is no controller or the object is not a RecurringEvent; selecting and
// deleting then do nothing.
std::shared_ptr<RecurringEvent> RecurringEventsViewController::eventAt(const ui::IndexPath& indexPath)
{
    const auto& controller = fetchedResultsController();
    return controller ? std::dynamic_pointer_cast<RecurringEvent>(controller->objectAtIndexPath(indexPath)) : nullptr;
}

int RecurringEventsViewController::numberOfSectionsInTableView(ui::TableView&)
{
    return FetchedList::numberOfSections(fetchedResultsController().get());
}

int RecurringEventsViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return FetchedList::numberOfRowsInSection(fetchedResultsController().get(), section);
}

std::shared_ptr<ui::TableViewCell> RecurringEventsViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<RecurringTransactionCell>(tableView.dequeueReusableCellWithIdentifier("RecurringEventCell"));
    if (!cell)
        cell = RecurringTransactionCell::initWithStyle(ui::TableViewCellStyle::Default, "RecurringEventCell");
    cell->setRecurringEvent(eventAt(indexPath));
    return cell;
}

std::shared_ptr<ui::View> RecurringEventsViewController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    const auto* info = FetchedList::section(fetchedResultsController().get(), section);
    if (!info)
        return nullptr;
    // The sections are the stored category types.
    const auto type = static_cast<CategoryType>(std::atoi(info->name.c_str()));
    // The section name is the type's number as text. Any value other than Income or Transfer,
    // including a name that does not parse, gets the expense title.
    const char* title = type == CategoryType::Income ? "Inkomster" : type == CategoryType::Transfer ? "Överföringar" : "Utgifter";
    return ListStyle::sectionHeader(ListsArtwork::imageNamed("cell_header.png"), ns::capitalized(ns::localized(title)));
}

std::shared_ptr<ui::View> RecurringEventsViewController::tableViewViewForFooterInSection(ui::TableView&, int section)
{
    const auto& controller = fetchedResultsController();
    if (!FetchedList::section(controller.get(), section))
        return nullptr;
    // A section holds a single category type, so amounts are simply added, with no netting of
    // income against expenses. A missing amount counts as zero: 100, none and 50 give 150.
    double sum = 0;
    for (const auto& object : controller->objectsInSection(static_cast<std::size_t>(section))) {
        if (auto event = std::dynamic_pointer_cast<RecurringEvent>(object))
            sum += event->amount().value_or(0);
    }
    return ListStyle::sectionFooter(ListsArtwork::imageNamed("cell_footer.png"),
        ns::localized("Summa") + ": " + m_currencyFormatter.stringFromNumber(sum), kFooterSumTagBase + section, kFooterHeight);
}

std::optional<std::string> RecurringEventsViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath&)
{
    return ns::localized("Radera");
}

void RecurringEventsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto event = eventAt(indexPath);
    if (!event)
        return;
    auto form = AddExpenseViewController::create();
    form->setRecurringEvent(event);
    if (auto* navigation = navigationController())
        navigation->pushViewController(form, true);
}

void RecurringEventsViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView&, ui::TableViewCellEditingStyle style,
    const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    // The event itself is kept, not its index path: the table can reload while the alert is open,
    // and the path could then point to another row.
    m_eventToDelete = eventAt(indexPath);
    if (!m_eventToDelete)
        return;
    std::string format
        = ns::localized("Den återkommande transaktionen du vill radera har skapat %d transaktioner. Vill du radera dessa också?");
    std::string message;
    // The count replaces the two characters of the first "%d": with 3 expenses, "skapat %d
    // transaktioner" becomes "skapat 3 transaktioner". A translation without the placeholder is
    // shown unchanged.
    if (auto at = format.find("%d"); at != std::string::npos)
        message = format.substr(0, at) + std::to_string(m_eventToDelete->expenses().size()) + format.substr(at + 2);
    else
        message = format;
    auto alert = ui::AlertView::create(ns::localized("Radera återkommande transaktion"), message,
        std::static_pointer_cast<RecurringEventsViewController>(sharedFromThis()), ns::localized("Nej"), { ns::localized("Radera") });
    alert->setTag(kDeleteAlertTag);
    // "Radera" takes the transactions along; Return presses "Nej", which keeps them.
    alert->setDestructiveButtonIndex(1);
    alert->show();
}

void RecurringEventsViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    if (alertView.tag() != kDeleteAlertTag)
        return;
    // Taken out of the member first, so a repeated callback finds nothing left to delete.
    auto event = std::move(m_eventToDelete);
    m_eventToDelete.reset();
    if (!event)
        return;
    // A failed save: the data layer has undone the deletion, the user is told.
    if (!DataAccess::init()->deleteRecurringEvent(event, buttonIndex == 1, true)) {
        ui::AlertView::create(ns::localized("Fel!"), ns::localized("Den återkommande transaktionen kunde inte raderas."), {},
            ns::localized("Ok"))
            ->show();
        m_tableView->reloadData();
    }
}

void RecurringEventsViewController::controllerDidChangeContent(cd::FetchedResultsController&)
{
    // Changes during a batch operation are skipped, so the table is not reloaded for each of them.
    // Otherwise the whole table is reloaded, in editing mode as well.
    auto delegate = ZerozaviVarIzizirer::sharedDelegate();
    if (delegate && delegate->isPerformingBatchOperation())
        return;
    m_tableView->reloadData();
}
