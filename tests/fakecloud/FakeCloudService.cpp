/*
 * Plays a cloud file service over HTTP on the local machine, keeping files, folders and unfinished
 * uploads in memory. The constructor points the environment variables at this server and the
 * destructor puts the old values back. Each request enters through handle, which answers control
 * calls, collects the parameters and looks for a planted fault; dispatch then checks the signature
 * and carries out the call. Tests reach the same store through putFile, file and injectFault.
 * m_mutex guards this shared state, and the private helpers that touch it expect the caller to
 * hold it.
 */
#include "FakeCloudService.h"

#include <cloud/DBJsonWriter.h>
#include <cloud/DBMetadata.h>
#include <cloud/MPURLEscapingAdditions.h>
#include <cloud/MPURLRequestParameter.h>
#include <cloud/NSString_DBJSON.h>

#include <foundation/URL.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The constructor saves just the names listed here, so a variable it overwrites must be in this
// list to be restored.
constexpr const char* kEnvironment[]
    = { "ULVENKA_CLOUD_API_HOST", "ULVENKA_CLOUD_CONTENT_HOST", "ULVENKA_CLOUD_WEB_HOST", "ULVENKA_CLOUD_INSECURE_LOCALHOST" };

// Makes the key under which paths are stored and found, so "/Backups/A.txt" and "/backups/a.txt"
// are one file. The unsigned char parameter matters: std::tolower is undefined for negative
// values, which the bytes of UTF-8 letters can be when char is signed.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string json(const ns::Value& value)
{
    DBJsonWriter writer;
    return writer.stringWithFragment(value).value_or("null");
}

HttpTestServer::Response jsonReply(int status, const ns::Value& value)
{
    return HttpTestServer::Response::text(status, json(value), "application/json");
}

HttpTestServer::Response errorReply(int status, const std::string& message)
{
    return jsonReply(status, ns::Value(ns::Value::Dictionary { { "error", ns::Value(message) } }));
}

std::string escape(std::string_view text) { return MPURLEscapingAdditions::stringByAddingURIPercentEscapesUsingEncoding(text); }

// Gives "/a" for "/a/b", and "/" for "/a", for "/" itself and for a path with no slash. As the
// root is its own parent, a loop going upwards has to stop there by itself.
std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

