#pragma once

#include <foundation/Value.h>

#include <optional>
#include <string>

// What the telemetry client says about the application: the bundle information sent with the
// handshake and at the head of every upload, the version string, the executable's build id and
// how the build was distributed (which switches the update prompt and the device identifier).
// State lives on the telemetry queue; the one-time answers are safe from any thread.
class TFApplicationInformation {
public:
    // {"bundle_identifier", "app_name", "app_version", "application_token", "uuid",
    //  "distribution_method"}; a missing value leaves its key out.
    [[nodiscard]] static ns::Value bundleInformation();
    static void setApplicationToken(const std::string& token);
    // The main executable's UUID (from its GNU build id) as 8-4-4-4-12 upper-case hexadecimal
    // digits, or nothing.
    [[nodiscard]] static std::optional<std::string> bundleUUID();
    // "1.2 (45)" from CFBundleShortVersionString and CFBundleVersion, "45" with only the
    // latter, "unknown_version" with neither.
    [[nodiscard]] static std::string getApplicationVersion();
    // "ad_hoc" / "enterprise" / "unknown" from a provisioning profile in the bundle
    // ("embedded.mobileprovision"); "not_encrypted" without one (desktop builds are never
    // encrypted).
    [[nodiscard]] static std::string getDistributionMethod();
    [[nodiscard]] static bool allowInAppUpdate();
    [[nodiscard]] static bool allowDeviceIdentifier();

    // The decisions behind the answers above, for a given Info dictionary and profile text.
    [[nodiscard]] static std::string applicationVersion(const ns::Value::Dictionary& info);
    [[nodiscard]] static std::string distributionMethodForProfile(const std::optional<std::string>& profile);
    [[nodiscard]] static bool methodAllowsUpdates(const std::string& method);
};
