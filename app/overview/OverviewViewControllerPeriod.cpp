// OverviewViewController: the shown period, its name, the debounce and the two background loads.

#include "OverviewViewController.h"

#include "KxBarChart.h"
#include "KxOverviewHeader.h"
#include "PeriodSegmentedControl.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/FormatterCache.h>
#include <data/KxAccount.h>
#include <data/NSDateCalculations.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Bundle.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/StringUtils.h>

#include <algorithm>

namespace {

// A burst of steps loads once, this long after the last one.
constexpr double kDebounceSeconds = 0.3;
// The two fades run one after the other, so new totals on the level already shown stand at full
// strength about 0.5 s after their answer arrives.
constexpr double kFadeOutSeconds = 0.2;
constexpr double kFadeInSeconds = 0.3;

// Through the thread's cached formatters: making an ICU formatter costs more than the rest of a
// period step's naming.
std::string formatDate(const char* pattern, ns::Date date) { return FormatterCache::current().formatDate(pattern, date); }

} // namespace

// Both bounds belong to the period. A kind other than Year and Month is treated as a week.
// `firstDayOfMonth` shapes just the month's name: the month's bounds come from CommonTools, which
// is not handed the value, so callers must pass the setting CommonTools works with.
OverviewViewController::ShownPeriod OverviewViewController::periodFor(int kind, int offset, int firstDayOfMonth, ns::Date now)
{
    ns::Calendar calendar;
    ShownPeriod period;
    if (kind == Year) {
        // With `now` in 2024 and offset -1, the period runs from 1 January 2023 00:00:00 to 31
        // December 2023 23:59:59.
        const int year = calendar.component(ns::CalendarUnit::Year, now) + offset;
        period.fromDate = NSDateCalculations::dateWithYear(year, 1, 1, 0, 0, 0);
        period.toDate = NSDateCalculations::dateWithYear(year, 12, 31, 23, 59, 59);
        period.name = formatDate("yyyy", period.fromDate);
    } else if (kind == Month) {
        period.fromDate = CommonTools::fromDateWhenMonthBegins(offset, now);
        period.toDate = CommonTools::toDateWhenMonthBegins(period.fromDate);
        if (firstDayOfMonth == 1) {
            period.name = formatDate("LLLL yyyy", period.fromDate);
        } else {
            // The first date shows its year just when the two years differ: a month starting on
            // the 25th reads like "25 Jan - 24 Feb 2024", but "25 Dec 2023 - 24 Jan 2024" over New
            // Year.
            const bool crossesYear = CommonTools::yearOfDate(period.fromDate) != CommonTools::yearOfDate(period.toDate);
            period.name
                = formatDate(crossesYear ? "dd LLL yyyy" : "dd LLL", period.fromDate) + " - " + formatDate("dd LLL yyyy", period.toDate);
        }
        // Some languages write month names in lower case, which would look wrong at the start of a
        // heading.
        period.name = ns::capitalized(period.name);
    } else {
        // Steps are calendar days (a day lasts 23 or 25 hours when the clocks change).
        const int weekday = calendar.component(ns::CalendarUnit::Weekday, now); // 1 Sunday ... 7 Saturday
        // Days back to Monday: Monday (2) gives 0, Saturday (7) gives 5, and Sunday (1) gives 6,
        // since it closes the week here instead of opening it.
        const int sinceMonday = weekday == 1 ? 6 : weekday - 2;
        const ns::Date today = calendar.startOfDayForDate(now);
        // On a Wednesday with offset -1 this adds -7 - 2 = -9 days, landing on the previous week's
        // Monday. If the calendar cannot do the step, today stands in.
        const ns::Date monday = calendar.dateByAddingUnit(ns::CalendarUnit::Day, 7 * offset - sinceMonday, today).value_or(today);
        period.fromDate = calendar.startOfDayForDate(monday);
        period.toDate = NSDateCalculations::endOfDay(calendar.dateByAddingUnit(ns::CalendarUnit::Day, 6, period.fromDate).value_or(monday));
        // The number is that of the period's last day; where a locale's weeks begin on Sunday, the
        // first day would give a different one.
        period.name = ns::localized("Vecka") + " " + formatDate("w", period.toDate);
    }
    return period;
}

