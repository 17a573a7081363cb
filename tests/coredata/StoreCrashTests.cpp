#include "LedgerStore.h"

#include <coredata/Predicate.h>
#include <coredata/RowsDeletion.h>
#include <support/KillPoints.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ledger::StoreTest;

constexpr int kRounds = 24;
constexpr int kEntriesPerSave = 25;

// The child: saves batch after batch, each batch kEntriesPerSave entries plus the counter account
// moved to the batch number, and reports every save that returned on the pipe. A timer kills it
// with SIGKILL after `lifeMicroseconds` of its own processor time, at whatever instruction it is
// then (most of its time is spent inside saves): processor time, so that a busy machine delays
// the kill as much as the work and every round still gets through a few saves.
[[noreturn]] void saveUntilKilled(const std::string& storePath, int reportFd, long lifeMicroseconds)
{
    signal(SIGPROF, [](int) { kill(getpid(), SIGKILL); });
    itimerval timer {};
    timer.it_value.tv_sec = lifeMicroseconds / 1000000;
    timer.it_value.tv_usec = lifeMicroseconds % 1000000;
    auto model = ledger::loadModel();
    auto coordinator = cd::PersistentStoreCoordinator::create(model);
    if (!coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath, ledger::migrationOptions()).ok())
        _exit(2);
    auto context = cd::ManagedObjectContext::create();
    context->setPersistentStoreCoordinator(coordinator);
    cd::FetchRequest request("Account");
    request.setPredicate(cd::Predicate::format("title == 'counter'"));
    auto found = context->executeFetchRequest(request);
    if (!found.ok())
        _exit(3);
    auto counter = found.value().empty() ? context->insertNewObjectForEntityForName("Account") : found.value()[0];
    if (found.value().empty()) {
        // The counter is in the store before any kill, so that it is there whatever the rounds do.
        counter->setValue(ns::Value("counter"), "title");
        counter->setValue(ns::Value(std::int64_t { 0 }), "displayOrder");
        if (!context->save().ok())
            _exit(4);
    }
    setitimer(ITIMER_PROF, &timer, nullptr);
    for (std::int64_t batch = counter->valueForKey("displayOrder").toInteger() + 1; batch < 1000000; ++batch) {
        for (int i = 0; i < kEntriesPerSave; ++i) {
            auto entry = context->insertNewObjectForEntityForName("Entry");
            entry->setValue(ns::Value("batch " + std::to_string(batch)), "title");
            entry->setValue(ns::Value(static_cast<double>(batch)), "amount");
            entry->setValue(counter, "account");
        }
        counter->setValue(ns::Value(batch), "displayOrder");
        if (!context->save().ok())
            _exit(4);
        if (write(reportFd, &batch, sizeof batch) != sizeof batch)
            _exit(5);
    }
    _exit(0);
}

class StoreCrashTest : public StoreTest { };

TEST_F(StoreCrashTest, KilledSavesLeaveOnlyWholeSaves)
{
    std::int64_t lastAcknowledged = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            // Lives from 2 to about 60 milliseconds of processor time: a few saves, then death
            // somewhere in one.
            saveUntilKilled(storePath, fds[1], 2000 + (round * 7919L) % 58000);
        }
        close(fds[1]);
        std::int64_t batch = 0;
        while (read(fds[0], &batch, sizeof batch) == static_cast<ssize_t>(sizeof batch)) {
            EXPECT_GT(batch, lastAcknowledged);
            lastAcknowledged = batch;
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    }

    auto coordinator = openStore();
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
    auto context = newContext(coordinator);
    auto entries = context->executeFetchRequest(cd::FetchRequest("Entry"));
    ASSERT_TRUE(entries.ok());
    std::map<std::int64_t, int> perBatch;
    for (const auto& object : entries.value())
        ++perBatch[object->valueForKey("amount").toInteger()];
    for (const auto& [batch, count] : perBatch)
        EXPECT_EQ(count, kEntriesPerSave) << "batch " << batch << " is only partly there";
    for (std::int64_t batch = 1; batch <= lastAcknowledged; ++batch)
        EXPECT_EQ(perBatch.count(batch), 1u) << "the acknowledged batch " << batch << " is lost";
    // The counter moved in the same saves: it names the last batch that is there.
    auto counter = fetchTitles(*context, "Account");
    ASSERT_EQ(counter, (std::vector<std::string> { "counter" }));
    auto accounts = context->executeFetchRequest(cd::FetchRequest("Account")).value();
    const std::int64_t lastThere = perBatch.empty() ? 0 : perBatch.rbegin()->first;
    EXPECT_EQ(accounts[0]->valueForKey("displayOrder").toInteger(), lastThere);
    EXPECT_GE(lastThere, lastAcknowledged);
}

