#include <messageui/MailOutbox.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>
#include <support/KillPoints.h>
#include <support/PlatformTest.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>

#include "MailTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMessage = "From: test@example.se\r\nTo: bo@example.se\r\nSubject: Export\r\n\r\nText\r\n";

class MailOutboxTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        unsetenv("ULVENKA_SENDMAIL");
        ui::Application::resetForTesting();
    }

    void TearDown() override
    {
        unsetenv("ULVENKA_SENDMAIL");
        ui::MailOutbox::setStepObserver(nullptr);
        dismissAlerts();
        ui::Application::resetForTesting();
    }

    static void dismissAlerts()
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ns::RunLoop::main().runPending();
    }

    // The next start: resumes the Outbox and returns what the user is told ("" for nothing).
    static std::string nextStart()
    {
        ui::MailOutbox::resume();
        EXPECT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        auto alerts = ui::AlertView::visibleAlerts();
        std::string told = alerts.empty() ? std::string() : alerts.back()->message();
        dismissAlerts();
        return told;
    }

    // The files of the Outbox and of Sent/, as "Outbox/<file>" and "Sent/<file>", sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> found;
        for (const char* folder : { "Outbox", "Sent" }) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(home / "Documents" / folder, error))
                found.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void startOver()
    {
        for (const char* path : { "Documents/Outbox", "Documents/Sent", "delivered", "input" })
            fs::remove_all(home / path);
    }
};

bool contains(const std::string& text, const std::string& part)
{
    return part.empty() ? text.empty() : text.find(part) != std::string::npos;
}

} // namespace

