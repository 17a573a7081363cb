#include <messageui/MailComposeViewController.h>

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

class ResultRecorder : public ui::MailComposeViewControllerDelegate {
public:
    std::vector<MailComposeResult> results;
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
    void SetUp() override
    {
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

    void present()
    {
        root->presentViewController(composer, true);
        ui::EventInjector::settle();
    }

    static void tapView(const ui::View& view)
    {
        cg::Rect frame = view.convertRectToView(view.bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
        ns::RunLoop::main().runPending();
    }

    void tapBarButton(bool right)
    {
        auto& item = right ? composer->topViewController()->navigationItem()->rightBarButtonItem()
                           : composer->topViewController()->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item && item->view());
        tapView(*item->view());
    }

    static std::vector<std::string> filesIn(const std::string& folder)
    {
        std::vector<std::string> files;
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder))
                files.push_back(entry.path().string());
        }
        return files;
    }

    // A fake sendmail: records its arguments and input, then exits with `status`.
    std::string writeSendmail(int status)
    {
        std::string path = (home / "fake-sendmail").string();
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" > \"" << (home / "args").string() << "\"\ncat > \"" << (home / "input").string()
                            << "\"\nexit " << status << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::shared_ptr<ResultRecorder> recorder = std::make_shared<ResultRecorder>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::MailComposeViewController> composer;
};

} // namespace

TEST_F(MailComposeViewControllerTest, SendWritesAStandardMessageToTheOutbox)
{
    EXPECT_TRUE(ui::MailComposeViewController::canSendMail());
    composer->setSubject("Export från Ulvenka");
    composer->setToRecipients({ "bo@example.se", "Svensson, Anna <anna@example.se>" });
    composer->setMessageBody("<html><body><p>Rapport för <b>december</b></p></body></html>", true);
    std::string csv = "a;b\r\n1;\xE5\r\n";
    composer->addAttachmentData(std::vector<std::uint8_t>(csv.begin(), csv.end()), "text/csv", "Ulvenka_20261212.csv");
    std::vector<std::uint8_t> binary;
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
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(fs::path(outbox[0]).extension(), ".eml");
    auto parsed = mailtest::parseWithPython(outbox[0]);
    ASSERT_EQ(mailtest::values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(mailtest::values(parsed, "defect"), std::vector<std::string> {});
    EXPECT_EQ(mailtest::values(parsed, "subject"), std::vector<std::string> { "Export från Ulvenka" });
    EXPECT_EQ(mailtest::values(parsed, "cc"), std::vector<std::string> { "kopia@example.se" });
    EXPECT_EQ(mailtest::values(parsed, "mailbox:to"),
        (std::vector<std::string> { " | bo@example.se", "Svensson, Anna | anna@example.se" }));
    EXPECT_EQ(mailtest::values(parsed, "from"), std::vector<std::string> { "Ulvenka Test <test@example.se>" });
    auto parts = mailtest::values(parsed, "part");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "text/csv|Ulvenka_20261212.csv|" + mailtest::toHex(csv));
    EXPECT_EQ(parts[2], "application/octet-stream|Zodozozo.sqlite|" + mailtest::toHex(std::string(binary.begin(), binary.end())));

    // Only one result per composer.
    composer->send();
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
        ui::EventInjector::settle();
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Radera utkast");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Spara utkast");
        EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Avbryt");
        tapView(*sheet->buttonAtIndex(c.button));
        ui::EventInjector::settle();
        EXPECT_EQ(recorder->results, c.results);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::draftsDirectory()).size(), c.drafts);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 0u);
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

