#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <foundation/BackgroundTask.h>
#include <foundation/Error.h>
#include <foundation/URL.h>
#include <foundation/URLRequest.h>
#include <uikit/HTMLLayout.h>
#include <uikit/View.h>

namespace ns {
class URLConnection;
}

namespace ui {

class Button;
class ScrollView;
class TextField;
class WebView;
class WebViewContentView;
class WebViewLoader;

// The platform's navigation types, same values.
enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

// The platform's data detector bits; accepted and kept (this view detects nothing).
using DataDetectorTypes = unsigned;

// What a web view asks and tells. Every method is optional. Calls come on the main thread,
// from the run loop (never from inside the web view call that started the load), except
// shouldStartLoad, which is asked at once.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Before every navigation (a load from code, a link, a form); false cancels it.
    [[nodiscard]] virtual bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const ns::URLRequest&, WebViewNavigationType)
    {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) { }
    virtual void webViewDidFinishLoad(WebView&) { }
    virtual void webViewDidFailLoadWithError(WebView&, const ns::Error&) { }
};

// A view that shows a page of HTML, in the manner of the platform's web view, but not a browser:
// pages are read, never run. It loads a URL (http and https through ns::URLConnection, file URLs
// from disk, "about:blank") or an HTML string with a base URL, parses the practical subset that
// HTMLDocument reads, lays it out for its width with HTMLLayout (once per width, not per
// drawing) and shows it in a scroll view, drawing only the part of the page in sight.
// A tap on a link (or the submission of a simple form) navigates, after asking the delegate; so
// does Return on the link the keyboard focuses: Tab and Shift+Tab take the focus into the page
// (Window::keyPressed) and from link to link (drawn framed and scrolled into sight), past the
// last one on to the window's next field. A URL of another scheme (an application's callback,
// "mailto:") is not loaded but handed to Application::openURL. Images come from file and data:
// URLs; remote images are not fetched.
//
// No scripting: there is no script engine, <script> content is dropped, and
// stringByEvaluatingJavaScriptFromString always answers "".
//
// Loading: one load at a time; a new navigation cancels the running one (its delegate hears a
// cancelled failure, -999 of NSURLErrorDomain, as stopLoading makes too). States: idle ->
// loading (didStartLoad) -> idle (didFinishLoad or didFailLoadWithError). The back list holds
// the pages left by navigation; goBack loads the last one again.
//
// Replies other than text (HTML, plain text) and PNG images fail with WebKitErrorDomain 102
// ("frame load interrupted"), as the platform reports a reply it will not show.
//
// The delegate is held weakly. Main thread only.
class WebView : public View {
public:
    static constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
    static constexpr std::int64_t kWebKitErrorFrameLoadInterrupted = 102;

    [[nodiscard]] static std::shared_ptr<WebView> create(const cg::Rect& frame = {});
    ~WebView() override;

