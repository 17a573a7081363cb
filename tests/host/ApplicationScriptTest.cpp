// The real application under ulvenka-drive, as a user's first minutes with it: a fresh home gets
// its store, the tabs come up on the overview, a tap changes the tab, and leaving for the
// background and coming back keeps the application running. Built only when the driver links
// the application (before that it links a demo delegate).

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ChildProcess.h"
#ifdef ULVENKA_HOST_TESTS_HAVE_FAKE_CLOUD
#include "fakecloud/FakeCloudService.h"
#include "shell/ZerozaviVarIzizirerShell.h"
#endif

#ifdef ULVENKA_DRIVE_RUNS_APPLICATION

namespace {

using hosttest::ChildProcess;

// Runs ulvenka-drive on the script with the application's data in <home>/app: its exit status
// (none when it did not exit), and what it said on stderr.
std::optional<int> drive(const support::TemporaryHome& home, const std::filesystem::path& script, std::string& err)
{
    ChildProcess::Options options;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    std::string out;
    return ChildProcess::run({ ULVENKA_DRIVE, "--home", (home / "app").string(), script.string() }, options, &out, &err);
}

TEST(ApplicationScriptTest, AFreshHomeGetsItsStoreAndTheTabsAnswer)
{
    support::TemporaryHome home;
    auto script = home.writeFile("first-start.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "tree "
            + (home / "first.txt").string()
            + "\n"
              "tap 96 455\n" // the second of five tabs
              "settle\n"
              "tree "
            + (home / "second.txt").string()
            + "\n"
              "background\n"
              "foreground\n"
              "settle\n"
              "shot "
            + (home / "back.png").string()
            + "\n"
              "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err), 0) << err;

    EXPECT_TRUE(std::filesystem::exists(home / "app" / "Library" / "Zodozozo.sqlite"));
    std::string first = home.readFile("first.txt").value_or("");
    EXPECT_NE(first.find("TabBar"), std::string::npos) << first;
    EXPECT_NE(first.find("*Översikt"), std::string::npos) << first;
    std::string second = home.readFile("second.txt").value_or("");
    EXPECT_NE(second.find("*Transaktioner"), std::string::npos) << second;
    EXPECT_TRUE(std::filesystem::exists(home / "back.png"));

    // A second start on the same home opens the store it made and comes up the same way.
    ASSERT_EQ(drive(home, script, err), 0) << err;
    EXPECT_NE(home.readFile("first.txt").value_or("").find("*Översikt"), std::string::npos);
}

TEST(ApplicationScriptTest, DaysPassAtOnceWhileTheNewTransactionFormWaits)
{
    // Nothing moves on screen, so virtual days cost no work: the script ends at once rather
    // than after minutes of ticks nobody sees.
    support::TemporaryHome home;
    auto script = home.writeFile("days.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "tap 96 455\n" // the transactions tab
        "settle\n"
        "tap 295 42\n" // its add button
        "settle\n"
        "tree "
            + (home / "form.txt").string()
            + "\n"
              "now 2026-12-17 10:00\n"
              "wait 86400\n"
              "tree "
            + (home / "later.txt").string()
            + "\n"
              "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err), 0) << err;
    std::string form = home.readFile("form.txt").value_or("");
    EXPECT_NE(form.find("Ny transaktion"), std::string::npos) << form;
    std::string later = home.readFile("later.txt").value_or("");
    EXPECT_NE(later.find("Ny transaktion"), std::string::npos) << later;
    EXPECT_NE(later.find("ActivityIndicatorView"), std::string::npos);
    EXPECT_EQ(later.find(" animating"), std::string::npos) << "the hidden overlay's spinner is paused";
}

#ifdef ULVENKA_HOST_TESTS_HAVE_FAKE_CLOUD
// A restore rebuilds the interface, and the overview's header then grows its title from no width
// at all: the frame drawn a millisecond later squeezes the title's picture into a thousandth of a
// point. That frame is drawn whole: its shot (which fails when the frame's drawing failed) is
// taken, and so is the next.
TEST(ApplicationScriptTest, TheFrameJustAfterARestoreIsDrawnWhole)
{
    support::TemporaryHome home;
    FakeCloudService service(ZerozaviVarIzizirerShell::kDropboxAppKey, ZerozaviVarIzizirerShell::kDropboxAppSecret);
    // The backup to restore: the store a first start makes.
    auto first = home.writeFile("first.drive", "now 2026-12-12 10:00\nsettle\nquit\n");
    std::string err;
    ASSERT_EQ(drive(home, first, err), 0) << err;
    auto store = hosttest::readFile((home / "app" / "Library" / "Zodozozo.sqlite").string());
    ASSERT_FALSE(store.empty());
    service.putFile("/Ulvenka/ulvenka_20261212_1000.kx", store);

    const std::string steps[] = {
        "now 2026-12-12 10:05",
        "settle",
        "tap 288 455", // the settings tab
        "settle",
        "tap 160 356", // "Backup och återställning"
        "settle",
        "tap 160 86", // "Anslut till DropBox": the sign-in page
        "settle",
        "drain",
        "settle",
        "tap 27 133", // "Allow": linked
        "settle",
        "drain",
        "settle",
        "tap 160 194", // "Återställ backup"
        "drain",
        "settle",
        "tap 160 90", // the backup in the chooser
        "settle",
        "tap 227 297", // "Ok"
        "drain",
        "wait 0.001",
        "shot " + (home / "early.png").string(),
        "settle",
        "shot " + (home / "later.png").string(),
        "quit",
    };
    std::string text;
    for (const auto& step : steps)
        text += step + "\n";
    ASSERT_EQ(drive(home, home.writeFile("restore.drive", text), err), 0) << err;
    EXPECT_TRUE(std::filesystem::exists(home / "later.png"));
    // The restore took place: the store it replaced is kept beside it.
    bool replacedKept = false;
    for (const auto& entry : std::filesystem::directory_iterator(home / "app" / "Library"))
        replacedKept = replacedKept || entry.path().filename().string().rfind("backup_", 0) == 0;
    EXPECT_TRUE(replacedKept);
}
#endif

} // namespace

#endif
