/*
 * Drives a mail composer through injected taps and keys, then checks what it reports to its
 * delegate and which files it leaves in the outbox, sent and drafts folders. The fixture builds a
 * window, a root controller and a composer; a test fills in the composer, presents it, taps a bar
 * button and reads the results the shared recorder has gathered. With ULVENKA_SENDMAIL unset the
 * result is there as soon as the tap returns. With it set, a background task hands the message to
 * a fake mail program, so those tests pump the main loop or wait on files before they check
 * anything.
 */
#include <messageui/MailComposeViewController.h>
#include <messageui/MailOutbox.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/BackgroundTask.h>
#include <foundation/FileManager.h>
#include <foundation/RunLoop.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>
#include <uikit/ActionSheet.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>
#include <uikit/TextView.h>
#include <uikit/ViewController.h>
#include <uikit/Window.h>

#include "MailTestSupport.h"

namespace {

namespace fs = std::filesystem;
using ui::MailComposeResult;

// Keeps the results in the order they arrive, so a test can tell no report from one and one from
// two. It also takes the composer down itself, which is why tests whose composer reports nothing
// must dismiss it by hand.
class ResultRecorder : public ui::MailComposeViewControllerDelegate {
public:
    std::vector<MailComposeResult> results;
    // Belongs to the latest report only: each report overwrites it, and one without an error
    // empties it. Clearing results between cases leaves it alone.
    std::optional<ns::Error> error;
    void mailComposeControllerDidFinishWithResult(ui::MailComposeViewController& controller, MailComposeResult result,
        const std::optional<ns::Error>& failure) override
    {
        results.push_back(result);
        error = failure;
        controller.dismissViewControllerAnimated(false);
    }
};

class MailComposeViewControllerTest : public support::PlatformTest {
protected:
    // Runs before each test, so a test that needs a mail program sets ULVENKA_SENDMAIL itself,
    // after this has removed any value inherited from the environment.
    void SetUp() override
    {
        // The final 0 keeps an audio driver already chosen in the environment; the sender below is
        // set with 1, since a test compares the From header with exactly that text.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        unsetenv("ULVENKA_SENDMAIL");
        setenv("ULVENKA_MAIL_FROM", "Ulvenka Test <test@example.se>", 1);
        ui::Application::resetForTesting();
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        root = ui::ViewController::create();
        ui::ViewController::setRootViewController(*window, root);
        composer = ui::MailComposeViewController::create();
        composer->setMailComposeDelegate(recorder);
    }

    // The order matters: animations and events settle while the composer still exists, the root
    // controller leaves the window before the window goes, and work still queued on the main loop
    // runs before the application is reset. The variables are unset because they would otherwise
    // last for the whole process and reach later tests.
    void TearDown() override
    {
        unsetenv("ULVENKA_SENDMAIL");
        unsetenv("ULVENKA_MAIL_FROM");
        ui::EventInjector::settle();
        composer.reset();
        ui::ViewController::setRootViewController(*window, nullptr);
        window.reset();
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
    }

    // Presents with animation and lets it settle, because tapView works out its point from where
    // the view is at that moment.
    void present()
    {
        root->presentViewController(composer, true);
        ui::EventInjector::settle();
    }

    // Taps the middle of the view in window coordinates: a view of 100 by 40 whose corner is at
    // (10, 20) in the window is tapped at (60, 40). Work the tap queues on the main loop has its
    // turn before this returns, so a result that needs no background task can be checked on the
    // next line.
    static void tapView(const ui::View& view)
    {
        cg::Rect frame = view.convertRectToView(view.bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
        ns::RunLoop::main().runPending();
    }

    // The right button sends and the left one cancels.
    void tapBarButton(bool right)
    {
        auto& item = right ? composer->topViewController()->navigationItem()->rightBarButtonItem()
                           : composer->topViewController()->navigationItem()->leftBarButtonItem();
        // A failed ASSERT returns from this helper only, not from the test that called it; the
        // test goes on with the failure recorded and no tap made.
        ASSERT_TRUE(item && item->view());
        tapView(*item->view());
    }

    // A folder that does not exist gives an empty list, so "nothing was written" holds whether or
    // not the folder was ever created. Directory order is unspecified, so callers index the result
    // only after checking that it holds one file.
    static std::vector<std::string> filesIn(const std::string& folder)
    {
        std::vector<std::string> files;
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder))
                files.push_back(entry.path().string());
        }
        return files;
    }

    // Returns the path to put in ULVENKA_SENDMAIL. The status is the program's exit status, or a
    // negated signal number when the program is to die by that signal, as with -SIGKILL below.
    std::string writeSendmail(int status) { return mailtest::writeSendmail(home.path(), status); }

    std::shared_ptr<ResultRecorder> recorder = std::make_shared<ResultRecorder>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::MailComposeViewController> composer;
};

} // namespace

