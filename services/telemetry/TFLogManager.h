#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <telemetry/TFRemoteLog.h>

namespace ns {
class DispatchQueue;
}

// Every message of the telemetry client goes through TFLog to the one TFLogManager, which
// writes it to up to three destinations: the system log (syslog, notice level), standard error
// and the remote log of the current telemetry session (the session log files, see
// TFRemoteLog.h). All state lives on the log queue; log() waits for its line, logAsync() does
// not. The crash handler reads the log files directly, without the queue.
class TFLogManager {
public:
    static TFLogManager& sharedManager();

    // Switches the remote log to the session (nothing for nullopt); asynchronous.
    void setCurrentSessionID(std::optional<std::string> sessionID);
    void setLogToConsole(bool on);
    void setLogToSTDERR(bool on);
    void log(const std::string& message);
    void logAsync(const std::string& message);

    [[nodiscard]] std::string pathForSessionID(const std::string& sessionID) const;
    // Appends the session's finalised log (a raw of its two files) at the descriptor's position.
    // A log above 16 MB is replaced by a one-line notice first; in a hurry a log above 64 KB is
    // refused. The byte count receives the bytes written (0 for none, -1 after a failed write).
    bool writeLogFor(const std::string& sessionID, int fd, bool inAHurry, int* bytesWritten);
    // Identifiers whose logs wait from earlier runs (logs marked sent are deleted instead).
    [[nodiscard]] std::set<std::string> sessionIDsWithOldLogs();
    void deleteLogFor(const std::string& sessionID);
    void internalDeleteLogFor(const std::string& sessionID);

    [[nodiscard]] bool logCheckpoints() const { return m_logCheckpoints; }
    void setLogCheckpoints(bool on) { m_logCheckpoints = on; }

    // For tests: the log files live under this cache folder (default: tf_cache_path()).
    explicit TFLogManager(std::string cachePath);
    ~TFLogManager();
    TFLogManager(const TFLogManager&) = delete;
    TFLogManager& operator=(const TFLogManager&) = delete;

    // Waits until everything queued so far has run. For tests.
    void drain();

private:
    void writeLine(const std::string& message, double unixTime, long threadNumber);

    std::string m_cachePath;
    std::shared_ptr<ns::DispatchQueue> m_queue;
    std::optional<std::string> m_sessionID;
    std::vector<std::string> m_newSessionIDs;
    bool m_logToConsole { true };
    bool m_logToSTDERR { true };
    std::atomic<bool> m_logCheckpoints { true };
    tf_remote_log_info m_remoteLog {};
    bool m_reportedRemoteFailure { false };
    bool m_reportedConsoleFailure { false };
    bool m_reportedSTDERRFailure { false };
};

void TFLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TFLogv(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void TFLogPreFormatted(const std::string& message);

// Destinations, as plain functions.
int tf_log_console(const char* message);
int tf_log_STDERR(const char* message, double unixTime, long threadNumber);
