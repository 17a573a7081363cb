#include <telemetry/TFCrashReporter.h>

#include <foundation/Thread.h>
#include <mutex>

#include <telemetry/TFBacktrace.h>
#include <telemetry/TFCrypto.h>
#include <telemetry/TFEventManagerSafe.h>
#include <telemetry/TFLogManager.h>
#include <telemetry/TFMessagePack.h>
#include <telemetry/TFRemoteLog.h>
#include <telemetry/TFService.h>
#include <telemetry/TFSessionManager.h>
#include <telemetry/TFSessionFiles.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/DispatchQueue.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <vector>
#include <foundation/Exception.h>
#include <netdb.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPathCapacity = 1024;
constexpr std::size_t kAlternateStackSize = 131072;
constexpr int kCaughtSignals[] = { SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE };
constexpr int kMaxThreads = 512;
constexpr std::size_t kMostWaitingCrashReports = 20;

char cache_path[kPathCapacity];

// The actions the signals had before ours, when they were handlers (not default, not ignore).
struct KeptAction {
    bool kept;
    struct sigaction action;
};
KeptAction s_kept[NSIG];

// Other threads' stacks: the crashing thread sends each of them, in turn, a real-time signal
// whose handler walks the receiving thread's own stack into the shared slot. Only installed
// when the application leaves that signal alone.
int s_walkSignal = 0;
std::atomic<long> s_walkTarget { 0 };
std::atomic<int> s_walkCount { -1 };
std::uintptr_t s_walkAddresses[128];
constexpr int kWalkWaitMilliseconds = 200;
std::terminate_handler otherExceptionHandler = nullptr;

// The thread (kernel id) that is writing the report, 0 while nobody crashes.
std::atomic<long> s_crashingThread { 0 };

// Prepared at start-up, used at crash time.
int tf_sock = -1;
addrinfo* tf_res0 = nullptr;
addrinfo* tf_addrinfo = nullptr;
char s_requestHost[256];
char s_requestPath[512];

bool parsed_first_header_line = false;
bool header_done = false;
bool body_done = false;
bool response_ok = false;

long currentThreadID()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

void tf_set_new_signal_handler(int signal, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (handler) {
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    } else {
        action.sa_handler = SIG_DFL;
    }
    ::sigaction(signal, &action, nullptr);
}

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == TFSignalHandler;
}

void tf_replace_old_signal_handler(int signal, KeptAction* slot, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0)
        return;
    if (!isOurs(current)) {
        bool isFunction = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                          : (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        slot->kept = isFunction;
        if (isFunction)
            slot->action = current;
    }
    tf_set_new_signal_handler(signal, handler);
}

void callKept(int signal, siginfo_t* info, void* context)
{
    if (signal <= 0 || signal >= NSIG || !s_kept[signal].kept)
        return;
    const struct sigaction& action = s_kept[signal].action;
    if (action.sa_flags & SA_SIGINFO)
        action.sa_sigaction(signal, info, context);
    else
        action.sa_handler(signal);
}

void packKey(int fd, const char* key)
{
    tf_pack_cstring(fd, key);
}

void writeRegisters(int fd, const ucontext_t* uc)
{
    packKey(fd, "register_state");
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {
        { "rax", REG_RAX }, { "rbx", REG_RBX }, { "rcx", REG_RCX }, { "rdx", REG_RDX },
        { "rsi", REG_RSI }, { "rdi", REG_RDI }, { "rbp", REG_RBP }, { "rsp", REG_RSP },
        { "r8", REG_R8 }, { "r9", REG_R9 }, { "r10", REG_R10 }, { "r11", REG_R11 },
        { "r12", REG_R12 }, { "r13", REG_R13 }, { "r14", REG_R14 }, { "r15", REG_R15 },
        { "rip", REG_RIP }, { "eflags", REG_EFL }, { "trapno", REG_TRAPNO }, { "err", REG_ERR },
        { "cr2", REG_CR2 },
    };
    tf_pack_map(fd, sizeof kRegisters / sizeof kRegisters[0]);
    for (const auto& r : kRegisters) {
        packKey(fd, r.name);
        tf_pack_uint_64(fd, uc ? static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]) : 0);
    }
