/*
 * Uploads files to a local HTTP server and checks what becomes of the file and the queue after
 * different answers. sendFile() hands over an upload, its answer is handled on the telemetry
 * queue, and there an accepted file is deleted or a failed one queued again; settle() waits
 * through both stages. Pauses run on the fixture's clock, which the tests move by hand. Other
 * cases check the retry rules and the reachability flags without a server.
 */
#include <telemetry/TFNetworkManager.h>

#include <telemetry/TFReachability.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/BackgroundTask.h>

#include <support/HttpTestServer.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TelemetryTestSupport.h"

namespace {

class TFNetworkManagerTest : public support::PlatformTest {
protected:
    TFNetworkManagerTest()
    {
        m_server.route("POST", "/ok", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, ""); });
        // Busy once, then fine.
        m_server.route("POST", "/busy",
            [this](const HttpTestServer::Request&) { return HttpTestServer::Response::text(m_busyAnswers++ == 0 ? 503 : 200, ""); });
        m_server.route("POST", "/missing", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(404, ""); });
    }
    std::string file(const std::string& name)
    {
        std::string path = m_dir.path() + "/" + name;
        // The body is "events of " and the name, so "a" gives 11 bytes, the Content-Length checked
        // below.
        std::ofstream(path) << "events of " << name;
        return path;
    }
    // Waits for the uploads and then for their answers to be handled on the telemetry queue.
    void settle()
    {
        ASSERT_TRUE(m_manager.waitUntilIdle(support::kDefaultWaitSeconds))
            << "paused " << m_manager.isPaused() << ", operations " << m_manager.operationCount() << ", requests "
            << m_server.requestCount();
        tf_dispatch_sync([] {});
    }

    // The order matters: members are destroyed in reverse, so the manager goes first, while the
    // server, the folder and the counter used by the /busy route still exist.
    std::atomic<int> m_busyAnswers { 0 };
    HttpTestServer m_server;
    TelemetryTempDir m_dir;
    TFNetworkManager m_manager;
};

TEST_F(TFNetworkManagerTest, AnAcceptedFileIsDeletedAndARefusedOneStays)
{
    std::string accepted = file("a");
    std::string refused = file("b");
    m_manager.sendFile(accepted, m_server.url("/ok"));
    m_manager.sendFile(refused, m_server.url("/missing"));
    settle();
    EXPECT_FALSE(std::filesystem::exists(accepted));
    EXPECT_TRUE(std::filesystem::exists(refused)) << "left for the next launch";
    EXPECT_EQ(m_manager.operationCount(), 0u);
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "events of a");
    EXPECT_EQ(requests[0].header("Content-Length"), std::optional<std::string>("11"));
}

TEST_F(TFNetworkManagerTest, AServerErrorPausesTheQueueAndSendsTheFileAgainLater)
{
    std::string busy = file("c");
    m_manager.sendFile(busy, m_server.url("/busy"));
    // This returns although the file is queued again: a paused queue counts as idle.
    settle();
    EXPECT_TRUE(m_manager.isPaused());
    EXPECT_EQ(m_manager.operationCount(), 1u) << "queued again at low priority";
    std::string later = file("d");
    m_manager.sendFile(later, m_server.url("/ok"), TFURLConnectionOperation::kVeryHigh);
    // The pause lasts 30 seconds on the test clock: at 29 even the very high priority must not
    // start anything, at 30 both files may go. The empty tf_dispatch_sync() lets work already on
    // the telemetry queue run before the check.
    time.advance(29);
    tf_dispatch_sync([] {});
    EXPECT_EQ(m_server.requestCount(), 1u) << "nothing starts during the pause, whatever its priority";
    time.advance(1);
    tf_dispatch_sync([] {});
    EXPECT_FALSE(m_manager.isPaused());
    settle();
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/ok") << "the higher priority goes first after the pause";
    EXPECT_EQ(requests[2].path, "/busy");
    EXPECT_FALSE(std::filesystem::exists(busy)) << "accepted the second time";
}

