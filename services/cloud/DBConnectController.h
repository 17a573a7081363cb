#pragma once

#include <foundation/Error.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/ViewController.h>
#include <uikit/WebView.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class DBSession;

// The web sign-in screen: a view controller, shown inside a navigation controller presented
// modally over the controller that asked to link, with the service's login page in a web view.
// While the first page loads a grey spinner turns on the pale blue background and the web view
// waits hidden; the page fades in once loaded. The callback URL ("db-<key>://1/connect?...") is
// caught by the web view's delegate and never loaded: it goes to the application's open-URL
// path (openUrl: the handler the shell installed, else the application delegate), which passes
// it to DBSession::handleOpenURL, and the screen goes away. Cancel (the bar button) dismisses
// the screen and sends the cancel callback ("db-<key>://1/cancel") the same way. Pages on
// another path open as pushed login screens; a failed load shows an alert (Retry before any
// page has loaded). Only http and https pages load: a link to a local file or to another
// application is refused, as a redirect to one is.
//
// The first login screen of a sign-in (the one linkUserId presents) owns that sign-in: when its
// screen is dismissed or goes away, the session stops waiting for the sign-in's callback.
//
// The static functions hold the screen's decisions and are used on their own by tests.
// The root controller is not owned. Main thread.
class DBConnectController : public ui::ViewController, public ui::WebViewDelegate, public ui::AlertViewDelegate {
public:
    // The screen for a page, with the shared session, or with the given one.
    [[nodiscard]] static std::shared_ptr<DBConnectController> initWithUrl(std::string url, ui::ViewController* rootController);
    [[nodiscard]] static std::shared_ptr<DBConnectController> initWithUrl(std::string url, ui::ViewController* rootController,
        std::shared_ptr<DBSession> session);
    // Starts linking from a controller: the session's link flow, presenting the login screen in
    // a navigation controller over `presentingController` (animated).
    static void linkFromController(const std::shared_ptr<DBSession>& session, ui::ViewController& presentingController);
    static void linkUserId(const std::shared_ptr<DBSession>& session, const std::optional<std::string>& userId,
        ui::ViewController& presentingController);
    ~DBConnectController() override;

    [[nodiscard]] const std::string& url() const { return m_url; }
    [[nodiscard]] std::shared_ptr<ui::ViewController> rootController() const { return m_rootController.lock(); }
    [[nodiscard]] const std::shared_ptr<DBSession>& session() const { return m_session; }
    [[nodiscard]] const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    [[nodiscard]] bool hasLoaded() const { return m_hasLoaded; }
    [[nodiscard]] const std::shared_ptr<ui::AlertView>& alertView() const { return m_alertView; }

    // Loads the page (cached data when present, else the network; 20 seconds' timeout).
    void loadRequest();
    void cancel() { cancelAnimated(true); }
    void cancelAnimated(bool animated);
    void dismiss() { dismissAnimated(true); }
    void dismissAnimated(bool animated);

    void viewDidLoad() override;
    void viewDidUnload() override;
    [[nodiscard]] bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    bool webViewShouldStartLoadWithRequestNavigationType(ui::WebView& webView, const ns::URLRequest& request,
        ui::WebViewNavigationType navigationType) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void webViewDidFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    DBConnectController(std::string url, std::weak_ptr<ui::ViewController> rootController, std::shared_ptr<DBSession> session);

    enum class NavigationAction {
        Callback, // the application's callback: openUrl(), then dismiss; not loaded
        OpenExternally, // an App Store link: open with the system, then cancel without animation
        LoadInPlace, // the same page (path) as this screen's: let the web view load it
        PushNewController, // another page: push a new login screen titled titleForPushedURL()
        Refuse, // any other scheme (a local file, another application): not loaded, logged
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

    // Hands a URL to the application as if the system had opened it: to the handler the shell
    // installed, else to the application delegate's open-URL method (the long form first).
    // Returns whether one of them took it (whatever it answered); with neither, logs an error
    // and returns false.
    static bool openUrl(const std::string& url);
    // The application shell installs the handler (its handleOpenURL); an empty one removes it.
    static void setOpenURLHandler(std::function<bool(const std::string& url)> handler);

    // The callback case of navigation: hands the URL over and logs an error when the session
    // is still not linked afterwards.
    static void handleCallbackURL(const std::string& url, const DBSession& session);

private:
    // Clears the old alert's delegate before replacing it.
    void setAlertView(std::shared_ptr<ui::AlertView> alert);
    void releaseWebView();
    // Tells the session that the sign-in this screen (or the first screen under it) shows ended.
    void forgetSignIn();

    std::string m_url;
    std::weak_ptr<ui::ViewController> m_rootController;
    std::shared_ptr<DBSession> m_session;
    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<ui::AlertView> m_alertView;
    bool m_hasLoaded { false };
    // The state value of the sign-in this screen owns (the first login screen of a sign-in only).
    std::optional<std::string> m_signInState;
};
