/*
 * Runs one HTTP request and collects its reply in memory or, when a result file name is set and
 * the status is 200, in a temporary file renamed over the destination at the end. The connection
 * drives it: response, then data, then finish or failure. Errors are recorded through setError
 * before finish makes the final callback, which happens at most once; cancel ends the request
 * without it. m_done and m_cancelled make later data, progress and ending events do nothing. A
 * process-wide observer is told of starts and stops.
 */
#include <cloud/DBRequest.h>

#include <cloud/DBConstants.h>
#include <cloud/DBJsonParser.h>
#include <cloud/DBLog.h>
#include <cloud/DBNetworkRequestDelegate.h>
#include <cloud/NSString_DBJSON.h>

#include <foundation/URLConnection.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Weak, so that the observer is not kept alive from here; once it is gone the notifications do
// nothing.
std::weak_ptr<DBNetworkRequestDelegate>& networkDelegate()
{
    static std::weak_ptr<DBNetworkRequestDelegate> delegate;
    return delegate;
}

void networkRequestStarted()
{
    if (auto delegate = networkDelegate().lock())
        delegate->networkRequestStarted();
}

void networkRequestStopped()
{
    if (auto delegate = networkDelegate().lock())
        delegate->networkRequestStopped();
}

// Replacements for fsync and rename set by tests; an unset one falls back to the system call.
DBRequest::FileCalls& fileCalls()
{
    static DBRequest::FileCalls calls;
    return calls;
}

int syncFile(int fd) { return fileCalls().fsync ? fileCalls().fsync(fd) : ::fsync(fd); }

int renameFile(const char* from, const char* to) { return fileCalls().rename ? fileCalls().rename(from, to) : ::rename(from, to); }

ns::Error posixError(int code, const std::string& description, ns::Value::Dictionary userInfo)
{
    return ns::Error::make(ns::kPOSIXErrorDomain, code, description, std::move(userInfo));
}

} // namespace

DBRequest::DBRequest(ns::URLRequest request, Callback completion)
    : m_request(std::move(request))
    , m_completion(std::move(completion))
{ }

std::shared_ptr<DBRequest> DBRequest::initWithURLRequest(ns::URLRequest request, Callback completion)
{
    std::shared_ptr<DBRequest> self(new DBRequest(std::move(request), std::move(completion)));
    // Done here and not in the constructor, because weak_from_this is empty until a shared_ptr
    // owns the object. The connection is handed a weak pointer, so the two do not keep each other
    // alive.
    self->m_connection = ns::URLConnection::create(self->m_request, self->weak_from_this());
    networkRequestStarted();
    return self;
}

// Covers a request dropped before it ended. m_tempFilename is empty once the file has been renamed
// or removed, so a finished download is not touched.
DBRequest::~DBRequest()
{
    if (m_connection)
        m_connection->cancel();
    closeTempFile();
    if (!m_tempFilename.empty())
        ::unlink(m_tempFilename.c_str());
}

void DBRequest::setNetworkRequestDelegate(std::weak_ptr<DBNetworkRequestDelegate> delegate) { networkDelegate() = std::move(delegate); }

void DBRequest::setFileCallsForTesting(FileCalls calls) { fileCalls() = std::move(calls); }

void DBRequest::cancel()
{
    if (m_cancelled || m_done)
        return;
    // Set before the connection is cancelled, so that a data or ending event arriving during the
    // cancel is ignored.
    m_cancelled = true;
    if (m_connection)
        m_connection->cancel();
    m_completion = nullptr;
    m_failure = nullptr;
    m_downloadProgressCallback = nullptr;
    m_uploadProgressCallback = nullptr;
    closeTempFile();
    removeTempFile("DBRequest#cancel Error removing temp file: ");
    // Balances the start reported by initWithURLRequest, since finish does nothing after a cancel.
    networkRequestStopped();
}

std::optional<ns::Value> DBRequest::resultJSON() const
{
    DBJsonParser parser;
    return parser.objectWithString(std::string_view(reinterpret_cast<const char*>(m_resultData.data()), m_resultData.size()));
}

// Gives the body only when its top level has the wanted type. A mismatch is stored as the
// request's error, so later calls return at once with nothing.
std::optional<ns::Value> DBRequest::parseResponseAsType(ns::Value::Type type)
{
    if (m_error)
        return std::nullopt;
    auto json = resultJSON();
    if (json && json->type() == type)
        return json;
    setError(makeError(DBErrorInvalidResponse));
    return std::nullopt;
}

