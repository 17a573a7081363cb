/*
 * Exercises how a session keeps its linked users and accepts sign-in callbacks. The restore tests
 * put a record into the keychain or user defaults, build a session from it, then compare both the
 * session and the stored record with what is expected. The callback tests start a sign-in, take
 * the state value out of the page URL and pass a URL carrying it, or a spoiled version of it, to
 * handleOpenURL. Keychain, defaults, log and clock are shared with the code under test, so what a
 * test stores, clears or advances decides what the next session sees.
 */
#include "CloudTestSupport.h"

#include <cloud/DBConstants.h>
#include <cloud/DBJsonWriter.h>
#include <cloud/DBKeychain.h>
#include <cloud/DBSession.h>

#include <foundation/Bundle.h>
#include <foundation/Digest.h>
#include <foundation/URL.h>

#include <security/Keychain.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The callback URLs below spell this key out as "db-" plus the key, so changing it here means
// changing them too. The sign-in tests also need that scheme to be registered, as
// appConformsToScheme checks.
constexpr const char* kKey = "q4tz8nw2kd0vj5r";
constexpr const char* kSecret = "app-secret";

// Builds one user in its stored form. Tests compare whole entries with it, so an extra or missing
// field in a saved user fails them, not just a wrong token.
ns::Value::Dictionary userEntry(const std::string& id, const std::string& token, const std::string& secret)
{
    return { { "kDBDropboxUserId", ns::Value(id) }, { "kMPOAuthCredentialAccessToken", ns::Value(token) },
        { "kMPOAuthCredentialAccessTokenSecret", ns::Value(secret) } };
}

// Starts a sign-in as the login screen does and gives its state value, read from the page.
std::string beginSignIn(DBSession& session)
{
    // Filled by the callback, which must run before linkFromController returns because the page is
    // read straight after. If no page opens, the helper ends with an empty state.
    std::string page;
    session.linkFromController([&](const std::string& url) { page = url; });
    auto parsed = ns::URL::URLWithString(page);
    // The parameter dictionary is a temporary that ends with this statement, so the value is taken
    // by copy; a reference could dangle.
    auto state = DBSession::parseURLParams(parsed ? parsed->query() : std::nullopt)["state"];
    return state.isString() ? state.asString() : std::string();
}

class DBSessionTest : public CloudTest {
protected:
    // Building a session loads what is stored, so calling this again within a test shows what a
    // restarted application would find.
    std::shared_ptr<DBSession> makeSession(const std::string& key = kKey)
    {
        return DBSession::initWithAppKey(key, kSecret, kDBRootDropbox);
    }
    // Reads the keychain directly instead of asking a session, to prove that a change was saved. A
    // missing record and a record without a user list both give an empty array; tests that must
    // tell them apart call DBKeychain::credentials() themselves.
    static ns::Value::Array storedUsers()
    {
        auto record = DBKeychain::credentials();
        if (!record || !(*record)["kDBDropboxUserCredentials"].isArray())
            return {};
        return (*record)["kDBDropboxUserCredentials"].asArray();
    }
};

} // namespace

TEST_F(DBSessionTest, VersionTwoRecordRestoresEveryUserWithoutWriting)
{
    DBKeychain::setCredentials({ { "kMPOAuthCredentialConsumerKey", ns::Value(kKey) }, { "DBCredentialVersion", ns::Value(2) },
        { "kDBDropboxUserCredentials",
            ns::Value(ns::Value::Array { ns::Value(userEntry("7", "t7", "s7")), ns::Value(userEntry("8", "t8", "s8")) }) } });
    auto session = makeSession();
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(session->userIds(), (std::vector<std::string> { "7", "8" }));
    EXPECT_EQ(session->credentialStoreForUserId("8")->accessToken(), "t8");
    // The signing key is the application secret and the user's token secret joined by "&", here
    // "app-secret" and "s8".
    EXPECT_EQ(session->credentialStoreForUserId("8")->signingKey(), "app-secret&s8");
    // An unknown id gives null, while no id at all gives a store without a token.
    EXPECT_EQ(session->credentialStoreForUserId("9"), nullptr);
    auto anonymous = session->credentialStoreForUserId(std::nullopt);
    EXPECT_FALSE(anonymous->accessToken());
    // Compares pointers: repeated calls must hand out the same anonymous store, not a new one each
    // time.
    EXPECT_EQ(anonymous, session->credentialStoreForUserId(std::nullopt));
}

