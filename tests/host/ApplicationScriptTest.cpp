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
        "tree " + (home / "first.txt").string() + "\n"
        "tap 96 455\n" // the second of five tabs
        "settle\n"
        "tree " + (home / "second.txt").string() + "\n"
        "background\n"
        "foreground\n"
        "settle\n"
        "shot " + (home / "back.png").string() + "\n"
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
        "tree " + (home / "form.txt").string() + "\n"
        "now 2026-12-17 10:00\n"
        "wait 86400\n"
        "tree " + (home / "later.txt").string() + "\n"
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

} // namespace

#endif
