/*
 * Signs and sends calls to a cloud file service and reports each outcome to a weakly held
 * delegate. A public call builds a signed request, starts a DBRequest and stores it in m_requests,
 * or in one of three maps keyed by path for downloads, thumbnails and uploads, where a newer
 * transfer replaces the running one. That storage keeps the request alive; handlers drop it and
 * then call the delegate. An upload runs as up to three requests under one key: folder listing,
 * upload, and a second listing if the reply was lost. Call the client from one thread; only JSON
 * parsing of metadata and deltas leaves it.
 */
#include <cloud/DBRestClient.h>

#include <cloud/DBConstants.h>
#include <cloud/DBJsonParser.h>
#include <cloud/DBLog.h>
#include <cloud/DBRestClientDelegate.h>
#include <cloud/DBSession.h>
#include <cloud/DBSessionDelegate.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPOAuthSignatureParameter.h>
#include <cloud/MPOAuthURLRequest.h>
#include <cloud/MPURLRequestParameter.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Locale.h>
#include <foundation/RunLoop.h>
#include <foundation/StringUtils.h>
#include <foundation/URL.h>
#include <foundation/URLConnection.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set by requestWithHost. The requests that requestForParams builds for file content do not pass
// through there and keep the timeout a URLRequest starts with.
constexpr double kRequestTimeoutSeconds = 20.0;

// A value that is not a string becomes an empty string, so a reply with an unexpected field type
// does not break a handler. Where an empty value matters, the caller has to test for it.
std::string stringOf(const ns::Value& value) { return value.isString() ? value.asString() : std::string(); }

// Carries the userInfo of the replaced request, so the delegate can tell which transfer ended. The
// URL error domain keeps this apart from DBErrorDomain, whose codes the client reads as answers of
// the service.
ns::Error cancelledError(ns::Value::Dictionary userInfo)
{
    userInfo.set(ns::Error::kLocalizedDescriptionKey, ns::Value("cancelled: a newer transfer of the same path replaced it"));
    return ns::Error(ns::kURLErrorDomain, ns::kURLErrorCancelled, std::move(userInfo));
}

// The destination path: the folder with the name appended, without a doubled "/".
std::string appendPathComponent(const std::string& folder, const std::string& name)
{
    // Three cases for the name "a.txt": "" gives "/a.txt", "/" gives "/a.txt" as well, and "/docs"
    // gives "/docs/a.txt". The result therefore holds at least one "/", which parentFolder and the
    // name matching in didCheckUpload count on.
    if (folder.empty())
        return "/" + name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// "/docs/a.txt" gives "/docs", and "/a.txt" gives an empty string, which stands for the root
// folder when it is appended to a "/metadata/" path. The argument must contain a "/", or the whole
// text comes back.
std::string parentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A file as the upload check compares it: the same path with another revision is another file.
std::string folderFileKey(const DBMetadata& entry) { return ns::lowercase(entry.path(), ns::Locale("en_US_POSIX")) + "\n" + entry.rev(); }

} // namespace

// MARK: - Creation and housekeeping

DBRestClient::DBRestClient(std::shared_ptr<DBSession> session, std::optional<std::string> userId)
    : m_session(std::move(session))
    , m_userId(std::move(userId))
    , m_root(m_session->root())
{ }

// Takes the first user of the session. A session without users gives a client without a user ID,
// which is the starting point of the token flow: requestDidLoadAccessToken fills the ID in later.
std::shared_ptr<DBRestClient> DBRestClient::initWithSession(std::shared_ptr<DBSession> session)
{
    // Must come before session->userIds(), which would dereference the null pointer. The other
    // overload logs the mistake and returns null, so both ways in behave alike.
    if (!session)
        return initWithSession(nullptr, std::nullopt);
    auto ids = session->userIds();
    return initWithSession(session, ids.empty() ? std::nullopt : std::optional<std::string>(ids.front()));
}

std::shared_ptr<DBRestClient> DBRestClient::initWithSession(std::shared_ptr<DBSession> session, std::optional<std::string> userId)
{
    // The constructor reads the root from the session in its initializer list, so a null session
    // has to be turned away before the object is built.
    if (!session) {
        DBLogError("DropboxSDK: cannot initialize a DBRestClient with a nil session");
        return nullptr;
    }
    // The client must be owned by a shared_ptr. The handlers capture weak_from_this(), and for an
    // object without such an owner that pointer is empty, so their lock() would fail and no result
    // would be delivered.
    return std::shared_ptr<DBRestClient>(new DBRestClient(std::move(session), std::move(userId)));
}

// The weak pointers in the handlers have already expired at this point, so nothing can call back
// into the half-destroyed client while its requests are cancelled.
DBRestClient::~DBRestClient() { cancelAllRequests(); }

// Looked up again for each call and not cached, so unlinking the user, or a new m_userId after the
// token flow, takes effect with the next request. The result can be null, and whoever builds a
// request has to check it.
std::shared_ptr<MPOAuthCredentialConcreteStore> DBRestClient::credentialStore() const
{
    return m_session->credentialStoreForUserId(m_userId);
}

// Ends the tracked requests without telling the delegate, unlike supersede. A reply that is being
// parsed in the background is dropped too: didParseMetadata and didParseDelta find their request
// gone from m_requests and return.
void DBRestClient::cancelAllRequests()
{
    // Swap first: cancelling never calls back, but keep the collections consistent regardless.
    auto requests = std::move(m_requests);
    auto loads = std::move(m_loadRequests);
    auto images = std::move(m_imageLoadRequests);
    auto uploads = std::move(m_uploadRequests);
    // A container that was moved from is valid but its content is unspecified, so the four are
    // emptied explicitly before the first cancel.
    m_requests.clear();
    m_loadRequests.clear();
    m_imageLoadRequests.clear();
    m_uploadRequests.clear();
    for (const auto& request : requests)
        request->cancel();
    for (auto* collection : { &loads, &images, &uploads }) {
        for (const auto& [key, request] : *collection)
            request->cancel();
    }
}

// An upload counts as one in each of its stages, because the listing, the upload and the later
// check take turns under the same key. A metadata or delta reply still being parsed counts as
// well.
std::size_t DBRestClient::requestCount() const
{
    return m_requests.size() + m_loadRequests.size() + m_imageLoadRequests.size() + m_uploadRequests.size();
}

// The key is the path on the service, not the local destination. The delegate gets no call for a
// load ended this way, and an unknown path does nothing.
void DBRestClient::cancelFileLoad(const std::string& path)
{
    if (auto found = m_loadRequests.find(path); found != m_loadRequests.end()) {
        // This copy keeps the request alive past the erase, since the map may hold the last
        // reference and the iterator is invalid afterwards.
        auto request = found->second;
        m_loadRequests.erase(found);
        request->cancel();
    }
}

// The size must be the very string given to loadThumbnail, as it is part of the key: path "/a.png"
// with size "m" is stored as "/a.png##m".
void DBRestClient::cancelThumbnailLoad(const std::string& path, const std::string& size)
{
    if (auto found = m_imageLoadRequests.find(path + "##" + size); found != m_imageLoadRequests.end()) {
        auto request = found->second;
        m_imageLoadRequests.erase(found);
        request->cancel();
    }
}

// Expects the full destination, folder and file name joined as in uploadFileWithParams. It stops
// whichever stage is running. Cancelling during the check that follows a lost reply does not
// remove a file the service has already stored.
void DBRestClient::cancelFileUpload(const std::string& destPath)
{
    if (auto found = m_uploadRequests.find(destPath); found != m_uploadRequests.end()) {
        auto request = found->second;
        m_uploadRequests.erase(found);
        request->cancel();
    }
}

// Makes room under the key for a new transfer. DBRequest::cancel gives no callback, so the failure
// is reported here; otherwise whoever started the older transfer would not hear that it ended. The
// listing, upload and check of one upload carry the same userInfo, so the error names the right
// paths in each stage.
void DBRestClient::supersede(std::map<std::string, std::shared_ptr<DBRequest>>& collection, const std::string& key,
    void (DBRestClientDelegate::*fail)(DBRestClient&, const ns::Error&))
{
    auto found = collection.find(key);
    if (found == collection.end())
        return;
    auto request = found->second;
    collection.erase(found);
    request->cancel();
    if (auto delegate = m_delegate.lock())
        ((*delegate).*fail)(*this, cancelledError(request->userInfo()));
}

