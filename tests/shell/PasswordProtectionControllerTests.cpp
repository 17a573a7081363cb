// The password reminder: where it goes, what it carries, and what the user is told.

#include <gtest/gtest.h>

#include <data/CommonTools.h>
#include <foundation/UserDefaults.h>
#include <host/HeadlessHost.h>
#include <shell/ApplicationLock.h>
#include <shell/PasswordProtectionController.h>
#include <shell/ZerozaviVarIzizirerShell.h>
#include <support/HttpTestServer.h>
#include <support/PlatformTest.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/InputViewHost.h>
#include <uikit/Window.h>

#include <cstdlib>

namespace {

// Sets an environment variable for the length of a scope. The destructor removes the variable
// instead of restoring an earlier value, so two scopes for the same name must not overlap. The
// name is kept as a pointer and has to outlive the object. Copying is deleted because the copy's
// destructor would remove the variable too early.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value)
        : m_name(name)
    {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { unsetenv(m_name); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
};

TEST(PasswordProtectionControllerTest, TheReminderGoesOverHttpsToTheBundlesHostUnlessOverriddenForThisMachine)
{
    // Clears a value inherited from the surrounding environment, so that the first check sees the
    // default address.
    unsetenv(PasswordProtectionController::kReminderURLEnvironment);
    EXPECT_EQ(PasswordProtectionController::reminderURL(), "https://kx.velmara.se/kxpwdreq.php");
    struct Case {
        const char* override;
        const char* expected;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080/kxpwdreq.php" },
        { "https://test.example", "https://test.example/kxpwdreq.php" },
        { "http://evil.example", "https://kx.velmara.se/kxpwdreq.php" },
        { "ftp://127.0.0.1", "https://kx.velmara.se/kxpwdreq.php" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.override);
        ScopedEnvironment environment(PasswordProtectionController::kReminderURLEnvironment, c.override);
        EXPECT_EQ(PasswordProtectionController::reminderURL(), c.expected);
    }
}

TEST(PasswordProtectionControllerTest, EachFormValueIsPercentEncoded)
{
    // Left as they are, the & in the password would start a new field and the + in the address
    // would be read as a space. The letter å is two bytes in UTF-8, C3 and A5, and each is encoded
    // by itself.
    EXPECT_EQ(PasswordProtectionController::reminderBody("12&4", "åsa+x@exempel.se", "sv_SE"),
        "&pw=12%264&email=%C3%A5sa%2Bx%40exempel.se&lang=sv_SE");
}

class ReminderTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        // The final 0 keeps an audio driver that the environment has already chosen.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ns::UserDefaults::resetStandardUserDefaults();
        ui::Application::resetForTesting();
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        // The lock's settings are written before the launch, so the application starts with the
        // code 1234 and a reminder address in place.
        defaults.setBool("passwordSwitch", true);
        defaults.setObject("password", ns::Value("1234"));
        defaults.setObject("passwordEmail", ns::Value("anna+kod@exempel.se"));
        defaults.synchronize();
        host = std::make_unique<host::HeadlessHost>([] { return ZerozaviVarIzizirerShell::createShared(); });
        host->launch();
        ASSERT_TRUE(host->settle(30));
    }

    void TearDown() override
    {
        host->settle(30);
        // Alerts live in windows of their own, beyond the application's reset.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        host->settle(5);
        // The host goes before the shared delegate is cleared and the application reset, so
        // neither is taken away under a running host.
        host.reset();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // A wrong code brings the button; pressing it sends the reminder; the answer is waited for.
    std::string pressForgotAndWait()
    {
        host->type("0000");
        host->wait(0.5);
        auto* lock = dynamic_cast<PasswordProtectionController*>(ZerozaviVarIzizirerShell::shared()->passwordLock()->passwordScreen());
        EXPECT_TRUE(lock);
        // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that
        // returns a string, so the null case has to leave by itself. The empty title then fails
        // the caller's comparison.
        if (!lock)
            return {};
        lock->forgotBtnPressed();
        EXPECT_TRUE(host->settle(30));
        auto alerts = ui::AlertView::visibleAlerts();
        if (alerts.empty())
            return {};
        // The lock's own answer comes over it (any other alert waits behind it), with the keys.
        auto& application = ui::Application::sharedApplication();
        auto windows = application.visibleWindowsBackToFront();
        // The key panel has a window of its own that may lie in front of the alert, so it is taken
        // out before asking which window is frontmost.
        std::erase(windows, application.inputViewHost().panelWindow());
        EXPECT_EQ(windows.back(), alerts.back()->window());
        EXPECT_EQ(application.keyWindow(), alerts.back()->window());
        return alerts.back()->title();
    }

    HttpTestServer server;
    std::unique_ptr<host::HeadlessHost> host;
};

TEST_F(ReminderTest, ConfirmedOnlyAfterTheEndpointAcceptedTheRequest)
{
    server.route("POST", "/kxpwdreq.php", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "OK"); });
    ScopedEnvironment environment(PasswordProtectionController::kReminderURLEnvironment, server.url(""));
    EXPECT_EQ(pressForgotAndWait(), "Lösenordet skickat");
    auto requests = server.requests();
    // Stops the test unless exactly one request arrived, as the lines below index the first.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "&pw=1234&email=anna%2Bkod%40exempel.se&lang=sv_SE");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("APP"), "Tallivo v1.0 (6.1)");
}

TEST_F(ReminderTest, AFailedRequestEndsInAnErrorAlert)
{
    server.route("POST", "/kxpwdreq.php", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(500, "nej"); });
    {
        ScopedEnvironment environment(PasswordProtectionController::kReminderURLEnvironment, server.url(""));
        EXPECT_EQ(pressForgotAndWait(), "Fel!");
    }
    // The first alert has to be gone before the second press: its title is also "Fel!", so it
    // could pass for the second answer.
    ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(host->settle(30));
    // Nothing listens on the unused port, so the connection itself fails, whereas the first
    // attempt got an answer with status 500. The earlier override ended with its block, so the two
    // scopes do not overlap.
    ScopedEnvironment refused(PasswordProtectionController::kReminderURLEnvironment,
        "http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort()));
    EXPECT_EQ(pressForgotAndWait(), "Fel!");
}

} // namespace
