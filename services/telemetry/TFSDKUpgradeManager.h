#pragma once

#include <cstdint>
#include <string>

// Keeps the telemetry cache folder's layout in step with the client: the folder carries a
// layout version ("latest_upgrade_version.msgpack", {"version": int32}), and when it is older
// than the client's, the upgrade steps run; for this client that means wiping the folder. Runs
// once per process, before anything else touches the folder.
class TFSDKUpgradeManager {
public:
    static constexpr std::int32_t kCurrentVersion = 13;

    static TFSDKUpgradeManager& sharedSDKUpgradeManager();
    explicit TFSDKUpgradeManager(std::string cachePath);

    void upgradeSDKIfNecessary();
    [[nodiscard]] std::int64_t getCurrentSDKUpgradeVersion() const;
    void setCurrentSDKUpgradeVersion(std::int64_t version) const;

private:
    std::string m_cachePath;
};