// A new kind is stored as the preference and shown at the offset it was last left at. Pressing the
// kind already shown goes back to today through gotoToday, which calls here again with null; the
// null branch never calls gotoToday, so the two cannot loop.
void OverviewViewController::changePeriod(ui::SegmentedControl* sender)
{
    if (!sender) {
        if (m_periodSelector)
            m_periodSelector->setSelectedSegmentIndex(m_currentSegment);
        updatePeriod(0);
        return;
    }
    const int selected = sender->selectedSegmentIndex();
    if (selected != m_currentSegment) {
        m_currentSegment = selected;
        CommonTools::setPeriodPreference(selected);
        updatePeriod(0);
        return;
    }
    gotoToday(m_currentSegment);
}

void OverviewViewController::gotoToday(int kind)
{
    // Offset 0 holds today for weeks and years, but an accounting month may start on another day
    // than the 1st, so its offset for today has to be worked out.
    const int todaysMonth = CommonTools::monthsToAccountingMonthHolding(ns::Date(ns::Clock::now()));
    bool changed = false;
    auto reset = [&changed](int& offset, int today) {
        if (offset != today) {
            offset = today;
            changed = true;
        }
    };
    switch (kind) {
    case Week:
        reset(m_weekIndex, 0);
        break;
    case Month:
        reset(m_monthIndex, todaysMonth);
        break;
    case Year:
        reset(m_yearIndex, 0);
        break;
    // The shown kind stays selected, yet a reset of a hidden kind's offset also counts as a change
    // and reloads the screen.
    default:
        reset(m_weekIndex, 0);
        reset(m_monthIndex, todaysMonth);
        reset(m_yearIndex, 0);
        break;
    }
    // Already at today's period: no renaming, no cancelled loads, no new query.
    if (changed)
        changePeriod(nullptr);
}

// Steps the shown kind alone, so the other kinds keep their place. The sign passed on tells the
// header which way the name moves.
void OverviewViewController::btnPrevPeriodPressed()
{
    if (m_currentSegment == Year)
        --m_yearIndex;
    else if (m_currentSegment == Month)
        --m_monthIndex;
    else if (m_currentSegment == Week)
        --m_weekIndex;
    updatePeriod(-1);
}

void OverviewViewController::btnNextPeriodPressed()
{
    if (m_currentSegment == Year)
        ++m_yearIndex;
    else if (m_currentSegment == Month)
        ++m_monthIndex;
    else if (m_currentSegment == Week)
        ++m_weekIndex;
    updatePeriod(1);
}

// Name and bounds change at once, while the queries wait for the timer. With an unknown segment
// the old bounds and a pending load are left as they were.
void OverviewViewController::updatePeriod(int direction)
{
    refreshAccountSettings();
    if (m_currentSegment != Week && m_currentSegment != Month && m_currentSegment != Year)
        return;
    const int offset = m_currentSegment == Year ? m_yearIndex : m_currentSegment == Month ? m_monthIndex : m_weekIndex;
    auto period = periodFor(m_currentSegment, offset, CommonTools::firstDayOfMonth(), ns::Date(ns::Clock::now()));
    m_fromDate = period.fromDate;
    m_toDate = period.toDate;
    if (m_kxHeader)
        m_kxHeader->setHeaderValue(KxOverviewHeader::PeriodName, period.name, direction);
    // Published before the delay, so the delegate's dates match the name in the header while the
    // load is still pending.
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        delegate->setStartDate(m_fromDate);
        delegate->setEndDate(m_toDate);
    }
    // The delayed load reads these two, so it asks for the top level over all categories. The
    // header itself is brought back later, when applyTotals fades the labels in.
    m_intCurrentLevel = 0;
    m_currentCategory = nullptr;
    // Answers for the period shown before are stale from now on.
    m_totalsLoad.cancel();
    m_chartLoad.cancel();
    std::weak_ptr<OverviewViewController> weakThis = sharedOverview();
    // Replacing the timer drops the earlier one: presses at 0, 0.1 and 0.2 s give one load at
    // about 0.5 s. The weak pointer keeps a waiting timer from holding the screen alive.
    m_pendingLoad = ns::RunLoop::main().performAfter(kDebounceSeconds, [weakThis] {
        if (auto self = weakThis.lock())
            self->updatePeriodProcess();
    });
    m_intOldDirection = direction;
}