FakeCloudService::FakeCloudService(std::string appKey, std::string appSecret)
    : m_appKey(std::move(appKey))
    , m_appSecret(std::move(appSecret))
{
    // The root must exist from the start: metadata for "/" is answered even when nothing is
    // stored, and the folder loop in store ends on it.
    m_folders.insert("/");
    m_server.setKeepAlive(true);
    // One route takes every method and path, so that handle sees all calls, including the unknown
    // ones.
    m_server.route("*", "*", [this](const Request& request) { return handle(request); });
    for (const char* name : kEnvironment) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, apart from one set to an empty text, so the
        // destructor can tell whether to set or to unset it.
        m_savedEnvironment[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::string hostAndPort = host();
    setenv("ULVENKA_CLOUD_API_HOST", hostAndPort.c_str(), 1);
    setenv("ULVENKA_CLOUD_CONTENT_HOST", hostAndPort.c_str(), 1);
    setenv("ULVENKA_CLOUD_WEB_HOST", hostAndPort.c_str(), 1);
    setenv("ULVENKA_CLOUD_INSECURE_LOCALHOST", "1", 1);
}

FakeCloudService::~FakeCloudService()
{
    // The route's lambda uses this object, so the server is stopped first, while the maps it works
    // on still exist.
    m_server.stop();
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

std::string FakeCloudService::host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

// Builds the link that hands the sign-in result to the app, whose URL scheme is "db-" followed by
// the app key. The state is added only if the sign-in page was asked for with one, and is escaped
// because it may hold characters such as "&".
std::string FakeCloudService::callbackURL(const std::optional<std::string>& state) const
{
    return "db-" + m_appKey + "://1/connect?oauth_token=" + escape(kAccessToken) + "&oauth_token_secret=" + escape(kAccessTokenSecret)
        + "&uid=" + kUserId + (state ? "&state=" + escape(*state) : "");
}

// Reads back the state a client put in its sign-in URL. The result is nullopt both when there is
// no query and when the query has no state.
std::optional<std::string> FakeCloudService::stateOf(const std::string& signInPageURL)
{
    auto query = signInPageURL.find('?');
    if (query == std::string::npos)
        return std::nullopt;
    auto params = MPURLRequestParameter::parameterDictionaryFromString(signInPageURL.substr(query + 1));
    return params["state"].isString() ? std::optional<std::string>(params["state"].asString()) : std::nullopt;
}

void FakeCloudService::setSignInPageExtraLink(std::string href)
{
    std::lock_guard lock(m_mutex);
    m_signInPageExtraLink = std::move(href);
}

// Plants a fault for one request whose path starts with pathPrefix; passing is the number of
// matching requests let through first. With passing 2, the first two are answered as usual and the
// third gets the fault. The prefix is compared with the path as received, before percent escapes
// are decoded.
void FakeCloudService::injectFault(std::string pathPrefix, Fault fault, int passing)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back({ std::move(pathPrefix), fault, passing });
}

void FakeCloudService::putFile(const std::string& path, std::string contents)
{
    std::lock_guard lock(m_mutex);
    std::string stored;
    // The null overwrite value makes store replace a file already at this path, so the stored path
    // equals the given one and is not needed.
    store(path, std::move(contents), ns::Value(), stored);
}

// Returns a copy made under the lock, so the caller can keep it while requests go on changing the
// store.
std::optional<std::string> FakeCloudService::file(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_files.find(lower(path));
    if (found == m_files.end())
        return std::nullopt;
    return found->second;
}

bool FakeCloudService::folderExists(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return m_folders.count(lower(path)) != 0;
}

// Writes the counter in hexadecimal before a fixed ending, so each store gets a new text: counter
// 10 gives "a0b1c" and 255 gives "ff0b1c". The caller holds m_mutex.
std::string FakeCloudService::nextRev()
{
    char text[16];
    std::snprintf(text, sizeof text, "%x0b1c", ++m_revCounter);
    return text;
}

// Describes the path in the spelling it was given but looks it up by its lower-case key. A path
// that is not a stored file is described as a folder, whether or not such a folder exists, so
// callers check for existence themselves. The caller holds m_mutex.
ns::Value FakeCloudService::metadataFor(const std::string& path) const
{
    std::string key = lower(path);
    ns::Value::Dictionary metadata;
    metadata.set("path", ns::Value(path));
    metadata.set("root", ns::Value("dropbox"));
    metadata.set("modified", ns::Value("Tue, 08 Dec 2026 19:30:00 +0000"));
    if (auto found = m_files.find(key); found != m_files.end()) {
        metadata.set("bytes", ns::Value(static_cast<std::int64_t>(found->second.size())));
        metadata.set("size", ns::Value(std::to_string(found->second.size()) + " bytes"));
        metadata.set("is_dir", ns::Value(false));
        // at throws if the key has no revision; store writes m_files and m_revs together, so a
        // stored file has one.
        metadata.set("rev", ns::Value(m_revs.at(key)));
        metadata.set("icon", ns::Value("page_white"));
        return ns::Value(std::move(metadata));
    }
    metadata.set("bytes", ns::Value(0));
    metadata.set("size", ns::Value("0 bytes"));
    metadata.set("is_dir", ns::Value(true));
    metadata.set("icon", ns::Value("folder"));
    return ns::Value(std::move(metadata));
}

// Returns nullopt when the request is accepted and the finished 401 reply when it is refused. The
// parameters come from the query or a form body; an Authorization header is not looked at.
std::optional<HttpTestServer::Response> FakeCloudService::checkSignature(const ns::Value::Dictionary& params, bool tokenRequired)
{
    auto text = [&](const char* key) { return params[key].isString() ? params[key].asString() : std::string(); };
    if (text("oauth_consumer_key") != m_appKey || text("oauth_signature_method") != "PLAINTEXT" || text("oauth_version") != "1.0"
        || text("oauth_nonce").empty() || text("oauth_timestamp").empty())
        return errorReply(401, "Bad OAuth request.");
    std::string token = text("oauth_token");
    std::string tokenSecret;
    // The token decides which secret the signature must contain. A request without a token goes on
    // with an empty secret if tokenRequired is false, but an unknown token is refused in both
    // cases.
    if (token == kAccessToken)
        tokenSecret = kAccessTokenSecret;
    else if (token == "rt-1")
        tokenSecret = "rs-1";
    else if (!token.empty() || tokenRequired)
        return errorReply(401, "Invalid or expired token.");
    // With PLAINTEXT the signature is the two escaped secrets joined by "&". For an app secret
    // "abc" it is "abc&rs-1" with the request token and "abc&" with no token.
    if (text("oauth_signature") != escape(m_appSecret) + "&" + escape(tokenSecret))
        return errorReply(401, "Invalid signature.");
    return std::nullopt;
}

HttpTestServer::Response FakeCloudService::handle(const Request& request)
{
    // Control calls are taken out before the parameters and faults are handled, so they need no
    // signature and cannot use up a planted fault.
    if (m_controlEnabled && request.path.rfind("/_fake/", 0) == 0)
        return control(request);
    ns::Value::Dictionary params = MPURLRequestParameter::parameterDictionaryFromString(request.query);
    auto contentType = request.header("Content-Type");
    // Only a form body is read as parameters, since the body of an upload is file contents. A form
    // value replaces a query value of the same name.
    if (request.method == "POST" && contentType && contentType->find("x-www-form-urlencoded") != std::string::npos) {
        for (const auto& [key, value] : MPURLRequestParameter::parameterDictionaryFromString(request.body))
            params.set(key, value);
    }
    std::optional<Fault> fault;
    {
        // The lock covers only the search for a fault and is released before dispatch, which locks
        // m_mutex itself.
        std::lock_guard lock(m_mutex);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (request.path.rfind(it->pathPrefix, 0) != 0)
                continue;
            // The first entry with a matching prefix decides, even while it is still counting
            // down: the search ends here, so a later entry for the same path neither fires nor
            // counts this request.
            if (it->passing > 0) {
                --it->passing;
                break;
            }
            fault = it->fault;
            // A fault fires once. Erasing makes the iterator invalid, so the loop must be left
            // straight after.
            m_faults.erase(it);
            break;
        }
    }
    if (fault) {
        switch (*fault) {
        case Fault::Unauthorized:
            return errorReply(401, "Access token not found.");
        case Fault::Forbidden:
            return errorReply(403, "A file with that name already exists at path '/Backups'");
        case Fault::ServerError:
            return HttpTestServer::Response::text(500, "<html>Internal Server Error</html>", "text/html");
        // The call is really carried out and only the body of a successful reply is replaced; an
        // error reply goes out as it is.
        case Fault::NotJSON: {
            auto reply = dispatch(request, params);
            if (reply.status == 200)
                reply.body = "<html>not json</html>";
            return reply;
        }
        case Fault::WrongJSONType: {
            auto reply = dispatch(request, params);
            // Swaps the outermost JSON type: an object becomes an array, and other bodies become
            // an object, so the text still parses but has the wrong shape.
            if (reply.status == 200)
                reply.body = !reply.body.empty() && reply.body[0] == '{' ? "[\"a\"]" : "{\"a\":1}";
            return reply;
        }
        // The request is not dispatched, so nothing in the store changes. ReplyLost below also
        // sends no bytes, but only after the call has taken effect, which is the case where a
        // client's retry meets its own earlier work.
        case Fault::Dropped: {
            HttpTestServer::Response reply;
            reply.cutAfterBytes = 0;
            return reply;
        }
        case Fault::EmptyArray:
            return jsonReply(200, ns::Value(ns::Value::Array {}));
        // Answers 304 whether or not the client sent a matching hash.
        case Fault::NotModified: {
            HttpTestServer::Response reply;
            reply.status = 304;
            return reply;
        }
        case Fault::ReplyLost: {
            auto reply = dispatch(request, params);
            reply.cutAfterBytes = 0;
            return reply;
        }
        case Fault::CutConnection: {
            // Cut inside the body (the head is far shorter than half of a large body), so the
            // client sees a reply that stops partway.
            auto reply = dispatch(request, params);
            // A body of 10000 bytes is cut after 5000 bytes of the reply; one of 4096 bytes or
            // less is cut after 40.
            reply.cutAfterBytes = reply.body.size() > 4096 ? reply.body.size() / 2 : 40;
            return reply;
        }
        case Fault::ShortBody: {
            auto reply = dispatch(request, params);
            // Announce the full length, then close early: the client must not take the part.
            reply.headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
            // The length was written above, before this byte is removed, so a body of 10 bytes
            // announces 10 and carries 9.
            reply.body.pop_back();
            return reply;
        }
        case Fault::Chunked:
        case Fault::ChunkedOversizedMetadata:
        case Fault::ChunkedWithoutMetadata: {
            auto reply = dispatch(request, params);
            reply.chunked = true;
            reply.pieceSize = 1000;
            // The step is at the end of the body instead of here, because erase already returns
            // the next header.
            for (auto it = reply.headers.begin(); it != reply.headers.end();) {
                bool metadata = it->first == "X-Dropbox-Metadata";
                if (metadata && *fault == Fault::ChunkedWithoutMetadata) {
                    it = reply.headers.erase(it);
                    continue;
                }
                if (metadata && *fault == Fault::ChunkedOversizedMetadata) {
                    auto value = JSONValue(it->second).value_or(ns::Value());
                    // Announces one byte more than the file has: 2501 for a body of 2500. A client
                    // comparing the size with what it received finds a mismatch, although the
                    // chunked transfer itself ends properly.
                    value.asDictionary().set("bytes", ns::Value(value["bytes"].toInteger() + 1));
                    it->second = json(value);
                }
                ++it;
            }
            return reply;
        }
        case Fault::Slow: {
            auto reply = dispatch(request, params);
            // Splits the body into about eight pieces with 0.2 seconds between them, so 8000 bytes
            // go out 1000 at a time. The lower limit of 1 keeps the piece size from becoming 0 for
            // bodies under eight bytes.
            reply.pieceSize = std::max<std::size_t>(1, reply.body.size() / 8);
            reply.delayBetweenPiecesSeconds = 0.2;
            return reply;
        }
        }
    }
    return dispatch(request, params);
}

