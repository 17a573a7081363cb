#include <foundation/Log.h>

#include <foundation/Thread.h>

#include <support/VirtualTime.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(LogTest, LineHasLocalTimeProcessNameAndIds)
{
    support::VirtualTime time; // 12:00 in Stockholm
    ns::Log::setProcessName("ulvenka");
    auto line = ns::Log::formatLine("Unresolved error 7");
    std::string expected = "2026-12-12 12:00:00.000 ulvenka[" + std::to_string(getpid()) + ":"
        + std::to_string(ns::Thread::currentId()) + "] Unresolved error 7";
    EXPECT_EQ(line, expected);
}

TEST(LogTest, CaptureCollectsFormattedMessagesFromAnyThreadAndNests)
{
    ns::Log::Capture outer;
    ns::log("count %d of %s", 3, "items");
    {
        ns::Log::Capture inner;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.push_back(ns::Thread::spawn("logger", [t] { ns::log("thread %d", t); }));
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(inner.lines().size(), 3u);
        EXPECT_TRUE(inner.contains("thread 2"));
    }
    std::string longText(2000, 'x');
    ns::log("%s!", longText.c_str());
    auto lines = outer.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "count 3 of items");
    EXPECT_EQ(lines[1], longText + "!") << "long messages are not cut";
}

} // namespace
