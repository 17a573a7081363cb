/*
 * Drives the session manager through starts, ends, handshakes and simulated relaunches, then
 * judges it mainly by the events it left in its queue files. The fixture gives each test its own
 * cache folder, freshly reset user defaults and a clock moved by hand, so pauses and durations are
 * exact. Every manager from make() shares that folder and those defaults, so a second one behaves
 * like the next launch of the application. Saved session records and sequence-number files in
 * session_info link a running session to later clean-up and to the signal-safe crash code.
 */
#include <telemetry/TFSessionManager.h>

#include <telemetry/TFLogManager.h>
#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <foundation/UserDefaults.h>

#include <support/PlatformTest.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "TelemetryTestSupport.h"

namespace {

class TFSessionManagerTest : public support::PlatformTest {
protected:
    // User defaults outlive a single test, so they are reset both before and after; otherwise the
    // first-session flag or stored permissions would leak from one test into the next.
    TFSessionManagerTest()
    {
        ns::UserDefaults::resetStandardUserDefaults();
        m_logs.setLogToConsole(false);
        m_logs.setLogToSTDERR(false);
    }
    ~TFSessionManagerTest() override { ns::UserDefaults::resetStandardUserDefaults(); }

    std::unique_ptr<TFSessionManager> make()
    {
        // The handshake callback only counts the operations it is given and never starts them, so
        // replies reach the manager solely through direct calls to finishedHandshake.
        return std::make_unique<TFSessionManager>(
            m_cache.path(), m_logs, [](const std::string&, const std::string&, int) {},
            [this](std::shared_ptr<TFURLConnectionOperation>) { ++m_handshakes; });
    }

    // Every event in the manager's queue files, in order.
    static std::vector<ns::Value> events(const TFSessionManager& manager)
    {
        std::vector<ns::Value> out;
        for (const auto& path : manager.eventManager()->pendingPaths()) {
            auto file = TFMessagePack::unpackFile(path);
            if (!file)
                continue;
            for (const auto& e : (*file)["events"].asArray())
                out.push_back(e);
        }
        return out;
    }

    static std::vector<std::uint8_t> reply(std::initializer_list<ns::Value::Dictionary::Entry> pairs)
    {
        return TFMessagePack::pack(ns::Value(ns::Value::Dictionary(pairs)));
    }

    TelemetryTempDir m_cache;
    // Declared after m_cache because its initialiser uses the folder's path, and members are
    // initialised in declaration order.
    TFLogManager m_logs { m_cache.path() };
    int m_handshakes { 0 };
};

TEST_F(TFSessionManagerTest, ComingBackWithinTheKeepAliveTimeContinuesTheSession)
{
    auto manager = make();
    manager->startSession(false);
    manager->checkpointHit(std::string("opened"), std::nullopt);
    time.advance(5);
    manager->endSession(false);
    // The session runs from second 0 to 5, pauses for 10, and goes on from 15 to 22.
    time.advance(10);
    manager->startSession(false);
    time.advance(7);
    manager->endSession(false);

    auto all = events(*manager);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["type"], ns::Value("session_start"));
    EXPECT_EQ(all[1]["type"], ns::Value("checkpoint"));
    // Each endSession writes its own session_end, even when the session is continued later, so one
    // session may have several and the last one carries the full duration.
    EXPECT_EQ(all[2]["type"], ns::Value("session_end"));
    EXPECT_EQ(all[3]["type"], ns::Value("session_end"));
    EXPECT_EQ(all[3]["session_id"], all[0]["session_id"]);
    // Only an end that follows a continuation describes a fragment. The second fragment starts 15
    // seconds after the session and lasts 7, while the duration of 22 includes the pause.
    EXPECT_FALSE(all[2]["fragment_start_time"].isReal());
    EXPECT_DOUBLE_EQ(all[3]["fragment_start_time"].asReal() - all[3]["start_time"].asReal(), 15.0);
    EXPECT_DOUBLE_EQ(all[3]["fragment_duration"].asReal(), 7.0);
    EXPECT_DOUBLE_EQ(all[3]["duration"].asReal(), 22.0);
    // Numbering runs on across the pause, without restarting at the second fragment.
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]["sequence_number"], ns::Value(static_cast<int>(i)));
    EXPECT_EQ(m_handshakes, 0) << "without a service there is nobody to shake hands with";
}

