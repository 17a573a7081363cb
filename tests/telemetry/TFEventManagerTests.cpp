/*
 * Drives the event queue over a temporary folder with a recording sender, so nothing goes over the
 * network. Enqueued events are appended to a MessagePack file, and a flush or an immediate event
 * hands files to the sender with a priority. The sender just records into m_sent and leaves the
 * file in place, which lets the tests decode it afterwards. A second manager over the same folder
 * plays a later run and meets the files left there.
 */
#include <telemetry/TFEventManager.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "TelemetryTestSupport.h"

namespace {

struct Sent {
    std::string path;
    std::string url;
    int priority;
};

class TFEventManagerTest : public ::testing::Test {
protected:
    // Calls share m_dir and the queue key, so a second make() in a test finds the files of the
    // first. Passing nullopt gives a manager without an address. The callback captures this, so
    // the manager must not outlive the fixture.
    std::shared_ptr<TFEventManager> make(std::optional<std::string> url = std::string("http://service/sessions"))
    {
        return TFEventManager::eventManagerWithQueueKey("events", std::move(url), m_dir.path(),
            [this](const std::string& path, const std::string& address, int priority) {
                m_sent.push_back({ path, address, priority });
            });
    }
    static ns::Value event(int n, std::size_t padding = 0)
    {
        ns::Value::Dictionary d;
        d.set("type", ns::Value("checkpoint"));
        d.set("sequence_number", ns::Value(n));
        if (padding)
            d.set("padding", ns::Value(std::string(padding, 'p')));
        return ns::Value(d);
    }
    // A file that cannot be unpacked comes back as null, so the caller's isDictionary() check
    // fails instead of an empty optional being read.
    static ns::Value decode(const std::string& path)
    {
        auto v = TFMessagePack::unpackFile(path);
        return v ? *v : ns::Value();
    }

    support::TemporaryHome m_home;
    TelemetryTempDir m_dir;
    std::vector<Sent> m_sent;
};

TEST_F(TFEventManagerTest, AFileIsAValidMapAfterEveryAppend)
{
    auto manager = make();
    manager->enqueueObject(event(0));
    auto paths = manager->pendingPaths();
    ASSERT_EQ(paths.size(), 1u);
    ns::Value file = decode(paths[0]);
    ASSERT_TRUE(file.isDictionary());
    // keys() is compared as a list, so the order counts too: events stands last, behind the fixed
    // head.
    EXPECT_EQ(file.asDictionary().keys(), (std::vector<std::string> { "bundle_info", "device_info", "sdk_version", "events" }));
    EXPECT_EQ(file["events"].asArray().size(), 1u);
    EXPECT_EQ(file["sdk_version"], ns::Value(TFEventManager::kSDKVersion));

    for (int i = 1; i < 100; ++i)
        manager->enqueueObject(event(i));
    file = decode(paths[0]);
    ASSERT_EQ(file["events"].asArray().size(), 100u);
    EXPECT_EQ(file["events"].asArray()[99]["sequence_number"], ns::Value(99));
    EXPECT_EQ(manager->pendingPaths().size(), 1u);
}

TEST_F(TFEventManagerTest, FilesRotatePastTheSizeLimitWithoutSplittingAnEvent)
{
    auto manager = make();
    // Five events with 120,000 bytes of padding make a little over 600,000 bytes, the first size
    // past the limit; the sixth then goes to a second file. The fifth stays whole in the first, so
    // a file may exceed the limit by part of an event.
    for (int i = 0; i < 6; ++i)
        manager->enqueueObject(event(i, 120000));
    auto paths = manager->pendingPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_GT(std::filesystem::file_size(paths[0]), TFEventManager::kFileSizeLimit);
    EXPECT_EQ(decode(paths[0])["events"].asArray().size(), 5u);
    EXPECT_EQ(decode(paths[1])["events"].asArray().size(), 1u);
}

TEST_F(TFEventManagerTest, FlushSendsByPriorityAndLosesNothingWithoutAnAddress)
{
    // A file left by an earlier run.
    {
        // The block ends the first manager, so its file is a leftover on disk when the next one
        // starts.
        auto earlier = make();
        earlier->enqueueObject(event(0));
    }
    auto manager = make(std::nullopt);
    manager->enqueueObject(event(1), true);
    manager->enqueueObject(event(2));
    manager->flushThis();
    EXPECT_TRUE(m_sent.empty()) << "no address yet";
    manager->setUrl("http://service/sessions");
    manager->flushThis();
    // Order follows priority, not age: the immediate event goes at 4, the current file at 0, and
    // the leftover of the earlier run at -4, although it was written first.
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[0].priority, 4);
    EXPECT_EQ(decode(m_sent[0].path)["events"].asArray()[0]["sequence_number"], ns::Value(1));
    EXPECT_EQ(m_sent[1].priority, 0);
    EXPECT_EQ(decode(m_sent[1].path)["events"].asArray()[0]["sequence_number"], ns::Value(2));
    EXPECT_EQ(m_sent[2].priority, -4);
    EXPECT_EQ(decode(m_sent[2].path)["events"].asArray()[0]["sequence_number"], ns::Value(0));
    m_sent.clear();
    manager->flushThis();
    EXPECT_TRUE(m_sent.empty()) << "a file is handed over once";
}

