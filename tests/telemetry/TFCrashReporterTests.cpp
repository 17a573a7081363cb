/*
 * Checks the crash reporter from outside, since a real crash ends the process it happens in. Most
 * tests run a child program in a named mode with a home folder of its own, wait for it to end,
 * then look at how it died and decode the report it left there. Where sending is tested, a local
 * HTTP server takes the child's request. The reply parser and the signal names need no crash and
 * are called directly in this process.
 */
#include <telemetry/TFCrashReporter.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <support/HttpTestServer.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TelemetryChildProcess.h"
#include "TelemetryTestSupport.h"

namespace {

std::string cacheFolder(const std::string& home) { return home + "/Library/Caches/com.velmara.ulvenka.telemetry"; }

// Entries that are not text are passed over, so a stray value in the list does not stop the
// search.
bool anyLineContains(const ns::Value& lines, const std::string& fragment)
{
    for (const auto& line : lines.asArray()) {
        if (line.isString() && line.asString().find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

// One row of the crash table. The child is started with mode and must die of signal; the crash
// event must hold detail under the key detailKey, and function must appear in the crashing
// thread's lines.
struct CrashCase {
    const char* mode;
    int signal;
    const char* crashtype;
    const char* detailKey;
    const char* detail;
    const char* function;
};

class TFCrashReporterChild : public ::testing::TestWithParam<CrashCase> { };

// A child that takes the crash writes a report that decodes, names the faulting function of
// our own code in the crashing thread's symbol lines, and still dies of the same signal.
TEST_P(TFCrashReporterChild, WritesADecodableReportAndDiesAsBefore)
{
    const CrashCase& c = GetParam();
    TelemetryTempDir home;
    auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { c.mode }, telemetryChildEnvironment(home.path()));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.signal, c.signal) << "exit code " << result.exitCode;

    auto report = TFMessagePack::unpackFile(cacheFolder(home.path()) + "/backtrace.mpack");
    ASSERT_TRUE(report) << "the report must decode";
    ASSERT_TRUE(report->isDictionary());
    const auto& events = (*report)["events"];
    ASSERT_TRUE(events.isArray());
    // The order is fixed as well as the count: the crash comes first and the end of the session
    // second.
    ASSERT_EQ(events.asArray().size(), 2u);
    const auto& crash = events.asArray()[0];
    EXPECT_EQ(crash["type"], ns::Value("crash"));
    EXPECT_EQ(crash["crashtype"], ns::Value(c.crashtype));
    EXPECT_EQ(crash[c.detailKey], ns::Value(c.detail));
    ASSERT_TRUE(crash["register_state"].isDictionary());
    // Joining the names into one string checks in a single comparison that no register is missing,
    // added or out of place.
    std::string registers;
    for (const auto& [name, value] : crash["register_state"].asDictionary())
        registers += name + " ";
    EXPECT_EQ(registers, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11 r12 sp lr pc cpsr exception fsr far ")
        << "the twenty registers the service reads, in its order";
    const auto& pc = crash["register_state"]["pc"];
    EXPECT_TRUE(pc.isNumber() && pc.toDouble() != 0) << "taken from the crashing thread's context: " << pc.description();
    EXPECT_FALSE(crash["image_list"].asArray().empty());

    const auto& stacktrace = crash["stacktrace"];
    ASSERT_TRUE(stacktrace.isDictionary());
    ASSERT_TRUE(stacktrace["primary_thread"].isString());
    // primary_thread holds the key of another entry in the same dictionary, and that entry holds
    // the thread's lines. The lookup therefore takes two steps, and the name must be known to be
    // text before it is used as a key.
    const auto& lines = stacktrace[stacktrace["primary_thread"].asString()];
    ASSERT_TRUE(lines.isArray());
    EXPECT_TRUE(anyLineContains(lines, c.function)) << lines.description();
    // The image name is looked for as well as the function, so a line that names the symbol
    // without its program would not be enough.
    EXPECT_TRUE(anyLineContains(lines, "telemetry_crash_child")) << lines.description();

    const auto& end = events.asArray()[1];
    EXPECT_EQ(end["type"], ns::Value("session_end"));
    EXPECT_TRUE(end["log"].isArray()) << "no session ran: the log is an empty array";
}

// An uncaught C++ exception ends in abort, so the third case dies of SIGABRT like the second, yet
// its report must say "exception" and carry the exception's message. The mode also becomes the
// test's name, where googletest accepts only letters, digits and underscores; a mode such as
// "two-threads" could not be added here without changing it.
INSTANTIATE_TEST_SUITE_P(Crashes, TFCrashReporterChild,
    ::testing::Values(CrashCase { "segv", SIGSEGV, "signal", "signal", "SIGSEGV", "tf_child_fault_segv" },
        CrashCase { "abort", SIGABRT, "signal", "signal", "SIGABRT", "tf_child_abort" },
        CrashCase { "exception", SIGABRT, "exception", "exception", "the ledger does not balance", "tf_child_throw" }),
    [](const auto& info) { return std::string(info.param.mode); });

// With a plain HTTP service prepared at start-up, the report is posted at crash time; an OK
// answer marks it sent, any other answer leaves it for the next launch.
TEST(TFCrashReporter, SendsTheReportAtCrashTime)
{
    // 201 is a success in HTTP too, but only 200 counts as the service's OK, so the pair shows
    // that the reporter does not accept the whole 2xx range.
    for (int status : { 200, 201 }) {
        SCOPED_TRACE(status);
        HttpTestServer server;
        server.route("POST", "/flightdeck/1.0/sessions.mpack",
            [status](const HttpTestServer::Request&) { return HttpTestServer::Response::text(status, ""); });
        TelemetryTempDir home;
        auto env = telemetryChildEnvironment(home.path());
        env["ULVENKA_TELEMETRY_HOST"] = server.url("/");
        env["TELEMETRY_CHILD_TOKEN"] = "6A1E2C4B-0000-4000-8000-1234567890AB";
        auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "segv" }, env);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, SIGSEGV);

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        std::string fields;
        for (const auto& field : requests[0].headers)
            fields += field.first + " ";
        EXPECT_EQ(fields, "Host Content-Length ") << "the head carries no other field";
        // Packed data may contain zero bytes, so the body is passed with its size and not as a C
        // string.
        auto body = TFMessagePack::unpack(reinterpret_cast<const std::uint8_t*>(requests[0].body.data()), requests[0].body.size());
        ASSERT_TRUE(body);
        EXPECT_EQ((*body)["events"].asArray()[0]["signal"], ns::Value("SIGSEGV"));

        std::string report = cacheFolder(home.path()) + "/backtrace.mpack";
        // Both sides must agree: after 200 the call has to return 0, after 201 something else.
        EXPECT_EQ(tf_is_safe_deleted(report.c_str()) == 0, status == 200);
    }
}

