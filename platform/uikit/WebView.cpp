/*
 * Loads a page from a URL, a file or an HTML string, lays it out natively and shows it in a scroll
 * view with real text fields and buttons over the drawing. A request passes from navigate, which
 * asks the delegate, to startLoad, which picks a source; the bytes come back through finishLoad,
 * HTML is laid out on a background pool, and completeLoad installs the page. A generation number,
 * raised whenever running work is cancelled, lets late callbacks be recognised and dropped. The
 * request being loaded stays apart from the current one until it completes, so a failed load
 * leaves the shown page and the history alone.
 */
#include <uikit/WebView.h>

#include <algorithm>
#include <cmath>

#include <malloc.h>

#include <foundation/FileManager.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/RunLoop.h>
#include <foundation/StringEncoding.h>
#include <foundation/URLConnection.h>
#include <graphics/Context.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/HTMLDocument.h>
#include <uikit/ScrollView.h>
#include <uikit/TextField.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

std::string lowerCase(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char holding a UTF-8 byte can be.
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// Pages of more bytes than this are large enough that, when the view goes, the heap is asked to
// give back to the system what their reading, layout and drawing held: without it, the tens of
// megabytes an export's page of a year takes stay with the process after the mail is closed. (Not
// as the layout ends: the trim holds every arena's lock, the main thread's too, while it runs.)
constexpr std::size_t kLargePageBytes = 1 << 20;

ns::Error cancelledError() { return ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorCancelled, "cancelled"); }

ns::Error refusedError(const ns::URL& url)
{
    return ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorUnsupportedURL, "Refused to load " + url.absoluteString());
}

// Reported when the bytes arrived but are of a kind the view has no way to show, from both the
// HTTP and the file path.
ns::Error interruptedError()
{
    return ns::Error::make(WebView::kWebKitErrorDomain, WebView::kWebKitErrorFrameLoadInterrupted, "Frame load interrupted");
}

// Each character adds 6 bits to the buffer, and a byte is taken from the top as soon as 8 are
// there. "TQ==" gives 19 and 16, so the buffer is 19 * 64 + 16 = 1232 with 12 bits; 1232 >> 4 =
// 77, which is "M", and the 4 bits left over are dropped. Both the ordinary and the URL alphabet
// are accepted, padding and line breaks are skipped, and a character outside these fails the whole
// text. Empty text gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    std::vector<std::uint8_t> out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+' || c == '-')
            value = 62;
        else if (c == '/' || c == '_')
            value = 63;
        else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return std::nullopt;
        // Old bits run off the top of the 32-bit buffer, which is harmless: at most 6 bits are
        // still unread before a character is added, and the mask below takes just the wanted 8.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Text in a legacy single-byte charset, as UTF-8 (Latin-1; Windows-1252's extra letters in
// 0x80-0x9F that Swedish text uses are mapped too).
std::string latin1ToUTF8(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        // Bytes other than the three below keep their number as the code point: 0xE5 becomes
        // U+00E5, written as the two bytes C3 A5. Without the unsigned cast a byte above 0x7F
        // could turn into a huge code point.
        auto b = static_cast<unsigned char>(c);
        char32_t code = b;
        if (b == 0x80)
            code = 0x20AC;
        else if (b == 0x96)
            code = 0x2013;
        else if (b == 0x97)
            code = 0x2014;
        ns::appendUTF8(out, code);
    }
    return out;
}

// application/x-www-form-urlencoded (the HTML form encoding): unreserved characters stay, a
// space is "+", everything else is %XX of its UTF-8 bytes.
std::string formEncode(std::string_view text)
{
    // Works byte by byte, so a letter outside ASCII in UTF-8 gives one escape per byte: "å b"
    // becomes "%C3%A5+b", the first byte 0xC3 split into its high half C and low half 3.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '*') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

} // namespace

// Draws the laid-out page and turns taps on its links into navigation. It is as large as the
// page and draws in rows (View::setDrawsInTiles), so only the part of the page the scroll view
// shows is drawn, a row of tiles at a time, each with the fragments found by position: a page of
// thousands of lines costs what a screen of it costs. Owned by the web view's scroll view; its
// back pointer is cleared by the web view before it goes.
class WebViewContentView : public View {
public:
    explicit WebViewContentView(WebView* owner, const cg::Rect& frame)
        : View(frame)
        , m_owner(owner)
    {
        setDrawsInTiles(true, TileAxis::Rows);
    }