TEST_F(DBSessionTest, VersionOneRecordBecomesUnknownUserAndIsRewritten)
{
    // The version 1 layout keeps a single token pair at the top level with no user id, which is
    // why the restored user is called "unknown".
    DBKeychain::setCredentials({ { "kMPOAuthCredentialConsumerKey", ns::Value(kKey) }, { "DBCredentialVersion", ns::Value(1) },
        { "kMPOAuthCredentialAccessToken", ns::Value("old") }, { "kMPOAuthCredentialAccessTokenSecret", ns::Value("oldsecret") } });
    auto session = makeSession();
    EXPECT_EQ(session->userIds(), (std::vector<std::string> { "unknown" }));
    auto record = DBKeychain::credentials();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["DBCredentialVersion"], ns::Value(2));
    EXPECT_EQ(storedUsers(), (ns::Value::Array { ns::Value(userEntry("unknown", "old", "oldsecret")) }));
    // The application secret must not end up in the saved record; the session gets it from its
    // caller each time.
    EXPECT_FALSE(record->contains("kMPOAuthCredentialConsumerSecret"));

    // A real user replaces the one without an id; a second real user joins.
    session->updateAccessToken("a", "b", "12345");
    EXPECT_EQ(session->userIds(), (std::vector<std::string> { "12345" }));
    auto store = session->credentialStoreForUserId("12345");
    session->updateAccessToken("a2", "b2", "12345");
    // Updating a known user changes the existing store in place, so code already holding the
    // pointer sees "a2" without asking for the store again.
    EXPECT_EQ(session->credentialStoreForUserId("12345"), store);
    EXPECT_EQ(store->accessToken(), "a2");
    session->updateAccessToken("c", "d", "777");
    EXPECT_EQ(session->userIds(), (std::vector<std::string> { "12345", "777" }));
    EXPECT_EQ(storedUsers().size(), 2u);
}

TEST_F(DBSessionTest, RecordOfAnotherKeyIsDeleted)
{
    // The record is valid apart from its consumer key, so the key mismatch alone must cause the
    // user to be dropped and the record deleted.
    DBKeychain::setCredentials({ { "kMPOAuthCredentialConsumerKey", ns::Value("otherkey") }, { "DBCredentialVersion", ns::Value(2) },
        { "kDBDropboxUserCredentials", ns::Value(ns::Value::Array { ns::Value(userEntry("7", "t", "s")) }) } });
    auto session = makeSession();
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(DBKeychain::credentials());
}

TEST_F(DBSessionTest, LegacyDefaultsMoveIntoTheKeychainAndDisappear)
{
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    defaults.setObject("kDBDropboxSavedCredentialsKey",
        ns::Value(ns::Value::Dictionary { { "kMPOAuthCredentialConsumerKey", ns::Value(kKey) },
            { "kMPOAuthCredentialAccessToken", ns::Value("lt") }, { "kMPOAuthCredentialAccessTokenSecret", ns::Value("ls") } }));
    // The second legacy entry belongs to another key and has no users. It must not displace the
    // user found in the first entry, yet it has to be removed as well.
    defaults.setObject("kDBDropboxSavedCredentials",
        ns::Value(ns::Value::Dictionary { { "kMPOAuthCredentialConsumerKey", ns::Value("stale") },
            { "kDBDropboxUserCredentials", ns::Value(ns::Value::Array {}) } }));
    auto session = makeSession();
    EXPECT_EQ(session->userIds(), (std::vector<std::string> { "unknown" }));
    EXPECT_EQ(storedUsers(), (ns::Value::Array { ns::Value(userEntry("unknown", "lt", "ls")) }));
    EXPECT_TRUE(defaults.objectForKey("kDBDropboxSavedCredentialsKey").isNull());
    EXPECT_TRUE(defaults.objectForKey("kDBDropboxSavedCredentials").isNull());
}

