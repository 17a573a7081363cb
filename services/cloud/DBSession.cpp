/*
 * Keeps the linked users' access tokens in memory and in the keychain, and runs the browser
 * sign-in that obtains new ones. Creating a session restores stored users, moving older records to
 * the current format on the way. A sign-in starts in linkUserId, which remembers a random state
 * and presents a web page; the answer returns through handleOpenURL and connect, which accept it
 * only while that state is pending. Changes to the list of users go through setAccessToken or the
 * unlink methods, and saveCredentials writes the whole list out.
 */
#include <cloud/DBSession.h>

#include <cloud/DBConstants.h>
#include <cloud/DBKeychain.h>
#include <cloud/DBLog.h>

#include <foundation/Bundle.h>
#include <foundation/Clock.h>
#include <foundation/Digest.h>
#include <foundation/URL.h>
#include <foundation/UserDefaults.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// These strings name fields and entries in stored data, so changing one makes what earlier runs
// saved unreadable.
constexpr const char* kDBCredentialVersionKey = "DBCredentialVersion";
constexpr const char* kDBDropboxUserCredentialsKey = "kDBDropboxUserCredentials";
constexpr const char* kDBDropboxUserIdKey = "kDBDropboxUserId";
constexpr const char* kLegacySingleUserKey = "kDBDropboxSavedCredentialsKey";
constexpr const char* kLegacyMultiUserKey = "kDBDropboxSavedCredentials";

// Returns a reference so that setSharedSession can replace the pointer in place. The slot is built
// on first use and is null until a session is set; it then shares ownership of that session.
std::shared_ptr<DBSession>& sharedSlot()
{
    static std::shared_ptr<DBSession> session;
    return session;
}

// Turns a value of any other type into an empty string, so callers check stored records and
// callbacks for emptiness instead of type.
std::string stringOf(const ns::Value& value) { return value.isString() ? value.asString() : std::string(); }

// 128 random bits in hex: a value no other program can guess.
std::string newSignInState()
{
    std::random_device random;
    std::string state;
    // Eight hex digits and the terminating zero. The padding in "%08x" keeps the length fixed:
    // 0x1a becomes "0000001a", and four pieces make 32 characters.
    char piece[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(piece, sizeof piece, "%08x", static_cast<unsigned>(random()));
        state += piece;
    }
    return state;
}

} // namespace

DBSession::DBSession(std::string appKey, std::string appSecret, std::string root)
    : m_appKey(std::move(appKey))
    , m_appSecret(std::move(appSecret))
    , m_root(std::move(root))
{
    // Read from the members because the parameters have been moved from by now. New credential
    // stores start from this dictionary, so they all carry the application's key, secret and
    // signature method.
    m_baseCredentials.set(kMPOAuthCredentialConsumerKey, ns::Value(m_appKey));
    m_baseCredentials.set(kMPOAuthCredentialConsumerSecret, ns::Value(m_appSecret));
    m_baseCredentials.set(kMPOAuthSignatureMethod, ns::Value("PLAINTEXT"));
}

std::shared_ptr<DBSession> DBSession::initWithAppKey(std::string appKey, std::string appSecret, std::string root)
{
    std::shared_ptr<DBSession> session(new DBSession(std::move(appKey), std::move(appSecret), std::move(root)));
    session->restore();
    return session;
}

