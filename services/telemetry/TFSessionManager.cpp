/*
 * Runs the life of a session: it starts or continues one, stamps events with its data, saves its
 * state to disk and queues its end together with the log. Each start also sends a handshake, whose
 * reply sets the permissions that decide which events and logs are kept. The session state is used
 * on the telemetry queue, where the periodic save runs as well. Sessions that never ended properly
 * are rebuilt from their saved files and ended later, so the files must be removed once an end no
 * longer needs them.
 */
#include <telemetry/TFSessionManager.h>

#include <telemetry/TFAppUpdater.h>
#include <telemetry/TFApplicationInformation.h>
#include <telemetry/TFCrypto.h>
#include <telemetry/TFDeviceInfo.h>
#include <telemetry/TFFiles.h>
#include <telemetry/TFLogManager.h>
#include <telemetry/TFMessagePack.h>
#include <telemetry/TFNetworkManager.h>
#include <telemetry/TFService.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TFTimer.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/Bundle.h>
#include <foundation/Date.h>
#include <foundation/DispatchQueue.h>
#include <foundation/URL.h>
#include <foundation/URLRequest.h>
#include <foundation/UserDefaults.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Time between periodic saves of a running session. An end rebuilt from disk after a crash reports
// the duration of the last save, so it can fall short by about this much.
constexpr double kPersistIntervalSeconds = 30.0;
constexpr std::size_t kMostOldSessionsPerRun = 5;

std::string firstSessionKey() { return std::string(kTFKeyPrefix) + ".had-first-session"; }

// A missing key or a value of another type reads as false, so a permission has to be granted
// explicitly.
bool numberIsTrue(const ns::Value& v) { return v.isNumber() && v.toBool(); }

} // namespace

TFSessionManager& TFSessionManager::sharedSessionManager()
{
    // Lives for the process.
    static TFSessionManager* manager = new TFSessionManager(tf_cache_path(), TFLogManager::sharedManager());
    return *manager;
}

// The last two arguments replace how events and requests leave the client. Without an
// addOperation, requests go to the shared network manager. The permissions of the previous run are
// loaded here and stay in force until a new handshake answers.
TFSessionManager::TFSessionManager(std::string cachePath, TFLogManager& logManager, TFEventManager::Sender sender,
    AddOperation addOperation)
    : m_cachePath(std::move(cachePath))
    , m_logManager(logManager)
    , m_addOperation(std::move(addOperation))
{
    if (!m_addOperation) {
        m_addOperation = [](std::shared_ptr<TFURLConnectionOperation> operation) {
            TFNetworkManager::sharedManager().addNetworkOperation(std::move(operation));
        };
    }
    loadPermissions();
    m_eventManager = TFEventManager::eventManagerWithQueueKey("events", std::nullopt, m_cachePath, std::move(sender));
}

TFSessionManager::~TFSessionManager()
{
    // The timer's callback captures this, so it must not fire after the object is gone.
    if (m_persistSessionTimer)
        m_persistSessionTimer->invalidate();
}

double TFSessionManager::unixTime() { return ns::Date::now().timeIntervalSince1970(); }

// Only sets addresses: the token is not checked until startSession sends the handshake. Without a
// configured service the event manager's URL is cleared too.
void TFSessionManager::setApplicationToken(const std::optional<std::string>& token)
{
    m_appToken = token;
    m_url = TFService::baseURL(token ? TFCrypto::sha1(*token) : std::string());
    m_eventManager->setUrl(m_url ? std::optional<std::string>(*m_url + "flightdeck/1.0/sessions.mpack") : std::nullopt);
}

// A value of -1 means that the application set no timeout of its own, and the one from the
// handshake applies. Any other value, 0 included, overrides the service's.
double TFSessionManager::sessionKeepAliveTimeout() const
{
    return m_sessionKeepAliveTimeout != -1.0 ? m_sessionKeepAliveTimeout : m_tfSessionKeepAliveTimeout;
}

