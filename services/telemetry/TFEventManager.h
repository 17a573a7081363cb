#pragma once

#include <telemetry/TFEventManagerSafe.h>
#include <telemetry/TFMessagePack.h>

#include <foundation/Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Keeps the telemetry events on disk until they are sent. A manager owns one queue, stored as a
// folder of event queue files "<cache>/TFEventManager/<key>/". Each file is one complete upload
// body, a MessagePack map:
//
//   map32(4) | "bundle_info" .. "device_info" .. "sdk_version" ..   (the start network data)
//   raw key  | array32(count) | event, event, ...
//
// Events are appended one at a time and the array's count is rewritten in place after each
// append (then the file is synchronised), so the file is a valid map after every append and
// survives a kill at any moment. A file closes when it passes 500000 bytes, at a flush and at a
// single-event write. A flush hands every closed file to the upload queue: high priority files
// first, then this run's, then files left by earlier runs (newest first).
//
// All methods run on the telemetry queue.
class TFEventManager : public std::enable_shared_from_this<TFEventManager> {
public:
    static constexpr std::uint64_t kFileSizeLimit = 500000;
    // Files of earlier runs kept at most (the newest); 100 files of up to 0.5 MB.
    static constexpr std::size_t kMostOldFiles = 100;
    static constexpr const char* kSDKVersion = "__libTestFlight_v2.0.0_c7ba611b7c05e2477a92133076e63042076ffb5d__";

    // Hands a file to the uploads: (path, address, priority).
    using Sender = std::function<void(const std::string&, const std::string&, int)>;
    // Writes exactly one MessagePack item at the end of the open file; returns success.
    using ObjectDataWriter = std::function<bool(int fd)>;

    // cachePath defaults to tf_cache_path(); the sender to the shared upload queue.
    [[nodiscard]] static std::shared_ptr<TFEventManager> eventManagerWithQueueKey(const std::string& key, std::optional<std::string> url,
        std::string cachePath = {}, Sender sender = {});
    ~TFEventManager();
    TFEventManager(const TFEventManager&) = delete;
    TFEventManager& operator=(const TFEventManager&) = delete;

    void enqueueObject(const ns::Value& record, bool sendImmediately = false);
    // Writes a file holding exactly one event: the pairs plus the extra key, whose value the
    // writer streams into the file (a session's log, never held in memory). False when the
    // writer or the final rename failed; no file is left behind then.
    bool enqueueDictionary(const ns::Value::Dictionary& pairs, const std::string& extraKey, const ObjectDataWriter& writer);

    [[nodiscard]] const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url) { m_url = std::move(url); }

    // Every live manager flushes.
    static void flush();
    // The start network data is written again at next use, and every open file is closed.
    static void bustCachedNetworkStartData();

    void flushThis();
    [[nodiscard]] std::vector<std::string> pendingPaths() const;
    [[nodiscard]] const std::string& folderPath() const { return m_queueFolderPath; }

    struct Private { };
    TFEventManager(Private, std::string key, std::optional<std::string> url, std::string cachePath, Sender sender);

private:
    void ensureNetworkStartDataIsSetup();
    void endCurrentEventQueue();
    void ensureEventQueueIsSetup();
    std::string createNewQueueFileName() const;
    bool createNewQueueAtPath(const std::string& path, std::uint32_t itemCount);
    void collectOldQueuePaths();

    std::string m_queueKey;
    std::string m_cachePath;
    std::string m_queueRoot;
    std::string m_queueFolderPath;
    Sender m_sender;
    std::optional<std::string> m_url;
    int m_queue { -1 };
    std::uint64_t m_queueCountOffset { 0 };
    std::uint32_t m_queueCount { 0 };
    std::string m_queuePath;
    std::vector<std::string> m_queuePathsHighPriority;
    std::vector<std::string> m_queuePaths;
    std::vector<std::string> m_oldQueuePaths;
};