// Goes from the least to the most protected calls: the sign-in page needs no signature, a request
// token needs one without a token, and the calls after the token exchange need the access token.
// The first match answers, and a signed call that matches nothing gets 404.
HttpTestServer::Response FakeCloudService::dispatch(const Request& request, const ns::Value::Dictionary& params)
{
    const std::string& target = request.path;
    auto startsWith = [&](std::string_view prefix) { return std::string_view(target).substr(0, prefix.size()) == prefix; };
    // Decodes the file path that follows the call's name. A text that cannot be decoded becomes an
    // empty path.
    auto pathAfter = [&](std::string_view prefix) { return ns::URL::percentUnescape(target.substr(prefix.size())).value_or(""); };

    if (target == "/1/connect_login") {
        std::optional<std::string> state;
        if (params["state"].isString())
            state = params["state"].asString();
        std::string extra;
        {
            std::lock_guard lock(m_mutex);
            if (!m_signInPageExtraLink.empty())
                extra = "<p><a href=\"" + m_signInPageExtraLink + "\">More</a></p>";
        }
        // The "Allow" link carries the caller's state back unchanged, so the client can match the
        // answer to the sign-in it started.
        return HttpTestServer::Response::text(200,
            "<html><body><h1>Sign in</h1><p><a href=\"" + callbackURL(state) + "\">Allow</a></p>" + extra + "</body></html>",
            "text/html; charset=utf-8");
    }
    if (target == "/1/oauth/request_token") {
        // No token is required here, because this is the call that hands out the first one.
        if (auto refused = checkSignature(params, false))
            return *refused;
        return HttpTestServer::Response::text(200, "oauth_token_secret=rs-1&oauth_token=rt-1");
    }
    if (target == "/1/oauth/access_token") {
        if (auto refused = checkSignature(params, true))
            return *refused;
        return HttpTestServer::Response::text(200,
            std::string("oauth_token_secret=") + escape(kAccessTokenSecret) + "&oauth_token=" + kAccessToken + "&uid=" + kUserId);
    }
    if (auto refused = checkSignature(params, true))
        return *refused;
    // checkSignature also accepts the request token, which is good only for the exchange above, so
    // it is turned away here before any file call.
    if (params["oauth_token"].asString() != kAccessToken)
        return errorReply(401, "Access token not found.");

    // Held until the reply is built. From here on, code must not call putFile, file or
    // folderExists, which take the same lock.
    std::lock_guard lock(m_mutex);
    if (startsWith("/1/metadata/dropbox")) {
        std::string path = pathAfter("/1/metadata/dropbox");
        if (path.empty())
            path = "/";
        std::string key = lower(path);
        if (!m_files.count(key) && !m_folders.count(key))
            return errorReply(404, "Path '" + path + "' not found");
        ns::Value metadata = metadataFor(path);
        if (m_folders.count(key)) {
            ns::Value::Array contents;
            // The hash grows from the revisions of the files directly in the folder, so storing
            // one of them again changes it. An empty folder has "h", and a folder with one file of
            // revision "a0b1c" has "ha0b1c".
            std::string hash = "h";
            // The closing slash keeps neighbours apart: with "/a/" as prefix, "/ab/x.txt" does not
            // count as lying in "/a". The root already ends in a slash and must not get a second
            // one.
            std::string prefix = key == "/" ? "/" : key + "/";
            for (const auto& [name, bytes] : m_files) {
                // No further slash after the prefix means a direct child: for "/a", "/a/b.txt" is
                // listed and "/a/c/d.txt" is not.
                if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos) {
                    contents.push_back(metadataFor(name));
                    hash += m_revs[name];
                }
            }
            for (const auto& folder : m_folders) {
                // The comparison with key matters for the root, which starts with its own prefix
                // and would otherwise be listed inside itself.
                if (folder != key && folder.rfind(prefix, 0) == 0 && folder.find('/', prefix.size()) == std::string::npos)
                    contents.push_back(metadataFor(folder));
            }
            // A client that sends back the hash of its last listing gets an empty 304 while the
            // hash is the same.
            if (params["hash"].isString() && params["hash"].asString() == hash)
                return HttpTestServer::Response::text(304, "");
            metadata.asDictionary().set("hash", ns::Value(hash));
            metadata.asDictionary().set("contents", ns::Value(std::move(contents)));
        }
        return jsonReply(200, metadata);
    }
    if (startsWith("/1/revisions/dropbox")) {
        std::string path = pathAfter("/1/revisions/dropbox");
        if (!m_files.count(lower(path)))
            return errorReply(404, "File not found");
        // The list holds the present revision alone, since store replaces the contents and keeps
        // no older ones.
        return jsonReply(200, ns::Value(ns::Value::Array { metadataFor(path) }));
    }
    if (startsWith("/1/files/dropbox")) {
        std::string path = pathAfter("/1/files/dropbox");
        auto found = m_files.find(lower(path));
        if (found == m_files.end())
            return errorReply(404, "File not found");
        HttpTestServer::Response reply;
        reply.status = 200;
        reply.body = found->second;
        reply.headers.emplace_back("Content-Type", "application/octet-stream");
        // The metadata travels in a header because the body is the file itself; its "bytes" value
        // is the size of that body.
        reply.headers.emplace_back("X-Dropbox-Metadata", json(metadataFor(path)));
        return reply;
    }
    if (startsWith("/1/files_put/dropbox")) {
        std::string path = pathAfter("/1/files_put/dropbox");
        std::string stored;
        store(path, request.body, params["overwrite"], stored);
        // Answers with the path store chose, which differs from the requested one when a number
        // was added.
        return jsonReply(200, metadataFor(stored));
    }
    if (target == "/1/chunked_upload") {
        std::string id = params["upload_id"].isString() ? params["upload_id"].asString() : "";
        // The fallback of -1 can equal no size, so a chunk without an offset is not appended.
        std::int64_t offset = params["offset"].toInteger(-1);
        if (id.empty()) {
            id = "upload-" + std::to_string(m_uploads.size() + 1);
            m_uploads[id];
        }
        auto found = m_uploads.find(id);
        if (found == m_uploads.end())
            return errorReply(404, "Unknown upload_id");
        // A chunk must start exactly where the received bytes end: after 4 bytes the next offset
        // is 4. Otherwise nothing is added, and the 400 reply tells the offset to go on from, so a
        // client whose last reply was lost can continue.
        if (offset != static_cast<std::int64_t>(found->second.size())) {
            return jsonReply(400,
                ns::Value(ns::Value::Dictionary { { "error", ns::Value("Submitted input out of alignment") },
                    { "upload_id", ns::Value(id) }, { "offset", ns::Value(static_cast<std::int64_t>(found->second.size())) } }));
        }
        found->second += request.body;
        return jsonReply(200,
            ns::Value(ns::Value::Dictionary { { "upload_id", ns::Value(id) },
                { "offset", ns::Value(static_cast<std::int64_t>(found->second.size())) },
                { "expires", ns::Value("Wed, 09 Dec 2026 19:30:00 +0000") } }));
    }
    if (startsWith("/1/commit_chunked_upload/dropbox")) {
        std::string path = pathAfter("/1/commit_chunked_upload/dropbox");
        auto found = m_uploads.find(params["upload_id"].isString() ? params["upload_id"].asString() : "");
        if (found == m_uploads.end())
            return errorReply(400, "Unknown upload_id");
        std::string stored;
        // The collected bytes are moved into the store and the upload is then erased, so its id
        // works for one commit only.
        store(path, std::move(found->second), params["overwrite"], stored);
        m_uploads.erase(found);
        return jsonReply(200, metadataFor(stored));
    }
    if (target == "/1/fileops/create_folder") {
        std::string path = params["path"].isString() ? params["path"].asString() : "";
        // The name must be free among both folders and files, because a path can be only one of
        // them.
        if (m_folders.count(lower(path)) || m_files.count(lower(path)))
            return errorReply(403, "A file with that name already exists at path '" + path + "'");
        m_folders.insert(lower(path));
        return jsonReply(200, metadataFor(path));
    }
    if (target == "/1/fileops/delete") {
        std::string path = params["path"].isString() ? params["path"].asString() : "";
        // Read before erasing: afterwards metadataFor would no longer find a file and would
        // describe it as a folder.
        ns::Value metadata = metadataFor(path);
        // Folders are tried only when no file was erased, and 404 follows when neither had the
        // path.
        if (!m_files.erase(lower(path)) && !m_folders.erase(lower(path)))
            return errorReply(404, "Path '" + path + "' not found");
        metadata.asDictionary().set("is_deleted", ns::Value(true));
        return jsonReply(200, metadata);
    }
    if (target == "/1/account/info") {
        return jsonReply(200,
            ns::Value(ns::Value::Dictionary { { "uid", ns::Value(std::int64_t(12345)) }, { "display_name", ns::Value("Test Person") },
                { "country", ns::Value("SE") }, { "referral_link", ns::Value("https://example.com/r") },
                { "quota_info",
                    ns::Value(ns::Value::Dictionary { { "normal", ns::Value(std::int64_t(5000000000)) },
                        { "shared", ns::Value(std::int64_t(1)) }, { "quota", ns::Value(std::int64_t(10000000000)) } }) } }));
    }
    return errorReply(404, "Unknown call " + target);
}

