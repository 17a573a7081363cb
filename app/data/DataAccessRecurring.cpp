// Recurring transactions: creating and editing schedules for the entry form, deleting generated
// transactions by date, telling the generation worker which schedules are due, and marking them
// executed. Expanding a schedule into transactions is the worker's job (through RecurrenceCalc),
// except for the back-fill when an edit moves a start earlier; both write through
// addGeneratedTransactions, which never gives a schedule a second transaction on a day.
//
// A schedule's lastExecution says how far it has been generated: nil before its first
// generation, else the end of the last window (the next window starts after it), read as the
// calendar day it marks in whichever time zone it was written (CommonTools::dayMarked).

#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <data/RecurrenceCalc.h>
#include <data/RecurringEvent.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Thread.h>

#include <algorithm>
#include <set>

using data_access_detail::fetchTyped;
using data_access_detail::insert;

namespace {

void postPerformRecurring() { ns::NotificationCenter::defaultCenter().post(notification_names::kPerformRecurring); }

// A missing category or type counts as an expense.
bool isTransferCategory(const ExpenseCategory* category) { return category && category->categoryType() == CategoryType::Transfer; }

template<typename Keep>
std::vector<std::shared_ptr<Expense>> generatedWhere(const std::vector<std::shared_ptr<Expense>>& expenses, Keep keep)
{
    std::vector<std::shared_ptr<Expense>> kept;
    for (const auto& expense : expenses) {
        auto date = expense->date();
        if (date && keep(*date))
            kept.push_back(expense);
    }
    return kept;
}

} // namespace

bool DataAccess::addRecurringTransaction(const std::optional<std::string>& title, std::optional<double> amount,
    const std::shared_ptr<ExpenseCategory>& category, std::optional<ns::Date> startdate, std::optional<ns::Date> enddate,
    std::optional<int> frequency, std::optional<int> periodType, std::optional<int> position, const std::shared_ptr<KxAccount>& fromAccount,
    const std::shared_ptr<KxAccount>& toAccount)
{
    if (!startdate || !frequency || !periodType || !position || !amount || !category || !m_managedObjectContext)
        return false;
    cd::ChangeScope operation(m_managedObjectContext);
    auto event = insert<RecurringEvent>(*m_managedObjectContext);
    event->setTitle(title);
    event->setAmount(amount);
    event->setCategory(category);
    event->setStartDate(CommonTools::dateWithoutTime(*startdate));
    event->setLastExecution(std::nullopt);
    if (enddate)
        event->setEndDate(enddate);
    event->setFrequency(frequency);
    event->setPeriodType(periodType);
    event->setPosition(position);
    if (fromAccount)
        event->setFromAccount(fromAccount);
    if (toAccount)
        event->setToAccount(toAccount);
    bool saved = commit(operation);
    postPerformRecurring();
    return saved;
}

ns::Status DataAccess::updateRecurringTransaction(const std::shared_ptr<RecurringEvent>& event, const std::optional<std::string>& title,
    std::optional<double> amount, const std::shared_ptr<ExpenseCategory>& category, std::optional<ns::Date> startdate,
    std::optional<ns::Date> enddate, std::optional<int> frequency, std::optional<int> periodType, std::optional<int> position,
    const std::shared_ptr<KxAccount>& fromAccount, const std::shared_ptr<KxAccount>& toAccount, bool clearPrevious)
{
    // The rule lock before the first read: a generation that read this schedule has either saved
    // already, and its save is merged here before anything is decided, or it finds the edit when
    // it comes to save and starts over on what the edit left.
    std::lock_guard lock(recurringRuleLock());
    if (ns::Thread::isMainThread())
        mergePendingSaves();
    if (event && event->isDeleted())
        return goneError(event);
    // An incomplete schedule is refused: the caller learns that nothing was saved.
    if (!event || !startdate || !frequency || !periodType || !position || !amount || !category || !m_managedObjectContext)
        return cd::storeError(cd::kValidationMissingMandatoryPropertyCode, "The recurring transaction is incomplete");
    // One operation: the clean-ups and back-fills below join it and are saved with the schedule.
    cd::ChangeScope operation(m_managedObjectContext);
    event->setActivated(true);
    if (clearPrevious) {
        // "Uppdatera alla": the worker regenerates the whole schedule from its start.
        deleteAllTransactions(event);
        event->setStartDate(*startdate);
        event->setEndDate(enddate);
        event->setLastExecution(std::nullopt);
    } else {
        // "Uppdatera framtida": what was generated stays, except what the new dates exclude.
        if (auto moved = moveRecurringStart(event, *startdate, enddate, category, fromAccount, toAccount); !moved.ok())
            return moved;
        moveRecurringEnd(event, enddate);
    }
    event->setTitle(title);
    event->setAmount(amount);
    event->setCategory(category);
    event->setFrequency(frequency);
    event->setPeriodType(periodType);
    event->setPosition(position);
    event->setFromAccount(fromAccount);
    event->setToAccount(toAccount);
    auto saved = updateOutcome(event, commitReporting(operation));
    postPerformRecurring();
    return saved;
}

