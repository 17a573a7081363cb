/*
 * Turns the application's calls and activity notifications into work on the serial telemetry
 * queue, where the flags and the flush timer below are read and changed without a lock. takeOff
 * opens the gate: until it succeeds, sessions, checkpoints and feedback are dropped, while options
 * and environment information are accepted. A session start creates the flush timer; its end drops
 * the timer and flushes once more. Calls that only hand over work are asynchronous, and those
 * whose effect or answer the caller needs on return wait for the queue. Options for crash
 * reporting and manual sessions count only before take-off, since takeOff reads them to decide
 * what to install.
 */
#include <telemetry/TestFlight.h>

#include <telemetry/TFAppUpdater.h>
#include <telemetry/TFApplicationInformation.h>
#include <telemetry/TFCrashReporter.h>
#include <telemetry/TFDeviceInfo.h>
#include <telemetry/TFEventManager.h>
#include <telemetry/TFLogManager.h>
#include <telemetry/TFNetworkManager.h>
#include <telemetry/TFReachability.h>
#include <telemetry/TFSDKUpgradeManager.h>
#include <telemetry/TFService.h>
#include <telemetry/TFSessionManager.h>
#include <telemetry/TFTimer.h>
#include <telemetry/TFUpdateAlertViewPresenter.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/DispatchQueue.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Thread.h>
#include <uikit/Application.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// Telemetry queue state.
bool tf_didTakeOff = false;
bool tf_manualSessions = false;
// True from a session's start to its end; it makes repeated starts and ends harmless.
bool tf_isInFlight = false;
bool tf_reportCrashes = true;
// In seconds; 0 means no periodic flush. Changed only through _tf_setFlushSecondsInterval, so it
// is never 1 to 29.
std::uint64_t _flushInterval = 60;
// Never destroyed: a flush may still run on the telemetry queue while exit runs the static
// destructors.
std::shared_ptr<TFTimer>& s_flushTimer = *new std::shared_ptr<TFTimer>();
std::vector<ns::NotificationCenter::Token> s_observations;

constexpr const char* kDashboardAddress = "https://telemetry.velmara.se/dashboard/applications/";

// Leaves the pointer null, which is what lets _tf_startFlushTimer create a timer for the next
// session. Runs on the telemetry queue; does nothing when there is no timer.
void dropFlushTimer()
{
    if (s_flushTimer) {
        s_flushTimer->invalidate();
        s_flushTimer.reset();
    }
}

bool boolOption(const ns::Value& v) { return v.toBool(); }

// Puts the update prompt on screen with the platform's alert view, unless the host installed
// a presenter of its own. The presenter lives for the rest of the process. Main thread.
void installDefaultUpdatePresenter()
{
    static std::shared_ptr<TFUpdateAlertViewPresenter> s_presenter;
    if (TFAppUpdater::presenter())
        return;
    if (!s_presenter)
        s_presenter = TFUpdateAlertViewPresenter::create();
    TFAppUpdater::setPresenter(s_presenter);
}

} // namespace

// Runs ahead of the work in the calls that change something. Concurrent first callers wait until
// the one run is through; later ones pass at once. The upgrade step comes before the cache folder
// is made, and the error_code overload keeps a failed folder creation from throwing into the
// application.
void TestFlight::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TFSDKUpgradeManager::sharedSDKUpgradeManager().upgradeSDKIfNecessary();
        std::error_code error;
        std::filesystem::create_directories(tf_cache_path(), error);
    });
}

