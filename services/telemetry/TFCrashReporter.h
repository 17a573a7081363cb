#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// Crash capture. When the process dies from an uncaught C++ exception (std::terminate) or a
// fatal signal, the client writes a crash report into "<cache>/backtrace.mpack", tries to send
// it at once over a plain HTTP connection prepared at start-up, and lets the process die as it
// would have without the client (the previous handlers run, the signal is raised again). A
// report that was not sent moves to "<cache>/old_crashes/" at the next installation and goes
// through the normal upload path.
//
// The report is laid out like an event queue file: the start network data, the key "events"
// and an array of two events, "crash" (with "stacktrace", "crashtype", "signal" or
// "exception", "register_state", "image_list") and "session_end" (with the session's "log").
//
// The crashing thread's stack is walked from the signal context; every other thread is asked,
// one at a time, with a real-time signal (SIGRTMIN + 5, when the application leaves it alone) to
// walk its own stack; a thread that does not answer within 200 ms is listed without frames.
//
// Everything that runs while the process is crashing uses system calls on fixed buffers only.
// One atomic guard admits one crashing thread: a second thread that crashes meanwhile waits for
// the first to end the process, and a fault inside the report writing ends it at once.
//
// TFCrashReporter.cpp holds the handlers (installing them, the alternate stacks, the two entry
// points), TFCrashReport.cpp the report (its pieces, every thread's stack, the reports that wait
// for the next launch) and TFCrashNetwork.cpp the crash-time network.

// Installs the handlers (std::set_terminate keeping the previous handler; sigaction with
// SA_SIGINFO | SA_ONSTACK keeping the previous actions; an ignored SIGPIPE stays ignored) and
// an alternate signal stack for the calling thread. A report left by the previous run is moved
// to the old crashes first. Installing twice never keeps our own handler as "previous".
void TFInstallCrashHandlers();
// toDefault: the signals get their default action. Otherwise the kept handlers come back.
void TFUninstallCrashHandlers(bool toDefault);
// Gives the calling thread its own alternate signal stack (once; freed when the thread ends),
// so that a stack overflow on it still reaches the handler. Threads started by the
// telemetry client call it themselves; other threads may.
void TFInstallAlternateSignalStack();

void TFSignalHandler(int signal, siginfo_t* info, void* context);
[[noreturn]] void TFHandleExceptions();

// The report's pieces, in writing order.
int tf_crash_report_start(const char* path);
// Without a signal context the stack opens at the caller, after skipFrames more of its callers.
void testflight_backtrace(int fd, void* signalContext, int skipFrames = 0);
void tf_crash_report_finish(int fd);
// Moves "backtrace.mpack" into "old_crashes" under a new "<UUID>.crash.mpack" name.
void tf_move_current_crash_report_to_old_crashes_folder();
// Removes the waiting reports that are marked sent and uploads the others (after take-off).
void TFSendOldCrashReports();

// The symbolic name of a signal ("SIGSEGV"), or "" for an unknown one.
const char* tf_signal_name(int signal);

// Crash-time network. TFSetUpCrashSafeNetworking writes the token's digest and prepares the
// socket on a background queue; tf_send_crash_report connects and posts the report.
void TFSetUpCrashSafeNetworking(const std::string& applicationToken);
// Writes "<cache>/app_token_sha1.mpack" (the token's digest as a raw) and returns the digest.
std::string tf_write_app_token_digest(const std::string& applicationToken);
void TFCreateCrashSocket(const std::string& tokenDigestHex);
int tf_send_crash_report(int fd, const char* cachePath);
bool tf_send_crash_report_through_socket(int socket, int fd, const char* tokenDigestHex);
// Feeds one zero-terminated piece of the reply; true when reading may stop.
bool tf_check_crash_report_through_socket_response(const char* piece);
// The verdict of the reply parser since the last request.
bool tf_crash_report_response_ok();
void tf_reset_crash_report_response_parser();
