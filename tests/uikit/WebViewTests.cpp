/*
 * Drives a live WebView inside a window, with strings, files and a local HTTP server as sources,
 * and checks what its delegate hears, what text it holds and which pixels it draws. A load only
 * moves on when the main run loop runs, so a test starts one, waits with waitForLoad and then
 * reads the result. Positions are read after layoutIfNeeded, and snapshots are taken after
 * Compositor::displayTree. The fixture's recorder gathers the delegate calls until takeLog empties
 * it, so expectations cover just the calls since the last takeLog.
 */
#include <uikit/WebView.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/URLConnection.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/HttpTestServer.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Compositor.h>
#include <uikit/EventInjector.h>
#include <uikit/Layer.h>
#include <uikit/ScrollView.h>
#include <uikit/TextField.h>
#include <uikit/TiledBacking.h>
#include <uikit/Window.h>

namespace {

// Logs every delegate call; refuses navigations whose URL contains `refuse`.
class Recorder : public ui::WebViewDelegate {
public:
    // Entries read "should:link:" and the URL, "start", "finish:" and the page title, or "fail:"
    // and the error code. A page without a title therefore logs a bare "finish:".
    std::vector<std::string> log;
    std::vector<ns::URLRequest> requests;
    // Empty means that nothing is refused. That needs its own test below, because find("")
    // succeeds at position 0 in any string and would refuse every navigation.
    std::string refuse;
    std::optional<ns::Error> lastError;

    bool webViewShouldStartLoadWithRequestNavigationType(ui::WebView&, const ns::URLRequest& request,
        ui::WebViewNavigationType type) override
    {
        // Indexed by the enumerator's number, so the names must stay in the order of
        // WebViewNavigationType.
        static const char* kNames[] = { "link", "form", "back", "reload", "resubmit", "other" };
        // Logged before the answer is worked out, so that refused navigations show up in the log
        // too.
        log.push_back(std::string("should:") + kNames[static_cast<int>(type)] + ":" + request.url().absoluteString());
        requests.push_back(request);
        return refuse.empty() || request.url().absoluteString().find(refuse) == std::string::npos;
    }
    void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView& view) override { log.push_back("finish:" + view.pageTitle()); }
    void webViewDidFailLoadWithError(ui::WebView&, const ns::Error& error) override
    {
        log.push_back("fail:" + std::to_string(error.code()));
        lastError = error;
    }
};

class WebViewTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        // The final 0 keeps a driver that the environment has already chosen. It is set before the
        // application is touched.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ui::Application::resetForTesting();
        // Marks db-key as a scheme that belongs to another application, so its links go to the
        // opener below and are not loaded as pages.
        ui::Application::sharedApplication().registerURLScheme("db-key");
        // Stands in for the system: it notes the URL and reports success. It holds this, so it
        // must not outlive the fixture; the reset at the end of TearDown comes before the fixture
        // is destroyed.
        ui::Application::sharedApplication().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->setBackgroundColor(cg::Color::whiteColor());
        window->makeKeyAndVisible();
        webView = ui::WebView::create({ 0, 20, 320, 460 });
        webView->setDelegate(recorder);
        window->addSubview(webView);
    }

    void TearDown() override
    {
        // Editing ends while the fields still exist. The view and the window then go, and the run
        // loop delivers what they left queued before the application itself is reset.
        window->endEditing(true);
        webView.reset();
        window.reset();
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
    }

    // Runs the loop until the view has finished (or failed) its load.
    [[nodiscard]] bool waitForLoad()
    {
        // Once isLoading turns false, the loop runs one more time so that delegate calls still
        // queued arrive before the test looks at the log. The comma makes that step yield true. If
        // the wait gives up, the && skips it and the result is false.
        return support::runMainLoopUntil([&] { return !webView->isLoading(); }) && (ns::RunLoop::main().runPending(), true);
    }

    // Finds the link by its text, turns its frame from the view's coordinates into the screen's
    // and taps the middle. The ASSERT leaves only this helper, so after a link is not found the
    // calling test still carries on.
    void tapLink(const std::string& text)
    {
        window->layoutIfNeeded();
        auto frame = webView->frameOfLinkWithText(text);
        ASSERT_TRUE(frame) << text;
        cg::Rect screen = webView->convertRectToView(*frame, nullptr);
        ui::EventInjector::tap({ screen.midX(), screen.midY() });
        ns::RunLoop::main().runPending();
    }

    // Hands over the log and leaves an empty one behind.
    std::vector<std::string> takeLog() { return std::exchange(recorder->log, {}); }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::WebView> webView;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(WebViewTest, AStringLoadsFromTheRunLoopWithTheDelegateCallsInOrder)
{
    // The true marks the URL as a directory, so relative addresses in the page resolve inside it.
    auto base = ns::URL::fileURLWithPath(home.path().string() + "/", true);
    webView->loadHTMLString("<title>Hjälp</title><h1>Om</h1><p>Text</p>", base);
    // Only the delegate's permission is asked for inside the call. Start and finish wait for the
    // run loop, which gives the caller time to go on setting up.
    EXPECT_TRUE(webView->isLoading());
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:other:" + base.absoluteString() }));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "start", "finish:Hjälp" }));
    EXPECT_EQ(webView->pageText(), "Om\nText");
    // The page does have a title, as the finish entry shows, but no script runs and the answer is
    // an empty string.
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.title"), "");
    EXPECT_FALSE(webView->canGoBack());

    // A refused navigation loads nothing.
    recorder->refuse = "about:blank";
    // Without a base the navigation is reported as about:blank, which is what the refusal matches.
    webView->loadHTMLString("<p>never</p>", std::nullopt);
    EXPECT_FALSE(webView->isLoading());
    ns::RunLoop::main().runPending();
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:other:about:blank" }));
    EXPECT_EQ(webView->pageText(), "Om\nText");
}

