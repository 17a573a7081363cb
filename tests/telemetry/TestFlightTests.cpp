#include <telemetry/TestFlight.h>

#include <telemetry/TFMessagePack.h>

#include <support/HttpTestServer.h>
#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "TelemetryChildProcess.h"
#include "TelemetryTestSupport.h"

namespace {

constexpr const char* kToken = "6A1E2C4B-0000-4000-8000-1234567890AB";

// A fake telemetry service: it recognises the token and accepts every upload.
class FakeService {
public:
    FakeService()
    {
        m_server.route("POST", "/flightdeck/1.0/tokens.mpack", [](const HttpTestServer::Request&) {
            ns::Value::Dictionary reply;
            reply.set("valid", ns::Value(true));
            reply.set("send_logs", ns::Value(true));
            reply.set("send_crashes", ns::Value(true));
            reply.set("send_checkpoints", ns::Value(true));
            TFBytes bytes = TFMessagePack::pack(ns::Value(reply));
            HttpTestServer::Response response;
            response.body.assign(bytes.begin(), bytes.end());
            return response;
        });
        m_server.route("POST", "/flightdeck/1.0/sessions.mpack", [this](const HttpTestServer::Request& request) {
            int status = m_sessionsStatus.load();
            if (status == 200) {
                std::lock_guard lock(m_mutex);
                m_accepted.push_back(request.body);
            }
            return HttpTestServer::Response::text(status, "");
        });
    }
    [[nodiscard]] std::string url() const { return m_server.url("/"); }
    // The answer to every sessions upload from now on (200 at first).
    void setSessionsStatus(int status) { m_sessionsStatus = status; }

    // Every event of every sessions upload the service accepted, in the order they arrived.
    [[nodiscard]] std::vector<ns::Value> events() const
    {
        std::vector<ns::Value> out;
        std::lock_guard lock(m_mutex);
        for (const auto& accepted : m_accepted) {
            auto body = TFMessagePack::unpack(reinterpret_cast<const std::uint8_t*>(accepted.data()), accepted.size());
            if (!body || !(*body)["events"].isArray())
                continue;
            for (const auto& e : (*body)["events"].asArray())
                out.push_back(e);
        }
        return out;
    }
    [[nodiscard]] std::size_t handshakes() const
    {
        std::size_t n = 0;
        for (const auto& request : m_server.requests())
            n += request.path == "/flightdeck/1.0/tokens.mpack";
        return n;
    }

private:
    std::atomic<int> m_sessionsStatus { 200 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_accepted;
    HttpTestServer m_server;
};

std::map<std::string, std::string> environmentFor(const TelemetryTempDir& home, const std::string& service)
{
    auto env = telemetryChildEnvironment(home.path());
    env["ULVENKA_TELEMETRY_HOST"] = service;
    env["TELEMETRY_CHILD_TOKEN"] = kToken;
    return env;
}

std::string describe(const std::vector<ns::Value>& events)
{
    std::string out;
    for (const auto& e : events) {
        out += e["type"].stringValue().value_or("?");
        if (e["checkpoint_id"].isString())
            out += ":" + e["checkpoint_id"].asString();
        if (e["first_session"].isBool())
            out += "(first)";
        out += " ";
    }
    return out;
}

// Two launches of the application: each session starts, carries its checkpoints and ends, and
// the events of both reach the service in order, each session under its own identifier.
TEST(TestFlight, SessionsAndEventsReachTheServiceInOrderAcrossARestart)
{
    FakeService service;
    TelemetryTempDir home;
    for (const char* name : { "first", "second" }) {
        auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "session", name, "3" }, environmentFor(home, service.url()));
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exitCode, 0) << name;
    }
    auto events = service.events();
    EXPECT_EQ(describe(events),
        "session_start(first) checkpoint:first-1 checkpoint:first-2 checkpoint:first-3 session_end "
        "session_start checkpoint:second-1 checkpoint:second-2 checkpoint:second-3 session_end ");
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0]["session_id"], events[4]["session_id"]);
    EXPECT_NE(events[0]["session_id"], events[5]["session_id"]);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i]["sequence_number"], ns::Value(static_cast<int>(i)));
        EXPECT_EQ(events[5 + i]["sequence_number"], ns::Value(static_cast<int>(i)));
    }
    EXPECT_TRUE(events[4]["log"].isString()) << "the session's log rides with its end";
    EXPECT_GE(service.handshakes(), 2u);

    // Everything sent was deleted; nothing waits in the queue folder.
    std::string queue = home.path() + "/Library/Caches/com.velmara.ulvenka.telemetry/TFEventManager/events";
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(queue))
        left += entry.path().extension() == ".msgpack";
    EXPECT_EQ(left, 0u);
}

