#include <foundation/Clock.h>
#include <foundation/CurlTransfer.h>
#include <foundation/CurlWorker.h>
#include <foundation/RunLoop.h>
#include <foundation/URLConnection.h>

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ns::HTTPURLResponse;
using ns::URL;
using ns::URLConnection;
using ns::URLRequest;
using Response = HttpTestServer::Response;

namespace {

// Records every delegate call as a line, in order.
class Recorder : public ns::URLConnectionDelegate {
public:
    void connectionDidReceiveResponse(URLConnection& connection, const HTTPURLResponse& response) override
    {
        events.push_back("response " + std::to_string(response.statusCode()));
        this->response = response;
        if (onResponse)
            onResponse(connection);
    }
    void connectionDidReceiveData(URLConnection&, const std::vector<std::uint8_t>& chunk) override
    {
        events.push_back("data");
        body.append(chunk.begin(), chunk.end());
    }
    void connectionDidSendBodyData(URLConnection&, std::int64_t written, std::int64_t total, std::int64_t expected) override
    {
        events.push_back("sent");
        sentSum += written;
        lastTotal = total;
        lastExpected = expected;
    }
    void connectionDidFinishLoading(URLConnection&) override
    {
        events.push_back("finish");
        done = true;
    }
    void connectionDidFailWithError(URLConnection&, const ns::Error& error) override
    {
        events.push_back("fail " + std::to_string(error.code()));
        this->error = error;
        done = true;
    }

    std::vector<std::string> events;
    std::optional<HTTPURLResponse> response;
    std::string body;
    std::optional<ns::Error> error;
    std::int64_t sentSum { 0 };
    std::int64_t lastTotal { 0 };
    std::int64_t lastExpected { 0 };
    bool done { false };
    std::function<void(URLConnection&)> onResponse;
};

std::string pattern(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return text;
}

URLRequest requestFor(const std::string& url)
{
    auto parsed = URL::URLWithString(url);
    EXPECT_TRUE(parsed) << url;
    return URLRequest(parsed.value_or(URL()));
}

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useReal(); }
    void TearDown() override { ns::Clock::useReal(); }

    // Real time: the server answers over real sockets. Bounded so that a fault fails, not hangs.
    bool runUntil(const std::function<bool()>& done, double seconds = 30.0) { return ns::RunLoop::main().runUntil(done, seconds); }

    std::shared_ptr<Recorder> fetch(URLRequest request)
    {
        auto recorder = std::make_shared<Recorder>();
        auto connection = URLConnection::create(std::move(request), recorder);
        EXPECT_TRUE(runUntil([&] { return recorder->done; }));
        return recorder;
    }

    HttpTestServer server;
};

} // namespace

TEST_F(URLConnectionTest, DeliversStatusHeadersAndBodyInOrder)
{
    const std::string body = pattern(3000);
    struct Case {
        const char* name;
        bool chunked;
        std::int64_t expectedLength;
    };
    for (const Case& c : { Case { "content length", false, 3000 }, Case { "chunked", true, -1 } }) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/data", [&](const HttpTestServer::Request&) {
            Response response;
            response.status = 201;
            response.headers = { { "Content-Type", "application/JSON; charset=\"UTF-8\"" }, { "X-Part", "a" }, { "x-part", "b" } };
            response.body = body;
            response.pieceSize = 1000;
            response.delayBetweenPiecesSeconds = 0.05;
            response.chunked = c.chunked;
            return response;
        });
        auto recorder = fetch(requestFor(server.url("/data?x=1")));
        ASSERT_TRUE(recorder->response);
        EXPECT_EQ(recorder->response->statusCode(), 201);
        EXPECT_EQ(recorder->response->url().absoluteString(), server.url("/data?x=1"));
        EXPECT_EQ(recorder->response->valueForHTTPHeaderField("x-PART"), "a, b");
        EXPECT_EQ(recorder->response->MIMEType(), "application/json");
        EXPECT_EQ(recorder->response->textEncodingName(), "utf-8");
        EXPECT_EQ(recorder->response->expectedContentLength(), c.expectedLength);
        EXPECT_EQ(recorder->body, body);
        // The pauses between pieces make them arrive as separate chunks.
        EXPECT_GE(std::count(recorder->events.begin(), recorder->events.end(), "data"), 3);
        EXPECT_EQ(recorder->events.front(), "response 201");
        EXPECT_EQ(recorder->events.back(), "finish");
    }
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.query, "x=1");
    EXPECT_EQ(seen.header("User-Agent"), URLConnection::defaultUserAgent());
}