void DBRestClient::untrack(const std::shared_ptr<DBRequest>& request) { m_requests.erase(request); }

// Tells the session's delegate about a 401 from the service, in addition to the failure call the
// client's own delegate gets. Other errors pass without effect. A client without a user ID reports
// an empty string.
void DBRestClient::checkForAuthenticationFailure(const std::shared_ptr<DBRequest>& request)
{
    const auto& error = request->error();
    if (error && error->domain() == DBErrorDomain && error->code() == 401) {
        if (auto sessionDelegate = m_session->delegate())
            sessionDelegate->sessionDidReceiveAuthorizationFailure(*m_session, m_userId.value_or(""));
    }
}

// MARK: - Building requests

std::string DBRestClient::escapePath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a character outside ASCII gives one escape for each of its UTF-8
    // bytes: "é" becomes "%C3%A9" and a space "%20". The "/" is kept because it separates the
    // folders of the path.
    for (char ch : path) {
        // Without the cast a byte above 0x7F could be a negative char, for which std::isalnum is
        // undefined and the shift below would give a wrong index into kHex.
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// Worked out once per process. A change of the user's language while the app runs does not reach
// the service until the next launch.
std::string DBRestClient::bestLanguage()
{
    static const std::string language = bestLanguageIn(ns::Bundle::mainBundle());
    return language;
}

std::string DBRestClient::bestLanguageIn(const ns::Bundle& bundle)
{
    // Only the first language counts: the service answers in it, or in English, never in a
    // language the user ranks lower. (The bundle's own choice falls back to its development
    // region, which is not what the service should be told.)
    auto preferred = ns::Locale::preferredLanguages();
    auto localizations = bundle.localizations();
    // The match is on the exact text. With preferred languages "fr", "de" and localizations "en",
    // "de" the answer is "en" and not "de", because only "fr" is looked up.
    if (!preferred.empty() && std::find(localizations.begin(), localizations.end(), preferred.front()) != localizations.end())
        return preferred.front();
    return "en";
}

std::string DBRestClient::userAgent()
{
    // Spaces leave the app name because a space separates the products of a User-Agent header. "My
    // App" in version 2.1 starts the header with "MyApp/2.1 ". The text is built once and reused,
    // since the bundle's values do not change while the app runs.
    static const std::string agent = [] {
        const auto& bundle = ns::Bundle::mainBundle();
        std::string name = stringOf(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"));
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name + "/" + stringOf(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString")) + " OfficialDropboxIosSdk/"
            + kDBSDKVersion;
    }();
    return agent;
}

// Takes the plain path, beginning with "/", and escapes it here. A path that is escaped already
// would be escaped twice: "%20" would turn into "%2520". Parameters do not belong in it, as "?"
// and "=" are escaped as well.
std::string DBRestClient::urlFor(const std::string& host, const std::string& path) const
{
    return DBProtocolForHost(host) + "://" + host + "/" + kDBDropboxAPIVersion + escapePath(path);
}

// Builds the signed request for the calls that carry no file content. std::nullopt means the user
// has no credential store; startTracked and failUnlinked turn that into a 401 for the delegate.
std::optional<ns::URLRequest> DBRestClient::requestWithHost(const std::string& host, const std::string& path,
    const ns::Value::Dictionary& parameters, const std::string& method) const
{
    auto store = credentialStore();
    if (!store)
        return std::nullopt;
    ns::Value::Dictionary all;
    all.set("locale", ns::Value(bestLanguage()));
    for (const auto& [key, value] : parameters)
        all.set(key, value);
    auto list = store->oauthParameters();
    auto callerParameters = MPURLRequestParameter::parametersFromDictionary(all);
    list.insert(list.end(), callerParameters.begin(), callerParameters.end());
    MPOAuthURLRequest oauthRequest(urlFor(host, path), std::move(list));
    // An OAuth signature covers the method, the URL and the parameters, so all three must be final
    // before the signing in the next statement. The timeout and the User-Agent are not part of it
    // and can be set afterwards.
    oauthRequest.setHTTPMethod(method.empty() ? "GET" : method);
    auto request = oauthRequest.urlRequestSignedWithSecret(store->signingKey(), store->signatureMethod());
    request.setTimeoutInterval(kRequestTimeoutSeconds);
    request.setValue(userAgent(), "User-Agent");
    return request;
}

// Binds the completion to the client through a weak pointer, so a request that finishes after the
// client is gone does nothing. The caller has to store the returned request before it returns to
// the run loop: without an owner it is destroyed, which cancels the transfer.
std::shared_ptr<DBRequest> DBRestClient::start(ns::URLRequest request, Completion completion, ns::Value::Dictionary userInfo)
{
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    auto dbRequest = DBRequest::initWithURLRequest(std::move(request), [weakSelf, completion](const std::shared_ptr<DBRequest>& finished) {
        if (auto self = weakSelf.lock())
            ((*self).*completion)(finished);
    });
    // Setting this after the start is in time, because the request delivers nothing before control
    // is back in the run loop. The handlers read the paths of their call from here.
    dbRequest->setUserInfo(std::move(userInfo));
    return dbRequest;
}

// Returns true when there is no request, after reporting the failure, so the caller only has to
// return. The delegate is called at once, inside the public method, and not later from the run
// loop. The session's delegate is not told, as this 401 does not come from the service.
bool DBRestClient::failUnlinked(const std::optional<ns::URLRequest>& request,
    void (DBRestClientDelegate::*fail)(DBRestClient&, const ns::Error&), ns::Value::Dictionary userInfo)
{
    if (request)
        return false;
    // The client's user was unlinked after the client was made: nothing can sign the call.
    userInfo.set("error", ns::Value("The account is not linked"));
    DBLogWarning("DropboxSDK: cannot make a request for an unlinked user");
    if (auto delegate = m_delegate.lock())
        ((*delegate).*fail)(*this, ns::Error(DBErrorDomain, 401, std::move(userInfo)));
    return true;
}

// The usual way to send a call that may run several times side by side: nothing is replaced, each
// request is its own entry in m_requests. A null result means the failure has already been
// reported, so a caller that uses the result must test it.
std::shared_ptr<DBRequest> DBRestClient::startTracked(std::optional<ns::URLRequest> request, Failure fail, Completion completion,
    ns::Value::Dictionary userInfo)
{
    if (failUnlinked(request, fail, userInfo))
        return nullptr;
    auto started = start(std::move(*request), completion, std::move(userInfo));
    m_requests.insert(started);
    return started;
}

std::optional<DBMetadata> DBRestClient::metadataFromReply(const std::shared_ptr<DBRequest>& request) const
{
    // A 200 reply whose body is not a JSON object is a failure (1004), never an empty success.
    auto reply = request->parseResponseAsType(ns::Value::Type::Dictionary);
    if (!reply)
        return std::nullopt;
    return DBMetadata::initWithDictionary(*reply);
}

// Common ending of the simple calls. The request is untracked before the delegate is called, so a
// delegate asking for requestCount() no longer sees it. On std::nullopt the failure has been
// reported; reading error() there is valid because parseResponseAsType sets an error whenever it
// gives no value.
std::optional<ns::Value> DBRestClient::replyOrFail(const std::shared_ptr<DBRequest>& request, ns::Value::Type type, Failure fail)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    auto reply = request->parseResponseAsType(type);
    if (!reply) {
        checkForAuthenticationFailure(request);
        if (delegate)
            ((*delegate).*fail)(*this, *request->error());
    }
    return reply;
}

std::optional<DBMetadata> DBRestClient::metadataOrFail(const std::shared_ptr<DBRequest>& request, Failure fail)
{
    auto reply = replyOrFail(request, ns::Value::Type::Dictionary, fail);
    if (!reply)
        return std::nullopt;
    return DBMetadata::initWithDictionary(*reply);
}

// MARK: - Metadata and delta

void DBRestClient::loadMetadata(const std::string& path, ns::Value::Dictionary params)
{
    // The path goes into the URL and is not sent as a parameter, so it is added only to this copy.
    // The handlers and the error then have both the path and the hash or rev that was asked for.
    ns::Value::Dictionary userInfo = params;
    userInfo.set("path", ns::Value(path));
    auto request = requestWithHost(kDBDropboxAPIHost(), "/metadata/" + m_root + path, params);
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadMetadataFailedWithError, &DBRestClient::requestDidLoadMetadata,
        std::move(userInfo));
}

// The hash is the one from an earlier listing of the folder. If nothing has changed the service
// can answer 304 without a body, which requestDidLoadMetadata turns into the "unchanged" call.
// Without a hash the full listing is asked for.
void DBRestClient::loadMetadataWithHash(const std::string& path, const std::optional<std::string>& hash)
{
    ns::Value::Dictionary params;
    if (hash)
        params.set("hash", ns::Value(*hash));
    loadMetadata(path, std::move(params));
}

void DBRestClient::loadMetadataAtRev(const std::string& path, const std::optional<std::string>& rev)
{
    ns::Value::Dictionary params;
    if (rev)
        params.set("rev", ns::Value(*rev));
    loadMetadata(path, std::move(params));
}

void DBRestClient::requestDidLoadMetadata(const std::shared_ptr<DBRequest>& request)
{
    // Tested before the error, so an unchanged folder is reported as such even where the request
    // treats a status other than 200 as an error. There is no body to parse in this case.
    if (request->statusCode() == 304) {
        untrack(request);
        if (auto delegate = m_delegate.lock())
            delegate->restClientMetadataUnchangedAtPath(*this, stringOf(request->userInfo()["path"]));
        return;
    }
    if (request->error()) {
        untrack(request);
        checkForAuthenticationFailure(request);
        if (auto delegate = m_delegate.lock())
            delegate->restClientLoadMetadataFailedWithError(*this, *request->error());
        return;
    }
    // Large listings are parsed off this thread. The request stays tracked until the result is
    // delivered here, so cancelAllRequests (or the client going away) still wins.
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    auto loop = ns::RunLoop::currentShared();
    // A copy, so the worker reads bytes of its own and does not touch the request's data from
    // another thread.
    auto body = request->resultData();
    // The worker hands the request straight back, so it is never released off this thread. Not
    // BackgroundTask::start: the answer goes to the loop the client runs on, not always the main one.
    ns::BackgroundTask::run("DBMetadataParser", [weakSelf, loop, request, body = std::move(body)]() mutable {
        DBJsonParser parser;
        auto reply = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        std::optional<DBMetadata> metadata;
        if (reply)
            metadata = DBMetadata::initWithDictionary(*reply);
        loop->perform([weakSelf, request = std::move(request), metadata = std::move(metadata)]() mutable {
            if (auto self = weakSelf.lock())
                self->didParseMetadata(request, std::move(metadata));
        });
    });
}

void DBRestClient::didParseMetadata(const std::shared_ptr<DBRequest>& request, std::optional<DBMetadata> metadata)
{
    // The request serves as the ticket for its result: cancelAllRequests takes it out of the set,
    // and a result that arrives afterwards finds nothing to erase.
    if (!m_requests.erase(request))
        return; // cancelled meanwhile
    auto delegate = m_delegate.lock();
    if (metadata) {
        if (delegate)
            delegate->restClientLoadedMetadata(*this, *metadata);
        return;
    }
    // The reply had no error of its own, only a body that could not be read as metadata, so the
    // error for the delegate is made here with the userInfo of the request.
    DBLogWarning("DropboxSDK: error parsing metadata");
    if (delegate)
        delegate->restClientLoadMetadataFailedWithError(*this, ns::Error(DBErrorDomain, DBErrorInvalidResponse, request->userInfo()));
}

// Without a cursor the service starts from the beginning. Each result brings a new cursor for the
// next call; while has_more is true the delegate is expected to call again with it at once.
void DBRestClient::loadDelta(const std::optional<std::string>& cursor)
{
    ns::Value::Dictionary params;
    if (cursor)
        params.set("cursor", ns::Value(*cursor));
    auto request = requestWithHost(kDBDropboxAPIHost(), "/delta", params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadDeltaFailedWithError, &DBRestClient::requestDidLoadDelta,
        std::move(params));
}

void DBRestClient::requestDidLoadDelta(const std::shared_ptr<DBRequest>& request)
{
    if (request->error()) {
        untrack(request);
        checkForAuthenticationFailure(request);
        if (auto delegate = m_delegate.lock())
            delegate->restClientLoadDeltaFailedWithError(*this, *request->error());
        return;
    }
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    auto loop = ns::RunLoop::currentShared();
    auto body = request->resultData();
    ns::BackgroundTask::run("DBDeltaParser", [weakSelf, loop, request, body = std::move(body)]() mutable {
        DBJsonParser parser;
        auto reply = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        loop->perform([weakSelf, request = std::move(request), reply = std::move(reply)]() mutable {
            if (auto self = weakSelf.lock())
                self->didParseDelta(request, std::move(reply));
        });
    });
}

void DBRestClient::didParseDelta(const std::shared_ptr<DBRequest>& request, std::optional<ns::Value> reply)
{
    if (!m_requests.erase(request))
        return;
    auto delegate = m_delegate.lock();
    // Valid JSON is not enough: an array or a plain number at the top level is a failure too,
    // because the fields below are looked up by name.
    if (!reply || !reply->isDictionary()) {
        DBLogWarning("DropboxSDK: error parsing metadata");
        if (delegate)
            delegate->restClientLoadDeltaFailedWithError(*this, ns::Error(DBErrorDomain, DBErrorInvalidResponse, request->userInfo()));
        return;
    }
    std::vector<DBDeltaEntry> entries;
    // A reply whose "entries" is missing or not an array counts as a success with no entries, and
    // an item that gives no DBDeltaEntry is left out. The cursor, reset and has_more of the reply
    // are delivered in both cases.
    if ((*reply)["entries"].isArray()) {
        for (const auto& item : (*reply)["entries"].asArray()) {
            if (auto entry = DBDeltaEntry::initWithArray(item))
                entries.push_back(std::move(*entry));
        }
    }
    if (delegate) {
        delegate->restClientLoadedDeltaEntriesResetCursorHasMore(*this, entries, (*reply)["reset"].toBool(), stringOf((*reply)["cursor"]),
            (*reply)["has_more"].toBool());
    }
}

// MARK: - Downloads

void DBRestClient::loadFile(const std::string& path, const std::optional<std::string>& rev, const std::string& destPath)
{
    ns::Value::Dictionary params;
    if (rev)
        params.set("rev", ns::Value(*rev));
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) }, { "destinationPath", ns::Value(destPath) } };
    if (rev)
        userInfo.set("rev", ns::Value(*rev));
    auto request = requestWithHost(kDBDropboxAPIContentHost(), "/files/" + m_root + path, params);
    // Comes before supersede, so a call that cannot be signed does not end a download of the same
    // path that is already running.
    if (failUnlinked(request, &DBRestClientDelegate::restClientLoadFileFailedWithError, userInfo))
        return;
    // The key is the path alone. A load of another revision, or to another local file, replaces
    // the running load of the same path too.
    supersede(m_loadRequests, path, &DBRestClientDelegate::restClientLoadFileFailedWithError);
    auto dbRequest = start(std::move(*request), &DBRestClient::requestDidLoadFile, std::move(userInfo));
    // Must be set before control returns to the run loop, or the first bytes would be collected in
    // memory instead of going to a file.
    dbRequest->setResultFilename(destPath);
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    dbRequest->setDownloadProgressCallback([weakSelf](const std::shared_ptr<DBRequest>& r) {
        if (auto self = weakSelf.lock())
            self->requestLoadProgress(r);
    });
    m_loadRequests[path] = dbRequest;
}