#elif defined(__aarch64__)
    tf_pack_map(fd, 31 + 4);
    for (int i = 0; i < 31; ++i) {
        char name[8] = "x";
        char digits[8];
        tf_strlcat(name, tf_itoa(i, digits), sizeof name);
        packKey(fd, i == 29 ? "fp" : i == 30 ? "lr" : name);
        tf_pack_uint_64(fd, uc ? uc->uc_mcontext.regs[i] : 0);
    }
    packKey(fd, "sp");
    tf_pack_uint_64(fd, uc ? uc->uc_mcontext.sp : 0);
    packKey(fd, "pc");
    tf_pack_uint_64(fd, uc ? uc->uc_mcontext.pc : 0);
    packKey(fd, "pstate");
    tf_pack_uint_64(fd, uc ? uc->uc_mcontext.pstate : 0);
    packKey(fd, "far");
    tf_pack_uint_64(fd, uc ? uc->uc_mcontext.fault_address : 0);
#else
    (void)uc;
    tf_pack_map(fd, 0);
#endif
}

bool buildCachePath(char* out, const char* name)
{
    tf_strlcpy(out, cache_path, kPathCapacity);
    return tf_strlcat(out, name, kPathCapacity) < kPathCapacity;
}

// Admits one crashing thread. Returns false when the caller must not write a report.
bool enterCrash(int signal)
{
    long me = currentThreadID();
    long expected = 0;
    if (s_crashingThread.compare_exchange_strong(expected, me))
        return true;
    if (expected == me) {
        // A fault while writing the report: end the process with the default action.
        tf_set_new_signal_handler(signal, nullptr);
        return false;
    }
    // Another thread is writing the report and will end the process; wait for that.
    for (;;)
        ::pause();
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
    if (s_walkTarget.load() == currentThreadID()) {
        int n = testflight_thread_backtrace(context, s_walkAddresses, 128, 0);
        s_walkCount.store(n);
    }
    errno = savedErrno;
}

void installWalkHandler()
{
    if (s_walkSignal)
        return;
    int signal = SIGRTMIN + 5;
    struct sigaction current {};
    if (signal > SIGRTMAX || ::sigaction(signal, nullptr, &current) != 0)
        return;
    bool untouched = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (!untouched)
        return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = walkHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    if (::sigaction(signal, &action, nullptr) == 0)
        s_walkSignal = signal;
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

const char* tf_signal_name(int signal)
{
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
    default: return "";
    }
}

void TFInstallAlternateSignalStack()
{
    struct Holder {
        void* memory { nullptr };
        ~Holder()
        {
            if (!memory)
                return;
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(memory, kAlternateStackSize);
        }
    };
    static thread_local Holder holder;
    if (holder.memory)
        return;
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAlternateStackSize)
        return; // the thread has a large enough one already
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack {};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::perror("sigaltstack");
        ::munmap(memory, kAlternateStackSize);
        return;
    }
    holder.memory = memory;
}

void TFInstallCrashHandlers()
{
    const std::string& path = tf_cache_path();
    if (path.size() + 50 >= kPathCapacity) {
        TFLog("**** TestFlight Error: Could not install crash handlers because cache path is too long.\n\ncachePath = \"%s\"", path.c_str());
        return;
    }
    tf_strlcpy(cache_path, path.c_str(), sizeof cache_path);
    tf_backtrace_prepare();
    tf_move_current_crash_report_to_old_crashes_folder();

    std::terminate_handler previous = std::set_terminate(TFHandleExceptions);
    if (!otherExceptionHandler && previous != TFHandleExceptions)
        otherExceptionHandler = previous;

    TFInstallAlternateSignalStack();
    // Every thread the application starts from now on gets its own alternate stack, so that a
    // stack overflow on any of them can still be reported.
    static std::once_flag s_hookOnce;
    std::call_once(s_hookOnce, [] { ns::Thread::addStartHook(TFInstallAlternateSignalStack); });
    for (int signal : kCaughtSignals) {
        if (signal == SIGPIPE) {
            // An application that ignores SIGPIPE relies on write() returning EPIPE instead.
            struct sigaction current {};
            if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
                continue;
        }
        tf_replace_old_signal_handler(signal, &s_kept[signal], TFSignalHandler);
    }
    tf_set_new_signal_handler(SIGTRAP, TFSignalHandler);
    installWalkHandler();
    TFLog("TestFlight: Crash Handlers are installed");
}

void TFUninstallCrashHandlers(bool toDefault)
{
    for (int signal : kCaughtSignals) {
        if (signal == SIGPIPE) {
            struct sigaction current {};
            if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !isOurs(current))
                continue; // not ours (an ignored SIGPIPE stays ignored)
        }
        if (toDefault || !s_kept[signal].kept)
            tf_set_new_signal_handler(signal, nullptr);
        else
            ::sigaction(signal, &s_kept[signal].action, nullptr);
    }
    tf_set_new_signal_handler(SIGTRAP, nullptr);
    if (s_walkSignal) {
        // Ignored rather than default: a late one must not end the process in its own name.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(s_walkSignal, &ignore, nullptr);
        s_walkSignal = 0;
    }
    if (!toDefault) {
        std::set_terminate(otherExceptionHandler);
        otherExceptionHandler = nullptr;
        for (auto& kept : s_kept)
            kept.kept = false;
    }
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