void TestFlight::takeOff(const std::string& applicationToken)
{
    initialize();
    std::string token = applicationToken;
    // The application object belongs to the main thread, so only a take-off there can see
    // whether the application is already active and can put the update prompt on screen. The
    // state is read before the hand-over: the main thread then waits for the telemetry queue,
    // so no activation can be posted between the reading and the observers' registration.
    const bool onMainThread = ns::Thread::isMainThread();
    // The thread test comes first, so off the main thread the application object is not touched at
    // all.
    const bool alreadyActive = onMainThread && ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active;
    bool tookOff = false;
    // The block writes tookOff by reference, which works because the call does not return before
    // the block has run.
    tf_dispatch_sync([token, alreadyActive, &tookOff] {
        if (tf_didTakeOff) {
            TFLog("**TESTFLIGHT WARNING**: You may not call takeOff: more than once");
            return;
        }
        // An empty token or one with an underscore, such as "ab_cd", is refused. tf_didTakeOff
        // stays false on this path and the next, so a later takeOff with a good token can still
        // succeed.
        if (token.empty() || token.find('_') != std::string::npos) {
            TFLog("**TESTFLIGHT WARNING**:\nIt looks like you have used a Team Token. TestFlight SDK 1.2 and higher require an Application "
                  "Token.\nYou can get your application token from %s.\nSelect this application and then select SDK.",
                kDashboardAddress);
            return;
        }
        if (!TFService::isConfigured()) {
            // Nothing would ever leave the machine: record nothing, so the cache stays empty.
            ns::logDebug("TestFlight: No telemetry service is configured; telemetry is off");
            return;
        }
        TFApplicationInformation::setApplicationToken(token);
        TFSessionManager::sharedSessionManager().setApplicationToken(token);
        // Without a base URL, or with one that does not parse, take-off goes on and just watches
        // no host.
        if (auto base = TFSessionManager::sharedSessionManager().baseURL()) {
            if (auto endpoint = TFService::parse(*base))
                TFNetworkManager::sharedManager().watchReachability(
                    TFReachability::reachabilityWithHostName(endpoint->host, endpoint->port));
        }
        // Set before any session start is queued, as _startSession refuses to run without it.
        tf_didTakeOff = true;
        tookOff = true;
        // With manual sessions no observers are registered, and that alone keeps automatic starts
        // and ends away: _startSession and _endSession check the option only for manual calls.
        if (!tf_manualSessions) {
            // Taken off after the launch: no activation will come to start the first session.
            if (alreadyActive)
                _automaticStartSession();
            auto& center = ns::NotificationCenter::defaultCenter();
            s_observations.push_back(center.addObserver(ui::Application::kDidBecomeActiveNotification, nullptr,
                [](const ns::Notification&) { _automaticStartSession(); }));
            s_observations.push_back(center.addObserver(ui::Application::kWillResignActiveNotification, nullptr,
                [](const ns::Notification&) { _automaticEndSession(); }));
            // Termination may follow a resignation that has already ended the session; the second
            // end then finds tf_isInFlight false and does nothing.
            s_observations.push_back(center.addObserver(ui::Application::kWillTerminateNotification, nullptr,
                [](const ns::Notification&) { _automaticEndSession(); }));
        }
        if (tf_reportCrashes) {
            TFInstallCrashHandlers();
            TFSetUpCrashSafeNetworking(token);
        }
        // Leftovers of earlier runs are handled off the telemetry queue, so the caller waiting in
        // takeOff is not held up by them. Old crash reports go before old sessions are ended.
        ns::DispatchQueue::global()->async([] {
            TFSendOldCrashReports();
            TFSessionManager::sharedSessionManager().endOldSessions();
        });
    });
    // Back on the calling thread, since the presenter belongs to the main thread. A refused or
    // repeated take-off leaves tookOff false and installs nothing.
    if (tookOff && onMainThread)
        installDefaultUpdatePresenter();
}

