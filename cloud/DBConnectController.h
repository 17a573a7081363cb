#pragma once

#include <foundation/Error.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class DBSession;

// The web sign-in screen's decisions: what to do with each page the login web view is asked to
// load, which alert a failed load shows, and how the callback and cancel URLs reach the
// application. The screen stays loading the service's page in place, catches the callback URL
// ("db-<key>://1/connect?...") and hands it to the application's open-URL handler, which passes
// it to DBSession::handleOpenURL.
//
// FIXME: the screen itself (a view controller with a web view, its Cancel button, the spinner
// and the pushed pages) is built on the controllers layer once it exists; it calls these.
// Main thread.
class DBConnectController {
public:
    enum class NavigationAction {
        Callback, // the application's callback: openUrl(), then dismiss; not loaded
        OpenExternally, // an App Store link: open with the system, then cancel without animation
        LoadInPlace, // the same page (path) as this screen's: let the web view load it
        PushNewController, // another page: push a new login screen titled titleForPushedURL()
    };

    [[nodiscard]] static NavigationAction navigationActionForURL(std::string_view requestedURL, std::string_view controllerURL,
        std::string_view appScheme);

    // The title of a pushed page: its "embed_title" query value, else the current title.
    [[nodiscard]] static std::string titleForPushedURL(std::string_view url, const std::string& currentTitle);

    struct Alert {
        std::string title;
        std::string message;
        // Before any page has loaded the user may retry ("Cancel" and "Retry"); after, only "OK".
        bool offersRetry { false };
    };
    // std::nullopt for the failures that are not failures: a load interrupted by a navigation
    // the screen took over (WebKitErrorDomain 102) or a cancelled load (-999).
    [[nodiscard]] static std::optional<Alert> alertForLoadError(const ns::Error& error, bool hasLoaded);

    // "db-<key>://1/cancel".
    [[nodiscard]] static std::string cancelURL(const DBSession& session);

    // Hands a URL to the application as if the system had opened it. Returns whether a handler
    // took it (whatever it answered); without one, logs an error and returns false.
    static bool openUrl(const std::string& url);
    // The application shell installs the handler (its handleOpenURL); an empty one removes it.
    static void setOpenURLHandler(std::function<bool(const std::string& url)> handler);

    // The callback case of navigation: hands the URL over and logs an error when the session
    // is still not linked afterwards.
    static void handleCallbackURL(const std::string& url, const DBSession& session);
};