TEST_F(WebViewTest, TappedLinksFollowRelativeURLsAndGoBack)
{
    // Neither page has a title, so their finish entries end at the colon.
    home.writeFile("help/second.html", "<html><body><p>Andra sidan</p><a href=\"index.html\">Tillbaka</a></body></html>");
    home.writeFile("help/index.html",
        "<p>Start <a href=\"second.html\">Vidare</a> <a href=\"missing.html\">Saknas</a></p>"
        "<p><a href=\"db-key://1/connect?uid=1\">Appen</a> <a href=\"#top\">Upp</a></p>");
    auto index = ns::URL::fileURLWithPath(home.path().string() + "/help/index.html");
    webView->loadRequest(ns::URLRequest(index));
    ASSERT_TRUE(waitForLoad());
    // Drops the entries of the first load; the lists below hold only what each tap causes.
    takeLog();

    tapLink("Vidare");
    ASSERT_TRUE(waitForLoad());
    auto second = ns::URL::fileURLWithPath(home.path().string() + "/help/second.html");
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:link:" + second.absoluteString(), "start", "finish:" }));
    EXPECT_EQ(webView->pageText(), "Andra sidan\nTillbaka");
    EXPECT_EQ(webView->request().url(), second);
    ASSERT_TRUE(webView->canGoBack());

    // Going back is a navigation like any other: the delegate is asked, with its own type, and the
    // page loads anew. It also uses up the only entry in the history.
    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:back:" + index.absoluteString(), "start", "finish:" }));
    EXPECT_FALSE(webView->canGoBack());

    // A missing file fails; the page shown stays.
    tapLink("Saknas");
    ASSERT_TRUE(waitForLoad());
    auto log = takeLog();
    // Permission, start and failure; the count must hold before log[2] is read.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "fail:" + std::to_string(ns::kURLErrorFileDoesNotExist));
    EXPECT_NE(webView->pageText().find("Vidare"), std::string::npos);

    // Another application's URL is offered, then opened by the system, never loaded; a refusal
    // keeps it from the system too.
    recorder->refuse = "uid=1";
    tapLink("Appen");
    EXPECT_TRUE(opened.empty());
    recorder->refuse.clear();
    tapLink("Appen");
    EXPECT_EQ(opened, (std::vector<std::string> { "db-key://1/connect?uid=1" }));
    EXPECT_FALSE(webView->isLoading());
    // A link to a place in the same page asks the delegate nothing and loads nothing, so the log
    // holds just the two entries from "Appen": the refused tap and the allowed one.
    tapLink("Upp");
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:link:db-key://1/connect?uid=1", "should:link:db-key://1/connect?uid=1" }));
}

