/*
 * Sends each log line to as many as three places, the session's log file, the system log and
 * standard error, and later copies a session's log into an upload. The session, the switches and
 * the open log are used on one serial queue, which takes the place of a lock and keeps the lines
 * in order. Callers reach it synchronously or asynchronously. Code already running on the queue
 * must use the asynchronous way, since a synchronous call would wait for itself.
 */
#include <telemetry/TFLogManager.h>

#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/Clock.h>
#include <foundation/Date.h>
#include <foundation/DispatchQueue.h>
#include <foundation/Log.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// 16 MiB, for both files of a session together.
constexpr std::uintmax_t kLargestLogBytes = 16777216;
// 64 KiB; applies only when the caller is in a hurry.
constexpr std::uintmax_t kLargestHurriedLogBytes = 65536;

double unixNow() { return ns::Date::now().timeIntervalSince1970(); }

long threadNumber() { return static_cast<long>(::syscall(SYS_gettid)); }

// A session may have only one of its two files, so a missing one counts as empty.
std::uintmax_t sizeOrZero(const std::string& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

} // namespace

TFLogManager& TFLogManager::sharedManager()
{
    // Never destroyed: other parts log until the very end of the process.
    static TFLogManager* manager = new TFLogManager(tf_cache_path());
    return *manager;
}

TFLogManager::TFLogManager(std::string cachePath)
    : m_cachePath(std::move(cachePath))
    , m_queue(ns::DispatchQueue::serial(std::string(kTFKeyPrefix) + ".TFLogManager"))
{
    m_remoteLog.uncompressed_file = -1;
    m_remoteLog.path_set = -1;
}

TFLogManager::~TFLogManager()
{
    // Queued work uses this object, so it has to finish before the log is closed and the members
    // go away.
    drain();
    if (m_sessionID)
        tf_remote_log_info_close(&m_remoteLog);
}

void TFLogManager::drain()
{
    // The queue is serial, so this empty block runs only after everything queued before it.
    m_queue->sync([] {});
}

void TFLogManager::setCurrentSessionID(std::optional<std::string> sessionID)
{
    m_queue->async([this, sessionID = std::move(sessionID)] {
        // Setting the same session again leaves its log open. An empty ID closes the current log
        // and ends remote logging.
        if (sessionID == m_sessionID)
            return;
        if (m_sessionID)
            tf_remote_log_info_close(&m_remoteLog);
        m_sessionID = sessionID;
        if (!m_sessionID)
            return;
        // Remembered so that sessionIDsWithOldLogs can leave out the sessions of this run.
        m_newSessionIDs.push_back(*m_sessionID);
        tf_remote_log_info_init(&m_remoteLog, m_cachePath.c_str(), m_sessionID->c_str());
        tf_remote_log_info_open(&m_remoteLog);
    });
}

void TFLogManager::setLogToConsole(bool on)
{
    m_queue->async([this, on] { m_logToConsole = on; });
}

void TFLogManager::setLogToSTDERR(bool on)
{
    m_queue->async([this, on] { m_logToSTDERR = on; });
}

void TFLogManager::log(const std::string& message)
{
    double now = unixNow();
    long thread = threadNumber();
    // The time and thread were taken before the switch to the queue, so that the line describes
    // the caller. Capturing by reference works because sync waits.
    m_queue->sync([&] { writeLine(message, now, thread); });
}

void TFLogManager::logAsync(const std::string& message)
{
    double now = unixNow();
    long thread = threadNumber();
    // Copies everything, because the caller may have returned before the block runs.
    m_queue->async([this, message, now, thread] { writeLine(message, now, thread); });
}

void TFLogManager::writeLine(const std::string& message, double unixTime, long thread)
{
    if (m_sessionID) {
        int result = tf_log_remote(&m_remoteLog, message.c_str(), static_cast<std::int32_t>(std::trunc(unixTime)));
        // The flag is set before the failure is logged. That message passes through writeLine too,
        // and without the flag each failure would queue another one forever. Each destination has
        // its own flag, so each reports once.
        if (result != 0 && !m_reportedRemoteFailure) {
            m_reportedRemoteFailure = true;
            logAsync("**** TestFlight: Remote Logging Failed with errno " + std::to_string(result));
        }
    }
    if (m_logToConsole) {
        int result = tf_log_console(message.c_str());
        if (result != 0 && !m_reportedConsoleFailure) {
            m_reportedConsoleFailure = true;
            logAsync("**** TestFlight: Console Logging Failed with errno " + std::to_string(result));
        }
    }
    if (m_logToSTDERR) {
        int result = tf_log_STDERR(message.c_str(), unixTime, thread);
        if (result != 0 && !m_reportedSTDERRFailure) {
            m_reportedSTDERRFailure = true;
            logAsync("**** TestFlight: STDERR Logging Failed with errno " + std::to_string(result));
        }
    }
}

std::string TFLogManager::pathForSessionID(const std::string& sessionID) const { return m_cachePath + "/logs/" + sessionID; }