ns::Status DataAccess::moveRecurringStart(const std::shared_ptr<RecurringEvent>& event, ns::Date newStart, std::optional<ns::Date> enddate,
    const std::shared_ptr<ExpenseCategory>& category, const std::shared_ptr<KxAccount>& fromAccount,
    const std::shared_ptr<KxAccount>& toAccount)
{
    const auto oldStart = event->startDate();
    const ns::Date newStartDay = CommonTools::dateWithoutTime(newStart);
    if (oldStart && newStartDay > CommonTools::dateWithoutTime(*oldStart)) {
        // Compared by day, so the new first day keeps its transaction.
        deleteTransactionsBeforeDate(event, newStartDay);
    } else if (oldStart && newStartDay < CommonTools::dateWithoutTime(*oldStart)) {
        // Back-fill the days the earlier start adds, with the rule as it was; the old start day
        // already has its transaction, so the window ends the day before it. Days the schedule
        // holds already (a transaction moved there) get none. When those cannot be read the
        // update fails whole.
        std::optional<std::size_t> backFilled;
        try {
            RecurrenceCalc calc;
            const RecurrenceCalc::Schedule rule { newStart, enddate, static_cast<unsigned>(event->periodType().value_or(0)),
                static_cast<unsigned>(event->frequency().value_or(0)), static_cast<unsigned>(event->position().value_or(0)) };
            auto dates = calc.getRecurrences(rule, { newStart, CommonTools::dateWithoutTime(*oldStart).addingTimeInterval(-1) });
            // The rows take the stored category with the new accounts, unless the two would make
            // a row of two kinds (an expense with a to-account, a transfer without one): then
            // the update's category comes with its accounts.
            auto backFillCategory = event->category();
            if (isTransferCategory(backFillCategory.get()) != (toAccount != nullptr))
                backFillCategory = category;
            ExpenseRecord backFill;
            backFill.title = event->title();
            backFill.amount = event->amount().value_or(0);
            backFill.category = backFillCategory;
            backFill.recurringEvent = event;
            backFill.fromAccount = fromAccount;
            backFill.toAccount = toAccount;
            backFilled = addGeneratedTransactions(backFill, dates);
        } catch (const ns::Exception& exception) {
            ns::log("DataAccess: the back-fill of a recurring transaction raised %s: %s", exception.name().c_str(),
                exception.reason().c_str());
            event->setActivated(false);
            backFilled = 0;
        }
        if (!backFilled)
            return cd::storeError(cd::kFetchErrorCode, "The days the recurring transaction holds cannot be read");
    }
    event->setStartDate(newStart);
    return {};
}