TEST_F(MailComposeViewControllerTest, SendWritesAStandardMessageToTheOutbox)
{
    // True though no mail program is set: without one, sending means writing the message to the
    // outbox.
    EXPECT_TRUE(ui::MailComposeViewController::canSendMail());
    composer->setSubject("Export från Ulvenka");
    composer->setToRecipients({ "bo@example.se", "Svensson, Anna <anna@example.se>" });
    composer->setMessageBody("<html><body><p>Rapport för <b>december</b></p></body></html>", true);
    // The byte E5 is "å" in Latin-1 but not valid UTF-8 before a carriage return. The attachment
    // therefore matches below only if its bytes and its CRLF line ends pass through without
    // conversion.
    std::string csv = "a;b\r\n1;\xE5\r\n";
    composer->addAttachmentData(std::vector<std::uint8_t>(csv.begin(), csv.end()), "text/csv", "Ulvenka_20261212.csv");
    std::vector<std::uint8_t> binary;
    // 37 is odd, so its multiples modulo 256 run through all 256 byte values before repeating: 0,
    // 37, 74, and at i = 7, 259 becomes 3. A thousand bytes thus include NUL, CR and LF, which a
    // text encoding would damage.
    for (int i = 0; i < 1000; ++i)
        binary.push_back(static_cast<std::uint8_t>((i * 37) & 0xFF));
    composer->addAttachmentData(binary, "application/octet-stream", "Zodozozo.sqlite");
    present();
    EXPECT_EQ(composer->topViewController()->title(), "Export från Ulvenka");
    EXPECT_EQ(composer->toField()->text(), "bo@example.se, \"Svensson, Anna\" <anna@example.se>");

    // The user adds a copy recipient before sending.
    tapView(*composer->ccField());
    ui::EventInjector::type("kopia@example.se");
    tapBarButton(true);
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Sent });
    EXPECT_FALSE(recorder->error);

    auto outbox = filesIn(ui::MailComposeViewController::outboxDirectory());
    // Stops the test here on any other count, since outbox[0] is read next.
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(fs::path(outbox[0]).extension(), ".eml");
    auto parsed = mailtest::parseWithPython(outbox[0]);
    // Checked first and fatally, because the header and part comparisons mean nothing if the file
    // could not be parsed.
    ASSERT_EQ(mailtest::values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(mailtest::values(parsed, "defect"), std::vector<std::string> {});
    EXPECT_EQ(mailtest::values(parsed, "subject"), std::vector<std::string> { "Export från Ulvenka" });
    EXPECT_EQ(mailtest::values(parsed, "cc"), std::vector<std::string> { "kopia@example.se" });
    // Entries read "name | address", with nothing before the bar when there is no name. Two
    // entries rather than three show that the quoted comma survived into the header.
    EXPECT_EQ(mailtest::values(parsed, "mailbox:to"),
        (std::vector<std::string> { " | bo@example.se", "Svensson, Anna | anna@example.se" }));
    EXPECT_EQ(mailtest::values(parsed, "from"), std::vector<std::string> { "Ulvenka Test <test@example.se>" });
    auto parts = mailtest::values(parsed, "part");
    // The body is part 0 and the attachments follow in the order they were added, each as
    // "type|file name|content in hex".
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "text/csv|Ulvenka_20261212.csv|" + mailtest::toHex(csv));
    EXPECT_EQ(parts[2], "application/octet-stream|Zodozozo.sqlite|" + mailtest::toHex(std::string(binary.begin(), binary.end())));

    // Only one result per composer.
    composer->send();
    // The composer already reported when the button was tapped, so this second send must add
    // nothing and the count stays at 1.
    EXPECT_EQ(recorder->results.size(), 1u);
}

