#pragma once

#include <foundation/Value.h>

#include <cstdint>
#include <optional>
#include <string>

// The public face of the telemetry client. The application calls takeOff once at launch with
// its application token; from then on the client runs by itself: sessions start and end with
// the application's activity (the notifications "UIApplicationDidBecomeActiveNotification",
// "UIApplicationWillResignActiveNotification" and "UIApplicationWillTerminateNotification"; a
// take-off on the main thread while the application is already active starts the first session
// at once), events go out every flush interval, and crashes are reported. A take-off on the
// main thread also puts the update prompt on screen (TFUpdateAlertViewPresenter) unless the
// host installed its own presenter.
//
// All state lives on the telemetry queue. takeOff, setOptions and manuallyEndSession wait for
// the queue and must not be called from it. Misuse is reported through TFLog, never raised.
// Without a configured service (TFService) take-off only says so: nothing is recorded or sent.
class TestFlight {
public:
    static void takeOff(const std::string& applicationToken);
    // Keys: "reinstallCrashHandlers", "TFOptionReportCrashes", "TFOptionLogOnCheckpoint",
    // "logToConsole", "logToSTDERR", "sendLogOnlyOnCrash", "TFOptionManualSessions",
    // "disableInAppUpdates", "TFOptionSessionKeepAliveTimeout", "TFOptionFlushSecondsInterval".
    static void setOptions(const ns::Value::Dictionary& options);
    static void passCheckpoint(const std::string& checkpointName);
    static void submitFeedback(const std::string& feedback);
    static void manuallyStartSession();
    static void manuallyEndSession();
    static void setDeviceIdentifier(const std::string& deviceIdentifier);
    static void addCustomEnvironmentInformation(std::optional<std::string> information, const std::string& key);
    static void flush();

    // The notification handlers.
    static void _automaticStartSession();
    static void _automaticEndSession();

    // State, read on the telemetry queue. For tests.
    [[nodiscard]] static bool didTakeOff();
    [[nodiscard]] static bool isInFlight();
    [[nodiscard]] static std::uint64_t flushInterval();
    [[nodiscard]] static bool hasFlushTimer();

private:
    static void initialize();
    static void _startSession(bool manual);
    static void _endSession(bool manual);
};

// The flush interval rule: 1 to 29 seconds become 30; 0 turns the flush timer off.
void _tf_setFlushSecondsInterval(std::uint64_t seconds);
void _tf_startFlushTimer();
