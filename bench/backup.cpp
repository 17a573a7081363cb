// bench-libs: settings shell cloud data coredata uikit graphics foundation PkgConfig::SQLITE3
//
// The cloud backup on the store of bench_data_queries (100,000 transactions over 2016-2025,
// five accounts, the default categories):
//  - the snapshot of the store that is uploaded (CoreDataTools::copyStoreSnapshot), beside the
//    sqlite3 shell's ".backup" of the same file and hand-written sqlite3 backup API calls;
//  - the backup screen's "Skapa backup" from the tap to the first byte of the upload reaching a
//    local stand-in of the service (which reads the whole upload and answers as the service
//    does), with the longest gap between frames of a 60 Hz timer on the main thread while the
//    snapshot and the upload run.

#include <cloud/DBConstants.h>
#include <cloud/DBSession.h>
#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/RunLoop.h>
#include <foundation/Timer.h>
#include <foundation/UserDefaults.h>
#include <settings/BackupRestoreController.h>
#include <shell/MBProgressHUD.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/NavigationController.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

#include "BenchHome.h"
#include "BenchLedgerStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kTransactions = 100000;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The service as far as a backup needs it: every request is read whole and answered 200 with a
// file's metadata; the moment the first byte of an upload ("/1/files_put/") arrives is kept.
class UploadSink {
public:
    UploadSink()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("upload sink");
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~UploadSink()
    {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }

    [[nodiscard]] int port() const { return m_port; }
    void reset() { m_firstUploadByte = Clock::time_point {}; }
    [[nodiscard]] Clock::time_point firstUploadByte() const { return m_firstUploadByte.load(); }

private:
    void serve()
    {
        while (!m_stop) {
            int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            answer(connection);
            close(connection);
        }
    }

    void answer(int connection)
    {
        std::string received;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            if (received.empty()
                && std::string_view(buffer, static_cast<std::size_t>(count)).find("/1/files_put/") != std::string_view::npos)
                m_firstUploadByte = Clock::now();
            received.append(buffer, static_cast<std::size_t>(count));
            headerEnd = received.find("\r\n\r\n");
        }
        std::size_t bodyLength = 0;
        if (auto field = received.find("Content-Length: "); field != std::string::npos && field < headerEnd)
            bodyLength = std::stoul(received.substr(field + 16));
        std::size_t bodyReceived = received.size() - headerEnd - 4;
        while (bodyReceived < bodyLength) {
            ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            bodyReceived += static_cast<std::size_t>(count);
        }
        std::string body = "{\"path\": \"/Ulvenka/backup.kx\", \"root\": \"dropbox\", \"is_dir\": false, \"rev\": \"1\", \"bytes\": "
            + std::to_string(bodyLength) + ", \"size\": \"" + std::to_string(bodyLength)
            + " bytes\", \"modified\": \"Tue, 08 Dec 2026 13:05:00 +0000\"}";
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nConnection: close\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<Clock::time_point> m_firstUploadByte {};
    std::thread m_thread;
};

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::unique_ptr<UploadSink> sink;

    Fixture()
    {
        home = bench::makeHome("backup");

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
        (void)bench::makeLedgerStore(*data, kTransactions);

        sink = std::make_unique<UploadSink>();
        std::string host = "127.0.0.1:" + std::to_string(sink->port());
        setenv("ULVENKA_CLOUD_API_HOST", host.c_str(), 1);
        setenv("ULVENKA_CLOUD_CONTENT_HOST", host.c_str(), 1);
        setenv("ULVENKA_CLOUD_WEB_HOST", host.c_str(), 1);
        setenv("ULVENKA_CLOUD_INSECURE_LOCALHOST", "1", 1);
        auto session = DBSession::initWithAppKey("benchkey", "benchsecret", kDBRootDropbox);
        session->updateAccessToken("token", "secret", "1");
        DBSession::setSharedSession(session);
    }

    ~Fixture()
    {
        DBSession::setSharedSession(nullptr);
        sink.reset();
        data.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        std::filesystem::remove_all(home);
    }

    [[nodiscard]] std::string store() const { return CoreDataTools::databaseFilePath(); }
    [[nodiscard]] std::string copy() const { return home + "/copy.kx"; }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void removeCopy()
{
    std::filesystem::remove(fixture().copy());
    std::filesystem::remove(fixture().copy() + "-journal");
}

void BM_StoreSnapshot(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
        if (auto copied = CoreDataTools::copyStoreSnapshot(f.store(), f.copy()); !copied.ok())
            state.SkipWithError("snapshot failed");
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(f.copy())) / 1e6;
    removeCopy();
}
BENCHMARK(BM_StoreSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The sqlite3 shell, as a user would make the same copy (process start included).
void BM_Sqlite3ShellBackup(benchmark::State& state)
{
    auto& f = fixture();
    std::string command = "sqlite3 '" + f.store() + "' \".backup '" + f.copy() + "'\"";
    for (auto _ : state) {
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("sqlite3 failed");
    }
    removeCopy();
}
BENCHMARK(BM_Sqlite3ShellBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// What the shell's ".backup" does, without the process: the backup API in one step.
void BM_BackupApiHandWritten(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        sqlite3_open_v2(f.store().c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open_v2(f.copy().c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
            state.SkipWithError("backup failed");
        sqlite3_backup_finish(backup);
        sqlite3_close(to);
        sqlite3_close(from);
    }
    removeCopy();
}
BENCHMARK(BM_BackupApiHandWritten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The whole "Skapa backup": tap, overlay, snapshot on its thread, upload, overlay gone. The
// iteration's time is the tap to the first upload byte at the service; "max_frame_gap_ms" is the
// longest interval between two fires of a 60 Hz main-thread timer from the tap until the
// overlay has gone, "done_ms" the tap to the upload's answer.
void BM_TapToFirstUploadByte(benchmark::State& state)
{
    auto& f = fixture();
    auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto screen = BackupRestoreController::create();
    auto navigation = ui::NavigationController::create(screen);
    ui::ViewController::setRootViewController(*window, navigation);
    auto& loop = ns::RunLoop::main();
    loop.runUntil([] { return false; }, 0.5);

    double worstGap = 0;
    double done = 0;
    for (auto _ : state) {
        f.sink->reset();
        Clock::time_point lastFrame = Clock::now();
        double gap = 0;
        auto frames = ns::Timer::scheduled(1.0 / 60, true, [&](ns::Timer&) {
            gap = std::max(gap, millisecondsSince(lastFrame));
            lastFrame = Clock::now();
        });
        auto tap = Clock::now();
        lastFrame = tap;
        screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, 0));
        bool finished = loop.runUntil([&] { return !screen->backupActivityView()->isAnimating() && screen->HUD()->alpha() == 0; }, 30);
        frames->invalidate();
        if (!finished || f.sink->firstUploadByte() == Clock::time_point {}) {
            state.SkipWithError("the backup did not finish");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(f.sink->firstUploadByte() - tap).count());
        worstGap = std::max(worstGap, gap);
        done = std::max(done, millisecondsSince(tap));
    }
    state.counters["max_frame_gap_ms"] = worstGap;
    state.counters["done_ms"] = done;
    window.reset();
}
BENCHMARK(BM_TapToFirstUploadByte)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