void testflight_backtrace(int fd, void* signalContext)
{
    long me = currentThreadID();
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
        int frames = testflight_thread_backtrace(signalContext, addresses, 128, signalContext ? 0 : 1);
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

void TFSignalHandler(int signal, siginfo_t* info, void* context)
{
    if (!enterCrash(signal))
        return;
    char path[kPathCapacity];
    if (buildCachePath(path, "/backtrace.mpack")) {
        int fd = tf_crash_report_start(path);
        testflight_backtrace(fd, context);
        tf_pack_cstring(fd, "crashtype");
        tf_pack_cstring(fd, "signal");
        tf_pack_cstring(fd, "signal");
        tf_pack_cstring(fd, tf_signal_name(signal));
        writeRegisters(fd, static_cast<const ucontext_t*>(context));
        tf_pack_cstring(fd, "image_list");
        tf_store_loaded_images(fd);
        tf_crash_report_finish(fd);
        TFUninstallCrashHandlers(true);
        // The report goes out before the previous handler runs: that handler may well end the
        // process itself.
        if (fd != -1)
            sendAndMark(fd, path);
    } else {
        TFUninstallCrashHandlers(true);
    }
    if (signal != SIGTRAP)
        callKept(signal, info, context);
    ::raise(signal);
}

void TFHandleExceptions()
{
    if (!enterCrash(SIGABRT))
        std::abort();
    static char reason[1024];
    reason[0] = '\0';
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const ns::Exception& e) {
            tf_strlcpy(reason, e.name().c_str(), sizeof reason);
            tf_strlcat(reason, ": ", sizeof reason);
            tf_strlcat(reason, e.reason().c_str(), sizeof reason);
        } catch (const std::exception& e) {
            tf_strlcpy(reason, e.what(), sizeof reason);
        } catch (...) {
            tf_strlcpy(reason, "unknown exception", sizeof reason);
        }
    } else {
        tf_strlcpy(reason, "std::terminate called without an active exception", sizeof reason);
    }

    char path[kPathCapacity];
    if (buildCachePath(path, "/backtrace.mpack")) {
        int fd = tf_crash_report_start(path);
        testflight_backtrace(fd, nullptr);
        tf_pack_cstring(fd, "crashtype");
        tf_pack_cstring(fd, "exception");
        tf_pack_cstring(fd, "exception");
        tf_pack_cstring(fd, reason);
        ucontext_t uc {};
        getcontext(&uc);
        writeRegisters(fd, &uc);
        tf_pack_cstring(fd, "image_list");
        tf_store_loaded_images(fd);
        tf_crash_report_finish(fd);
        TFUninstallCrashHandlers(true);
        if (fd != -1)
            sendAndMark(fd, path);
    } else {
        TFUninstallCrashHandlers(true);
    }
    if (otherExceptionHandler)
        otherExceptionHandler();
    std::abort();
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

std::string tf_write_app_token_digest(const std::string& applicationToken)
{
    std::string hex = TFCrypto::sha1(applicationToken);
    TFBytes packed = TFMessagePack::pack(ns::Value(hex));
    std::string path = tf_cache_path() + "/app_token_sha1.mpack";
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd != -1) {
        bool ok = ::write(fd, packed.data(), packed.size()) == static_cast<ssize_t>(packed.size());
        ok = ::close(fd) == 0 && ok;
        if (ok)
            ::rename(temporary.c_str(), path.c_str());
    }
    return hex;
}

void TFSetUpCrashSafeNetworking(const std::string& applicationToken)
{
    ns::DispatchQueue::global(ns::DispatchQueue::Priority::Low)->async([token = applicationToken] {
        TFCreateCrashSocket(tf_write_app_token_digest(token));
    });
}

