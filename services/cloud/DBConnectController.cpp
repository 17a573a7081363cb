/*
 * Runs a web sign-in from presenting the login page to handing its callback to the application.
 * linkUserId obtains the page's URL from the session and presents the first screen; viewDidLoad
 * then builds the web view and starts the load. From there the web view's delegate calls drive the
 * screen: each requested URL is sorted into an action, a finished load reveals the page, and a
 * failed one may raise an alert. Ending the screen makes the session forget the sign-in, so a
 * callback has to be handed over before the dismissal.
 */
#include <cloud/DBConnectController.h>

#include <cloud/DBConstants.h>
#include <cloud/DBLog.h>
#include <cloud/DBSession.h>

#include <foundation/Bundle.h>
#include <foundation/Locale.h>
#include <foundation/StringUtils.h>
#include <foundation/URL.h>
#include <foundation/URLConnection.h>
#include <foundation/URLRequest.h>
#include <uikit/Application.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Device.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

#include <cmath>

#include <mutex>

namespace {

// The source application a sign-in callback names when it reaches the application delegate.
constexpr const char* kSignInSourceApplication = "ulvenka.cloud.signin";

// Guards handlerSlot(). Both are function-local statics, made on first use, so a handler can be
// installed at any point of start-up.
std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const std::string&)>& handlerSlot()
{
    static std::function<bool(const std::string&)> handler;
    return handler;
}

std::vector<std::string> dbPathComponents(std::string_view url)
{
    auto parsed = ns::URL::URLWithString(url);
    return parsed ? parsed->pathComponents() : std::vector<std::string> {};
}

} // namespace

// The order of the tests matters: the application's own scheme is looked for first, and paths are
// compared only once the scheme is known to be http or https. The scheme is lowercased under a
// fixed locale, so the user's language cannot change the outcome (Turkish lowercases "I" to a
// dotless letter).
DBConnectController::NavigationAction DBConnectController::navigationActionForURL(std::string_view requestedURL,
    std::string_view controllerURL, std::string_view appScheme)
{
    auto parsed = ns::URL::URLWithString(requestedURL);
    std::string scheme = parsed ? ns::lowercase(parsed->scheme(), ns::Locale("en_US_POSIX")) : std::string();
    if (scheme == appScheme)
        return NavigationAction::Callback;
    if (scheme == "itms-apps")
        return NavigationAction::OpenExternally;
    if (scheme != "http" && scheme != "https")
        return NavigationAction::Refuse;
    // The query takes no part in the comparison: with this screen at /1/connect?a=1, a request for
    // /1/connect?a=2 loads in place, while /1/help gets a screen of its own.
    if (dbPathComponents(requestedURL) == dbPathComponents(controllerURL))
        return NavigationAction::LoadInPlace;
    return NavigationAction::PushNewController;
}

std::string DBConnectController::titleForPushedURL(std::string_view url, const std::string& currentTitle)
{
    auto parsed = ns::URL::URLWithString(url);
    auto params = DBSession::parseURLParams(parsed ? parsed->query() : std::nullopt);
    if (params["embed_title"].isString())
        return params["embed_title"].asString();
    return currentTitle;
}

// The ignored failures return before the warning, so they leave no trace in the log either. URL
// errors other than the three named below keep the general text, as do errors of other domains.
std::optional<DBConnectController::Alert> DBConnectController::alertForLoadError(const ns::Error& error, bool hasLoaded)
{
    if ((error.domain() == "WebKitErrorDomain" && error.code() == 102)
        || (error.domain() == ns::kURLErrorDomain && error.code() == ns::kURLErrorCancelled))
        return std::nullopt;
    DBLogWarning("DropboxSDK: error loading DBConnectController - " + error.description());
    std::string title = "Unknown Error Occurred";
    std::string message = "There was an error loading Dropbox. Please try again.";
    if (error.domain() == ns::kURLErrorDomain) {
        if (error.code() == ns::kURLErrorNotConnectedToInternet) {
            title = "No internet connection";
            message = "Try again once you have an internet connection.";
        } else if (error.code() == ns::kURLErrorTimedOut || error.code() == ns::kURLErrorCannotConnectToHost) {
            title = "Internet connection lost";
            message = "Please try again.";
        }
    }
    return Alert { ns::localized(title), ns::localized(message), !hasLoaded };
}

std::string DBConnectController::cancelURL(const DBSession& session)
{
    return session.appScheme() + "://" + kDBDropboxAPIVersion + "/cancel";
}

