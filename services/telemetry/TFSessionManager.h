#pragma once

#include <telemetry/TFEventManager.h>
#include <telemetry/TFSessionFiles.h>

#include <foundation/Error.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/Value.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TFLogManager;
class TFTimer;
class TFURLConnectionOperation;

// The telemetry session: one run of the application in the foreground, or several runs joined
// when the application comes back within the keep-alive time.
//
// States: no session yet (no identifier) -> in session (inSession, persist timer running,
// handshake sent) -> ended (identifier kept, last end time set) -> continued (same identifier,
// new fragment, no "session_start") when the next start comes within the keep-alive time, or
// replaced by a new session. Every event gets the session record (identifier, start, timestamp,
// duration, fragment times) and the next sequence number. What is known about the running
// session is saved in the session info files, so a session cut short by a kill or a crash is
// still ended at the next launch (endOldSessions).
//
// The handshake asks the service whether the token is known and what may be sent; the answer
// is kept as the permissions ("permissions.mpack"), all on until a first answer says otherwise.
//
// Everything runs on the telemetry queue, except endOldSessions, which starts elsewhere and
// hands its work to the queue.
class TFSessionManager {
public:
    struct Permissions {
        bool applicationTokenValid { true };
        bool sendsCheckpoints { true };
        bool sendsLogs { true };
        bool sendsCrashes { true };
    };
    using AddOperation = std::function<void(std::shared_ptr<TFURLConnectionOperation>)>;

    static TFSessionManager& sharedSessionManager();
    // For tests: files under cachePath, uploads through sender, requests through addOperation.
    TFSessionManager(std::string cachePath, TFLogManager& logManager, TFEventManager::Sender sender = {}, AddOperation addOperation = {});
    ~TFSessionManager();
    TFSessionManager(const TFSessionManager&) = delete;
    TFSessionManager& operator=(const TFSessionManager&) = delete;

    void setApplicationToken(const std::optional<std::string>& token);
    [[nodiscard]] const std::optional<std::string>& baseURL() const { return m_url; }

    void startSession(bool manual);
    void endSession(bool manual);
    // Ends the sessions that earlier runs left unfinished (at most five per run).
    void endOldSessions();
    void endOldSessionsNow(const std::set<std::string>& sessionIDs, const std::set<std::string>& logIDs);
    [[nodiscard]] std::set<std::string> sessionIDsWithOldSavedSessionInformation(const std::optional<std::string>& currentSessionID);

    void checkpointHit(const std::optional<std::string>& name, const std::optional<ns::Value>& parameters);
    void respondToFeedback(const std::string& text, const std::string& feedbackType);
    void respondToFeedbackCustom(const std::optional<std::string>& text);
    void recordEvent(const std::string& type, const std::optional<ns::Value::Dictionary>& pairs = std::nullopt, bool highPriority = false);
    void sendOldCrashReport(const std::string& path);

    [[nodiscard]] ns::Value::Dictionary currentSessionInformation() const;
    void doApiHandshake();
    void finishedHandshake(const std::optional<std::vector<std::uint8_t>>& data, const std::optional<ns::Error>& error);

    [[nodiscard]] double sessionKeepAliveTimeout() const;
    void setSessionKeepAliveTimeout(double seconds) { m_sessionKeepAliveTimeout = seconds; }
    [[nodiscard]] bool sendLogOnlyOnCrash() const { return m_sendLogOnlyOnCrash; }
    void setSendLogOnlyOnCrash(bool on) { m_sendLogOnlyOnCrash = on; }
    [[nodiscard]] bool shouldSendLogs() const;
    [[nodiscard]] const Permissions& permissions() const { return m_permissions; }
    [[nodiscard]] bool inSession() const { return m_inSession; }
    [[nodiscard]] const std::optional<std::string>& sessionID() const { return m_sessionID; }
    [[nodiscard]] std::uint32_t nextSeqNumber() const { return m_nextSeqNumber; }
    [[nodiscard]] const std::shared_ptr<TFEventManager>& eventManager() const { return m_eventManager; }
    [[nodiscard]] std::size_t eventsRecordedOutOfSessionCount() const { return m_eventsRecordedOutOfSession.size(); }

    [[nodiscard]] std::string sessionFilePath(const std::string& name, const std::string& extension) const;
    void saveLastSessionInformation();
    void saveEndSessionInformation();
    [[nodiscard]] std::optional<ns::Value::Dictionary> savedEndSessionInformation(const std::string& sessionID) const;
    void deleteSavedEndSessionInformation(const std::string& sessionID) const;

    [[nodiscard]] static double unixTime();

private:
    void loadPermissions();
    void savePermissions() const;
    std::uint32_t useSeqNumber() { return m_nextSeqNumber++; }
    // Queues a session end record, with the session's log when allowed; returns whether the
    // saved session files may go.
    void enqueueSessionEnd(ns::Value::Dictionary record, const std::string& sessionID, bool inAHurry);

    std::string m_cachePath;
    TFLogManager& m_logManager;
    AddOperation m_addOperation;
    std::optional<std::string> m_appToken;
    std::optional<std::string> m_url;
    double m_tfSessionKeepAliveTimeout { 30.0 };
    double m_sessionKeepAliveTimeout { -1.0 };
    double m_startTime { 0 };
    double m_fragmentStartTime { 0 };
    double m_lastSessionEndTime { 0 };
    Permissions m_permissions;
    std::shared_ptr<TFTimer> m_persistSessionTimer;
    std::shared_ptr<TFEventManager> m_eventManager;
    std::vector<ns::Value> m_eventsRecordedOutOfSession;
    std::atomic<bool> m_sendLogOnlyOnCrash { false };
    std::uint32_t m_nextSeqNumber { 0 };
    bool m_inSession { false };
    std::optional<std::string> m_sessionID;
};