// Loads stored users in order of age: two legacy entries in the user defaults, then the keychain.
// The legacy steps save to the keychain first, so the last step reads back what they wrote and
// merely sets the same tokens again.
void DBSession::restore()
{
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    if (auto legacy = defaults.dictionaryForKey(kLegacySingleUserKey)) {
        if (stringOf((*legacy)[kMPOAuthCredentialConsumerKey]) == m_appKey) {
            updateAccessToken(stringOf((*legacy)[kMPOAuthCredentialAccessToken]), stringOf((*legacy)[kMPOAuthCredentialAccessTokenSecret]),
                kDBDropboxUnknownUserId);
        }
        // Removed even when the entry belongs to another application key, so the migration is not
        // tried again on the next start.
        defaults.removeObjectForKey(kLegacySingleUserKey);
        defaults.synchronize();
    }
    if (auto legacy = defaults.dictionaryForKey(kLegacyMultiUserKey)) {
        if (stringOf((*legacy)[kMPOAuthCredentialConsumerKey]) == m_appKey && (*legacy)[kDBDropboxUserCredentialsKey].isArray()) {
            for (const auto& user : (*legacy)[kDBDropboxUserCredentialsKey].asArray()) {
                setAccessToken(stringOf(user[kMPOAuthCredentialAccessToken]), stringOf(user[kMPOAuthCredentialAccessTokenSecret]),
                    stringOf(user[kDBDropboxUserIdKey]));
            }
            // setAccessToken changes memory only, so one save after the loop writes all the
            // migrated users together.
            saveCredentials();
        }
        defaults.removeObjectForKey(kLegacyMultiUserKey);
        defaults.synchronize();
    }

    auto record = DBKeychain::credentials();
    if (!record)
        return;
    // Tokens were issued for one application key and are useless with another, so a record of a
    // different key is deleted and the session starts with no users from it.
    if (stringOf((*record)[kMPOAuthCredentialConsumerKey]) != m_appKey) {
        DBKeychain::deleteCredentials();
        return;
    }
    if ((*record)[kDBCredentialVersionKey].toInteger(0) == 1) {
        // A version-1 record is rewritten as version 2 at once.
        updateAccessToken(stringOf((*record)[kMPOAuthCredentialAccessToken]), stringOf((*record)[kMPOAuthCredentialAccessTokenSecret]),
            kDBDropboxUnknownUserId);
        return;
    }
    if ((*record)[kDBDropboxUserCredentialsKey].isArray()) {
        for (const auto& user : (*record)[kDBDropboxUserCredentialsKey].asArray()) {
            std::string userId = stringOf(user[kDBDropboxUserIdKey]);
            if (userId.empty())
                continue;
            // No save here: the keychain already holds these users.
            setAccessToken(stringOf(user[kMPOAuthCredentialAccessToken]), stringOf(user[kMPOAuthCredentialAccessTokenSecret]), userId);
        }
    }
}

std::shared_ptr<DBSession> DBSession::sharedSession() { return sharedSlot(); }

void DBSession::setSharedSession(std::shared_ptr<DBSession> session) { sharedSlot() = std::move(session); }