TEST_F(DBSessionTest, UnreadableRecordDoesNotBlockSaving)
{
    // Places bytes that are not a record under the service name DBKeychain uses, the bundle
    // identifier plus ".dropbox.auth". With another name the session would simply find nothing and
    // the test would prove little.
    sec::Query item { { sec::kClass, ns::Value(sec::kClassGenericPassword) },
        { sec::kAttrService, ns::Value(ns::Bundle::mainBundle().bundleIdentifier() + ".dropbox.auth") },
        { sec::kValueData, ns::Value(ns::Value::Bytes { 0xde, 0xad }) } };
    ASSERT_EQ(sec::itemAdd(item), sec::kSuccess);
    auto session = makeSession();
    EXPECT_FALSE(session->isLinked());
    session->updateAccessToken("t", "s", "5");
    EXPECT_EQ(storedUsers(), (ns::Value::Array { ns::Value(userEntry("5", "t", "s")) }));
    // A fresh session must read the user back, which shows that the new record took the place of
    // the unreadable item.
    EXPECT_TRUE(makeSession()->isLinked());
}

TEST_F(DBSessionTest, UnlinkingForgetsUsersAndLogsAMissingItem)
{
    auto session = makeSession();
    session->updateAccessToken("t", "s", "5");
    session->updateAccessToken("t2", "s2", "6");
    session->unlinkUserId("5");
    // Checked through a new session, so removing user 5 must have reached the keychain and not
    // only the memory of the first session.
    EXPECT_EQ(makeSession()->userIds(), (std::vector<std::string> { "6" }));
    session->unlinkUserId("6");
    EXPECT_FALSE(session->isLinked());
    // Unlinking the last user leaves a record behind; only unlinkAll deletes the item. The second
    // unlinkAll below therefore finds nothing to delete and logs -25300, the keychain's
    // item-not-found status.
    EXPECT_TRUE(DBKeychain::credentials().has_value());
    session->unlinkAll();
    EXPECT_FALSE(DBKeychain::credentials());
    session->unlinkAll();
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: error deleting credentials (-25300)"));
    EXPECT_FALSE(session->isLinked());
}