// Each state the Outbox can hold at a start, with what the start does with it: a message never
// handed over is sent, once; one whose fate is not known is told, and never sent again; one the
// program refused, or that has no program to go to, is told; each told one becomes the user's.
TEST_F(MailOutboxTest, TheNextStartFinishesEachStateTheOutboxCanHold)
{
    const std::string failed = "kunde inte skickas av e-postprogrammet";
    const std::string unknown = "kan ha skickats; det skickas inte igen";
    const std::string noProgram = "inget e-postprogram är inställt";
    struct Case {
        const char* name;
        const char* file;
        std::optional<int> programStatus;
        std::size_t deliveries;
        std::string told;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases {
        { "queued, sent at last", "m.queued", 0, 1, "", { "Sent/m.eml" } },
        { "queued, the program refuses it", "m.queued", 3, 0, failed, { "Outbox/m.eml" } },
        { "queued, no program to send it", "m.queued", std::nullopt, 0, noProgram, { "Outbox/m.eml" } },
        { "handed over, its holder gone", "m.sending", 0, 0, unknown, { "Outbox/m.eml" } },
        { "refused, nobody told", "m.failed", 0, 0, failed, { "Outbox/m.eml" } },
        { "the user's own", "m.eml", 0, 0, "", { "Outbox/m.eml" } },
        { "a write a kill cut short", ".m.queued.tmp-a1B2c3", 0, 0, "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        home.writeFile(fs::path("Documents/Outbox") / c.file, kMessage);
        if (c.programStatus)
            setenv("ULVENKA_SENDMAIL", mailtest::writeSendmail(home.path(), *c.programStatus).c_str(), 1);
        else
            unsetenv("ULVENKA_SENDMAIL");
        EXPECT_TRUE(contains(nextStart(), c.told));
        EXPECT_EQ(mailtest::deliveries(home.path()), c.deliveries);
        EXPECT_EQ(files(), c.after);
        // Told once: the next start after it has nothing to do.
        EXPECT_EQ(nextStart(), "");
        EXPECT_EQ(mailtest::deliveries(home.path()), c.deliveries);
    }
}

// The start tells of one message as one, and of several as several, where they are.
TEST_F(MailOutboxTest, TheStartTellsOfOneMessageOrOfSeveralAsTheyAre)
{
    const std::string folder = ui::MailOutbox::folder();
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::string told;
    };
    const Case cases[] {
        { "one refused", { "m.failed" },
            "Ett meddelande kunde inte skickas av e-postprogrammet.\nMeddelandet finns kvar i " + folder + "." },
        { "two refused", { "m.failed", "n.failed" },
            "2 meddelanden kunde inte skickas av e-postprogrammet.\nMeddelandena finns kvar i " + folder + "." },
        { "one refused, one whose fate is not known", { "m.failed", "n.sending" },
            "Ett meddelande kunde inte skickas av e-postprogrammet.\nEtt meddelande lämnades till e-postprogrammet när Ulvenka "
            "avslutades och kan ha skickats; det skickas inte igen.\nMeddelandena finns kvar i "
                + folder + "." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        for (const char* file : c.files)
            home.writeFile(fs::path("Documents/Outbox") / file, kMessage);
        unsetenv("ULVENKA_SENDMAIL");
        EXPECT_EQ(nextStart(), c.told);
    }
}

namespace {

std::atomic<int> s_waits { 0 };

} // namespace

// A message an earlier run handed over whose program still runs (it holds the message's lock) is
// neither sent again nor told of: the start waits for the program, then finds it filed.
TEST_F(MailOutboxTest, AMessageAnEarlierRunsProgramStillHasIsWaitedFor)
{
    const auto claimed = home.writeFile("Documents/Outbox/m.sending", kMessage);
    setenv("ULVENKA_SENDMAIL", mailtest::writeSendmail(home.path(), 0).c_str(), 1);
    int holder = ::open(claimed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    s_waits = 0;
    ui::MailOutbox::setStepObserver([](const char* step) {
        if (std::string_view(step) == "wait")
            ++s_waits;
    });
    ui::MailOutbox::resume();
    ASSERT_TRUE(support::runMainLoopUntil([] { return s_waits > 0; })) << "the start did not wait for the program";
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(fs::exists(claimed));

    // The program ends, and its wrapper files the message as sent.
    fs::create_directories(home / "Documents/Sent");
    fs::rename(claimed, home / "Documents/Sent/m.eml");
    ::close(holder);
    EXPECT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(files(), std::vector<std::string> { "Sent/m.eml" });
    EXPECT_EQ(mailtest::deliveries(home.path()), 0u);
}

// A kill -9 at every step of a send (the message queued, claimed, handed over, waited for)
// leaves a state that the next start finishes: the message reaches the program at most once, and
// when it may not have gone, the user is told.
TEST_F(MailOutboxTest, AKillAtAnyStepOfASendLeavesWhatTheNextStartSendsAtMostOnce)
{
    const std::string failed = "kunde inte skickas av e-postprogrammet";
    const std::string unknown = "kan ha skickats; det skickas inte igen";
    struct Case {
        const char* name;
        int programStatus;
        int killAt; // 0: never
        std::size_t deliveries;
        std::string told;
    };
    const Case cases[] = {
        { "killed before the message was written", 0, 1, 0, "" },
        { "killed with the message queued", 0, 2, 1, "" },
        { "killed with the message claimed", 0, 3, 0, unknown },
        { "killed while the program has it", 0, 4, 1, "" },
        { "not killed", 0, 0, 1, "" },
        { "killed with a refused message queued", 3, 2, 0, failed },
        { "killed while the program refuses it", 3, 4, 0, failed },
        { "a refused message, not killed and not told", 3, 0, 0, failed },
        { "the program killed by a signal once it had read the message", -SIGKILL, 0, 0, unknown },
        { "killed while the program has it, which a signal then kills", -SIGKILL, 4, 0, unknown },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const std::string program = mailtest::writeSendmail(home.path(), c.programStatus);
        setenv("ULVENKA_SENDMAIL", program.c_str(), 1);
        auto run = support::runKilledAt(
            c.killAt,
            [&] {
                ui::MailOutbox::setStepObserver([](const char*) { support::killpoints_detail::step(); });
                if (!ui::MailOutbox::enqueue("m", kMessage).ok())
                    return 2;
                ns::BackgroundTask::Token token;
                (void)ui::MailOutbox::deliver("m", program, token);
                return 0;
            },
            false);
        EXPECT_EQ(run.killed, c.killAt != 0);
        if (c.killAt == 0) {
            EXPECT_EQ(run.steps, 4) << "write, claim, hand over, wait";
        }
        EXPECT_TRUE(contains(nextStart(), c.told));
        EXPECT_EQ(mailtest::deliveries(home.path()), c.deliveries);
        EXPECT_EQ(nextStart(), "");
        EXPECT_EQ(mailtest::deliveries(home.path()), c.deliveries) << "never twice";
    }
}

// The lock on a claimed message is what tells a start that a program of an earlier run still has
// it: after a quit that left the program at work, the next start waits for it and finds the
// message sent, telling nothing, rather than handing the user a message still being sent.
TEST_F(MailOutboxTest, TheNextStartWaitsForTheProgramAQuitLeftAtWork)
{
    const std::string program = mailtest::writeHeldSendmail(home.path());
    setenv("ULVENKA_SENDMAIL", program.c_str(), 1);
    ASSERT_TRUE(ui::MailOutbox::enqueue("m", kMessage).ok());
    ns::BackgroundTask::run("send",
        [program](const ns::BackgroundTask::Token& token) { (void)ui::MailOutbox::deliver("m", program, token); });
    ASSERT_TRUE(support::runMainLoopUntil([&] { return fs::exists(home / "started"); }));
    ns::BackgroundTask::cancelAll();
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    ns::BackgroundTask::reopen();

    s_waits = 0;
    ui::MailOutbox::setStepObserver([](const char* step) {
        if (std::string_view(step) == "wait")
            ++s_waits;
    });
    ui::MailOutbox::resume();
    ASSERT_TRUE(support::runMainLoopUntil([] { return s_waits > 0 || !ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "told of a message its program still has";
    EXPECT_EQ(files(), std::vector<std::string> { "Outbox/m.sending" });

    ASSERT_TRUE(mailtest::openGate(home.path()));
    EXPECT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(files(), std::vector<std::string> { "Sent/m.eml" });
    EXPECT_EQ(mailtest::deliveries(home.path()), 1u);
}

namespace {

// A second sender of the same message, started by the first one's step observer at the step named.
struct SecondSender {
    static inline std::string at;
    static inline std::string program;
    static inline bool inside = false;
    static inline std::optional<ui::MailOutbox::Delivery> delivery;

    static void observe(const char* step)
    {
        if (inside || step != at)
            return;
        inside = true;
        ns::BackgroundTask::Token token;
        delivery = ui::MailOutbox::deliver("m", program, token);
        inside = false;
    }
};

} // namespace

// Two senders of one message (a start's resume and a composer, say): whichever comes second, at
// any step of the first, finds the message not its own and leaves it alone, so that it is neither
// handed over twice nor told failed (and made the user's copy) while the first one sends it.
TEST_F(MailOutboxTest, ASecondSenderLeavesAMessageTheFirstHasTaken)
{
    const char* steps[] = { "claim", "hand over", "wait" };
    for (const char* at : steps) {
        SCOPED_TRACE(at);
        startOver();
        SecondSender::at = at;
        SecondSender::program = mailtest::writeSendmail(home.path(), 0);
        SecondSender::delivery.reset();
        ui::MailOutbox::setStepObserver(&SecondSender::observe);
        ASSERT_TRUE(ui::MailOutbox::enqueue("m", kMessage).ok());
        ns::BackgroundTask::Token token;
        auto first = ui::MailOutbox::deliver("m", SecondSender::program, token);
        ui::MailOutbox::setStepObserver(nullptr);
        EXPECT_EQ(first.outcome, ui::MailOutbox::Outcome::Sent);
        ASSERT_TRUE(SecondSender::delivery);
        EXPECT_EQ(SecondSender::delivery->outcome, ui::MailOutbox::Outcome::Stopped) << SecondSender::delivery->detail;
        EXPECT_EQ(files(), std::vector<std::string> { "Sent/m.eml" });
        EXPECT_EQ(mailtest::deliveries(home.path()), 1u);
    }
}

// A wrapper that cannot be started never had the message: it is filed failed, not left claimed
// (which would read as "may have been sent" at the next start).
TEST_F(MailOutboxTest, AMessageWhoseWrapperCannotStartIsFiledFailed)
{
    ASSERT_TRUE(ui::MailOutbox::enqueue("m", kMessage).ok());
    // An argument longer than the kernel takes: the shell is never started.
    const std::string unstartable(256 * 1024, 'x');
    ns::BackgroundTask::Token token;
    auto delivery = ui::MailOutbox::deliver("m", unstartable, token);
    EXPECT_EQ(delivery.outcome, ui::MailOutbox::Outcome::Failed);
    EXPECT_EQ(files(), std::vector<std::string> { "Outbox/m.failed" });
    EXPECT_TRUE(contains(nextStart(), "kunde inte skickas av e-postprogrammet"));
}