// Progress is reported under the local destination file, not under the service's path that keys
// m_loadRequests.
void DBRestClient::requestLoadProgress(const std::shared_ptr<DBRequest>& request)
{
    if (auto delegate = m_delegate.lock())
        delegate->restClientLoadProgressForFile(*this, request->downloadProgress(), request->resultFilename());
}

void DBRestClient::requestDidLoadFile(const std::shared_ptr<DBRequest>& request)
{
    std::string path = stringOf(request->userInfo()["path"]);
    // Removes the entry only if it is this very request, so a newer load stored under the same
    // path stays tracked.
    if (auto found = m_loadRequests.find(path); found != m_loadRequests.end() && found->second == request)
        m_loadRequests.erase(found);
    auto delegate = m_delegate.lock();
    if (request->error()) {
        checkForAuthenticationFailure(request);
        if (delegate)
            delegate->restClientLoadFileFailedWithError(*this, *request->error());
        return;
    }
    if (!delegate)
        return;
    // The file is in place by now, so the missing pieces do not turn the load into a failure: no
    // Content-Type gives an empty string, and a reply without the metadata header gives no
    // metadata.
    std::string contentType = request->response() ? request->response()->valueForHTTPHeaderField("Content-Type").value_or("") : "";
    std::optional<DBMetadata> metadata;
    if (request->xDropboxMetadataJSON())
        metadata = DBMetadata::initWithDictionary(*request->xDropboxMetadataJSON());
    delegate->restClientLoadedFileContentTypeMetadata(*this, request->resultFilename(), contentType, metadata);
}

