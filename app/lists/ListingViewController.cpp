/*
 * Builds the transaction list's screen and turns its buttons, notifications and appearances into
 * refetches of the list. Loading lays out the table and search bar, settles the mode from the
 * selected category, adds the mode's bar buttons and does the first fetch. In month mode a tap on
 * the period bar moves the month index, and updateTable then refetches, retitles the bar and
 * reloads the table in that order. The dates, the month index and the current accounts are the
 * shared state, so they are set before a refetch. Button and notification handlers hold the screen
 * weakly and do nothing once it is gone.
 */
#include "ListingViewController.h"

#include "ListStyle.h"
#include "ListsArtwork.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/FormatterCache.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <entry/AddExpenseViewController.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <shell/RootViewController.h>
#include <shell/ScreenTable.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/SegmentedControl.h>
#include <uikit/Toolbar.h>

std::shared_ptr<ListingViewController> ListingViewController::create() { return std::make_shared<ListingViewController>(); }

// The tables, the search bar and the search controller were handed `this` as a plain pointer, and
// their getters share them out, so they can outlive the screen. Each link back is cut here, or a
// later callback would reach a destroyed object. The search objects are tested first because a
// screen whose view never loaded has none.
ListingViewController::~ListingViewController()
{
    ScreenTable::detach(m_regularTableView.get());
    if (m_searchBar)
        m_searchBar->setDelegate(nullptr);
    if (m_searchDisplayController) {
        m_searchDisplayController->setDelegate(nullptr);
        m_searchDisplayController->setSearchResultsDataSource(nullptr);
        m_searchDisplayController->setSearchResultsDelegate(nullptr);
    }
}

void ListingViewController::installTabScreen()
{
    // Each call makes a new list. It has no selected category, which is what puts it in month mode
    // when its view loads.
    RootViewController::setScreenFactory(RootViewController::Tab::Transactions, [] { return ListingViewController::create(); });
}

std::shared_ptr<ListingViewController> ListingViewController::self()
{
    // Works only while a shared pointer owns the screen, so it must not be called from the
    // constructor or the destructor. The unchecked cast holds because the object is itself a
    // ListingViewController.
    return std::static_pointer_cast<ListingViewController>(sharedFromThis());
}

// The views: the list table fills the view below the period bar (month mode) or the whole view
// (detail mode) and keeps doing so as the view's height changes (the tab bar, the navigation
// bar hidden during a search); the search bar is its header, scrolled out of sight.
void ListingViewController::setupGUI()
{
    auto root = view();
    root->setBackgroundColor(cg::Color::clearColor());
    if (auto* navigation = navigationController())
        navigation->view()->setBackgroundColor(cg::Color::clearColor());
    cg::Rect bounds = root->bounds();
    // Laid out for month mode, with the top 44 points left to the period bar: a view 460 high
    // gives a table 416 high. The mode is not known yet when this runs; viewDidLoad widens the
    // frame to the whole view for detail mode.
    m_regularTableView = ui::TableView::create({ 0, kBarHeight, 320, bounds.size.height - kBarHeight }, ui::TableViewStyle::Grouped);
    m_regularTableView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    m_regularTableView->setTag(kTableTag);
    m_regularTableView->setDataSource(this);
    m_regularTableView->setDelegate(this);
    m_regularTableView->setScrollsToTop(true);
    m_regularTableView->setAllowsSelection(true);
    m_regularTableView->setBackgroundColor(cg::Color::clearColor());
    m_regularTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_regularTableView->setSeparatorColor(cg::Color::clearColor());
    m_regularTableView->setBackgroundView(nullptr);
    root->addSubview(m_regularTableView);

    // The header is 50 high and the search bar in it 44, so an offset of 44 hides the bar and
    // leaves 6 points of clear space above the first section.
    auto header = ui::View::create({ 0, 0, 320, 50 });
    m_searchBar = ui::SearchBar::create({ 0, 0, 320, kBarHeight });
    m_searchBar->setTintColor(cg::Color::darkGrayColor());
    m_searchBar->setBarStyle(ui::BarStyle::BlackTranslucent);
    m_searchBar->setDelegate(this);
    header->addSubview(m_searchBar);
    m_regularTableView->setTableHeaderView(header);

    m_searchDisplayController = ui::SearchDisplayController::create(m_searchBar, this);
    m_searchDisplayController->setDelegate(this);
    m_searchDisplayController->setSearchResultsDataSource(this);
    m_searchDisplayController->setSearchResultsDelegate(this);
    m_regularTableView->setContentOffset({ 0, kBarHeight });
}

void ListingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupGUI();
    // Read once, here: a category set after loading does not change the mode. It has to precede
    // the choice of buttons and the first fetch below.
    m_isDetailMode = m_selectedCategory != nullptr;
    m_isSearchActive = false;
    m_isFirstRun = true;
    m_monthIndex = 0;

    setTitle(ns::localized("Transaktioner"));
    if (auto* navigation = navigationController()) {
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);
        if (m_isDetailMode)
            navigation->setNavigationBarHidden(false);
    }
    view()->setBackgroundColor(cg::Color::clearColor());
    m_managedContextObject = DataAccess::getManagedObjectContext(true);

    // The controls and observers keep their handlers, and the screen keeps the controls. A strong
    // pointer in a handler would close that circle and the screen would never be freed.
    std::weak_ptr<ListingViewController> weak = self();
    if (!m_isDetailMode) {
        m_editFilter = ui::SegmentedControl::create();
        m_editFilter->insertSegmentWithImage(ListsArtwork::imageNamed("edit.png"), 0);
        m_editFilter->insertSegmentWithImage(ListsArtwork::imageNamed("accounts.png"), 1);
        // Momentary segments do not stay selected, so a second tap on the pencil is reported again
        // and can end editing.
        m_editFilter->setMomentary(true);
        m_editFilter->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
        m_editFilter->setFrame({ { 0, 0 }, m_editFilter->sizeThatFits({}) });
        // The pencil is the edit mode's key as "Ändra" is on the other lists; the accounts have theirs.
        m_editFilter->setKeyEquivalentForSegmentAtIndex(ui::Key::Edit, 0);
        m_editFilter->setKeyEquivalentForSegmentAtIndex(ui::Key::Accounts, 1);
        m_editFilter->addTarget(
            [weak](ui::Control& sender) {
                if (auto self = weak.lock())
                    self->editFilterPressed(static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex());
            },
            ui::ControlEvent::ValueChanged);
        m_editButton = ui::BarButtonItem::createWithCustomView(m_editFilter);
        navigationItem()->setLeftBarButtonItem(m_editButton);
        m_addButton = ListStyle::addButton([weak] {
            if (auto self = weak.lock())
                self->addTransactionButton();
        });
        navigationItem()->setRightBarButtonItem(m_addButton);
        showPeriodBar();
    } else {
        m_editButton = ui::BarButtonItem::create(ns::localized("Ändra"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->editButtonPressed();
        });
        navigationItem()->setRightBarButtonItem(m_editButton);
        // No period bar in this mode, so the table takes the space setupGUI had reserved for it.
        m_regularTableView->setFrame(view()->bounds());
    }
    m_regularTableView->setContentOffset({ 0, kBarHeight });
    m_sectionFooter = ListsArtwork::imageNamed("cell_footer");
    m_sectionHeader = ListsArtwork::imageNamed("cell_header");

    // The month index must be in place before the first fetch, since computeMonthDates counts from
    // it. Detail mode skips this and keeps the dates its opener set.
    if (!m_isDetailMode)
        gotoMonthHoldingToday();
    reloadFetchedResults();

    auto& center = ns::NotificationCenter::defaultCenter();
    // Heard only when the shared delegate is the sender; the two observers below pass no sender
    // and hear the notification from anyone.
    m_cloudRefresh = center.addObserver(notification_names::kCloudRefresh, ZerozaviVarIzizirer::sharedDelegate().get(),
        [weak](const ns::Notification&) {
            if (auto self = weak.lock())
                self->reloadFetchedResults();
        });
    m_transactionRefresh = center.addObserver(notification_names::kTransactionRefresh, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock())
            self->transactionRefresh();
    });
    m_resignActive = center.addObserver(notification_names::kResignActive, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock())
            self->resignTextFieldResponders();
    });
    // Without a stored currency code the formatter keeps its own default. viewWillAppear reads the
    // code again, so a change made on another screen shows on return.
    m_currencyFormatter = ns::NumberFormatter(ns::NumberFormatter::Style::Currency);
    if (auto code = CommonTools::getCurrencyCode())
        m_currencyFormatter.setCurrencyCode(*code);
}

