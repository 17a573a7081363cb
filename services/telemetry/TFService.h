#pragma once

#include <optional>
#include <string>

// Where the telemetry service lives. The base address is, in order:
//  - $ULVENKA_TELEMETRY_HOST, a full base URL ("http://127.0.0.1:8080/"), used as it stands
//    (tests run a fake service there);
//  - the bundle's Info key "TFServiceHost", a host name: "https://<token digest>.<host>/".
// Without either, no service is configured: the client records nothing and sends nothing.
class TFService {
public:
    static constexpr const char* kEnvironmentKey = "ULVENKA_TELEMETRY_HOST";
    static constexpr const char* kInfoKey = "TFServiceHost";

    // The base URL (ending in "/") for an application token's SHA-1 digest, or nothing.
    [[nodiscard]] static std::optional<std::string> baseURL(const std::string& tokenDigest);
    [[nodiscard]] static bool isConfigured();

    struct Endpoint {
        std::string scheme;
        std::string host;
        std::string port;
        std::string path; // always ends in "/"
    };
    // Splits a base URL into its parts; nothing for a URL it does not understand.
    [[nodiscard]] static std::optional<Endpoint> parse(const std::string& url);
};
