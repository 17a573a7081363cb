/*
 * Tests the repeating timer against a hand-moved clock and the upgrade step that clears an
 * outdated cache. Timer callbacks run on a serial queue, so each timer check advances the clock,
 * waits for the queue to drain and only then reads the counter. The upgrade cases use real files
 * in a new temporary folder for each case.
 */
#include <telemetry/TFTimer.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSDKUpgradeManager.h>

#include <foundation/DispatchQueue.h>

#include <support/PlatformTest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "TelemetryTestSupport.h"

namespace {

class TFTimerTest : public support::PlatformTest {
protected:
    // Lets the queue run what the timers handed it.
    void settle()
    {
        // The queue is serial, so this empty block runs only after everything queued before it has
        // finished.
        m_queue->sync([] {});
    }

    std::shared_ptr<ns::DispatchQueue> m_queue = ns::DispatchQueue::serial("telemetry.test.timer");
    // Atomic because the callbacks increment it on the queue while the test body reads it.
    std::atomic<int> m_fired { 0 };
};

TEST_F(TFTimerTest, FiresEveryIntervalAndRestartMovesTheNextFiring)
{
    auto timer = TFTimer::initWithInterval(30, m_queue, [this] { ++m_fired; });
    ASSERT_TRUE(timer);
    time.advance(29);
    settle();
    EXPECT_EQ(m_fired, 0);
    time.advance(1);
    settle();
    EXPECT_EQ(m_fired, 1);
    time.advance(20); // second 50
    timer->restart(); // next firing at 80, not 60
    time.advance(29);
    settle();
    EXPECT_EQ(m_fired, 1);
    time.advance(1);
    settle();
    EXPECT_EQ(m_fired, 2);
    time.advance(30);
    settle();
    EXPECT_EQ(m_fired, 3);

    timer->invalidate();
    // Two whole intervals pass, so a timer that was still scheduled would have raised the count.
    time.advance(60);
    settle();
    EXPECT_EQ(m_fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TFTimerTest, DroppingTheTimerStopsIt)
{
    auto timer = TFTimer::initWithInterval(10, m_queue, [this] { ++m_fired; });
    // The timer is released before its first firing, so the pending schedule must not keep it
    // alive.
    timer.reset();
    time.advance(30);
    settle();
    EXPECT_EQ(m_fired, 0);
}

TEST_F(TFTimerTest, RefusesMeaninglessTimers)
{
    EXPECT_FALSE(TFTimer::initWithInterval(0, m_queue, [] {}));
    EXPECT_FALSE(TFTimer::initWithInterval(-1, m_queue, [] {}));
    EXPECT_FALSE(TFTimer::initWithInterval(1, m_queue, nullptr));
    EXPECT_FALSE(TFTimer::initWithInterval(1, nullptr, [] {}));
}

TEST(TFSDKUpgradeManager, WipesAnOlderCacheAndRecordsTheVersion)
{
    struct Case {
        const char* name;
        std::optional<int> stored;
        bool wiped;
    };
    for (const Case& c :
        { Case { "first launch", std::nullopt, true }, Case { "older layout", 12, true }, Case { "current layout", 13, false } }) {
        SCOPED_TRACE(c.name);
        TelemetryTempDir cache;
        std::string leftover = cache.path() + "/old_crashes/X.crash.mpack";
        std::filesystem::create_directories(cache.path() + "/old_crashes");
        std::ofstream(leftover) << "report";
        TFSDKUpgradeManager manager(cache.path());
        if (c.stored)
            manager.setCurrentSDKUpgradeVersion(*c.stored);
        manager.upgradeSDKIfNecessary();
        EXPECT_EQ(std::filesystem::exists(leftover), !c.wiped);
        EXPECT_EQ(manager.getCurrentSDKUpgradeVersion(), 13);
        // The version file lies in the cache folder itself, so it has to exist after the wipe.
        auto file = TFMessagePack::unpackFile(cache.path() + "/latest_upgrade_version.msgpack");
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, ns::Value(ns::Value::Dictionary { { "version", ns::Value(13) } }));
    }
}

} // namespace
