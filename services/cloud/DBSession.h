#pragma once

#include <cloud/MPOAuthCredentialConcreteStore.h>

#include <foundation/Value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {
class URL;
}
class DBSessionDelegate;

// The process-wide session of the cloud client: the application's key and secret, the root
// every path lives under, and one credential store per linked user. The users' tokens are kept
// in one keychain record (DBKeychain) and restored at creation, so an account stays linked
// across launches until it is unlinked; older records and tokens left in the user defaults by
// earlier versions are moved into it. The sign-in callback URL ("db-<key>://1/connect?...")
// arrives through handleOpenURL().
//
// Sign-in: any program or page can open a callback URL, so a "connect" callback is taken only
// while a sign-in that this session started waits for it, and only when it brings back that
// sign-in's state value. States: no sign-in -> waiting (linkUserId, with a fresh state value
// that the sign-in page's request carries) -> no sign-in (a callback taken, forgetSignIn() when
// its screen closes, or kSignInLifetimeSeconds after it began). One sign-in at a time: a new one
// replaces the old, whose callback is then refused. Other callbacks are ignored with a warning.
//
// Made once by the application shell and installed with setSharedSession(). Main thread only.
class DBSession : public std::enable_shared_from_this<DBSession> {
public:
    // Opens the web sign-in page: the login screen (or a test) gets the page's URL.
    using LinkPresenter = std::function<void(const std::string& url)>;

    [[nodiscard]] static std::shared_ptr<DBSession> initWithAppKey(std::string appKey, std::string appSecret, std::string root);

    [[nodiscard]] static std::shared_ptr<DBSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DBSession> session);

    // A query string into a dictionary: pieces split at "&", then at "="; keys as written,
    // values percent-decoded as UTF-8, later pairs replace earlier ones. Pieces without "=" or
    // whose value does not decode are skipped. No query gives an empty dictionary.
    [[nodiscard]] static ns::Value::Dictionary parseURLParams(std::optional<std::string_view> query);

    void updateAccessToken(std::string token, std::string secret, std::string userId);
    void setAccessToken(std::string token, std::string secret, std::string userId);

    [[nodiscard]] bool isLinked() const { return !m_credentialStores.empty(); }
    void unlinkAll();
    void unlinkUserId(const std::string& userId);

    // With a user id, that user's store (null when not linked); without, the anonymous store
    // (consumer credentials only), made on first use.
    [[nodiscard]] std::shared_ptr<MPOAuthCredentialConcreteStore> credentialStoreForUserId(const std::optional<std::string>& userId);

    // In the order the users were linked.
    [[nodiscard]] std::vector<std::string> userIds() const;
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] std::shared_ptr<DBSessionDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<DBSessionDelegate> delegate) { m_delegate = std::move(delegate); }

    void saveCredentials();

    // "db-" + the application key: the scheme of the sign-in callback.
    [[nodiscard]] std::string appScheme() const;
    [[nodiscard]] const std::string& appKey() const { return m_appKey; }
    // True (and handled) for a URL with the callback prefix "db-<key>://1/"; false for others.
    // A "connect" callback links only as described above; handled all the same when ignored.
    bool handleOpenURL(const ns::URL& url);
    bool handleOpenURL(std::string_view url);

    // Sign-in. Whether the bundle's Info lists appScheme() among its URL schemes.
    [[nodiscard]] bool appConformsToScheme() const;
    // The check value "s" of the sign-in request: the last four bytes of SHA-1 of the secret,
    // big-endian, in lower-case hex without leading zeros.
    [[nodiscard]] std::string checkValue() const;
    // The web sign-in page for the user (none or "unknown": any user), with the state value the
    // page hands back in its callback.
    [[nodiscard]] std::string connectLoginURL(const std::optional<std::string>& userId,
        const std::optional<std::string>& state = std::nullopt) const;
    // Starts linking: refused (logged) without the callback scheme; otherwise a sign-in begins
    // and the presenter gets its web sign-in page (the service's own app is not available on the
    // desktop).
    void linkFromController(const LinkPresenter& presenter) { linkUserId(std::nullopt, presenter); }
    void linkUserId(const std::optional<std::string>& userId, const LinkPresenter& presenter);
    // Whether a sign-in waits for its callback now.
    [[nodiscard]] bool isSigningIn() const;
    // The screen of the sign-in with this state value closed: its callback is no longer taken.
    // A newer sign-in is not touched.
    void forgetSignIn(const std::string& state);

    static constexpr double kSignInLifetimeSeconds = 10 * 60;

private:
    DBSession(std::string appKey, std::string appSecret, std::string root);
    void restore();
    // Takes a "connect" callback's tokens when they answer the waiting sign-in.
    void connect(const ns::Value::Dictionary& params);

    struct SignIn {
        std::string state;
        double startedMonotonic { 0 };
    };

    std::string m_appKey;
    std::string m_appSecret;
    ns::Value::Dictionary m_baseCredentials;
    std::vector<std::pair<std::string, std::shared_ptr<MPOAuthCredentialConcreteStore>>> m_credentialStores;
    std::shared_ptr<MPOAuthCredentialConcreteStore> m_anonymousStore;
    std::string m_root;
    std::weak_ptr<DBSessionDelegate> m_delegate;
    std::optional<SignIn> m_signIn;
};