// The keyboard walks the links as a desktop browser does: Tab brings the focus into the page
// on its first link and on from link to link, framed on the page; Return follows the focused
// link as a tap would; past the last link Tab goes on to the window's next field, and Shift+Tab
// comes back to the last link.
TEST_F(WebViewTest, TabWalksTheLinksAndReturnFollowsTheFocusedOne)
{
    // The web view is cut down to end at 420, so the field at 440 lies clear of it and is the
    // window's next stop after the page.
    auto below = ui::TextField::create({ 10, 440, 200, 30 });
    webView->setFrame({ 0, 20, 320, 400 });
    window->addSubview(below);
    home.writeFile("page/index.html",
        "<p>Logga in</p><p><a href=\"deny.html\">Neka</a></p><p><a href=\"db-key://1/connect?uid=7\">Allow</a></p>");
    webView->loadRequest(ns::URLRequest(ns::URL::fileURLWithPath(home.path().string() + "/page/index.html")));
    ASSERT_TRUE(waitForLoad());
    window->layoutIfNeeded();
    takeLog();
    auto& app = ui::Application::sharedApplication();
    // Tells which link has the focus by comparing frames. The page gives the focused link's frame
    // in page coordinates, which the scroll view converts to the web view's, where
    // frameOfLinkWithText already answers. With no link focused there is no frame, and the result
    // is "none".
    auto focusedText = [&] {
        auto frame = webView->page().frameOfLink(webView->focusedLink());
        for (const char* text : { "Neka", "Allow" }) {
            auto at = webView->frameOfLinkWithText(text);
            if (frame && at && webView->scrollView()->convertRectToView(*frame, webView.get()) == *at)
                return std::string(text);
        }
        return std::string("none");
    };
    EXPECT_EQ(focusedText(), "none");

    // Whether a frame is drawn just left of a link (blue, where the page is white).
    auto framed = [&](const char* text) {
        // The layers must be drawn before the snapshot is taken, or it would show their earlier
        // contents. The snapshot has two pixels per point, and the one read lies 3 points left of
        // the link. White has red at 255 and so fails the second half of the test.
        ui::Compositor::displayTree(webView->layer());
        auto snapshot = ui::Compositor::snapshot(webView->layer(), ns::Clock::monotonic());
        auto link = webView->frameOfLinkWithText(text);
        if (!link)
            return false;
        auto p = snapshot->pixelAt(static_cast<int>((link->minX() - 3) * 2), static_cast<int>(link->midY() * 2));
        return p[2] > 180 && p[0] < 120;
    };
    EXPECT_FALSE(framed("Neka"));

    app.sendKeyEvent(ui::Key::Tab);
    EXPECT_TRUE(webView->isFirstResponder());
    EXPECT_EQ(focusedText(), "Neka");
    EXPECT_TRUE(framed("Neka"));
    app.sendKeyEvent(ui::Key::Tab);
    EXPECT_EQ(focusedText(), "Allow");
    // The frame must also be wiped from the link the focus has left, not only drawn around the new
    // one.
    EXPECT_FALSE(framed("Neka"));
    EXPECT_TRUE(framed("Allow"));
    app.sendKeyEvent(ui::Key::Tab);
    EXPECT_TRUE(below->isFirstResponder());
    EXPECT_EQ(focusedText(), "none");
    app.sendKeyEvent(ui::Key::BackTab);
    EXPECT_EQ(focusedText(), "Allow");

    app.sendKeyEvent(ui::Key::Return);
    ns::RunLoop::main().runPending();
    // The only entry is the question to the delegate. No start follows, because the URL goes to
    // the system.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:link:db-key://1/connect?uid=7" }));
    EXPECT_EQ(opened, (std::vector<std::string> { "db-key://1/connect?uid=7" }));
}