// Applies the entries one by one in the dictionary's order, all within one block, so no other
// telemetry work sees half of them applied. Returns once they are in force, so a takeOff called
// next finds them set.
void TestFlight::setOptions(const ns::Value::Dictionary& options)
{
    initialize();
    tf_dispatch_sync([options] {
        for (const auto& [key, value] : options) {
            // An action rather than a setting: true installs the handlers now, whatever
            // TFOptionReportCrashes says, and false does nothing.
            if (key == "reinstallCrashHandlers") {
                if (boolOption(value))
                    TFInstallCrashHandlers();
            } else if (key == "TFOptionReportCrashes") {
                if (tf_didTakeOff)
                    TFLog("**TESTFLIGHT WARNING**: You must set the `TFOptionReportCrashes` option before calling `takeOff:`");
                else
                    tf_reportCrashes = boolOption(value);
            } else if (key == "TFOptionLogOnCheckpoint") {
                TFLogManager::sharedManager().setLogCheckpoints(boolOption(value));
            } else if (key == "logToConsole") {
                TFLogManager::sharedManager().setLogToConsole(boolOption(value));
            } else if (key == "logToSTDERR") {
                TFLogManager::sharedManager().setLogToSTDERR(boolOption(value));
            } else if (key == "sendLogOnlyOnCrash") {
                TFSessionManager::sharedSessionManager().setSendLogOnlyOnCrash(boolOption(value));
            } else if (key == "TFOptionManualSessions") {
                if (tf_didTakeOff)
                    TFLog("**TESTFLIGHT WARNING**: You must set the `TFOptionManualSessions` option before calling `takeOff:`");
                else
                    tf_manualSessions = boolOption(value);
            } else if (key == "disableInAppUpdates") {
                TFAppUpdater::setInAppUpdatesDisabled(boolOption(value));
            } else if (key == "TFOptionSessionKeepAliveTimeout") {
                TFSessionManager::sharedSessionManager().setSessionKeepAliveTimeout(value.toDouble());
            } else if (key == "TFOptionFlushSecondsInterval") {
                // Booleans are ruled out separately so that true is not taken as one second.
                // Anything that is not a positive number gives 0 and turns the timer off.
                // Fractions are cut: 45.9 gives 45, and 0.5 gives 0, which is off too.
                bool number = value.isNumber() && !value.isBool();
                _tf_setFlushSecondsInterval(number && value.toDouble() > 0 ? static_cast<std::uint64_t>(value.toDouble()) : 0);
            } else {
                TFLog("TestFlight: The key %s is not a valid option", key.c_str());
            }
        }
    });
}

void TestFlight::passCheckpoint(const std::string& checkpointName)
{
    initialize();
    std::string name = checkpointName;
    // Logged at once on the calling thread, even before take-off; only the recording below depends
    // on tf_didTakeOff.
    if (TFLogManager::sharedManager().logCheckpoints())
        TFLog("TestFlight: Checkpoint Passed - %s", name.c_str());
    tf_dispatch_async([name] {
        if (tf_didTakeOff)
            TFSessionManager::sharedSessionManager().checkpointHit(name, std::nullopt);
    });
}

void TestFlight::submitFeedback(const std::string& feedback)
{
    initialize();
    tf_dispatch_async([feedback] {
        if (tf_didTakeOff)
            TFSessionManager::sharedSessionManager().respondToFeedbackCustom(feedback);
    });
}

void TestFlight::manuallyStartSession() { _startSession(true); }

void TestFlight::manuallyEndSession() { _endSession(true); }

// Although asynchronous, a call made just before takeOff on the same thread takes effect, because
// its block is ahead of takeOff's on the serial queue.
void TestFlight::setDeviceIdentifier(const std::string& deviceIdentifier)
{
    initialize();
    tf_dispatch_async([deviceIdentifier] {
        if (tf_didTakeOff) {
            TFLog("**TESTFLIGHT WARNING**: UDID must be set before `takeOff:` is called");
            return;
        }
        TFDeviceInfo::setDeviceIdentifier(deviceIdentifier);
    });
}

void TestFlight::addCustomEnvironmentInformation(std::optional<std::string> information, const std::string& key)
{
    initialize();
    tf_dispatch_async([information, key] {
        TFDeviceInfo::addCustomEnvironmentInformation(information, key);
        // Dropped after the change, so that cached data built without the new information is not
        // used again.
        TFEventManager::bustCachedNetworkStartData();
    });
}

// Callable from the telemetry queue itself, as _endSession does: the work goes through a
// background task that waits for its turn. The timer, if there is one, is restarted after the
// flush.
void TestFlight::flush()
{
    initialize();
    tf_dispatch_async_in_background([] {
        TFEventManager::flush();
        if (s_flushTimer)
            s_flushTimer->restart();
    });
}

void TestFlight::_automaticStartSession() { _startSession(false); }

void TestFlight::_automaticEndSession() { _endSession(false); }