void TFCreateCrashSocket(const std::string& tokenDigestHex)
{
    auto base = TFService::baseURL(tokenDigestHex);
    if (!base)
        return;
    auto endpoint = TFService::parse(*base);
    // The crash-time request is plain HTTP written by hand; an https service gets its reports
    // at the next launch instead.
    if (!endpoint || endpoint->scheme != "http")
        return;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(endpoint->host.c_str(), endpoint->port.c_str(), &hints, &list) != 0 || !list)
        return;
    int sock = -1;
    addrinfo* chosen = nullptr;
    for (addrinfo* a = list; a; a = a->ai_next) {
        sock = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock > 0) {
            chosen = a;
            break;
        }
    }
    if (!chosen) {
        ::freeaddrinfo(list);
        return;
    }
    timeval sendTimeout { 5, 0 };
    timeval receiveTimeout { 1, 0 };
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    std::string host = endpoint->host + (endpoint->port == "80" ? "" : ":" + endpoint->port);
    tf_strlcpy(s_requestHost, host.c_str(), sizeof s_requestHost);
    tf_strlcpy(s_requestPath, endpoint->path.c_str(), sizeof s_requestPath);
    if (tf_sock != -1)
        ::close(tf_sock);
    if (tf_res0)
        ::freeaddrinfo(tf_res0);
    tf_res0 = list;
    tf_addrinfo = chosen;
    tf_sock = sock;
}

int tf_send_crash_report(int fd, const char* cachePath)
{
    if (tf_sock == -1 || !tf_addrinfo || fd == -1)
        return -1;
    char path[kPathCapacity];
    tf_strlcpy(path, cachePath, sizeof path);
    if (tf_strlcat(path, "/app_token_sha1.mpack", sizeof path) >= sizeof path)
        return -1;
    char hex[50] = {};
    int tokenFile = tf_open_file_no_create(path);
    long length = tf_unpack_raw(tokenFile, hex, sizeof hex - 1);
    tf_close_file(tokenFile);
    if (length <= 0)
        return -1;
    if (::connect(tf_sock, tf_addrinfo->ai_addr, tf_addrinfo->ai_addrlen) != 0) {
        ::close(tf_sock);
        tf_sock = -1;
        return -1;
    }
    bool ok = tf_send_crash_report_through_socket(tf_sock, fd, hex);
    ::close(tf_sock);
    tf_sock = -1;
    return ok ? 0 : -1;
}

bool tf_send_crash_report_through_socket(int socket, int fd, const char* tokenDigestHex)
{
    (void)tokenDigestHex; // the service's host already carries the digest when it needs it
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char head[1024] = {};
    char digits[32];
    tf_strlcpy(head, "POST ", sizeof head);
    tf_strlcat(head, s_requestPath, sizeof head);
    tf_strlcat(head, "flightdeck/1.0/sessions.mpack HTTP/1.1\r\nHost: ", sizeof head);
    tf_strlcat(head, s_requestHost, sizeof head);
    tf_strlcat(head, "\r\nContent-Length: ", sizeof head);
    tf_strlcat(head, tf_itoa(static_cast<long>(size), digits), sizeof head);
    if (tf_strlcat(head, "\r\nConnection: close\r\n\r\n", sizeof head) >= sizeof head)
        return false;
    std::size_t headLength = tf_strlen(head);
    if (::write(socket, head, headLength) != static_cast<ssize_t>(headLength))
        return false;
    if (tf_copy_file(socket, fd) != size)
        return false;

    tf_reset_crash_report_response_parser();
    char piece[512];
    for (;;) {
        std::memset(piece, 0, sizeof piece);
        ssize_t n = ::read(socket, piece, sizeof piece - 1);
        if (n <= 0)
            break;
        if (tf_check_crash_report_through_socket_response(piece))
            break;
    }
    return response_ok;
}

void tf_reset_crash_report_response_parser()
{
    parsed_first_header_line = false;
    header_done = false;
    body_done = false;
    response_ok = false;
}

bool tf_crash_report_response_ok()
{
    return response_ok;
}

bool tf_check_crash_report_through_socket_response(const char* piece)
{
    if (body_done)
        return true;
    const char* p = piece;
    if (!header_done) {
        if (!parsed_first_header_line) {
            std::size_t n = tf_index_of_next_newline(p);
            char line[100] = {};
            if (n < sizeof line) {
                for (std::size_t i = 0; i < n; ++i)
                    line[i] = p[i];
                response_ok = tf_strcmp(line, "HTTP/1.1 200 OK") == 0 || tf_strcmp(line, "HTTP/1.0 200 OK") == 0;
            }
            parsed_first_header_line = true;
        }
        const char* end = nullptr;
        for (const char* q = p; q[0] && q[1] && q[2]; ++q) {
            if (q[0] == '\r' && q[1] == '\n' && q[2] == '\r') {
                end = q;
                break;
            }
        }
        if (!end)
            return false;
        header_done = true;
        p = end + 3;
    }
    for (const char* q = p; q[0] && q[1]; ++q) {
        if (q[0] == '\r' && q[1] == '\n') {
            body_done = true;
            return true;
        }
    }
    return false;
}