// The reply's own length comes first, then the bytes entry of the metadata header. 0 means the
// size is unknown, and the callers then skip the progress or the size check.
std::int64_t DBRequest::responseBodySize() const
{
    if (m_response) {
        std::int64_t length = m_response->expectedContentLength();
        if (length > 0)
            return length;
    }
    if (m_xDropboxMetadataJSON && (*m_xDropboxMetadataJSON)["bytes"].isNumber())
        return (*m_xDropboxMetadataJSON)["bytes"].toInteger(0);
    return 0;
}

ns::Error DBRequest::makeError(std::int64_t code) const { return ns::Error(DBErrorDomain, code, m_userInfo); }

void DBRequest::setError(ns::Error error)
{
    if (m_error && *m_error == error)
        return;
    bool serviceAnswer = error.domain() == DBErrorDomain;
    // 304 means not modified, a normal answer to a conditional request, so it is stored but not
    // logged.
    if (!(serviceAnswer && error.code() == 304)) {
        const auto& message = error.userInfo()["error"];
        // A status set as expected is logged at info level, below the default threshold.
        bool expected = serviceAnswer && m_expectedErrorStatus != 0 && error.code() == m_expectedErrorStatus;
        DBLogv(expected ? DBLogLevelInfo : DBLogLevelWarning,
            "DropboxSDK: error making request to " + m_request.url().path() + " - (" + std::to_string(error.code()) + ") "
                + (message.isString() ? message.asString() : error.description()));
    }
    m_error = std::move(error);
}

void DBRequest::connectionDidReceiveResponse(ns::URLConnection&, const ns::HTTPURLResponse& response)
{
    m_response = response;
    if (auto header = response.valueForHTTPHeaderField("X-Dropbox-Metadata"))
        m_xDropboxMetadataJSON = JSONValue(*header);
    // Replies with another status are kept in memory, so that connectionDidFinishLoading can read
    // an error object from the body.
    if (!m_resultFilename.empty() && response.statusCode() == 200) {
        // The temporary file lives beside the destination, so the final rename is atomic and
        // never crosses a file system.
        std::string folder = ".";
        std::string name = m_resultFilename;
        if (auto slash = m_resultFilename.rfind('/'); slash != std::string::npos) {
            // /a.txt has its slash at 0, where the substring would be empty, so the root is named
            // outright; a name without a slash uses the current folder.
            folder = slash == 0 ? "/" : m_resultFilename.substr(0, slash);
            name = m_resultFilename.substr(slash + 1);
        }
        std::string pattern = folder + "/." + name + ".download-XXXXXX";
        // mkstemp writes the chosen name over the six X characters, so it needs a writable,
        // NUL-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        int fd = ::mkstemp(buffer.data());
        if (fd < 0) {
            int code = errno;
            DBLogError(
                "DBRequest#connection:didReceiveData: Error creating temp file: (" + std::to_string(code) + ") " + std::strerror(code));
            setError(makeError(DBErrorInsufficientDiskSpace));
            if (m_connection)
                m_connection->cancel();
            finish();
            return;
        }
        ::fchmod(fd, 0600);
        m_tempFd = fd;
        m_tempFilename = buffer.data();
    }
}

// write may take only part of the data, so the loop goes on from what was written; an interrupted
// call is tried again.
bool DBRequest::writeToTempFile(const std::vector<std::uint8_t>& data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(m_tempFd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void DBRequest::connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data)
{
    if (m_done || m_cancelled)
        return;
    // A callback may drop the last outside reference; this one keeps the object alive to the end
    // of the method.
    auto protector = shared_from_this();
    if (m_tempFd >= 0) {
        if (!writeToTempFile(data)) {
            if (m_connection)
                m_connection->cancel();
            closeTempFile();
            removeTempFile("DBRequest#connection:didReceiveData: error removing temporary file: ");
            setError(makeError(DBErrorInsufficientDiskSpace));
            finish();
            return;
        }
    } else {
        m_resultData.insert(m_resultData.end(), data.begin(), data.end());
    }
    m_bytesDownloaded += static_cast<std::int64_t>(data.size());
    std::int64_t expected = responseBodySize();
    if (expected > 0) {
        // With 256 of 1024 bytes received this is 0.25.
        m_downloadProgress = static_cast<float>(static_cast<double>(m_bytesDownloaded) / static_cast<double>(expected));
        if (m_downloadProgressCallback)
            m_downloadProgressCallback(protector);
    }
}

void DBRequest::connectionDidSendBodyData(ns::URLConnection&, std::int64_t, std::int64_t totalBytesWritten,
    std::int64_t totalBytesExpectedToWrite)
{
    if (m_done || m_cancelled || totalBytesExpectedToWrite <= 0)
        return;
    auto protector = shared_from_this();
    m_uploadProgress = static_cast<float>(static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite));
    if (m_uploadProgressCallback)
        m_uploadProgressCallback(protector);
}