TEST_F(URLConnectionTest, PostBodyArrivesIntactWithUploadProgress)
{
    server.route("*", "/upload",
        [](const HttpTestServer::Request& request) { return Response::text(200, std::to_string(request.body.size())); });
    const std::string body = pattern(700 * 1024);
    auto file = std::filesystem::temp_directory_path() / ("net-upload-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << body;

    for (bool fromFile : { false, true }) {
        SCOPED_TRACE(fromFile ? "body file" : "body bytes");
        auto request = requestFor(server.url("/upload"));
        request.setHTTPMethod(fromFile ? "PUT" : "POST");
        request.setValue("application/octet-stream", "Content-Type");
        request.setValue("12", "content-length"); // wrong on purpose: the real length is sent
        request.setValue("Tallivo v1.0 (Linux)", "APP");
        if (fromFile)
            request.setHTTPBodyFile(file.string());
        else
            request.setHTTPBody(std::vector<std::uint8_t>(body.begin(), body.end()));

        auto recorder = fetch(request);
        EXPECT_EQ(recorder->events.back(), "finish");
        EXPECT_EQ(recorder->body, std::to_string(body.size()));
        auto seen = server.requests().back();
        EXPECT_EQ(seen.method, fromFile ? "PUT" : "POST");
        EXPECT_TRUE(seen.body == body);
        EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(seen.header("app"), "Tallivo v1.0 (Linux)");
        EXPECT_FALSE(seen.header("Expect"));

        // Progress adds up to the body, ends at the whole length, and comes before the reply.
        EXPECT_EQ(recorder->sentSum, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(recorder->lastTotal, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(recorder->lastExpected, static_cast<std::int64_t>(body.size()));
        auto firstResponse = std::find(recorder->events.begin(), recorder->events.end(), "response 200");
        EXPECT_EQ(std::find(firstResponse, recorder->events.end(), "sent"), recorder->events.end());
    }
    std::filesystem::remove(file);
}

TEST_F(URLConnectionTest, FollowsRedirectsForGetOnly)
{
    server.route("*", "/old", [this](const HttpTestServer::Request&) {
        Response response = Response::text(302, "moved");
        response.headers.emplace_back("Location", server.url("/new"));
        return response;
    });
    server.route("GET", "/new", [](const HttpTestServer::Request&) { return Response::text(200, "here"); });

    auto get = fetch(requestFor(server.url("/old")));
    EXPECT_EQ(get->events, (std::vector<std::string> { "response 200", "data", "finish" }));
    EXPECT_EQ(get->response->url().path(), "/new");
    EXPECT_EQ(get->body, "here");

    auto request = requestFor(server.url("/old"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(std::string_view("a=1"));
    auto post = fetch(request);
    EXPECT_EQ(post->response->statusCode(), 302);
    EXPECT_EQ(post->body, "moved");
    EXPECT_EQ(server.requests().back().path, "/old");
}

TEST_F(URLConnectionTest, NoDelegateCallAfterCancel)
{
    server.route("GET", "/big", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, pattern(200 * 1024));
        response.pieceSize = 16 * 1024;
        return response;
    });

    // Cancelled while every call of a finished exchange is already queued on the run loop: the
    // run loop is not run until the network thread is done with it.
    auto queued = std::make_shared<Recorder>();
    auto second = URLConnection::create(requestFor(server.url("/big")), queued);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ns::CurlWorker::shared().activeCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(ns::CurlWorker::shared().activeCount(), 0u);
    ASSERT_GE(ns::RunLoop::main().pendingTaskCount(), 3u); // response, data..., finish
    second->cancel();

    // Cancelled from inside a delegate call, with more data on the way.
    auto recorder = std::make_shared<Recorder>();
    recorder->onResponse = [](URLConnection& connection) { connection.cancel(); };
    auto cancelled = URLConnection::create(requestFor(server.url("/big")), recorder);

    // A later exchange on the same loop finishes after the one cancelled from its delegate had
    // its response: whatever the cancelled ones had queued has been handled by then.
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }));
    auto witness = fetch(requestFor(server.url("/big")));
    EXPECT_EQ(witness->events.back(), "finish");
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "response 200" }));
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_TRUE(queued->events.empty());
}

