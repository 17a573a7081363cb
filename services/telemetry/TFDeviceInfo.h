#pragma once

#include <foundation/Value.h>

#include <optional>
#include <string>

// What the telemetry client says about the device: the device information sent with the
// handshake and at the head of every upload, plus the custom environment the host adds. Values
// the desktop does not have (carrier, advertising identifier) are left out.
class TFDeviceInfo {
public:
    [[nodiscard]] static ns::Value deviceInformation();
    // nullopt information removes the key.
    static void addCustomEnvironmentInformation(std::optional<std::string> information, const std::string& key);
    // Kept only when the distribution method allows a device identifier.
    static void setDeviceIdentifier(const std::string& identifier);

    [[nodiscard]] static std::string machine();
    [[nodiscard]] static std::string architecture();
    // "Wifi Active" while the service is reachable, else "No Connection".
    [[nodiscard]] static std::string connectivityState();
};

// The compatibility answers of the telemetry client on this platform.
class TFCompatibility {
public:
    [[nodiscard]] static bool allowedToRun_5_0() { return true; }
    [[nodiscard]] static bool allowedToRun_6_0() { return true; }
    // The window shows a phone's screen.
    [[nodiscard]] static bool isIdiomIPhone() { return true; }
    [[nodiscard]] static bool isIdiomIPad() { return false; }
};
