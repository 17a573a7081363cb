/*
 * Runs downloads against a fake cloud service and checks what reaches the delegate and what is
 * left on disk, both the destination and any temporary file beside it. The fixture links a
 * session, puts a 10000-byte file on the service and an old copy at the destination. A typical
 * test injects a fault or replaces the sync and rename calls, starts a download through the client
 * and runs the main loop until the recorder holds an outcome. Callbacks are recorded as short
 * strings, so one vector comparison shows both which ones came and how many.
 */
#include "CloudTestSupport.h"
#include "fakecloud/FakeCloudService.h"

#include <cloud/DBConstants.h>
#include <cloud/DBRequest.h>
#include <cloud/DBRestClient.h>
#include <cloud/DBRestClientDelegate.h>
#include <cloud/DBSession.h>

#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file an open descriptor names.
std::string pathOfDescriptor(int fd)
{
    // The error_code overload does not throw: a failed lookup gives an empty path, which then
    // shows up as a wrong name in the recorded calls.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// Directory order is unspecified, so compare the result only with an empty list or by its size.
std::vector<std::string> temporaryDownloads(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".download-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Resets the file calls when a test ends, however it ends.
struct FileCallsScope {
    // The replacement is set through a static function and so is not tied to one request. The
    // destructor puts back an empty set, not the earlier one, so scopes must not be nested.
    explicit FileCallsScope(DBRequest::FileCalls calls) { DBRequest::setFileCallsForTesting(std::move(calls)); }
    ~FileCallsScope() { DBRequest::setFileCallsForTesting({}); }
};

class DownloadRecorder : public DBRestClientDelegate {
public:
    void restClientLoadedFile(DBRestClient&, const std::string&) override { outcomes.push_back("loaded"); }
    void restClientLoadProgressForFile(DBRestClient&, float value, const std::string&) override { progress.push_back(value); }
    void restClientLoadFileFailedWithError(DBRestClient&, const ns::Error& error) override
    {
        outcomes.push_back("failed " + std::to_string(error.code()));
        // An empty path means the test wants no listing; iterating over it would throw.
        if (!watchedFolder.empty())
            temporaryFilesAtFailure = temporaryDownloads(watchedFolder);
    }
    void restClientMetadataUnchangedAtPath(DBRestClient&, const std::string&) override { outcomes.push_back("unchanged"); }
    void restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) override
    {
        hash = metadata.hash();
        outcomes.push_back("metadata");
    }
    std::vector<std::string> outcomes;
    std::vector<float> progress;
    std::string hash;
    // The temporary downloads in this folder when the failure was reported (the request is
    // still alive then: its own end must have removed the file).
    std::filesystem::path watchedFolder;
    std::vector<std::string> temporaryFilesAtFailure;
};

class DBRequestTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        session = DBSession::initWithAppKey(FakeCloudService::kAppKey, FakeCloudService::kAppSecret, kDBRootDropbox);
        session->updateAccessToken(FakeCloudService::kAccessToken, FakeCloudService::kAccessTokenSecret, FakeCloudService::kUserId);
        client = DBRestClient::initWithSession(session);
        client->setDelegate(recorder);
        service.putFile("/f.kx", std::string(10000, 'f'));
        // The content differs from the remote file's, so a read tells whether the destination was
        // replaced.
        destination = home.writeFile("Library/f.kx", "old").string();
    }
    void TearDown() override
    {
        // The client goes before the wait, so that it can start no more background work.
        client.reset();
        EXPECT_TRUE(support::waitForBackgroundWork());
        CloudTest::TearDown();
    }
    // True means that some outcome came, not that the download succeeded. The recorder is cleared
    // first, or a second call would return at once on the outcome of the first.
    bool download()
    {
        recorder->outcomes.clear();
        recorder->progress.clear();
        client->loadFile("/f.kx", destination);
        return support::runMainLoopUntil([&] { return !recorder->outcomes.empty(); });
    }

    FakeCloudService service;
    std::shared_ptr<DownloadRecorder> recorder = std::make_shared<DownloadRecorder>();
    std::shared_ptr<DBSession> session;
    std::shared_ptr<DBRestClient> client;
    std::string destination;
};

} // namespace