// Saves the contents and reports the path used in storedPath. Only the text "false" in overwrite
// protects an existing file; a missing value or another one replaces it. The caller holds m_mutex.
void FakeCloudService::store(const std::string& path, std::string contents, const ns::Value& overwrite, std::string& storedPath)
{
    storedPath = path;
    if (overwrite.isString() && overwrite.asString() == "false") {
        auto slash = path.rfind('/');
        auto dot = path.rfind('.');
        // A dot before the last slash belongs to a folder name, so the number goes at the end:
        // "/a.b/c" becomes "/a.b/c (1)".
        if (dot == std::string::npos || dot < slash)
            dot = path.size();
        // Counts up until the name is free. If "/a/x.txt" and "/a/x (1).txt" exist, the file is
        // stored as "/a/x (2).txt".
        for (int number = 1; m_files.count(lower(storedPath)); ++number)
            storedPath = path.substr(0, dot) + " (" + std::to_string(number) + ")" + path.substr(dot);
    }
    // Adds the missing parent folders from the inside out and stops at the first one already
    // there. For "/a/b/c.txt" in an empty store it adds "/a/b" and "/a", then meets the root.
    for (std::string folder = parentOf(storedPath); m_folders.insert(lower(folder)).second && folder != "/";)
        folder = parentOf(folder);
    m_files[lower(storedPath)] = std::move(contents);
    m_revs[lower(storedPath)] = nextRev();
}