    [[nodiscard]] std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadRequest(const ns::URLRequest& request);
    void loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL);
    void stopLoading();
    void reload();
    void goBack();
    [[nodiscard]] bool canGoBack() const { return !m_backList.empty(); }
    // The request of the page shown or being loaded.
    [[nodiscard]] const ns::URLRequest& request() const { return m_request; }
    [[nodiscard]] bool isLoading() const { return m_loading; }

    // Accepted for the callers that set them; the page is always laid out for the view's width.
    [[nodiscard]] bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }
    [[nodiscard]] DataDetectorTypes dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(DataDetectorTypes types) { m_dataDetectorTypes = types; }

    // Which URLs the view loads. By default everything it reads, and other schemes go to the
    // system. A view restricted to the web (for pages that come from elsewhere, whose links the
    // user cannot judge) loads only http and https, plus the local files listed here, and refuses
    // every other URL as a redirect to one is refused: nothing loads, nothing is handed to the
    // system, and the delegate hears of a failed load (kURLErrorUnsupportedURL). A string given
    // to loadHTMLString is still shown.
    void restrictToWeb(std::vector<std::string> permittedFilePaths = {});
    [[nodiscard]] bool isRestrictedToWeb() const { return m_restrictedToWeb; }

    // There is no script engine: always "".
    [[nodiscard]] std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    [[nodiscard]] const std::shared_ptr<ScrollView>& scrollView() const { return m_scrollView; }
    // The <title> of the page shown.
    [[nodiscard]] const std::string& pageTitle() const { return m_pageTitle; }
    // The laid-out page (page points; the page's origin is the scroll view's content origin).
    [[nodiscard]] const HTMLPage& page() const { return m_page; }
    // The text of the page as read, lines separated by "\n".
    [[nodiscard]] std::string pageText() const { return m_page.plainText(); }
    // Where the first link whose text is `text` is now, in this view's bounds coordinates.
    [[nodiscard]] std::optional<cg::Rect> frameOfLinkWithText(const std::string& text) const;
    // The text fields and buttons of the page's forms, in document order (text inputs, then
    // buttons each in their order).
    [[nodiscard]] std::vector<std::shared_ptr<TextField>> formTextFields() const;
    [[nodiscard]] std::vector<std::shared_ptr<Button>> formButtons() const;

    // The link the keyboard focuses (an index into page().links), or -1.
    [[nodiscard]] int focusedLink() const { return m_focusedLink; }

    [[nodiscard]] bool canBecomeFirstResponder() const override;
    bool resignFirstResponder() override;
    bool keyPressed(Key key) override;
    void layoutSubviews() override;
    [[nodiscard]] std::string className() const override { return "WebView"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit WebView(const cg::Rect& frame = {});

private:
    friend class WebViewContentView;
    friend class WebViewLoader;

    // A page the view can show again: what was asked for, and for a string its text.
    struct HistoryEntry {
        ns::URLRequest request;
        std::shared_ptr<const std::string> html; // shared: a page of an export is megabytes
        std::optional<ns::URL> baseURL;
    };
    enum class Content { HTML, PlainText, Image };

    void navigate(HistoryEntry entry, WebViewNavigationType type, bool recordHistory);
    [[nodiscard]] bool permits(const ns::URL& url) const;
    void startLoad(HistoryEntry entry, bool recordHistory);
    void cancelRunningLoad();
    void loadFile(const ns::URL& url, std::uint64_t generation);
    // A page read and laid out for a width, with its title.
    struct LaidOutPage {
        HTMLPage page;
        std::string title;
        double width { 0 };
    };
    void finishLoad(std::uint64_t generation, Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL);
    void completeLoad(Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL, std::optional<LaidOutPage> laidOut);
    void failLoad(std::uint64_t generation, const ns::Error& error);
    void showPage(Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL, std::optional<LaidOutPage> laidOut);
    // Any thread: reads and lays out a page of HTML, stopping early when `stop` says so.
    [[nodiscard]] static LaidOutPage layOutHTML(const std::string& html, const ns::URL& baseURL, double width,
        const std::function<bool()>& stop);
    // Lays the HTML out for the view's width on the pool, and then ends the load (`forLoad`) or
    // shows the new layout of the page shown. A newer load or layout, the view's end or the
    // quit cancels it, and the work stops at its next step.
    void layOutInBackground(std::uint64_t generation, std::shared_ptr<const std::string> body, const ns::URL& baseURL, bool forLoad);
    // Lays the page out for the view's width, once per width (HTML off the main thread).
    void relayout();
    void installPage(HTMLPage page, double width);
    void rebuildControls();
    void linkTapped(int link);
    // The links that can be seen (a frame on the page), in document order.
    [[nodiscard]] std::vector<int> visibleLinks() const;
    void focusLink(int link);
    void submitForm(int form, int button);
    // Any thread.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageAt(const std::string& source, const ns::URL& baseURL);

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<ScrollView> m_scrollView;
    // Draws the page (as large as the page; first of the scroll view's subviews).
    std::shared_ptr<WebViewContentView> m_pageView;

    ns::URLRequest m_request;
    std::optional<HistoryEntry> m_current; // the page shown
    std::optional<HistoryEntry> m_pending; // the page being loaded
    bool m_pendingRecordsHistory { false };
    std::vector<HistoryEntry> m_backList;
    bool m_loading { false };
    std::uint64_t m_generation { 0 };
    // Whether the delegate has heard of the running load's start; a failure of that load tells
    // it first when it has not (a stop may come before the run loop delivered the start).
    std::shared_ptr<bool> m_startAnnounced;
    std::shared_ptr<ns::URLConnection> m_connection;
    std::shared_ptr<WebViewLoader> m_loader;

    // What is shown: the source and how it was laid out.
    Content m_content { Content::HTML };
    std::shared_ptr<const std::string> m_body;
    ns::URL m_baseURL;
    std::string m_pageTitle;
    HTMLPage m_page;
    int m_focusedLink { -1 };
    double m_laidOutWidth { -1 };
    double m_layingOutWidth { -1 }; // the width a layout running in the background is for, or -1
    ns::TaskSlot<WebView> m_layoutTask;
    std::vector<std::shared_ptr<View>> m_controlViews; // one per control of m_page (null for hidden)

    bool m_restrictedToWeb { false };
    std::vector<std::string> m_permittedFilePaths;

    bool m_scalesPageToFit { false };
    DataDetectorTypes m_dataDetectorTypes { 0 };
};

} // namespace ui