bool TFSessionManager::shouldSendLogs() const { return !m_sendLogOnlyOnCrash && m_permissions.sendsLogs; }

void TFSessionManager::loadPermissions()
{
    auto saved = TFMessagePack::unpackFile(m_cachePath + "/permissions.mpack");
    if (!saved || !saved->isDictionary()) {
        // Without a readable file the permissions fall back to their defaults.
        m_permissions = Permissions {};
        return;
    }
    m_permissions.applicationTokenValid = numberIsTrue((*saved)["valid"]);
    m_permissions.sendsCheckpoints = numberIsTrue((*saved)["send_checkpoints"]);
    m_permissions.sendsCrashes = numberIsTrue((*saved)["send_crashes"]);
    m_permissions.sendsLogs = numberIsTrue((*saved)["send_logs"]);
}

void TFSessionManager::savePermissions() const
{
    ns::Value::Dictionary d;
    d.set("valid", ns::Value(m_permissions.applicationTokenValid ? 1 : 0));
    d.set("send_checkpoints", ns::Value(m_permissions.sendsCheckpoints ? 1 : 0));
    d.set("send_crashes", ns::Value(m_permissions.sendsCrashes ? 1 : 0));
    d.set("send_logs", ns::Value(m_permissions.sendsLogs ? 1 : 0));
    tf_write_file_atomically(m_cachePath + "/permissions.mpack", TFMessagePack::pack(ns::Value(d)));
}

// Empty when there is no session. The times are computed at the call, so each record carries the
// duration up to that moment.
ns::Value::Dictionary TFSessionManager::currentSessionInformation() const
{
    ns::Value::Dictionary d;
    if (!m_sessionID)
        return d;
    double now = unixTime();
    d.set("session_id", ns::Value(*m_sessionID));
    d.set("start_time", ns::Value(m_startTime));
    d.set("timestamp", ns::Value(now));
    d.set("duration", ns::Value(now - m_startTime));
    // The exact comparison of doubles works because a new session sets both fields from the same
    // reading of the clock. They differ only after a continuation, and only then are the
    // fragment's values added.
    if (m_fragmentStartTime != m_startTime) {
        d.set("fragment_start_time", ns::Value(m_fragmentStartTime));
        d.set("fragment_duration", ns::Value(now - m_fragmentStartTime));
    }
    return d;
}

void TFSessionManager::startSession(bool manual)
{
    m_inSession = true;
    double now = unixTime();
    m_fragmentStartTime = now;
    // A start soon after the last end continues that session. With an end at 1000 and a timeout of
    // 30, a start at 1030 keeps the identifier and start time, while one at 1031 opens a new
    // session. The fragment start set above moves in both cases.
    if (m_sessionID && now <= m_lastSessionEndTime + sessionKeepAliveTimeout()) {
        saveEndSessionInformation();
        // Events recorded between the fragments belong to this session; once queued they are
        // gone from the list, so a later continuation does not queue them again.
        for (const auto& record : m_eventsRecordedOutOfSession)
            m_eventManager->enqueueObject(record);
        m_eventsRecordedOutOfSession.clear();
    } else {
        m_startTime = now;
        m_sessionID = TFCrypto::newUUIDString();
        m_nextSeqNumber = 0;
        ns::Value::Dictionary pairs;
        if (manual)
            pairs.set("manual", ns::Value(true));
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        bool first = !defaults.boolForKey(firstSessionKey());
        if (first)
            pairs.set("first_session", ns::Value(true));
        // The very first session_start is sent with high priority, because recordEvent would
        // otherwise drop it: the token is not confirmed before the first handshake has been
        // answered.
        recordEvent("session_start", pairs, first);
        if (first) {
            // Set after the event was recorded, so an interruption in between repeats the
            // first_session mark instead of losing it.
            defaults.setBool(firstSessionKey(), true);
            defaults.synchronize();
        }
    }
    saveLastSessionInformation();
    doApiHandshake();
    // A session may be started again without having been ended; the old timer has to stop before
    // its replacement is created.
    if (m_persistSessionTimer)
        m_persistSessionTimer->invalidate();
    m_persistSessionTimer
        = TFTimer::initWithInterval(kPersistIntervalSeconds, tf_dispatch_queue(), [this] { saveEndSessionInformation(); });
}