std::size_t eventFilesLeft(const TelemetryTempDir& home)
{
    std::error_code error;
    std::size_t left = 0;
    std::string queue = home.path() + "/Library/Caches/com.velmara.ulvenka.telemetry/TFEventManager/events";
    for (const auto& entry : std::filesystem::directory_iterator(queue, error))
        left += entry.path().extension() == ".msgpack";
    return left;
}

// Every event the service accepted more than once, as "session:sequence" texts.
std::string eventsAcceptedTwice(const std::vector<ns::Value>& events)
{
    std::set<std::string> seen;
    std::string twice;
    for (const auto& e : events) {
        std::string key = e["session_id"].stringValue().value_or("?") + ":" + e["sequence_number"].description();
        if (!seen.insert(key).second)
            twice += key + " ";
    }
    return twice;
}

// The application's quit hands the session's end to the client and waits (bounded) for its
// uploads and their answers: each launch's events are accepted once and nothing is left to be
// sent again. Uploads the service turns away (503: worth a retry, so the queue pauses) do not
// hold the quit; their files wait for the next launch, which sends them once.
TEST(TestFlight, AQuitSendsTheSessionsEndOnceAndLeavesNothingBehind)
{
    FakeService service;
    TelemetryTempDir home;
    constexpr int kLaunches = 4;
    for (int i = 0; i < kLaunches; ++i) {
        SCOPED_TRACE(i);
        auto result
            = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "quit", "q" + std::to_string(i), "2" }, environmentFor(home, service.url()));
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(eventFilesLeft(home), 0u);
    }
    auto events = service.events();
    EXPECT_EQ(eventsAcceptedTwice(events), "");
    EXPECT_EQ(events.size(), kLaunches * 4u) << describe(events);

    service.setSessionsStatus(503);
    auto refused = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "quit", "refused", "2" }, environmentFor(home, service.url()));
    ASSERT_TRUE(refused.finished);
    ASSERT_EQ(refused.exitCode, 0);
    EXPECT_GT(eventFilesLeft(home), 0u) << "kept for the next launch";
    service.setSessionsStatus(200);
    auto after = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "quit", "after", "0" }, environmentFor(home, service.url()));
    ASSERT_TRUE(after.finished);
    ASSERT_EQ(after.exitCode, 0);
    EXPECT_EQ(eventFilesLeft(home), 0u);
    events = service.events();
    EXPECT_EQ(eventsAcceptedTwice(events), "");
    EXPECT_NE(describe(events).find("checkpoint:refused-2"), std::string::npos) << describe(events);
}

// The take-off from the application's launch waits for the first activation; a take-off after
// it, while the application is already active, starts the session at once. Either way the
// update prompt's presenter is in place.
TEST(TestFlight, TheFirstSessionStartsWithTheActivationOrAtATakeOffWhileActive)
{
    for (const char* mode : { "launch-session", "active-session" }) {
        SCOPED_TRACE(mode);
        FakeService service;
        TelemetryTempDir home;
        auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { mode, "one", "2" }, environmentFor(home, service.url()));
        ASSERT_TRUE(result.finished);
        EXPECT_NE(result.exitCode, 6) << "no update prompt presenter after take-off";
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(describe(service.events()), "session_start(first) checkpoint:one-1 checkpoint:one-2 session_end ");
    }
}