TEST_F(URLConnectionTest, ConnectionAndDelegateLifetimes)
{
    server.route("GET", "/slow", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, "abc");
        response.delayBeforeHeadSeconds = 0.1;
        return response;
    });
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<URLConnection> weakConnection = URLConnection::create(requestFor(server.url("/slow")), recorder);
    EXPECT_FALSE(weakConnection.expired());
    EXPECT_TRUE(runUntil([&] { return recorder->done; }));
    EXPECT_EQ(recorder->body, "abc");
    EXPECT_TRUE(runUntil([&] { return weakConnection.expired(); }));

    // A delegate that goes away gets no calls and the connection still ends cleanly.
    auto gone = std::make_shared<Recorder>();
    auto connection = URLConnection::create(requestFor(server.url("/slow")), gone);
    gone.reset();
    EXPECT_TRUE(runUntil([&] { return connection->isFinished(); }));

    // A retained delegate lives until its last call, and is released then, even though it holds
    // its connection (the cycle ends with the exchange).
    struct Holder : Recorder {
        std::shared_ptr<URLConnection> connection;
        std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
        void connectionDidFinishLoading(URLConnection& c) override
        {
            Recorder::connectionDidFinishLoading(c);
            *log = events;
        }
    };
    auto holder = std::make_shared<Holder>();
    auto log = holder->log;
    std::weak_ptr<Holder> weakHolder = holder;
    holder->connection = URLConnection::createRetainingDelegate(requestFor(server.url("/slow")), holder);
    std::weak_ptr<URLConnection> weakHeld = holder->connection;
    holder.reset();
    EXPECT_FALSE(weakHolder.expired());
    EXPECT_TRUE(runUntil([&] { return !log->empty(); }));
    EXPECT_EQ(*log, (std::vector<std::string> { "response 200", "data", "finish" }));
    // Released after its last call, the holder goes, and with it the connection it held.
    EXPECT_TRUE(runUntil([&] { return weakHolder.expired() && weakHeld.expired(); }));
}