void OverviewViewController::updatePeriodProcess() { updateDisplay(); }

// The two answers may arrive in either order, so neither apply method may rely on the other having
// run.
void OverviewViewController::updateDisplay()
{
    loadTotalsForCategory(m_currentCategory, m_intCurrentLevel);
    loadChartForCategory(m_currentCategory, m_currentTransactionType, m_intCurrentLevel);
}

// Must be called on the main thread with both bounds set, as they are dereferenced unchecked.
// `Answer` crosses threads and outlives the worker's context, so it may hold plain values and
// object IDs but no managed objects.
template<typename Answer, typename Query, typename Apply>
void OverviewViewController::startLoad(ns::TaskSlot<OverviewViewController>& slot, const std::shared_ptr<ExpenseCategory>& category,
    Query query, Apply apply)
{
    // Managed objects stay on their thread: the category travels as its ID, the bounds as
    // copies taken now, so a period change meanwhile does not alter what the job asks.
    const auto id = category ? std::optional(category->objectID()) : std::nullopt;
    const ns::Date from = *m_fromDate;
    const ns::Date to = *m_toDate;
    slot.start(
        "OverviewLoad", sharedOverview(),
        [id, from, to, query](const ns::BackgroundTask::Token&) {
            // The default value is also the answer for a deleted category: zero totals or no rows.
            Answer answer {};
            // Created inside the job so that the context belongs to the thread that uses it.
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            std::shared_ptr<ExpenseCategory> found;
            if (id)
                found = std::dynamic_pointer_cast<ExpenseCategory>(data->getObjectByObjectID(*id));
            // A category deleted meanwhile has nothing to show (rather than the whole period).
            if (!id || found) {
                const auto accounts = data->getSelectedAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {});
                answer = query(*data, accounts, found, from, to);
            }
            return answer;
        },
        [apply](OverviewViewController& self, const Answer& answer) { apply(self, answer); }, ns::BackgroundTask::Where::Pool);
}

// `level` plays no part in the query; it travels along to tell applyTotals which labels to fill.
void OverviewViewController::loadTotalsForCategory(const std::shared_ptr<ExpenseCategory>& category, int level)
{
    if (!m_fromDate || !m_toDate)
        return;
    startLoad<Totals>(
        m_totalsLoad, category,
        [](DataAccess& data, const std::vector<std::shared_ptr<KxAccount>>& accounts, const std::shared_ptr<ExpenseCategory>& found,
            ns::Date from, ns::Date to) {
            const auto header = data.getHeaderTotals(accounts, found, CommonTools::isRollOverBalance(), from, to);
            return Totals { header.expense, header.income, header.balance };
        },
        [level](OverviewViewController& self, const Totals& totals) { self.applyTotals(level, totals); });
}