// Builds the event from the current session data and then queues it or, between fragments, holds
// it back in memory until a session is continued. Without a confirmed token the event is dropped
// before it takes a sequence number, unless it has high priority.
void TFSessionManager::recordEvent(const std::string& type, const std::optional<ns::Value::Dictionary>& pairs, bool highPriority)
{
    if (!m_permissions.applicationTokenValid && !highPriority)
        return;
    ns::Value::Dictionary record = currentSessionInformation();
    record.set("type", ns::Value(type));
    record.set("sequence_number", ns::Value(static_cast<std::int64_t>(useSeqNumber())));
    if (pairs) {
        // The caller's pairs go in last, so a key such as "type" or "timestamp" among them would
        // replace the value set above.
        for (const auto& [key, value] : *pairs)
            record.set(key, value);
    }
    saveEndSessionInformation();
    ns::Value event { std::move(record) };
    if (m_inSession)
        m_eventManager->enqueueObject(event, highPriority);
    else
        m_eventsRecordedOutOfSession.push_back(std::move(event));
}

void TFSessionManager::checkpointHit(const std::optional<std::string>& name, const std::optional<ns::Value>& parameters)
{
    if (!m_permissions.sendsCheckpoints) {
        TFLog("TestFlight: checkpoint permission denied");
        return;
    }
    if (!name) {
        TFLog("TestFlight: checkpoint is nil unable to send to TestFlight");
        return;
    }
    if (name->empty()) {
        TFLog("TestFlight: checkpoint is empty unable to send to TestFlight");
        return;
    }
    ns::Value::Dictionary pairs;
    pairs.set("checkpoint_id", ns::Value(*name));
    if (parameters)
        pairs.set("parameters", *parameters);
    recordEvent("checkpoint", pairs);
}

void TFSessionManager::respondToFeedback(const std::string& text, const std::string& feedbackType)
{
    ns::Value::Dictionary pairs;
    pairs.set("feedback_text", ns::Value(text));
    recordEvent(feedbackType, pairs);
}

void TFSessionManager::respondToFeedbackCustom(const std::optional<std::string>& text)
{
    if (!text) {
        TFLog("TestFlight: Custom Feedback was nil");
        return;
    }
    TFLog("TestFlight: Submitting custom feedback: %s", text->c_str());
    respondToFeedback(*text, "feedback_custom");
}

std::string TFSessionManager::sessionFilePath(const std::string& name, const std::string& extension) const
{
    return m_cachePath + "/" + kTFSessionInfoFolder + "/" + name + "." + extension;
}

// Writes the three files that tf_session_pack_event_start_safe reads. They must be renewed at
// every start, continuations included, or an event written from them would name the previous
// session or fragment.
void TFSessionManager::saveLastSessionInformation()
{
    if (!m_sessionID)
        return;
    std::error_code error;
    std::filesystem::create_directories(m_cachePath + "/" + kTFSessionInfoFolder, error);
    tf_write_file_atomically(sessionFilePath("last_session_id", "mpack"), TFMessagePack::pack(ns::Value(*m_sessionID)));
    tf_write_file_atomically(sessionFilePath("last_session_start_time", "mpack"), TFMessagePack::pack(ns::Value(m_startTime)));
    tf_write_file_atomically(sessionFilePath("last_session_fragment_start_time", "mpack"),
        TFMessagePack::pack(ns::Value(m_fragmentStartTime)));
}

