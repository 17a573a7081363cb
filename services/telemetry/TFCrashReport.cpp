#include <telemetry/TFCrashReporter.h>

#include <telemetry/TFBacktrace.h>
#include <telemetry/TFCrashReporterSupport.h>
#include <telemetry/TFCrypto.h>
#include <telemetry/TFEventManagerSafe.h>
#include <telemetry/TFMessagePackSafe.h>
#include <telemetry/TFRemoteLog.h>
#include <telemetry/TFSessionFiles.h>
#include <telemetry/TFSessionManager.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The crash report: its pieces in writing order, the stacks of every thread, and the life of a
// report that could not be sent at crash time.

namespace {

constexpr int kMaxThreads = 512;
constexpr std::size_t kMostWaitingCrashReports = 20;

char cache_path[kTFCrashPathCapacity];

// Other threads' stacks: the crashing thread sends each of them, in turn, a real-time signal
// whose handler walks the receiving thread's own stack into the shared slot. Only installed
// when the application leaves that signal alone.
int s_walkSignal = 0;
std::atomic<long> s_walkTarget { 0 };
std::atomic<int> s_walkCount { -1 };
std::uintptr_t s_walkAddresses[128];
constexpr int kWalkWaitMilliseconds = 200;

void packKey(int fd, const char* key) { tf_pack_cstring(fd, key); }

// The service reads twenty registers under fixed names, the general registers r0 to r12, sp,
// lr, pc and cpsr of the thread state, then exception, fsr and far of the exception state. Each
// architecture maps its own registers onto those names; one it lacks (x86-64 keeps no link
// register) is sent as 0, and so are the registers that do not fit the twenty. Values keep their
// full width: a 64-bit pc cut to 32 bits would point nowhere.
constexpr int kNoRegister = -1;

struct RegisterName {
    const char* name;
    int index;
};

#if defined(__x86_64__)
constexpr RegisterName kRegisters[] = {
    { "r0", REG_RAX },
    { "r1", REG_RBX },
    { "r2", REG_RCX },
    { "r3", REG_RDX },
    { "r4", REG_RSI },
    { "r5", REG_RDI },
    { "r6", REG_RBP },
    { "r7", REG_R8 },
    { "r8", REG_R9 },
    { "r9", REG_R10 },
    { "r10", REG_R11 },
    { "r11", REG_R12 },
    { "r12", REG_R13 },
    { "sp", REG_RSP },
    { "lr", kNoRegister },
    { "pc", REG_RIP },
    { "cpsr", REG_EFL },
    { "exception", REG_TRAPNO },
    { "fsr", REG_ERR },
    { "far", REG_CR2 },
};

std::uint64_t registerValue(const ucontext_t& uc, int index) { return static_cast<std::uint64_t>(uc.uc_mcontext.gregs[index]); }
#elif defined(__aarch64__)
constexpr int kSP = 100;
constexpr int kPC = 101;
constexpr int kPState = 102;
constexpr int kFaultAddress = 103;
constexpr RegisterName kRegisters[] = {
    { "r0", 0 },
    { "r1", 1 },
    { "r2", 2 },
    { "r3", 3 },
    { "r4", 4 },
    { "r5", 5 },
    { "r6", 6 },
    { "r7", 7 },
    { "r8", 8 },
    { "r9", 9 },
    { "r10", 10 },
    { "r11", 11 },
    { "r12", 12 },
    { "sp", kSP },
    { "lr", 30 },
    { "pc", kPC },
    { "cpsr", kPState },
    { "exception", kNoRegister },
    { "fsr", kNoRegister },
    { "far", kFaultAddress },
};

std::uint64_t registerValue(const ucontext_t& uc, int index)
{
    switch (index) {
    case kSP:
        return uc.uc_mcontext.sp;
    case kPC:
        return uc.uc_mcontext.pc;
    case kPState:
        return uc.uc_mcontext.pstate;
    case kFaultAddress:
        return uc.uc_mcontext.fault_address;
    default:
        return uc.uc_mcontext.regs[index];
    }
}
#else
constexpr RegisterName kRegisters[] = {
    { "r0", kNoRegister },
    { "r1", kNoRegister },
    { "r2", kNoRegister },
    { "r3", kNoRegister },
    { "r4", kNoRegister },
    { "r5", kNoRegister },
    { "r6", kNoRegister },
    { "r7", kNoRegister },
    { "r8", kNoRegister },
    { "r9", kNoRegister },
    { "r10", kNoRegister },
    { "r11", kNoRegister },
    { "r12", kNoRegister },
    { "sp", kNoRegister },
    { "lr", kNoRegister },
    { "pc", kNoRegister },
    { "cpsr", kNoRegister },
    { "exception", kNoRegister },
    { "fsr", kNoRegister },
    { "far", kNoRegister },
};

std::uint64_t registerValue(const ucontext_t&, int) { return 0; }
#endif

static_assert(sizeof kRegisters / sizeof kRegisters[0] == 20);

void writeRegisters(int fd, const ucontext_t* uc)
{
    packKey(fd, "register_state");
    tf_pack_map_16(fd, sizeof kRegisters / sizeof kRegisters[0]);
    for (const auto& r : kRegisters) {
        packKey(fd, r.name);
        tf_pack_uint_64(fd, uc && r.index != kNoRegister ? registerValue(*uc, r.index) : 0);
    }
}

bool buildCachePath(char* out, const char* name)
{
    tf_strlcpy(out, cache_path, kTFCrashPathCapacity);
    return tf_strlcat(out, name, kTFCrashPathCapacity) < kTFCrashPathCapacity;
}

void sendAndMark(int fd, const char* path)
{
    int sent = tf_send_crash_report(fd, cache_path);
    ::close(fd);
    if (sent == 0)
        tf_safe_delete(path);
}

// Threads of the process as the kernel lists them, with getdents64 (opendir allocates).
int listThreads(long* tids, int capacity)
{
    int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1)
        return 0;
    int count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            struct Entry {
                std::uint64_t inode;
                std::int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            auto* entry = reinterpret_cast<const Entry*>(buffer + at);
            const char* name = buffer + at + offsetof(Entry, name);
            if (name[0] >= '0' && name[0] <= '9' && count < capacity) {
                long tid = 0;
                for (const char* p = name; *p >= '0' && *p <= '9'; ++p)
                    tid = tid * 10 + (*p - '0');
                tids[count++] = tid;
            }
            at += entry->length;
        }
    }
    ::close(dir);
    return count;
}