    // The scroll view or another holder of a shared pointer may keep this view a little longer
    // than the web view lives; after this call the drawing and touch methods find no owner and do
    // nothing.
    void detach() { m_owner = nullptr; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        if (!m_owner)
            return;
        const HTMLPage& page = m_owner->m_page;
        // Tables' lines first, under the text, as a browser paints borders before content.
        for (std::size_t index : page.tableRowsInRect(rect)) {
            const auto& row = page.tableRows[index];
            const auto& table = page.tables[row.table];
            if (!table.bordered)
                continue;
            context.setFillColor(cg::Color::blackColor());
            // One point is added to the lengths so that the lines meet in the corners: the
            // rightmost vertical line covers its edge and the point after it, and the horizontal
            // ones must reach as far.
            const cg::Rect& frame = row.frame;
            context.fillRect({ frame.minX(), frame.minY(), frame.width() + 1, 1 });
            context.fillRect({ frame.minX(), frame.maxY(), frame.width() + 1, 1 });
            for (double edge : table.edges)
                context.fillRect({ edge, frame.minY(), 1, frame.height() + 1 });
        }
        // An image that could not be had keeps its box in the layout but has a null pointer, so it
        // is tested before drawing.
        for (std::size_t index : page.imagesInRect(rect)) {
            const auto& image = page.images[index];
            if (image.image)
                image.image->drawInRect(context, image.frame);
        }
        for (std::size_t index : page.fragmentsInRect(rect)) {
            const auto& fragment = page.fragments[index];
            const auto& style = page.styleOf(fragment);
            context.setFillColor(style.color);
            cg::drawAtPoint(context, fragment.text, fragment.frame.origin, style.font);
            if (style.underlined) {
                // The fragment's origin is its top, so the ascender is added to find the baseline;
                // the underline begins 1.5 points below that.
                double baseline = fragment.frame.origin.y + style.ascender;
                context.fillRect({ fragment.frame.origin.x, baseline + 1.5, fragment.frame.size.width, 1 });
            }
        }
        // The keyboard's link, framed as the desktop frames a focused control.
        if (auto ring = focusRing(); ring && ring->insetBy(-1, -1).intersects(rect)) {
            context.setStrokeColor(cg::Color::colorWithRed(0.2, 0.45, 0.9, 1));
            context.setLineWidth(2);
            context.addRoundedRect(*ring, 3);
            context.strokePath();
        }
    }

    // The path of the frame around the keyboard's link (its 2-point stroke reaches a point
    // further), if a link has the keyboard.
    [[nodiscard]] std::optional<cg::Rect> focusRing() const
    {
        if (!m_owner || m_owner->m_focusedLink < 0)
            return std::nullopt;
        auto frame = m_owner->m_page.frameOfLink(m_owner->m_focusedLink);
        if (!frame)
            return std::nullopt;
        return frame->insetBy(-3, -2);
    }

    // Draws the keyboard's frame again where it was and where it now is.
    void focusRingMoved(const std::optional<cg::Rect>& before)
    {
        for (const auto& ring : { before, focusRing() }) {
            if (ring)
                setNeedsDisplayInRect(ring->insetBy(-1, -1));
        }
    }

    void touchesBegan(const TouchSet& touches, const Event&) override
    {
        // Remembers the link under the first touch; -1 stands for no link. Nothing is opened yet,
        // since the finger may still slide away or the scroll view may take the touch over.
        m_pressedLink = (m_owner && !touches.empty()) ? m_owner->m_page.linkAtPoint(pagePoint(*touches.front())) : -1;
    }

    void touchesMoved(const TouchSet&, const Event&) override { }

    void touchesEnded(const TouchSet& touches, const Event&) override
    {
        // The remembered link is cleared before anything else, so no path out of here leaves it
        // for the next touch. The tap counts if the finger lifts over the same link it went down
        // on, even if that link is broken over several lines.
        int pressed = std::exchange(m_pressedLink, -1);
        if (!m_owner || touches.empty() || pressed < 0)
            return;
        if (m_owner->m_page.linkAtPoint(pagePoint(*touches.front())) == pressed)
            m_owner->linkTapped(pressed);
    }

    void touchesCancelled(const TouchSet&, const Event&) override { m_pressedLink = -1; }

    [[nodiscard]] std::string className() const override { return "WebViewContentView"; }

private:
    [[nodiscard]] cg::Point pagePoint(const Touch& touch) const { return touch.locationInView(this); }

    WebView* m_owner;
    int m_pressedLink { -1 };
};

// Receives one HTTP load for a web view and hands the result back on the main loop. Holds the
// view weakly: a view that went away simply gets nothing.
class WebViewLoader : public ns::URLConnectionDelegate {
public:
    WebViewLoader(std::weak_ptr<WebView> view, std::uint64_t generation)
        : m_view(std::move(view))
        , m_generation(generation)
    { }

    void connectionDidReceiveResponse(ns::URLConnection&, const ns::HTTPURLResponse& response) override
    {
        m_response = response;
        // A new response starts a new body, so bytes gathered under an earlier response are not
        // mixed into it.
        m_body.clear();
    }

    void connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data) override
    {
        m_body.append(data.begin(), data.end());
    }

    void connectionDidFinishLoading(ns::URLConnection& connection) override
    {
        // The shared pointer keeps the view alive to the end of this method, even if its delegate
        // lets go of it during the calls below.
        auto view = m_view.lock();
        if (!view)
            return;
        std::string type = m_response.MIMEType();
        std::string charset = m_response.textEncodingName();
        auto body = std::make_shared<std::string>(std::move(m_body));
        // The layout code is handed UTF-8, so the single-byte charsets are converted here; text
        // under another charset name, or none, goes on as it came.
        if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252")
            *body = latin1ToUTF8(*body);
        // Links are resolved against the address the response came from, which after a redirect
        // differs from the one asked for. The request's own address is the fallback.
        ns::URL base = m_response.url().empty() ? connection.originalRequest().url() : m_response.url();
        // The order matters: "text/html" also begins with "text/" and would be shown as source if
        // the prefix were tested first. A missing type is taken as HTML. The view may drop its
        // loader and connection during these calls, so they come last.
        if (type.empty() || type == "text/html" || type == "application/xhtml+xml")
            view->finishLoad(m_generation, WebView::Content::HTML, body, base);
        else if (type.rfind("text/", 0) == 0)
            view->finishLoad(m_generation, WebView::Content::PlainText, body, base);
        else if (type == "image/png")
            view->finishLoad(m_generation, WebView::Content::Image, body, base);
        else
            view->failLoad(m_generation, interruptedError());
    }

    void connectionDidFailWithError(ns::URLConnection&, const ns::Error& error) override
    {
        if (auto view = m_view.lock())
            view->failLoad(m_generation, error);
    }