// A crash while the service is down leaves its report; the next launch sends it.
TEST(TestFlight, ACrashReportIsSentAtTheNextLaunch)
{
    TelemetryTempDir home;
    auto down = "http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort()) + "/";
    auto crashed = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "takeoff-segv" }, environmentFor(home, down));
    ASSERT_TRUE(crashed.finished);
    EXPECT_EQ(crashed.signal, SIGSEGV);
    std::string cache = home.path() + "/Library/Caches/com.velmara.ulvenka.telemetry";
    ASSERT_TRUE(std::filesystem::exists(cache + "/backtrace.mpack"));

    FakeService service;
    auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "session", "after", "1" }, environmentFor(home, service.url()));
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0);

    auto events = service.events();
    auto crash = std::find_if(events.begin(), events.end(), [](const ns::Value& e) { return e["type"] == ns::Value("crash"); });
    ASSERT_NE(crash, events.end()) << describe(events);
    EXPECT_EQ((*crash)["signal"], ns::Value("SIGSEGV"));
    const auto& stack = (*crash)["stacktrace"];
    std::string lines = stack[stack["primary_thread"].asString()].description();
    EXPECT_NE(lines.find("tf_child_fault_segv"), std::string::npos) << lines;
    ASSERT_NE(crash + 1, events.end());
    const auto& end = *(crash + 1);
    EXPECT_EQ(end["type"], ns::Value("session_end"));
    EXPECT_EQ(end["session_id"], (*crash)["session_id"]);
    EXPECT_TRUE(end["log"].isString()) << "the crashed session's log rides with the report";
    EXPECT_TRUE(std::filesystem::is_empty(cache + "/old_crashes")) << "a sent report is deleted";

    // The crashed session is not ended a second time from its saved files.
    std::size_t endsOfCrashed = 0;
    for (const auto& e : events)
        endsOfCrashed += e["type"] == ns::Value("session_end") && e["session_id"] == (*crash)["session_id"];
    EXPECT_EQ(endsOfCrashed, 1u);
}

// Options and misuse, in this process: without a configured service take-off records nothing.
TEST(TestFlight, OptionsAndRefusedTakeOffs)
{
    support::TemporaryHome home;
    unsetenv("ULVENKA_TELEMETRY_HOST");
    TestFlight::setOptions(
        { { "logToConsole", ns::Value(false) }, { "logToSTDERR", ns::Value(false) }, { "TFOptionReportCrashes", ns::Value(false) } });

    struct Case {
        ns::Value value;
        std::uint64_t stored;
    };
    for (const auto& c : { Case { ns::Value(5), 30 }, Case { ns::Value(0), 0 }, Case { ns::Value(45), 45 }, Case { ns::Value("45"), 0 },
             Case { ns::Value(29.9), 30 } }) {
        SCOPED_TRACE(c.value.description());
        TestFlight::setOptions({ { "TFOptionFlushSecondsInterval", c.value } });
        EXPECT_EQ(TestFlight::flushInterval(), c.stored);
    }
    TestFlight::setOptions({ { "no such option", ns::Value(true) }, { "TFOptionFlushSecondsInterval", ns::Value(60) } });
    EXPECT_EQ(TestFlight::flushInterval(), 60u) << "the other keys of the same dictionary still apply";
    EXPECT_FALSE(TestFlight::hasFlushTimer()) << "no session, no flush timer";

    TestFlight::takeOff("team_token_with_underscores");
    EXPECT_FALSE(TestFlight::didTakeOff());
    TestFlight::takeOff(kToken);
    EXPECT_FALSE(TestFlight::didTakeOff()) << "no service configured";
    TestFlight::manuallyStartSession();
    TestFlight::passCheckpoint("dropped");
    EXPECT_FALSE(TestFlight::isInFlight());
    std::string queue = (home / "Library/Caches/com.velmara.ulvenka.telemetry/TFEventManager").string();
    EXPECT_FALSE(std::filesystem::exists(queue)) << "nothing was recorded";
}

} // namespace
