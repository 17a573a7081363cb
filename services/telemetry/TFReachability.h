#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Whether the telemetry service can be reached. On the desktop a host counts as reachable when
// a TCP connection to it opens within a second; the internet as a whole counts as reachable
// (through the local network). There are no change notifications: the upload queue looks again
// after a while (TFNetworkManager).
class TFReachability {
public:
    enum Status : int { kNotReachable = 0, kReachableViaWiFi = 1, kReachableViaWWAN = 2 };

    // Flag bits of the platform's reachability API, kept for statusForFlags.
    enum Flags : std::uint32_t {
        kFlagReachable = 1u << 1,
        kFlagConnectionRequired = 1u << 2,
        kFlagConnectionOnTraffic = 1u << 3,
        kFlagInterventionRequired = 1u << 4,
        kFlagConnectionOnDemand = 1u << 5,
        kFlagIsDirect = 1u << 17,
        kFlagIsWWAN = 1u << 18,
    };

    [[nodiscard]] static std::shared_ptr<TFReachability> reachabilityWithHostName(std::string host, std::string port);
    [[nodiscard]] static std::shared_ptr<TFReachability> reachabilityForInternetConnection();

    [[nodiscard]] Status status() const;
    [[nodiscard]] static Status statusForFlags(std::uint32_t flags, bool localWiFi);

    TFReachability(std::string host, std::string port);

private:
    std::string m_host;
    std::string m_port;
};
