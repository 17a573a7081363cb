/*
 * Writes log lines to stderr and, while a Capture exists, collects the message texts in it. The
 * printf-style functions format their arguments first and then end in logMessage, which holds one
 * process-wide mutex while it captures and writes. That mutex also guards the process name and the
 * chain of captures, so the functions ending in Locked and Capture::append expect it to be held
 * already. The debug switch is a separate atomic, checked before any formatting.
 */
#include <foundation/Log.h>

#include <foundation/Clock.h>
#include <foundation/Date.h>
#include <foundation/Thread.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace ns {

namespace {

// Allocated once and never destroyed, so static destructors that log during exit still find a live
// mutex.
std::mutex& logMutex()
{
    static auto* s_mutex = new std::mutex();
    return *s_mutex;
}

// Guarded by logMutex().
std::string* s_processName = nullptr;
// The newest capture, head of a list linked through m_previous. The captures are not owned here;
// each one unlinks itself when it ends.
Log::Capture* s_capture = nullptr;

// Debug lines: -1 until ULVENKA_DEBUG is read, then 0 (off) or 1 (on).
std::atomic<int> s_debug { -1 };

bool debugRequestedByEnvironment()
{
    const char* value = std::getenv("ULVENKA_DEBUG");
    return value && *value && std::string_view(value) != "0";
}

std::string defaultProcessName() { return program_invocation_short_name ? program_invocation_short_name : "ulvenka"; }

std::string formatArguments(const char* format, va_list arguments)
{
    va_list copy;
    // vsnprintf uses up the list it is given, so the first try gets a copy and `arguments` stays
    // fresh for a second pass.
    va_copy(copy, arguments);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // If formatting fails, the raw format string is logged instead of losing the message.
    if (length < 0)
        return format;
    // The length excludes the terminator: 511 characters fit in the buffer, 512 need the second
    // pass.
    if (static_cast<std::size_t>(length) < sizeof small)
        return std::string(small, static_cast<std::size_t>(length));
    // One byte more for the terminator that vsnprintf writes; resize drops it again.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(result.data(), result.size(), format, arguments);
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::string processNameLocked() { return s_processName ? *s_processName : defaultProcessName(); }

std::string formatLineLocked(std::string_view message)
{
    // The clock counts from the reference date of Date, so the constant shifts it to Unix time. A
    // time of 1000.25 then splits into second 1000 and 250 milliseconds.
    double unixTime = Date::kTimeIntervalSince1970 + Clock::now();
    double whole = std::floor(unixTime);
    auto milliseconds = static_cast<int>((unixTime - whole) * 1000);
    auto seconds = static_cast<std::time_t>(whole);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[160];
    // A very long process name can cut the prefix short at 159 characters. The message is appended
    // separately, so it is never truncated.
    std::snprintf(prefix, sizeof prefix, "%s.%03d %s[%d:%llu] ", stamp, milliseconds, processNameLocked().c_str(),
        static_cast<int>(getpid()), static_cast<unsigned long long>(Thread::currentId()));
    std::string line(prefix);
    line.append(message);
    return line;
}

} // namespace

void log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logv(format, arguments);
    va_end(arguments);
}

void logv(const char* format, va_list arguments) { logMessage(formatArguments(format, arguments)); }

void logMessage(std::string_view message)
{
    // The mutex is not recursive: nothing called while it is held may log.
    std::lock_guard lock(logMutex());
    bool echo = true;
    if (s_capture) {
        s_capture->append(message);
        // The newest capture alone decides about stderr, even if an outer one asked for echo.
        echo = s_capture->m_echo == Log::Capture::Echo::Yes;
    }
    if (!echo)
        return;
    std::string line = formatLineLocked(message);
    line.push_back('\n');
    // The newline is already in the buffer, so the whole line goes out in one call.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void logDebug(const char* format, ...)
{
    // Checked first, so a switched-off debug line costs no formatting.
    if (!Log::debugEnabled())
        return;
    va_list arguments;
    va_start(arguments, format);
    logMessage(formatArguments(format, arguments));
    va_end(arguments);
}

void logDebugMessage(std::string_view message)
{
    if (Log::debugEnabled())
        logMessage(message);
}

bool Log::debugEnabled()
{
    // Relaxed order is enough because the flag guards no other data. Threads that meet -1 together
    // may each read the environment.
    int state = s_debug.load(std::memory_order_relaxed);
    if (state < 0) {
        state = debugRequestedByEnvironment() ? 1 : 0;
        s_debug.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

// nullopt stores -1, which makes the next debugEnabled() read the environment again.
void Log::setDebugEnabled(std::optional<bool> enabled) { s_debug.store(enabled ? (*enabled ? 1 : 0) : -1, std::memory_order_relaxed); }

void Log::setProcessName(std::string name)
{
    std::lock_guard lock(logMutex());
    if (!s_processName)
        s_processName = new std::string();
    *s_processName = std::move(name);
}

std::string Log::processName()
{
    std::lock_guard lock(logMutex());
    return processNameLocked();
}

std::string Log::formatLine(std::string_view message)
{
    std::lock_guard lock(logMutex());
    return formatLineLocked(message);
}

Log::Capture::Capture(Echo echo)
    : m_echo(echo)
{
    std::lock_guard lock(logMutex());
    m_previous = s_capture;
    s_capture = this;
}

Log::Capture::~Capture()
{
    std::lock_guard lock(logMutex());
    // Captures end in reverse order of creation; unlink this one wherever it is.
    if (s_capture == this) {
        s_capture = m_previous;
        return;
    }
    // Not the newest: find the capture that points to this one and bypass it. With the chain C, B,
    // A, ending B links C to A.
    for (auto* capture = s_capture; capture; capture = capture->m_previous) {
        if (capture->m_previous == this) {
            capture->m_previous = m_previous;
            return;
        }
    }
}

// Returns a copy, so the caller can go through it while other threads keep logging.
std::vector<std::string> Log::Capture::lines() const
{
    std::lock_guard lock(logMutex());
    return m_lines;
}

// The fragment must lie within a single message; text spread over two is not found.
bool Log::Capture::contains(std::string_view fragment) const
{
    std::lock_guard lock(logMutex());
    for (auto& line : m_lines) {
        if (line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

void Log::Capture::clear()
{
    std::lock_guard lock(logMutex());
    m_lines.clear();
}

// Called with logMutex() held. Stores a copy, since the view may not outlive the call.
void Log::Capture::append(std::string_view message) { m_lines.emplace_back(message); }

} // namespace ns