// The idle limit counts from the last byte, on the virtual clock: the test moves time only
// after it saw what the server sent, so no real pause of the server or of a busy machine counts.
TEST_F(URLConnectionTest, IdleTimeoutFiresButSlowSteadyReplyCompletes)
{
    server.route("GET", "/silent", [](const HttpTestServer::Request&) {
        Response response;
        response.neverAnswer = true;
        return response;
    });
    // The trickle sends its next byte only once the test has moved the clock after the last one.
    // Shared with the server's thread, which may outlive this test body when it fails.
    struct Pace {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t allowedPieces = 0;
    };
    auto pace = std::make_shared<Pace>();
    server.route("GET", "/trickle", [pace](const HttpTestServer::Request&) {
        Response response = Response::text(200, std::string(10, 'x'));
        response.pieceSize = 1;
        response.beforePiece = [pace](std::size_t index) {
            std::unique_lock lock(pace->mutex);
            pace->changed.wait_for(lock, std::chrono::seconds(30), [&] { return pace->allowedPieces >= index; });
        };
        return response;
    });
    server.route("GET", "/stall", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, "0123456789");
        response.pieceSize = 5;
        response.delayBetweenPiecesSeconds = 3600; // the second half never comes while the test runs
        return response;
    });
    ns::Clock::useVirtual(0);
    auto start = [&](const char* path) {
        auto recorder = std::make_shared<Recorder>();
        auto request = requestFor(server.url(path));
        request.setTimeoutInterval(0.5);
        return std::make_pair(recorder, URLConnection::create(std::move(request), recorder));
    };

    auto [timedOut, silent] = start("/silent");
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    ns::RunLoop::main().advanceBy(0.6);
    ASSERT_TRUE(runUntil([&] { return timedOut->done; }));
    EXPECT_EQ(timedOut->events, (std::vector<std::string> { "fail -1001" }));
    EXPECT_EQ(timedOut->error->domain(), ns::kURLErrorDomain);

    auto [stalled, stall] = start("/stall");
    ASSERT_TRUE(runUntil([&] { return stalled->body.size() == 5; }));
    ns::RunLoop::main().advanceBy(0.6);
    ASSERT_TRUE(runUntil([&] { return stalled->done; }));
    EXPECT_EQ(stalled->events, (std::vector<std::string> { "response 200", "data", "fail -1001" }));

    // 0.4 s after each byte: 4 s in all, but never 0.5 s without a byte.
    auto [steady, trickle] = start("/trickle");
    for (std::size_t bytes = 1; bytes < 10; ++bytes) {
        ASSERT_TRUE(runUntil([&] { return steady->done || steady->body.size() == bytes; }));
        ASSERT_FALSE(steady->done) << steady->events.back();
        ns::RunLoop::main().advanceBy(0.4);
        std::lock_guard lock(pace->mutex);
        pace->allowedPieces = bytes;
        pace->changed.notify_all();
    }
    ASSERT_TRUE(runUntil([&] { return steady->done; }));
    EXPECT_EQ(steady->events.back(), "finish");
    EXPECT_EQ(steady->body, std::string(10, 'x'));
}

// With the virtual clock, the idle time-out follows virtual time: nothing fires while time
// stands still, and moving time past the limit fails the request at once.
TEST_F(URLConnectionTest, IdleTimeoutFollowsTheVirtualClock)
{
    server.route("GET", "/silent", [](const HttpTestServer::Request&) {
        Response response;
        response.neverAnswer = true;
        return response;
    });
    ns::Clock::useVirtual(0);
    auto recorder = std::make_shared<Recorder>();
    auto connection = URLConnection::create(requestFor(server.url("/silent")), recorder); // 60 s limit
    EXPECT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    ns::RunLoop::main().advanceBy(59);
    ns::RunLoop::main().runPending();
    EXPECT_TRUE(recorder->events.empty());
    ns::RunLoop::main().advanceBy(2);
    EXPECT_TRUE(runUntil([&] { return recorder->done; }, 2.0));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "fail -1001" }));
    ns::Clock::useReal();
}

TEST_F(URLConnectionTest, TransportFailuresMapToURLErrorCodes)
{
    server.route("GET", "/cut", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, pattern(10000));
        response.cutAfterBytes = 200;
        return response;
    });
    server.route("GET", "/cut-head", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, pattern(10000));
        response.cutAfterBytes = 20; // inside the status line and header fields
        return response;
    });
    server.route("GET", "/nothing", [](const HttpTestServer::Request&) {
        Response response = Response::text(200, "x");
        response.cutAfterBytes = 0;
        return response;
    });
    struct Case {
        const char* name;
        std::string url;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        { "refused", "http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort()) + "/", ns::kURLErrorCannotConnectToHost },
        { "cut mid-body", server.url("/cut"), ns::kURLErrorNetworkConnectionLost },
        { "cut inside the head", server.url("/cut-head"), ns::kURLErrorNetworkConnectionLost },
        { "closed without reply", server.url("/nothing"), ns::kURLErrorNetworkConnectionLost },
        { "not http", "ftp://127.0.0.1/x", ns::kURLErrorUnsupportedURL },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = fetch(requestFor(c.url));
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->domain(), ns::kURLErrorDomain);
        EXPECT_EQ(recorder->error->code(), c.code) << recorder->error->description();
        EXPECT_EQ(recorder->events.back(), "fail " + std::to_string(c.code));
    }

    // A body file that cannot be read fails on the run loop, not inside create().
    auto request = requestFor(server.url("/upload"));
    request.setHTTPMethod("POST");
    request.setHTTPBodyFile("/nonexistent/body");
    auto recorder = std::make_shared<Recorder>();
    auto connection = URLConnection::create(request, recorder);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(runUntil([&] { return recorder->done; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "fail " + std::to_string(ns::kURLErrorFileDoesNotExist) }));
}

