#pragma once

#include "support/HttpTestServer.h"

#include <foundation/Value.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for the cloud service's REST interface version 1 on 127.0.0.1, speaking what the
// client uses: metadata, revisions, files, files_put, chunked upload and commit, create folder, delete,
// account info, the OAuth token calls and the web sign-in page whose link leads to the
// callback. Requests must carry a valid PLAINTEXT signature for a known token (or the consumer
// credentials alone for the token calls), else 401.
//
// Faults on demand: the next request whose path starts with a prefix gets a 401, a 403 with an
// error body, a 500, a cut connection, a body shorter than its Content-Length, a slow reply
// (the body in pieces with pauses), a 200 whose body is not JSON, or JSON of the wrong type, a 304.
//
// Uploads honour "overwrite": with "false" an existing file stays and the new one is stored as
// "name (1).ext" (the next free number), as the service does.
//
// Connections stay open between requests (keep-alive), as the service's do, so that a client
// sends one request on the connection of another.
//
// Pointing the client at it sets the three host variables and allows plain HTTP to 127.0.0.1
// for the life of the object. The server's threads answer; the state is guarded by a mutex.
// With the control calls on (the ulvenka-fake-cloud program), "/_fake/..." requests, unsigned,
// put files, read them, inject faults and list the requests received.
class FakeCloudService {
public:
    static constexpr const char* kAppKey = "q4tz8nw2kd0vj5r";
    static constexpr const char* kAppSecret = "s3cr3t/&key";
    static constexpr const char* kUserId = "12345";
    static constexpr const char* kAccessToken = "at-12345";
    static constexpr const char* kAccessTokenSecret = "as/12345";

    enum class Fault {
        Unauthorized,
        Forbidden,
        ServerError,
        CutConnection,
        ShortBody,
        Slow,
        NotJSON,
        // A 200 whose body is JSON of the other kind: an array where an object was due, and the
        // other way round.
        WrongJSONType,
        // The request is not carried out (nothing stored, nothing changed), and the connection
        // closes before any reply (Dropped) or is answered with a 200 and an empty JSON array
        // (EmptyArray).
        Dropped,
        EmptyArray,
        // The request is carried out (an upload is stored), and the connection closes before
        // any reply: the client cannot tell this from Dropped.
        ReplyLost,
        // Chunked replies without "Content-Length": the size is known from the metadata header
        // only, or (Oversized) that header claims one byte more than is sent, or there is none.
        Chunked,
        ChunkedOversizedMetadata,
        ChunkedWithoutMetadata,
        // A 304 "not modified" with no body, asked or not.
        NotModified,
    };

    // The consumer key and secret the requests must be signed with.
    explicit FakeCloudService(std::string appKey = kAppKey, std::string appSecret = kAppSecret);
    ~FakeCloudService();

    // "unauthorized", "forbidden", "500", "cut", "short", "slow", "notjson", "wrongtype", "chunked",
    // "dropped", "emptyarray", "lostreply", "notmodified".
    [[nodiscard]] static std::optional<Fault> faultNamed(std::string_view name);
    void enableControl() { m_controlEnabled = true; }

    // The fault meets the next request whose path starts with the prefix, after `passing` such
    // requests have gone through untouched.
    void injectFault(std::string pathPrefix, Fault fault, int passing = 0);

    void putFile(const std::string& path, std::string contents);
    [[nodiscard]] std::optional<std::string> file(const std::string& path) const;
    [[nodiscard]] bool folderExists(const std::string& path) const;
    [[nodiscard]] std::vector<HttpTestServer::Request> requests() const { return m_server.requests(); }
    // The sign-in callback that the login page links to: it brings back the page request's
    // "state" value, when the request had one.
    [[nodiscard]] std::string callbackURL(const std::optional<std::string>& state = std::nullopt) const;
    // A second link on the sign-in page, "More", to a URL of the caller's choosing (a hostile
    // link); empty: none.
    void setSignInPageExtraLink(std::string href);
    // The state value of a sign-in page's URL.
    [[nodiscard]] static std::optional<std::string> stateOf(const std::string& signInPageURL);
    [[nodiscard]] std::string baseURL() const { return m_server.url(""); }
    [[nodiscard]] std::string host() const;

private:
    using Request = HttpTestServer::Request;
    using Response = HttpTestServer::Response;

    Response handle(const Request& request);
    Response control(const Request& request);
    void store(const std::string& path, std::string contents, const ns::Value& overwrite, std::string& storedPath); // m_mutex held
    Response dispatch(const Request& request, const ns::Value::Dictionary& params);
    std::optional<Response> checkSignature(const ns::Value::Dictionary& params, bool tokenRequired);
    ns::Value metadataFor(const std::string& path) const; // m_mutex held
    std::string nextRev(); // m_mutex held

    std::string m_appKey;
    std::string m_appSecret;
    bool m_controlEnabled { false };
    HttpTestServer m_server;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files; // lower-cased path -> contents
    std::map<std::string, std::string> m_revs;
    std::set<std::string> m_folders;
    std::map<std::string, std::string> m_uploads; // upload id -> bytes so far
    struct PendingFault {
        std::string pathPrefix;
        Fault fault;
        int passing;
    };
    std::vector<PendingFault> m_faults;
    std::string m_signInPageExtraLink;
    int m_revCounter { 0 };
    std::map<std::string, std::optional<std::string>> m_savedEnvironment;
};