TEST_F(DBSessionTest, HandlesOnlyItsOwnCallbackURLs)
{
    auto session = makeSession();
    struct Case {
        const char* url;
        bool handled;
    };
    // "Handled" means the URL is addressed to this session, not that it linked anyone. The scheme
    // must carry the application key and the host must be "1"; after that even an unrelated path,
    // a cancel or an incomplete connect counts as handled.
    const Case cases[] = {
        { "db-q4tz8nw2kd0vj5r://2/connect?oauth_token=a&oauth_token_secret=b&uid=7", false },
        { "db-other://1/connect?oauth_token=a&oauth_token_secret=b&uid=7", false },
        { "https://example.com/", false },
        { "db-q4tz8nw2kd0vj5r://1/somethingelse", true },
        { "db-q4tz8nw2kd0vj5r://1/connect?oauth_token=a&uid=7", true }, // incomplete: ignored
        { "db-q4tz8nw2kd0vj5r://1/cancel", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(session->handleOpenURL(std::string_view(c.url)), c.handled);
        EXPECT_FALSE(session->isLinked());
    }
    // With the waiting sign-in's state, a callback that lacks one of the three values, or has it
    // empty, links nothing and leaves the sign-in waiting.
    std::string state = beginSignIn(*session);
    const char* incomplete[] = {
        "oauth_token=a&uid=7",
        "oauth_token_secret=b&uid=7",
        "oauth_token=a&oauth_token_secret=b",
        "oauth_token=a&oauth_token_secret=b&uid=",
        "oauth_token=&oauth_token_secret=b&uid=7",
    };
    for (const char* query : incomplete) {
        SCOPED_TRACE(query);
        // Cleared on each pass so that a warning from an earlier query cannot satisfy the check
        // for this one.
        m_log.clear();
        // The joined string is a temporary that lives until the end of the full expression, long
        // enough for the call. Keeping the view in a variable first would leave it pointing at
        // freed memory.
        EXPECT_TRUE(session->handleOpenURL(std::string_view(std::string("db-q4tz8nw2kd0vj5r://1/connect?") + query + "&state=" + state)));
        EXPECT_TRUE(logged("[WARNING] DropboxSDK: ignoring an incomplete sign-in callback"));
        EXPECT_FALSE(session->isLinked());
        EXPECT_TRUE(session->isSigningIn());
    }
    // The same state still works after five incomplete callbacks, since none of them used it up.
    // The secret "a%20b" must arrive decoded, as "a b".
    EXPECT_TRUE(session->handleOpenURL(
        std::string_view("db-q4tz8nw2kd0vj5r://1/connect?oauth_token=tok&oauth_token_secret=a%20b&uid=7&state=" + state)));
    ASSERT_EQ(session->userIds(), (std::vector<std::string> { "7" }));
    EXPECT_EQ(session->credentialStoreForUserId("7")->accessTokenSecret(), "a b");
}

TEST_F(DBSessionTest, ACallbackLinksOnlyTheSignInThisApplicationWaitsFor)
{
    // Each case starts from the user 5 linked; `before` runs first and gives the state value the
    // callback carries (nothing: no "state" in it). Only an answer to the waiting sign-in links.
    struct Case {
        const char* name;
        // Returning nothing differs from returning an empty string: the first leaves "state" out
        // of the URL, the second would send it without a value.
        std::function<std::optional<std::string>(DBSession&, support::VirtualTime&)> before;
        bool linked;
    };
    const Case cases[] = {
        { "no sign-in started", [](DBSession&, support::VirtualTime&) { return std::optional<std::string>("0123"); }, false },
        { "a sign-in waits, the callback has no state",
            [](DBSession& s, support::VirtualTime&) {
                (void)beginSignIn(s);
                return std::optional<std::string>();
            },
            false },
        { "a sign-in waits, the callback has another state",
            [](DBSession& s, support::VirtualTime&) { return std::optional<std::string>(beginSignIn(s) + "0"); }, false },
        { "a sign-in waits, the callback brings its state",
            [](DBSession& s, support::VirtualTime&) { return std::optional(beginSignIn(s)); }, true },
        { "the sign-in's screen closed",
            [](DBSession& s, support::VirtualTime&) {
                auto state = beginSignIn(s);
                s.forgetSignIn(state);
                return std::optional(state);
            },
            false },
        { "a newer sign-in's screen closed: the older one is already gone",
            [](DBSession& s, support::VirtualTime&) {
                auto older = beginSignIn(s);
                // The inner call starts a second sign-in, which replaces the first, and the outer
                // one forgets it. Closing the newer screen must not bring the older sign-in back.
                s.forgetSignIn(beginSignIn(s));
                return std::optional(older);
            },
            false },
        { "a closed older screen leaves the newer sign-in waiting",
            [](DBSession& s, support::VirtualTime&) {
                auto older = beginSignIn(s);
                auto newer = beginSignIn(s);
                // The older state is no longer the waiting one, so forgetting it must change
                // nothing.
                s.forgetSignIn(older);
                return std::optional(newer);
            },
            true },
        { "the callback comes ten minutes after the sign-in began",
            [](DBSession& s, support::VirtualTime& t) {
                auto state = beginSignIn(s);
                // The limit is exclusive: at exactly the lifetime the sign-in has expired, and one
                // second earlier, in the next case, it still counts.
                t.advance(DBSession::kSignInLifetimeSeconds);
                return std::optional(state);
            },
            false },
        { "the callback comes just before",
            [](DBSession& s, support::VirtualTime& t) {
                auto state = beginSignIn(s);
                t.advance(DBSession::kSignInLifetimeSeconds - 1);
                return std::optional(state);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the new session would restore the users left by the previous case, such as
        // 7 after a successful one.
        DBKeychain::deleteCredentials();
        auto session = makeSession();
        session->updateAccessToken("mine", "minesecret", "5");
        auto state = c.before(*session, time);
        // Refused cases reuse id 5, which is already linked. Accepting one by mistake would leave
        // the list of ids unchanged but turn the token "mine" into "theirs", which the token check
        // catches. Accepted cases use 7, so user 5 must stay untouched.
        std::string url = "db-q4tz8nw2kd0vj5r://1/connect?oauth_token=theirs&oauth_token_secret=s&uid=" + std::string(c.linked ? "7" : "5")
            + (state ? "&state=" + *state : "");
        m_log.clear();
        EXPECT_TRUE(session->handleOpenURL(std::string_view(url)));
        EXPECT_EQ(session->userIds(), c.linked ? (std::vector<std::string> { "5", "7" }) : std::vector<std::string> { "5" });
        EXPECT_EQ(session->credentialStoreForUserId("5")->accessToken(), "mine");
        EXPECT_EQ(makeSession()->userIds(), session->userIds()) << "the keychain holds the same";
        // Each refusal writes exactly one log line, and a successful link writes none.
        EXPECT_EQ(m_log.size(), c.linked ? 0u : 1u);
        // A callback is taken once: the same one again links nothing more.
        if (c.linked) {
            EXPECT_FALSE(session->isSigningIn());
            // User 7 is removed before the replay; otherwise a second link of the same id would
            // not show in the list.
            session->unlinkUserId("7");
            EXPECT_TRUE(session->handleOpenURL(std::string_view(url)));
            EXPECT_EQ(session->userIds(), std::vector<std::string> { "5" });
        }
    }
}

TEST_F(DBSessionTest, ParsesQueryParameters)
{
    EXPECT_TRUE(DBSession::parseURLParams(std::nullopt).empty());
    // One query covers the parsing rules: the later "a" wins, values are percent-decoded but keys
    // are not, "c=1=2" keeps only the "1" before the second "=", and pairs with a bad escape or no
    // "=" are left out.
    auto params = DBSession::parseURLParams("a=1&b=x%20y&a=2&k%20e=v&c=1=2&bad=%ZZ&novalue");
    EXPECT_EQ(params["a"], ns::Value("2"));
    EXPECT_EQ(params["b"], ns::Value("x y"));
    EXPECT_EQ(params["k%20e"], ns::Value("v"));
    EXPECT_EQ(params["c"], ns::Value("1"));
    EXPECT_FALSE(params.contains("bad"));
    EXPECT_FALSE(params.contains("novalue"));
}

TEST_F(DBSessionTest, SignInPageURLAndScheme)
{
    setenv("ULVENKA_CLOUD_WEB_HOST", "web.example.com", 1);
    auto session = makeSession();
    auto digest = ns::Digest::sha1(std::string_view(kSecret));
    char expected[16];
    // The check value is the last four bytes of the 20-byte SHA-1 of the secret, read as a
    // big-endian number. "%x" does not pad, so bytes 00 0a 0b 0c would give "a0b0c"; at most eight
    // digits fit easily in the buffer.
    std::snprintf(expected, sizeof expected, "%x",
        (unsigned(digest[16]) << 24) | (unsigned(digest[17]) << 16) | (unsigned(digest[18]) << 8) | digest[19]);
    EXPECT_EQ(session->checkValue(), expected);
    EXPECT_TRUE(session->appConformsToScheme());
    EXPECT_EQ(session->connectLoginURL(std::nullopt),
        std::string("https://web.example.com/1/connect_login?k=q4tz8nw2kd0vj5r&s=") + expected + "&easl=1");
    // The placeholder id given to migrated users is not a real one, so it adds no "u" parameter to
    // the page URL.
    EXPECT_EQ(session->connectLoginURL("unknown"), session->connectLoginURL(std::nullopt));
    EXPECT_EQ(session->connectLoginURL("42"), session->connectLoginURL(std::nullopt) + "&u=42");

    std::vector<std::string> opened;
    session->linkFromController([&](const std::string& url) { opened.push_back(url); });
    ASSERT_EQ(opened.size(), 1u);
    // Each sign-in has a state value of its own, which the page brings back in its callback.
    std::string state = opened[0].substr(opened[0].find("&state=") + 7);
    // The state was cut as everything after "&state=", so this length also requires it to be the
    // last parameter.
    EXPECT_EQ(state.size(), 32u);
    EXPECT_EQ(opened, (std::vector<std::string> { session->connectLoginURL(std::nullopt, state) }));
    session->linkFromController([&](const std::string& url) { opened.push_back(url); });
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[1], opened[0]);

    // Plain HTTP is allowed only for the loopback host, and only when asked for.
    setenv("ULVENKA_CLOUD_INSECURE_LOCALHOST", "1", 1);
    // The flag is set at this point, yet a host other than loopback keeps https.
    EXPECT_EQ(DBProtocolForHost("web.example.com"), "https");
    EXPECT_EQ(DBProtocolForHost("127.0.0.1:8080"), "http");
    unsetenv("ULVENKA_CLOUD_INSECURE_LOCALHOST");
    EXPECT_EQ(DBProtocolForHost("127.0.0.1:8080"), "https");
    unsetenv("ULVENKA_CLOUD_WEB_HOST");

    auto unregistered = makeSession("notregistered");
    // Drops the two pages opened earlier, so that an empty list proves the unregistered session
    // opened none.
    opened.clear();
    unregistered->linkFromController([&](const std::string& url) { opened.push_back(url); });
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(logged("[ERROR] DropboxSDK: unable to link; app isn't registered for correct URL scheme (db-notregistered)"));
}