bool TFLogManager::writeLogFor(const std::string& sessionID, int fd, bool inAHurry, int* bytesWritten)
{
    bool result = false;
    m_queue->sync([&] {
        // Set first, so that the early return below also reports zero bytes.
        if (bytesWritten)
            *bytesWritten = 0;
        std::string base = pathForSessionID(sessionID);
        std::uintmax_t size = sizeOrZero(base + ".ulog") + sizeOrZero(base + ".zlog");
        // An oversized log is deleted and replaced by a new one that holds just the notice, which
        // is then sent in its place. A 10 MiB ".ulog" with a 7 MiB ".zlog" is over the limit.
        if (size > kLargestLogBytes) {
            internalDeleteLogFor(sessionID);
            static constexpr const char* kNotice
                = "TestFlight: Your log file was larger than 16MB. TestFlight does not support sending log files of this size.";
            auto seconds = static_cast<std::int32_t>(std::trunc(unixNow()));
            if (m_sessionID == sessionID) {
                // The open log is the one just removed: start it afresh, so that later lines of
                // this session go to the new file rather than to a deleted one.
                tf_remote_log_info_close(&m_remoteLog);
                tf_remote_log_info_init(&m_remoteLog, m_cachePath.c_str(), sessionID.c_str());
                tf_remote_log_info_open(&m_remoteLog);
                tf_log_remote(&m_remoteLog, kNotice, seconds);
            } else {
                // This session is not the current one, so a separate record is used and the open
                // log is left alone.
                tf_remote_log_info record {};
                tf_remote_log_info_init(&record, m_cachePath.c_str(), sessionID.c_str());
                tf_remote_log_info_open(&record);
                tf_log_remote(&record, kNotice, seconds);
                tf_remote_log_info_close(&record);
            }
        } else if (inAHurry && size > kLargestHurriedLogBytes) {
            // Leaves only the block, with the result still false and the log kept. A hurried
            // caller gets no log between 64 KiB and 16 MiB, but above that it does get the short
            // notice.
            return;
        }
        result = tf_remote_log_finalize_to_file_safe(m_cachePath.c_str(), sessionID.c_str(), fd, false, bytesWritten) == 0;
    });
    return result;
}

std::set<std::string> TFLogManager::sessionIDsWithOldLogs()
{
    std::set<std::string> result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_cachePath + "/logs", error)) {
        std::string name = entry.path().filename().string();
        // The name needs at least one character before the extension: "abc.ulog" gives "abc",
        // while a bare ".ulog" is skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".ulog") != 0)
            continue;
        std::string id = name.substr(0, name.size() - 5);
        if (tf_is_safe_deleted(entry.path().c_str()) == 0)
            deleteLogFor(id);
        else
            result.insert(id);
    }
    // The list of new sessions belongs to the queue, so it is read there.
    m_queue->sync([&] {
        for (const auto& id : m_newSessionIDs)
            result.erase(id);
    });
    return result;
}

void TFLogManager::deleteLogFor(const std::string& sessionID)
{
    m_queue->async([this, sessionID] { internalDeleteLogFor(sessionID); });
}

// Must run on the queue. Errors are ignored, so a file that doesn't exist does no harm.
void TFLogManager::internalDeleteLogFor(const std::string& sessionID)
{
    std::error_code error;
    std::string base = pathForSessionID(sessionID);
    std::filesystem::remove(base + ".ulog", error);
    std::filesystem::remove(base + ".zlog", error);
}

int tf_log_console(const char* message)
{
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(nullptr, LOG_NDELAY, LOG_USER); });
    ::syslog(LOG_NOTICE, "%s\n", message);
    // syslog returns nothing, so there is no failure to pass on.
    return 0;
}

int tf_log_STDERR(const char* message, double unixTime, long thread)
{
    static std::once_flag prepared;
    static std::string processName;
    static char pid[32];
    // The process name and number are looked up once and reused for every line.
    std::call_once(prepared, [] {
        processName = ns::Log::processName();
        tf_itoa(static_cast<long>(::getpid()), pid);
    });
    std::time_t seconds = static_cast<std::time_t>(std::floor(unixTime));
    // The fraction of the second in thousandths: a time ending in .25 is printed as ":250".
    int milliseconds = static_cast<int>((unixTime - std::floor(unixTime)) * 1000.0);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char date[64];
    std::size_t length = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(date + length, sizeof date - length, ":%03d", milliseconds);
    char threadText[32];
    tf_itoa(thread, threadText);
    const char* pieces[] = { date, " ", processName.c_str(), "[", pid, ":", threadText, "] ", message, "\n" };
    iovec vectors[10];
    for (int i = 0; i < 10; ++i) {
        vectors[i].iov_base = const_cast<char*>(pieces[i]);
        vectors[i].iov_len = tf_strlen(pieces[i]);
    }
    // One call for all ten pieces, instead of ten writes between which other output could slip in.
    if (::writev(2, vectors, 10) == -1)
        return errno;
    return 0;
}

void TFLogPreFormatted(const std::string& message) { TFLogManager::sharedManager().log(message); }

void TFLogv(const char* format, va_list arguments)
{
    va_list copy;
    // Measuring the length uses up an argument list, so it works on a copy and leaves the original
    // for the real formatting.
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::string message(static_cast<std::size_t>(length), '\0');
    // The extra byte is for the terminating zero, which lands on the string's own: "abc" has
    // length 3 and needs 4.
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    TFLogPreFormatted(message);
}

void TFLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    TFLogv(format, arguments);
    va_end(arguments);
}
