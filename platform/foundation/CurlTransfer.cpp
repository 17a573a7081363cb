#include <foundation/CurlTransfer.h>

#include <foundation/Clock.h>
#include <foundation/CurlLibrary.h>
#include <foundation/CurlWorker.h>
#include <foundation/URLConnection.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace ns {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return equalsHeaderName(a, b); }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Proxies from the environment are honoured, except for the loopback addresses (the local
// test services must never go through a proxy).
std::string noProxyList()
{
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : { "no_proxy", "NO_PROXY" }) {
        if (const char* value = std::getenv(name); value && *value)
            return std::string(value) + "," + list;
    }
    return list;
}

} // namespace

Result<std::shared_ptr<CurlTransfer>> CurlTransfer::create(const URLRequest& request, std::shared_ptr<TransferSink> sink)
{
    std::shared_ptr<CurlTransfer> transfer(new CurlTransfer(request, std::move(sink)));
    if (auto error = transfer->configure(request))
        return *error;
    return transfer;
}

CurlTransfer::CurlTransfer(const URLRequest& request, std::shared_ptr<TransferSink> sink)
    : m_sink(std::move(sink))
    , m_requestURL(request.url().absoluteString())
    , m_idleTimeout(request.timeoutInterval())
    , m_errorBuffer(CURL_ERROR_SIZE + 1, '\0')
{
    markActivity();
}

CurlTransfer::~CurlTransfer()
{
    if (m_easy)
        curl().easyCleanup(m_easy);
    if (m_headerList)
        curl().slistFreeAll(m_headerList);
    if (m_bodyFile)
        std::fclose(m_bodyFile);
}

Error CurlTransfer::makeError(std::int64_t code, std::string description) const
{
    Value::Dictionary info;
    info.set("NSErrorFailingURLStringKey", Value(m_requestURL));
    return Error::make(kURLErrorDomain, code, std::move(description), std::move(info));
}

