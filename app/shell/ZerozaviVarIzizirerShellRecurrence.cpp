// The recurring-transaction worker: on a thread of its own ("RecurrenceWorker", one per
// request) it expands every due schedule into transactions on one worker context, behind the
// application's progress overlay, and saves once; the save is merged into the main context on
// the main thread by the data layer's hand-over.
//
// Exclusion: the batch flag is claimed in one atomic step with a ticket (beginBatchOperation),
// so two workers started close together cannot both generate, and only the worker that raised
// the flag lowers it; merges never touch it.
//
// Year mode keeps a schedule's lastExecution at 31 December 23:59:59 of the current year after
// generating up to the end of next year. That mark is ambiguous: an edit ("Uppdatera framtida")
// on 31 December writes the same moment after deleting the future. The window therefore resumes
// after the later of the mark and the schedule's latest generated transaction, which is where
// generation really stopped in both cases, so next year is neither skipped nor doubled.
//
// The marks only plan a window; the store decides what is written. A day the schedule already
// holds is never written again (DataAccess::addGeneratedTransactions), so marks that disagree with
// the store (a year-mode backup restored in month mode, a switch of mode made over rows it did not
// delete, a clock set back) cost a read, never a second transaction on a day. The mode and its
// pending switch are read together, and the switch counts as made only for the mode it made
// (CommonTools::yearGenerationSwitchMade): a choice the user made meanwhile stays pending.

#include "ZerozaviVarIzizirerShell.h"

#include "MBProgressHUD.h"

#include <coredata/ChangeScope.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/NotificationNames.h>
#include <data/RecurrenceCalc.h>
#include <data/RecurringEvent.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/Exception.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/RunLoop.h>
#include <uikit/AlertView.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex s_observerMutex;
ZerozaviVarIzizirerShell::GenerationObserver s_generationObserver;

void notifyObserver(float progress, const ns::BackgroundTask::Token& token)
{
    ZerozaviVarIzizirerShell::GenerationObserver observer;
    {
        std::lock_guard lock(s_observerMutex);
        observer = s_generationObserver;
    }
    if (observer)
        observer(progress, token);
}

} // namespace

void ZerozaviVarIzizirerShell::setGenerationObserver(GenerationObserver observer)
{
    std::lock_guard lock(s_observerMutex);
    s_generationObserver = std::move(observer);
}

void ZerozaviVarIzizirerShell::performRecurringEvents()
{
    // A strong capture (BackgroundTask::run, not start): the worker uses the delegate's store
    // stack throughout and has no answer to drop. The quit cancels its token, so it stops at its
    // next safe point (between two generated transactions, before the save), and waits for it; a
    // worker started after the quit is born cancelled and does nothing.
    ns::BackgroundTask::run("RecurrenceWorker", [strong = self()](const ns::BackgroundTask::Token& token) {
        try {
            strong->runRecurrenceGeneration(token);
        } catch (const ns::Exception& exception) {
            ns::log("RecurrenceWorker: %s", exception.what());
        }
    });
}

void ZerozaviVarIzizirerShell::refreshAfterProcessing()
{
    ns::NotificationCenter::defaultCenter().post(notification_names::kRefreshOverview);
}

void ZerozaviVarIzizirerShell::runRecurrenceGeneration(const ns::BackgroundTask::Token& token)
{
    if (token.isCancelled())
        return;
    {
        auto probe = DataAccess::initWithManagedObjectContext(workerManagedObjectContext());
        auto events = probe->getRecurringEventsToProcess();
        if (!CommonTools::hasYearGenerationFlag() && (!events || events->empty()))
            return;
    }
    auto ticket = beginBatchOperation();
    if (!ticket)
        return;
    auto hud = HUD();
    if (hud) {
        hud->setProgress(0);
        hud->setMode(MBProgressHUDMode::Indeterminate);
        hud->setLabelText(std::string());
        hud->setDetailsLabelText(std::string());
        hud->show(true);
    }
    performRecurringEventsGeneration(hud, token);
    endBatchOperation(*ticket);
    std::weak_ptr<ZerozaviVarIzizirerShell> weakThis = self();
    ns::performOnMainThread([weakThis] {
        if (auto strong = weakThis.lock())
            strong->refreshAfterProcessing();
    });
}