void threadName(long tid, int index, char* out, std::size_t capacity)
{
    std::memset(out, 0, capacity);
    char path[64] = "/proc/self/task/";
    char digits[32];
    tf_strlcat(path, tf_itoa(tid, digits), sizeof path);
    tf_strlcat(path, "/comm", sizeof path);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd != -1) {
        ssize_t n = ::read(fd, out, capacity - 1);
        ::close(fd);
        if (n > 0)
            out[tf_index_of_next_newline(out)] = '\0';
    }
    if (!out[0]) {
        tf_strlcpy(out, "Thread ", capacity);
        tf_strlcat(out, tf_itoa(index, digits), capacity);
    }
}

void walkHandler(int, siginfo_t*, void* context)
{
    int savedErrno = errno;
    if (s_walkTarget.load() == tf_current_thread_id()) {
        int n = testflight_thread_backtrace(context, s_walkAddresses, 128, 0);
        s_walkCount.store(n);
    }
    errno = savedErrno;
}

// Asks another thread for its return addresses; 0 when it does not answer in time.
int walkOtherThread(long tid)
{
    if (!s_walkSignal)
        return 0;
    s_walkCount.store(-1);
    s_walkTarget.store(tid);
    if (::syscall(SYS_tgkill, ::getpid(), tid, s_walkSignal) == 0) {
        for (int waited = 0; waited < kWalkWaitMilliseconds && s_walkCount.load() < 0; ++waited) {
            timespec pause { 0, 1000000 };
            ::nanosleep(&pause, nullptr);
        }
    }
    s_walkTarget.store(0);
    int n = s_walkCount.load();
    return n > 0 ? n : 0;
}

} // namespace

