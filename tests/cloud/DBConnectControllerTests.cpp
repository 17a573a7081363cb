/*
 * Tests the sign-in screen of the cloud client, first its plain decisions and then the screen on a
 * window against a fake service. A sign-in begins at linkFromController, which opens a login page
 * whose URL carries a state value. The page's link leads to a callback URL, which travels through
 * the open-URL handler or the application delegate to the session. The session becomes linked only
 * when the state belongs to a sign-in that still waits. The handler is set on the class and not on
 * a screen, so the fixture has to clear it after each test.
 */
#include "CloudTestSupport.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBConstants.h>
#include <cloud/DBSession.h>

#include "fakecloud/FakeCloudService.h"
#include "support/MainLoop.h"

#include <foundation/RunLoop.h>
#include <foundation/URLConnection.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/WebView.h>
#include <uikit/Window.h>

#include <gtest/gtest.h>

namespace {

using Action = DBConnectController::NavigationAction;

class DBConnectControllerTest : public CloudTest {
protected:
    // The handlers set by the tests capture local variables or the fixture by reference, so they
    // must be gone before the next test runs.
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
    // The scheme is looked at first and without regard to case; only web addresses are then
    // compared with the current page by path. A different query on /1/connect_login stays in
    // place, while /help gets a screen of its own. The same path under file or ftp is still
    // refused.
    const Case cases[] = {
        { "db-key://1/connect?oauth_token=a&oauth_token_secret=b&uid=1", Action::Callback },
        { "itms-apps://itunes.example.com/app/x", Action::OpenExternally },
        { "https://www.example.com/1/connect_login?k=key&s=abc&cont=1", Action::LoadInPlace },
        { "https://www.example.com/1/connect_login", Action::LoadInPlace },
        { "https://www.example.com/help?embed_title=Help", Action::PushNewController },
        { "HTTPS://www.example.com/help", Action::PushNewController },
        { "file:///etc/passwd", Action::Refuse },
        { "file:///1/connect_login", Action::Refuse },
        { "ftp://www.example.com/1/connect_login", Action::Refuse },
        { "mailto:anna@example.se", Action::Refuse },
        { "data:text/html,<p>x</p>", Action::Refuse },
        { "about:blank", Action::Refuse },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DBConnectController::navigationActionForURL(c.url, page, "db-key"), c.action);
    }
    // The title comes percent-decoded from embed_title, so %C3%A4 becomes ä. Without that
    // parameter the given default is used.
    EXPECT_EQ(DBConnectController::titleForPushedURL("https://www.example.com/help?embed_title=Hj%C3%A4lp", "Dropbox"), "Hjälp");
    EXPECT_EQ(DBConnectController::titleForPushedURL("https://www.example.com/help", "Dropbox"), "Dropbox");
}

TEST_F(DBConnectControllerTest, LoadFailuresChooseTheirAlert)
{
    // A cancelled load gives no alert, and neither does this WebKit error.
    EXPECT_FALSE(DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorCancelled), false));
    EXPECT_FALSE(DBConnectController::alertForLoadError(ns::Error("WebKitErrorDomain", 102), false));
    auto offline = DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorNotConnectedToInternet), false);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->title, "No internet connection");
    EXPECT_TRUE(offline->offersRetry);
    // With true as the last argument the alert has no Retry, even for a network error; with false,
    // as above, it offers one.
    auto lost = DBConnectController::alertForLoadError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorTimedOut), true);
    EXPECT_EQ(lost->title, "Internet connection lost");
    EXPECT_FALSE(lost->offersRetry);
    EXPECT_EQ(DBConnectController::alertForLoadError(ns::Error("Other", 1), true)->message,
        "There was an error loading Dropbox. Please try again.");
}