private:
    std::weak_ptr<WebView> m_view;
    std::uint64_t m_generation;
    ns::HTTPURLResponse m_response;
    std::string m_body;
};

// The view has to be owned by a shared pointer, since loading calls sharedFromThis; a WebView on
// the stack could not navigate.
std::shared_ptr<WebView> WebView::create(const cg::Rect& frame) { return std::make_shared<WebView>(frame); }

WebView::WebView(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
    m_scrollView = ScrollView::create({ {}, frame.size });
    m_scrollView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    m_scrollView->setAlwaysBounceVertical(true);
    addSubview(m_scrollView);
    // The page view goes in at index 0 so that the form controls, added later as further subviews
    // of the scroll view, lie above the drawn page. It has no size until installPage gives it the
    // page's.
    m_pageView = std::make_shared<WebViewContentView>(this, cg::Rect {});
    m_scrollView->insertSubviewAtIndex(m_pageView, 0);
}

WebView::~WebView()
{
    // The layout is told to stop first, since it shares the body. The page and body are then
    // released by hand, because members are otherwise destroyed after this function's body and the
    // trim would run while they still held their memory.
    m_layoutTask.cancel();
    if (m_body && m_body->size() > kLargePageBytes) {
        m_page = {};
        m_body.reset();
        malloc_trim(0);
    }
    m_pageView->detach();
    if (m_connection)
        m_connection->cancel();
}

void WebView::loadRequest(const ns::URLRequest& request)
{
    navigate({ request, nullptr, std::nullopt }, WebViewNavigationType::Other, true);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<ns::URL>& baseURL)
{
    // The request needs some URL for the delegate to see, so "about:blank" stands in when there is
    // no base. The base itself is passed on as given, and links in the string are then resolved
    // without one.
    ns::URL url = baseURL && !baseURL->empty() ? *baseURL : *ns::URL::URLWithString("about:blank");
    navigate({ ns::URLRequest(url), std::make_shared<const std::string>(html), baseURL }, WebViewNavigationType::Other, true);
}

void WebView::stopLoading()
{
    if (!m_loading)
        return;
    // Cancelling raises the generation but leaves m_loading set, so failLoad must get the new
    // number and still sees a load to report as cancelled.
    cancelRunningLoad();
    failLoad(m_generation, cancelledError());
}

void WebView::reload()
{
    // The page shown is loaded again from its own entry, which for an HTML string includes the
    // string. The last request is used if no load has completed yet. Neither adds to the back
    // list.
    if (m_current)
        navigate(*m_current, WebViewNavigationType::Reload, false);
    else if (!m_request.url().empty())
        navigate({ m_request, nullptr, std::nullopt }, WebViewNavigationType::Reload, false);
}

void WebView::goBack()
{
    if (m_backList.empty())
        return;
    // The delegate is asked here rather than through navigate, so that a refusal leaves the entry
    // on the list. Once allowed, the entry is taken off before the load starts, and the page being
    // left is not recorded: there is no forward list.
    HistoryEntry entry = m_backList.back();
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->webViewShouldStartLoadWithRequestNavigationType(*this, entry.request, WebViewNavigationType::BackForward))
        return;
    m_backList.pop_back();
    startLoad(std::move(entry), false);
}

// No script is run; callers get an empty string whatever they pass.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string&) { return {}; }

void WebView::restrictToWeb(std::vector<std::string> permittedFilePaths)
{
    // Each call replaces the earlier list of files. The check applies when a load starts, so a
    // page already shown stays.
    m_restrictedToWeb = true;
    m_permittedFilePaths = std::move(permittedFilePaths);
}

// Unrestricted views allow every URL. Restricted ones allow http, https and the listed files,
// compared as exact path strings, so "/a/b.html" does not match "/a/./b.html". That leaves out
// "about" and other applications' schemes; HTML strings are not put to this test.
bool WebView::permits(const ns::URL& url) const
{
    if (!m_restrictedToWeb)
        return true;
    std::string scheme = lowerCase(url.scheme());
    if (scheme == "http" || scheme == "https")
        return true;
    return scheme == "file"
        && std::find(m_permittedFilePaths.begin(), m_permittedFilePaths.end(), url.path()) != m_permittedFilePaths.end();
}