void tf_set_crash_cache_path(const char* path) { tf_strlcpy(cache_path, path, sizeof cache_path); }

void tf_install_stack_walk_handler()
{
    if (s_walkSignal)
        return;
    int signal = SIGRTMIN + 5;
    struct sigaction current { };
    if (signal > SIGRTMAX || ::sigaction(signal, nullptr, &current) != 0)
        return;
    bool untouched = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (!untouched)
        return;
    struct sigaction action { };
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = walkHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    if (::sigaction(signal, &action, nullptr) == 0)
        s_walkSignal = signal;
}

void tf_stop_stack_walk_handler()
{
    if (!s_walkSignal)
        return;
    // Ignored rather than default: a late one must not end the process in its own name.
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(s_walkSignal, &ignore, nullptr);
    s_walkSignal = 0;
}

int tf_crash_report_start(const char* path)
{
    int fd = tf_create_file(path);
    if (fd == -1)
        return -1;
    if (tf_event_pack_network_start_data_safe(fd, cache_path) <= 0) {
        // Without the start network data the report is still one map: {"events": [...]}.
        if (::ftruncate(fd, 0) == 0)
            ::lseek(fd, 0, SEEK_SET);
        tf_pack_map_32(fd, 1);
    }
    tf_pack_cstring(fd, "events");
    tf_pack_array(fd, 2);
    tf_session_pack_event_start_safe(fd, "crash", 5, cache_path, nullptr, 0);
    tf_pack_cstring(fd, "stacktrace");
    return fd;
}

void testflight_backtrace(int fd, void* signalContext, int skipFrames)
{
    long me = tf_current_thread_id();
    long tids[kMaxThreads];
    int count = listThreads(tids, kMaxThreads);
    bool listed = false;
    for (int i = 0; i < count; ++i)
        listed = listed || tids[i] == me;
    if (!listed) {
        // The list could not be read (or missed us): the crashing thread alone.
        tids[0] = me;
        count = 1;
    }
    tf_pack_map(fd, static_cast<std::uint32_t>(count + 1));
    // Thread names are keys of the map; threads that share a name (a new thread carries the
    // process's name until it is given its own) get their thread id added, so none hides another.
    static char names[kMaxThreads][48];
    static bool shared[kMaxThreads];
    for (int i = 0; i < count; ++i)
        threadName(tids[i], i, names[i], sizeof names[i]);
    for (int i = 0; i < count; ++i) {
        shared[i] = false;
        for (int j = 0; j < count && !shared[i]; ++j)
            shared[i] = j != i && tf_strcmp(names[i], names[j]) == 0;
    }
    for (int i = 0; i < count; ++i) {
        if (shared[i] && tids[i] != me) {
            char digits[32];
            tf_strlcat(names[i], " [", sizeof names[i]);
            tf_strlcat(names[i], tf_itoa(tids[i], digits), sizeof names[i]);
            tf_strlcat(names[i], "]", sizeof names[i]);
        }
    }
    for (int i = 0; i < count; ++i) {
        const char* name = names[i];
        if (tids[i] != me) {
            tf_pack_cstring(fd, name);
            int frames = walkOtherThread(tids[i]);
            tf_backtrace_symbols(fd, s_walkAddresses, frames);
            continue;
        }
        tf_pack_cstring(fd, "primary_thread");
        tf_pack_cstring(fd, name);
        tf_pack_cstring(fd, name);
        std::uintptr_t addresses[128] = {};
        int frames = testflight_thread_backtrace(signalContext, addresses, 128, signalContext ? 0 : 1 + skipFrames);
        while (frames > 0 && addresses[frames - 1] == 0)
            --frames;
        tf_backtrace_symbols(fd, addresses, frames);
    }
}