// The level changes here, not at the press: a drill-down from 0 asks for level 1, and the screen
// counts as being there once these totals arrive.
void OverviewViewController::applyTotals(int level, const Totals& totals)
{
    if (!m_kxHeader)
        return;
    if (m_currentCategory)
        m_kxHeader->setHeaderValue(KxOverviewHeader::CategoryTitle, m_currentCategory->title().value_or(""), 1);
    const std::string expense = formatAmount(totals.expense);
    const std::string income = formatAmount(totals.income);
    const std::string balance = formatAmount(totals.balance);
    // The callbacks hold the header themselves, so it survives until the animations end even if
    // the screen lets go of it.
    auto header = m_kxHeader;
    auto setValues = [header, expense, income, balance](int atLevel) {
        header->setHeaderValue(KxOverviewHeader::ExpenseTotal, expense, atLevel);
        header->setHeaderValue(KxOverviewHeader::IncomeTotal, income, atLevel);
        header->setHeaderValue(KxOverviewHeader::Balance, balance, atLevel);
    };
    if (m_intCurrentLevel == level) {
        // The level on screen reloads: its totals fade out and back in with the new values.
        std::weak_ptr<OverviewViewController> weakThis = sharedOverview();
        // Taken before the fade and compared after it: a load started or cancelled during those
        // 0.2 s changes the ticket, and these values are dropped.
        const auto ticket = m_totalsLoad.ticket();
        ui::View::animateWithDuration(
            kFadeOutSeconds, [header, level] { header->fadeLabels(level, 0); },
            [weakThis, header, level, ticket, setValues](bool) {
                auto self = weakThis.lock();
                if (!self || ticket != self->m_totalsLoad.ticket())
                    return;
                setValues(level);
                // Read after the fade because a type press at the top level leaves the totals'
                // load running and may have changed the mode meanwhile.
                const CategoryType mode = self->m_currentTransactionType;
                // One call: a period changed under a drilled category brings the header back to
                // the top level here, and its totals only stand right once both are done.
                ui::View::animateWithDuration(kFadeInSeconds, [header, level, mode] { header->fadeInLabels(mode, level); });
            });
    } else {
        // Values go in before the header switches, so the level comes into view with its own
        // totals.
        setValues(level);
        m_kxHeader->setHeaderMode(m_currentTransactionType, level);
    }
    m_intCurrentLevel = level;
}

// The mode is a parameter because the type handler starts this load before it stores the new type;
// the member would still name the old one.
void OverviewViewController::loadChartForCategory(const std::shared_ptr<ExpenseCategory>& category, CategoryType mode, int level)
{
    if (!m_fromDate || !m_toDate)
        return;
    startLoad<std::vector<ChartRow>>(
        m_chartLoad, category,
        [mode](DataAccess& data, const std::vector<std::shared_ptr<KxAccount>>& accounts, const std::shared_ptr<ExpenseCategory>& found,
            ns::Date from, ns::Date to) {
            // A failed query leaves this empty, which applyChart shows as a level without bars.
            std::vector<ChartRow> rows;
            if (auto totals = data.getTotals(accounts, found, DataAccess::queryCode(mode), from, to, true))
                for (const auto& row : *totals)
                    rows.push_back({ row.objectID, row.income, row.expense });
            return rows;
        },
        [mode, level](OverviewViewController& self, const std::vector<ChartRow>& rows) { self.applyChart(mode, level, rows); });
}

// Leaves the current level alone; that is applyTotals' to set.
void OverviewViewController::applyChart(CategoryType mode, int level, const std::vector<ChartRow>& rows)
{
    if (!m_kxbarChart)
        return;
    // Cleared first, or a reload would add its bars to those of the previous answer.
    m_kxbarChart->clearLevel(level);
    auto data = DataAccess::init();
    for (const auto& row : rows) {
        // The worker's objects cannot be used here, so each is looked up again by ID; one deleted
        // since the query is skipped.
        auto category = std::dynamic_pointer_cast<ExpenseCategory>(data->getObjectByObjectID(row.category));
        if (!category)
            continue;
        // A row with expense 120 and income 0 gives a bar of 120 among expenses and none in income
        // mode, as amounts of zero or below are left out.
        const double amount = mode == CategoryType::Expense ? row.expense : row.income;
        if (amount > 0)
            m_kxbarChart->addItem(category, mode, amount, formatAmount(amount), level);
    }
    m_kxbarChart->gotoLevel(level);
}
