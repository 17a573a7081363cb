#pragma once

#include <cloud/DBMetadata.h>
#include <cloud/DBRequest.h>

#include <foundation/URLRequest.h>
#include <foundation/Value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class DBRestClientDelegate;
class DBSession;
class MPOAuthCredentialConcreteStore;
class MPURLRequestParameter;
namespace ns {
class Bundle;
}

// The asynchronous client of the cloud service's REST interface, version 1, for one linked user
// of a session. Each call builds one signed request and returns at once; the outcome reaches
// the delegate later, on the calling thread, through exactly one success or failure method
// (cancelled calls report nothing).
//
// Running requests are tracked until their outcome is delivered: `requests` for the ordinary
// calls, and per path for downloads, thumbnails and whole-file uploads. A second transfer of a
// path that is still running cancels the first, which then fails with the cancelled error, so
// no transfer is orphaned. Metadata and delta replies are parsed on a background thread; their
// result is delivered only if the client still exists and the request was not cancelled.
//
// Owned by those who call it (a screen, a transfer running on it); destroying it cancels
// everything. Main thread (or one thread with a run
// loop).
class DBRestClient : public std::enable_shared_from_this<DBRestClient> {
public:
    // Null (with a logged error) for a null session. Without a user id, the session's first
    // linked user (or none: the anonymous store).
    [[nodiscard]] static std::shared_ptr<DBRestClient> initWithSession(std::shared_ptr<DBSession> session);
    [[nodiscard]] static std::shared_ptr<DBRestClient> initWithSession(std::shared_ptr<DBSession> session,
        std::optional<std::string> userId);
    ~DBRestClient();

    void setDelegate(std::weak_ptr<DBRestClientDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] std::shared_ptr<DBRestClientDelegate> delegate() const { return m_delegate.lock(); }
    [[nodiscard]] const std::optional<std::string>& userId() const { return m_userId; }
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] std::shared_ptr<MPOAuthCredentialConcreteStore> credentialStore() const;

    void cancelAllRequests();
    [[nodiscard]] std::size_t requestCount() const;
    void cancelFileLoad(const std::string& path);
    void cancelThumbnailLoad(const std::string& path, const std::string& size);
    void cancelFileUpload(const std::string& destPath);

    // The calls.
    void loadMetadata(const std::string& path) { loadMetadata(path, ns::Value::Dictionary {}); }
    void loadMetadata(const std::string& path, ns::Value::Dictionary params);
    void loadMetadataWithHash(const std::string& path, const std::optional<std::string>& hash);
    void loadMetadataAtRev(const std::string& path, const std::optional<std::string>& rev);
    void loadDelta(const std::optional<std::string>& cursor);
    void loadFile(const std::string& path, const std::string& destPath) { loadFile(path, std::nullopt, destPath); }
    void loadFile(const std::string& path, const std::optional<std::string>& rev, const std::string& destPath);
    void loadThumbnail(const std::string& path, const std::string& size, const std::string& destPath);
    void loadRevisionsForFile(const std::string& path, long limit = 10);
    void restoreFile(const std::string& path, const std::string& rev);
    void moveFrom(const std::string& fromPath, const std::string& toPath);
    void copyFrom(const std::string& fromPath, const std::string& toPath);
    void createCopyRef(const std::string& path);
    void copyFromRef(const std::string& copyRef, const std::string& toPath);
    void deletePath(const std::string& path);
    // A folder that is there already is the service's 403, passed to the delegate as any failure
    // but not logged as a warning: making sure of a folder is the usual reason to call this.
    void createFolder(const std::string& path);
    void loadAccountInfo();
    void searchPath(const std::string& path, const std::string& keyword);
    void loadSharableLinkForFile(const std::string& path, bool shortUrl = true);
    void loadStreamableURLForFile(const std::string& path);

    // Uploads. The whole file is streamed from disk; chunks are at most 2 MiB. A whole-file
    // upload lists its destination folder first, then sends the file. Its reply may be lost or
    // unreadable (cut, short, not the file's metadata) while the file was stored: before it
    // fails, the folder is listed again, and a file of the destination's name (or the numbered
    // name the service gives when the name is taken) with the upload's size that the first
    // listing did not hold (by path and revision) counts as the upload done. When the first
    // listing failed, nothing can be told apart and such an upload fails. Both listings run
    // under the upload's key (cancelled with it, counted in requestCount).
    void uploadFile(const std::string& filename, const std::string& toPath, const std::optional<std::string>& parentRev,
        const std::string& fromPath);
    void uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath);
    void uploadFileChunk(const std::optional<std::string>& uploadId, std::uint64_t offset, const std::string& fromPath);
    void uploadFileFromUploadId(const std::string& filename, const std::string& toPath, const std::optional<std::string>& parentRev,
        const std::string& uploadId);

    // The desktop token flow (request token, authorisation page, access token).
    void loadRequestToken();
    [[nodiscard]] bool requestTokenLoaded() const;
    [[nodiscard]] std::optional<std::string> authorizeURL() const;
    void loadAccessToken();

    // Request builders: "<scheme>://<host>/1<escaped path>" signed with the user's store, with
    // "locale" among the parameters, a 20 s timeout and the user agent. Null when the client's
    // user is no longer linked.
    [[nodiscard]] std::optional<ns::URLRequest> requestWithHost(const std::string& host, const std::string& path,
        const ns::Value::Dictionary& parameters, const std::string& method = "GET") const;

    // Percent-escapes a path for a URL: everything but letters, digits, "-", ".", "_" and "/".
    [[nodiscard]] static std::string escapePath(std::string_view path);
    // The "locale" of every request: the first of the user's preferred languages when the main
    // bundle has a localisation of it, else "en". Computed once per process.
    [[nodiscard]] static std::string bestLanguage();
    // The same choice, made now from the environment's languages and the given bundle.
    [[nodiscard]] static std::string bestLanguageIn(const ns::Bundle& bundle);
    [[nodiscard]] static std::string userAgent();
    // The size of a chunk of the chunked upload.
    static constexpr std::size_t kChunkSize = 2 * 1024 * 1024;