TEST_F(TFEventManagerTest, ImmediateEventGoesOutAtOnceAndOnlyOnce)
{
    auto manager = make();
    manager->enqueueObject(event(0), true);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].priority, 4);
    // The file already sent is closed to new events, so this one needs a file of its own.
    manager->enqueueObject(event(1));
    manager->flushThis();
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_NE(m_sent[1].path, m_sent[0].path);
}

TEST_F(TFEventManagerTest, SingleEventFilesStreamTheirValue)
{
    auto manager = make();
    // A stale temp file in the queue's folder must neither block the next single-event file nor
    // survive it.
    std::string temp = manager->folderPath() + "/temp";
    std::ofstream(temp) << "left over by a process that died";
    ns::Value::Dictionary pairs;
    pairs.set("type", ns::Value("session_end"));
    // The callback writes the value of the key "log" straight to the descriptor: here an empty
    // array, for which tf_pack_array returns 1 on success.
    EXPECT_TRUE(manager->enqueueDictionary(pairs, "log", [](int fd) { return tf_pack_array(fd, 0) == 1; }));
    EXPECT_FALSE(std::filesystem::exists(temp));
    auto paths = manager->pendingPaths();
    ASSERT_EQ(paths.size(), 1u);
    ns::Value file = decode(paths[0]);
    ASSERT_EQ(file["events"].asArray().size(), 1u);
    EXPECT_EQ(file["events"].asArray()[0]["type"], ns::Value("session_end"));
    EXPECT_TRUE(file["events"].asArray()[0]["log"].isArray());

    // When the callback reports failure, no temp file remains and the file from before is still
    // the only pending one.
    EXPECT_FALSE(manager->enqueueDictionary(pairs, "log", [](int) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(manager->pendingPaths().size(), 1u);
}

// Files of earlier runs go out newest first (by their last write: a queue never writes to a
// closed file again), whether named as now (a UUID) or as older versions did (a time, then the
// UUID), and only the newest ones up to the bound are kept.
TEST_F(TFEventManagerTest, FilesOfEarlierRunsAreKeptToABound)
{
    // Must match the folder the manager derives from its base path and queue key, or it would not
    // see these files.
    std::string folder = m_dir.path() + "/TFEventManager/events";
    std::filesystem::create_directories(folder);
    auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<std::string> names;
    // Makes five files more than the bound. The number in a name falls as i rises (1000, 999, 998)
    // while the write time moves on by a second, so name order and age disagree.
    for (std::size_t i = 0; i < TFEventManager::kMostOldFiles + 5; ++i) {
        // Names that sort against their age, so that only the write time can give the order.
        char name[80];
        if (i % 2)
            std::snprintf(name, sizeof name, "%016zx-OLD.msgpack", 1000 - i);
        else
            std::snprintf(name, sizeof name, "%08zX-0000-4000-8000-000000000000.msgpack", 1000 - i);
        std::ofstream(folder + "/" + name) << "x";
        std::filesystem::last_write_time(folder + "/" + name, start + std::chrono::seconds(i));
        names.emplace_back(name);
    }
    auto manager = make();
    auto paths = manager->pendingPaths();
    ASSERT_EQ(paths.size(), TFEventManager::kMostOldFiles);
    EXPECT_EQ(std::filesystem::path(paths.front()).filename(), names.back()) << "the newest first";
    // Indexes 0 to 4 are the five oldest and go; index 5 is the oldest one kept and therefore
    // comes last.
    EXPECT_EQ(std::filesystem::path(paths.back()).filename(), names[5]);
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + names[0])) << "the oldest went";
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + names[5]));
}

// What a file carries at its head and what it is called, as the service reads them.
TEST_F(TFEventManagerTest, TheFileIsNamedAndHeadedAsTheServiceReadsIt)
{
    auto manager = make();
    manager->enqueueObject(event(0));
    auto paths = manager->pendingPaths();
    ASSERT_EQ(paths.size(), 1u);
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    std::string name = std::filesystem::path(paths[0]).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(uuid + "\\.msgpack"))) << name;
    ns::Value file = decode(paths[0]);
    std::string bundleUUID = file["bundle_info"]["uuid"].stringValue().value_or("");
    EXPECT_TRUE(std::regex_match(bundleUUID, std::regex(uuid))) << bundleUUID;
    EXPECT_TRUE(file["device_info"].asDictionary().contains("carrier")) << "no carrier is sent as nil, not left out";
    EXPECT_TRUE(file["device_info"]["carrier"].isNull());
}

} // namespace
