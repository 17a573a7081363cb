/*
 * Checks thread names, the main thread test, and how background work reports back and lets go of
 * its captures. Work is started through BackgroundTask or Thread, and the test waits on a
 * condition variable, a join or the main loop before it looks at the outcome.
 */
#include <foundation/Thread.h>

#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>

#include <support/MainLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace {

using ns::Thread;

// The names of this process's threads as the kernel shows them.
std::set<std::string> osThreadNames()
{
    std::set<std::string> names;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // Reading a line drops the newline that the kernel puts after the name, so entries compare
        // equal to plain names.
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

TEST(ThreadTest, NamesShowInTheOperatingSystemCutToFifteenBytesAtACharacterBoundary)
{
    struct Case {
        std::string name;
        std::string osName;
    };
    // RecurrenceWorker has 16 bytes and loses its last letter, while iCloudMigration has exactly
    // 15 and stays whole. The eight letters take 16 bytes, so seven of them in 14 bytes remain.
    const Case cases[] = {
        { "RecurrenceWorker", "RecurrenceWorke" },
        { "iCloudMigration", "iCloudMigration" },
        // Eight two-byte letters: the cut may not split the last one.
        { "\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85", "\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85\xC3\x85" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool finish = false;
        std::string seenInside;
        ns::BackgroundTask::run(c.name, [&] {
            std::unique_lock lock(mutex);
            seenInside = Thread::currentName();
            EXPECT_FALSE(Thread::isMainThread());
            started = true;
            changed.notify_all();
            // Keeps the thread alive until its name has been read from the system. Waiting also
            // releases the mutex, which the test thread needs in order to see started.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return finish; });
        });
        {
            std::unique_lock lock(mutex);
            // The predicate is checked before sleeping, so a body that reported earlier is not
            // missed.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
        }
        auto names = osThreadNames();
        {
            std::lock_guard lock(mutex);
            finish = true;
        }
        changed.notify_all();
        EXPECT_TRUE(names.count(c.osName)) << "not among the process's threads";
        EXPECT_EQ(seenInside, c.name) << "the thread knows its whole name";
        // The body refers to locals of this loop round, so it must have ended before they are
        // destroyed.
        ASSERT_TRUE(support::waitForBackgroundWork());
    }
}

TEST(ThreadTest, TheTestThreadIsTheMainThread)
{
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(Thread::currentName(), "main");
    std::atomic<bool> mainSeenFromOutside { true };
    // The flag starts as true, so a false can only have come from the spawned thread, and join
    // makes it complete before it is read.
    Thread::spawn("outside", [&] { mainSeenFromOutside = Thread::isMainThread(); }).join();
    EXPECT_FALSE(mainSeenFromOutside);
}

TEST(ThreadTest, DetachedWorkAnswersThroughTheMainLoopAndReleasesItsClosure)
{
    auto token = std::make_shared<int>(42);
    std::weak_ptr<int> watch = token;
    int answer = 0;
    bool answeredOnMain = false;
    ns::BackgroundTask::run("worker", [token, &answer, &answeredOnMain] {
        // Copied out so that the closure sent to the main thread does not hold the token as well.
        int value = *token;
        ns::performOnMainThread([value, &answer, &answeredOnMain] {
            answer = value;
            answeredOnMain = Thread::isMainThread();
        });
    });
    // From here on only the captures of the background body can keep the integer alive, so watch
    // shows when they are destroyed.
    token.reset();
    EXPECT_TRUE(support::runMainLoopUntil([&] { return answer != 0; }));
    EXPECT_TRUE(support::waitForBackgroundWork());
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(answeredOnMain);
    EXPECT_TRUE(watch.expired()) << "the body's captures are gone once the thread is counted as done";
}

} // namespace