private:
    DBRestClient(std::shared_ptr<DBSession> session, std::optional<std::string> userId);

    using Completion = void (DBRestClient::*)(const std::shared_ptr<DBRequest>&);
    void uploadFileWithParams(const std::string& filename, const std::string& toPath, const std::string& fromPath,
        const ns::Value::Dictionary& params);
    std::shared_ptr<DBRequest> start(ns::URLRequest request, Completion completion, ns::Value::Dictionary userInfo);
    // Sends the failure through `fail` when the client's user is unlinked; true when it did.
    [[nodiscard]] bool failUnlinked(const std::optional<ns::URLRequest>& request,
        void (DBRestClientDelegate::*fail)(DBRestClient&, const ns::Error&), ns::Value::Dictionary userInfo);
    // Starts `request` and keeps it in m_requests until `completion`; with no request (the
    // user is unlinked) the delegate hears of it through `fail` instead, and the answer is null.
    std::shared_ptr<DBRequest> startTracked(std::optional<ns::URLRequest> request,
        void (DBRestClientDelegate::*fail)(DBRestClient&, const ns::Error&), Completion completion, ns::Value::Dictionary userInfo);
    void untrack(const std::shared_ptr<DBRequest>& request);
    void checkForAuthenticationFailure(const std::shared_ptr<DBRequest>& request);
    // Cancels a running transfer of the same key, telling the delegate it was cancelled.
    void supersede(std::map<std::string, std::shared_ptr<DBRequest>>& collection, const std::string& key,
        void (DBRestClientDelegate::*fail)(DBRestClient&, const ns::Error&));
    [[nodiscard]] std::string urlFor(const std::string& host, const std::string& path) const;
    [[nodiscard]] std::string signatureForParams(const std::vector<MPURLRequestParameter>& params, const std::string& url) const;
    [[nodiscard]] ns::URLRequest requestForParams(const std::vector<MPURLRequestParameter>& params, const std::string& urlString,
        const std::string& signature) const;
    [[nodiscard]] std::optional<DBMetadata> metadataFromReply(const std::shared_ptr<DBRequest>& request) const;
    using Failure = void (DBRestClientDelegate::*)(DBRestClient&, const ns::Error&);
    // Finishes a request kept in m_requests: untracks it and parses its reply as `type`. On a
    // failure a 401 is passed to the session and the request's error goes to the delegate
    // through `fail`; the caller only returns.
    [[nodiscard]] std::optional<ns::Value> replyOrFail(const std::shared_ptr<DBRequest>& request, ns::Value::Type type, Failure fail);
    // The same for a reply that is one file's metadata.
    [[nodiscard]] std::optional<DBMetadata> metadataOrFail(const std::shared_ptr<DBRequest>& request, Failure fail);

    void requestDidLoadMetadata(const std::shared_ptr<DBRequest>& request);
    void didParseMetadata(const std::shared_ptr<DBRequest>& request, std::optional<DBMetadata> metadata);
    void requestDidLoadDelta(const std::shared_ptr<DBRequest>& request);
    void didParseDelta(const std::shared_ptr<DBRequest>& request, std::optional<ns::Value> reply);
    void requestDidLoadFile(const std::shared_ptr<DBRequest>& request);
    void requestLoadProgress(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadThumbnail(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadRevisions(const std::shared_ptr<DBRequest>& request);
    void requestDidRestoreFile(const std::shared_ptr<DBRequest>& request);
    void requestDidMovePath(const std::shared_ptr<DBRequest>& request);
    void requestDidCopyPath(const std::shared_ptr<DBRequest>& request);
    void requestDidCreateCopyRef(const std::shared_ptr<DBRequest>& request);
    void requestDidCopyFromRef(const std::shared_ptr<DBRequest>& request);
    void requestDidDeletePath(const std::shared_ptr<DBRequest>& request);
    void requestDidCreateDirectory(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadAccountInfo(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadSearchResults(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadSharableLink(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadStreamableURL(const std::shared_ptr<DBRequest>& request);
    // The files a folder held, each as its lower-cased path and its revision; nothing when the
    // listing did not say.
    using FolderFiles = std::optional<std::set<std::string>>;
    [[nodiscard]] FolderFiles filesListedBy(const std::shared_ptr<DBRequest>& listing) const;
    // A whole-file upload lists its destination folder first and sends the file once the
    // listing has answered (or failed): the check after a lost reply must tell a file this
    // upload stored from one that was there before it began.
    void listBeforeUpload(ns::URLRequest upload, ns::Value::Dictionary userInfo);
    void sendUpload(const ns::URLRequest& upload, const ns::Value::Dictionary& userInfo, const std::shared_ptr<DBRequest>& listing);
    void requestDidUploadFile(const std::shared_ptr<DBRequest>& request, const FolderFiles& filesBefore);
    // After a whole-file upload whose outcome the reply did not tell: lists the folder.
    void checkUpload(const std::shared_ptr<DBRequest>& upload, const FolderFiles& filesBefore);
    void didCheckUpload(const std::shared_ptr<DBRequest>& upload, const std::shared_ptr<DBRequest>& check, const FolderFiles& filesBefore);
    void uploadSucceeded(const std::shared_ptr<DBRequest>& upload, const DBMetadata& metadata);
    void uploadFailed(const std::shared_ptr<DBRequest>& upload);
    void requestUploadProgress(const std::shared_ptr<DBRequest>& request);
    void requestDidUploadChunk(const std::shared_ptr<DBRequest>& request);
    void requestDidUploadFromUploadId(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadRequestToken(const std::shared_ptr<DBRequest>& request);
    void requestDidLoadAccessToken(const std::shared_ptr<DBRequest>& request);

    std::shared_ptr<DBSession> m_session;
    std::optional<std::string> m_userId;
    std::string m_root;
    std::set<std::shared_ptr<DBRequest>> m_requests;
    std::map<std::string, std::shared_ptr<DBRequest>> m_loadRequests;
    std::map<std::string, std::shared_ptr<DBRequest>> m_imageLoadRequests;
    std::map<std::string, std::shared_ptr<DBRequest>> m_uploadRequests;
    std::weak_ptr<DBRestClientDelegate> m_delegate;
};