void WebView::navigate(HistoryEntry entry, WebViewNavigationType type, bool recordHistory)
{
    // The delegate may release the last outside reference to the view while it is being asked;
    // this one keeps the object alive until the method returns.
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock()) {
        // A refusal changes nothing: a load already running goes on, and the history stays as it
        // was.
        if (!delegate->webViewShouldStartLoadWithRequestNavigationType(*this, entry.request, type))
            return;
    }
    // This comes before the scheme test below, so a restricted view reports a mail link as a
    // failed load instead of handing it to the system.
    if (!entry.html && !permits(entry.request.url())) {
        // Through the ordinary states, so the delegate hears of it as of any failed load.
        startLoad(std::move(entry), recordHistory);
        return;
    }
    if (!entry.html) {
        std::string scheme = lowerCase(entry.request.url().scheme());
        if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "about") {
            // Another application's URL (a callback, mail): the system opens it; nothing loads.
            Application::sharedApplication().openURL(entry.request.url().absoluteString());
            return;
        }
    }
    startLoad(std::move(entry), recordHistory);
}

// Raising the generation is what makes posted closures, loader callbacks and layout results of the
// old work fall flat, even those already queued. m_loading is left alone and no delegate is
// called; the caller decides whether the end of a load must be reported.
void WebView::cancelRunningLoad()
{
    ++m_generation;
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
    m_loader.reset();
    m_pending.reset();
    m_layoutTask.cancel();
    // No layout counts as under way now. If the old width stayed here, relayout would wait for a
    // result that has been cancelled.
    m_layingOutWidth = -1;
}

void WebView::startLoad(HistoryEntry entry, bool recordHistory)
{
    // The old load is reported as cancelled before any of its state is overwritten: failLoad picks
    // up its m_startAnnounced flag, which is replaced further down. With no load running there may
    // still be a new-width layout of the shown page, so the cancel is needed in that case too.
    if (m_loading) {
        cancelRunningLoad();
        failLoad(m_generation, cancelledError());
    } else {
        cancelRunningLoad();
    }
    m_loading = true;
    m_request = entry.request;
    // Kept apart from m_current until completeLoad, so that reload and the back list go on using
    // the page that is really shown if this load fails.
    m_pending = entry;
    m_pendingRecordsHistory = recordHistory;
    // Read after the cancel above, which changed it; the closures below compare against this
    // value.
    std::uint64_t generation = m_generation;
    std::weak_ptr<WebView> weakSelf = std::static_pointer_cast<WebView>(sharedFromThis());

    // The delegate hears of the start from the run loop, after the caller's own work.
    auto announced = std::make_shared<bool>(false);
    m_startAnnounced = announced;
    ns::RunLoop::main().perform([weakSelf, generation, announced] {
        auto self = weakSelf.lock();
        if (!self || self->m_generation != generation || *announced)
            return;
        *announced = true;
        if (auto delegate = self->m_delegate.lock())
            delegate->webViewDidStartLoad(*self);
    });

    // Even a page already in hand is delivered from the run loop, so loadHTMLString returns before
    // the page changes.
    if (entry.html) {
        ns::URL base = entry.baseURL.value_or(ns::URL());
        ns::RunLoop::main().perform([weakSelf, generation, html = entry.html, base] {
            if (auto self = weakSelf.lock())
                self->finishLoad(generation, Content::HTML, html, base);
        });
        return;
    }
    const ns::URL& url = entry.request.url();
    std::string scheme = lowerCase(url.scheme());
    // Tested again here because goBack comes straight to this method and navigate sends refused
    // URLs on to it. The refusal is posted, after the announcement of the start.
    if (!permits(url)) {
        ns::RunLoop::main().perform([weakSelf, generation, url] {
            if (auto self = weakSelf.lock())
                self->failLoad(generation, refusedError(url));
        });
        return;
    }
    // Whatever follows "about:", the page is an empty HTML document.
    if (scheme == "about") {
        ns::RunLoop::main().perform([weakSelf, generation, url] {
            if (auto self = weakSelf.lock())
                self->finishLoad(generation, Content::HTML, std::make_shared<const std::string>(), url);
        });
        return;
    }
    if (scheme == "file") {
        ns::RunLoop::main().perform([weakSelf, generation, url] {
            if (auto self = weakSelf.lock())
                self->loadFile(url, generation);
        });
        return;
    }
    m_loader = std::make_shared<WebViewLoader>(weakSelf, generation);
    m_connection = ns::URLConnection::create(entry.request, m_loader);
}

void WebView::loadFile(const ns::URL& url, std::uint64_t generation)
{
    // Checked before touching the disk, so a load replaced while this call was queued does not
    // read a file for nothing.
    if (generation != m_generation)
        return;
    std::string path = url.path();
    if (ns::FileManager::defaultManager().isDirectoryAtPath(path)) {
        failLoad(generation, ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorFileDoesNotExist, "The file is a folder: " + path));
        return;
    }
    auto contents = ns::FileManager::defaultManager().stringContentsAtPath(path);
    if (!contents) {
        failLoad(generation, ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorFileDoesNotExist, "The file does not exist: " + path));
        return;
    }
    // The extension alone decides how the file is shown, in upper or lower case. It is looked at
    // after the file was read, so a missing file is reported as missing even if its kind could not
    // be shown. A file with no extension counts as a kind that cannot be shown.
    std::string extension = lowerCase(url.pathExtension());
    Content content = Content::HTML;
    if (extension == "png")
        content = Content::Image;
    else if (extension == "txt" || extension == "text" || extension == "csv")
        content = Content::PlainText;
    else if (extension != "html" && extension != "htm" && extension != "xhtml") {
        failLoad(generation, interruptedError());
        return;
    }
    finishLoad(generation, content, std::make_shared<const std::string>(std::move(*contents)), url);
}