TEST_F(TFSessionManagerTest, ALongPauseStartsANewSessionAndOnlyTheFirstIsTheFirst)
{
    auto manager = make();
    manager->startSession(true);
    manager->endSession(false);
    // A pause of 31 seconds is past the default keep-alive time, whereas the 10 seconds of the
    // previous test are within it.
    time.advance(31);
    manager->startSession(false);
    manager->endSession(false);

    auto all = events(*manager);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["first_session"], ns::Value(true));
    EXPECT_EQ(all[0]["manual"], ns::Value(true));
    EXPECT_EQ(all[2]["type"], ns::Value("session_start"));
    // Later sessions carry no value for first_session at all, rather than false.
    EXPECT_TRUE(all[2]["first_session"].isNull());
    EXPECT_NE(all[2]["session_id"], all[0]["session_id"]);
    EXPECT_EQ(all[2]["sequence_number"], ns::Value(0));
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults().boolForKey("com.velmara.ulvenka.telemetry.had-first-session"));
}

TEST_F(TFSessionManagerTest, EventsOutsideASessionJoinItsContinuationOnce)
{
    auto manager = make();
    manager->startSession(false);
    manager->endSession(false);
    // No session is open here, so the event is held and counted until the next start takes it
    // over.
    manager->checkpointHit(std::string("between"), std::nullopt);
    EXPECT_EQ(manager->eventsRecordedOutOfSessionCount(), 1u);
    manager->startSession(false);
    EXPECT_EQ(manager->eventsRecordedOutOfSessionCount(), 0u);
    manager->endSession(false);
    // This further round would write the checkpoint a second time if the held events were not
    // cleared when they were handed over.
    manager->startSession(false);
    manager->endSession(false);
    std::size_t checkpoints = 0;
    for (const auto& e : events(*manager))
        checkpoints += e["type"] == ns::Value("checkpoint");
    EXPECT_EQ(checkpoints, 1u);
}

TEST_F(TFSessionManagerTest, TheHandshakeReplySetsThePermissions)
{
    auto manager = make();
    manager->finishedHandshake(
        reply({ { "valid", ns::Value(true) }, { "send_logs", ns::Value(true) }, { "session_keep_alive_timeout", ns::Value(100) } }),
        std::nullopt);
    EXPECT_TRUE(manager->permissions().applicationTokenValid);
    EXPECT_FALSE(manager->permissions().sendsCheckpoints);
    EXPECT_DOUBLE_EQ(manager->sessionKeepAliveTimeout(), 100.0);
    // The number 1 is accepted for "valid" just like true. This reply also grants
    // send_checkpoints, which the failure checks below rely on.
    manager->finishedHandshake(reply({ { "valid", ns::Value(1) }, { "send_checkpoints", ns::Value(true) } }), std::nullopt);
    EXPECT_DOUBLE_EQ(manager->sessionKeepAliveTimeout(), 100.0) << "a reply without a keep-alive time keeps the earlier one";
    manager->setSessionKeepAliveTimeout(5);
    EXPECT_DOUBLE_EQ(manager->sessionKeepAliveTimeout(), 5.0);

    // Failures change nothing.
    manager->finishedHandshake(std::nullopt, ns::Error::make(ns::kURLErrorDomain, -1004, "refused"));
    manager->finishedHandshake(std::vector<std::uint8_t> {}, std::nullopt);
    // In MessagePack 0x93 announces an array of three elements, but none follow, so the body is
    // cut short.
    manager->finishedHandshake(std::vector<std::uint8_t> { 0x93 }, std::nullopt);
    EXPECT_TRUE(manager->permissions().sendsCheckpoints);

    // An unknown token switches everything off, for this run and the next.
    manager->finishedHandshake(reply({ { "valid", ns::Value(false) } }), std::nullopt);
    EXPECT_FALSE(manager->permissions().applicationTokenValid);
    manager->startSession(false);
    manager->checkpointHit(std::string("refused"), std::nullopt);
    manager->endSession(false);
    auto all = events(*manager);
    ASSERT_EQ(all.size(), 1u) << "only the first session's start, which is high priority";
    EXPECT_EQ(all[0]["type"], ns::Value("session_start"));
    // A new manager over the same storage still sees the refusal, so it was saved and not just
    // kept in memory.
    EXPECT_FALSE(make()->permissions().applicationTokenValid);
}