std::optional<Error> CurlTransfer::configure(const URLRequest& request)
{
    if (!URLConnection::canHandleRequest(request))
        return makeError(kURLErrorUnsupportedURL, "unsupported URL");

    auto library = CurlLibrary::load();
    if (!library.ok())
        return makeError(kURLErrorUnknown, library.error().localizedDescription());
    m_easy = library.value()->easyInit();
    if (!m_easy)
        return makeError(kURLErrorUnknown, "could not make a transfer handle");
    auto* easy = m_easy;

    curl().easySetopt(easy, CURLOPT_URL, m_requestURL.c_str());
    curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    curl().easySetopt(easy, CURLOPT_PRIVATE, this);
    // Certificates are always checked, against the system's CA bundle.
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easySetopt(easy, CURLOPT_NOPROXY, noProxyList().c_str());
    curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl().easySetopt(easy, CURLOPT_WRITEDATA, this);
    curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl().easySetopt(easy, CURLOPT_HEADERDATA, this);

    const std::string& method = request.HTTPMethod();
    bool isGet = method == "GET";
    bool isHead = method == "HEAD";
    bool sendsBody = !isGet && !isHead && request.hasBody();
    if (sendsBody) {
        if (auto& path = request.HTTPBodyFile()) {
            m_bodyFile = std::fopen(path->c_str(), "rb");
            struct stat info { };
            if (!m_bodyFile || fstat(fileno(m_bodyFile), &info) != 0 || !S_ISREG(info.st_mode))
                return makeError(kURLErrorFileDoesNotExist, "the body file " + *path + " cannot be read: " + std::strerror(errno));
            m_bodyLength = info.st_size;
        } else {
            m_body = request.HTTPBody();
            m_bodyLength = static_cast<std::int64_t>(m_body.size());
        }
        curl().easySetopt(easy, CURLOPT_POST, 1L);
        curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_bodyLength));
        curl().easySetopt(easy, CURLOPT_READFUNCTION, &CurlTransfer::onRead);
        curl().easySetopt(easy, CURLOPT_READDATA, this);
        curl().easySetopt(easy, CURLOPT_SEEKFUNCTION, &CurlTransfer::onSeek);
        curl().easySetopt(easy, CURLOPT_SEEKDATA, this);
        if (method != "POST")
            curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (isGet) {
        curl().easySetopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (isHead) {
        curl().easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl().easySetopt(easy, CURLOPT_POST, 1L);
        curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl().easySetopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
        curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Redirects are followed for reads only: a body is never sent twice, nor to another place
    // than the one the caller chose.
    m_followsRedirects = isGet || isHead;
    if (m_followsRedirects) {
        curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl().easySetopt(easy, CURLOPT_MAXREDIRS, 16L);
    } else {
        // A request that changes something (an upload, a move, a delete) goes out once. libcurl
        // sends a request again, body and all, when it dies on a reused connection before any
        // reply, yet the service may have carried it out: an upload would be stored twice. On a
        // connection of its own that repeat never happens; a lost reply is the caller's to check.
        curl().easySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }

    bool hasUserAgent = false;
    for (auto& [name, value] : request.allHTTPHeaderFields()) {
        // libcurl states the length of the body it actually sends; a length from the caller
        // that disagreed with it would corrupt the exchange.
        if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Expect"))
            continue;
        if (equalsIgnoringCase(name, "User-Agent"))
            hasUserAgent = true;
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        m_headerList = curl().slistAppend(m_headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies.
    m_headerList = curl().slistAppend(m_headerList, "Expect:");
    curl().easySetopt(easy, CURLOPT_HTTPHEADER, m_headerList);
    if (!hasUserAgent) {
        auto agent = URLConnection::defaultUserAgent();
        curl().easySetopt(easy, CURLOPT_USERAGENT, agent.c_str());
    }
    return std::nullopt;
}

void CurlTransfer::markActivity() { m_lastActivity = Clock::monotonic(); }

std::size_t CurlTransfer::onWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t length = size * count;
    transfer->markActivity();
    if (!transfer->m_responseDelivered)
        transfer->deliverResponse();
    if (length > 0 && transfer->m_sink)
        transfer->m_sink->transferDidReceiveData(std::vector<std::uint8_t>(data, data + length));
    return length;
}

std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t length = size * count;
    transfer->markActivity();
    transfer->headerLine(std::string_view(data, length));
    return length;
}

void CurlTransfer::headerLine(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        // A new head: an interim reply or a redirect came before.
        m_headers.clear();
        m_headComplete = false;
        m_status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos)
            m_status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    if (trimmed(line).empty()) {
        m_headComplete = true;
        if (m_status >= 100 && m_status < 200)
            return;
        bool hasLocation = false;
        for (auto& field : m_headers)
            hasLocation |= equalsIgnoringCase(field.first, "Location");
        if (m_followsRedirects && m_status >= 300 && m_status < 400 && m_status != 304 && hasLocation)
            return;
        deliverResponse();
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !m_headers.empty()) {
        // An obsolete folded continuation line.
        m_headers.back().second += " " + std::string(trimmed(line));
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    m_headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
}

void CurlTransfer::deliverResponse()
{
    if (m_responseDelivered)
        return;
    m_responseDelivered = true;
    const char* effective = nullptr;
    curl().easyGetinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    auto url = URL::URLWithString(effective ? effective : m_requestURL);
    if (!url)
        url = URL::URLWithString(m_requestURL);
    if (m_sink)
        m_sink->transferDidReceiveResponse(HTTPURLResponse(url.value_or(URL()), m_status, m_headers));
}

std::size_t CurlTransfer::onRead(char* buffer, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t capacity = size * count;
    std::int64_t remaining = transfer->m_bodyLength - transfer->m_bodyOffset;
    std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(capacity)));
    std::size_t got = 0;
    if (wanted > 0) {
        if (transfer->m_bodyFile) {
            got = std::fread(buffer, 1, wanted, transfer->m_bodyFile);
            if (got == 0) {
                // The file shrank or failed while being sent.
                transfer->m_bodyReadFailed = true;
                return CURL_READFUNC_ABORT;
            }
        } else {
            std::memcpy(buffer, transfer->m_body.data() + transfer->m_bodyOffset, wanted);
            got = wanted;
        }
    }
    transfer->m_bodyOffset += static_cast<std::int64_t>(got);
    if (got > 0) {
        transfer->markActivity();
        // After a rewind (a retried request) progress counts each byte once.
        if (transfer->m_bodyOffset > transfer->m_bodySent) {
            auto delta = transfer->m_bodyOffset - transfer->m_bodySent;
            transfer->m_bodySent = transfer->m_bodyOffset;
            if (transfer->m_sink)
                transfer->m_sink->transferDidSendBodyData(delta, transfer->m_bodySent, transfer->m_bodyLength);
        }
    }
    return got;
}