void WebView::finishLoad(std::uint64_t generation, Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL)
{
    // Drops results of replaced loads, and a second result for a load that has already ended under
    // the same generation.
    if (generation != m_generation || !m_loading)
        return;
    if (content == Content::HTML) {
        // Read and laid out off the main thread; the load ends when the page is ready.
        layOutInBackground(generation, std::move(body), baseURL, true);
        return;
    }
    // Plain text and images have no layout yet; showPage makes it on the calling thread.
    completeLoad(content, std::move(body), baseURL, std::nullopt);
}

void WebView::completeLoad(Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL,
    std::optional<LaidOutPage> laidOut)
{
    auto protector = sharedFromThis();
    // The page being left is recorded now that its successor is certain, and before m_current is
    // overwritten. Going from A to B puts A on the list and makes B current; going back takes A
    // off, and B is not added.
    if (m_pendingRecordsHistory && m_current)
        m_backList.push_back(*m_current);
    m_current = m_pending;
    m_pending.reset();
    m_connection.reset();
    m_loader.reset();
    m_loading = false;
    showPage(content, std::move(body), baseURL, std::move(laidOut));
    // The delegate is called last, when the page, title and loading state are already the new
    // ones, so it may read them or start another load from inside the call.
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidFinishLoad(*this);
}

void WebView::failLoad(std::uint64_t generation, const ns::Error& error)
{
    if (generation != m_generation)
        return;
    auto protector = sharedFromThis();
    // Remembered before it is cleared, because it decides below whether an error is reported at
    // all and whether a start may still have to be announced.
    bool wasLoading = m_loading;
    m_loading = false;
    m_pending.reset();
    m_connection.reset();
    m_loader.reset();
    if (!wasLoading && error.code() != ns::kURLErrorCancelled)
        return;
    // Delivered from the run loop, so that stopLoading and a new navigation never call the
    // delegate from inside the caller.
    std::weak_ptr<WebView> weakSelf = std::static_pointer_cast<WebView>(sharedFromThis());
    // Held by the closure itself, since a load started right after this one puts its own flag in
    // m_startAnnounced before the closure runs. The closure does not compare generations: the
    // failure of a replaced load is still to be heard.
    auto announced = wasLoading ? m_startAnnounced : nullptr;
    ns::RunLoop::main().perform([weakSelf, error, announced] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto delegate = self->m_delegate.lock();
        if (announced && !*announced) {
            *announced = true;
            if (delegate)
                delegate->webViewDidStartLoad(*self);
        }
        if (delegate)
            delegate->webViewDidFailLoadWithError(*self, error);
    });
}

void WebView::showPage(Content content, std::shared_ptr<const std::string> body, const ns::URL& baseURL, std::optional<LaidOutPage> laidOut)
{
    m_content = content;
    m_body = std::move(body);
    m_baseURL = baseURL;
    // No width is -1, so the relayout below cannot take the old page's layout for the new one's.
    m_laidOutWidth = -1;
    m_pageTitle = laidOut ? laidOut->title : std::string();
    // The old controls go before the new page is installed. rebuildControls carries typed text
    // over when the number of controls matches, and would otherwise put one page's text into
    // another page's fields.
    for (auto& view : m_controlViews) {
        if (view)
            view->removeFromSuperview();
    }
    m_controlViews.clear();
    // The index belongs to the old page's links. It is set directly, without focusLink, because
    // installing a page redraws the whole page view anyway.
    m_focusedLink = -1;
    if (laidOut)
        installPage(std::move(laidOut->page), laidOut->width);
    else
        relayout();
    m_scrollView->setContentOffset(m_scrollView->minimumContentOffset());
}

// Runs on a pool thread and works from its arguments alone, without touching a view. The stop
// function is passed to both parsing and layout, so a cancelled run may return an unfinished page;
// the caller has to check for that before using it.
WebView::LaidOutPage WebView::layOutHTML(const std::string& html, const ns::URL& baseURL, double width, const std::function<bool()>& stop)
{
    LaidOutPage laidOut;
    laidOut.width = width;
    // Parsed once, for the title and the layout; the document goes as soon as the page is made.
    auto document = HTMLDocument::parse(html, stop);
    laidOut.title = document.title();
    laidOut.page = HTMLLayout::layout(
        document, width, [&](const std::string& source) { return imageAt(source, baseURL); }, stop);
    return laidOut;
}