void DBConnectController::setOpenURLHandler(std::function<bool(const std::string& url)> handler)
{
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

bool DBConnectController::openUrl(const std::string& url)
{
    // The handler is copied under the lock and called after its release: a handler that installs
    // or removes a handler would otherwise lock the same non-recursive mutex again and hang.
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        handler(url);
        return true;
    }
    // Without a handler of its own the URL goes to the application delegate, as a URL that the
    // system opened (the same path as `ulvenka --open-url`): the long form when the delegate
    // implements it, else the short one; the answer does not matter, only that one was called.
    auto& application = ui::Application::sharedApplication();
    if (auto* delegate = application.delegate()) {
        // An empty answer means that the delegate does not implement the method, which is why the
        // short form is tried next. An answer of false still counts as taken and ends the search.
        auto answered = delegate->applicationOpenURLSourceApplicationAnnotation(application, url, kSignInSourceApplication, {});
        if (!answered)
            answered = delegate->applicationHandleOpenURL(application, url);
        if (answered)
            return true;
    }
    DBLogError("DropboxSDK: app delegate does not implement application:openURL:sourceApplication:annotation:");
    return false;
}

void DBConnectController::handleCallbackURL(const std::string& url, const DBSession& session)
{
    // The link state is read after the hand-over, since handling the URL is what links the
    // session. When nobody took the URL, openUrl has already logged that, and no second error
    // follows.
    if (openUrl(url) && !session.isLinked()) {
        DBLogError("DropboxSDK: credentials not saved. Make sure you call -[DBSession handleOpenUrl:] in your app delegate's "
                   "application:openURL:sourceApplication:annotation: method");
    }
}

std::shared_ptr<DBConnectController> DBConnectController::initWithUrl(std::string url, ui::ViewController* rootController)
{
    return initWithUrl(std::move(url), rootController, DBSession::sharedSession());
}

// Screens are made here rather than by the bare constructor because the Cancel button needs a weak
// pointer to the finished object. A strong one would form a cycle (screen, navigation item,
// button, action, screen) and the screen would never be freed.
std::shared_ptr<DBConnectController> DBConnectController::initWithUrl(std::string url, ui::ViewController* rootController,
    std::shared_ptr<DBSession> session)
{
    std::weak_ptr<ui::ViewController> root;
    if (rootController)
        root = rootController->sharedFromThis();
    auto controller = std::make_shared<DBConnectController>(std::move(url), std::move(root), std::move(session));
    std::weak_ptr<DBConnectController> weakController = controller;
    controller->navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Cancel, [weakController](ui::BarButtonItem&) {
            if (auto self = weakController.lock())
                self->cancel();
        }));
    return controller;
}

DBConnectController::DBConnectController(std::string url, std::weak_ptr<ui::ViewController> rootController,
    std::shared_ptr<DBSession> session)
    : m_url(std::move(url))
    , m_rootController(std::move(rootController))
    , m_session(std::move(session))
{
    setTitle("Dropbox");
}

// Covers a screen that goes away without dismissAnimated. A pushed screen has no sign-in state, so
// popping it leaves the sign-in under it waiting. The web view and the alert may be held elsewhere
// for longer, so both lose their delegate here.
DBConnectController::~DBConnectController()
{
    if (m_session && m_signInState)
        m_session->forgetSignIn(*m_signInState);
    releaseWebView();
    if (m_alertView)
        m_alertView->setDelegate({});
}

void DBConnectController::linkFromController(const std::shared_ptr<DBSession>& session, ui::ViewController& presentingController)
{
    linkUserId(session, std::nullopt, presentingController);
}

void DBConnectController::linkUserId(const std::shared_ptr<DBSession>& session, const std::optional<std::string>& userId,
    ui::ViewController& presentingController)
{
    if (!session)
        return;
    // The callback captures the arguments by reference, so it has to run before this function
    // returns.
    session->linkUserId(userId, [&](const std::string& url) {
        auto login = initWithUrl(url, &presentingController, session);
        auto parsed = ns::URL::URLWithString(url);
        // The state in the login URL's query identifies the sign-in to the session. This is the
        // one place that sets m_signInState, which makes the presented screen its owner; without a
        // state in the URL there is nothing to forget later.
        auto state = DBSession::parseURLParams(parsed ? parsed->query() : std::nullopt)["state"];
        if (state.isString())
            login->m_signInState = state.asString();
        auto navigation = ui::NavigationController::create(login);
        // On a pad both the login screen and the navigation controller around it ask for the form
        // sheet; the navigation controller is the one presented.
        if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
            login->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
            navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        }
        presentingController.presentModalViewController(navigation, true);
    });
}

