/*
 * Brings the cache folder up to the current layout by comparing a version number stored inside it
 * with a list of upgrade steps. Steps newer than the stored number run in order, then the current
 * number is written. A folder without a readable number counts as version 0 and goes through all
 * steps, which also creates it on a first run.
 */
#include <telemetry/TFSDKUpgradeManager.h>

#include <telemetry/TFFiles.h>
#include <telemetry/TFMessagePack.h>
#include <telemetry/TestFlightQueue.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

TFSDKUpgradeManager& TFSDKUpgradeManager::sharedSDKUpgradeManager()
{
    static TFSDKUpgradeManager manager(tf_cache_path());
    return manager;
}

TFSDKUpgradeManager::TFSDKUpgradeManager(std::string cachePath)
    : m_cachePath(std::move(cachePath))
{ }

void TFSDKUpgradeManager::upgradeSDKIfNecessary()
{
    const std::vector<std::pair<double, std::function<void()>>> steps = {
        { 13.5,
            [this] {
                std::error_code error;
                std::filesystem::remove_all(m_cachePath, error);
                std::filesystem::create_directories(m_cachePath, error);
            } },
    };
    std::int64_t current = getCurrentSDKUpgradeVersion();
    std::size_t first = steps.size();
    // Walks back from the newest step, so the list must stay in ascending order. The step number
    // is truncated before comparing: 13.5 becomes 13, so a folder at 12 is wiped and one at 13 is
    // left alone.
    while (first > 0 && static_cast<std::int64_t>(steps[first - 1].first) > current)
        --first;
    for (std::size_t i = first; i < steps.size(); ++i)
        steps[i].second();
    // Must come last, since the wipe also removes the version file. Without it the next launch
    // would read 0 and wipe the folder again.
    setCurrentSDKUpgradeVersion(kCurrentVersion);
}

std::int64_t TFSDKUpgradeManager::getCurrentSDKUpgradeVersion() const
{
    auto value = TFMessagePack::unpackFile(m_cachePath + "/latest_upgrade_version.msgpack");
    if (!value || !value->isDictionary())
        return 0;
    const ns::Value& version = (*value)["version"];
    return version.isInteger() ? version.asInteger() : version.isReal() ? static_cast<std::int64_t>(version.asReal()) : 0;
}

void TFSDKUpgradeManager::setCurrentSDKUpgradeVersion(std::int64_t version) const
{
    ns::Value::Dictionary record;
    record.set("version", ns::Value(version));
    tf_write_file_atomically(m_cachePath + "/latest_upgrade_version.msgpack", TFMessagePack::pack(ns::Value(record)));
}