TEST_F(DBConnectControllerTest, CallbackAndCancelReachTheSessionThroughTheApplication)
{
    auto session = DBSession::initWithAppKey("key", "secret", kDBRootDropbox);
    // No open-URL handler is set at this point, so the URL cannot be delivered: the call returns
    // false and leaves the error line that is checked below.
    EXPECT_FALSE(DBConnectController::openUrl("db-key://1/cancel"));
    // A sign-in waits (as the login screen's would) for the callback with its state value.
    session = DBSession::initWithAppKey(FakeCloudService::kAppKey, "secret", kDBRootDropbox);
    std::string page;
    // This form of the call presents no screen. It hands the login URL to the function, and the
    // state is then read out of that URL.
    session->linkFromController([&](const std::string& url) { page = url; });
    std::string callback = std::string("db-") + FakeCloudService::kAppKey
        + "://1/connect?oauth_token=t&oauth_token_secret=s&uid=3&state=" + FakeCloudService::stateOf(page).value_or("");
    EXPECT_TRUE(logged("[ERROR] DropboxSDK: app delegate does not implement application:openURL:sourceApplication:annotation:"));

    std::vector<std::string> opened;
    // The handler stands in for the application: it notes the URL and passes on the session's own
    // answer.
    DBConnectController::setOpenURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return session->handleOpenURL(std::string_view(url));
    });
    DBConnectController::handleCallbackURL(callback, *session);
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(DBConnectController::cancelURL(*session), std::string("db-") + FakeCloudService::kAppKey + "://1/cancel");
    EXPECT_TRUE(DBConnectController::openUrl(DBConnectController::cancelURL(*session)));
    // The sign-in callback and the cancel URL both went through the handler.
    EXPECT_EQ(opened.size(), 2u);

    // A callback the application did not pass on leaves the session unlinked: said loudly.
    session->unlinkAll();
    // This handler drops the URL, so the session never sees the callback. handleCallbackURL
    // notices that the session is still unlinked and logs the error.
    DBConnectController::setOpenURLHandler([](const std::string&) { return false; });
    DBConnectController::handleCallbackURL(callback, *session);
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(logged("[ERROR] DropboxSDK: credentials not saved. Make sure you call -[DBSession handleOpenUrl:] in your app "
                       "delegate's application:openURL:sourceApplication:annotation: method"));
}

namespace {

// The sign-in screen on a window, as the backup screen shows it: presented over a root
// controller, driven through the event path, against the fake service.
class DBConnectScreenTest : public DBConnectControllerTest {
protected:
    void SetUp() override
    {
        DBConnectControllerTest::SetUp();
        // The last argument 0 keeps a value that is already set. Otherwise SDL uses its dummy
        // audio driver, and the tests need no sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ui::Application::resetForTesting();
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        root = ui::ViewController::create();
        ui::ViewController::setRootViewController(*window, root);
        session = DBSession::initWithAppKey(FakeCloudService::kAppKey, FakeCloudService::kAppSecret, kDBRootDropbox);
        // Each test starts from a session without linked accounts, so isLinked() can only become
        // true through the test's own sign-in.
        session->unlinkAll();
        // The shell's open-URL path: the application hands the URL to the session.
        DBConnectController::setOpenURLHandler([this](const std::string& url) {
            opened.push_back(url);
            return session->handleOpenURL(std::string_view(url));
        });
    }

    void TearDown() override
    {
        // Alerts that a test left open are closed with -1, which is no button's index, before the
        // window goes.
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        ui::EventInjector::settle();
        ui::ViewController::setRootViewController(*window, nullptr);
        window.reset();
        root.reset();
        // Work that is still queued runs now, before the application is reset, and so does not
        // spill into the next test.
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
        DBConnectControllerTest::TearDown();
    }

    // The login screen on top of the presented navigation controller.
    DBConnectController* screen() const
    {
        // Gives null both when nothing is presented and when another kind of screen is on top, so
        // tests can assert on the result.
        auto* navigation = dynamic_cast<ui::NavigationController*>(root->presentedViewController());
        return navigation ? dynamic_cast<DBConnectController*>(navigation->topViewController()) : nullptr;
    }

    // True means that loading has ended, not that the page arrived. The condition also holds
    // before a load has begun, so callers let the screen settle first.
    [[nodiscard]] bool waitForPage(DBConnectController& controller)
    {
        bool loaded = support::runMainLoopUntil([&] { return !controller.webView()->isLoading(); });
        ui::EventInjector::settle();
        return loaded;
    }