void DBRequest::connectionDidFinishLoading(ns::URLConnection&)
{
    if (m_done || m_cancelled)
        return;
    auto protector = shared_from_this();
    int status = statusCode();
    if (status != 200) {
        closeTempFile();
        removeTempFile("DBRequest#connectionDidFinishLoading: error removing temporary file: ");
        ns::Value::Dictionary userInfo = m_userInfo;
        if (!m_resultData.empty()) {
            DBJsonParser parser;
            auto body = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(m_resultData.data()), m_resultData.size()));
            if (body && body->isDictionary()) {
                // Entries of the service's error object are laid over the request's own, so an
                // error text in the reply is the one setError logs.
                for (const auto& [key, value] : body->asDictionary())
                    userInfo.set(key, value);
            }
        }
        setError(ns::Error(DBErrorDomain, status, std::move(userInfo)));
    } else if (m_tempFd >= 0) {
        // On disk before it takes the destination's name: after a crash the name holds the whole
        // download or the old file, never a file whose blocks never reached the disk.
        struct stat info { };
        int fileErrno = 0;
        if (syncFile(m_tempFd) != 0 || ::fstat(m_tempFd, &info) != 0)
            fileErrno = errno;
        closeTempFile();
        std::int64_t expected = responseBodySize();
        if (fileErrno) {
            DBLogError("DBRequest#connectionDidFinishLoading: error getting file attrs: " + std::string(std::strerror(fileErrno)));
            removeTempFile("DBRequest#connectionDidFinishLoading: error removing temporary file: ");
            setError(posixError(fileErrno, std::strerror(fileErrno), m_userInfo));
        } else if (expected != 0 && expected != static_cast<std::int64_t>(info.st_size)) {
            // 900 bytes on disk against 1000 announced ends here, and a file already at the
            // destination stays as it was.
            removeTempFile("DBRequest#connectionDidFinishLoading: error removing temporary file: ");
            setError(makeError(DBErrorGenericError));
        } else if (renameFile(m_tempFilename.c_str(), m_resultFilename.c_str()) != 0) {
            int code = errno;
            DBLogError(
                "DBRequest#connectionDidFinishLoading: error moving temp file to desired location: " + std::string(std::strerror(code)));
            removeTempFile("DBRequest#connectionDidFinishLoading: error removing temporary file: ");
            setError(posixError(code, std::strerror(code), m_userInfo));
        } else {
            // The file now has its final name; forgetting the temporary one leaves nothing for the
            // destructor to remove.
            m_tempFilename.clear();
        }
    }
    finish();
}

void DBRequest::connectionDidFailWithError(ns::URLConnection&, const ns::Error& error)
{
    if (m_done || m_cancelled)
        return;
    auto protector = shared_from_this();
    closeTempFile();
    ns::Value::Dictionary userInfo = m_userInfo;
    userInfo.set(ns::Error::kLocalizedDescriptionKey, ns::Value(error.localizedDescription()));
    setError(ns::Error(error.domain(), error.code(), std::move(userInfo)));
    m_bytesDownloaded = 0;
    m_downloadProgress = 0;
    m_uploadProgress = 0;
    removeTempFile("DBRequest#connection:didFailWithError: error removing temporary file: ");
    finish();
}

void DBRequest::finish()
{
    if (m_done || m_cancelled)
        return;
    // Set before the callback, so that a cancel or a further finish made from inside it does
    // nothing.
    m_done = true;
    auto protector = shared_from_this();
    // m_failure is chosen only when it is set and there is an error; without it m_completion
    // receives errors too.
    Callback callback = (m_error && m_failure) ? m_failure : m_completion;
    // The members are cleared so that a callback that captured this request does not keep it alive
    // in a cycle.
    m_completion = nullptr;
    m_failure = nullptr;
    m_downloadProgressCallback = nullptr;
    m_uploadProgressCallback = nullptr;
    if (callback)
        callback(protector);
    networkRequestStopped();
}

void DBRequest::closeTempFile()
{
    if (m_tempFd >= 0) {
        ::close(m_tempFd);
        // -1 marks no open file, so a repeated call cannot close a descriptor that has since been
        // reused elsewhere.
        m_tempFd = -1;
    }
}

void DBRequest::removeTempFile(const char* context)
{
    if (m_tempFilename.empty())
        return;
    // A file that is already gone counts as removed.
    if (::unlink(m_tempFilename.c_str()) != 0 && errno != ENOENT)
        DBLogError(context + std::string(std::strerror(errno)));
    m_tempFilename.clear();
}
