/*
 * Checks the layout of a log line, the capture of messages across threads and the switch for debug
 * lines. Capture objects collect what is logged during their lifetime, so the tests compare lines
 * in memory. The debug test changes an environment variable and a setting of the whole process,
 * and restores the variable and clears the setting at the end.
 */
#include <foundation/Log.h>

#include <foundation/Thread.h>

#include <support/VirtualTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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
    // The virtual clock fixes the time, but the process and thread ids are looked up. The thread
    // id has to be read on the thread that formatted the line.
    std::string expected = "2026-12-12 12:00:00.000 ulvenka[" + std::to_string(getpid()) + ":" + std::to_string(ns::Thread::currentId())
        + "] Unresolved error 7";
    EXPECT_EQ(line, expected);
}

TEST(LogTest, CaptureCollectsFormattedMessagesFromAnyThreadAndNests)
{
    ns::Log::Capture outer;
    ns::log("count %d of %s", 3, "items");
    {
        // While this one lives it takes the messages, and afterwards they go to outer again. So
        // outer ends up with two lines, not five.
        ns::Log::Capture inner;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.push_back(ns::Thread::spawn("logger", [t] { ns::log("thread %d", t); }));
        for (auto& thread : threads)
            thread.join();
        // The threads are joined but may have logged in any order, so the test looks at the number
        // of lines and at one text, not at positions.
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

TEST(LogTest, DebugLinesAreWrittenOnlyWhenAskedForWarningsAlways)
{
    struct Case {
        const char* name;
        const char* environment; // ULVENKA_DEBUG; nullptr: not set
        std::optional<bool> setting;
        bool written;
    };
    // Unset, empty and "0" mean off, and the other texts tried mean on. A setting made in code
    // outranks the variable both ways: with "1" in the environment, false still turns debug lines
    // off.
    const Case cases[] = {
        { "not set", nullptr, std::nullopt, false },
        { "empty", "", std::nullopt, false },
        { "zero", "0", std::nullopt, false },
        { "one", "1", std::nullopt, true },
        { "a word", "yes", std::nullopt, true },
        { "turned on by a test", nullptr, true, true },
        { "turned off by a test", "1", false, false },
    };
    const char* kept = std::getenv("ULVENKA_DEBUG");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
    for (const auto& c : cases) {
        if (c.environment)
            setenv("ULVENKA_DEBUG", c.environment, 1);
        else
            unsetenv("ULVENKA_DEBUG");
        // Drops the setting left by the previous case, so that the variable decides unless this
        // case has a setting of its own.
        ns::Log::setDebugEnabled(std::nullopt);
        if (c.setting)
            ns::Log::setDebugEnabled(*c.setting);
        ns::Log::Capture capture;
        ns::logDebug("angle %.2f", 360.0);
        ns::logDebugMessage("indexing");
        ns::log("warning %d", 1);
        auto expected
            = c.written ? std::vector<std::string> { "angle 360.00", "indexing", "warning 1" } : std::vector<std::string> { "warning 1" };
        EXPECT_EQ(capture.lines(), expected) << c.name;
    }
    if (saved)
        setenv("ULVENKA_DEBUG", saved->c_str(), 1);
    else
        unsetenv("ULVENKA_DEBUG");
    ns::Log::setDebugEnabled(std::nullopt);
}

} // namespace