TEST(TFCrashReporter, TwoThreadsCrashingAtOnceWriteOneReport)
{
    // Which thread reaches the handler first can change from run to run, so the race is tried
    // three times, each with a new home.
    for (int run = 0; run < 3; ++run) {
        TelemetryTempDir home;
        auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "two-threads" }, telemetryChildEnvironment(home.path()));
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, SIGSEGV);
        auto report = TFMessagePack::unpackFile(cacheFolder(home.path()) + "/backtrace.mpack");
        ASSERT_TRUE(report) << "one whole report, not two interleaved";
        const auto& crash = (*report)["events"].asArray()[0];
        const auto& stack = crash["stacktrace"];
        EXPECT_TRUE(anyLineContains(stack[stack["primary_thread"].asString()], "tf_child_fault_segv"));
        // The other crashing thread waits inside the handler; its own walk shows where it faulted.
        int faulted = 0;
        // The dictionary also holds the primary_thread entry, which is text, so isArray has to be
        // tested before the lines are searched. Each matching thread adds 1: the one that wrote
        // the report and the one left waiting make 2.
        for (const auto& [name, lines] : stack.asDictionary())
            faulted += lines.isArray() && anyLineContains(lines, "tf_child_fault_segv");
        EXPECT_EQ(faulted, 2) << stack.description();
    }
}

