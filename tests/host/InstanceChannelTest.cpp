/*
 * Checks the socket over which a later start passes its request to the instance already running. A
 * primary listens at a path that depends on the home folder, and send reports whether the request
 * was delivered, refused or found nobody. The sender has its answer before the handler runs,
 * because an accepted request is queued for the main loop. The tests therefore run that loop
 * before they look at what was received.
 */
#include <host/InstanceChannel.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <foundation/Paths.h>
#include <support/PlatformTest.h>

namespace {

using host::InstanceChannel;

class InstanceChannelTest : public support::PlatformTest {
protected:
    // The callbacks capture the fixture, so the channel must not outlive it; the tests keep it in
    // a local variable. A null result can mean a failure, reported here, or that another instance
    // is already primary, which is not reported, so callers assert on the pointer.
    std::unique_ptr<InstanceChannel> primary()
    {
        auto made = InstanceChannel::becomePrimary(
            [this](const std::string& command, const std::string& argument) { received.push_back(command + " " + argument); },
            [this] { ++wakes; });
        EXPECT_TRUE(made) << made.error().localizedDescription();
        return made ? std::move(made.value()) : nullptr;
    }

    std::vector<std::string> received;
    // Atomic, so that the wake callback may count from a thread other than the one reading it.
    std::atomic<int> wakes { 0 };
};

TEST_F(InstanceChannelTest, ASecondStartHandsItsURLToTheRunningOne)
{
    auto running = primary();
    ASSERT_TRUE(running);
    EXPECT_EQ(InstanceChannel::socketPath(), (home / "tmp/ulvenka.sock").string());
    struct stat info { };
    ASSERT_EQ(::stat(InstanceChannel::socketPath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for anybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Only one primary per home.
    auto second = InstanceChannel::becomePrimary([](const std::string&, const std::string&) {});
    ASSERT_TRUE(second);
    // Finding another primary is a success that holds a null channel, not an error.
    EXPECT_EQ(second.value(), nullptr);

    EXPECT_EQ(InstanceChannel::send("open-url", "ulvenka://callback?code=1"), InstanceChannel::SendOutcome::Delivered);
    // Sent without an argument, so the fixture records it as "activate " with the joining space at
    // the end.
    EXPECT_EQ(InstanceChannel::send("activate"), InstanceChannel::SendOutcome::Delivered);
    // The handler runs on the main loop, in order, and only there.
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(support::runMainLoopUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string> { "open-url ulvenka://callback?code=1", "activate " }));
    EXPECT_EQ(wakes.load(), 2);
}

TEST_F(InstanceChannelTest, RefusesRequestsThatAreNotUnderstood)
{
    auto running = primary();
    ASSERT_TRUE(running);
    std::string reason;
    EXPECT_EQ(InstanceChannel::send("open-url", "no url", &reason), InstanceChannel::SendOutcome::Refused);
    EXPECT_NE(reason.find("not a URL"), std::string::npos) << reason;
    EXPECT_EQ(InstanceChannel::send("format-disk", {}, &reason), InstanceChannel::SendOutcome::Refused);
    EXPECT_NE(reason.find("unknown request"), std::string::npos) << reason;
    // A URL with a line break would smuggle a second request: refused as one bad URL.
    EXPECT_EQ(InstanceChannel::send("open-url", "ulvenka://a\nactivate", &reason), InstanceChannel::SendOutcome::Refused);
    EXPECT_NE(reason.find("line break"), std::string::npos) << reason;
    // Gives a request that was queued in spite of the refusal the chance to arrive; without this
    // the check below would pass too easily.
    support::drainMainLoop();
    EXPECT_TRUE(received.empty());
}

TEST_F(InstanceChannelTest, WithoutARunningInstanceNobodyAnswersAndLeftoversAreCleared)
{
    std::string reason;
    EXPECT_EQ(InstanceChannel::send("activate", {}, &reason), InstanceChannel::SendOutcome::NoInstance);
    {
        // The channel ends with this block, and its socket file has to go with it.
        auto running = primary();
        ASSERT_TRUE(running);
    }
    EXPECT_FALSE(std::filesystem::exists(InstanceChannel::socketPath()));
    EXPECT_EQ(InstanceChannel::send("activate"), InstanceChannel::SendOutcome::NoInstance);

    // A socket file left by a crashed instance does not stop the next one.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = InstanceChannel::socketPath();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Binding creates the file and closing the descriptor does not remove it, so a path remains on
    // which nobody listens.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    auto next = primary();
    ASSERT_TRUE(next);
    // Delivery shows that the new instance really listens at the path where the dead file was.
    EXPECT_EQ(InstanceChannel::send("open-url", "ulvenka://again"), InstanceChannel::SendOutcome::Delivered);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return received.size() == 1; }));
}

TEST_F(InstanceChannelTest, ADeepHomeListensOutsideIt)
{
    // A Unix socket address has room for little more than a hundred bytes (108 on Linux). The
    // folder name of 120 characters alone exceeds that, so the socket cannot live inside this
    // home.
    std::string deep = (home / std::string(120, 'd')).string();
    ns::setHomeOverride(deep);
    std::string path = InstanceChannel::socketPath();
    EXPECT_EQ(path.find(deep), std::string::npos) << path;
    {
        auto running = primary();
        ASSERT_TRUE(running);
        EXPECT_EQ(InstanceChannel::send("open-url", "ulvenka://deep"), InstanceChannel::SendOutcome::Delivered);
        ASSERT_TRUE(support::runMainLoopUntil([&] { return received.size() == 1; }));
    }
    // Another home has another instance.
    ns::setHomeOverride((home / "other").string());
    // Were the path outside the home a fixed one, instances of different homes would answer for
    // each other.
    EXPECT_NE(InstanceChannel::socketPath(), path);
    ns::setHomeOverride({});
}

} // namespace