void DataAccess::moveRecurringEnd(const std::shared_ptr<RecurringEvent>& event, std::optional<ns::Date> enddate)
{
    const ns::Date now = ns::Date::now();
    const ns::Date startOfToday = CommonTools::dateWithoutTime(now);
    const ns::Date endOfToday = CommonTools::endOfToday(now);
    // The future is regenerated from tomorrow: the mark moves back to today, never forward past
    // days not generated yet (nil, or a mark before today), which the worker fills from where it
    // stands.
    std::optional<ns::Date> regenerateAfter = event->lastExecution();
    if (regenerateAfter && CommonTools::dayMarked(*regenerateAfter) >= CommonTools::dayNumber(startOfToday))
        regenerateAfter = endOfToday;
    const auto oldEnd = event->endDate();
    if (!enddate) {
        event->setLastExecution(regenerateAfter);
        event->setEndDate(std::nullopt);
        deleteTransactionsFromDate(event, endOfToday);
        return;
    }
    const ns::Date newEnd = *enddate;
    if (!oldEnd || newEnd < *oldEnd) {
        // The new end day is the schedule's last day and keeps its transaction.
        deleteTransactionsFromDate(event, CommonTools::startOfTomorrow(newEnd));
    }
    if (oldEnd && newEnd > *oldEnd) {
        if (*oldEnd > startOfToday) {
            deleteTransactionsFromDate(event, endOfToday);
            event->setLastExecution(regenerateAfter);
        } else if (*oldEnd < startOfToday) {
            // An ended schedule resumes after its last generated transaction.
            if (auto last = getLastTransaction(event))
                event->setLastExecution(last->date());
        }
    }
    if (!oldEnd || *oldEnd == newEnd) {
        deleteTransactionsFromDate(event, endOfToday);
        event->setLastExecution(regenerateAfter);
    }
    event->setEndDate(newEnd);
}

std::optional<std::size_t> DataAccess::addGeneratedTransactions(const ExpenseRecord& rule, const std::vector<ns::Date>& dates,
    const GenerationStep& step)
{
    if (!rule.recurringEvent || !m_managedObjectContext)
        return std::nullopt;
    std::vector<ns::Date> days;
    days.reserve(dates.size());
    for (auto date : dates)
        days.push_back(CommonTools::dateWithoutTime(date));
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.empty())
        return 0;

    // A row holds its calendar day in whichever zone it was written (CommonTools::dayNumber), so
    // the rows are read a day beyond the span on each side: another zone's midnight lies within it.
    constexpr double kDay = 86400;
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("recurringEvent == %@ AND date >= %@ AND date < %@", rule.recurringEvent,
        days.front().addingTimeInterval(-kDay), CommonTools::startOfTomorrow(days.back()).addingTimeInterval(kDay)));
    auto held = fetchTyped<Expense>(m_managedObjectContext.get(), request);
    if (!held)
        return std::nullopt;
    std::set<std::int64_t> heldDays;
    for (const auto& expense : *held) {
        if (auto date = expense->date())
            heldDays.insert(CommonTools::dayNumber(*date));
    }
    std::erase_if(days, [&heldDays](ns::Date day) { return heldDays.contains(CommonTools::dayNumber(day)); });

    if (step && !days.empty() && !step(0, days.size()))
        return 0;
    std::size_t written = 0;
    for (auto day : days) {
        ExpenseRecord record = rule;
        record.date = day;
        addExpenseRecordToScratchPad(record, *m_managedObjectContext);
        ++written;
        if (step && !step(written, days.size()))
            break;
    }
    return written;
}

bool DataAccess::deleteTransactionsAndSave(const std::vector<std::shared_ptr<Expense>>& expenses)
{
    if (!m_managedObjectContext)
        return false;
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        for (const auto& expense : expenses)
            m_managedObjectContext->deleteObject(expense);
        return commit(operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: deleting generated transactions raised: %s", exception.what());
        return false;
    }
}

void DataAccess::deleteAllTransactions(const std::shared_ptr<RecurringEvent>& event)
{
    if (event)
        deleteTransactionsAndSave(event->expenses());
}

void DataAccess::deleteTransactionsFromDate(const std::shared_ptr<RecurringEvent>& event, ns::Date fromDate)
{
    if (event)
        deleteTransactionsAndSave(generatedWhere(event->expenses(), [fromDate](ns::Date date) { return date >= fromDate; }));
}