TEST(TFCrashReporter, AStackOverflowOnALaterThreadIsReported)
{
    TelemetryTempDir home;
    // A thread that has used up its stack has no room left for a signal handler, which then needs
    // an alternate stack. That stack is set for each thread separately, so the main thread's does
    // not help a worker.
    auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "worker-overflow" }, telemetryChildEnvironment(home.path()));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.signal, SIGSEGV);
    auto report = TFMessagePack::unpackFile(cacheFolder(home.path()) + "/backtrace.mpack");
    ASSERT_TRUE(report) << "the worker thread had no alternate stack to report from";
    EXPECT_EQ((*report)["events"].asArray()[0]["signal"], ns::Value("SIGSEGV"));
}

TEST(TFCrashReporter, ThePreviousHandlerRunsOnceAndTheProcessStillDies)
{
    TelemetryTempDir home;
    auto env = telemetryChildEnvironment(home.path());
    std::string marker = home.path() + "/previous-ran";
    env["TELEMETRY_CHILD_MARKER"] = marker;
    auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "previous-abort" }, env);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.signal, SIGABRT);
    // The report must exist along with the marker: running the earlier handler does not replace
    // writing the report.
    EXPECT_TRUE(TFMessagePack::unpackFile(cacheFolder(home.path()) + "/backtrace.mpack"));
    ASSERT_TRUE(std::filesystem::exists(marker));
    // The size stands for the number of runs, so a handler that ran twice would leave more than
    // one byte.
    EXPECT_EQ(std::filesystem::file_size(marker), 1u) << "installing twice must not make our handler its own predecessor";
}

TEST(TFCrashReporter, AnIgnoredSigpipeStaysIgnored)
{
    TelemetryTempDir home;
    auto result = runTelemetryChild(TELEMETRY_CRASH_CHILD, { "sigpipe-ignored" }, telemetryChildEnvironment(home.path()));
    ASSERT_TRUE(result.finished);
    // Children killed by a signal also count as finished in these tests, so it is the exit code
    // that shows a normal end.
    EXPECT_EQ(result.exitCode, 0);
}

TEST(TFCrashReporter, ReplyParserAcceptsOnlyTheTwoOkLines)
{
    struct Case {
        std::vector<const char*> pieces;
        bool ok;
    };
    // The whole status line counts and not just the number: "200 Fine" is refused, while "200 OK"
    // passes for both HTTP/1.0 and 1.1. The second case arrives in three pieces, as a socket may
    // deliver it, and must still be accepted.
    const Case cases[] = {
        { { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok\r\n" }, true },
        { { "HTTP/1.0 200 OK\r\n", "X: y\r\n\r\n", "body\r\n" }, true },
        { { "HTTP/1.1 201 Created\r\n\r\n\r\n" }, false },
        { { "HTTP/1.1 200 Fine\r\n\r\n\r\n" }, false },
        { { "HTTP/1.1 500 Internal Server Error\r\n\r\n" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces[0]);
        // The parser keeps its state between calls so that a reply can come in pieces. Without the
        // reset, one case's result would carry over into the next.
        tf_reset_crash_report_response_parser();
        for (const char* piece : c.pieces)
            tf_check_crash_report_through_socket_response(piece);
        EXPECT_EQ(tf_crash_report_response_ok(), c.ok);
    }
}

TEST(TFCrashReporter, SignalNames)
{
    EXPECT_STREQ(tf_signal_name(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(tf_signal_name(SIGBUS), "SIGBUS");
    // A number without a name gives an empty string and not a null pointer; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(tf_signal_name(0), "");
}

} // namespace