TEST_F(WebViewTest, AViewRestrictedToTheWebLoadsOnlyHTTPAndItsOwnFiles)
{
    home.writeFile("help/index.html",
        "<p><a href=\"other.html\">Annan</a> <a href=\"file:///etc/passwd\">Lösen</a> "
        "<a href=\"db-key://1/connect?uid=1\">Appen</a> <a href=\"index.html\">Igen</a></p>");
    home.writeFile("help/other.html", "<p>Hemligt</p>");
    auto index = ns::URL::fileURLWithPath(home.path().string() + "/help/index.html");
    // The list names index.html alone. The page next to it in the same folder is not covered by
    // it.
    webView->restrictToWeb({ index.path() });
    webView->loadRequest(ns::URLRequest(index));
    ASSERT_TRUE(waitForLoad());
    // Kept to show after each refusal that the page has not changed.
    const std::string page = webView->pageText();
    ASSERT_EQ(page, "Annan Lösen Appen Igen");
    takeLog();

    // Refused as a redirect to them is: the delegate hears of a failed load, nothing is shown or
    // handed to the system.
    struct Case {
        const char* link;
        const char* url;
    };
    const Case refused[] = {
        { "Annan", "other.html" },
        { "Lösen", "file:///etc/passwd" },
        { "Appen", "db-key://1/connect?uid=1" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.link);
        tapLink(c.link);
        ASSERT_TRUE(waitForLoad());
        auto log = takeLog();
        ASSERT_EQ(log.size(), 3u);
        // The log has the full URL, so a relative link such as other.html is looked for as a part
        // of it.
        EXPECT_NE(log[0].find(c.url), std::string::npos) << log[0];
        EXPECT_EQ(log[2], "fail:" + std::to_string(ns::kURLErrorUnsupportedURL));
        EXPECT_EQ(webView->pageText(), page);
        // Matters most for "Appen", whose URL an unrestricted view hands to the system.
        EXPECT_TRUE(opened.empty());
    }
    // The rule holds for loads the program starts as well as for tapped links.
    auto other = ns::URL::fileURLWithPath(home.path().string() + "/help/other.html");
    webView->loadRequest(ns::URLRequest(other));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog().back(), "fail:" + std::to_string(ns::kURLErrorUnsupportedURL));
    EXPECT_EQ(webView->pageText(), page);

    // Its own page and web pages load.
    tapLink("Igen");
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog().back(), "finish:");
    HttpTestServer server;
    server.route("GET", "/p",
        [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "<p>Webb</p>", "text/html"); });
    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/p"))));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(webView->pageText(), "Webb");
}

TEST_F(WebViewTest, HTTPPagesLoadFailAndStop)
{
    HttpTestServer server;
    // E4 is ä in ISO 8859-1 and is not valid UTF-8 before a k. The text comes out as "Räkna" only
    // if the charset in the header is used for decoding.
    server.route("GET", "/page", [](const HttpTestServer::Request&) {
        return HttpTestServer::Response::text(200, "<title>Sida</title><p>R\xE4kna</p>", "text/html; charset=iso-8859-1");
    });
    // Sent as plain text, so the page must keep the double space and the line break that HTML
    // would collapse.
    server.route("GET", "/plain", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "a  b\nc"); });
    server.route("GET", "/zip",
        [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "PK", "application/zip"); });
    // Keeps the connection open without an answer, so that the load is still under way when the
    // test stops it.
    server.route("GET", "/slow", [](const HttpTestServer::Request&) {
        HttpTestServer::Response response = HttpTestServer::Response::text(200, "<p>late</p>", "text/html");
        response.neverAnswer = true;
        return response;
    });

    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/page"))));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog().back(), "finish:Sida");
    EXPECT_EQ(webView->pageText(), "Räkna");

    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/plain"))));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(webView->pageText(), "a  b\nc");

    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/zip"))));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog().back(), "fail:102");
    // The optional is filled by the failure just checked, so it can be read here.
    EXPECT_EQ(recorder->lastError->domain(), "WebKitErrorDomain");

    // Nothing listens on this port, so the connection is refused at once and the server's request
    // count does not change.
    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString("http://127.0.0.1:" + std::to_string(HttpTestServer::unusedPort()) + "/")));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(takeLog().back(), "fail:" + std::to_string(ns::kURLErrorCannotConnectToHost));

    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/slow"))));
    // The fourth request is /slow, after /page, /plain and /zip. Waiting for it makes sure the
    // stop hits a load that has reached the server.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return server.requestCount() == 4; }));
    webView->stopLoading();
    EXPECT_FALSE(webView->isLoading());
    ns::RunLoop::main().runPending();
    // A stop is reported as a failure with the code for a cancelled load, -999, and never as a
    // finish.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:other:" + server.url("/slow"), "start", "fail:-999" }));
    EXPECT_EQ(webView->pageText(), "a  b\nc") << "the last page shown stays";

    // Stopped before the run loop delivered the start: the delegate still hears it first.
    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/slow"))));
    webView->stopLoading();
    ns::RunLoop::main().runPending();
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "should:other:" + server.url("/slow"), "start", "fail:-999" }));
}