void DBConnectController::viewDidLoad()
{
    ui::View& root = *view();
    root.setBackgroundColor(cg::Color::colorWithRed(0.945, 0.976, 1.0, 1));

    m_activityIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_activityIndicator->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin
        | ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    cg::Rect frame = m_activityIndicator->frame();
    cg::Rect bounds = root.bounds();
    // Rounding down keeps the spinner on whole points. A 20 by 20 spinner in a 320 by 416 view
    // lands at x = 150 and y = 198, then 20 points higher at 178.
    frame.origin = { std::floor(bounds.size.width / 2 - frame.size.width / 2), std::floor(bounds.size.height / 2 - frame.size.height / 2) };
    frame.origin.y -= 20;
    m_activityIndicator->setFrame(frame);
    root.addSubview(m_activityIndicator);
    m_activityIndicator->startAnimating();

    // The delegate is set and the view is in place before loadRequest at the end, so the first
    // request already passes through the navigation decisions. The web view sits above the spinner
    // and covers it once shown.
    m_webView = ui::WebView::create(root.frame());
    m_webView->setDelegate(std::static_pointer_cast<DBConnectController>(sharedFromThis()));
    m_webView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    m_webView->setScalesPageToFit(true);
    m_webView->setDataDetectorTypes(0);
    m_webView->setHidden(true);
    m_webView->restrictToWeb();
    root.insertSubviewAboveSubview(m_webView, m_activityIndicator.get());

    loadRequest();
}

void DBConnectController::viewDidUnload() { releaseWebView(); }

// May be called repeatedly: viewDidUnload and the destructor both come here, and the second call
// finds nothing to do. Should stopping report a cancelled load, alertForLoadError ignores it.
void DBConnectController::releaseWebView()
{
    if (!m_webView)
        return;
    if (m_webView->isLoading())
        m_webView->stopLoading();
    m_webView->setDelegate({});
    m_webView.reset();
}

bool DBConnectController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad)
        return true;
    // On other devices the controller that asked to link decides; once it is gone, only upright
    // portrait is allowed.
    if (auto root = m_rootController.lock())
        return root->shouldAutorotateToInterfaceOrientation(orientation);
    return orientation == ui::InterfaceOrientation::Portrait;
}

// Loads the address the screen was made with, so Retry returns to that page. Does nothing when the
// address does not parse or while there is no web view, as before viewDidLoad or after an unload.
void DBConnectController::loadRequest()
{
    auto url = ns::URL::URLWithString(m_url);
    if (!url || !m_webView)
        return;
    m_webView->loadRequest(ns::URLRequest(*url, ns::URLRequest::CachePolicy::ReturnCacheDataElseLoad, 20));
}

void DBConnectController::cancelAnimated(bool animated)
{
    // Dismissing may drop the last reference to this screen, and m_session is still read
    // afterwards. By the time the cancel URL goes out, the session has already forgotten the
    // sign-in.
    auto protector = sharedFromThis();
    dismissAnimated(animated);
    if (m_session)
        openUrl(cancelURL(*m_session));
}

void DBConnectController::forgetSignIn()
{
    if (!m_session)
        return;
    if (m_signInState)
        m_session->forgetSignIn(*m_signInState);
    // A pushed screen owns no sign-in, so the stack is searched for the login screen that does.
    // This lets a dismissal from any depth end the sign-in.
    if (auto* navigation = navigationController()) {
        for (const auto& controller : navigation->viewControllers()) {
            auto* login = dynamic_cast<DBConnectController*>(controller.get());
            if (login && login != this && login->m_signInState)
                m_session->forgetSignIn(*login->m_signInState);
        }
    }
}

void DBConnectController::dismissAnimated(bool animated)
{
    auto protector = sharedFromThis();
    // Done before the dismissal, while the navigation stack can still be searched for the owning
    // screen.
    forgetSignIn();
    if (m_webView && m_webView->isLoading())
        m_webView->stopLoading();
    // The navigation controller is what was presented, so the whole stack goes with it; a screen
    // used without one dismisses itself.
    if (auto* navigation = navigationController())
        navigation->dismissModalViewControllerAnimated(animated);
    else
        dismissModalViewControllerAnimated(animated);
}

