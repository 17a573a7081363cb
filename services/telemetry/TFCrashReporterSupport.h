#pragma once

// What the crash reporter's files share (handlers, report, crash-time network); not for other
// users. Everything here is safe to use while the process is crashing.

#include <cstddef>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

inline constexpr std::size_t kTFCrashPathCapacity = 1024;

// The kernel's id of the calling thread.
inline long tf_current_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// The cache folder, copied into a fixed buffer at installation so that the crash path reads it
// without allocating. The caller checks that it fits.
void tf_set_crash_cache_path(const char* path);

// The real-time signal that asks another thread to walk its own stack. Installed only when the
// application leaves that signal alone; stopping leaves it ignored.
void tf_install_stack_walk_handler();
void tf_stop_stack_walk_handler();

// The one report writer both handlers end in: writes "<cache>/backtrace.mpack" for a crash of
// the given type ("signal" with the signal's name, "exception" with its reason), takes the
// handlers down and sends the report before any previous handler runs, since that handler may
// well end the process itself. Without a signal context the caller's own frame opens the stack.
void tf_write_crash_report(const char* crashType, const char* detail, void* signalContext, const ucontext_t* registers);
