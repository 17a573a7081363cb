#pragma once

#include <foundation/Error.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/URLConnectionDelegate.h>
#include <foundation/URLRequest.h>
#include <foundation/Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ns {
class URLConnection;
}
class DBNetworkRequestDelegate;

// One HTTP request of the cloud client from start to finish: starts the connection, collects
// the reply in memory or streams it to a file, turns the outcome into a result or an ns::Error
// of DBErrorDomain, reports progress, and calls back the one who made it.
//
// States: running -> finished (exactly one completion call) or cancelled (no call at all, not
// even one already queued). A download (resultFilename set) goes to a temporary file in the
// destination's own folder, which replaces the destination in one rename only when the body is
// complete and of the expected size; on any failure or cancel the temporary file is deleted and
// the destination keeps its old content.
//
// The request lives as long as its owner (the REST client's tracking) holds it; destroying it
// cancels the transfer. Everything happens on the run loop of the thread that created it.
class DBRequest : public ns::URLConnectionDelegate, public std::enable_shared_from_this<DBRequest> {
public:
    using Callback = std::function<void(const std::shared_ptr<DBRequest>&)>;

    // Starts at once on the calling thread's run loop. userInfo, resultFilename and the other
    // callbacks must be set before control returns to the run loop.
    [[nodiscard]] static std::shared_ptr<DBRequest> initWithURLRequest(ns::URLRequest request, Callback completion);
    ~DBRequest() override;

    static void setNetworkRequestDelegate(std::weak_ptr<DBNetworkRequestDelegate> delegate);

    // The two calls that put a finished download in place (the sync of the temporary file, then
    // its rename onto the destination), for tests: one that fails as a full disk does, or both
    // recording their order. Set while no request runs; an empty one is the system's own.
    struct FileCalls {
        std::function<int(int fd)> fsync;
        std::function<int(const char* from, const char* to)> rename;
    };
    static void setFileCallsForTesting(FileCalls calls);

    // Stops the transfer; no callback follows. Deletes a temporary file.
    void cancel();
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

    // The JSON reply when it is of the given type (dictionary or array). Otherwise sets error
    // 1004 (unless an error is already set) and gives std::nullopt.
    [[nodiscard]] std::optional<ns::Value> parseResponseAsType(ns::Value::Type type);
    // "Content-Length" when above 0, else the "bytes" of the metadata header, else 0.
    [[nodiscard]] std::int64_t responseBodySize() const;

    [[nodiscard]] const ns::URLRequest& request() const { return m_request; }
    [[nodiscard]] const std::optional<ns::HTTPURLResponse>& response() const { return m_response; }
    [[nodiscard]] int statusCode() const { return m_response ? m_response->statusCode() : 0; }
    [[nodiscard]] const std::optional<ns::Value>& xDropboxMetadataJSON() const { return m_xDropboxMetadataJSON; }
    [[nodiscard]] float downloadProgress() const { return m_downloadProgress; }
    [[nodiscard]] float uploadProgress() const { return m_uploadProgress; }
    [[nodiscard]] std::int64_t bytesDownloaded() const { return m_bytesDownloaded; }
    [[nodiscard]] const std::vector<std::uint8_t>& resultData() const { return m_resultData; }
    [[nodiscard]] std::string resultString() const { return std::string(m_resultData.begin(), m_resultData.end()); }
    [[nodiscard]] std::optional<ns::Value> resultJSON() const;
    [[nodiscard]] const std::optional<ns::Error>& error() const { return m_error; }

    [[nodiscard]] const std::string& resultFilename() const { return m_resultFilename; }
    void setResultFilename(std::string path) { m_resultFilename = std::move(path); }
    [[nodiscard]] const ns::Value::Dictionary& userInfo() const { return m_userInfo; }
    void setUserInfo(ns::Value::Dictionary userInfo) { m_userInfo = std::move(userInfo); }
    void setFailureCallback(Callback callback) { m_failure = std::move(callback); }
    // A reply of this status is an answer the caller expects (a folder not made yet, one there
    // already): still the request's error, but logged as information, not as a warning.
    void setExpectedErrorStatus(int status) { m_expectedErrorStatus = status; }
    void setDownloadProgressCallback(Callback callback) { m_downloadProgressCallback = std::move(callback); }
    void setUploadProgressCallback(Callback callback) { m_uploadProgressCallback = std::move(callback); }
    // The temporary file of a running download (empty when none), for tests.
    [[nodiscard]] const std::string& tempFilename() const { return m_tempFilename; }

    // Connection delegate.
    void connectionDidReceiveResponse(ns::URLConnection&, const ns::HTTPURLResponse& response) override;
    void connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data) override;
    void connectionDidSendBodyData(ns::URLConnection&, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
        std::int64_t totalBytesExpectedToWrite) override;
    void connectionDidFinishLoading(ns::URLConnection&) override;
    void connectionDidFailWithError(ns::URLConnection&, const ns::Error& error) override;

private:
    DBRequest(ns::URLRequest request, Callback completion);

    void setError(ns::Error error);
    [[nodiscard]] ns::Error makeError(std::int64_t code) const;
    void finish();
    void closeTempFile();
    void removeTempFile(const char* context);
    bool writeToTempFile(const std::vector<std::uint8_t>& data);

    ns::URLRequest m_request;
    Callback m_completion;
    Callback m_failure;
    Callback m_downloadProgressCallback;
    Callback m_uploadProgressCallback;
    std::shared_ptr<ns::URLConnection> m_connection;
    std::string m_resultFilename;
    std::string m_tempFilename;
    int m_tempFd { -1 };
    ns::Value::Dictionary m_userInfo;
    std::optional<ns::HTTPURLResponse> m_response;
    std::optional<ns::Value> m_xDropboxMetadataJSON;
    std::int64_t m_bytesDownloaded { 0 };
    float m_downloadProgress { 0 };
    float m_uploadProgress { 0 };
    std::vector<std::uint8_t> m_resultData;
    std::optional<ns::Error> m_error;
    int m_expectedErrorStatus { 0 };
    bool m_cancelled { false };
    bool m_done { false };
};
