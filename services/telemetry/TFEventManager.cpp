/*
 * Appends telemetry events to files on disk and hands the files to a sender. A manager has at most
 * one file open: createNewQueueAtPath copies the shared head into it and adds the key and an array
 * header, then enqueueObject appends events and rewrites the count. Paths wait in three lists
 * until flushThis passes them on and clears the lists. The registry holds weak references so that
 * the static calls reach the live managers. Its mutex covers only the registry; a manager's own
 * fields have no lock and depend on calls coming one at a time.
 */
#include <telemetry/TFEventManager.h>

#include <telemetry/TFApplicationInformation.h>
#include <telemetry/TFCrypto.h>
#include <telemetry/TFDeviceInfo.h>
#include <telemetry/TFFiles.h>
#include <telemetry/TFNetworkManager.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

// Never destroyed, like every state the telemetry queue's work reaches: a flush may still run on
// a pool thread while exit runs the static destructors (after a quit whose bounded wait ran out).
struct Registry {
    std::mutex mutex;
    // Weak, so that the registry never keeps a manager alive; expired entries are dropped when the
    // next manager is registered.
    std::vector<std::weak_ptr<TFEventManager>> managers;
    // Start network data files written in this process (one per cache folder).
    std::set<std::string> networkStartDataIsSetup;
};

Registry& registry()
{
    static auto* s_registry = new Registry();
    return *s_registry;
}

// Takes strong references under the lock and returns them, so that callers can run manager methods
// with the mutex released and no manager disappears during their loop.
std::vector<std::shared_ptr<TFEventManager>> liveManagers()
{
    std::lock_guard lock(registry().mutex);
    std::vector<std::shared_ptr<TFEventManager>> out;
    for (auto& weak : registry().managers) {
        if (auto m = weak.lock())
            out.push_back(std::move(m));
    }
    return out;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length)
{
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. On
    // failure the bytes already written stay in the file.
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const TFBytes& bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

} // namespace

std::shared_ptr<TFEventManager> TFEventManager::eventManagerWithQueueKey(const std::string& key, std::optional<std::string> url,
    std::string cachePath, Sender sender)
{
    if (cachePath.empty())
        cachePath = tf_cache_path();
    if (!sender) {
        sender = [](const std::string& path, const std::string& address, int priority) {
            TFNetworkManager::sharedManager().sendFile(path, address, priority);
        };
    }
    auto manager = std::make_shared<TFEventManager>(Private {}, key, std::move(url), std::move(cachePath), std::move(sender));
    // Locked only after the manager is built, because its constructor takes the same mutex in
    // ensureNetworkStartDataIsSetup and would deadlock.
    std::lock_guard lock(registry().mutex);
    std::erase_if(registry().managers, [](const auto& weak) { return weak.expired(); });
    registry().managers.push_back(manager);
    return manager;
}

TFEventManager::TFEventManager(Private, std::string key, std::optional<std::string> url, std::string cachePath, Sender sender)
    : m_queueKey(std::move(key))
    , m_cachePath(std::move(cachePath))
    , m_queueRoot(m_cachePath + "/" + kTFEventManagerFolder)
    , m_queueFolderPath(m_queueRoot + "/" + m_queueKey)
    , m_sender(std::move(sender))
    , m_url(std::move(url))
{
    std::error_code error;
    std::filesystem::create_directories(m_queueFolderPath, error);
    // Runs before this manager creates a file of its own, so that none of its new files is also
    // listed as an old one.
    collectOldQueuePaths();
    ensureNetworkStartDataIsSetup();
}

TFEventManager::~TFEventManager() { endCurrentEventQueue(); }

