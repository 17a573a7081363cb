/*
 * Catches fatal signals and uncaught exceptions, has one thread write a report, and then lets the
 * process die as it would have without it. Installing saves the application's own handlers before
 * replacing them. Both crash entries, TFSignalHandler and TFHandleExceptions, first pass
 * enterCrash, which admits a single thread, and then call tf_write_crash_report. That call puts
 * the default signal actions back but leaves the saved handlers in place, so the entries can still
 * call them before ending the process.
 */
#include <telemetry/TFCrashReporter.h>

#include <telemetry/TFBacktrace.h>
#include <telemetry/TFCrashReporterSupport.h>
#include <telemetry/TFLogManager.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/Exception.h>
#include <foundation/Thread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Shared by the mapping, its release and the test for an existing stack, which must agree.
constexpr std::size_t kAlternateStackSize = 131072;
// SIGTRAP is handled apart from these, because its earlier action is not saved.
constexpr int kCaughtSignals[] = { SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE };

// The actions the signals had before ours, when they were handlers (not default, not ignore).
struct KeptAction {
    // When false, action holds nothing to restore or call.
    bool kept;
    struct sigaction action;
};
// Indexed directly by signal number.
KeptAction s_kept[NSIG];
std::terminate_handler otherExceptionHandler = nullptr;

// The thread (kernel id) that is writing the report, 0 while nobody crashes.
std::atomic<long> s_crashingThread { 0 };

// A null handler selects the default action. SA_ONSTACK lets the handler run after a stack
// overflow, and the empty mask leaves other signals deliverable during a report, so that
// enterCrash can recognise a second fault.
void tf_set_new_signal_handler(int signal, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action { };
    sigemptyset(&action.sa_mask);
    if (handler) {
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    } else {
        action.sa_handler = SIG_DFL;
    }
    ::sigaction(signal, &action, nullptr);
}

// The flag is tested first because it tells which of the two handler members is the valid one.
bool isOurs(const struct sigaction& action) { return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == TFSignalHandler; }

void tf_replace_old_signal_handler(int signal, KeptAction* slot, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction current { };
    if (::sigaction(signal, nullptr, &current) != 0)
        return;
    // On a repeated install our own handler is already there; saving it would make callKept call
    // TFSignalHandler again.
    if (!isOurs(current)) {
        bool isFunction = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                          : (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        slot->kept = isFunction;
        if (isFunction)
            slot->action = current;
    }
    tf_set_new_signal_handler(signal, handler);
}

// Leaves out signals that had no function before ours. A saved handler may return, and the caller
// then goes on to raise the signal.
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

// Admits one crashing thread. Returns false when the caller must not write a report.
bool enterCrash(int signal)
{
    long me = tf_current_thread_id();
    long expected = 0;
    // One atomic step, so two threads crashing together cannot both get in. On failure, expected
    // receives the id of the thread already inside: if 4120 is writing and faults again, expected
    // becomes 4120 and equals me. The id is never cleared, as the process is about to end.
    if (s_crashingThread.compare_exchange_strong(expected, me))
        return true;
    if (expected == me) {
        // A fault while writing the report: end the process with the default action.
        tf_set_new_signal_handler(signal, nullptr);
        // The signal handler then returns, and a faulting instruction runs again, this time under
        // the default action.
        return false;
    }
    // Another thread is writing the report and will end the process; wait for that.
    for (;;)
        ::pause();
}

} // namespace

// Returns string literals, so it allocates nothing in a signal handler. An unlisted number gives
// an empty string, not null.
const char* tf_signal_name(int signal)
{
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGKILL:
        return "SIGKILL";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGUSR2:
        return "SIGUSR2";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGALRM:
        return "SIGALRM";
    case SIGTERM:
        return "SIGTERM";
    case SIGCHLD:
        return "SIGCHLD";
    case SIGCONT:
        return "SIGCONT";
    case SIGSTOP:
        return "SIGSTOP";
    case SIGTSTP:
        return "SIGTSTP";
    case SIGTTIN:
        return "SIGTTIN";
    case SIGTTOU:
        return "SIGTTOU";
    case SIGURG:
        return "SIGURG";
    case SIGXCPU:
        return "SIGXCPU";
    case SIGXFSZ:
        return "SIGXFSZ";
    case SIGVTALRM:
        return "SIGVTALRM";
    case SIGPROF:
        return "SIGPROF";
    case SIGWINCH:
        return "SIGWINCH";
    case SIGIO:
        return "SIGIO";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "";
    }
}