// Splits a query into pairs and unescapes the values, but not the names. Pieces without "=" and
// values that cannot be unescaped are left out. For "a=1&b&c=x%20y" the result holds a as "1" and
// c as "x y", with no b.
ns::Value::Dictionary DBSession::parseURLParams(std::optional<std::string_view> query)
{
    ns::Value::Dictionary params;
    if (!query)
        return params;
    std::size_t start = 0;
    while (start < query->size()) {
        std::size_t amp = query->find('&', start);
        std::string_view piece = query->substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string_view raw = piece.substr(eq + 1);
            // The value stops at a second "=", so "a=b=c" yields "b".
            raw = raw.substr(0, raw.find('='));
            if (auto value = ns::URL::percentUnescape(raw))
                params.set(std::string(piece.substr(0, eq)), ns::Value(std::move(*value)));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return params;
}

void DBSession::updateAccessToken(std::string token, std::string secret, std::string userId)
{
    setAccessToken(std::move(token), std::move(secret), std::move(userId));
    saveCredentials();
}

// Adds a user or updates a known one, in memory only; updateAccessToken also saves. A known user's
// store is changed in place, so code that already holds the store sees the new tokens.
void DBSession::setAccessToken(std::string token, std::string secret, std::string userId)
{
    auto found
        = std::find_if(m_credentialStores.begin(), m_credentialStores.end(), [&](const auto& entry) { return entry.first == userId; });
    std::shared_ptr<MPOAuthCredentialConcreteStore> store;
    if (found == m_credentialStores.end()) {
        store = std::make_shared<MPOAuthCredentialConcreteStore>(m_baseCredentials);
        m_credentialStores.emplace_back(userId, store);
        // A sign-in that names a real user replaces credentials that carried no user id.
        if (userId != kDBDropboxUnknownUserId)
            std::erase_if(m_credentialStores, [](const auto& entry) { return entry.first == kDBDropboxUnknownUserId; });
    } else {
        store = found->second;
    }
    // The local pointer stays valid although the list may have grown and shrunk above.
    store->setAccessToken(std::move(token));
    store->setAccessTokenSecret(std::move(secret));
}

// Deletes the keychain record altogether, whereas unlinking the last user by id leaves a record
// with an empty list. The anonymous store is kept.
void DBSession::unlinkAll()
{
    m_credentialStores.clear();
    DBKeychain::deleteCredentials();
}

void DBSession::unlinkUserId(const std::string& userId)
{
    std::erase_if(m_credentialStores, [&](const auto& entry) { return entry.first == userId; });
    saveCredentials();
}

// No id gives one anonymous store, created on first demand and then reused, with the application's
// credentials as its start. An id that is not linked gives null, and callers must check for it.
std::shared_ptr<MPOAuthCredentialConcreteStore> DBSession::credentialStoreForUserId(const std::optional<std::string>& userId)
{
    if (!userId) {
        if (!m_anonymousStore)
            m_anonymousStore = std::make_shared<MPOAuthCredentialConcreteStore>(m_baseCredentials);
        return m_anonymousStore;
    }
    for (const auto& [id, store] : m_credentialStores) {
        if (id == *userId)
            return store;
    }
    return nullptr;
}

std::vector<std::string> DBSession::userIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : m_credentialStores)
        ids.push_back(entry.first);
    return ids;
}

// Rewrites the complete record from memory, so a user missing from the list disappears from the
// keychain. The order is kept as well, which matters where the first linked user is the default. A
// missing token is stored as an empty string.
void DBSession::saveCredentials()
{
    ns::Value::Array users;
    for (const auto& [id, store] : m_credentialStores) {
        users.emplace_back(ns::Value::Dictionary {
            { kDBDropboxUserIdKey, ns::Value(id) },
            { kMPOAuthCredentialAccessToken, ns::Value(store->accessToken().value_or("")) },
            { kMPOAuthCredentialAccessTokenSecret, ns::Value(store->accessTokenSecret().value_or("")) },
        });
    }
    ns::Value::Dictionary record;
    record.set(kMPOAuthCredentialConsumerKey, m_baseCredentials[kMPOAuthCredentialConsumerKey]);
    record.set(kDBCredentialVersionKey, ns::Value(2));
    record.set(kDBDropboxUserCredentialsKey, ns::Value(std::move(users)));
    DBKeychain::setCredentials(record);
}

std::string DBSession::appScheme() const { return "db-" + m_appKey; }

bool DBSession::handleOpenURL(std::string_view text)
{
    auto url = ns::URL::URLWithString(text);
    return url && handleOpenURL(*url);
}

bool DBSession::handleOpenURL(const ns::URL& url)
{
    std::string prefix = appScheme() + "://" + kDBDropboxAPIVersion + "/";
    if (url.absoluteString().rfind(prefix, 0) != 0)
        return false;
    auto components = url.pathComponents();
    // The version sits in the host's place, so the action is looked for at index 1 of the path,
    // after the root.
    std::string action = components.size() >= 2 ? components[1] : std::string();
    if (action == "connect")
        connect(parseURLParams(url.query()));
    else if (action == "cancel")
        DBLogInfo("DropboxSDK: user cancelled Dropbox link");
    return true;
}