int CurlTransfer::onSeek(void* self, std::int64_t offset, int origin)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (origin != SEEK_SET || offset < 0 || offset > transfer->m_bodyLength)
        return CURL_SEEKFUNC_CANTSEEK;
    // A rewind is how libcurl would send the body again (a request repeated after its
    // connection died): the body is read once, so the request is sent once.
    if (offset < transfer->m_bodyOffset) {
        transfer->m_rewindRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    if (transfer->m_bodyFile && std::fseek(transfer->m_bodyFile, static_cast<long>(offset), SEEK_SET) != 0)
        return CURL_SEEKFUNC_FAIL;
    transfer->m_bodyOffset = offset;
    return CURL_SEEKFUNC_OK;
}

std::int64_t CurlTransfer::urlErrorCode(int curlCode, int osErrno)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return kURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
            return kURLErrorNotConnectedToInternet;
        return kURLErrorCannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return kURLErrorNetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
        return kURLErrorSecureConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS:
        return kURLErrorHTTPTooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return kURLErrorBadURL;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return kURLErrorBadServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
        return kURLErrorCancelled;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
        return kURLErrorRequestBodyStreamExhausted;
    default:
        return kURLErrorUnknown;
    }
}

void CurlTransfer::finish(int curlCode)
{
    auto sink = std::move(m_sink);
    if (!sink)
        return;
    if (curlCode == CURLE_OK && !m_headComplete && isHTTP()) {
        // libcurl accepts a reply whose connection closed inside the head as complete; without
        // its head the reply has no trustworthy status or length, so it is a lost connection
        // (a download must never take such a reply for a whole, empty file).
        sink->transferDidFinish(makeError(kURLErrorNetworkConnectionLost, "The network connection was lost."));
        return;
    }
    if (curlCode == CURLE_OK) {
        if (!m_responseDelivered) {
            m_sink = sink;
            deliverResponse();
            m_sink.reset();
        }
        sink->transferDidFinish(std::nullopt);
        return;
    }
    if (m_bodyReadFailed) {
        sink->transferDidFinish(makeError(kURLErrorRequestBodyStreamExhausted, "the body file could not be read to its end"));
        return;
    }
    if (m_rewindRefused) {
        // The body went out and the connection died: whether the service carried the request out
        // is unknown, as with any reply lost.
        sink->transferDidFinish(makeError(kURLErrorNetworkConnectionLost, "The network connection was lost."));
        return;
    }
    long osErrno = 0;
    curl().easyGetinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    std::string description = m_errorBuffer[0] ? std::string(m_errorBuffer.data()) : curl().easyStrerror(static_cast<CURLcode>(curlCode));
    sink->transferDidFinish(makeError(urlErrorCode(curlCode, static_cast<int>(osErrno)), std::move(description)));
}

void CurlTransfer::finishTimedOut()
{
    auto sink = std::move(m_sink);
    if (sink)
        sink->transferDidFinish(makeError(kURLErrorTimedOut, "The request timed out."));
}

} // namespace ns