void DBRestClient::loadThumbnail(const std::string& path, const std::string& size, const std::string& destPath)
{
    // A name that is only the extension ("/.gif") is not taken for an image of that type.
    std::string format = "JPEG";
    // Compares the last four characters in upper case. "/a.gif" has six characters, so ".GIF" is
    // found and PNG is asked for; "/.gif" has five and stays with JPEG. A name such as "/a.jpeg"
    // matches neither extension and gives JPEG as well.
    if (path.size() > 5) {
        std::string extension = path.substr(path.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (extension == ".PNG" || extension == ".GIF")
            format = "PNG";
    }
    ns::Value::Dictionary params { { "format", ns::Value(format) } };
    if (!size.empty())
        params.set("size", ns::Value(size));
    // The size is kept here even when it is empty and was not sent, because
    // requestDidLoadThumbnail rebuilds the key from path and size. For "/a.png" without a size
    // both sides must arrive at "/a.png##".
    ns::Value::Dictionary userInfo { { "root", ns::Value(m_root) }, { "path", ns::Value(path) }, { "destinationPath", ns::Value(destPath) },
        { "size", ns::Value(size) } };
    auto request = requestWithHost(kDBDropboxAPIContentHost(), "/thumbnails/" + m_root + path, params);
    if (failUnlinked(request, &DBRestClientDelegate::restClientLoadThumbnailFailedWithError, userInfo))
        return;
    // With the size in the key, thumbnails of one image in several sizes load side by side. Only a
    // second load of the same path and size replaces the first.
    std::string key = path + "##" + size;
    supersede(m_imageLoadRequests, key, &DBRestClientDelegate::restClientLoadThumbnailFailedWithError);
    auto dbRequest = start(std::move(*request), &DBRestClient::requestDidLoadThumbnail, std::move(userInfo));
    dbRequest->setResultFilename(destPath);
    m_imageLoadRequests[key] = dbRequest;
}

void DBRestClient::requestDidLoadThumbnail(const std::shared_ptr<DBRequest>& request)
{
    std::string key = stringOf(request->userInfo()["path"]) + "##" + stringOf(request->userInfo()["size"]);
    if (auto found = m_imageLoadRequests.find(key); found != m_imageLoadRequests.end() && found->second == request)
        m_imageLoadRequests.erase(found);
    auto delegate = m_delegate.lock();
    if (request->error()) {
        checkForAuthenticationFailure(request);
        if (delegate)
            delegate->restClientLoadThumbnailFailedWithError(*this, *request->error());
        return;
    }
    std::optional<DBMetadata> metadata;
    if (request->xDropboxMetadataJSON())
        metadata = DBMetadata::initWithDictionary(*request->xDropboxMetadataJSON());
    if (delegate)
        delegate->restClientLoadedThumbnailMetadata(*this, request->resultFilename(), metadata);
}

// MARK: - File operations

void DBRestClient::loadRevisionsForFile(const std::string& path, long limit)
{
    ns::Value::Dictionary params { { "rev_limit", ns::Value(std::to_string(limit)) } };
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) }, { "limit", ns::Value(static_cast<std::int64_t>(limit)) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/revisions/" + m_root + path, params);
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadRevisionsFailedWithError, &DBRestClient::requestDidLoadRevisions,
        std::move(userInfo));
}

void DBRestClient::requestDidLoadRevisions(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    auto reply = request->parseResponseAsType(ns::Value::Type::Array);
    if (!reply) {
        if (delegate)
            delegate->restClientLoadRevisionsFailedWithError(*this, *request->error());
        return;
    }
    std::vector<DBMetadata> revisions;
    // Items that give no metadata are left out, so the list can be shorter than the reply. A reply
    // with none that can be read is still a success with an empty list.
    for (const auto& item : reply->asArray()) {
        if (auto metadata = DBMetadata::initWithDictionary(item))
            revisions.push_back(std::move(*metadata));
    }
    if (delegate)
        delegate->restClientLoadedRevisionsForFile(*this, revisions, stringOf(request->userInfo()["path"]));
}

void DBRestClient::restoreFile(const std::string& path, const std::string& rev)
{
    ns::Value::Dictionary params { { "rev", ns::Value(rev) } };
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) }, { "rev", ns::Value(rev) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/restore/" + m_root + path, params);
    startTracked(std::move(request), &DBRestClientDelegate::restClientRestoreFileFailedWithError, &DBRestClient::requestDidRestoreFile,
        std::move(userInfo));
}

void DBRestClient::requestDidRestoreFile(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    auto metadata = metadataFromReply(request);
    if (!metadata) {
        if (delegate)
            delegate->restClientRestoreFileFailedWithError(*this, *request->error());
        return;
    }
    if (delegate)
        delegate->restClientRestoredFile(*this, *metadata);
}

