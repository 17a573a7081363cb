// The recurring-transaction worker: on a thread of its own ("RecurrenceWorker", one per
// request) it expands every due schedule into transactions on one worker context, behind the
// application's progress overlay. A pass saves once, after the mode switch's own save when a
// switch is pending; each save is merged into the main context on the main thread by the data
// layer's hand-over.
//
// Exclusion: the batch flag is claimed in one atomic step with a ticket (beginBatchOperation),
// so two workers started close together cannot both generate, and only the worker that raised
// the flag lowers it; merges never touch it. A worker that finds the flag taken leaves its
// request behind (m_generationRequested) and the holder runs another pass before it lets go, so
// a request (a schedule's edit, a return to the front) is deferred, never dropped.
//
// An edit of a schedule and a pass never interleave: the pass notes each schedule as it read it,
// and under the data layer's rule lock (DataAccess::recurringRuleLock, which an edit holds from
// its first read to its save) checks that the store still holds them so before it saves. A
// schedule edited meanwhile makes the pass drop its work and start over on what the edit left.
//
// A schedule's mark (lastExecution) says that every occurrence up to its day is generated,
// whatever became of the rows since: a row the user deleted or moved is never written again.
// Days and marks are read as calendar days, the same in every time zone (CommonTools::dayNumber,
// CommonTools::dayMarked): the computer may change zone between two passes, and a day written at
// Stockholm's midnight is that same day when read in New York. Month mode marks the end of today,
// year mode the end of next year; a mark only moves forward here. A mark left by an older version
// in year mode (31 December of the year it ran, with next year generated after it) is read as the
// schedule's latest generated transaction when that lies later. A day the schedule already holds
// is not written either (DataAccess::addGeneratedTransactions). The mode and its pending switch are
// read together, and the switch counts as made only for the mode it made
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

namespace {

// Whether a pass has anything to do: a pending switch of mode, or a schedule due.
bool generationDue(const std::shared_ptr<cd::ManagedObjectContext>& ctx)
{
    if (CommonTools::hasYearGenerationFlag())
        return true;
    auto events = DataAccess::initWithManagedObjectContext(ctx)->getRecurringEventsToProcess();
    return events && !events->empty();
}

// A pass that keeps finding its schedules edited under it gives way after this many tries; the
// next request generates them.
constexpr int kPassesPerRequest = 8;

} // namespace

void ZerozaviVarIzizirerShell::runRecurrenceGeneration(const ns::BackgroundTask::Token& token)
{
    if (token.isCancelled())
        return;
    // Raised before the flag is tried: the holder looks for it after lowering the flag, so either
    // this worker claims the flag or the holder sees the request.
    m_generationRequested.store(true);
    while (m_generationRequested.load() && !token.isCancelled()) {
        auto ticket = beginBatchOperation();
        if (!ticket)
            return;
        bool generated = false;
        while (m_generationRequested.exchange(false) && !token.isCancelled()) {
            if (!generationDue(workerManagedObjectContext()))
                continue;
            auto hud = HUD();
            for (int pass = 0; pass < kPassesPerRequest && !token.isCancelled(); ++pass) {
                if (hud) {
                    hud->setProgress(0);
                    hud->setMode(MBProgressHUDMode::Indeterminate);
                    hud->setLabelText(std::string());
                    hud->setDetailsLabelText(std::string());
                    hud->show(true);
                }
                generated = true;
                if (performRecurringEventsGeneration(hud, token))
                    break;
                ns::log("RecurrenceWorker: a schedule was edited during the generation; it starts over");
            }
        }
        endBatchOperation(*ticket);
        if (generated) {
            std::weak_ptr<ZerozaviVarIzizirerShell> weakThis = self();
            ns::performOnMainThread([weakThis] {
                if (auto strong = weakThis.lock())
                    strong->refreshAfterProcessing();
            });
        }
    }
}