// By the keyboard alone: the composer opens with the keyboard in "Till:", so that an address
// typed at once lands there; Tab goes on to "Kopia:", and Ctrl+Return is "Skicka".
TEST_F(MailComposeViewControllerTest, TheKeyboardStartsInTheFirstFieldAndCtrlReturnSends)
{
    composer->setSubject("Export");
    present();
    EXPECT_TRUE(composer->toField()->isFirstResponder());
    ui::EventInjector::type("bo@example.se");
    ui::EventInjector::key(ui::Key::Tab);
    ui::EventInjector::type("kopia@example.se");
    EXPECT_EQ(composer->toField()->text(), "bo@example.se");
    EXPECT_EQ(composer->ccField()->text(), "kopia@example.se");
    ui::EventInjector::key(ui::Key::Send);
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Sent });
    auto outbox = filesIn(ui::MailComposeViewController::outboxDirectory());
    ASSERT_EQ(outbox.size(), 1u);
    auto parsed = mailtest::parseWithPython(outbox[0]);
    EXPECT_EQ(mailtest::values(parsed, "cc"), std::vector<std::string> { "kopia@example.se" });
}

// Each case needs a composer of its own, since one that has reported does not report again. The
// first three have a subject and a body and must ask; the last composer has neither.
TEST_F(MailComposeViewControllerTest, CancelAsksWhetherToDeleteOrSaveTheDraft)
{
    struct Case {
        const char* name;
        int button; // 0 delete draft, 1 save draft, 2 go back to editing
        std::vector<MailComposeResult> results;
        std::size_t drafts;
    };
    const Case cases[] = {
        { "delete", 0, { MailComposeResult::Cancelled }, 0 },
        { "save", 1, { MailComposeResult::Saved }, 1 },
        { "keep editing", 2, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "save" case leaves one draft behind; without this the "keep editing" case would
        // count 1 instead of 0.
        fs::remove_all(ui::MailComposeViewController::draftsDirectory());
        recorder->results.clear();
        composer = ui::MailComposeViewController::create();
        composer->setMailComposeDelegate(recorder);
        composer->setSubject("Utkast");
        composer->setMessageBody("Hej", false);
        present();
        tapBarButton(false);
        auto sheet = composer->cancelSheet();
        ASSERT_TRUE(sheet);
        // The sheet must be at rest before one of its buttons is tapped by position.
        ui::EventInjector::settle();
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Radera utkast");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Spara utkast");
        EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Avbryt");
        tapView(*sheet->buttonAtIndex(c.button));
        ui::EventInjector::settle();
        EXPECT_EQ(recorder->results, c.results);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::draftsDirectory()).size(), c.drafts);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 0u);
        // Going back to editing reports nothing, so the recorder has not dismissed the composer.
        // It must leave the root controller before the next case presents another.
        if (c.results.empty())
            composer->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }

    // An untouched empty message is cancelled without asking.
    recorder->results.clear();
    composer = ui::MailComposeViewController::create();
    composer->setMailComposeDelegate(recorder);
    present();
    tapBarButton(false);
    EXPECT_FALSE(composer->cancelSheet());
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Cancelled });
}