    // Taps the middle of the view in window coordinates. A frame at 280, 20 of size 40 by 30 is
    // tapped at 300, 35.
    static void tapView(const ui::View& view)
    {
        cg::Rect frame = view.convertRectToView(view.bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
        ns::RunLoop::main().runPending();
    }

    void tapLink(ui::WebView& webView, const std::string& text)
    {
        // The link's frame is only meaningful once the web view has been laid out.
        window->layoutIfNeeded();
        auto frame = webView.frameOfLinkWithText(text);
        // A missing link fails the test but returns from this helper only, so the caller's next
        // lines still run.
        ASSERT_TRUE(frame) << text << " in " << webView.pageText();
        cg::Rect screenFrame = webView.convertRectToView(*frame, nullptr);
        ui::EventInjector::tap({ screenFrame.midX(), screenFrame.midY() });
        ns::RunLoop::main().runPending();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<DBSession> session;
    // The URLs given to the open-URL handler, in order of arrival.
    std::vector<std::string> opened;
};

} // namespace

TEST_F(DBConnectScreenTest, TheLoginPageLinkSignsIn)
{
    FakeCloudService service;
    DBConnectController::linkFromController(session, *root);
    DBConnectController* login = screen();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->title(), "Dropbox");
    ASSERT_TRUE(login->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(login->navigationItem()->rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Cancel);
    auto state = FakeCloudService::stateOf(login->url());
    ASSERT_TRUE(state);
    // The state is random to the test, so it is read from the screen's URL and the expected
    // address is rebuilt from it.
    EXPECT_EQ(login->url(), session->connectLoginURL(std::nullopt, state));
    // These checks come before the run loop gets a turn, so the page is still on its way.
    EXPECT_TRUE(login->activityIndicator()->isAnimating());
    EXPECT_TRUE(login->webView()->isHidden()) << "the page waits hidden until loaded";
    EXPECT_FALSE(login->hasLoaded());

    ui::EventInjector::settle();
    ASSERT_TRUE(waitForPage(*login));
    EXPECT_TRUE(login->hasLoaded());
    EXPECT_FALSE(login->webView()->isHidden());
    EXPECT_EQ(login->webView()->pageText(), "Sign in\nAllow");

    // The tap runs the whole chain: the web view meets the callback URL, the screen passes it to
    // the handler, and the handler gives it to the session.
    tapLink(*login->webView(), "Allow");
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(session->userIds(), std::vector<std::string> { FakeCloudService::kUserId });
    // Exactly one URL was opened, and it carries the state of this sign-in.
    EXPECT_EQ(opened, std::vector<std::string> { service.callbackURL(state) });
    ui::EventInjector::settle();
    EXPECT_EQ(root->presentedViewController(), nullptr) << "the screen goes away once linked";
}

TEST_F(DBConnectScreenTest, CancelDismissesAndSendsTheCancelCallback)
{
    FakeCloudService service;
    DBConnectController::linkFromController(session, *root);
    ui::EventInjector::settle();
    ASSERT_TRUE(screen());
    ASSERT_TRUE(waitForPage(*screen()));
    // The bar button is tapped through its view, so the touch takes the same path as a user's.
    tapView(*screen()->navigationItem()->rightBarButtonItem()->view());
    ui::EventInjector::settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Cancel in the bar tells the application through the same handler, and the session stays
    // unlinked.
    EXPECT_EQ(opened, std::vector<std::string> { std::string("db-") + FakeCloudService::kAppKey + "://1/cancel" });
    EXPECT_FALSE(session->isLinked());
}

TEST_F(DBConnectScreenTest, AFailedFirstLoadOffersRetryAndCancelGoesWithoutCallback)
{
    // Nothing listens on an unused port, so the connection fails and no page ever arrives.
    std::string refused = "http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort()) + "/1/connect_login?k=x";
    // The screen is built directly instead of through linkFromController, because the test needs
    // to choose the address.
    auto login = DBConnectController::initWithUrl(refused, root.get(), session);
    root->presentViewController(ui::NavigationController::create(login), false);
    ui::EventInjector::settle();
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }));
    ui::EventInjector::settle();
    auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Internet connection lost");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Retry");
    EXPECT_EQ(login->alertView(), alert);

    // Retry loads again, which fails again with a new alert.
    auto first = alert;
    tapView(*alert->buttonAtIndex(1));
    ASSERT_TRUE(support::runMainLoopUntil([&] {
        auto alerts = ui::AlertView::visibleAlerts();
        return !alerts.empty() && alerts.back() != first;
    }));
    ui::EventInjector::settle();
    alert = ui::AlertView::visibleAlerts().back();
    // The screen must refer to the new alert, not to the one already answered.
    EXPECT_EQ(login->alertView(), alert);
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Cancel");
    // The cancel button is found through cancelButtonIndex() and not by a fixed number.
    tapView(*alert->buttonAtIndex(alert->cancelButtonIndex()));
    ui::EventInjector::settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(opened.empty()) << "cancelling the alert sends no cancel callback";
}