void DataAccess::deleteTransactionsBeforeDate(const std::shared_ptr<RecurringEvent>& event, ns::Date toDate)
{
    if (event)
        deleteTransactionsAndSave(generatedWhere(event->expenses(), [toDate](ns::Date date) { return date < toDate; }));
}

void DataAccess::deleteAllTransactionsInAccount(const std::shared_ptr<KxAccount>& account)
{
    if (account)
        deleteTransactionsAndSave(account->transactions());
}

std::shared_ptr<Expense> DataAccess::getLastTransaction(const std::shared_ptr<RecurringEvent>& event)
{
    if (!event)
        return nullptr;
    std::shared_ptr<Expense> last;
    for (const auto& expense : event->expenses()) {
        if (!last || expense->date() > last->date())
            last = expense;
    }
    return last;
}

std::optional<ns::Date> DataAccess::findLastInstanceIn(const std::shared_ptr<RecurringEvent>& event)
{
    auto last = getLastTransaction(event);
    return last ? last->date() : std::nullopt;
}

std::optional<std::vector<std::shared_ptr<RecurringEvent>>> DataAccess::getRecurringEvents()
{
    return fetchTyped<RecurringEvent>(m_managedObjectContext.get(), cd::FetchRequest(RecurringEvent::kEntityName));
}

std::optional<std::vector<std::shared_ptr<RecurringEvent>>> DataAccess::getRecurringEventsToProcess()
{
    const ns::Date now = ns::Date::now();
    const bool year = CommonTools::isYearGeneration();
    const ns::Date startedBy = year ? CommonTools::endOfNextYear(now) : CommonTools::endOfToday(now);
    const ns::Date generatedBefore = startedBy;
    cd::FetchRequest request(RecurringEvent::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat(
        "(startDate <= %@) AND ((lastExecution < %@) OR (lastExecution = nil)) AND (activated == YES)", startedBy, generatedBefore));
    return fetchTyped<RecurringEvent>(m_managedObjectContext.get(), request);
}

void DataAccess::setLastExecutionDate()
{
    auto events = getRecurringEvents();
    if (!events)
        return;
    const ns::Date now = ns::Date::now();
    const ns::Date startOfToday = CommonTools::dateWithoutTime(now);
    for (const auto& event : *events) {
        // Generation restarts from today. A schedule never generated keeps its first generation,
        // and one not generated up to today keeps its gap to fill: moving either forward would
        // lose the transactions in between. Year mode's mark (31 December 23:59:59) stands for a
        // generation that went on past it: the schedule has been generated up to the later of the
        // mark and its latest transaction, so a change of mode after that year has ended does not
        // generate its days again.
        auto last = event->lastExecution();
        if (last && CommonTools::isEndOfYear(*last)) {
            if (auto latest = findLastInstanceIn(event); latest && *latest > *last)
                last = latest;
        }
        if (last && *last > startOfToday)
            event->setLastExecution(startOfToday);
        else if (last != event->lastExecution())
            event->setLastExecution(last);
        if (!event->activated() && event->endDate() && *event->endDate() > now)
            event->setActivated(true);
    }
}

bool DataAccess::deleteAllRecurringTransactionsFromDate(ns::Date date)
{
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("recurringEvent != nil AND date >= %@", CommonTools::dateWithoutTime(date)));
    request.setRelationshipKeyPathsForPrefetching({ "recurringEvent" });
    auto expenses = fetchTyped<Expense>(m_managedObjectContext.get(), request);
    return expenses && deleteTransactionsAndSave(*expenses);
}

double DataAccess::getRolloverBalance(ns::Date fromDate, std::optional<ns::Date>)
{
    if (!m_managedObjectContext)
        return 0;
    auto sums = data_access_detail::sumsByType(m_managedObjectContext.get(), cd::Predicate::predicateWithFormat("date < %@", fromDate));
    return sums ? sums->income - sums->expenses : 0;
}

void DataAccess::runRecurringTransactions() { postPerformRecurring(); }
