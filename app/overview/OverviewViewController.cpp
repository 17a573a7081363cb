/*
 * Runs the overview screen: it builds the navigation bar, the header and the chart, and decides
 * when their data must be loaded again. Most events (saves, resets, changed accounts, another
 * first day of the month) only raise the shared m_needsUpdate flag; viewDidAppear takes the flag
 * down and calls changePeriod. A cloud refresh is the exception and calls updateDisplay directly.
 * Settings are read before the interface is built and again before each appearance, so the period
 * selector and the amount formatter start from current values.
 */
#include "OverviewViewController.h"

#include "KxBarChart.h"
#include "KxOverviewHeader.h"
#include "OverviewArtwork.h"
#include "PeriodSegmentedControl.h"

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <entry/AddExpenseViewController.h>
#include <foundation/Bundle.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <graphics/Image.h>
#include <shell/RootViewController.h>
#include <uikit/BarButtonItem.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/View.h>

namespace {

// The localised segment widths; a text that does not parse gives 0 (the control's own width).
double segmentWidth(const char* key)
{
    ns::NumberFormatter formatter;
    formatter.setNumberStyle(ns::NumberFormatter::Style::Decimal);
    return formatter.numberFromString(ns::localized(key)).value_or(0);
}

} // namespace

std::shared_ptr<OverviewViewController> OverviewViewController::create() { return std::make_shared<OverviewViewController>(); }

OverviewViewController::OverviewViewController() = default;

OverviewViewController::~OverviewViewController() = default;

void OverviewViewController::installScreenFactory()
{
    // Registers a maker, not a screen: each run of the lambda gives a new controller.
    RootViewController::setScreenFactory(RootViewController::Tab::Overview, [] { return OverviewViewController::create(); });
}

std::shared_ptr<OverviewViewController> OverviewViewController::sharedOverview()
{
    // Works only while a shared pointer owns the controller, as create() arranges, so it must not
    // be called from the constructor.
    return std::static_pointer_cast<OverviewViewController>(sharedFromThis());
}

// The order matters: the fields are reset first, then refreshSettings fills in the segment and the
// formatter, and setupInterface comes last because it selects that segment.
void OverviewViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    *m_needsUpdate = true;
    m_intCurrentLevel = 0;
    m_currentTransactionType = CategoryType::Expense;
    m_currentCategory = nullptr;
    m_monthIndex = 0;
    m_yearIndex = 0;
    m_weekIndex = 0;

    // The callbacks hold the controller weakly, so an observer neither keeps it alive nor calls
    // into it once it is gone.
    std::weak_ptr<OverviewViewController> weakThis = sharedOverview();
    auto& center = ns::NotificationCenter::defaultCenter();
    auto on = [&](const char* name, const void* sender, void (OverviewViewController::*handler)()) {
        m_observers.push_back(center.addObserver(name, sender, [weakThis, handler](const ns::Notification&) {
            if (auto self = weakThis.lock())
                ((*self).*handler)();
        }));
    };
    // Saves arrive on the saving thread (the recurring worker's too): the observer touches only
    // the shared flag, never the screen.
    m_observers.push_back(center.addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
        [flag = m_needsUpdate](const ns::Notification&) { *flag = true; }));
    on(notification_names::kDatabaseReset, nullptr, &OverviewViewController::refreshOverview);
    on(notification_names::kRefreshOverview, nullptr, &OverviewViewController::refreshOverview);
    on(notification_names::kAccountsChanged, nullptr, &OverviewViewController::accountsChanged);
    // Unlike the names above, this one is observed for a particular sender, the shared delegate.
    on(notification_names::kCloudRefresh, ZerozaviVarIzizirer::sharedDelegate().get(), &OverviewViewController::refreshOverviewiCloud);

    refreshSettings();
    // refreshSettings sets the month index only when the first day of the month has changed; this
    // covers the unchanged case, where the index would stay at the 0 set above.
    m_monthIndex = CommonTools::monthsToAccountingMonthHolding(ns::Date(ns::Clock::now()));
    setupInterface();
}