void WebView::layOutInBackground(std::uint64_t generation, std::shared_ptr<const std::string> body, const ns::URL& baseURL, bool forLoad)
{
    // The width is read here, on the view's side, and copied into the work, which must not ask the
    // view for it. Remembering it lets relayout skip a second run for the same width.
    const double width = bounds().size.width;
    m_layingOutWidth = width;
    auto self = std::static_pointer_cast<WebView>(sharedFromThis());
    // The body is shared and const, so both closures hold it without copying the text, and it
    // outlives a change of page during the layout.
    m_layoutTask.start(
        "ui.webview.layout", self,
        [body, baseURL, width](const ns::BackgroundTask::Token& token) -> std::optional<LaidOutPage> {
            auto stop = [&token] { return token.isCancelled(); };
            auto laidOut = layOutHTML(*body, baseURL, width, stop);
            // Tested after the work, since the layout may have been cut short; a partial page is
            // turned into no page.
            if (token.isCancelled())
                return std::nullopt;
            return laidOut;
        },
        [generation, body, baseURL, forLoad](WebView& view, std::optional<LaidOutPage> laidOut) {
            // Cleared before the early return, so that a run without a result does not block the
            // next one for the same width.
            view.m_layingOutWidth = -1;
            if (!laidOut || generation != view.m_generation)
                return;
            if (forLoad) {
                if (view.m_loading)
                    view.completeLoad(Content::HTML, body, baseURL, std::move(laidOut));
                return;
            }
            // Comparing the pointers tells whether the shown page is still the one laid out; equal
            // text in another string would not do.
            if (view.m_content == Content::HTML && view.m_body == body)
                view.installPage(std::move(laidOut->page), laidOut->width);
        },
        ns::BackgroundTask::Where::Pool);
}

void WebView::relayout()
{
    double width = bounds().size.width;
    // Layout passes come often without a change of width, and a change of height alone needs no
    // new lines. The view would otherwise lay out the whole page again each time.
    if (width == m_laidOutWidth)
        return;
    switch (m_content) {
    case Content::HTML:
        // A page for the new width is made off the main thread; the one shown stays until then.
        // A load running lays its page out for the width it finds when it ends.
        if (!m_loading && width != m_layingOutWidth && m_body)
            layOutInBackground(m_generation, m_body, m_baseURL, false);
        return;
    case Content::PlainText:
        // Plain text and images are laid out at once, here, and installPage notes the width; a
        // missing body is shown as empty.
        installPage(HTMLLayout::layoutPlainText(m_body ? *m_body : std::string(), width), width);
        break;
    case Content::Image: {
        std::vector<std::uint8_t> bytes;
        if (m_body)
            bytes.assign(m_body->begin(), m_body->end());
        installPage(HTMLLayout::layoutImage(bytes, width), width);
        break;
    }
    }
}

void WebView::installPage(HTMLPage page, double width)
{
    // This is the width the page was made for, not the one the view has now. If a layout for 320
    // points ends when the view is 480 wide, 320 is stored, and the layout pass requested below
    // sees the difference and makes a page for 480.
    m_laidOutWidth = width;
    m_page = std::move(page);
    // The page view is as large as the page and draws only what shows (see WebViewContentView).
    m_pageView->setFrame({ 0, 0, m_page.width, m_page.height });
    m_pageView->setNeedsDisplay();
    // The content size has to follow the page, or the scroll view would let the user scroll by the
    // old page's height.
    m_scrollView->setContentSize({ m_page.width, m_page.height });
    // Comes after m_page is replaced, as the controls are built from the new page's boxes and
    // frames.
    rebuildControls();
    // Laid out for a width the view has left meanwhile: again for the one it has.
    if (bounds().size.width != width)
        setNeedsLayout();
}

void WebView::rebuildControls()
{
    // Values typed so far survive a new layout of the same page.
    std::vector<std::string> typed;
    for (const auto& view : m_controlViews) {
        auto* field = dynamic_cast<TextField*>(view.get());
        typed.push_back(field ? field->text() : std::string());
    }
    // With equal counts the layout is taken to be of the same controls in the same order.
    // Otherwise the values come from the page.
    bool keep = typed.size() == m_page.controls.size();
    for (auto& view : m_controlViews) {
        if (view)
            view->removeFromSuperview();
    }
    m_controlViews.clear();
    for (std::size_t i = 0; i < m_page.controls.size(); ++i) {
        const auto& control = m_page.controls[i];
        switch (control.kind) {
        case HTMLControlBox::Kind::Hidden:
            // A hidden value has no view, but its null entry must stay: submitForm finds the view
            // of control i at m_controlViews[i].
            m_controlViews.push_back(nullptr);
            break;
        case HTMLControlBox::Kind::TextInput: {
            // The frame is in page coordinates, which serve as the scroll view's too because the
            // page view sits at its origin.
            auto field = TextField::create(control.frame);
            field->setBorderStyle(TextBorderStyle::RoundedRect);
            field->setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
            field->setFont(cg::Font::systemFontOfSize(15));
            field->setText(keep ? typed[i] : control.value);
            field->setSecureTextEntry(control.type == "password");
            field->setAutocapitalizationType(TextAutocapitalizationType::None);
            field->setAutocorrectionType(TextAutocorrectionType::No);
            if (control.type == "email")
                field->setKeyboardType(KeyboardType::EmailAddress);
            // Return in a field submits its form, as in a browser.
            if (int form = control.form; form >= 0) {
                field->setReturnKeyType(ReturnKeyType::Go);
                // The form's index is copied, not a reference to the control, since the page and
                // its controls are replaced at the next layout. No button was pressed, hence -1.
                field->addTarget([this, form] { submitForm(form, -1); }, ControlEvent::EditingDidEndOnExit);
            }
            m_scrollView->addSubview(field);
            m_controlViews.push_back(field);
            break;
        }
        case HTMLControlBox::Kind::Button: {
            auto button = Button::buttonWithType(ButtonType::RoundedRect);
            button->setFrame(control.frame);
            button->setTitle(control.value, ControlStateBit::Normal);
            // Copied for the action below, which may run long after this loop's reference has
            // gone. The index tells submitForm which button's name and value to send.
            int form = control.form;
            int index = static_cast<int>(i);
            std::string type = control.type;
            button->addTarget(
                [this, form, index, type] {
                    if (form >= 0 && type == "submit")
                        submitForm(form, index);
                },
                ControlEvent::TouchUpInside);
            m_scrollView->addSubview(button);
            m_controlViews.push_back(button);
            break;
        }
        }
    }
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    // Before the first load there is no page to lay out.
    if (!m_current && !m_loading)
        return;
    relayout();
}