// Saves what is needed to end the session later without this process: its record and the next
// sequence number. Restarting the timer lets the next periodic save wait a full interval after
// this one.
void TFSessionManager::saveEndSessionInformation()
{
    if (m_sessionID) {
        std::error_code error;
        std::filesystem::create_directories(m_cachePath + "/" + kTFSessionInfoFolder, error);
        tf_write_file_atomically(sessionFilePath(*m_sessionID, "session.mpack"),
            TFMessagePack::pack(ns::Value(currentSessionInformation())));
        tf_session_write_sequence_number(sessionFilePath(*m_sessionID, "seq.mpack").c_str(), static_cast<std::int32_t>(m_nextSeqNumber));
    }
    if (m_persistSessionTimer)
        m_persistSessionTimer->restart();
}

std::optional<ns::Value::Dictionary> TFSessionManager::savedEndSessionInformation(const std::string& sessionID) const
{
    auto value = TFMessagePack::unpackFile(sessionFilePath(sessionID, "session.mpack"));
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

void TFSessionManager::deleteSavedEndSessionInformation(const std::string& sessionID) const
{
    std::error_code error;
    std::filesystem::remove(sessionFilePath(sessionID, "session.mpack"), error);
    std::filesystem::remove(sessionFilePath(sessionID, "seq.mpack"), error);
}

// Tries to queue the end with its log, and falls back to an empty log when that fails. After such
// a failure the saved files stay, so a later endOldSessions can find the session and try again
// with the log. If logs are not wanted, or the token is not valid, there is nothing to retry and
// the files go at once; without a valid token no event is queued either.
void TFSessionManager::enqueueSessionEnd(ns::Value::Dictionary record, const std::string& sessionID, bool inAHurry)
{
    bool sendLogs = shouldSendLogs();
    bool valid = m_permissions.applicationTokenValid;
    if (sendLogs && valid) {
        bool written = m_eventManager->enqueueDictionary(record, "log",
            [&](int fd) { return m_logManager.writeLogFor(sessionID, fd, inAHurry, nullptr); });
        if (written) {
            deleteSavedEndSessionInformation(sessionID);
            return;
        }
    }
    if (valid) {
        record.set("log", ns::Value(ns::Value::Array {}));
        m_eventManager->enqueueObject(ns::Value(record));
    }
    if (!(sendLogs && valid))
        deleteSavedEndSessionInformation(sessionID);
}

void TFSessionManager::endSession(bool manual)
{
    // The timer has to go first. A periodic save after this point would recreate the files that
    // enqueueSessionEnd deletes, and the next launch would end the session a second time.
    if (m_persistSessionTimer) {
        m_persistSessionTimer->invalidate();
        m_persistSessionTimer.reset();
    }
    saveEndSessionInformation();
    // Starts the keep-alive period. The identifier is kept as well, so startSession can continue
    // this session.
    m_lastSessionEndTime = unixTime();
    ns::Value::Dictionary record = currentSessionInformation();
    record.set("type", ns::Value("session_end"));
    record.set("sequence_number", ns::Value(static_cast<std::int64_t>(useSeqNumber())));
    if (manual)
        record.set("manual", ns::Value(true));
    // From here until the next start, recordEvent holds events back instead of queueing them.
    m_inSession = false;
    if (!m_sessionID)
        return;
    // The desktop application is not suspended when it leaves the foreground, so the end is
    // queued at once, with all the time it needs (never in a hurry) unless the application
    // says that it exits on suspend.
    const ns::Value& exits = ns::Bundle::mainBundle().objectForInfoDictionaryKey("UIApplicationExitsOnSuspend");
    bool inAHurry = exits.isNumber() && exits.toBool();
    enqueueSessionEnd(std::move(record), *m_sessionID, inAHurry);
}

// Finds sessions by their record files: "ab.session.mpack" gives "ab", while sequence files and
// the last_session files do not match the suffix. A missing folder gives an empty set. Listing
// also cleans up, since records marked as sent are deleted on the way.
std::set<std::string> TFSessionManager::sessionIDsWithOldSavedSessionInformation(const std::optional<std::string>& current)
{
    std::set<std::string> result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_cachePath + "/" + kTFSessionInfoFolder, error)) {
        std::string name = entry.path().filename().string();
        static constexpr std::string_view kSuffix = ".session.mpack";
        if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        std::string id = name.substr(0, name.size() - kSuffix.size());
        if (current && id == *current)
            continue;
        if (tf_is_safe_deleted(entry.path().c_str()) == 0)
            deleteSavedEndSessionInformation(id);
        else
            result.insert(id);
    }
    return result;
}