TEST_F(DBConnectScreenTest, APageOnAnotherPathOpensAsAPushedScreen)
{
    HttpTestServer server;
    // The link leads to /1/help while the page is /1/connect_login. The differing path is what
    // makes the screen push another one instead of loading in place.
    server.route("GET", "/1/connect_login", [](const HttpTestServer::Request&) {
        return HttpTestServer::Response::text(200, "<p><a href=\"/1/help?embed_title=Hj%C3%A4lp\">Help</a></p>", "text/html");
    });
    server.route("GET", "/1/help",
        [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "<p>Hjälptext</p>", "text/html; charset=utf-8"); });
    auto login = DBConnectController::initWithUrl(server.url("/1/connect_login?k=x"), root.get(), session);
    auto navigation = ui::NavigationController::create(login);
    root->presentViewController(navigation, false);
    ui::EventInjector::settle();
    ASSERT_TRUE(waitForPage(*login));
    tapLink(*login->webView(), "Help");
    ui::EventInjector::settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto* pushed = dynamic_cast<DBConnectController*>(navigation->topViewController());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->title(), "Hjälp");
    // The pushed screen has no Cancel button of its own.
    EXPECT_EQ(pushed->navigationItem()->rightBarButtonItem(), nullptr);
    ASSERT_TRUE(waitForPage(*pushed));
    EXPECT_EQ(pushed->webView()->pageText(), "Hjälptext");
    EXPECT_EQ(login->webView()->pageText(), "Help") << "the first screen stays on its page";
}

TEST_F(DBConnectScreenTest, WithoutAHandlerTheApplicationDelegateGetsTheCallback)
{
    // A delegate that implements only the short open-URL form.
    class ShortFormDelegate : public ui::ApplicationDelegate {
    public:
        explicit ShortFormDelegate(DBSession& session)
            : m_session(session)
        { }
        // Returning the session's answer tells the application whether the URL was handled.
        std::optional<bool> applicationHandleOpenURL(ui::Application&, const std::string& url) override
        {
            urls.push_back(url);
            return m_session.handleOpenURL(std::string_view(url));
        }
        std::vector<std::string> urls;

    private:
        DBSession& m_session;
    };
    // The fixture's handler must be removed first, so that the callback goes to the delegate.
    DBConnectController::setOpenURLHandler(nullptr);
    // The delegate keeps only a reference to the session, which the fixture holds for the whole
    // test.
    auto delegate = std::make_shared<ShortFormDelegate>(*session);
    ui::Application::sharedApplication().setDelegate(delegate);

    FakeCloudService service;
    DBConnectController::linkFromController(session, *root);
    ui::EventInjector::settle();
    ASSERT_TRUE(screen());
    ASSERT_TRUE(waitForPage(*screen()));
    // The address is copied before the tap, because the screen goes away once linked and screen()
    // may then give null.
    std::string page = screen()->url();
    tapLink(*screen()->webView(), "Allow");
    EXPECT_EQ(delegate->urls, std::vector<std::string> { service.callbackURL(FakeCloudService::stateOf(page)) });
    EXPECT_TRUE(session->isLinked());
    // The short form of the delegate method is enough, so the error about a missing method must
    // not appear.
    EXPECT_FALSE(logged("[ERROR] DropboxSDK: app delegate does not implement application:openURL:sourceApplication:annotation:"));
}