// Called from the background layout, so it uses no view state. Null means no picture, and the
// layout goes on without it.
std::shared_ptr<const cg::Image> WebView::imageAt(const std::string& source, const ns::URL& baseURL)
{
    if (source.rfind("data:", 0) == 0) {
        // The part before the comma describes the data, as in "data:image/png;base64,AAAA"; what
        // follows is decoded. Forms without ";base64" are not read.
        std::size_t comma = source.find(',');
        if (comma == std::string::npos || source.substr(0, comma).find(";base64") == std::string::npos)
            return nullptr;
        auto bytes = decodeBase64(std::string_view(source).substr(comma + 1));
        if (!bytes)
            return nullptr;
        auto image = cg::Image::imageWithData(*bytes, 1);
        return image ? std::shared_ptr<const cg::Image>(*image) : nullptr;
    }
    auto url = baseURL.empty() ? ns::URL::URLWithString(source) : ns::URL::URLWithString(source, baseURL);
    if (!url || !url->isFileURL())
        return nullptr; // remote images are not fetched
    auto image = cg::Image::imageWithContentsOfFile(url->path(), 2);
    return image ? std::shared_ptr<const cg::Image>(*image) : nullptr;
}

void WebView::linkTapped(int link)
{
    if (link < 0 || static_cast<std::size_t>(link) >= m_page.links.size())
        return;
    std::string href = m_page.links[static_cast<std::size_t>(link)];
    // Spaces and line breaks around an address in the HTML are not part of it and would hide the
    // "#" or the scheme from the tests below.
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back())))
        href.pop_back();
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front())))
        href.erase(href.begin());
    // Eleven is the length of "javascript:"; shorter addresses are compared whole. As no script is
    // run, such a link does nothing.
    if (href.empty() || lowerCase(href.substr(0, 11)) == "javascript:")
        return;
    if (href.front() == '#') {
        // A link within the page scrolls to the top, whatever name follows the "#". It is no
        // navigation: the delegate is not asked and the history stays.
        m_scrollView->setContentOffset(m_scrollView->minimumContentOffset(), true);
        return;
    }
    // An address that does not parse as written, for example because of a space in it, is tried
    // once more percent-escaped before the tap is given up.
    auto url = m_baseURL.empty() ? ns::URL::URLWithString(href) : ns::URL::URLWithString(href, m_baseURL);
    if (!url)
        url = ns::URL::URLWithString(ns::URL::percentEscape(href, "#%"), m_baseURL);
    if (!url)
        return;
    navigate({ ns::URLRequest(*url), nullptr, std::nullopt }, WebViewNavigationType::LinkClicked, true);
}

// The links the keyboard can reach, as indexes in the page's order. A link for which the page has
// no frame is left out, so the indexes may have gaps.
std::vector<int> WebView::visibleLinks() const
{
    std::vector<int> links;
    for (std::size_t link = 0; link < m_page.links.size(); ++link) {
        if (m_page.frameOfLink(static_cast<int>(link)))
            links.push_back(static_cast<int>(link));
    }
    return links;
}

void WebView::focusLink(int link)
{
    if (link == m_focusedLink)
        return;
    // Taken before the index changes, so that the old frame can be erased; -1 as the new link
    // takes the focus away.
    auto before = m_pageView->focusRing();
    m_focusedLink = link;
    m_pageView->focusRingMoved(before);
    // Uses the same margins as focusRing, so that the frame around the link is scrolled into view
    // and not just its text.
    if (auto frame = m_page.frameOfLink(link); frame && link >= 0)
        m_scrollView->scrollRectToVisible(frame->insetBy(-3, -2), true);
}

bool WebView::canBecomeFirstResponder() const { return !visibleLinks().empty(); }

bool WebView::resignFirstResponder()
{
    // If the base class keeps the keyboard here, the frame stays as well.
    if (!View::resignFirstResponder())
        return false;
    focusLink(-1);
    return true;
}