namespace {

// What a schedule's generation depends on, read from the store before anything is planned.
struct ScheduleFacts {
    std::optional<ns::Date> startDate;
    std::optional<ns::Date> endDate;
    std::optional<ns::Date> lastExecution;
    // The date of the schedule's latest generated transaction (read only in year mode, when the
    // mark sits on a year's end).
    std::optional<ns::Date> latestInstance;
    unsigned periodType { 0 };
    unsigned frequency { 0 };
    unsigned position { 0 };
};

// One schedule's share of a generation: the dates to generate, the schedule's last execution
// afterwards, and whether it is switched off (a rule that cannot be computed, an end passed).
struct SchedulePlan {
    std::vector<ns::Date> dates;
    ns::Date lastExecution;
    bool switchOff { false };
};

// The plan of one schedule, from its facts alone: month mode generates up to the end of today,
// year mode up to the end of next year and marks the end of this year.
SchedulePlan planSchedule(const ScheduleFacts& facts, bool year, ns::Date now)
{
    SchedulePlan plan;
    std::optional<ns::Date> windowStart = facts.lastExecution ? facts.lastExecution : facts.startDate;
    // The year-end mark is ambiguous (see the top of the file): resume after the later of the mark
    // and the latest generated transaction.
    if (year && facts.lastExecution && CommonTools::isEndOfYear(*facts.lastExecution) && facts.latestInstance
        && *facts.latestInstance > *facts.lastExecution)
        windowStart = facts.latestInstance;
    const ns::Date windowEnd = year ? CommonTools::endOfNextYear(now) : CommonTools::endOfToday(now);
    try {
        RecurrenceCalc calc;
        plan.dates = calc.getRecurrences({ facts.startDate, facts.endDate, facts.periodType, facts.frequency, facts.position },
            { windowStart, windowEnd, RecurrenceCalc::Filter::KeepInsideWindow,
                facts.lastExecution ? RecurrenceCalc::WindowStart::AfterLastExecution : RecurrenceCalc::WindowStart::FirstGeneration });
    } catch (const ns::Exception& exception) {
        ns::log("RecurrenceWorker: a schedule is switched off: %s", exception.what());
        plan.dates.clear();
        plan.switchOff = true;
    }
    plan.lastExecution = year ? CommonTools::endOfThisYear(now) : windowEnd;
    if (facts.endDate && *facts.endDate < now)
        plan.switchOff = true;
    return plan;
}

ScheduleFacts factsOf(DataAccess& dataAccess, const std::shared_ptr<RecurringEvent>& event, bool year)
{
    ScheduleFacts facts { event->startDate(), event->endDate(), event->lastExecution(), std::nullopt,
        static_cast<unsigned>(event->periodType().value_or(0)), static_cast<unsigned>(event->frequency().value_or(0)),
        static_cast<unsigned>(event->position().value_or(0)) };
    if (year && facts.lastExecution && CommonTools::isEndOfYear(*facts.lastExecution))
        facts.latestInstance = dataAccess.findLastInstanceIn(event);
    return facts;
}

// The overlay's second line while a schedule generates: the category as "parent: name".
std::string categoryLine(const ExpenseCategory& category)
{
    if (category.categoryType() == CategoryType::Transfer)
        return {};
    auto parent = category.parentCategory();
    return (parent ? parent->title().value_or("") : std::string()) + ": " + category.title().value_or("");
}

// Applies one schedule's plan to the worker context, date by date, until the token is cancelled.
// Only the days the schedule does not hold yet are written (DataAccess::addGeneratedTransactions),
// so a plan made from marks that disagree with the store doubles nothing. When its days cannot be
// read, nothing of the schedule changes: it stays due and a later run generates it.
void applySchedule(DataAccess& dataAccess, const std::shared_ptr<RecurringEvent>& event, const SchedulePlan& plan,
    const std::shared_ptr<MBProgressHUD>& hud, const ns::BackgroundTask::Token& token)
{
    const auto category = event->category();
    if (!plan.dates.empty() && category) {
        DataAccess::ExpenseRecord rule;
        rule.amount = event->amount();
        rule.recurringEvent = event;
        rule.fromAccount = event->fromAccount();
        rule.toAccount = event->toAccount();
        rule.title = event->title();
        rule.category = category;
        auto written = dataAccess.addGeneratedTransactions(rule, plan.dates, [&](std::size_t done, std::size_t total) {
            if (done == 0) {
                if (hud) {
                    hud->setMode(MBProgressHUDMode::Determinate);
                    hud->setLabelText(ns::localized("Skapar återkommande transaktioner"));
                    hud->setProgress(0);
                    if (category->categoryType())
                        hud->setDetailsLabelText(categoryLine(*category));
                }
                return !token.isCancelled();
            }
            const float progress = static_cast<float>(done) / static_cast<float>(total);
            if (hud)
                hud->setProgress(progress);
            notifyObserver(progress, token);
            return !token.isCancelled();
        });
        if (!written) {
            ns::log("RecurrenceWorker: the days a schedule holds could not be read; it is generated later");
            return;
        }
    }
    event->setLastExecution(plan.lastExecution);
    if (plan.switchOff)
        event->setActivated(false);
}

// The switch of generation mode after the year setting changed, one operation saved whole: every
// schedule restarts from today and, when year generation was turned off, the generated
// transactions after today go with it (today's stay). Nothing of it is left pending when it fails.
std::optional<ns::Error> switchGenerationMode(const std::shared_ptr<cd::ManagedObjectContext>& ctx, bool year, ns::Date now)
{
    // Made before the scope, and never saving by itself: nothing may be saved outside the scope.
    auto dataAccess = DataAccess::initClean();
    dataAccess->setManagedObjectContext(ctx);
    cd::ChangeScope operation(ctx);
    if (!year && !dataAccess->deleteAllRecurringTransactionsFromDate(CommonTools::startOfTomorrow(now)))
        return cd::storeError(cd::kFetchErrorCode, "The generated transactions after today cannot be deleted");
    dataAccess->setLastExecutionDate();
    if (auto saved = operation.save(); !saved.ok())
        return saved.error();
    return std::nullopt;
}

// Main thread.
void showGenerationModeSwitchFailed(const ns::Error& failure)
{
    std::string message = ns::localized("Ändringen av \"Generera ett år framåt\" kunde inte sparas, och de återkommande "
                                        "transaktionerna är orörda. Den görs nästa gång Ulvenka startar.");
    if (auto folder = ZerozaviVarIzizirer::fullDiskFolder(failure))
        message = ZerozaviVarIzizirer::fullDiskMessage(*folder, message);
    ui::AlertView::create(ns::localized("Fel!"), message, {}, ns::localized("Ok"))->show();
}

} // namespace