void TFEventManager::ensureNetworkStartDataIsSetup()
{
    {
        std::lock_guard lock(registry().mutex);
        if (registry().networkStartDataIsSetup.count(m_cachePath))
            return;
    }
    std::error_code error;
    std::filesystem::create_directories(m_queueRoot, error);
    // The header promises four pairs but only three are written here. The fourth, the queue key
    // with its event array, is added to each file by createNewQueueAtPath.
    TFBytes bytes = TFMessagePack::packMapHeaderOnly(4);
    auto pair = [&](const char* key, const ns::Value& value) {
        tf_pack_raw_p(bytes, key, static_cast<std::uint32_t>(tf_strlen(key)));
        TFBytes packed = TFMessagePack::pack(value);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    };
    pair("bundle_info", TFApplicationInformation::bundleInformation());
    pair("device_info", TFDeviceInfo::deviceInformation());
    pair("sdk_version", ns::Value(kSDKVersion));
    // The folder is marked as done only after a successful write, so a failed one is tried again
    // at the next use.
    if (tf_write_file_atomically(m_queueRoot + "/" + kTFStartNetworkDataFileName, bytes)) {
        std::lock_guard lock(registry().mutex);
        registry().networkStartDataIsSetup.insert(m_cachePath);
    }
}

void TFEventManager::bustCachedNetworkStartData()
{
    {
        std::lock_guard lock(registry().mutex);
        registry().networkStartDataIsSetup.clear();
    }
    // An open file already carries the old head. Closing it makes the next event start a new file,
    // which copies the fresh one.
    for (auto& manager : liveManagers())
        manager->endCurrentEventQueue();
}

void TFEventManager::flush()
{
    for (auto& manager : liveManagers())
        manager->flushThis();
}

void TFEventManager::collectOldQueuePaths()
{
    // Newest first. The file system keeps no creation date we can set, but a queue writes one
    // file at a time and never touches a closed one again, so the order of the files' last
    // writes is the order of their creation. Files of older versions, named with a time before
    // the UUID, are read the same way.
    std::error_code error;
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_queueFolderPath, error)) {
        // This also skips "temp", the unfinished file of enqueueDictionary.
        if (entry.path().extension() != ".msgpack")
            continue;
        std::error_code unreadable;
        auto written = entry.last_write_time(unreadable);
        // A file whose time can't be read counts as the oldest, so it sorts last and is the first
        // to go when there are too many.
        found.emplace_back(unreadable ? std::filesystem::file_time_type::min() : written, entry.path().string());
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    std::vector<std::string> paths;
    for (auto& [written, path] : found)
        paths.push_back(std::move(path));
    // A service that stays out of reach for good must not make the folder grow for good: the
    // oldest files beyond the bound are given up.
    while (paths.size() > kMostOldFiles) {
        std::filesystem::remove(paths.back(), error);
        paths.pop_back();
    }
    m_oldQueuePaths = std::move(paths);
}

std::string TFEventManager::createNewQueueFileName() const { return TFCrypto::newUUIDString() + ".msgpack"; }

bool TFEventManager::createNewQueueAtPath(const std::string& path, std::uint32_t itemCount)
{
    // The head must exist before it is copied, and the previous file must be closed before m_queue
    // is overwritten, or its descriptor would leak.
    ensureNetworkStartDataIsSetup();
    endCurrentEventQueue();
    std::error_code error;
    std::filesystem::copy_file(m_queueRoot + "/" + kTFStartNetworkDataFileName, path, error);
    m_queuePath = path;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1)
        return false;
    ::lseek(fd, 0, SEEK_END);
    TFBytes key;
    tf_pack_raw_p(key, m_queueKey.data(), static_cast<std::uint32_t>(m_queueKey.size()));
    writeAll(fd, key);
    m_queueCount = itemCount;
    // Remembers where the array header starts, so that enqueueObject can overwrite it. This
    // depends on the header having the same width for every count: array32 takes five bytes
    // whether it holds 1 or 70000.
    m_queueCountOffset = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR));
    writeAll(fd, TFMessagePack::packArrayHeaderOnly(itemCount));
    ::fdatasync(fd);
    m_queue = fd;
    return true;
}

void TFEventManager::endCurrentEventQueue()
{
    if (m_queue != -1) {
        ::close(m_queue);
        m_queue = -1;
    }
}

void TFEventManager::ensureEventQueueIsSetup()
{
    if (m_queue != -1)
        return;
    std::string path = m_queueFolderPath + "/" + createNewQueueFileName();
    if (createNewQueueAtPath(path, 0))
        m_queuePaths.push_back(path);
}