void tf_crash_report_finish(int fd)
{
    char sessionID[kTFSessionIDCapacity] = {};
    tf_session_pack_event_start_safe(fd, "session_end", 1, cache_path, sessionID, sizeof sessionID);
    tf_pack_cstring(fd, "log");
    off_t before = ::lseek(fd, 0, SEEK_CUR);
    int written = 0;
    if (sessionID[0] && tf_remote_log_finalize_to_file_safe(cache_path, sessionID, fd, true, &written) == 0) {
        tf_remote_log_delete_safe(cache_path, sessionID);
        tf_session_end_info_delete_safe(cache_path, sessionID);
        return;
    }
    if (written != 0 && before != -1) {
        // A half-copied log would leave the report undecodable: cut it off.
        if (::ftruncate(fd, before) != 0) { }
        ::lseek(fd, before, SEEK_SET);
    }
    tf_pack_array(fd, 0);
}

// Kept out of line: the stack walk below skips exactly this one frame.
[[gnu::noinline]] void tf_write_crash_report(const char* crashType, const char* detail, void* signalContext, const ucontext_t* registers)
{
    char path[kTFCrashPathCapacity];
    if (!buildCachePath(path, "/backtrace.mpack")) {
        TFUninstallCrashHandlers(true);
        return;
    }
    int fd = tf_crash_report_start(path);
    // The stack opens at the handler that called us, as a crash report's reader expects.
    testflight_backtrace(fd, signalContext, 1);
    tf_pack_cstring(fd, "crashtype");
    tf_pack_cstring(fd, crashType);
    tf_pack_cstring(fd, crashType);
    tf_pack_cstring(fd, detail);
    writeRegisters(fd, registers);
    tf_pack_cstring(fd, "image_list");
    tf_store_loaded_images(fd);
    tf_crash_report_finish(fd);
    TFUninstallCrashHandlers(true);
    if (fd != -1)
        sendAndMark(fd, path);
}

void tf_move_current_crash_report_to_old_crashes_folder()
{
    std::error_code error;
    std::filesystem::path cache = cache_path[0] ? std::filesystem::path(cache_path) : std::filesystem::path(tf_cache_path());
    std::filesystem::path report = cache / "backtrace.mpack";
    if (!std::filesystem::exists(report, error))
        return;
    std::filesystem::create_directories(cache / "old_crashes", error);
    std::filesystem::rename(report, cache / "old_crashes" / (TFCrypto::newUUIDString() + ".crash.mpack"), error);
}

void TFSendOldCrashReports()
{
    tf_move_current_crash_report_to_old_crashes_folder();
    std::error_code error;
    std::vector<std::string> waiting;
    for (const auto& entry : std::filesystem::directory_iterator(tf_cache_path() + "/old_crashes", error)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 11 || name.compare(name.size() - 11, 11, "crash.mpack") != 0)
            continue;
        if (tf_is_safe_deleted(entry.path().c_str()) == 0)
            std::filesystem::remove(entry.path(), error);
        else
            waiting.push_back(entry.path().string());
    }
    // Reports that never get out are kept to a bound, the newest first.
    std::sort(waiting.begin(), waiting.end(), [](const std::string& a, const std::string& b) {
        std::error_code ignored;
        return std::filesystem::last_write_time(a, ignored) > std::filesystem::last_write_time(b, ignored);
    });
    while (waiting.size() > kMostWaitingCrashReports) {
        std::filesystem::remove(waiting.back(), error);
        waiting.pop_back();
    }
    for (const auto& path : waiting)
        tf_dispatch_async([path] { TFSessionManager::sharedSessionManager().sendOldCrashReport(path); });
}