// The server keeps its connections open, as web servers do, so a request may go on the
// connection a read left. A request that changes something and dies there after the server
// read it all (the reply lost) must not be sent again: the server may have carried it out.
TEST_F(URLConnectionTest, ARequestThatChangesSomethingIsSentOnceThoughItsReplyIsLost)
{
    server.setKeepAlive(true);
    server.route("GET", "/list", [](const HttpTestServer::Request&) { return Response::text(200, "[]"); });
    server.route("*", "/change", [](const HttpTestServer::Request&) {
        Response response;
        response.cutAfterBytes = 0; // read, carried out, no reply
        return response;
    });
    const std::string body = pattern(300 * 1024);
    auto file = std::filesystem::temp_directory_path() / ("net-once-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << body;
    enum class Body { None, Bytes, File };
    struct Case {
        const char* method;
        Body body;
    };
    for (const Case& c :
        { Case { "POST", Body::Bytes }, Case { "PUT", Body::File }, Case { "POST", Body::None }, Case { "DELETE", Body::None } }) {
        SCOPED_TRACE(std::string(c.method) + (c.body == Body::None ? " without a body" : " with a body"));
        auto before = server.requests().size();
        for (int read = 0; read < 2; ++read)
            EXPECT_EQ(fetch(requestFor(server.url("/list")))->events.back(), "finish");
        auto request = requestFor(server.url("/change"));
        request.setHTTPMethod(c.method);
        if (c.body == Body::Bytes)
            request.setHTTPBody(std::vector<std::uint8_t>(body.begin(), body.end()));
        else if (c.body == Body::File)
            request.setHTTPBodyFile(file.string());
        auto recorder = fetch(request);
        EXPECT_EQ(recorder->events.back(), "fail " + std::to_string(ns::kURLErrorNetworkConnectionLost));

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 3) << "sent once";
        // The second read came on the first one's connection: the change had one to go on.
        EXPECT_EQ(requests[before + 1].connection, requests[before].connection);
        EXPECT_EQ(requests.back().method, c.method);
        EXPECT_TRUE(requests.back().body == (c.body == Body::None ? std::string() : body));
    }
    std::filesystem::remove(file);
}