void TFEventManager::enqueueObject(const ns::Value& record, bool sendImmediately)
{
    ensureEventQueueIsSetup();
    // Without an open file the event is dropped.
    if (m_queue == -1)
        return;
    ::lseek(m_queue, 0, SEEK_END);
    writeAll(m_queue, TFMessagePack::pack(record));
    // The event goes in before the count is raised. If the process dies between the two steps, the
    // header still describes only complete events: while a third is being appended, it says 2.
    m_queueCount += 1;
    TFBytes header = TFMessagePack::packArrayHeaderOnly(m_queueCount);
    if (::pwrite(m_queue, header.data(), header.size(), static_cast<off_t>(m_queueCountOffset)) != static_cast<ssize_t>(header.size())) {
        // The count stays one short: the file still decodes, without the last event.
    }
    off_t end = ::lseek(m_queue, 0, SEEK_END);
    ::fdatasync(m_queue);
    std::string path = m_queuePath;
    // The limit is tested after the append, so a file can exceed it by part of its last event. The
    // next event then opens a new file.
    if (end > static_cast<off_t>(kFileSizeLimit))
        endCurrentEventQueue();
    if (sendImmediately) {
        // The path moves from the normal list to the high priority one and is entered there once,
        // so that one flush doesn't send the file twice.
        std::erase(m_queuePaths, path);
        if (std::find(m_queuePathsHighPriority.begin(), m_queuePathsHighPriority.end(), path) == m_queuePathsHighPriority.end())
            m_queuePathsHighPriority.push_back(path);
        // Flushes all the waiting files, not just the one with this event.
        flushThis();
    }
}

bool TFEventManager::enqueueDictionary(const ns::Value::Dictionary& pairs, const std::string& extraKey, const ObjectDataWriter& writer)
{
    std::string temporary = m_queueFolderPath + "/temp";
    // A "temp" left by a process that died in the middle of such a write is discarded first,
    // so that its bytes never end up in front of this event.
    std::error_code error;
    std::filesystem::remove(temporary, error);
    if (!createNewQueueAtPath(temporary, 1))
        return false;
    // One more than the pairs, for the extra key whose value the writer supplies.
    TFBytes head = TFMessagePack::packMapHeaderOnly(static_cast<std::uint32_t>(pairs.size() + 1));
    for (const auto& [key, value] : pairs) {
        tf_pack_raw_p(head, key.data(), static_cast<std::uint32_t>(key.size()));
        TFBytes packed = TFMessagePack::pack(value);
        head.insert(head.end(), packed.begin(), packed.end());
    }
    tf_pack_raw_p(head, extraKey.data(), static_cast<std::uint32_t>(extraKey.size()));
    // The steps stop at the first failure, and a missing writer counts as one; the temporary file
    // is then removed below.
    bool ok = writeAll(m_queue, head) && writer && writer(m_queue);
    if (ok) {
        ::fdatasync(m_queue);
        endCurrentEventQueue();
        // The file gets its final name only once it is complete and closed, so
        // collectOldQueuePaths never picks up half an event.
        std::string finalPath = m_queueFolderPath + "/" + createNewQueueFileName();
        if (std::rename(temporary.c_str(), finalPath.c_str()) == 0) {
            m_queuePaths.push_back(finalPath);
            return true;
        }
    }
    endCurrentEventQueue();
    std::filesystem::remove(temporary, error);
    return false;
}

void TFEventManager::flushThis()
{
    // The file is closed even when there is no address. The paths then stay listed for a later
    // flush.
    endCurrentEventQueue();
    if (!m_url)
        return;
    for (const auto& path : m_queuePathsHighPriority)
        m_sender(path, *m_url, 4);
    for (const auto& path : m_queuePaths)
        m_sender(path, *m_url, 0);
    for (const auto& path : m_oldQueuePaths)
        m_sender(path, *m_url, -4);
    // The lists are emptied without waiting for the uploads. A file that is still in the folder at
    // the next launch is found again by collectOldQueuePaths.
    m_queuePathsHighPriority.clear();
    m_queuePaths.clear();
    m_oldQueuePaths.clear();
}

// Same order as flushThis sends them; the file that is still open is included.
std::vector<std::string> TFEventManager::pendingPaths() const
{
    std::vector<std::string> out = m_queuePathsHighPriority;
    out.insert(out.end(), m_queuePaths.begin(), m_queuePaths.end());
    out.insert(out.end(), m_oldQueuePaths.begin(), m_oldQueuePaths.end());
    return out;
}