// A new store killed at every write, sync and file step of its creation: the next start opens a
// whole store (made again, or the one that was finished) and never refuses the file.
TEST_F(StoreCrashTest, AKillDuringCreationLeavesNoStoreOrAWholeOne)
{
    auto create = [this] {
        auto coordinator = cd::PersistentStoreCoordinator::create(model);
        return coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath, ledger::migrationOptions()).ok() ? 0
                                                                                                                                       : 1;
    };
    auto whole = support::runKilledAt(0, create);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.exitStatus, 0);
    for (int at : support::killPoints(whole.steps, 40)) {
        SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
        for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
            if (entry.is_regular_file())
                std::filesystem::remove(entry.path());
        }
        ASSERT_TRUE(support::runKilledAt(at, create).killed);

        auto coordinator = cd::PersistentStoreCoordinator::create(model);
        auto opened = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath, ledger::migrationOptions());
        ASSERT_TRUE(opened.ok()) << opened.error().description();
        auto context = newContext(coordinator);
        account(*context, "Kassa");
        ASSERT_SAVED(context);
        EXPECT_EQ(fetchTitles(*context, "Account"), std::vector<std::string> { "Kassa" });
        EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
        EXPECT_FALSE(std::filesystem::exists(storePath + "-creating")) << "the scratch file is cleared";
    }
}

// A deletion of every row killed at every write, sync and file step, its commit and the
// truncation of the log after it included: the store opens whole, with every row or none (none
// once the kill comes after the commit).
TEST_F(StoreCrashTest, AKilledDeletionOfEveryRowLeavesEveryRowOrNone)
{
    constexpr std::size_t kEntries = 2000;
    const auto filled = (home / "filled.sqlite").string();
    {
        auto coordinator = openStore(nullptr, filled);
        auto context = newContext(coordinator);
        auto cash = account(*context, "Cash");
        for (std::size_t i = 0; i < kEntries; ++i)
            entry(*context, "Bulk", static_cast<double>(i), 1, cash);
        ASSERT_SAVED(context);
    }
    auto fresh = [&] {
        for (const char* suffix : { "", "-wal", "-shm", "-closed" })
            std::filesystem::remove(storePath + suffix);
        std::filesystem::copy_file(filled, storePath);
    };
    // The child reports through its exit status: 0 once the deletion has returned done.
    auto deleteEveryEntry = [this] {
        auto coordinator = cd::PersistentStoreCoordinator::create(model);
        if (!coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath, ledger::migrationOptions()).ok())
            return 2;
        auto context = newContext(coordinator);
        cd::RowsDeletion deletion;
        deletion.entities = { "Entry" };
        return context->deleteEveryObject(deletion).ok() ? 0 : 1;
    };
    fresh();
    auto whole = support::runKilledAt(0, deleteEveryEntry);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.exitStatus, 0);
    std::size_t emptied = 0;
    for (int at : support::killPoints(whole.steps, 40)) {
        SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
        fresh();
        ASSERT_TRUE(support::runKilledAt(at, deleteEveryEntry).killed);

        auto coordinator = openStore();
        ASSERT_TRUE(coordinator->hasPersistentStore());
        EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
        auto context = newContext(coordinator);
        const auto left = context->countForFetchRequest(cd::FetchRequest("Entry")).value();
        EXPECT_TRUE(left == kEntries || left == 0) << left << " rows left";
        EXPECT_EQ(fetchTitles(*context, "Account"), std::vector<std::string> { "Cash" });
        emptied += left == 0 ? 1 : 0;
    }
    EXPECT_GT(emptied, 0u) << "no kill came after the commit";
}

} // namespace