// Covers one delivery that succeeds, then a table of deliveries that fail. In both halves the
// verdict comes from how the mail program ended, not from the message having been written.
TEST_F(MailComposeViewControllerTest, SendmailDecidesSentOrFailed)
{
    composer->setSubject("Via sendmail");
    composer->setBccRecipients({ "dold@example.se" });
    composer->setMessageBody("Text", false);
    setenv("ULVENKA_SENDMAIL", writeSendmail(0).c_str(), 1);
    present();
    tapBarButton(true);
    // The program runs in a background task and its answer arrives through the main loop, so the
    // result is not there when the tap returns.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !recorder->results.empty(); }));
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Sent });
    // With -t the program takes the recipients from the message headers, and with -oi a line
    // holding a single dot does not end the message.
    EXPECT_EQ(home.readFile("args"), "-t -oi\n");
    auto sent = filesIn(ui::MailComposeViewController::sentDirectory());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 0u) << "a handed-over message leaves the outbox";
    std::ifstream file(sent[0], std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // The program's input and the filed copy must agree byte for byte, which is why the file is
    // opened in binary mode.
    EXPECT_EQ(home.readFile("input"), content.str());
    EXPECT_NE(content.str().find("Bcc: dold@example.se\r\n"), std::string::npos) << "sendmail -t reads and removes Bcc";

    struct Case {
        const char* name;
        std::optional<int> status; // none: no such program
        // Tells a message that certainly did not go from one whose fate is unknown. A program that
        // exits with 3 or never starts gives SendFailed; one killed after reading the message may
        // have passed it on, so the code must not invite a plain resend.
        std::int64_t code;
    };
    const Case failures[] = {
        { "exit status 3", 3, ui::kMailComposeErrorSendFailed },
        { "missing program", std::nullopt, ui::kMailComposeErrorSendFailed },
        { "killed by a signal once it had read the message", -SIGKILL, ui::kMailComposeErrorMayHaveBeenSent },
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // Each failure leaves its message in the outbox, so without this the second case would
        // count 2 files instead of 1.
        fs::remove_all(ui::MailComposeViewController::outboxDirectory());
        recorder->results.clear();
        ui::EventInjector::settle();
        composer = ui::MailComposeViewController::create();
        composer->setMailComposeDelegate(recorder);
        composer->setSubject("Misslyckas");
        // Both temporary strings live until the end of this full statement, and setenv copies the
        // value, so no dangling pointer is left in the environment.
        setenv("ULVENKA_SENDMAIL", c.status ? writeSendmail(*c.status).c_str() : (home / "no-such-sendmail").c_str(), 1);
        present();
        tapBarButton(true);
        ASSERT_TRUE(support::runMainLoopUntil([&] { return !recorder->results.empty(); }));
        EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Failed });
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->domain(), ui::kMailComposeErrorDomain);
        EXPECT_EQ(recorder->error->code(), c.code);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 1u) << "an unsent message stays in the outbox";
    }
}

// A message that cannot be written fails with the file system's error kept under the mail error,
// so that the one who asked can say why (a full disk, a folder that may not be written).
TEST_F(MailComposeViewControllerTest, AMessageThatCannotBeWrittenFailsWithTheFileErrorUnderneath)
{
    // An ordinary file stands where the folder belongs, so anything opened beneath it fails with
    // ENOTDIR. Unlike a folder without write permission, this fails for root as well.
    const auto outbox = home / "Documents/Outbox";
    fs::create_directories(outbox.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // composer tries to write.
    std::ofstream(outbox) << "not a folder";
    composer->setSubject("Kan inte skrivas");
    present();
    tapBarButton(true);
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Failed });
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), ui::kMailComposeErrorSendFailed);
    ASSERT_TRUE(recorder->error->underlyingError());
    const auto& fileError = *recorder->error->underlyingError();
    EXPECT_EQ(fileError.domain(), ns::kCocoaErrorDomain);
    // The path names the message file that could not be written, not the folder. Only its parent
    // is compared, as the test does not know the file name.
    EXPECT_EQ(fs::path(fileError.userInfo()[ns::Error::kFilePathKey].asString()).parent_path(), outbox);
    ASSERT_TRUE(fileError.underlyingError());
    // Three levels are checked: the mail error, the file error beneath it, and the system's errno
    // at the bottom.
    EXPECT_EQ(fileError.underlyingError()->code(), ENOTDIR);
}

// The quit ends the task that waits for the mail program at once, but never the program once it
// has the message: it is the system's, and what it took goes out. Filed as sent when it ends,
// after the quit, the message never looks unsent; nobody is told (the application goes).
TEST_F(MailComposeViewControllerTest, AQuitLeavesTheMailProgramThatHasTheMessageToFinish)
{
    setenv("ULVENKA_SENDMAIL", mailtest::writeHeldSendmail(home.path()).c_str(), 1);
    composer->setSubject("Avslut under sändning");
    present();
    tapBarButton(true);
    // The program creates this file once it is running, so the quit below falls while it is at
    // work and not before it started.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return fs::exists(home / "started"); }));
    // Cancelling, waiting and reopening stand in for a quit without ending the process. The
    // reopening matters to whatever runs later, because a task started between the cancel and the
    // reopening does not do its work.
    ns::BackgroundTask::cancelAll();
    EXPECT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds)) << "the quit waits for the mail program";
    ns::BackgroundTask::reopen();
    // Zero deliveries show that the wait above ended because the task let go, not because the
    // program had finished.
    EXPECT_EQ(mailtest::deliveries(home.path()), 0u) << "the program is still at work";

    ASSERT_TRUE(mailtest::openGate(home.path())) << "the mail program was stopped";
    // The task that started the program is gone by now, so the folder is watched instead of the
    // recorder: the filing must happen without the composer's help.
    EXPECT_TRUE(support::runMainLoopUntil([&] { return filesIn(ui::MailComposeViewController::sentDirectory()).size() == 1; }))
        << "the program, left to finish, took the message and it was filed as sent";
    EXPECT_EQ(mailtest::deliveries(home.path()), 1u);
    EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty());
    // Gives a late report its chance to arrive; without this, the empty list below could only mean
    // that it was still queued.
    support::drainMainLoop();
    EXPECT_TRUE(recorder->results.empty());
}