void DBRestClient::moveFrom(const std::string& fromPath, const std::string& toPath)
{
    // Both paths travel as parameters and not in the URL, so the root has to be a parameter too.
    // The same dictionary then serves as userInfo, which is why requestDidMovePath can read
    // "from_path" back.
    ns::Value::Dictionary params { { "root", ns::Value(m_root) }, { "from_path", ns::Value(fromPath) }, { "to_path", ns::Value(toPath) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/fileops/move", params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientMovePathFailedWithError, &DBRestClient::requestDidMovePath,
        std::move(params));
}

void DBRestClient::requestDidMovePath(const std::shared_ptr<DBRequest>& request)
{
    auto metadata = metadataOrFail(request, &DBRestClientDelegate::restClientMovePathFailedWithError);
    if (!metadata)
        return;
    // The metadata describes the item at its new place. The old path is not taken from it but from
    // the parameters of the call.
    if (auto delegate = m_delegate.lock())
        delegate->restClientMovedPathTo(*this, stringOf(request->userInfo()["from_path"]), *metadata);
}

// Works like moveFrom with another operation of the service, and relies in the same way on the
// parameters being the userInfo.
void DBRestClient::copyFrom(const std::string& fromPath, const std::string& toPath)
{
    ns::Value::Dictionary params { { "root", ns::Value(m_root) }, { "from_path", ns::Value(fromPath) }, { "to_path", ns::Value(toPath) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/fileops/copy", params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientCopyPathFailedWithError, &DBRestClient::requestDidCopyPath,
        std::move(params));
}

void DBRestClient::requestDidCopyPath(const std::shared_ptr<DBRequest>& request)
{
    auto metadata = metadataOrFail(request, &DBRestClientDelegate::restClientCopyPathFailedWithError);
    if (!metadata)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientCopiedPathTo(*this, stringOf(request->userInfo()["from_path"]), *metadata);
}

void DBRestClient::createCopyRef(const std::string& path)
{
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/copy_ref/" + m_root + path, {}, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientCreateCopyRefFailedWithError, &DBRestClient::requestDidCreateCopyRef,
        std::move(userInfo));
}

void DBRestClient::requestDidCreateCopyRef(const std::shared_ptr<DBRequest>& request)
{
    // This reply is a plain object with a "copy_ref" field and no file metadata, so the handler
    // stops at the JSON type check. A reply without that field hands an empty string to the
    // delegate.
    auto reply = replyOrFail(request, ns::Value::Type::Dictionary, &DBRestClientDelegate::restClientCreateCopyRefFailedWithError);
    if (!reply)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientCreatedCopyRef(*this, stringOf((*reply)["copy_ref"]));
}

void DBRestClient::copyFromRef(const std::string& copyRef, const std::string& toPath)
{
    // The reference stands in for "from_path", which is what sets this call apart from copyFrom.
    // requestDidCopyFromRef needs it under the same key in userInfo.
    ns::Value::Dictionary params { { "from_copy_ref", ns::Value(copyRef) }, { "root", ns::Value(m_root) },
        { "to_path", ns::Value(toPath) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/fileops/copy/", params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientCopyFromRefFailedWithError, &DBRestClient::requestDidCopyFromRef,
        std::move(params));
}

void DBRestClient::requestDidCopyFromRef(const std::shared_ptr<DBRequest>& request)
{
    auto metadata = metadataOrFail(request, &DBRestClientDelegate::restClientCopyFromRefFailedWithError);
    if (!metadata)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientCopiedRefTo(*this, stringOf(request->userInfo()["from_copy_ref"]), *metadata);
}

void DBRestClient::deletePath(const std::string& path)
{
    ns::Value::Dictionary params { { "root", ns::Value(m_root) }, { "path", ns::Value(path) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/fileops/delete", params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientDeletePathFailedWithError, &DBRestClient::requestDidDeletePath,
        std::move(params));
}

void DBRestClient::requestDidDeletePath(const std::shared_ptr<DBRequest>& request)
{
    // The metadata only shows that the service answered with a readable reply. The path given to
    // the delegate is the one the caller asked to delete.
    if (!metadataOrFail(request, &DBRestClientDelegate::restClientDeletePathFailedWithError))
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientDeletedPath(*this, stringOf(request->userInfo()["path"]));
}

void DBRestClient::createFolder(const std::string& path)
{
    ns::Value::Dictionary params { { "root", ns::Value(m_root) }, { "path", ns::Value(path) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/fileops/create_folder", params, "POST");
    // The result is null for an unlinked user, whose failure has been reported by then. A 403
    // means the folder is there already: the delegate still gets the failure, but the log does not
    // treat it as a warning. Setting the status after the start is in time, as no reply is handled
    // before the run loop runs.
    if (auto started = startTracked(std::move(request), &DBRestClientDelegate::restClientCreateFolderFailedWithError,
            &DBRestClient::requestDidCreateDirectory, std::move(params)))
        started->setExpectedErrorStatus(403);
}

void DBRestClient::requestDidCreateDirectory(const std::shared_ptr<DBRequest>& request)
{
    auto metadata = metadataOrFail(request, &DBRestClientDelegate::restClientCreateFolderFailedWithError);
    if (!metadata)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientCreatedFolder(*this, *metadata);
}

void DBRestClient::loadAccountInfo()
{
    ns::Value::Dictionary userInfo { { "root", ns::Value(m_root) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/account/info", {});
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadAccountInfoFailedWithError,
        &DBRestClient::requestDidLoadAccountInfo, std::move(userInfo));
}

void DBRestClient::requestDidLoadAccountInfo(const std::shared_ptr<DBRequest>& request)
{
    auto reply = replyOrFail(request, ns::Value::Type::Dictionary, &DBRestClientDelegate::restClientLoadAccountInfoFailedWithError);
    if (!reply)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientLoadedAccountInfo(*this, DBAccountInfo::initWithDictionary(reply->asDictionary()));
}

void DBRestClient::searchPath(const std::string& path, const std::string& keyword)
{
    // The service calls the search text "query", while userInfo keeps it as "keyword". The handler
    // reads it from userInfo, so the two names must not be mixed up.
    ns::Value::Dictionary params { { "query", ns::Value(keyword) } };
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) }, { "keyword", ns::Value(keyword) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/search/" + m_root + path, params);
    startTracked(std::move(request), &DBRestClientDelegate::restClientSearchFailedWithError, &DBRestClient::requestDidLoadSearchResults,
        std::move(userInfo));
}

void DBRestClient::requestDidLoadSearchResults(const std::shared_ptr<DBRequest>& request)
{
    auto reply = replyOrFail(request, ns::Value::Type::Array, &DBRestClientDelegate::restClientSearchFailedWithError);
    if (!reply)
        return;
    std::vector<DBMetadata> results;
    for (const auto& item : reply->asArray()) {
        if (auto metadata = DBMetadata::initWithDictionary(item))
            results.push_back(std::move(*metadata));
    }
    // Path and keyword are handed back with the results, so a delegate with several searches under
    // way can tell which one this answers.
    if (auto delegate = m_delegate.lock())
        delegate->restClientLoadedSearchResultsForPathKeyword(*this, results, stringOf(request->userInfo()["path"]),
            stringOf(request->userInfo()["keyword"]));
}

void DBRestClient::loadSharableLinkForFile(const std::string& path, bool shortUrl)
{
    ns::Value::Dictionary params { { "short_url", ns::Value(shortUrl ? "true" : "false") } };
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/shares/" + m_root + path, params);
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadSharableLinkFailedWithError,
        &DBRestClient::requestDidLoadSharableLink, std::move(userInfo));
}

void DBRestClient::requestDidLoadSharableLink(const std::shared_ptr<DBRequest>& request)
{
    auto reply = replyOrFail(request, ns::Value::Type::Dictionary, &DBRestClientDelegate::restClientLoadSharableLinkFailedWithError);
    if (!reply)
        return;
    // A reply object without a string "url" still counts as a success and gives an empty link, so
    // the receiver should test for that before using it.
    if (auto delegate = m_delegate.lock())
        delegate->restClientLoadedSharableLinkForFile(*this, stringOf((*reply)["url"]), stringOf(request->userInfo()["path"]));
}

void DBRestClient::loadStreamableURLForFile(const std::string& path)
{
    ns::Value::Dictionary userInfo { { "path", ns::Value(path) } };
    auto request = requestWithHost(kDBDropboxAPIHost(), "/media/" + m_root + path, {});
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadStreamableURLFailedWithError,
        &DBRestClient::requestDidLoadStreamableURL, std::move(userInfo));
}

void DBRestClient::requestDidLoadStreamableURL(const std::shared_ptr<DBRequest>& request)
{
    auto reply = replyOrFail(request, ns::Value::Type::Dictionary, &DBRestClientDelegate::restClientLoadStreamableURLFailedWithError);
    if (!reply)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->restClientLoadedStreamableURLForFile(*this, stringOf((*reply)["url"]), stringOf(request->userInfo()["path"]));
}

// MARK: - Uploads

std::string DBRestClient::signatureForParams(const std::vector<MPURLRequestParameter>& params, const std::string& url) const
{
    // Needs a linked user: the store is used below without a check. Both callers return early when
    // credentialStore() gives null.
    auto store = credentialStore();
    auto sorted = params;
    // OAuth signs the parameters in sorted order. requestForParams sorts the same list with the
    // same comparison, so the text that is signed and the query that is sent agree.
    std::stable_sort(sorted.begin(), sorted.end());
    std::string text = MPURLRequestParameter::parameterStringForParameters(sorted);
    MPOAuthURLRequest oauthRequest(url, sorted);
    oauthRequest.setHTTPMethod("POST");
    return MPOAuthSignatureParameter(text, store->signingKey(), oauthRequest, store->signatureMethod()).URLEncodedParameterString();
}

// Puts the parameters into the query string because the body is taken up by the bytes of the file.
// The signature is appended last and is not among the sorted parameters, since it cannot cover
// itself. The method must stay the "POST" that signatureForParams signed.
ns::URLRequest DBRestClient::requestForParams(const std::vector<MPURLRequestParameter>& params, const std::string& urlString,
    const std::string& signature) const
{
    auto sorted = params;
    std::stable_sort(sorted.begin(), sorted.end());
    std::string query = MPURLRequestParameter::parameterStringForParameters(sorted) + "&" + signature;
    ns::URLRequest request(*ns::URL::URLWithString(urlString + "?" + query));
    request.setHTTPMethod("POST");
    return request;
}

// With overwrite off, an upload to a name that is taken is stored under another one, such as "name
// (1).ext". A parent revision names the version the new content is based on.
void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath, const std::optional<std::string>& parentRev,
    const std::string& fromPath)
{
    ns::Value::Dictionary params { { "overwrite", ns::Value("false") } };
    if (parentRev)
        params.set("parent_rev", ns::Value(*parentRev));
    uploadFileWithParams(filename, toPath, fromPath, params);
}

// Sends neither "overwrite" nor "parent_rev" and so leaves the treatment of an existing file to
// the service's own default.
void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath)
{
    uploadFileWithParams(filename, toPath, fromPath, {});
}

// Does all checks and the signing first, then hands over to listBeforeUpload. From there the path
// is: list the destination folder, send the file in sendUpload, and, only when the reply was lost,
// list the folder again in checkUpload. Each stage replaces the one before under destPath in
// m_uploadRequests.
void DBRestClient::uploadFileWithParams(const std::string& filename, const std::string& toPath, const std::string& fromPath,
    const ns::Value::Dictionary& params)
{
    std::string destPath = appendPathComponent(toPath, filename);
    ns::Value::Dictionary userInfo { { "sourcePath", ns::Value(fromPath) }, { "destinationPath", ns::Value(destPath) } };
    auto& files = ns::FileManager::defaultManager();
    bool isDirectory = false;
    bool exists = files.fileExistsAtPath(fromPath, isDirectory);
    std::uint64_t size = 0;
    bool readable = false;
    if (exists && !isDirectory) {
        auto attributes = files.attributesOfItemAtPath(fromPath);
        // A file can exist and have attributes and still not be readable for this process, so the
        // access test is needed as well.
        readable = attributes.ok() && ::access(fromPath.c_str(), R_OK) == 0;
        if (attributes.ok())
            size = attributes->size;
    }
    // Reported at once, inside this call, and before supersede: a bad source path does not end an
    // upload to the same destination that is already running. A folder gives
    // DBErrorIllegalFileType, and a file that is missing or cannot be read gives
    // DBErrorFileNotFound.
    if (!readable) {
        int code = isDirectory ? DBErrorIllegalFileType : DBErrorFileNotFound;
        DBLogWarning(
            std::string("DropboxSDK: ") + (isDirectory ? "Unable to upload folders" : "File does not exist") + " (" + fromPath + ")");
        if (auto delegate = m_delegate.lock())
            delegate->restClientUploadFileFailedWithError(*this, ns::Error(DBErrorDomain, code, userInfo));
        return;
    }
    auto store = credentialStore();
    // This request is signed here and not by requestWithHost, so the missing store is checked
    // directly. The std::nullopt passed on stands for the request that could not be made.
    if (!store) {
        (void)failUnlinked(std::nullopt, &DBRestClientDelegate::restClientUploadFileFailedWithError, userInfo);
        return;
    }
    std::string url = urlFor(kDBDropboxAPIContentHost(), "/files_put/" + m_root + destPath);
    auto list = store->oauthParameters();
    auto callerParameters = MPURLRequestParameter::parametersFromDictionary(params);
    list.insert(list.end(), callerParameters.begin(), callerParameters.end());
    auto request = requestForParams(list, url, signatureForParams(list, url));
    // Serves a second purpose after a lost reply: didCheckUpload reads this header back as the
    // size of the file it looks for.
    request.setValue(std::to_string(size), "Content-Length");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBodyFile(fromPath);

    // Comes after everything that can refuse the call. It frees the key, and the listing started
    // next takes it.
    supersede(m_uploadRequests, destPath, &DBRestClientDelegate::restClientUploadFileFailedWithError);
    listBeforeUpload(std::move(request), std::move(userInfo));
}

// Tells apart "nothing was there" and "not known". An empty set lets a later check accept a
// matching file, while std::nullopt rules that check out, because an old file could not be told
// from the new one.
DBRestClient::FolderFiles DBRestClient::filesListedBy(const std::shared_ptr<DBRequest>& listing) const
{
    if (!listing)
        return std::nullopt;
    // No such folder yet: nothing was there.
    if (const auto& error = listing->error(); error && error->domain() == DBErrorDomain && error->code() == 404)
        return std::set<std::string> {};
    auto folder = metadataFromReply(listing);
    // A path that turns out to be a file, or a reply without contents, says nothing about the
    // folder's files, so the answer is "not known" and not an empty set.
    if (!folder || !folder->isDirectory() || !folder->contents())
        return std::nullopt;
    std::set<std::string> files;
    for (const auto& entry : *folder->contents())
        files.insert(folderFileKey(entry));
    return files;
}

void DBRestClient::listBeforeUpload(ns::URLRequest upload, ns::Value::Dictionary userInfo)
{
    std::string destPath = stringOf(userInfo["destinationPath"]);
    auto listing = requestWithHost(kDBDropboxAPIHost(), "/metadata/" + m_root + parentFolder(destPath), {});
    // The listing only helps to recover from a lost reply, so the upload goes ahead without it.
    // The null pointer makes filesListedBy answer "not known".
    if (!listing) {
        sendUpload(upload, userInfo, nullptr);
        return;
    }
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    // Created directly and not through start(), because the completion has to carry the signed
    // upload and its userInfo along. It runs sendUpload whatever the listing's outcome, so a
    // failed listing does not stop the upload.
    auto request = DBRequest::initWithURLRequest(std::move(*listing),
        [weakSelf, upload = std::move(upload), userInfo](const std::shared_ptr<DBRequest>& finished) {
            if (auto self = weakSelf.lock())
                self->sendUpload(upload, userInfo, finished);
        });
    // The listing carries the upload's userInfo, so if a newer upload supersedes it at this stage
    // the delegate gets an error with the source and destination paths.
    request->setUserInfo(userInfo);
    // A folder not made yet is the usual answer before a first upload: nothing was there.
    request->setExpectedErrorStatus(404);
    // Tracked under the destination like the upload itself: cancelling the upload cancels it.
    m_uploadRequests[destPath] = request;
}

void DBRestClient::sendUpload(const ns::URLRequest& upload, const ns::Value::Dictionary& userInfo,
    const std::shared_ptr<DBRequest>& listing)
{
    std::string destPath = stringOf(userInfo["destinationPath"]);
    // The listing gives up the key that the upload takes at the end of this method. The comparison
    // leaves the entry of another request alone.
    if (auto found = m_uploadRequests.find(destPath); found != m_uploadRequests.end() && found->second == listing)
        m_uploadRequests.erase(found);
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    // The listing is turned into a set of files here and kept in the completion, to be compared
    // with the folder after the upload if its reply is lost.
    auto request = DBRequest::initWithURLRequest(upload,
        [weakSelf, filesBefore = filesListedBy(listing)](const std::shared_ptr<DBRequest>& finished) {
            if (auto self = weakSelf.lock())
                self->requestDidUploadFile(finished, filesBefore);
        });
    request->setUserInfo(userInfo);
    request->setUploadProgressCallback([weakSelf](const std::shared_ptr<DBRequest>& r) {
        if (auto self = weakSelf.lock())
            self->requestUploadProgress(r);
    });
    m_uploadRequests[destPath] = request;
}

void DBRestClient::requestUploadProgress(const std::shared_ptr<DBRequest>& request)
{
    if (auto delegate = m_delegate.lock())
        delegate->restClientUploadProgressForFileFrom(*this, request->uploadProgress(), stringOf(request->userInfo()["destinationPath"]),
            stringOf(request->userInfo()["sourcePath"]));
}

void DBRestClient::requestDidUploadFile(const std::shared_ptr<DBRequest>& request, const FolderFiles& filesBefore)
{
    std::string destPath = stringOf(request->userInfo()["destinationPath"]);
    if (auto found = m_uploadRequests.find(destPath); found != m_uploadRequests.end() && found->second == request)
        m_uploadRequests.erase(found);
    auto metadata = metadataFromReply(request);
    if (metadata) {
        uploadSucceeded(request, *metadata);
        return;
    }
    // A status other than 200 is the service's own word that nothing was stored; a reply that
    // never arrived whole, or did not read, says nothing either way.
    const ns::Error& error = *request->error();
    // A 403 arrives as code 403 in DBErrorDomain, so the service has refused and the upload fails
    // at once. An error of another domain without a response leaves statusCode() at 0, and a 200
    // with an unreadable body gives DBErrorInvalidResponse; both leave it open whether the file
    // was stored, and go to checkUpload if the earlier listing is known. A status of 300 or more
    // settles it even when the connection broke off later.
    bool serviceAnswered = error.domain() == DBErrorDomain && error.code() != DBErrorGenericError && error.code() != DBErrorInvalidResponse;
    // Without the folder's files from before the upload, no file found now could be told from
    // one that was there already: the upload failed.
    if (serviceAnswered || request->statusCode() >= 300 || !filesBefore)
        uploadFailed(request);
    else
        checkUpload(request, filesBefore);
}

// The metadata may name another path than the requested destination, when the service stored the
// file as "name (1).ext". The delegate gets both and should take the real place from the metadata.
void DBRestClient::uploadSucceeded(const std::shared_ptr<DBRequest>& upload, const DBMetadata& metadata)
{
    if (auto delegate = m_delegate.lock()) {
        delegate->restClientUploadedFileFromMetadata(*this, stringOf(upload->userInfo()["destinationPath"]),
            stringOf(upload->userInfo()["sourcePath"]), metadata);
    }
}

// Reports the error of the upload itself, also when a check followed. It must only be called for a
// request that has an error, as the optional is dereferenced.
void DBRestClient::uploadFailed(const std::shared_ptr<DBRequest>& upload)
{
    checkForAuthenticationFailure(upload);
    if (auto delegate = m_delegate.lock())
        delegate->restClientUploadFileFailedWithError(*this, *upload->error());
}

void DBRestClient::checkUpload(const std::shared_ptr<DBRequest>& upload, const FolderFiles& filesBefore)
{
    std::string destPath = stringOf(upload->userInfo()["destinationPath"]);
    auto request = requestWithHost(kDBDropboxAPIHost(), "/metadata/" + m_root + parentFolder(destPath), {});
    // Without a second listing nothing more can be found out, so the error that brought the upload
    // here stands.
    if (!request) {
        uploadFailed(upload);
        return;
    }
    std::weak_ptr<DBRestClient> weakSelf = weak_from_this();
    // The captured pointer keeps the finished upload alive during the check, as it is no longer in
    // the map. didCheckUpload needs its paths, its Content-Length header and its error.
    auto check
        = DBRequest::initWithURLRequest(std::move(*request), [weakSelf, upload, filesBefore](const std::shared_ptr<DBRequest>& finished) {
              if (auto self = weakSelf.lock())
                  self->didCheckUpload(upload, finished, filesBefore);
          });
    check->setUserInfo(upload->userInfo());
    // Stored under the destination once more, so cancelFileUpload and a newer upload to the same
    // path also reach the check.
    m_uploadRequests[destPath] = check;
}

void DBRestClient::didCheckUpload(const std::shared_ptr<DBRequest>& upload, const std::shared_ptr<DBRequest>& check,
    const FolderFiles& filesBefore)
{
    std::string destPath = stringOf(upload->userInfo()["destinationPath"]);
    if (auto found = m_uploadRequests.find(destPath); found != m_uploadRequests.end() && found->second == check)
        m_uploadRequests.erase(found);
    auto folder = metadataFromReply(check);
    auto size = upload->request().valueForHTTPHeaderField("Content-Length");
    // With one of these pieces missing, no file in the folder can be shown to be this upload, and
    // the original failure is reported.
    if (!folder || !folder->contents() || !size || !filesBefore) {
        uploadFailed(upload);
        return;
    }
    // The names the service gives the upload: the destination's, or "name (n).ext" when taken.
    // A file of such a name and the upload's size is this upload's only when the folder did not
    // hold it before the upload began (a backup made earlier in the same minute often has the
    // same size: stores grow by whole pages).
    auto slash = destPath.rfind('/');
    auto dot = destPath.rfind('.');
    // A dot before the last "/" belongs to a folder. In "/v1.2/backup" the dot is at 3 and the
    // slash at 5, so dot moves to the end at 12: the whole path is the stem and the extension is
    // empty.
    if (dot == std::string::npos || dot < slash)
        dot = destPath.size();
    // Names are compared without regard to case. The fixed locale keeps the result the same
    // whatever language the user has set.
    auto lower = [](std::string_view text) { return ns::lowercase(text, ns::Locale("en_US_POSIX")); };
    std::string stem = lower(destPath.substr(0, dot));
    std::string extension = lower(destPath.substr(dot));
    auto isUploadName = [&](const std::string& path) {
        std::string name = lower(path);
        if (name == stem + extension)
            return true;
        // The 4 stands for " (", at least one digit and ")". For stem "/a/note" and extension
        // ".txt", the name "/a/note (2).txt" has 15 characters, exactly 7 + 4 + 4, and passes. The
        // length test also keeps "()" out, since std::all_of below is true for an empty number.
        if (name.size() < stem.size() + extension.size() + 4 || name.rfind(stem + " (", 0) != 0
            || name.compare(name.size() - extension.size() - 1, std::string::npos, ")" + extension) != 0)
            return false;
        // Cuts out what stands between the brackets. In "/a/note (2).txt" it starts at 7 + 2 = 9
        // and is 15 - 4 - 1 - 7 - 2 = 1 character long, which gives "2". A name like "/a/note
        // (x).txt" gets this far and fails on the digits.
        std::string number = name.substr(stem.size() + 2, name.size() - extension.size() - 1 - stem.size() - 2);
        return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (const auto& entry : *folder->contents()) {
        // All conditions must hold. The key in filesBefore includes the revision, so a file
        // replaced by this upload counts as new: "/a/note.txt" with revision 6 is not found when
        // the earlier listing had revision 5.
        if (!entry.isDirectory() && !entry.isDeleted() && isUploadName(entry.path()) && std::to_string(entry.totalBytes()) == *size
            && !filesBefore->count(folderFileKey(entry))) {
            DBLogInfo("DropboxSDK: the upload to " + destPath + " was stored as " + entry.path() + " though its reply was lost");
            // The entry of the folder listing takes the place of the metadata that the lost reply
            // would have brought.
            uploadSucceeded(upload, entry);
            return;
        }
    }
    // No new file matches, so the delegate gets the error of the upload, not one about the check.
    uploadFailed(upload);
}

// Sends one piece of a large file, at most kChunkSize bytes from the given offset. The first call
// has no upload ID; the reply brings one, which the next calls and finally uploadFileFromUploadId
// pass on. The piece is read in full into memory before this method returns.
void DBRestClient::uploadFileChunk(const std::optional<std::string>& uploadId, std::uint64_t offset, const std::string& fromPath)
{
    ns::Value::Dictionary userInfo { { "offset", ns::Value(static_cast<std::int64_t>(offset)) }, { "fromPath", ns::Value(fromPath) } };
    if (uploadId)
        userInfo.set("upload_id", ns::Value(*uploadId));
    int fd = ::open(fromPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        auto delegate = m_delegate.lock();
        if (delegate)
            delegate->restClientUploadFileChunkFailedWithError(*this, ns::Error(DBErrorDomain, DBErrorFileNotFound, userInfo));
        else
            DBLogWarning("DropboxSDK: unable to read file in -[DBRestClient uploadFileChunk:offset:fromPath:] (fromPath=" + fromPath + ")");
        return;
    }
    std::vector<std::uint8_t> chunk(kChunkSize);
    std::size_t filled = 0;
    while (filled < chunk.size()) {
        // One pread may give fewer bytes than asked for, so the loop goes on behind what is
        // already there. An interrupted call is repeated, and at the end of the file pread gives 0
        // and the loop stops.
        ssize_t n = ::pread(fd, chunk.data() + filled, chunk.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The last piece of a file is usually shorter than the buffer. With 10 bytes left after the
    // offset, filled is 10, and the unused rest must not be sent.
    chunk.resize(filled);
    if (chunk.empty())
        DBLogWarning("DropboxSDK: did not read any data from file (fromPath=" + fromPath + ")");

    auto store = credentialStore();
    if (!store) {
        (void)failUnlinked(std::nullopt, &DBRestClientDelegate::restClientUploadFileChunkFailedWithError, userInfo);
        return;
    }
    ns::Value::Dictionary params { { "offset", ns::Value(std::to_string(offset)) } };
    if (uploadId)
        params.set("upload_id", ns::Value(*uploadId));
    std::string url = urlFor(kDBDropboxAPIContentHost(), "/chunked_upload");
    auto list = store->oauthParameters();
    auto callerParameters = MPURLRequestParameter::parametersFromDictionary(params);
    list.insert(list.end(), callerParameters.begin(), callerParameters.end());
    auto request = requestForParams(list, url, signatureForParams(list, url));
    request.setValue(std::to_string(chunk.size()), "Content-Length");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBody(std::move(chunk));
    // The unlinked case was handled above, so start() is used directly. The insert is essential:
    // m_requests is what keeps the request alive until its reply arrives.
    m_requests.insert(start(std::move(request), &DBRestClient::requestDidUploadChunk, std::move(userInfo)));
}

void DBRestClient::requestDidUploadChunk(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    auto reply = request->parseResponseAsType(ns::Value::Type::Dictionary);
    if (!reply) {
        if (delegate)
            delegate->restClientUploadFileChunkFailedWithError(*this, *request->error());
        return;
    }
    std::optional<ns::Date> expires;
    // The expiry is optional. Without a string here the chunk still counts as stored and the
    // delegate gets no date.
    if ((*reply)["expires"].isString())
        expires = DBMetadata::dateFromString((*reply)["expires"].asString());
    // Offset and ID come from the service's reply and not from a local count. The next call should
    // use this offset, as it says how much the service has really taken in.
    if (delegate)
        delegate->restClientUploadedFileChunkNewOffsetFromFileExpires(*this, stringOf((*reply)["upload_id"]),
            static_cast<std::uint64_t>(DBRecordValues::integer((*reply)["offset"])), stringOf(request->userInfo()["fromPath"]), expires);
}

// Turns the chunks collected under the upload ID into a file; no content is sent. The request is
// tracked in m_requests, so cancelFileUpload does not find it and two commits to the same path do
// not replace each other.
void DBRestClient::uploadFileFromUploadId(const std::string& filename, const std::string& toPath,
    const std::optional<std::string>& parentRev, const std::string& uploadId)
{
    ns::Value::Dictionary params { { "upload_id", ns::Value(uploadId) }, { "overwrite", ns::Value("false") } };
    if (parentRev)
        params.set("parent_rev", ns::Value(*parentRev));
    std::string folder = toPath;
    // An empty folder becomes "/" and "/docs" becomes "/docs/", while a folder that ends in "/"
    // stays as it is, so the name can simply be appended.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::string destPath = folder + filename;
    // The keys here are "destPath" and "uploadId", unlike the "destinationPath" of a whole-file
    // upload. requestDidUploadFromUploadId reads exactly these names.
    ns::Value::Dictionary userInfo { { "uploadId", ns::Value(uploadId) }, { "destPath", ns::Value(destPath) } };
    if (parentRev)
        userInfo.set("parentRev", ns::Value(*parentRev));
    auto request = requestWithHost(kDBDropboxAPIContentHost(), "/commit_chunked_upload/" + m_root + destPath, params, "POST");
    startTracked(std::move(request), &DBRestClientDelegate::restClientUploadFromUploadIdFailedWithError,
        &DBRestClient::requestDidUploadFromUploadId, std::move(userInfo));
}

void DBRestClient::requestDidUploadFromUploadId(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    auto metadata = metadataFromReply(request);
    if (!metadata) {
        if (delegate)
            delegate->restClientUploadFromUploadIdFailedWithError(*this, *request->error());
        return;
    }
    if (delegate)
        delegate->restClientUploadedFileFromUploadIdMetadata(*this, stringOf(request->userInfo()["destPath"]),
            stringOf(request->userInfo()["uploadId"]), *metadata);
}

// MARK: - The desktop token flow

namespace {

// "oauth_token=...&oauth_token_secret=...&uid=...": false on a malformed piece.
bool parseTokenReply(const std::string& text, std::string& token, std::string& secret, std::string* userId)
{
    // For "oauth_token=a&uid=7" the first piece ends at the "&" at 13 and the second starts at 14.
    // Empty text, a trailing "&" and a value with a second "=" are all malformed. Token and secret
    // may be partly filled by then, so a caller must not use them after false.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t amp = text.find('&', start);
        std::string piece = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos || piece.find('=', eq + 1) != std::string::npos) {
            DBLogWarning("DBRestClient+OSX: error parsing oauth result");
            return false;
        }
        std::string name = piece.substr(0, eq);
        std::string value = piece.substr(eq + 1);
        if (name == "oauth_token")
            token = value;
        else if (name == "oauth_token_secret")
            secret = value;
        else if (name == "uid") {
            // The reply with the request token has no use for a user ID, so that caller passes a
            // null pointer.
            if (userId)
                *userId = value;
        } else
            DBLogWarning("DBRestClient+Dropbox: unknown parameter received");
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return true;
}

} // namespace

// First step of the flow. Next the user approves the token on the page of authorizeURL(), and then
// loadAccessToken() exchanges it. The steps are joined by the request token in the credential
// store, so they must run in this order.
void DBRestClient::loadRequestToken()
{
    auto request = requestWithHost(kDBDropboxAPIHost(), "/oauth/request_token", {});
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadRequestTokenFailedWithError,
        &DBRestClient::requestDidLoadRequestToken, {});
}

void DBRestClient::requestDidLoadRequestToken(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    if (request->error()) {
        if (delegate)
            delegate->restClientLoadRequestTokenFailedWithError(*this, *request->error());
        return;
    }
    std::string token, secret;
    auto store = credentialStore();
    // A reply that reads well but brings no token is a failure too. The store is tested again
    // because it is looked up anew when the reply arrives, and the user may have been unlinked
    // meanwhile.
    if (!parseTokenReply(request->resultString(), token, secret, nullptr) || token.empty() || !store) {
        if (delegate)
            delegate->restClientLoadRequestTokenFailedWithError(*this,
                ns::Error(DBErrorDomain, DBErrorInvalidResponse, request->userInfo()));
        return;
    }
    // Saved before the delegate is called, so the delegate can ask for authorizeURL() straight
    // from its callback.
    store->setRequestToken(token);
    store->setRequestTokenSecret(secret);
    if (delegate)
        delegate->restClientLoadedRequestToken(*this);
}

// True only between the two token calls: requestDidLoadAccessToken clears the request token again
// on success and on a refusal.
bool DBRestClient::requestTokenLoaded() const
{
    auto store = credentialStore();
    return store && store->requestToken().has_value();
}

std::optional<std::string> DBRestClient::authorizeURL() const
{
    auto store = credentialStore();
    if (!store || !store->requestToken()) {
        DBLogError("DBRestClient: You must get a request token before creating the authorize url");
        return std::nullopt;
    }
    std::string host = kDBDropboxWebHost();
    return DBProtocolForHost(host) + "://" + host + "/" + kDBDropboxAPIVersion + "/oauth/authorize?oauth_token=" + *store->requestToken()
        + "&osx_protocol=db-" + store->consumerKey().value_or("") + "&embedded=1";
}

void DBRestClient::loadAccessToken()
{
    // Ends with a log entry and no call to the delegate, so a caller that is not sure of the order
    // should ask requestTokenLoaded() first.
    if (!requestTokenLoaded()) {
        DBLogError("DBRestClient: You must get a request token and authorize it before getting an access token");
        return;
    }
    auto request = requestWithHost(kDBDropboxAPIHost(), "/oauth/access_token", {});
    startTracked(std::move(request), &DBRestClientDelegate::restClientLoadAccessTokenFailedWithError,
        &DBRestClient::requestDidLoadAccessToken, {});
}

void DBRestClient::requestDidLoadAccessToken(const std::shared_ptr<DBRequest>& request)
{
    untrack(request);
    auto delegate = m_delegate.lock();
    // Fetched before m_userId can change below, so the request token is cleared in the store that
    // was in use when the reply came in.
    auto store = credentialStore();
    if (request->error()) {
        // A 401 or 403 means the service refused the token, so it is dropped and the flow has to
        // start again. After other errors, such as a lost connection, it is kept and
        // loadAccessToken() can simply be called again.
        if ((request->statusCode() == 401 || request->statusCode() == 403) && store) {
            store->setRequestToken(std::nullopt);
            store->setRequestTokenSecret(std::nullopt);
        }
        if (delegate)
            delegate->restClientLoadAccessTokenFailedWithError(*this, *request->error());
        return;
    }
    // A request token can be exchanged only once, so it is removed as soon as the exchange
    // succeeded, even if the reply turns out to be unreadable.
    if (store) {
        store->setRequestToken(std::nullopt);
        store->setRequestTokenSecret(std::nullopt);
    }
    std::string token, secret, uid;
    if (!parseTokenReply(request->resultString(), token, secret, &uid) || token.empty() || secret.empty() || uid.empty()) {
        if (delegate)
            delegate->restClientLoadAccessTokenFailedWithError(*this,
                ns::Error(DBErrorDomain, DBErrorInvalidResponse, request->userInfo()));
        return;
    }
    m_session->updateAccessToken(token, secret, uid);
    // A client made without a user takes on the one who just signed in, and its next calls use
    // that user's credentials. A client that already had a user keeps it, even if the reply names
    // another ID.
    if (!m_userId)
        m_userId = uid;
    if (delegate)
        delegate->restClientLoadedAccessToken(*this);
}