// Returns before the session has started. The checks run on the queue, so a start queued behind a
// take-off sees its result.
void TestFlight::_startSession(bool manual)
{
    initialize();
    tf_dispatch_async([manual] {
        if (!tf_didTakeOff) {
            TFLog("**TESTFLIGHT WARNING**: You cannot start a session without properly taking off");
            return;
        }
        if (manual && !tf_manualSessions) {
            TFLog("**TESTFLIGHT WARNING**: You cannot manually start a session without turning on manual sessions. Use option "
                  "`TFOptionManualSessions`");
            return;
        }
        if (tf_isInFlight)
            return;
        tf_isInFlight = true;
        auto& sessions = TFSessionManager::sharedSessionManager();
        // Read before startSession, which may keep the identifier or replace it. An unchanged one
        // means that the earlier session is being continued, and the last log line tells the two
        // cases apart.
        std::optional<std::string> previous = sessions.sessionID();
        sessions.startSession(manual);
        _tf_startFlushTimer();
        TFLogManager::sharedManager().setCurrentSessionID(sessions.sessionID());
        TFLog(sessions.sessionID() == previous ? "TestFlight: Continuing Session" : "TestFlight: Started Session");
    });
}

// Waits for the queue, unlike _startSession, so the session has ended by the time a resignation or
// termination handler returns. Calling it from the telemetry queue would deadlock.
void TestFlight::_endSession(bool manual)
{
    initialize();
    tf_dispatch_sync([manual] {
        if (manual && !tf_manualSessions) {
            TFLog("**TESTFLIGHT WARNING**: You cannot manually end a session without turning on manual sessions. Use option "
                  "`TFOptionManualSessions`");
            return;
        }
        if (!tf_isInFlight)
            return;
        tf_isInFlight = false;
        TFLog("TestFlight: Ending Session");
        TFSessionManager::sharedSessionManager().endSession(manual);
        // Dropped before the last flush is queued, so that flush normally finds no timer to
        // restart; only a session started in between gives it one.
        dropFlushTimer();
        flush();
    });
}

bool TestFlight::didTakeOff()
{
    bool out = false;
    tf_dispatch_sync([&] { out = tf_didTakeOff; });
    return out;
}

// The answer includes work queued earlier: after an accepted manuallyStartSession() on the same
// thread this gives true, because the start runs first. Like the other state readers it must not
// be called from the telemetry queue.
bool TestFlight::isInFlight()
{
    bool out = false;
    tf_dispatch_sync([&] { out = tf_isInFlight; });
    return out;
}

std::uint64_t TestFlight::flushInterval()
{
    std::uint64_t out = 0;
    tf_dispatch_sync([&] { out = _flushInterval; });
    return out;
}

bool TestFlight::hasFlushTimer()
{
    bool out = false;
    tf_dispatch_sync([&] { out = s_flushTimer != nullptr; });
    return out;
}

// Touches the queue's state directly, so it must run on the telemetry queue, as it does from
// setOptions.
void _tf_setFlushSecondsInterval(std::uint64_t seconds)
{
    _flushInterval = seconds >= 1 && seconds <= 29 ? 30 : seconds;
    if (_flushInterval == 0) {
        dropFlushTimer();
        TFLog("TestFlight: Flush Timer turned off");
        return;
    }
    // A running timer takes the new interval. If the interval was 0 when the session began there
    // is none, and the call below creates it. Outside a session the value just waits for the next
    // start.
    if (s_flushTimer)
        s_flushTimer->setInterval(static_cast<double>(_flushInterval));
    if (tf_isInFlight)
        _tf_startFlushTimer();
    TFLog("TestFlight: Flush interval changed to %lu", static_cast<unsigned long>(_flushInterval));
}

// Keeps at most one timer: an existing one is left alone, and an interval of 0 creates none. Must
// run on the telemetry queue.
void _tf_startFlushTimer()
{
    if (_flushInterval == 0 || s_flushTimer)
        return;
    // The timer is given the telemetry queue and flushes the event manager directly, without the
    // background task and restart of TestFlight::flush().
    s_flushTimer = TFTimer::initWithInterval(static_cast<double>(_flushInterval), tf_dispatch_queue(), [] { TFEventManager::flush(); });
}