TEST_F(MailComposeViewControllerTest, SendmailDecidesSentOrFailed)
{
    composer->setSubject("Via sendmail");
    composer->setBccRecipients({ "dold@example.se" });
    composer->setMessageBody("Text", false);
    setenv("ULVENKA_SENDMAIL", writeSendmail(0).c_str(), 1);
    present();
    tapBarButton(true);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !recorder->results.empty(); }));
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Sent });
    EXPECT_EQ(home.readFile("args"), "-t -oi\n");
    auto sent = filesIn(ui::MailComposeViewController::sentDirectory());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 0u) << "a handed-over message leaves the outbox";
    std::ifstream file(sent[0], std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(home.readFile("input"), content.str());
    EXPECT_NE(content.str().find("Bcc: dold@example.se\r\n"), std::string::npos) << "sendmail -t reads and removes Bcc";

    struct Case {
        const char* name;
        std::string program;
    };
    const Case failures[] = { { "exit status 3", writeSendmail(3) }, { "missing program", (home / "no-such-sendmail").string() } };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ui::MailComposeViewController::outboxDirectory());
        recorder->results.clear();
        ui::EventInjector::settle();
        composer = ui::MailComposeViewController::create();
        composer->setMailComposeDelegate(recorder);
        composer->setSubject("Misslyckas");
        setenv("ULVENKA_SENDMAIL", c.program.c_str(), 1);
        present();
        tapBarButton(true);
        ASSERT_TRUE(support::runMainLoopUntil([&] { return !recorder->results.empty(); }));
        EXPECT_EQ(recorder->results, std::vector<MailComposeResult> { MailComposeResult::Failed });
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->domain(), ui::kMailComposeErrorDomain);
        EXPECT_EQ(recorder->error->code(), ui::kMailComposeErrorSendFailed);
        EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 1u) << "an unsent message stays in the outbox";
    }
}

// A message that cannot be written fails with the file system's error kept under the mail error,
// so that the one who asked can say why (a full disk, a folder that may not be written).
TEST_F(MailComposeViewControllerTest, AMessageThatCannotBeWrittenFailsWithTheFileErrorUnderneath)
{
    const auto outbox = home / "Documents/Outbox";
    fs::create_directories(outbox.parent_path());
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
    EXPECT_EQ(fs::path(fileError.userInfo()[ns::Error::kFilePathKey].asString()).parent_path(), outbox);
    ASSERT_TRUE(fileError.underlyingError());
    EXPECT_EQ(fileError.underlyingError()->code(), ENOTDIR);
}

// The quit cancels the task that waits for the mail program: a program that does not end is
// stopped at once, the message stays in the outbox, and nobody is told (the application goes).
TEST_F(MailComposeViewControllerTest, ACancelStopsAMailProgramThatDoesNotEnd)
{
    const std::string program = (home / "hanging-sendmail").string();
    std::ofstream(program) << "#!/bin/sh\ncat > /dev/null\necho > \"" << (home / "started").string() << "\"\nexec sleep 3600\n";
    fs::permissions(program, fs::perms::owner_all);
    setenv("ULVENKA_SENDMAIL", program.c_str(), 1);
    composer->setSubject("Hänger");
    present();
    tapBarButton(true);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return fs::exists(home / "started"); }));
    ns::BackgroundTask::cancelAll();
    EXPECT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds)) << "the wait for the mail program ignored the cancel";
    ns::BackgroundTask::reopen();
    support::drainMainLoop();
    EXPECT_TRUE(recorder->results.empty());
    EXPECT_EQ(filesIn(ui::MailComposeViewController::outboxDirectory()).size(), 1u) << "the unsent message stays in the outbox";
    EXPECT_TRUE(filesIn(ui::MailComposeViewController::sentDirectory()).empty());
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
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds)) << "the send task ends without the main loop";
    ui::Application::sharedApplication().terminate();
    ns::BackgroundTask::reopen();
    EXPECT_TRUE(recorder->results.empty()) << "nobody is told after the quit";
    EXPECT_EQ(filesIn(ui::MailComposeViewController::sentDirectory()).size(), 1u);
    EXPECT_TRUE(filesIn(ui::MailComposeViewController::outboxDirectory()).empty()) << "a sent message never waits in the Outbox";
}