namespace {

// What a schedule's generation depends on, read from the store before anything is planned.
struct ScheduleFacts {
    std::optional<ns::Date> startDate;
    std::optional<ns::Date> endDate;
    std::optional<ns::Date> lastExecution;
    // The date of the schedule's latest generated transaction (read only when the mark sits on a
    // year's end, which an older version left in year mode with next year generated after it).
    std::optional<ns::Date> latestInstance;
    unsigned periodType { 0 };
    unsigned frequency { 0 };
    unsigned position { 0 };
};

// One schedule's share of a generation: the dates to generate, the schedule's mark afterwards
// (nullopt: the mark stays), and whether it is switched off (a rule that cannot be computed, an
// end passed).
struct SchedulePlan {
    std::vector<ns::Date> dates;
    std::optional<ns::Date> lastExecution;
    bool switchOff { false };
};

// The last day the schedule has generated, as its mark says; nullopt before its first generation.
std::optional<std::int64_t> dayGenerated(const ScheduleFacts& facts)
{
    if (!facts.lastExecution)
        return std::nullopt;
    std::int64_t day = CommonTools::dayMarked(*facts.lastExecution);
    if (CommonTools::isEndOfYear(*facts.lastExecution) && facts.latestInstance)
        day = std::max(day, CommonTools::dayNumber(*facts.latestInstance));
    return day;
}

// The plan of one schedule, from its facts alone: month mode generates up to the end of today,
// year mode up to the end of next year, each from the day after the mark's, as this zone's
// midnights of the schedule's calendar days.
SchedulePlan planSchedule(const ScheduleFacts& facts, bool year, ns::Date now)
{
    SchedulePlan plan;
    const std::int64_t lastDay = CommonTools::dayNumber(CommonTools::dateWithoutTime(year ? CommonTools::endOfNextYear(now) : now));
    const auto generated = dayGenerated(facts);
    if (!generated || *generated < lastDay) {
        try {
            RecurrenceCalc calc;
            // The rule's days in this zone: its start and end as the days they stand for.
            auto day = [](std::optional<ns::Date> date) -> std::optional<ns::Date> {
                return date ? std::optional(CommonTools::midnightOfDay(CommonTools::dayMarked(*date))) : std::nullopt;
            };
            RecurrenceCalc::Window window { generated ? CommonTools::midnightOfDay(*generated) : day(facts.startDate),
                CommonTools::endOfToday(CommonTools::midnightOfDay(lastDay)), RecurrenceCalc::Filter::KeepInsideWindow,
                generated ? RecurrenceCalc::WindowStart::AfterLastExecution : RecurrenceCalc::WindowStart::FirstGeneration };
            plan.dates = calc.getRecurrences(
                { day(facts.startDate), day(facts.endDate), facts.periodType, facts.frequency, facts.position }, window);
        } catch (const ns::Exception& exception) {
            ns::log("RecurrenceWorker: a schedule is switched off: %s", exception.what());
            plan.dates.clear();
            plan.switchOff = true;
        }
    }
    // Forward only: a mark that says more (another mode's, another zone's) stays.
    if (!generated || *generated < lastDay)
        plan.lastExecution = CommonTools::endOfToday(CommonTools::midnightOfDay(lastDay));
    if (facts.endDate && *facts.endDate < now)
        plan.switchOff = true;
    return plan;
}

ScheduleFacts factsOf(DataAccess& dataAccess, const std::shared_ptr<RecurringEvent>& event)
{
    ScheduleFacts facts { event->startDate(), event->endDate(), event->lastExecution(), std::nullopt,
        static_cast<unsigned>(event->periodType().value_or(0)), static_cast<unsigned>(event->frequency().value_or(0)),
        static_cast<unsigned>(event->position().value_or(0)) };
    if (facts.lastExecution && CommonTools::isEndOfYear(*facts.lastExecution))
        facts.latestInstance = dataAccess.findLastInstanceIn(event);
    return facts;
}

// A schedule as the store holds it, value by value and reference by reference: what a pass
// compares before it saves, to know that no edit came in between.
struct RuleState {
    std::vector<ns::Value> values;
    std::vector<cd::ObjectID> references;
    bool operator==(const RuleState&) const = default;
};

RuleState stateOf(const cd::ManagedObject& rule)
{
    RuleState state;
    for (const auto& attribute : rule.entity().attributes())
        state.values.push_back(rule.valueForKey(attribute.name));
    for (const auto* relationship : rule.entity().toOneRelationships()) {
        auto target = rule.objectForKey(relationship->name);
        state.references.push_back(target ? target->objectID() : cd::ObjectID());
    }
    return state;
}

// Whether every schedule a pass read is still in the store as it was read (rule lock held).
bool unchangedSince(const std::shared_ptr<cd::ManagedObjectContext>& fresh, const std::vector<std::pair<cd::ObjectID, RuleState>>& read)
{
    for (const auto& [id, state] : read) {
        auto stored = fresh->existingObjectWithID(id);
        if (!stored.ok() || !stored.value() || stored.value()->isDeleted() || !(stateOf(*stored.value()) == state))
            return false;
    }
    return true;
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
// Only the days the schedule does not hold yet are written (DataAccess::addGeneratedTransactions).
// When its days cannot be read, nothing of the schedule changes: it stays due and a later run
// generates it.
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
    if (plan.lastExecution)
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
                                        "transaktionerna är orörda. Den görs senast nästa gång Ulvenka öppnas.");
    if (auto folder = ZerozaviVarIzizirer::fullDiskFolder(failure))
        message = ZerozaviVarIzizirer::fullDiskMessage(*folder, message);
    ui::AlertView::create(ns::localized("Fel!"), message, {}, ns::localized("Ok"))->show();
}

} // namespace

bool ZerozaviVarIzizirerShell::performRecurringEventsGeneration(const std::shared_ptr<MBProgressHUD>& hud,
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
    auto finish = [&](bool whole) {
        observation.reset();
        if (hud)
            hud->hide(true);
        return whole;
    };

    if (setting.switchPending) {
        // The switch is done only once it is saved; a switch that failed stays to be made, whole,
        // by the next generation (at the latest the next start), and nothing is generated on the
        // half-switched marks meanwhile. Held under the rule lock: an edit does not come between.
        std::unique_lock lock(DataAccess::recurringRuleLock());
        if (auto failure = switchGenerationMode(ctx, year, now)) {
            lock.unlock();
            CommonTools::logError(*failure);
            ns::performOnMainThread([failure = *failure] { showGenerationModeSwitchFailed(failure); });
            return finish(true);
        }
        // Compared with what the user chose meanwhile: a choice of the other mode stays pending.
        CommonTools::yearGenerationSwitchMade(year);
    }

    auto dataAccess = DataAccess::initWithManagedObjectContext(ctx);
    auto events = dataAccess->getRecurringEventsToProcess().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});
    std::vector<std::pair<cd::ObjectID, RuleState>> read;
    for (const auto& event : events) {
        if (token.isCancelled())
            break;
        read.emplace_back(event->objectID(), stateOf(*event));
        applySchedule(*dataAccess, event, planSchedule(factsOf(*dataAccess, event), year, now), hud, token);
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
        return finish(true);
    }
    if (!ctx->hasChanges())
        return finish(true);
    std::lock_guard lock(DataAccess::recurringRuleLock());
    if (!unchangedSince(workerManagedObjectContext(), read)) {
        ctx->rollback();
        return finish(false);
    }
    if (auto saved = ctx->save(); !saved.ok())
        CommonTools::logError(saved.error());
    return finish(true);
}