void DBSession::connect(const ns::Value::Dictionary& params)
{
    // Without these checks any link or program could tie the application to an account of its
    // choosing, and the next backup would go there.
    if (!isSigningIn()) {
        DBLogWarning("DropboxSDK: ignoring a sign-in callback that no sign-in of this application waits for");
        return;
    }
    // A mismatch leaves the pending sign-in alone, so the genuine answer can still arrive
    // afterwards.
    if (stringOf(params["state"]) != m_signIn->state) {
        DBLogWarning("DropboxSDK: ignoring a sign-in callback that does not answer this application's sign-in");
        return;
    }
    std::string token = stringOf(params["oauth_token"]);
    std::string secret = stringOf(params["oauth_token_secret"]);
    std::string uid = stringOf(params["uid"]);
    // A callback without all three cannot make a usable link; taking it would store empty
    // tokens that fail every request.
    if (token.empty() || secret.empty() || uid.empty()) {
        DBLogWarning("DropboxSDK: ignoring an incomplete sign-in callback");
        return;
    }
    // Ends the sign-in before the tokens are stored, so the same callback delivered twice is
    // ignored the second time.
    m_signIn.reset();
    updateAccessToken(token, secret, uid);
}

// The state is compared so that closing an older page does not end a sign-in started since.
void DBSession::forgetSignIn(const std::string& state)
{
    if (m_signIn && m_signIn->state == state)
        m_signIn.reset();
}

// Uses the monotonic clock, so setting the system time neither extends nor cuts short a sign-in.
// An expired one stays in m_signIn but counts as absent.
bool DBSession::isSigningIn() const { return m_signIn && ns::Clock::monotonic() - m_signIn->startedMonotonic < kSignInLifetimeSeconds; }

// Looks for an exact match of the scheme among those the bundle declares. Without it the system
// would have no reason to hand the callback URL to this application.
bool DBSession::appConformsToScheme() const
{
    const auto& types = ns::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types.isArray())
        return false;
    std::string scheme = appScheme();
    for (const auto& type : types.asArray()) {
        const auto& schemes = type["CFBundleURLSchemes"];
        if (!schemes.isArray())
            continue;
        for (const auto& candidate : schemes.asArray()) {
            if (candidate.isString() && candidate.asString() == scheme)
                return true;
        }
    }
    return false;
}

std::string DBSession::checkValue() const
{
    auto digest = ns::Digest::sha1(std::string_view(m_appSecret));
    // The last four of the digest's 20 bytes, highest first. They are printed without padding, so
    // 00 0a bc de gives "abcde". This lets the login URL carry a value derived from the secret and
    // not the secret itself.
    std::uint32_t tail = (std::uint32_t(digest[16]) << 24) | (std::uint32_t(digest[17]) << 16) | (std::uint32_t(digest[18]) << 8)
        | std::uint32_t(digest[19]);
    char text[16];
    std::snprintf(text, sizeof text, "%x", tail);
    return text;
}

std::string DBSession::connectLoginURL(const std::optional<std::string>& userId, const std::optional<std::string>& state) const
{
    std::string userPart;
    // The placeholder id of credentials without a user means nothing to the service, so it is left
    // out like a missing id.
    if (userId && *userId != kDBDropboxUnknownUserId)
        userPart = "&u=" + *userId;
    if (state)
        userPart += "&state=" + *state;
    std::string host = kDBDropboxWebHost();
    return DBProtocolForHost(host) + "://" + host + "/" + kDBDropboxAPIVersion + "/connect_login?k=" + m_appKey + "&s=" + checkValue()
        + "&easl=1" + userPart;
}

void DBSession::linkUserId(const std::optional<std::string>& userId, const LinkPresenter& presenter)
{
    if (!appConformsToScheme()) {
        DBLogError("DropboxSDK: unable to link; app isn't registered for correct URL scheme (" + appScheme() + ")");
        return;
    }
    // The service's own app (scheme "dbapi-1") does not exist on the desktop, so the web page
    // is always the way in.
    m_signIn = SignIn { newSignInState(), ns::Clock::monotonic() };
    if (presenter)
        presenter(connectLoginURL(userId, m_signIn->state));
}