void ListingViewController::showPeriodBar()
{
    m_periodBar = ui::Toolbar::create({ 0, 0, 320, kBarHeight });
    m_periodBar->setBarStyle(ui::BarStyle::Default);
    m_periodBar->setTintColor(cg::Color::darkGrayColor());
    // The label spans the whole bar and is added before the buttons, so its text centres on the
    // full 320 points and the buttons lie on top of its ends.
    m_periodLabel = ui::Label::create({ 0, 0, 320, kBarHeight });
    m_periodLabel->setText("");
    m_periodLabel->setShadowColor(cg::Color::blackColor());
    m_periodLabel->setShadowOffset({ 0, 1 });
    m_periodLabel->setFont(cg::Font::boldSystemFontOfSize(14));
    m_periodLabel->setTextAlignment(cg::TextAlignment::Center);
    m_periodLabel->setBackgroundColor(cg::Color::clearColor());
    m_periodLabel->setTextColor(cg::Color::whiteColor());
    m_periodBar->addSubview(m_periodLabel);

    std::weak_ptr<ListingViewController> weak = self();
    // The outer lambda captures by reference because it is used only within this method. The
    // handler inside it outlives the method and therefore copies the weak pointer and the action.
    auto button = [&](cg::Rect frame, const char* image, const char* hint, void (ListingViewController::*action)()) {
        auto made = ui::Button::buttonWithType(ui::ButtonType::Custom);
        made->setFrame(frame);
        made->setImage(ListsArtwork::imageNamed(image), ui::ControlStateBit::Normal);
        made->setAccessibilityHint(ns::localized(hint));
        made->setShowsTouchWhenHighlighted(false);
        made->setHighlighted(false);
        made->addTarget(
            [weak, action] {
                if (auto self = weak.lock())
                    ((*self).*action)();
            },
            ui::ControlEvent::TouchUpInside);
        m_periodBar->addSubview(made);
        return made;
    };
    m_prevPeriod = button({ 0, 0, 50, kBarHeight }, "nav_left.png", "Föregående", &ListingViewController::prevMonth);
    m_nextPeriod = button({ 270, 0, 50, kBarHeight }, "nav_right.png", "Nästa", &ListingViewController::nextMonth);
    view()->addSubview(m_periodBar);
}

void ListingViewController::gotoMonthHoldingToday()
{
    // Noted so that viewWillAppear can tell when the setting has changed and the month index no
    // longer counts in the same periods.
    m_firstDayOfMonth = CommonTools::firstDayOfMonth();
    m_monthIndex = CommonTools::monthsToAccountingMonthHolding(ns::Date::now());
}

void ListingViewController::prevMonth()
{
    // The index has no limit in either direction; negative values are earlier months.
    --m_monthIndex;
    updateTable();
}

void ListingViewController::nextMonth()
{
    ++m_monthIndex;
    updateTable();
}

void ListingViewController::computeMonthDates()
{
    // Counted from the current time on each call, so one index names a later period once the
    // accounting month has turned. The end is derived from the start, which keeps the two a
    // matching pair.
    ns::Date from = CommonTools::fromDateWhenMonthBegins(m_monthIndex, ns::Date::now());
    m_fromDate = from;
    m_toDate = CommonTools::toDateWhenMonthBegins(from);
}

std::string ListingViewController::periodText() const
{
    // Empty until both dates are set.
    if (!m_fromDate || !m_toDate)
        return {};
    // The thread's cached formatters: making one costs more than the rest of the title.
    auto& formats = FormatterCache::current();
    int firstDay = CommonTools::firstDayOfMonth();
    std::string text;
    if (firstDay == 1) {
        text = formats.formatDate("LLLL yyyy", *m_fromDate);
    } else {
        // The year is written once when both ends share it. A period from 28 December 2026 to 27
        // January 2027 does not, so both dates carry their year.
        bool sameYear = CommonTools::yearOfDate(*m_fromDate) == CommonTools::yearOfDate(*m_toDate);
        text = formats.formatDate(sameYear ? "dd LLLL" : "dd LLLL yyyy", *m_fromDate) + " - ";
        text += formats.formatDate("dd LLLL yyyy", *m_toDate);
    }
    return ns::capitalized(text);
}

void ListingViewController::updateTable()
{
    // First, because the title below is made from the dates and the reload asks for the rows of
    // the new controller.
    refetchWithNewController();
    if (m_periodLabel) {
        m_periodLabel->setText(periodText());
        // The text with two dates is longer, so it gets a font one point smaller.
        m_periodLabel->setFont(cg::Font::boldSystemFontOfSize(CommonTools::firstDayOfMonth() == 1 ? 14 : 13));
    }
    m_regularTableView->reloadData();
}

void ListingViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The formatter is set up again on every appearance because the currency and the number of
    // decimals may have been changed since the last one.
    m_currencyFormatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    if (auto code = CommonTools::getCurrencyCode())
        m_currencyFormatter.setCurrencyCode(*code);
    m_currencyFormatter.setMaximumFractionDigits(CommonTools::numberOfDecimalsInListview());

    auto data = DataAccess::init();
    auto selected = data->getSelectedAccounts();
    if (!selected) {
        // Nothing chose accounts yet (a fresh home before the overview ran): the primary account.
        data->setSelectedAccounts(std::nullopt);
        selected = data->getSelectedAccounts();
    }
    // If the fallback gives no selection either, the list works with an empty set of accounts.
    m_currentAccounts = selected.value_or(std::vector<std::shared_ptr<KxAccount>> {});
    refreshEditFilter();
    // Months counted from another first day would land on a period that need not hold today.
    if (!m_isDetailMode && CommonTools::firstDayOfMonth() != m_firstDayOfMonth)
        gotoMonthHoldingToday();

    // During a search only the results are redrawn. The list underneath catches up when the search
    // ends, as searchDisplayControllerWillEndSearch calls updateTable.
    if (m_isSearchActive && m_searchDisplayController)
        m_searchDisplayController->searchResultsTableView()->reloadData();
    else
        updateTable();
    if (m_isDetailMode) {
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, false);
    }
    // A search the user comes back to keeps its field in sight.
    if (!m_isSearchActive)
        m_regularTableView->setContentOffset({ 0, kBarHeight }, true);
}

void ListingViewController::refreshEditFilter()
{
    // Detail mode has no such control.
    if (!m_editFilter)
        return;
    // Choosing accounts makes sense only with at least two, and it is blocked while rows are being
    // edited. The answer depends on both, so this runs on each appearance and after each switch of
    // the edit mode.
    bool manyAccounts = DataAccess::init()->getNumberOfAccounts() > 1;
    m_editFilter->setEnabledForSegmentAtIndex(manyAccounts && !m_regularTableView->isEditing(), 1);
}

void ListingViewController::editFilterPressed(int segment)
{
    if (segment == 0) {
        m_regularTableView->setEditing(!m_regularTableView->isEditing(), true);
        refreshEditFilter();
        return;
    }
    if (segment != 1)
        return;
    // The selector starts from the stored selection, and its choice comes back through
    // didSelectAccounts.
    auto selector = AccountSelectorViewController::create();
    selector->setDelegate(self());
    selector->setSelectedAccounts(DataAccess::init()->getSelectedAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {}));
    presentViewController(ui::NavigationController::create(selector), true);
}

void ListingViewController::editButtonPressed()
{
    // For detail mode's text button, which names what the next press does: "Klar" while editing,
    // "Ändra" otherwise. In month mode m_editButton wraps the segmented control and
    // editFilterPressed does the switching.
    bool editing = !m_regularTableView->isEditing();
    m_regularTableView->setEditing(editing, true);
    m_editButton->setTitle(ns::localized(editing ? "Klar" : "Ändra"));
    m_editButton->setStyle(editing ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
}

void ListingViewController::didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& accounts)
{
    auto data = DataAccess::init();
    data->setSelectedAccounts(accounts);
    // Read back rather than copied from the argument, so the screen holds the selection as the
    // data object reports it. The notification goes out last, when the stored selection and this
    // list have already moved to the new accounts.
    m_currentAccounts = data->getSelectedAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {});
    refetchWithNewController();
    ns::NotificationCenter::defaultCenter().post(notification_names::kAccountsChanged);
}

void ListingViewController::addTransactionButton()
{
    // A form with no current expense, shown modally in a navigation controller of its own;
    // openTransaction instead hands the form an expense and pushes it onto this screen's stack.
    presentViewController(ui::NavigationController::create(AddExpenseViewController::create()), true);
}

void ListingViewController::openTransaction(const std::shared_ptr<Expense>& expense)
{
    auto form = AddExpenseViewController::create();
    form->setCurrentExpense(expense);
    // Outside a navigation controller there is nowhere to push, and the form is simply dropped.
    if (auto* navigation = navigationController())
        navigation->pushViewController(form, true);
}

// Ends editing in whichever field below this view has the focus, the search bar's included, so no
// field has to be named. Runs when the resign-active notification arrives.
void ListingViewController::resignTextFieldResponders() { view()->endEditing(true); }

void ListingViewController::transactionRefresh() { refetchWithNewController(); }