// Turns the kind of a control call into a fault by exact comparison. The two chunked kinds that
// alter the metadata have no name here, so they can be planted only through injectFault.
std::optional<FakeCloudService::Fault> FakeCloudService::faultNamed(std::string_view name)
{
    static const std::pair<std::string_view, Fault> kNames[] = { { "unauthorized", Fault::Unauthorized }, { "forbidden", Fault::Forbidden },
        { "500", Fault::ServerError }, { "cut", Fault::CutConnection }, { "short", Fault::ShortBody }, { "slow", Fault::Slow },
        { "notjson", Fault::NotJSON }, { "wrongtype", Fault::WrongJSONType }, { "chunked", Fault::Chunked }, { "dropped", Fault::Dropped },
        { "emptyarray", Fault::EmptyArray }, { "lostreply", Fault::ReplyLost }, { "notmodified", Fault::NotModified } };
    for (const auto& [text, fault] : kNames) {
        if (text == name)
            return fault;
    }
    return std::nullopt;
}

// The control calls of the program: PUT /_fake/files/<path> (body: the contents),
// GET /_fake/files/<path>, POST /_fake/fault?path=<prefix>&kind=<name>, POST
// /_fake/signin-link?href=<url> (the sign-in page's second link), GET /_fake/requests (one line
// per request received: method, target, then its "overwrite" value if any).
HttpTestServer::Response FakeCloudService::control(const Request& request)
{
    ns::Value::Dictionary params = MPURLRequestParameter::parameterDictionaryFromString(request.query);
    const std::string filesPrefix = "/_fake/files";
    if (request.path.rfind(filesPrefix, 0) == 0) {
        // A path that cannot be decoded becomes empty and is refused below, like one that does not
        // start with a slash.
        std::string path = ns::URL::percentUnescape(request.path.substr(filesPrefix.size())).value_or("");
        if (path.empty() || path[0] != '/')
            return errorReply(400, "A path is needed");
        if (request.method == "PUT") {
            // putFile, file and injectFault each take m_mutex, so this method must not hold it
            // when it calls them.
            putFile(path, request.body);
            return HttpTestServer::Response::text(200, path + "\n");
        }
        auto contents = file(path);
        if (!contents)
            return errorReply(404, "File not found");
        return HttpTestServer::Response::text(200, *contents, "application/octet-stream");
    }
    if (request.path == "/_fake/fault") {
        auto fault = params["kind"].isString() ? faultNamed(params["kind"].asString()) : std::nullopt;
        // An unknown kind and a missing path get the same 400 reply, and no fault is planted.
        if (!fault || !params["path"].isString())
            return errorReply(400,
                "path and kind (unauthorized, forbidden, 500, cut, short, slow, notjson, wrongtype, chunked, dropped, emptyarray, "
                "lostreply) are needed");
        injectFault(params["path"].asString(), *fault);
        return HttpTestServer::Response::text(200, "ok\n");
    }
    if (request.path == "/_fake/signin-link") {
        // A call without href sets an empty link, which takes the second link off the sign-in page
        // again.
        setSignInPageExtraLink(params["href"].isString() ? params["href"].asString() : "");
        return HttpTestServer::Response::text(200, "ok\n");
    }
    if (request.path == "/_fake/requests") {
        std::string listing;
        for (const auto& received : requests()) {
            // Control calls are left out, so the listing shows only what the client under test
            // sent and does not grow from being read.
            if (received.path.rfind("/_fake/", 0) == 0)
                continue;
            listing += received.method + " " + received.target + "\n";
        }
        return HttpTestServer::Response::text(200, listing);
    }
    return errorReply(404, "Unknown control call " + request.path);
}