bool WebView::keyPressed(Key key)
{
    if (key == Key::Return && m_focusedLink >= 0) {
        auto protector = sharedFromThis();
        linkTapped(m_focusedLink);
        return true;
    }
    if (key == Key::Tab || key == Key::BackTab) {
        std::vector<int> links = visibleLinks();
        // With no link focused the search for -1 finds nothing, and Tab enters at the first link,
        // BackTab at the last. With links 0, 2 and 5, Tab goes from 2 to 5, and from 5 on to the
        // code after this block.
        auto at = std::find(links.begin(), links.end(), m_focusedLink);
        if (at == links.end() && !links.empty()) {
            focusLink(key == Key::Tab ? links.front() : links.back());
            return true;
        }
        if (at != links.end()) {
            bool forward = key == Key::Tab;
            if (forward ? at + 1 != links.end() : at != links.begin()) {
                focusLink(forward ? *(at + 1) : *(at - 1));
                return true;
            }
        }
        // Past the last link (or the first, backwards): the window's next field.
        focusLink(-1);
    }
    return View::keyPressed(key);
}

// Gathers the form's values in page order and navigates with them. The button index names the
// button pressed, whose value alone is sent among the buttons; -1 sends none, as when Return was
// pressed in a field.
void WebView::submitForm(int formIndex, int buttonIndex)
{
    if (formIndex < 0 || static_cast<std::size_t>(formIndex) >= m_page.forms.size())
        return;
    const HTMLForm& form = m_page.forms[static_cast<std::size_t>(formIndex)];
    std::string data;
    // Controls without a name are not sent. A field q with "a b" and a hidden lang with "sv" give
    // "q=a+b&lang=sv".
    auto add = [&](const std::string& name, const std::string& value) {
        if (name.empty())
            return;
        if (!data.empty())
            data += '&';
        data += formEncode(name) + '=' + formEncode(value);
    };
    for (std::size_t i = 0; i < m_page.controls.size(); ++i) {
        const auto& control = m_page.controls[i];
        if (control.form != formIndex)
            continue;
        if (control.kind == HTMLControlBox::Kind::Hidden)
            add(control.name, control.value);
        else if (control.kind == HTMLControlBox::Kind::TextInput)
            add(control.name, static_cast<TextField&>(*m_controlViews[i]).text());
        else if (static_cast<int>(i) == buttonIndex)
            add(control.name, control.value);
    }
    ns::URL base = m_baseURL;
    // A form without an action goes to the page's own address. A page loaded without a base has
    // none, and the submission then ends here.
    std::optional<ns::URL> action = form.action.empty()
        ? std::optional<ns::URL>(base)
        : (base.empty() ? ns::URL::URLWithString(form.action) : ns::URL::URLWithString(form.action, base));
    if (!action || action->empty())
        return;
    ns::URLRequest request;
    std::string target = action->absoluteString();
    // The part from "#" on is for the browser, not the server. Without a "#" find returns npos and
    // substr keeps the whole address.
    target = target.substr(0, target.find('#'));
    if (form.method == "post") {
        auto url = ns::URL::URLWithString(target);
        if (!url)
            return;
        request = ns::URLRequest(*url);
        request.setHTTPMethod("POST");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(std::string_view(data));
    } else {
        // The values replace a query the action already has: "/find?x=1" with q=a is requested as
        // "/find?q=a". Any method other than "post" comes this way.
        auto url = ns::URL::URLWithString(action->URLByRemovingQuery().absoluteString() + "?" + data);
        if (!url)
            return;
        request = ns::URLRequest(*url);
    }
    navigate({ request, nullptr, std::nullopt }, WebViewNavigationType::FormSubmitted, true);
}

std::optional<cg::Rect> WebView::frameOfLinkWithText(const std::string& text) const
{
    for (std::size_t link = 0; link < m_page.links.size(); ++link) {
        // A link broken over lines or styles has several fragments; they are joined with single
        // spaces, so "Read" and "more" match "Read more". The first link with the text decides,
        // even if it has no frame.
        std::string linkText;
        for (const auto& fragment : m_page.fragments) {
            if (fragment.link == static_cast<int>(link))
                linkText += (linkText.empty() ? "" : " ") + fragment.text;
        }
        if (linkText != text)
            continue;
        auto frame = m_page.frameOfLink(static_cast<int>(link));
        if (!frame)
            return std::nullopt;
        // The page's frames are in the scroll view's coordinates; converting them takes the
        // present scroll position into account.
        return m_scrollView->convertRectToView(*frame, this);
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TextField>> WebView::formTextFields() const
{
    std::vector<std::shared_ptr<TextField>> fields;
    for (const auto& view : m_controlViews) {
        // The cast gives null for buttons and for the null entries of hidden controls, so both are
        // passed over.
        if (auto field = std::dynamic_pointer_cast<TextField>(view))
            fields.push_back(field);
    }
    return fields;
}

std::vector<std::shared_ptr<Button>> WebView::formButtons() const
{
    std::vector<std::shared_ptr<Button>> buttons;
    for (const auto& view : m_controlViews) {
        if (auto button = std::dynamic_pointer_cast<Button>(view))
            buttons.push_back(button);
    }
    return buttons;
}

std::string WebView::describeExtra() const
{
    // The address is that of the load started last, which may still be running or have failed,
    // while the title belongs to the page shown.
    std::string extra = "url=" + m_request.url().absoluteString();
    if (m_loading)
        extra += " loading";
    if (!m_pageTitle.empty())
        extra += " title=\"" + m_pageTitle + "\"";
    return extra;
}

} // namespace ui