void OverviewViewController::setupInterface()
{
    if (auto pattern = OverviewArtwork::imageNamed("background_portrait.png"))
        view()->setBackgroundColor(cg::Color::colorWithPatternImage(pattern));

    // Weak again: the controller owns these controls, and a strong capture in their actions would
    // make a cycle that never frees either.
    std::weak_ptr<OverviewViewController> weakThis = sharedOverview();
    m_accountsButton = ui::BarButtonItem::createWithImage(OverviewArtwork::imageNamed("accounts.png"), ui::BarButtonItemStyle::Bordered,
        [weakThis](ui::BarButtonItem&) {
            if (auto self = weakThis.lock())
                self->btnSelectAccountsPressed();
        });
    navigationItem()->setLeftBarButtonItem(m_accountsButton);

    // The positions are the segment indexes used everywhere here: 0 week, 1 month, 2 year. The
    // stored period preference is used directly as such an index.
    m_periodSelector = PeriodSegmentedControl::initWithItems({ ns::localized("Vecka"), ns::localized("Månad"), ns::localized("År") });
    m_periodSelector->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    // Selected before the actions are attached, so the initial choice cannot reach changePeriod.
    m_periodSelector->setSelectedSegmentIndex(m_currentSegment);
    m_periodSelector->addTarget(
        [weakThis](ui::Control& sender) {
            if (auto self = weakThis.lock())
                self->changePeriod(static_cast<ui::SegmentedControl*>(&sender));
        },
        ui::ControlEvent::ValueChanged);
    // A double tap returns every kind to today: the argument is no kind at all.
    m_periodSelector->addTarget(
        [weakThis] {
            if (auto self = weakThis.lock())
                self->gotoToday(-1);
        },
        ui::ControlEvent::TouchDownRepeat);
    m_periodSelector->setTintColor(cg::Color::colorWithRed(0.3, 0.6, 0.3, 0.5));
    // Must stand in the same order as the items given to the selector.
    const char* widthKeys[] = { "width_week", "width_month", "width_year" };
    for (int segment = 0; segment < 3; ++segment)
        m_periodSelector->setWidth(segmentWidth(widthKeys[segment]), segment);
    // Comes after the widths are set and before the container is made, which copies the resulting
    // width.
    m_periodSelector->sizeToFit();
    auto container = ui::View::create({ 0, 0, m_periodSelector->frame().width(), 29 });
    container->setBackgroundColor(cg::Color::clearColor());
    container->addSubview(m_periodSelector);
    navigationItem()->setTitleView(container);

    auto add = ui::BarButtonItem::createWithImage(OverviewArtwork::imageNamed("addbutton"), ui::BarButtonItemStyle::Done,
        [weakThis](ui::BarButtonItem&) {
            if (auto self = weakThis.lock())
                self->btnAddTransactionPressed();
        });
    // The 5 points kept at the left and right hold the drawn image's rounded corners (radius 4);
    // only the middle stretches to the button's width.
    if (auto done = OverviewArtwork::imageNamed("barbutton_done.png"))
        add->setBackgroundImage(done->resizableImageWithCapInsets({ 0, 5, 0, 5 }), ui::ControlStateBit::Normal);
    // Ctrl+N opens the form as the "+" does, as desktop finance programs have it.
    add->addKeyEquivalent(ui::Key::New);
    navigationItem()->setRightBarButtonItem(add);

    m_kxHeader = KxOverviewHeader::init();
    m_kxHeader->setDelegate(std::static_pointer_cast<KxOverviewHeaderDelegate>(sharedOverview()));
    view()->addSubview(m_kxHeader);

    const auto area = view()->bounds();
    // Needs the header's frame, so the header is made first. With a header 91 high, a view 460
    // high gives a chart of 460 - 88 - 91 - 5 = 276. It starts at y 90, over the last point of the
    // header, and is added later, so it lies on top there.
    m_kxbarChart = KxBarChart::initWithFrame({ 0, 90, area.width(), area.height() - 88 - m_kxHeader->frame().height() - 5 });
    m_kxbarChart->setDelegate(std::static_pointer_cast<KxBarChartDelegate>(sharedOverview()));
    view()->addSubview(m_kxbarChart);
}

void OverviewViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Runs before viewDidAppear tests the flag, so a changed first day of the month is loaded in
    // this same appearance.
    refreshSettings();
}

void OverviewViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Reads and clears the flag in one step, before loading: a save that arrives from another
    // thread during the load raises it again and is picked up at the next appearance.
    if (!m_needsUpdate->exchange(false))
        return;
    auto delegate = ZerozaviVarIzizirer::sharedDelegate();
    if (delegate && delegate->isPerformingBatchOperation())
        return;
    changePeriod(nullptr);
}