TEST_F(TFSessionManagerTest, OldSessionsEndFiveAtATimeAndMarkedOnesAreDropped)
{
    std::string folder = m_cache.path() + "/session_info";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 7; ++i) {
        std::string id = "OLD-" + std::to_string(i);
        ns::Value::Dictionary record;
        record.set("session_id", ns::Value(id));
        record.set("start_time", ns::Value(1000.0 + i));
        TFBytes bytes = TFMessagePack::pack(ns::Value(record));
        std::ofstream(folder + "/" + id + ".session.mpack", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        // The file stores the next number to use, so the session_end written for this record takes
        // 3 itself.
        tf_session_write_sequence_number((folder + "/" + id + ".seq.mpack").c_str(), 3);
    }
    std::ofstream(folder + "/SENT.session.mpack") << "df000000000";
    // Puts the sent marker over the start of the record. Such a file must be left out of the
    // listing and be gone from the folder afterwards.
    tf_safe_delete((folder + "/SENT.session.mpack").c_str());

    auto manager = make();
    auto ids = manager->sessionIDsWithOldSavedSessionInformation(std::nullopt);
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_FALSE(std::filesystem::exists(folder + "/SENT.session.mpack"));
    // Of the seven listed sessions five are ended, and the other two stay on disk for a later
    // call.
    manager->endOldSessionsNow(ids, {});
    auto all = events(*manager);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]["type"], ns::Value("session_end"));
    EXPECT_EQ(all[0]["sesinfo source"], ns::Value("disk"));
    EXPECT_EQ(all[0]["sequence_number"], ns::Value(3));
    EXPECT_TRUE(all[0]["log"].isArray() || all[0]["log"].isString());
    EXPECT_EQ(manager->sessionIDsWithOldSavedSessionInformation(std::nullopt).size(), 2u);
}

TEST_F(TFSessionManagerTest, TheRunningSessionIsNeverEndedAsAnOldOne)
{
    auto manager = make();
    // The old sessions are listed off the queue; a session may start in between.
    auto listedBefore = manager->sessionIDsWithOldSavedSessionInformation(std::nullopt);
    manager->startSession(false);
    // The running session has a saved record too, so it does appear in the listing; it is
    // endOldSessionsNow that has to pass over it.
    auto listed = manager->sessionIDsWithOldSavedSessionInformation(std::nullopt);
    EXPECT_EQ(listed.size(), listedBefore.size() + 1);
    manager->endOldSessionsNow(listed, listed);
    EXPECT_EQ(events(*manager).size(), 1u) << "only the session's start";
    // The record must survive, since it is what would describe this session if the process died.
    EXPECT_TRUE(manager->savedEndSessionInformation(*manager->sessionID()));
}

TEST_F(TFSessionManagerTest, SignalSafeEventHeadReadsTheSavedSession)
{
    auto manager = make();
    manager->startSession(false);
    manager->checkpointHit(std::string("one"), std::nullopt);
    std::string out = m_cache.path() + "/head";
    int fd = tf_create_file(out.c_str());
    char id[kTFSessionIDCapacity] = {};
    tf_session_pack_event_start_safe(fd, "crash", 0, m_cache.path().c_str(), id, sizeof id);
    close(fd);
    auto head = TFMessagePack::unpackFile(out);
    ASSERT_TRUE(head && head->isDictionary());
    EXPECT_EQ((*head)["session_id"], ns::Value(*manager->sessionID()));
    EXPECT_STREQ(id, manager->sessionID()->c_str());
    // The session start took number 0 and the checkpoint 1, so the crash event gets 2 and leaves 3
    // in the file for the next event.
    EXPECT_EQ((*head)["sequence_number"], ns::Value(2));
    EXPECT_EQ((*head)["type"], ns::Value("crash"));
    EXPECT_EQ(head->asDictionary().size(), 8u);
    int seq = open((m_cache.path() + "/session_info/" + *manager->sessionID() + ".seq.mpack").c_str(), O_RDONLY);
    EXPECT_EQ(tf_unpack_int_32(seq), 3) << "a crash event takes its sequence number";
    close(seq);
}

} // namespace