TEST_F(DBConnectScreenTest, ACallbackOpenedFromOutsideLinksOnlyTheSignInThatWaitsForIt)
{
    // The application's open-URL path, as the shell has it (and `ulvenka --open-url`, the
    // driver's open-url): the delegate hands every URL to the session.
    class ForwardingDelegate : public ui::ApplicationDelegate {
    public:
        explicit ForwardingDelegate(DBSession& session)
            : m_session(session)
        { }
        std::optional<bool> applicationHandleOpenURL(ui::Application&, const std::string& url) override
        {
            return m_session.handleOpenURL(std::string_view(url));
        }

    private:
        DBSession& m_session;
    };
    auto delegate = std::make_shared<ForwardingDelegate>(*session);
    ui::Application::sharedApplication().setDelegate(delegate);
    FakeCloudService service;
    std::vector<std::string> steps;
    // Opens a URL as if it came from outside, notes whether it linked the session, and unlinks
    // again so that each step starts from the same state.
    auto open = [&](const std::string& what, const std::string& url) {
        (void)ui::Application::sharedApplication().handleOpenURL(url);
        steps.push_back(what + (session->isLinked() ? ": linked" : ": not linked"));
        session->unlinkAll();
    };
    // Starts a new sign-in and returns its state, or an empty string when no screen came up.
    auto startSignIn = [&] {
        DBConnectController::linkFromController(session, *root);
        ui::EventInjector::settle();
        return screen() ? FakeCloudService::stateOf(screen()->url()).value_or("") : std::string();
    };

    open("before any sign-in", service.callbackURL());
    std::string state = startSignIn();
    ASSERT_FALSE(state.empty());
    open("without the state", service.callbackURL());
    // One added character is enough to make the state a different one.
    open("with another state", service.callbackURL(state + "0"));
    open("with the sign-in's state", service.callbackURL(state));
    // A state works once: the first callback used it up, so repeating the same URL links nothing.
    open("the same again", service.callbackURL(state));
    // The callback came from outside the screen, which is therefore still up and has to be
    // cancelled before the next sign-in.
    ASSERT_TRUE(screen());
    screen()->cancel();
    ui::EventInjector::settle();

    state = startSignIn();
    // Cancelling the screen ends the wait, so the callback that carries its state comes too late.
    screen()->cancel();
    ui::EventInjector::settle();
    open("after its screen was cancelled", service.callbackURL(state));

    state = startSignIn();
    // Virtual time moves by exactly the lifetime, which shows that the limit itself already counts
    // as expired.
    time.advance(DBSession::kSignInLifetimeSeconds);
    open("ten minutes after the sign-in began", service.callbackURL(state));
    EXPECT_EQ(steps,
        (std::vector<std::string> {
            "before any sign-in: not linked",
            "without the state: not linked",
            "with another state: not linked",
            "with the sign-in's state: linked",
            "the same again: not linked",
            "after its screen was cancelled: not linked",
            "ten minutes after the sign-in began: not linked",
        }));
    // The two warnings tell the cases apart: no sign-in was waiting at all, or one was waiting and
    // the callback did not match it.
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: ignoring a sign-in callback that no sign-in of this application waits for"));
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: ignoring a sign-in callback that does not answer this application's sign-in"));
}

TEST_F(DBConnectScreenTest, ALinkToALocalFileOnTheSignInPageIsRefused)
{
    FakeCloudService service;
    // The file really exists in the test's home directory, so a missing file cannot be the reason
    // that nothing opens.
    auto secret = home.writeFile("Library/secret.html", "<p>Hemligt</p>");
    std::string fileURL = ns::URL::fileURLWithPath(secret.string()).absoluteString();
    // The link is added before the page is requested, since the page's text must already include
    // "More".
    service.setSignInPageExtraLink(fileURL);
    auto login
        = DBConnectController::initWithUrl(service.baseURL() + "/1/connect_login?k=" + FakeCloudService::kAppKey, root.get(), session);
    auto navigation = ui::NavigationController::create(login);
    root->presentViewController(navigation, false);
    ui::EventInjector::settle();
    ASSERT_TRUE(waitForPage(*login));
    ASSERT_EQ(login->webView()->pageText(), "Sign in\nAllow\nMore");

    tapLink(*login->webView(), "More");
    ui::EventInjector::settle();
    // Anything still queued gets its turn, so a screen pushed late would be counted below.
    ns::RunLoop::main().runPending();
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "no screen is pushed for the file";
    EXPECT_EQ(login->webView()->pageText(), "Sign in\nAllow\nMore");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The refusal is only logged: no alert appears and the page stays as it was.
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: refusing to open " + fileURL + " from the sign-in page"));

    // Nor does the page's web view load one, whoever asks.
    EXPECT_TRUE(login->webView()->isRestrictedToWeb());
}