void OverviewViewController::viewDidUnload()
{
    // viewDidLoad appends to this list at every load; without emptying it, a view loaded again
    // would add a second set of observers beside the first.
    m_observers.clear();
    ViewController::viewDidUnload();
}

// May be called at any time and repeatedly. Of the settings read here, only a changed first day of
// the month raises the update flag.
void OverviewViewController::refreshSettings()
{
    const int firstDayOfMonth = CommonTools::firstDayOfMonth();
    if (firstDayOfMonth != m_firstDayOfMonth) {
        // Months counted from another first day would land on a period that need not hold
        // today: the month view starts again from today's, as at launch.
        m_firstDayOfMonth = firstDayOfMonth;
        m_monthIndex = CommonTools::monthsToAccountingMonthHolding(ns::Date(ns::Clock::now()));
        *m_needsUpdate = true;
    }
    m_currentCurrency = CommonTools::getCurrencyCode();
    m_currentSegment = CommonTools::getPeriodPreference();
    if (!m_currencyFormatter)
        m_currencyFormatter.emplace();
    // The same formatter is kept and set up anew at each call. The style goes first so that the
    // later settings have the last word. Without a currency code it keeps the one it already has.
    m_currencyFormatter->setNumberStyle(ns::NumberFormatter::Style::Currency);
    if (m_currentCurrency)
        m_currencyFormatter->setCurrencyCode(*m_currentCurrency);
    m_currencyFormatter->setMaximumFractionDigits(CommonTools::numberOfDecimalsInOverview());
    // Halves round away from zero in positive amounts: with no decimals 12.5 shows as 13, where
    // rounding to even would give 12.
    m_currencyFormatter->setRoundingMode(ns::NumberFormatter::RoundingMode::HalfUp);
}

std::string OverviewViewController::formatAmount(double amount) const
{
    // Gives an empty text until refreshSettings has made the formatter.
    return m_currencyFormatter ? m_currencyFormatter->stringFromNumber(amount) : std::string();
}

void OverviewViewController::btnSelectAccountsPressed()
{
    auto selector = AccountSelectorViewController::create();
    selector->setDelegate(std::static_pointer_cast<AccountSelectorDelegate>(sharedOverview()));
    // No stored selection is handed over as an empty list. The choice comes back through
    // didSelectAccounts.
    selector->setSelectedAccounts(DataAccess::init()->getSelectedAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {}));
    presentViewController(ui::NavigationController::create(selector), true);
}

void OverviewViewController::didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& accounts)
{
    // An empty choice leaves the stored selection as it was and raises no flag; the settings are
    // read again either way.
    if (!accounts.empty()) {
        DataAccess::init()->setSelectedAccounts(accounts);
        *m_needsUpdate = true;
    }
    refreshSettings();
}

// The title is the account's own only when exactly one account is selected; none or several give
// the general title. An account without a title gives an empty text. The button and the header are
// tested because they exist only after setupInterface.
void OverviewViewController::refreshAccountSettings()
{
    auto data = DataAccess::init();
    if (!data->getSelectedAccounts())
        data->setSelectedAccounts(std::nullopt);
    // With a single account there is nothing to choose between.
    if (m_accountsButton)
        m_accountsButton->setEnabled(data->getNumberOfAccounts() > 1);
    // Read after the call above, so the title follows what DataAccess holds by then.
    auto selection = data->getSelectedAccounts();
    std::string title = ns::localized("Översikt");
    if (selection && selection->size() == 1 && selection->front())
        title = selection->front()->title().value_or("");
    if (m_kxHeader)
        m_kxHeader->setHeaderValue(KxOverviewHeader::AccountTitle, title, 0);
}

void OverviewViewController::btnAddTransactionPressed()
{
    // The form gets no delegate here; a context save it makes reaches this screen through the
    // did-save observer.
    presentViewController(ui::NavigationController::create(AddExpenseViewController::create()), true);
}

void OverviewViewController::changeNotification() { *m_needsUpdate = true; }

// Only raises the flag, so several notifications in a row cost one load at the next appearance.
void OverviewViewController::refreshOverview() { *m_needsUpdate = true; }

void OverviewViewController::accountsChanged()
{
    *m_needsUpdate = true;
    refreshSettings();
}

// Acts at once and leaves the flag alone, so it does not wait for the next viewDidAppear.
void OverviewViewController::refreshOverviewiCloud() { updateDisplay(); }
