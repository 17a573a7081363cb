#include "CloudTestSupport.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBConstants.h>
#include <cloud/DBSession.h>

#include <foundation/URLConnection.h>

#include <gtest/gtest.h>

namespace {

using Action = DBConnectController::NavigationAction;

class DBConnectControllerTest : public CloudTest {
protected:
    void TearDown() override
    {
        DBConnectController::setOpenURLHandler(nullptr);
        CloudTest::TearDown();
    }
};

} // namespace

TEST_F(DBConnectControllerTest, NavigationIsDecidedByScheme)
{
    const std::string page = "https://www.example.com/1/connect_login?k=key&s=abc&easl=1";
    struct Case {
        const char* url;
        Action action;
    };
    const Case cases[] = {
        { "db-key://1/connect?oauth_token=a&oauth_token_secret=b&uid=1", Action::Callback },
        { "itms-apps://itunes.example.com/app/x", Action::OpenExternally },
        { "https://www.example.com/1/connect_login?k=key&s=abc&cont=1", Action::LoadInPlace },
        { "https://www.example.com/1/connect_login", Action::LoadInPlace },
        { "https://www.example.com/help?embed_title=Help", Action::PushNewController },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DBConnectController::navigationActionForURL(c.url, page, "db-key"), c.action);
    }
    EXPECT_EQ(DBConnectController::titleForPushedURL("https://www.example.com/help?embed_title=Hj%C3%A4lp", "Dropbox"), "Hjälp");
    EXPECT_EQ(DBConnectController::titleForPushedURL("https://www.example.com/help", "Dropbox"), "Dropbox");
}

TEST_F(DBConnectControllerTest, LoadFailuresChooseTheirAlert)
{
    EXPECT_FALSE(DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorCancelled), false));
    EXPECT_FALSE(DBConnectController::alertForLoadError(ns::Error("WebKitErrorDomain", 102), false));
    auto offline = DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorNotConnectedToInternet), false);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->title, "No internet connection");
    EXPECT_TRUE(offline->offersRetry);
    auto lost = DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorTimedOut), true);
    EXPECT_EQ(lost->title, "Internet connection lost");
    EXPECT_FALSE(lost->offersRetry);
    EXPECT_EQ(DBConnectController::alertForLoadError(ns::Error("Other", 1), true)->message,
        "There was an error loading Dropbox. Please try again.");
}

TEST_F(DBConnectControllerTest, CallbackAndCancelReachTheSessionThroughTheApplication)
{
    auto session = DBSession::initWithAppKey("key", "secret", kDBRootDropbox);
    EXPECT_FALSE(DBConnectController::openUrl("db-key://1/cancel"));
    EXPECT_TRUE(logged("[ERROR] DropboxSDK: app delegate does not implement application:openURL:sourceApplication:annotation:"));

    std::vector<std::string> opened;
    DBConnectController::setOpenURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return session->handleOpenURL(std::string_view(url));
    });
    DBConnectController::handleCallbackURL("db-key://1/connect?oauth_token=t&oauth_token_secret=s&uid=3", *session);
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(DBConnectController::cancelURL(*session), "db-key://1/cancel");
    EXPECT_TRUE(DBConnectController::openUrl(DBConnectController::cancelURL(*session)));
    EXPECT_EQ(opened.size(), 2u);

    // A callback the application did not pass on leaves the session unlinked: said loudly.
    session->unlinkAll();
    DBConnectController::setOpenURLHandler([](const std::string&) { return false; });
    DBConnectController::handleCallbackURL("db-key://1/connect?oauth_token=t&oauth_token_secret=s&uid=3", *session);
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(logged("[ERROR] DropboxSDK: credentials not saved. Make sure you call -[DBSession handleOpenUrl:] in your app "
                       "delegate's application:openURL:sourceApplication:annotation: method"));
}
