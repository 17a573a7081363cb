// The cloud sign-in as the application runs it under ulvenka-drive, against the fake service of
// this process (the child inherits its host variables): callbacks handed in with open-url, and
// the service's sign-in page with a link to a local file.

#ifdef ULVENKA_DRIVE_RUNS_APPLICATION

#include "fakecloud/FakeCloudService.h"

#include <foundation/URL.h>
#include <shell/ZerozaviVarIzizirerShell.h>
#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

using hosttest::ChildProcess;

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(DriveCloudSignInTest, OnlyTheWaitingSignInLinksAndItsPageOpensNoLocalFile)
{
    support::TemporaryHome home;
    FakeCloudService service(ZerozaviVarIzizirerShell::kDropboxAppKey, ZerozaviVarIzizirerShell::kDropboxAppSecret);
    auto secret = home.writeFile("secret.html", "<p>Hemligt</p>");
    service.setSignInPageExtraLink(ns::URL::fileURLWithPath(secret.string()).absoluteString());
    auto tree = [&](const char* name) { return "tree " + (home / name).string() + "\n"; };
    auto script = home.writeFile("signin.drive",
        "settle\n"
        "tap 288 455\n" // Inställningar
        "settle\n"
        "tap 160 356\n" // Backup och återställning
        "settle\n"
        "open-url "
            + service.callbackURL()
            + "\n" // a callback that no sign-in asked for
              "settle\n"
            + tree("unasked.txt")
            + "tap 160 86\n" // Anslut till DropBox
              "settle\ndrain\nsettle\n"
              "open-url "
            + service.callbackURL()
            + "\n" // while the sign-in waits, without its state
              "settle\n"
              "tap 26 161\n" // More: the local file
              "settle\ndrain\nsettle\n"
            + tree("signin.txt")
            + "tap 27 133\n" // Allow
              "settle\ndrain\nsettle\n"
            + tree("linked.txt") + "quit\n");
    ChildProcess::Options options;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    std::string err;
    ASSERT_EQ(ChildProcess::run({ ULVENKA_DRIVE, "--home", (home / "app").string(), script.string() }, options, nullptr, &err), 0) << err;

    std::string unasked = home.readFile("unasked.txt").value_or("");
    EXPECT_NE(unasked.find("'Anslut till DropBox'"), std::string::npos) << unasked;
    std::string signIn = home.readFile("signin.txt").value_or("");
    EXPECT_EQ(occurrences(signIn, "WebView {"), 1u) << "no screen was pushed for the file\n" << signIn;
    EXPECT_EQ(signIn.find("url=file:"), std::string::npos) << signIn;
    EXPECT_NE(signIn.find("/1/connect_login?"), std::string::npos) << signIn;
    EXPECT_NE(err.find("ignoring a sign-in callback that no sign-in of this application waits for"), std::string::npos) << err;
    EXPECT_NE(err.find("ignoring a sign-in callback that does not answer this application's sign-in"), std::string::npos) << err;
    EXPECT_NE(err.find("refusing to open file://"), std::string::npos) << err;
    std::string linked = home.readFile("linked.txt").value_or("");
    EXPECT_NE(linked.find("'Koppla från DropBox'"), std::string::npos) << linked;
}

} // namespace

#endif