// While the mail program has the message the composer says so: "Skickar…" with a spinner in the
// bar in place of its title, its buttons dimmed, and neither Escape, "Avbryt" nor "Skicka" does
// anything; the program's answer ends it as before. Nothing of it is there before nor after.
TEST_F(MailComposeViewControllerTest, TheComposerShowsThatItIsSendingWhileTheMailProgramHasTheMessage)
{
    setenv("ULVENKA_SENDMAIL", mailtest::writeHeldSendmail(home.path()).c_str(), 1);
    composer->setSubject("Långsam e-post");
    composer->setToRecipients({ "bo@example.se" });
    present();
    // This reference is used again after the send has ended. The recorder's dismissal only takes
    // the composer off the screen; the fixture still holds it, and the item with it.
    auto& item = *composer->topViewController()->navigationItem();
    EXPECT_FALSE(item.titleView());
    tapBarButton(true);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return fs::exists(home / "started"); }));
    ui::EventInjector::settle();
    EXPECT_TRUE(composer->isSending());
    // Expectations only until the gate is open: the mail program waits for it.
    EXPECT_TRUE(item.titleView() && item.titleView()->describe().find("Skickar…") != std::string::npos);
    EXPECT_FALSE(item.leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(item.rightBarButtonItem()->isEnabled());
    // Tries each way out while the program holds the message: the Escape key, the cancel button
    // and the send key. None may open the sheet, add a result or start a second delivery, which
    // the final count of 1 confirms.
    ui::EventInjector::key(ui::Key::Escape);
    tapBarButton(false);
    ui::EventInjector::key(ui::Key::Send);
    ui::EventInjector::settle();
    EXPECT_FALSE(composer->cancelSheet());
    EXPECT_TRUE(recorder->results.empty());

    ASSERT_TRUE(mailtest::openGate(home.path()));
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !recorder->results.empty(); }));
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Sent });
    EXPECT_FALSE(composer->isSending());
    EXPECT_FALSE(item.titleView());
    EXPECT_EQ(mailtest::deliveries(home.path()), 1u);
}

// "Skicka" and a quit in the same instant: the quit keeps the message from the mail program, and
// the next start sends it, once.
TEST_F(MailComposeViewControllerTest, AMessageTheQuitKeptFromTheMailProgramIsSentOnceAtTheNextStart)
{
    setenv("ULVENKA_SENDMAIL", writeSendmail(0).c_str(), 1);
    composer->setSubject("Samtidigt som avslutet");
    present();
    // The cancel comes before the tap, so the send task is already cancelled when it starts: the
    // message is written to the outbox but never reaches the program.
    ns::BackgroundTask::cancelAll();
    tapBarButton(true);
    EXPECT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    ns::BackgroundTask::reopen();
    support::drainMainLoop();
    EXPECT_TRUE(recorder->results.empty());
    EXPECT_FALSE(fs::exists(home / "input")) << "not handed over";
    ASSERT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 1u);

    // The first round sends the waiting message. The second finds the outbox empty, and the same
    // counts, one sent and none waiting, must still hold.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ui::MailOutbox::resume();
        EXPECT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "a message sent is nothing to tell";
        EXPECT_EQ(filesIn(ui::MailComposeViewController::sentDirectory()).size(), 1u);
        EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty());
        // A missing input file becomes an empty string here, so it fails the expectation rather
        // than reading an empty optional.
        EXPECT_NE(home.readFile("input").value_or("").find("Subject: Samtidigt som avslutet"), std::string::npos);
    }
}

