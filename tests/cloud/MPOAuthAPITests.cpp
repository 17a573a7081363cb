/*
 * Drives the OAuth client through a complete login against a local fake service, through a
 * rejected token, and through calls it has to refuse. Replies arrive by way of the main loop, so a
 * test starts an operation, runs the loop until a flag or a state shows the end, and only then
 * checks tokens, notifications and the keychain. The handler that opens URLs is static and
 * outlives a single test, which is why the fixture resets it.
 */
#include "CloudTestSupport.h"
#include "fakecloud/FakeCloudService.h"

#include <cloud/MPOAuthAPI.h>
#include <cloud/MPOAuthAPIRequestLoader.h>
#include <cloud/MPOAuthAuthenticationMethodOAuth.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>

#include "support/HttpTestServer.h"
#include "support/MainLoop.h"

#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>

#include <gtest/gtest.h>

namespace {

class MPOAuthAPITest : public CloudTest {
protected:
    void TearDown() override
    {
        // The flow test installs a handler that captures a local string by reference. Left in
        // place, it would outlive that string and a later login would write through a dangling
        // reference.
        MPOAuthAuthenticationMethodOAuth::setOpenURLHandler(nullptr);
        CloudTest::TearDown();
    }
};

} // namespace

TEST_F(MPOAuthAPITest, ThreeLeggedFlowAgainstTheFakeService)
{
    FakeCloudService service;
    std::string base = service.baseURL() + "/1/";
    // Settings are looked up by host, so this key must equal the host in base. A host without an
    // entry makes initWithCredentials throw, as the last test shows.
    ns::Value::Dictionary configuration { { "127.0.0.1",
        ns::Value(ns::Value::Dictionary { { "MPOAuthRequestTokenURL", ns::Value(base + "oauth/request_token") },
            { "MPOAuthUserAuthorizationURL", ns::Value(base + "oauth/authorize") },
            { "MPOAuthAccessTokenURL", ns::Value(base + "oauth/access_token") } }) } };
    auto api = MPOAuthAPI::initWithCredentials({ { kMPOAuthCredentialConsumerKey, ns::Value(FakeCloudService::kAppKey) },
                                                   { kMPOAuthCredentialConsumerSecret, ns::Value(FakeCloudService::kAppSecret) } },
        base, base, false, configuration);
    api->setSignatureScheme(MPOAuthAPI::PLAINTEXT);
    std::string opened;
    MPOAuthAuthenticationMethodOAuth::setOpenURLHandler([&](const std::string& url) { opened = url; });

    // The first call obtains a request token and hands the authorization URL to the handler. The
    // user has not approved anything yet, so the API must not count as authenticated.
    api->authenticate();
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, base + "oauth/authorize?oauth_token=rt-1&oauth_callback=oob");
    EXPECT_EQ(api->credentials()->requestToken(), "rt-1");
    EXPECT_FALSE(api->isAuthenticated());

    // With a request token in the store, the same call moves on to the next leg and trades it for
    // an access token. The request token is spent by that and must be gone.
    api->authenticate();
    ASSERT_TRUE(support::runMainLoopUntil([&] { return api->isAuthenticated(); }));
    EXPECT_EQ(api->credentialNamed(kMPOAuthCredentialAccessToken), FakeCloudService::kAccessToken);
    EXPECT_FALSE(api->credentials()->requestToken());
    // The store has hosts, so the token is kept in the keychain as well.
    EXPECT_EQ(api->credentials()->findValueFromKeychainUsingName(kMPOAuthCredentialAccessToken), FakeCloudService::kAccessToken);

    // Discarding must reach the keychain copy as well as the one in memory, or the token could
    // still be found there by name.
    api->discardCredentials();
    EXPECT_FALSE(api->isAuthenticated());
    EXPECT_FALSE(api->credentials()->accessToken());
    EXPECT_FALSE(api->credentials()->findValueFromKeychainUsingName(kMPOAuthCredentialAccessToken));
}