TEST_F(WebViewTest, FormsPostAndGetWhatWasTyped)
{
    HttpTestServer server;
    // The catch-all answers whatever the forms submit, while /form keeps its own route. The tests
    // then read the requests as the server received them.
    server.route("*", "*", [](const HttpTestServer::Request&) { return HttpTestServer::Response::text(200, "<p>ok</p>", "text/html"); });
    server.route("GET", "/form", [](const HttpTestServer::Request&) {
        return HttpTestServer::Response::text(200,
            "<form action=\"/login?x=1\" method=post><input type=hidden name=token value=\"a b&c\">"
            "<input name=user><input type=password name=pw><input type=submit name=go value=OK></form>"
            "<form action=search><input name=q><button>Sök</button></form>",
            "text/html");
    });
    webView->loadRequest(ns::URLRequest(*ns::URL::URLWithString(server.url("/form"))));
    ASSERT_TRUE(waitForLoad());
    window->layoutIfNeeded();
    auto fields = webView->formTextFields();
    auto buttons = webView->formButtons();
    // The text fields are user, pw and q, in page order across both forms. The hidden token is
    // sent with its form but has no field.
    ASSERT_EQ(fields.size(), 3u);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(fields[1]->isSecureTextEntry());
    EXPECT_EQ(buttons[1]->currentTitle(), "Sök");
    takeLog();

    // Like tapLink, but for a view: it taps the middle of the view's bounds on screen. On a field
    // this gives it the focus, so the text typed next goes there.
    auto tapView = [](ui::View& view) {
        cg::Rect frame = view.convertRectToView(view.bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
        ns::RunLoop::main().runPending();
    };
    tapView(*fields[0]);
    ui::EventInjector::type("anna b");
    tapView(*fields[1]);
    ui::EventInjector::type("å=1");
    tapView(*buttons[0]);
    ASSERT_TRUE(waitForLoad());
    auto requests = server.requests();
    // The form page itself and the submission.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/login?x=1");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
    // Pairs stand in document order, with the hidden one first and the tapped button last. A space
    // becomes +, and & becomes %26. In "å=1" the å is the two UTF-8 bytes C3 A5, giving %C3%A5,
    // and the = becomes %3D so that it does not split the pair.
    EXPECT_EQ(requests[1].body, "token=a+b%26c&user=anna+b&pw=%C3%A5%3D1&go=OK");
    EXPECT_EQ(recorder->log.front(), "should:form:" + server.url("/login?x=1"));
    EXPECT_EQ(recorder->requests.back().HTTPMethod(), "POST");

    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    window->layoutIfNeeded();
    // Going back loads the page again and builds new fields, so the earlier list no longer belongs
    // to what is shown. Index 2 is the q of the second form.
    fields = webView->formTextFields();
    tapView(*fields[2]);
    ui::EventInjector::type("kaffe & te");
    ui::EventInjector::type("\n"); // Return submits the field's form

    ASSERT_TRUE(waitForLoad());
    requests = server.requests();
    EXPECT_EQ(requests.back().method, "GET");
    // With no method given the form uses GET and its values go into the query. The action "search"
    // resolves against /form to /search, and the button adds nothing because it has no name.
    EXPECT_EQ(requests.back().target, "/search?q=kaffe+%26+te");
}

TEST_F(WebViewTest, ImagesFromFilesAndDataAndTheDrawnPage)
{
    // A 4 x 2 red PNG, written to the home and also inlined as a data: URL.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 8; ++i)
        rgba.insert(rgba.end(), { 255, 0, 0, 255 });
    auto red = cg::Image::imageWithRGBA(4, 2, rgba, 1);
    ASSERT_TRUE(red->writePNG((home / "red.png").string()).ok());
    auto png = red->pngData();
    ASSERT_TRUE(png.ok());
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    const auto& bytes = png.value();
    // Packs three bytes into 24 bits, with zeros for bytes past the end, and writes them as four
    // digits of 6 bits. The bytes 89 50 4E that open a PNG give 34, 21, 1 and 14, which is "iVBO".
    // One byte left over ends in "==", two in "=".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        base64 += kAlphabet[n >> 18 & 63];
        base64 += kAlphabet[n >> 12 & 63];
        base64 += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        base64 += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    webView->loadHTMLString("<p><img src=\"red.png\" width=40 height=20><img src=\"data:image/png;base64," + base64
            + "\" width=\"80\"><img src=\"http://example.com/x.png\" alt=\"fjärr\"></p><p><a href=\"x\">Länk</a></p>",
        ns::URL::fileURLWithPath(home.path().string() + "/", true));
    ASSERT_TRUE(waitForLoad());
    const auto& page = webView->page();
    // The third picture, on a remote host, makes no image box in this page loaded from a string.
    ASSERT_EQ(page.images.size(), 2u);
    EXPECT_EQ(page.images[0].frame.size, (cg::Size { 40, 20 }));
    // Only the width is given, so the height follows the picture's own shape of 4 by 2: 80 * 2 / 4
    // = 40.
    EXPECT_EQ(page.images[1].frame.size, (cg::Size { 80, 40 }));
    EXPECT_NE(webView->pageText().find("fjärr"), std::string::npos) << "a remote image shows its alt text";

    window->layoutIfNeeded();
    ui::Compositor::displayTree(webView->layer());
    auto snapshot = ui::Compositor::snapshot(webView->layer(), ns::Clock::monotonic());
    // Takes points and reads the snapshot at two pixels per point. Page coordinates can be used as
    // they are because the page has not been scrolled.
    auto pixel = [&](cg::Point point) { return snapshot->pixelAt(static_cast<int>(point.x * 2), static_cast<int>(point.y * 2)); };
    cg::Rect image = page.images[0].frame;
    EXPECT_EQ(pixel({ image.midX(), image.midY() }), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    auto link = webView->frameOfLinkWithText("Länk");
    ASSERT_TRUE(link);
    // Glyph edges are blended with the background and their places depend on the font, so the
    // whole link is searched, pixel by pixel, for one that is clearly blue.
    bool blue = false;
    for (double y = link->minY(); y < link->maxY() && !blue; y += 0.5) {
        for (double x = link->minX(); x < link->maxX() && !blue; x += 0.5) {
            auto p = pixel({ x, y });
            blue = p[2] > 150 && p[0] < 80 && p[1] < 80;
        }
    }
    EXPECT_TRUE(blue) << "links are drawn blue and underlined";
}

TEST_F(WebViewTest, ALongPageScrollsAndItsLastLinkWorks)
{
    std::string html = "<title>Lång</title>";
    for (int i = 0; i < 700; ++i)
        html += "<p>Rad</p>";
    html += "<p><a href=\"slut.html\">Slutet</a></p>";
    webView->loadHTMLString(html, ns::URL::fileURLWithPath(home.path().string() + "/", true));
    ASSERT_TRUE(waitForLoad());
    // At two pixels per point, 17000 points are 34000 pixels, past the limit of 32767.
    EXPECT_GT(webView->page().height, 17000) << "taller than one drawing surface may be (32767 pixels at scale 2)";
    auto& scroll = *webView->scrollView();
    EXPECT_EQ(scroll.contentSize().height, webView->page().height);

    // Comes before layout and drawing, so that both work on the end of the page.
    scroll.setContentOffset(scroll.maximumContentOffset());
    window->layoutIfNeeded();
    ui::Compositor::displayTree(webView->layer());
    auto snapshot = ui::Compositor::snapshot(webView->layer(), ns::Clock::monotonic());
    auto link = webView->frameOfLinkWithText("Slutet");
    ASSERT_TRUE(link);
    // The link's frame follows the scrolling, and has to be inside the view before snapshot pixels
    // are read at it.
    ASSERT_TRUE(webView->bounds().contains({ link->midX(), link->midY() })) << "the last link is on screen at the end";
    bool drawn = false;
    for (double y = link->minY(); y < link->maxY() && !drawn; y += 1) {
        for (double x = link->minX(); x < link->maxX() && !drawn; x += 1) {
            auto p = snapshot->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
            drawn = p[2] > 150 && p[0] < 80;
        }
    }
    EXPECT_TRUE(drawn) << "the bottom of a long page is drawn";
    takeLog();
    tapLink("Slutet");
    ASSERT_FALSE(recorder->log.empty());
    EXPECT_EQ(recorder->log.front(), "should:link:" + ns::URL::fileURLWithPath(home.path().string() + "/slut.html").absoluteString());
}

// A page thousands of lines long (the export's table in a mail's body) is drawn only where it
// shows: what the page's drawings hold stays within a few screens however long the page, and
// the rows on screen are drawn, at the top and after a scroll far down.
TEST_F(WebViewTest, ALongPageIsDrawnOnlyWhereItShows)
{
    std::string html = "<table>";
    for (int row = 0; row < 1000; ++row)
        html += "<tr><td>Rad " + std::to_string(row) + "<td>Mat<td>" + std::to_string(row * 7) + " kr";
    html += "</table>";
    webView->loadHTMLString(html, std::nullopt);
    ASSERT_TRUE(waitForLoad());
    auto& scroll = *webView->scrollView();
    ASSERT_GT(webView->page().height, 40 * scroll.bounds().height()) << "a page of many screens";

    // The bytes the scroll view's views keep of their drawings.
    auto drawnBytes = [&] {
        // Four bytes per pixel. A view's layer may keep one image or a set of tiles, and both are
        // counted, so switching from one to the other cannot hide memory from the check.
        std::size_t bytes = 0;
        for (const auto& view : scroll.subviews()) {
            if (const auto& image = view->layer().backingImage())
                bytes += static_cast<std::size_t>(image->pixelWidth()) * static_cast<std::size_t>(image->pixelHeight()) * 4;
            if (const auto* tiles = view->layer().tiledBacking())
                bytes += tiles->byteCount();
        }
        return bytes;
    };
    // The screen's 460 points meet at most three rows of tiles, and one more is kept on each side.
    const std::size_t fewScreens = 5 * 256 * 320 * 4 * 4;
    // Renders a whole frame of the application and looks for a dark pixel where a fragment with
    // this text stands on screen. The page is white, so a place left undrawn has none.
    auto drawn = [&](const std::string& text) {
        auto frame = ui::Application::sharedApplication().renderFrame();
        for (const auto& fragment : webView->page().fragments) {
            if (fragment.text != text)
                continue;
            cg::Rect shown = scroll.convertRectToView(fragment.frame, nullptr);
            for (double y = shown.minY(); y < shown.maxY(); y += 0.5) {
                for (double x = shown.minX(); x < shown.maxX(); x += 0.5) {
                    if (frame->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2))[0] < 100)
                        return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(drawn("Rad 0"));
    EXPECT_LE(drawnBytes(), fewScreens);
    scroll.setContentOffset({ 0, webView->page().height / 2 });
    std::string middle;
    for (const auto& fragment : webView->page().fragments) {
        // Picks the first "Rad" cell more than 100 points below the new top edge, so that it is
        // well inside the screen. rfind with position 0 tests whether the text starts with "Rad ".
        if (fragment.frame.minY() > webView->page().height / 2 + 100 && fragment.text.rfind("Rad ", 0) == 0) {
            middle = fragment.text;
            break;
        }
    }
    EXPECT_TRUE(drawn(middle)) << middle;
    // Checked again after the jump: tiles drawn for the top of the page must not pile up with
    // those for the middle.
    EXPECT_LE(drawnBytes(), fewScreens);
}

// Overlapping boxes are drawn in document order: a short wide picture in a table too wide for
// the first cell runs over into the second, whose tall narrow picture starts higher (the short
// one is centred in the row) but comes later in the page, so it lies on top.
TEST_F(WebViewTest, LaterBoxesAreDrawnOverEarlierOnes)
{
    auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 4; ++i)
            rgba.insert(rgba.end(), { r, g, b, 255 });
        return std::shared_ptr<const cg::Image>(cg::Image::imageWithRGBA(2, 2, rgba, 1));
    };
    ASSERT_TRUE(solid(255, 0, 0)->writePNG((home / "red.png").string()).ok());
    ASSERT_TRUE(solid(0, 0, 255)->writePNG((home / "blue.png").string()).ok());
    // The inner table is 300 wide inside a column of 50, which pushes the red picture out over the
    // second column, where the blue one stands.
    webView->loadHTMLString("<table width=200><tr><td width=50><table width=300><tr><td><img src=\"red.png\" width=100 height=10></table>"
                            "<td width=150><img src=\"blue.png\" width=30 height=60></table>",
        ns::URL::fileURLWithPath(home.path().string() + "/", true));
    ASSERT_TRUE(waitForLoad());
    const auto& page = webView->page();
    ASSERT_EQ(page.images.size(), 2u);
    cg::Rect overlap = page.images[0].frame.intersection(page.images[1].frame);
    // If the pictures did not overlap, the pixel read at the end would prove nothing.
    ASSERT_FALSE(overlap.isEmpty());
    // This is what gives the test its force: drawing by top edge would put blue down first and red
    // over it.
    ASSERT_LT(page.images[1].frame.minY(), page.images[0].frame.minY()) << "the later picture starts higher";
    window->layoutIfNeeded();
    ui::Compositor::displayTree(webView->layer());
    auto snapshot = ui::Compositor::snapshot(webView->layer(), ns::Clock::monotonic());
    auto shown = webView->scrollView()->convertRectToView(overlap, webView.get());
    EXPECT_EQ(snapshot->pixelAt(static_cast<int>(shown.midX() * 2), static_cast<int>(shown.midY() * 2)),
        (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
}

// A page of tens of thousands of rows is read and laid out on the pool, and that work ends at
// its next step when the page is not wanted any more: the view gone (the composer closed) or the
// application quitting.
TEST_F(WebViewTest, ALargePageLaysOutInTheBackgroundAndStopsWhenNotWanted)
{
    std::string html = "<table width=1050>";
    for (int row = 0; row < 20000; ++row)
        html += "<tr><td width=100>2026-01-" + std::to_string(row % 28 + 1) + "</td><td width=150>Rad " + std::to_string(row)
            + "</td><td align=right>" + std::to_string(row * 7) + ".00</td></tr>\n";
    html += "</table>";
    // Each pass makes a view of its own, because the first pass ends by destroying it.
    for (bool quit : { false, true }) {
        SCOPED_TRACE(quit ? "quit" : "view gone");
        auto view = ui::WebView::create({ 0, 20, 320, 460 });
        window->addSubview(view);
        view->loadHTMLString(html, std::nullopt);
        // One turn of the loop starts the load, and the view must still be loading afterwards:
        // work this large has to leave the main thread free.
        ns::RunLoop::main().runPending();
        ASSERT_TRUE(view->isLoading());
        ASSERT_GT(ns::BackgroundTask::runningCount(), 0u) << "the layout runs off the main thread";
        auto asked = std::chrono::steady_clock::now();
        if (quit) {
            ns::BackgroundTask::cancelAll();
        } else {
            // The window holds the view as well as this test, and both must let go before it is
            // destroyed.
            view->removeFromSuperview();
            view.reset();
        }
        // Fails if work is still running after five seconds; the next check holds the stop to less
        // than two.
        EXPECT_TRUE(ns::BackgroundTask::waitForAll(5));
        // Left running, the layout would take many seconds here.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 2.0);
        // The next load needs the pool again, so it is reopened before the test goes on.
        ns::BackgroundTask::reopen();
        // Delivers what the abandoned work may have queued for the main thread, which must do no
        // harm when its view is gone.
        ns::RunLoop::main().runPending();
        // In the quit pass the view still exists and is taken out of the window; in the other pass
        // it is already null.
        if (view)
            view->removeFromSuperview();
    }

    // Left to itself, such a page arrives whole (a part of it, so that the test stays short).
    html = html.substr(0, html.find("<tr>", html.size() / 10)) + "</table>";
    webView->loadHTMLString(html, std::nullopt);
    ASSERT_TRUE(waitForLoad());
    EXPECT_GT(webView->page().tableRows.size(), 1000u);
    // The table's 1050 and a margin of 8 on either side.
    EXPECT_EQ(webView->page().width, 1066);
    // The content is wider than the 320 points of the view, so the page can be scrolled sideways
    // to its last column.
    EXPECT_EQ(webView->scrollView()->contentSize(), (cg::Size { 1066, webView->page().height }));
}
