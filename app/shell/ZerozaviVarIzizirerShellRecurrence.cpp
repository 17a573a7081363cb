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

#include "ZerozaviVarIzizirerShell.h"

#include "MBProgressHUD.h"

#include <coredata/ManagedObjectContext.h>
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

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<int> s_runningWorkers { 0 };
std::mutex s_observerMutex;
ZerozaviVarIzizirerShell::GenerationObserver s_generationObserver;

void notifyObserver(float progress)
{
    ZerozaviVarIzizirerShell::GenerationObserver observer;
    {
        std::lock_guard lock(s_observerMutex);
        observer = s_generationObserver;
    }
    if (observer)
        observer(progress);
}

struct WorkerCount {
    WorkerCount() { s_runningWorkers.fetch_add(1); }
    ~WorkerCount() { s_runningWorkers.fetch_sub(1); }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
};

} // namespace

int ZerozaviVarIzizirerShell::runningWorkers() { return s_runningWorkers.load(); }

void ZerozaviVarIzizirerShell::setGenerationObserver(GenerationObserver observer)
{
    std::lock_guard lock(s_observerMutex);
    s_generationObserver = std::move(observer);
}

void ZerozaviVarIzizirerShell::performRecurringEvents()
{
    auto workers = m_workers;
    {
        std::lock_guard lock(workers->mutex);
        if (workers->stop.load())
            return;
        // Counted before the thread starts, so that termination cannot miss a worker that has
        // not run yet.
        ++workers->running;
    }
    // A strong capture (BackgroundTask::run, not start): the worker uses the delegate's store
    // stack throughout and has no answer to drop; termination waits for it.
    auto strong = self();
    ns::BackgroundTask::run("RecurrenceWorker", [strong, workers]() mutable {
        {
            WorkerCount count;
            try {
                strong->runRecurrenceGeneration();
            } catch (const ns::Exception& exception) {
                ns::log("RecurrenceWorker: %s", exception.what());
            }
        }
        // The delegate goes first: once the end is reported, a waiting termination may go on to
        // tear everything down.
        strong.reset();
        std::lock_guard lock(workers->mutex);
        --workers->running;
        workers->ended.notify_all();
    });
}

void ZerozaviVarIzizirerShell::stopRecurringWorkers()
{
    std::unique_lock lock(m_workers->mutex);
    m_workers->stop.store(true);
    m_workers->ended.wait(lock, [this] { return m_workers->running == 0; });
}

void ZerozaviVarIzizirerShell::refreshAfterProcessing()
{
    ns::NotificationCenter::defaultCenter().post(notification_names::kRefreshOverview);
}

void ZerozaviVarIzizirerShell::runRecurrenceGeneration()
{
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
    performRecurringEventsGeneration(hud);
    endBatchOperation(*ticket);
    std::weak_ptr<ZerozaviVarIzizirerShell> weakThis = self();
    ns::performOnMainThread([weakThis] {
        if (auto strong = weakThis.lock())
            strong->refreshAfterProcessing();
    });
}

void ZerozaviVarIzizirerShell::performRecurringEventsGeneration(const std::shared_ptr<MBProgressHUD>& hud)
{
    auto ctx = workerManagedObjectContext();
    // Every save of ctx goes to the main context; the object itself never saves.
    auto handOver = DataAccess::initClean();
    handOver->setManagedObjectContext(ctx);
    auto observation = handOver->observeSaves();
    const bool year = CommonTools::isYearGeneration();
    const ns::Date now = ns::Date::now();

    if (CommonTools::hasYearGenerationFlag()) {
        auto dataAccess = DataAccess::initWithManagedObjectContext(ctx);
        if (!year)
            dataAccess->deleteAllRecurringTransactionsFromDate(CommonTools::startOfTomorrow(now));
        dataAccess->setLastExecutionDate();
        // Saved before the flag goes, so that a stop during generation leaves the switch of
        // mode whole: the generation after it starts from the saved marks.
        if (ctx->hasChanges()) {
            if (auto saved = ctx->save(); !saved.ok())
                CommonTools::logError(saved.error());
        }
        CommonTools::clearYearGenerationFlag();
    }

    RecurrenceCalc calc;
    ns::Date windowEnd = CommonTools::endOfToday(now);
    auto dataAccess = DataAccess::initWithManagedObjectContext(ctx);
    auto events = dataAccess->getRecurringEventsToProcess().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});

    const auto& stop = m_workers->stop;
    for (const auto& event : events) {
        if (stop.load())
            break;
        const auto lastExecution = event->lastExecution();
        std::optional<ns::Date> windowStart = lastExecution ? lastExecution : event->startDate();
        if (year) {
            if (lastExecution && CommonTools::isEndOfYear(*lastExecution)) {
                if (auto latest = dataAccess->findLastInstanceIn(event); latest && *latest > *lastExecution)
                    windowStart = latest;
            }
            windowEnd = CommonTools::endOfNextYear(now);
        }
        std::vector<ns::Date> dates;
        try {
            dates = calc.getRecurrences(event->startDate(), event->endDate(), windowStart, windowEnd,
                static_cast<unsigned>(event->periodType().value_or(0)), static_cast<unsigned>(event->frequency().value_or(0)),
                static_cast<unsigned>(event->position().value_or(0)), true,
                lastExecution ? RecurrenceCalc::WindowStart::AfterLastExecution : RecurrenceCalc::WindowStart::FirstGeneration);
        } catch (const ns::Exception& exception) {
            ns::log("RecurrenceWorker: a schedule is switched off: %s", exception.what());
            dates.clear();
            event->setActivated(false);
        }

        if (!dates.empty()) {
            if (hud) {
                hud->setMode(MBProgressHUDMode::Determinate);
                hud->setLabelText(ns::localized("Skapar återkommande transaktioner"));
                hud->setProgress(0);
            }
            const auto category = event->category();
            for (std::size_t i = 0; i < dates.size() && !stop.load(); ++i) {
                if (category) {
                    if (hud && category->categoryType()) {
                        if (*category->categoryType() == CategoryType::Transfer) {
                            hud->setDetailsLabelText(std::string());
                        } else {
                            auto parent = category->parentCategory();
                            hud->setDetailsLabelText(
                                (parent ? parent->title().value_or("") : std::string()) + ": " + category->title().value_or(""));
                        }
                    }
                    DataAccess::ExpenseRecord record;
                    record.amount = event->amount();
                    record.date = dates[i];
                    record.recurringEvent = event;
                    record.fromAccount = event->fromAccount();
                    record.toAccount = event->toAccount();
                    record.title = event->title();
                    record.category = category;
                    record.date = CommonTools::dateWithoutTime(dates[i]);
                    dataAccess->addExpenseRecordToScratchPad(record, *ctx);
                    event->setLastExecution(dates[i]);
                }
                const float progress = static_cast<float>(i + 1) / static_cast<float>(dates.size());
                if (hud)
                    hud->setProgress(progress);
                notifyObserver(progress);
            }
            if (hud)
                hud->setProgress(1);
        }
        event->setLastExecution(year ? CommonTools::endOfThisYear(now) : windowEnd);
        if (auto end = event->endDate(); end && *end < now)
            event->setActivated(false);
    }

    if (hud) {
        hud->setDetailsLabelText(std::string());
        hud->setLabelText(std::string());
        hud->setMode(MBProgressHUDMode::Indeterminate);
    }
    if (stop.load()) {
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