// Only reading the current identifier and the final work run on the queue; the folder is scanned
// on the calling thread so the queue is not held up by it. The sets are captured by value because
// this function may return before the block runs.
void TFSessionManager::endOldSessions()
{
    std::optional<std::string> current;
    tf_dispatch_sync([&] { current = m_sessionID; });
    auto ids = sessionIDsWithOldSavedSessionInformation(current);
    auto logIDs = m_logManager.sessionIDsWithOldLogs();
    tf_dispatch_async([this, ids, logIDs] { endOldSessionsNow(ids, logIDs); });
}

void TFSessionManager::endOldSessionsNow(const std::set<std::string>& allIDs, const std::set<std::string>& allLogIDs)
{
    std::set<std::string> ids = allIDs;
    std::set<std::string> logIDs = allLogIDs;
    // The folder was listed off the queue: a session that started meanwhile may be among them.
    if (m_sessionID) {
        ids.erase(*m_sessionID);
        logIDs.erase(*m_sessionID);
    }
    // With 8 old sessions the first 5 in identifier order, not by age, are handled and the other 3
    // keep their files. The log list is cleared because it may name logs of those 3, which the
    // last loop would delete unsent.
    if (ids.size() > kMostOldSessionsPerRun) {
        // A backlog is worked off a few sessions per launch; their logs wait for their turn.
        auto keep = ids.begin();
        std::advance(keep, kMostOldSessionsPerRun);
        ids.erase(keep, ids.end());
        logIDs.clear();
    }
    for (const auto& id : ids) {
        ns::Value::Dictionary record;
        record.set("type", ns::Value("session_end"));
        record.set("session_id", ns::Value(id));
        // The saved record supplies the times as of its last save. Without one, the end is dated
        // now with a duration of 0, and "sesinfo source" tells the two cases apart.
        if (auto saved = savedEndSessionInformation(id)) {
            for (const auto& [key, value] : *saved)
                record.set(key, value);
            record.set("sesinfo source", ns::Value("disk"));
        } else {
            record.set("timestamp", ns::Value(unixTime()));
            record.set("duration", ns::Value(0));
            record.set("sesinfo source", ns::Value("none"));
        }
        // The saved number is the next free one, so the end event can use it directly; -1 stands
        // for a sequence file that could not be opened.
        std::int32_t sequence = -1;
        int fd = ::open(sessionFilePath(id, "seq.mpack").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd != -1) {
            sequence = tf_unpack_int_32(fd);
            ::close(fd);
        }
        record.set("sequence_number", ns::Value(sequence));
        bool sendLogs = shouldSendLogs();
        bool valid = m_permissions.applicationTokenValid;
        bool written = false;
        if (sendLogs && valid)
            written = m_eventManager->enqueueDictionary(record, "log",
                [&](int out) { return m_logManager.writeLogFor(id, out, false, nullptr); });
        // A log that could not be written does not hold back the end, which then goes out with an
        // empty log.
        if (!written && valid) {
            record.set("log", ns::Value(ns::Value::Array {}));
            m_eventManager->enqueueObject(ns::Value(record));
        }
        // Unlike in enqueueSessionEnd, the log and the files are removed whatever happened above.
        // Each old session gets one attempt here, and without a valid token it is discarded
        // without an event.
        m_logManager.deleteLogFor(id);
        deleteSavedEndSessionInformation(id);
    }
    // Logs still listed at this point have no session waiting for them, so they are deleted
    // without being sent.
    for (const auto& id : logIDs)
        m_logManager.deleteLogFor(id);
}