// The guard that keeps such a request sent once, asked as libcurl asks it: libcurl rewinds a body
// only to send it again (a request repeated after its connection died). A move to where the body
// stands, or forward, is fine; a move back over bytes that went out is refused, the body stays
// where it was, and the transfer ends as a lost reply.
TEST(CurlTransferTest, ABodyIsNeverRewoundOverBytesThatWentOut)
{
    class Sink : public ns::TransferSink {
    public:
        void transferDidReceiveResponse(ns::HTTPURLResponse) override { }
        void transferDidReceiveData(std::vector<std::uint8_t>) override { }
        void transferDidSendBodyData(std::int64_t, std::int64_t, std::int64_t) override { }
        void transferDidFinish(std::optional<ns::Error> error) override { code = error ? error->code() : 0; }
        std::int64_t code { -1 };
    };
    const std::string body = "abcdefgh";
    auto file = std::filesystem::temp_directory_path() / ("net-rewind-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << body;
    for (bool fromFile : { false, true }) {
        SCOPED_TRACE(fromFile ? "a body file" : "a body in memory");
        auto request = requestFor("http://127.0.0.1:9/change");
        request.setHTTPMethod("POST");
        if (fromFile)
            request.setHTTPBodyFile(file.string());
        else
            request.setHTTPBody(std::string_view(body));
        auto sink = std::make_shared<Sink>();
        auto created = ns::CurlTransfer::create(request, sink);
        ASSERT_TRUE(created.ok()) << created.error().description();
        auto* transfer = created.value().get();
        char buffer[4];
        EXPECT_EQ(ns::CurlTransfer::onSeek(transfer, 0, SEEK_SET), CURL_SEEKFUNC_OK) << "nothing went out yet";
        ASSERT_EQ(ns::CurlTransfer::onRead(buffer, 1, sizeof buffer, transfer), sizeof buffer);
        EXPECT_EQ(ns::CurlTransfer::onSeek(transfer, 4, SEEK_SET), CURL_SEEKFUNC_OK);
        EXPECT_NE(ns::CurlTransfer::onSeek(transfer, 0, SEEK_SET), CURL_SEEKFUNC_OK) << "the body was rewound";
        EXPECT_NE(ns::CurlTransfer::onSeek(transfer, 3, SEEK_SET), CURL_SEEKFUNC_OK) << "the body was rewound";
        ASSERT_EQ(ns::CurlTransfer::onRead(buffer, 1, sizeof buffer, transfer), sizeof buffer);
        EXPECT_EQ(std::string(buffer, sizeof buffer), "efgh");
        created.value()->finish(CURLE_SEND_FAIL_REWIND);
        EXPECT_EQ(sink->code, ns::kURLErrorNetworkConnectionLost);
    }
    std::filesystem::remove(file);
}

TEST_F(URLConnectionTest, SynchronousSend)
{
    server.route("POST", "/kxpwdreq.php", [](const HttpTestServer::Request& request) {
        Response response = Response::text(403, "got " + request.body);
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../etc/passwd\"");
        return response;
    });
    auto request = requestFor(server.url("/kxpwdreq.php"));
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "content-type");
    request.setHTTPBody(std::string_view("email=a%40b.se"));
    auto result = URLConnection::sendSynchronousRequest(request);
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->first.statusCode(), 403);
    EXPECT_EQ(std::string(result->second.begin(), result->second.end()), "got email=a%40b.se");
    EXPECT_EQ(result->first.suggestedFilename(), "passwd");
    EXPECT_EQ(server.requests().back().header("Content-Type"), "application/x-www-form-urlencoded");

    auto refused = URLConnection::sendSynchronousRequest(requestFor("http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort())));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ns::kURLErrorCannotConnectToHost);

    server.route("GET", "/silent", [](const HttpTestServer::Request&) {
        Response response;
        response.neverAnswer = true;
        return response;
    });
    auto silent = requestFor(server.url("/silent"));
    silent.setTimeoutInterval(0.3);
    auto timedOut = URLConnection::sendSynchronousRequest(silent);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().code(), ns::kURLErrorTimedOut);
}

// HTTPS checks the certificate: a server with a self-signed certificate is refused with -1202.
// The TLS server is the openssl command's own test server, on 127.0.0.1, ended by the test.
TEST_F(URLConnectionTest, RefusesAnUntrustedCertificate)
{
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no openssl command";
    auto folder = std::filesystem::temp_directory_path() / ("net-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto key = (folder / "key.pem").string();
    auto certificate = (folder / "cert.pem").string();
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
                       " -keyout "
        + key + " -out " + certificate + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);

    int port = HttpTestServer::unusedPort();
    std::string accept = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> arguments = { "openssl", "s_server", "-quiet", "-www", "-accept", accept, "-cert", certificate, "-key", key };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child writes nowhere and is ended when the test leaves, by any path.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    struct Reaper {
        pid_t pid;
        std::filesystem::path folder;
        ~Reaper()
        {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } reaper { pid, folder };

    // The server needs a moment to listen; until then connections are refused (bounded).
    auto request = requestFor("https://" + accept + "/");
    request.setTimeoutInterval(5);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto result = URLConnection::sendSynchronousRequest(request);
    while (!result.ok() && result.error().code() == ns::kURLErrorCannotConnectToHost && std::chrono::steady_clock::now() < deadline)
        result = URLConnection::sendSynchronousRequest(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ns::kURLErrorServerCertificateUntrusted) << result.error().description();

    auto recorder = fetch(request);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "fail " + std::to_string(ns::kURLErrorServerCertificateUntrusted) }));
}