// An alternate stack belongs to one thread, so this must run on each thread that is to be covered.
void TFInstallAlternateSignalStack()
{
    // Its destructor runs at thread exit and frees the stack made for that thread.
    struct Holder {
        void* memory { nullptr };
        ~Holder()
        {
            if (!memory)
                return;
            // Disable first, unmap second: the kernel must not be left with a stack that is no
            // longer mapped.
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(memory, kAlternateStackSize);
        }
    };
    static thread_local Holder holder;
    if (holder.memory)
        return;
    // An existing stack of 131072 bytes or more is kept; a smaller one is replaced.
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
    // Set only after success, so the destructor never disables a stack that was not installed
    // here.
    holder.memory = memory;
}

void TFInstallCrashHandlers()
{
    const std::string& path = tf_cache_path();
    // Leaves room for the file names appended at crash time, such as "/app_token_sha1.mpack" with
    // its 21 characters.
    if (path.size() + 50 >= kTFCrashPathCapacity) {
        TFLog("**** TestFlight Error: Could not install crash handlers because cache path is too long.\n\ncachePath = \"%s\"",
            path.c_str());
        return;
    }
    tf_set_crash_cache_path(path.c_str());
    tf_backtrace_prepare();
    // Must come before the handlers go in: a new crash writes to the same file name and would
    // replace the last run's report.
    tf_move_current_crash_report_to_old_crashes_folder();

    // A second install gets our own function back as the previous one; keeping it would make
    // TFHandleExceptions call itself.
    std::terminate_handler previous = std::set_terminate(TFHandleExceptions);
    if (!otherExceptionHandler && previous != TFHandleExceptions)
        otherExceptionHandler = previous;

    TFInstallAlternateSignalStack();
    // Every thread the application starts from now on gets its own alternate stack, so that a
    // stack overflow on any of them can still be reported.
    static std::once_flag s_hookOnce;
    // Installing again after an uninstall must not add the hook twice.
    std::call_once(s_hookOnce, [] { ns::Thread::addStartHook(TFInstallAlternateSignalStack); });
    for (int signal : kCaughtSignals) {
        if (signal == SIGPIPE) {
            // An application that ignores SIGPIPE relies on write() returning EPIPE instead.
            struct sigaction current { };
            if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
                continue;
        }
        tf_replace_old_signal_handler(signal, &s_kept[signal], TFSignalHandler);
    }
    tf_set_new_signal_handler(SIGTRAP, TFSignalHandler);
    tf_install_stack_walk_handler();
    TFLog("TestFlight: Crash Handlers are installed");
}

// With true, used while crashing, the signals go to their default actions and the saved handlers
// remain for callKept. With false, the application's handlers are put back and the records
// cleared, ready for another install.
void TFUninstallCrashHandlers(bool toDefault)
{
    for (int signal : kCaughtSignals) {
        if (signal == SIGPIPE) {
            struct sigaction current { };
            if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !isOurs(current))
                continue; // not ours (an ignored SIGPIPE stays ignored)
        }
        if (toDefault || !s_kept[signal].kept)
            tf_set_new_signal_handler(signal, nullptr);
        else
            ::sigaction(signal, &s_kept[signal].action, nullptr);
    }
    tf_set_new_signal_handler(SIGTRAP, nullptr);
    tf_stop_stack_walk_handler();
    if (!toDefault) {
        std::set_terminate(otherExceptionHandler);
        otherExceptionHandler = nullptr;
        for (auto& kept : s_kept)
            kept.kept = false;
    }
}

// The signal raised at the end is blocked while this handler runs, so it takes effect on return,
// when the default action is in force and ends the process with the original signal.
void TFSignalHandler(int signal, siginfo_t* info, void* context)
{
    if (!enterCrash(signal))
        return;
    // The context serves twice: as the starting point of the stack walk and as the source of the
    // registers.
    tf_write_crash_report("signal", tf_signal_name(signal), context, static_cast<const ucontext_t*>(context));
    if (signal != SIGTRAP)
        callKept(signal, info, context);
    ::raise(signal);
}

void TFHandleExceptions()
{
    if (!enterCrash(SIGABRT))
        std::abort();
    // Static to spare the stack; enterCrash admits one thread, so nobody else writes to it.
    static char reason[1024];
    reason[0] = '\0';
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is how the type behind the pointer is found. A name "RangeError" with
            // reason "index 5" becomes "RangeError: index 5"; text beyond 1023 characters is cut.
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
    // There is no signal context here, so the registers are captured on the spot, and the null
    // context below makes the walk start from the current stack.
    ucontext_t registers {};
    getcontext(&registers);
    tf_write_crash_report("exception", reason, nullptr, &registers);
    if (otherExceptionHandler)
        otherExceptionHandler();
    // Reached when there was no earlier handler or it returned. SIGABRT is back at its default by
    // now, so this does not start a second report.
    std::abort();
}
