/*
 * Collects facts about the machine into one dictionary, which is built at the first request and
 * afterwards only patched. The custom environment and the device identifier are kept beside it, so
 * they can be set before or after that first build. One mutex guards all three. Values such as the
 * locale, the time zone and the connection state therefore stay as they were when the dictionary
 * was built.
 */
#include <telemetry/TFDeviceInfo.h>

#include <telemetry/TFApplicationInformation.h>
#include <telemetry/TFReachability.h>
#include <telemetry/TF_OpenUDID.h>

#include <foundation/UserDefaults.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sys/utsname.h>

namespace {

// Never destroyed: the telemetry queue's work may read it while exit runs the static destructors.
struct State {
    std::mutex mutex;
    ns::Value::Dictionary customEnvironment;
    std::optional<std::string> deviceIdentifier;
    std::optional<ns::Value::Dictionary> deviceInformation;
};

State& state()
{
    static auto* s_state = new State();
    return *s_state;
}

std::string firstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The stored preference wins, then the first usable environment variable, then a fixed fallback.
std::string localeIdentifier()
{
    ns::Value stored = ns::UserDefaults::standardUserDefaults().objectForKey("AppleLocale");
    if (stored.isString())
        return stored.asString();
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* v = std::getenv(name);
        // Unset, empty, "C" and "POSIX" values name no real locale and are passed over. The
        // encoding is cut off, so "de_DE.UTF-8" gives "de_DE".
        if (v && v[0] && std::string(v) != "C" && std::string(v) != "POSIX") {
            std::string s = v;
            return s.substr(0, s.find('.'));
        }
    }
    return "sv_SE";
}

// Reads the shared state without locking, so the caller must already hold the mutex; locking here
// again would deadlock.
ns::Value::Dictionary build()
{
    ns::Value::Dictionary d;
    d.set("device_model", ns::Value(TFDeviceInfo::machine()));
    d.set("device_architecture", ns::Value(TFDeviceInfo::architecture()));
    utsname names {};
    ::uname(&names);
    d.set("system_name", ns::Value(std::string(names.sysname)));
    d.set("os_version", ns::Value(std::string(names.release)));
    // The desktop has no telephony: no carrier, sent as nil rather than left out.
    d.set("carrier", ns::Value());
    d.set("firmware", ns::Value(""));
    std::string locale = localeIdentifier();
    d.set("locale", ns::Value(locale));
    // "sv_SE" gives "sv"; a locale without an underscore is used whole.
    d.set("language", ns::Value(locale.substr(0, locale.find('_'))));
    d.set("connection_state", ns::Value(TFDeviceInfo::connectivityState()));
    ::tzset();
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    d.set("time_zone", ns::Value(std::string(tzname[0] ? tzname[0] : "")));
    // Seconds east of UTC, daylight saving included: 7200 for a zone two hours ahead.
    d.set("time_zone_offset", ns::Value(static_cast<std::int64_t>(local.tm_gmtoff)));
    d.set("open_udid", ns::Value(TF_OpenUDID::value()));
    if (state().deviceIdentifier)
        d.set("udid", ns::Value(*state().deviceIdentifier));
    if (!state().customEnvironment.empty())
        d.set("custom_environment", ns::Value(state().customEnvironment));
    return d;
}

} // namespace

ns::Value TFDeviceInfo::deviceInformation()
{
    std::lock_guard lock(state().mutex);
    if (!state().deviceInformation)
        state().deviceInformation = build();
    return ns::Value(*state().deviceInformation);
}

void TFDeviceInfo::addCustomEnvironmentInformation(std::optional<std::string> information, const std::string& key)
{
    std::lock_guard lock(state().mutex);
    if (information)
        state().customEnvironment.set(key, ns::Value(*information));
    else
        state().customEnvironment.remove(key);
    // Before the first build there is nothing to patch, because build() will read the new value
    // itself. An empty environment removes the key, just as build() leaves it out.
    if (state().deviceInformation) {
        if (state().customEnvironment.empty())
            state().deviceInformation->remove("custom_environment");
        else
            state().deviceInformation->set("custom_environment", ns::Value(state().customEnvironment));
    }
}

void TFDeviceInfo::setDeviceIdentifier(const std::string& identifier)
{
    // A refused identifier changes nothing, so one accepted earlier stays.
    if (!TFApplicationInformation::allowDeviceIdentifier())
        return;
    std::lock_guard lock(state().mutex);
    state().deviceIdentifier = identifier;
    if (state().deviceInformation)
        state().deviceInformation->set("udid", ns::Value(identifier));
}

std::string TFDeviceInfo::machine()
{
    // Read once per process; a missing or empty file gives the generic name.
    static const std::string model = [] {
        std::string product = firstLine("/sys/devices/virtual/dmi/id/product_name");
        return product.empty() ? std::string("Linux PC") : product;
    }();
    return model;
}

std::string TFDeviceInfo::architecture()
{
    utsname names {};
    ::uname(&names);
    return names.machine;
}

std::string TFDeviceInfo::connectivityState()
{
    switch (TFReachability::reachabilityForInternetConnection()->status()) {
    case TFReachability::kReachableViaWWAN:
        return "Cellular Active";
    case TFReachability::kReachableViaWiFi:
        return "Wifi Active";
    default:
        return "No Connection";
    }
}