// An upload is a background task until its answer has been acted on (an accepted file deleted),
// so that the quit, which waits for the tasks, does not leave a sent file to go out again at the
// next launch.
TEST_F(TFNetworkManagerTest, AnUploadIsCountedUntilItsAnswerIsActedOn)
{
    // Tasks still running from earlier tests would spoil the exact count below.
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    std::string accepted = file("e");
    {
        // Holding the telemetry queue freezes the state between the server's receipt of the file
        // and the handling of its answer. The end of the block releases it.
        TelemetryQueueGate gate;
        m_manager.sendFile(accepted, m_server.url("/ok"));
        // The gate is itself a job on the telemetry queue, counted like every pool job.
        EXPECT_EQ(ns::BackgroundTask::runningCount(), 2u) << "counted from the hand-over";
        ASSERT_TRUE(support::runMainLoopUntil([&] { return m_server.requestCount() == 1; }));
        EXPECT_TRUE(std::filesystem::exists(accepted)) << "its answer waits for the telemetry queue";
    }
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_FALSE(std::filesystem::exists(accepted)) << "deleted before the count dropped";
    EXPECT_EQ(m_manager.operationCount(), 0u);
}

// Work handed over for the background (the session end's flush) is a task until it has run.
TEST(TestFlightQueue, BackgroundWorkIsCountedUntilItHasRun)
{
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    // Declared outside the gate's block because the queued work writes to it after the gate has
    // opened.
    std::atomic<bool> ran { false };
    {
        TelemetryQueueGate gate;
        tf_dispatch_async_in_background([&ran] { ran = true; });
        // The gate is itself a job on the telemetry queue, counted like every pool job.
        EXPECT_EQ(ns::BackgroundTask::runningCount(), 2u) << "counted from the hand-over";
    }
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_TRUE(ran) << "the count drops only after the work ran";
}

TEST(TFNetworkManager, WhichFailuresAreWorthARetry)
{
    auto response = [](int status) { return std::optional<ns::HTTPURLResponse>(ns::HTTPURLResponse(ns::URL(), status, {})); };
    auto error = [](std::int64_t code) { return std::optional<ns::Error>(ns::Error(ns::kURLErrorDomain, code)); };
    EXPECT_TRUE(TFNetworkManager::shouldPauseAndRetryFailedFileSend(std::nullopt, error(-1001)));
    EXPECT_TRUE(TFNetworkManager::shouldPauseAndRetryFailedFileSend(std::nullopt, error(-1009)));
    // Code -1003 gets no retry, unlike the two codes above, even with a 500 response beside it.
    EXPECT_FALSE(TFNetworkManager::shouldPauseAndRetryFailedFileSend(response(500), error(-1003)));
    EXPECT_TRUE(TFNetworkManager::shouldPauseAndRetryFailedFileSend(response(503), std::nullopt));
    EXPECT_FALSE(TFNetworkManager::shouldPauseAndRetryFailedFileSend(response(404), std::nullopt));
    // Success is wider than status 200, but a redirect does not count.
    EXPECT_TRUE(TFNetworkManager::isResponseASuccess(response(204)));
    EXPECT_FALSE(TFNetworkManager::isResponseASuccess(response(302)));
}

TEST(TFReachability, FlagSets)
{
    using R = TFReachability;
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable, false), R::kReachableViaWiFi);
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable | R::kFlagIsWWAN, false), R::kReachableViaWWAN);
    // A connection that still has to be made counts as reachable when traffic brings it up, but
    // not once the intervention flag is set too.
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic, false), R::kReachableViaWiFi);
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic | R::kFlagInterventionRequired,
                  false),
        R::kNotReachable);
    EXPECT_EQ(R::statusForFlags(0, false), R::kNotReachable);
    // With the second argument true, kFlagReachable alone is not enough; adding kFlagIsDirect
    // makes it WiFi.
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable, true), R::kNotReachable);
    EXPECT_EQ(R::statusForFlags(R::kFlagReachable | R::kFlagIsDirect, true), R::kReachableViaWiFi);
}

TEST_F(TFNetworkManagerTest, AnUnreachableServiceHoldsTheQueueUntilItIsBack)
{
    // Nothing listens on this port, so the first look finds the service unreachable and the queue
    // starts out paused.
    int port = HttpTestServer::unusedPort();
    m_manager.watchReachability(TFReachability::reachabilityWithHostName("127.0.0.1", std::to_string(port)));
    EXPECT_TRUE(m_manager.isPaused());

    // The service comes up. Nothing reports its return: the queue looks again after a while.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // Lets bind() take the port even if an earlier connection on it lingers in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is enough: the kernel completes incoming connections up to the backlog, so a
    // connection attempt succeeds without accept().
    ASSERT_EQ(listen(listener, 4), 0);
    // The queue looks again 30 seconds after the first look, so at 29 it is still paused. The
    // listener has to stay open until that second look.
    time.advance(29);
    tf_dispatch_sync([] {});
    EXPECT_TRUE(m_manager.isPaused());
    time.advance(1);
    tf_dispatch_sync([] {});
    EXPECT_FALSE(m_manager.isPaused());
    close(listener);
}

} // namespace