// The mail program has taken the message and the task has ended, its answer still queued, when
// the quit comes: the quit drops the answer unrun, and the message must already be filed as sent
// (left in the Outbox it would look unsent, and be sent again from there).
TEST_F(MailComposeViewControllerTest, AMessageSentJustBeforeAQuitIsFiledAsSent)
{
    setenv("ULVENKA_SENDMAIL", writeSendmail(0).c_str(), 1);
    composer->setSubject("Strax före avslut");
    present();
    tapBarButton(true);
    // Waits without running the main loop, so the task's answer stays queued for the quit to drop.
    // Pumping the loop here, as other tests do, would deliver the answer and lose the case under
    // test.
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds)) << "the send task ends without the main loop";
    ui::Application::sharedApplication().terminate();
    ns::BackgroundTask::reopen();
    EXPECT_TRUE(recorder->results.empty()) << "nobody is told after the quit";
    EXPECT_EQ(filesIn(ui::MailComposeViewController::sentDirectory()).size(), 1u);
    EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty()) << "a sent message never waits in the Outbox";
}

// An address the message cannot be written with is the user's to mend: whether the message is
// sent or kept as a draft, the composer stays, reports nothing, writes nothing, and the alert over
// it names the field and the address as typed; after "OK" the keyboard is in that field, its text
// as it was.
TEST_F(MailComposeViewControllerTest, ARefusedAddressKeepsTheComposerAndTakesTheKeyboardBackToTheField)
{
    struct Case {
        const char* name;
        // A pointer to the getter rather than to a field, because every case makes a new composer
        // and its fields do not exist when the table is built.
        std::shared_ptr<ui::TextField> (ui::MailComposeViewController::*field)() const;
        const char* label;
        bool asDraft;
    };
    const Case cases[] = {
        { "to", &ui::MailComposeViewController::toField, "Till", false },
        { "copy", &ui::MailComposeViewController::ccField, "Kopia", false },
        { "blind copy", &ui::MailComposeViewController::bccField, "Dold kopia", false },
        { "blind copy kept as a draft", &ui::MailComposeViewController::bccField, "Dold kopia", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->results.clear();
        composer = ui::MailComposeViewController::create();
        composer->setMailComposeDelegate(recorder);
        composer->setSubject("Export");
        present();
        // The outer parentheses are required: the call would otherwise bind to c.field before the
        // member pointer is applied to the composer.
        auto field = (*composer.*c.field)();
        // The keyboard starts in the first field, so the two copy fields get the text only if they
        // are tapped first.
        tapView(*field);
        const std::string typed = "fel adress";
        ui::EventInjector::type(typed);
        if (c.asDraft) {
            tapBarButton(false);
            ASSERT_TRUE(composer->cancelSheet());
            ui::EventInjector::settle();
            // Button 1 saves the draft, so the address is checked on that path as well as on
            // sending.
            tapView(*composer->cancelSheet()->buttonAtIndex(1));
        } else {
            ui::EventInjector::key(ui::Key::Send);
        }
        ui::EventInjector::settle();
        // No mail program is set, so an accepted message would have reported Sent by now; an empty
        // list means it was refused, not that it is still on its way.
        EXPECT_TRUE(recorder->results.empty());
        EXPECT_EQ(root->presentedViewController(), composer.get());
        auto alert = composer->refusalAlert();
        ASSERT_TRUE(alert);
        // For the first case this is: Ogiltig e-postadress i fältet "Till": "fel adress".
        EXPECT_EQ(alert->message(), std::string("Ogiltig e-postadress i fältet \"") + c.label + "\": \"" + typed + "\"");
        EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty());
        EXPECT_TRUE(filesIn(ui::MailComposeViewController::draftsDirectory()).empty());
        // While the alert shows, a send or a cancel (from code: the keys reach the alert) does
        // nothing, though the address has been mended meanwhile.
        field->setText("bo@example.se");
        composer->send();
        composer->cancel();
        ui::EventInjector::settle();
        EXPECT_TRUE(recorder->results.empty());
        EXPECT_FALSE(composer->cancelSheet());
        EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty());
        // The very same alert must still be up, so the ignored calls neither closed it nor put a
        // second one in its place.
        EXPECT_EQ(composer->refusalAlert(), alert);
        // Puts the bad address back, so that the check after "OK" shows the text was left alone by
        // the alert's closing.
        field->setText(typed);

        tapView(*alert->buttonAtIndex(0));
        ui::EventInjector::settle();
        EXPECT_FALSE(composer->refusalAlert());
        EXPECT_EQ(field->text(), typed);
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(recorder->results.empty());
        // A refused composer never reports, so nobody else takes it down before the next case
        // presents on the same root controller.
        composer->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}