void ZerozaviVarIzizirerShell::performRecurringEventsGeneration(const std::shared_ptr<MBProgressHUD>& hud,
    const ns::BackgroundTask::Token& token)
{
    auto ctx = workerManagedObjectContext();
    // Every save of ctx goes to the main context; the object itself never saves.
    auto handOver = DataAccess::initClean();
    handOver->setManagedObjectContext(ctx);
    auto observation = handOver->observeSaves();
    // The mode and its pending switch, read together: the switch made is the one to this mode.
    const auto setting = CommonTools::yearGenerationState();
    const bool year = setting.year;
    const ns::Date now = ns::Date::now();

    if (setting.switchPending) {
        // The switch is done only once it is saved; a switch that failed stays to be made, whole,
        // by the next generation (at the latest the next start), and nothing is generated on the
        // half-switched marks meanwhile.
        if (auto failure = switchGenerationMode(ctx, year, now)) {
            CommonTools::logError(*failure);
            ns::performOnMainThread([failure = *failure] { showGenerationModeSwitchFailed(failure); });
            observation.reset();
            if (hud)
                hud->hide(true);
            return;
        }
        // Compared with what the user chose meanwhile: a choice of the other mode stays pending.
        CommonTools::yearGenerationSwitchMade(year);
    }

    auto dataAccess = DataAccess::initWithManagedObjectContext(ctx);
    auto events = dataAccess->getRecurringEventsToProcess().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});
    for (const auto& event : events) {
        if (token.isCancelled())
            break;
        applySchedule(*dataAccess, event, planSchedule(factsOf(*dataAccess, event, year), year, now), hud, token);
    }

    if (hud) {
        hud->setDetailsLabelText(std::string());
        hud->setLabelText(std::string());
        hud->setMode(MBProgressHUDMode::Indeterminate);
    }
    if (token.isCancelled()) {
        // The application ends: what was generated is dropped whole and generated again at the
        // next start, as the schedules' last executions were not saved either.
        ctx->rollback();
    } else if (ctx->hasChanges()) {
        if (auto saved = ctx->save(); !saved.ok())
            CommonTools::logError(saved.error());
    }
    observation.reset();
    if (hud)
        hud->hide(true);
}