TEST_F(MPOAuthAPITest, RejectedRequestTokenIsClearedAndAnnounced)
{
    HttpTestServer server;
    server.route("GET", "/token",
        [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(401, "oauth_problem=token_rejected"); });
    auto store = std::make_shared<MPOAuthCredentialConcreteStore>(ns::Value::Dictionary { { kMPOAuthCredentialConsumerKey, ns::Value("k") },
        { kMPOAuthCredentialConsumerSecret, ns::Value("s") }, { kMPOAuthSignatureMethod, ns::Value("PLAINTEXT") } });
    // Token and secret are both set, so the final checks show that a rejection drops the pair and
    // not just one half.
    store->setRequestToken("stale");
    store->setRequestTokenSecret("stale-secret");
    std::vector<std::string> posted;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Both observers listen to this store only and append to one vector, so posted records the
    // order too: the specific rejection comes before the general error.
    auto rejected = center.addObserver("MPOAuthNotificationRequestTokenRejected", store.get(),
        [&](const ns::Notification& n) { posted.push_back(n.name); });
    auto problem = center.addObserver("MPOAuthNotificationErrorHasOccurred", store.get(),
        [&](const ns::Notification& n) { posted.push_back(n.name); });

    bool done = false;
    auto loader = MPOAuthAPIRequestLoader::initWithURL(server.url("/token"));
    loader->setCredentials(store);
    loader->setAction([&](MPOAuthAPIRequestLoader&, const std::vector<std::uint8_t>&) { done = true; });
    loader->loadSynchronously(false);
    loader.reset(); // keeps itself alive while loading
    ASSERT_TRUE(support::runMainLoopUntil([&] { return done; }));
    EXPECT_EQ(posted, (std::vector<std::string> { "MPOAuthNotificationRequestTokenRejected", "MPOAuthNotificationErrorHasOccurred" }));
    EXPECT_FALSE(store->requestToken());
    EXPECT_FALSE(store->requestTokenSecret());
}

TEST_F(MPOAuthAPITest, ProgrammingErrorsRaiseNamedExceptions)
{
    // Here the URLs are nested under the name of a preferred method, unlike the flat dictionary of
    // the flow test. The leading dot lets the entry cover api.example.com.
    ns::Value::Dictionary configuration { { ".example.com",
        ns::Value(ns::Value::Dictionary {
            { "MPOAuthAuthenticationPreferredMethods", ns::Value(ns::Value::Array { ns::Value("MPOAuthAuthenticationMethodOAuth") }) },
            { "MPOAuthAuthenticationMethodOAuth",
                ns::Value(ns::Value::Dictionary { { "MPOAuthRequestTokenURL", ns::Value("https://api.example.com/rt") },
                    { "MPOAuthUserAuthorizationURL", ns::Value("https://www.example.com/auth") },
                    { "MPOAuthAccessTokenURL", ns::Value("https://api.example.com/at") } }) } }) } };
    auto api = MPOAuthAPI::initWithCredentials({ { kMPOAuthCredentialConsumerKey, ns::Value("k") } }, "https://api.example.com/",
        "https://api.example.com/", false, configuration);
    auto* method = dynamic_cast<MPOAuthAuthenticationMethodOAuth*>(api->authenticationMethod());
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->oauthRequestTokenURL(), "https://api.example.com/rt");
    // No signature method was given, so this is the default.
    EXPECT_EQ(api->credentials()->signatureMethod(), "HMAC-SHA1");
    EXPECT_THROW(api->performMethod(std::nullopt, "https://api.example.com", {}, nullptr), ns::Exception);
    EXPECT_THROW(api->performURLRequest(nullptr, nullptr), ns::Exception);

    // No settings for the host: the flow cannot be built.
    EXPECT_THROW((void)MPOAuthAPI::initWithCredentials({ { kMPOAuthCredentialConsumerKey, ns::Value("k") } }, "https://other.org/",
                     "https://other.org/", false, configuration),
        ns::Exception);
    // A missing consumer key is noticed later than missing settings: construction succeeds and
    // authenticate throws.
    auto keyless = MPOAuthAPI::initWithCredentials({}, "https://api.example.com/", "https://api.example.com/", false, configuration);
    EXPECT_THROW(keyless->authenticate(), ns::Exception);
}