// Returning true lets the web view load the request; false means that the screen has dealt with
// it. The protector is needed because two of the cases dismiss the screen while this method is
// running.
bool DBConnectController::webViewShouldStartLoadWithRequestNavigationType(ui::WebView&, const ns::URLRequest& request,
    ui::WebViewNavigationType)
{
    auto protector = sharedFromThis();
    const std::string& requested = request.url().absoluteString();
    std::string appScheme = m_session ? m_session->appScheme() : std::string();
    switch (navigationActionForURL(requested, m_url, appScheme)) {
    case NavigationAction::Callback:
        // Handed over before dismiss(), which makes the session forget the sign-in: in the other
        // order the callback would arrive with nobody waiting for it.
        if (m_session)
            handleCallbackURL(requested, *m_session);
        dismiss();
        return false;
    case NavigationAction::OpenExternally:
        ui::Application::sharedApplication().openURL(requested);
        cancelAnimated(false);
        return false;
    case NavigationAction::LoadInPlace:
        return true;
    case NavigationAction::Refuse:
        DBLogWarning("DropboxSDK: refusing to open " + requested + " from the sign-in page");
        return false;
    case NavigationAction::PushNewController: {
        // The new screen shares the session and the root controller but gets no sign-in state. Its
        // Cancel button is removed, which leaves the navigation bar's back button as the way out.
        // The locked root pointer lives until the call ends, so the raw pointer stays valid during
        // it.
        auto pushed = initWithUrl(requested, m_rootController.lock().get(), m_session);
        pushed->setTitle(titleForPushedURL(requested, title()));
        pushed->navigationItem()->setRightBarButtonItem(nullptr);
        if (auto* navigation = navigationController())
            navigation->pushViewController(pushed, true);
        return false;
    }
    }
    return false;
}

void DBConnectController::webViewDidStartLoad(ui::WebView&)
{
    // FIXME: the network-activity observer (DBRequest::setNetworkRequestDelegate) has no getter
    // yet, so sign-in page loads do not reach it.
}

void DBConnectController::webViewDidFinishLoad(ui::WebView& webView)
{
    // The page may not offer its text for copying or a long-press menu; there is no script
    // engine here, and the view offers neither, but the page is told all the same.
    (void)webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitTouchCallout = \"none\";");
    (void)webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect = \"none\";");
    // The web view was created with the root view's frame, which is in the superview's
    // coordinates; as a subview it has to fill the bounds.
    webView.setFrame(view()->bounds());
    // The block holds its own reference, so it does not depend on m_webView, which releaseWebView
    // may clear.
    auto shown = m_webView;
    ui::View::transitionWithView(view(), 0.25, ui::AnimationOption::TransitionCrossDissolve | ui::AnimationOption::CurveEaseIn, [shown] {
        if (shown)
            shown->setHidden(false);
    });
    // Stays set for the life of the screen: later failures offer just "OK", since a page is
    // already there to go back to.
    m_hasLoaded = true;
}

void DBConnectController::webViewDidFailLoadWithError(ui::WebView&, const ns::Error& error)
{
    auto alert = alertForLoadError(error, m_hasLoaded);
    if (!alert)
        return;
    std::shared_ptr<ui::AlertView> alertView;
    // Matches offersRetry in the alert. The "OK" alert gets no delegate, so closing it neither
    // reloads nor dismisses anything; the other one reports its button to
    // alertViewClickedButtonAtIndex.
    if (m_hasLoaded) {
        alertView = ui::AlertView::create(alert->title, alert->message, {}, "OK");
    } else {
        alertView = ui::AlertView::create(alert->title, alert->message, std::static_pointer_cast<DBConnectController>(sharedFromThis()),
            "Cancel", { "Retry" });
    }
    setAlertView(alertView);
    alertView->show();
}

// Reached from the alert with "Cancel" and "Retry". Cancel on a pushed screen pops just that
// screen, and on the first one it ends the sign-in. Either may release this object, hence the
// protector.
void DBConnectController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    auto protector = sharedFromThis();
    if (buttonIndex == alertView.cancelButtonIndex()) {
        auto* navigation = navigationController();
        if (navigation && navigation->viewControllers().size() >= 2)
            navigation->popViewControllerAnimated(true);
        else
            dismiss();
    } else {
        loadRequest();
    }
    // Comes last because m_alertView may hold the last reference to the alert passed in, whose
    // cancel index is read above.
    setAlertView(nullptr);
}

void DBConnectController::setAlertView(std::shared_ptr<ui::AlertView> alert)
{
    // Without this test, setting the same alert again would clear the delegate of the alert being
    // kept, and its buttons would do nothing.
    if (m_alertView == alert)
        return;
    if (m_alertView)
        m_alertView->setDelegate({});
    m_alertView = std::move(alert);
}