TEST_F(DBRequestTest, ChunkedDownloadUsesTheMetadataSizeForProgressAndCheck)
{
    // A chunked reply has no Content-Length, so the total has to come from the metadata sent
    // along: the last progress is 10000 / 10000 = 1.
    service.injectFault("/1/files/", FakeCloudService::Fault::Chunked);
    ASSERT_TRUE(download());
    EXPECT_EQ(recorder->outcomes, std::vector<std::string> { "loaded" });
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);
    EXPECT_EQ(home.readFile("Library/f.kx"), std::string(10000, 'f'));
}

// A download may be a copy of the user's store: its file is its owner's only, whatever the
// umask lets through.
TEST_F(DBRequestTest, ADownloadedFileIsItsOwnersOnly)
{
    // With this mask a file created as 0666 would end up 0644, readable by everyone, so the check
    // below cannot pass by luck of the environment.
    const mode_t previousMask = ::umask(022);
    ASSERT_TRUE(download());
    ::umask(previousMask);
    EXPECT_EQ(recorder->outcomes, std::vector<std::string> { "loaded" });
    struct stat info { };
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so those
    // must be clear too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(DBRequestTest, DownloadShorterThanTheExpectedSizeFailsWithCode1000)
{
    // The chunked body itself ends properly; only comparing its length with the larger size in the
    // metadata reveals that bytes are lacking.
    service.injectFault("/1/files/", FakeCloudService::Fault::ChunkedOversizedMetadata);
    ASSERT_TRUE(download());
    EXPECT_EQ(recorder->outcomes, std::vector<std::string> { "failed 1000" });
    EXPECT_EQ(home.readFile("Library/f.kx"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(home / "Library"))
        EXPECT_EQ(entry.path().filename().string().find(".download-"), std::string::npos) << entry.path();
}

TEST_F(DBRequestTest, ADownloadIsOnDiskBeforeItTakesTheDestinationsName)
{
    std::vector<std::string> calls;
    // Both replacements note the call and then make the real one, so the download still completes.
    // Names are cut to 14 characters, the length of ".f.kx.download", because what follows varies.
    FileCallsScope scope({ [&](int fd) {
                              calls.push_back("sync " + std::filesystem::path(pathOfDescriptor(fd)).filename().string().substr(0, 14));
                              return ::fsync(fd);
                          },
        [&](const char* from, const char* to) {
            calls.push_back("rename " + std::filesystem::path(from).filename().string().substr(0, 14) + " to "
                + std::filesystem::path(to).filename().string());
            return ::rename(from, to);
        } });
    ASSERT_TRUE(download());
    EXPECT_EQ(recorder->outcomes, std::vector<std::string> { "loaded" });
    // The order matters: renaming before the sync could, after a crash, leave the destination's
    // name on incomplete data.
    EXPECT_EQ(calls, (std::vector<std::string> { "sync .f.kx.download", "rename .f.kx.download to f.kx" }));
    EXPECT_EQ(home.readFile("Library/f.kx"), std::string(10000, 'f'));
}

// Every way a complete download can fail to take its place leaves the old file and removes the
// temporary one (a copy of the user's data would otherwise stay in Library).
TEST_F(DBRequestTest, ADownloadThatCannotTakeItsPlaceLeavesTheOldFileAndNoTemporaryFile)
{
    // The generic parameters let one lambda stand in for both the sync and the rename. It fails as
    // the system calls do, with errno set and -1 returned, and that errno becomes the reported
    // code.
    auto failWith = [](int code) {
        return [code](auto&&...) {
            errno = code;
            return -1;
        };
    };
    struct Case {
        const char* name;
        DBRequest::FileCalls calls;
        std::string outcome;
    };
    // An empty function keeps the real call, so the last case gets through the sync and fails only
    // at the rename.
    const Case cases[] = {
        { "the sync fails: the disk is full", { failWith(ENOSPC), {} }, "failed " + std::to_string(ENOSPC) },
        { "the sync fails: an I/O error", { failWith(EIO), {} }, "failed " + std::to_string(EIO) },
        { "the rename fails", { {}, failWith(EXDEV) }, "failed " + std::to_string(EXDEV) },
    };
    recorder->watchedFolder = home / "Library";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A placeholder that is not empty: if no failure is reported, the comparison below fails
        // instead of passing on an untouched list.
        recorder->temporaryFilesAtFailure = { "(no failure reported)" };
        {
            FileCallsScope scope(c.calls);
            ASSERT_TRUE(download());
        }
        EXPECT_EQ(recorder->outcomes, std::vector<std::string> { c.outcome });
        EXPECT_EQ(home.readFile("Library/f.kx"), "old");
        EXPECT_EQ(recorder->temporaryFilesAtFailure, std::vector<std::string> {});
        EXPECT_EQ(temporaryDownloads(home / "Library"), std::vector<std::string> {});
    }
}

// A request its owner drops in the middle of a download (without cancelling it) takes its
// temporary file along.
TEST_F(DBRequestTest, ARequestDroppedInTheMiddleOfADownloadLeavesNoFile)
{
    service.putFile("/big.kx", std::string(256 * 1024, 'b'));
    service.injectFault("/1/files/", FakeCloudService::Fault::Slow);
    // The client only signs the request here. The test runs it in a DBRequest of its own, so that
    // it can drop the request directly.
    auto signedRequest = client->requestWithHost(kDBDropboxAPIContentHost(), "/files/dropbox/big.kx", {});
    ASSERT_TRUE(signedRequest);
    bool called = false;
    auto request = DBRequest::initWithURLRequest(std::move(*signedRequest), [&](const std::shared_ptr<DBRequest>&) { called = true; });
    request->setResultFilename(destination);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return request->bytesDownloaded() > 0; }));
    // Shows that the temporary file existed, so that the empty list at the end means it was
    // removed.
    ASSERT_EQ(temporaryDownloads(home / "Library").size(), 1u);
    request.reset();
    // Gives a callback that was already queued the chance to run and be noticed.
    support::drainMainLoop();
    EXPECT_FALSE(called);
    EXPECT_EQ(home.readFile("Library/f.kx"), "old");
    EXPECT_EQ(temporaryDownloads(home / "Library"), std::vector<std::string> {});
}

TEST_F(DBRequestTest, WithoutAnyExpectedSizeThereIsNoProgressAndNoCheck)
{
    // With no total from either source there is nothing to divide by and nothing to compare with,
    // so the body is accepted as it came.
    service.injectFault("/1/files/", FakeCloudService::Fault::ChunkedWithoutMetadata);
    ASSERT_TRUE(download());
    EXPECT_EQ(recorder->outcomes, std::vector<std::string> { "loaded" });
    EXPECT_TRUE(recorder->progress.empty());
    EXPECT_EQ(home.readFile("Library/f.kx"), std::string(10000, 'f'));
}

TEST_F(DBRequestTest, NotModifiedIsNotLoggedAsAnError)
{
    // The first listing supplies the hash that the second sends back. The outcomes are not cleared
    // in between, hence the waits for one and then two.
    client->loadMetadata("/");
    ASSERT_TRUE(support::runMainLoopUntil([&] { return recorder->outcomes.size() == 1; }));
    client->loadMetadataWithHash("/", recorder->hash);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return recorder->outcomes.size() == 2; }));
    EXPECT_EQ(recorder->outcomes.back(), "unchanged");
    for (const auto& line : m_log)
        EXPECT_EQ(line.find("error making request"), std::string::npos) << line;
}