void TFSessionManager::sendOldCrashReport(const std::string& path)
{
    // Crash reports go to the same address as the session events. Without a URL the report is not
    // sent.
    if (m_eventManager->url())
        TFNetworkManager::sharedManager().sendFile(path, *m_eventManager->url());
}

// Asks the service what this token may do and describes the device and the bundle along the way.
// It does nothing until setApplicationToken has supplied both a token and an address.
void TFSessionManager::doApiHandshake()
{
    if (!m_url || !m_appToken)
        return;
    ns::Value::Dictionary map;
    map.set("device_info", TFDeviceInfo::deviceInformation());
    map.set("bundle_info", TFApplicationInformation::bundleInformation());
    map.set("application_token", ns::Value(*m_appToken));
    auto address = ns::URL::URLWithString(*m_url + "flightdeck/1.0/tokens.mpack");
    if (!address)
        return;
    ns::URLRequest request(*address);
    request.setHTTPMethod("POST");
    request.setHTTPBody(TFMessagePack::pack(ns::Value(map)));
    auto operation = TFURLConnectionOperation::initWithRequest(std::move(request),
        [this](const std::shared_ptr<TFURLConnectionOperation>&, std::optional<std::vector<std::uint8_t>> data,
            std::optional<ns::HTTPURLResponse>, std::optional<ns::Error> error) { finishedHandshake(data, error); });
    if (!operation)
        return;
    // The reply decides whether further events are accepted, so the handshake should overtake
    // requests that are already waiting.
    operation->setQueuePriority(TFURLConnectionOperation::kVeryHigh);
    m_addOperation(std::move(operation));
}

// Only a well-formed dictionary changes anything. After a connection error, an empty body or
// unreadable data the earlier permissions stay, so being offline does not revoke them.
void TFSessionManager::finishedHandshake(const std::optional<std::vector<std::uint8_t>>& data, const std::optional<ns::Error>& error)
{
    if (error)
        return;
    if (!data || data->empty()) {
        TFLog("TestFlight: Communication error has occurred");
        return;
    }
    auto reply = TFMessagePack::unpack(*data);
    if (!reply || !reply->isDictionary()) {
        TFLog("TestFlight: Bad data received from Handshake: %s", reply ? reply->description().c_str() : "(null)");
        return;
    }
    if (numberIsTrue((*reply)["valid"])) {
        TFLog("TestFlight: App Token is recognized");
        m_permissions.applicationTokenValid = true;
        m_permissions.sendsLogs = numberIsTrue((*reply)["send_logs"]);
        m_permissions.sendsCrashes = numberIsTrue((*reply)["send_crashes"]);
        m_permissions.sendsCheckpoints = numberIsTrue((*reply)["send_checkpoints"]);
        const ns::Value& keepAlive = (*reply)["session_keep_alive_timeout"];
        // A boolean may count as a number here, so it is excluded; true would otherwise become a
        // timeout of one second. The timeout is not saved with the permissions and has to arrive
        // again after a relaunch.
        if (keepAlive.isNumber() && !keepAlive.isBool())
            m_tfSessionKeepAliveTimeout = keepAlive.toDouble();
    } else {
        TFLog("TestFlight: App Token Error - Your App Token is not recognized %s", m_url ? m_url->c_str() : "");
        // A rejected token withdraws every permission, and the save below carries that over to the
        // next launch.
        m_permissions = Permissions { false, false, false, false };
    }
    savePermissions();
    TFAppUpdater::promptIfUpdateExists(reply->asDictionary());
}
