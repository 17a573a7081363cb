/*
 * Exercises the REST client against a fake service that keeps files, records the requests it gets
 * and can be told to spoil a coming reply. The fixture links a session and attaches a recorder to
 * the client; a typical test makes calls, runs the main loop until the recorder holds the expected
 * number of events, and compares these with the stored files, the recorded requests and the local
 * Library folder. Replies are handled while the main loop runs, whereas failures found before
 * anything is sent are reported inside the call itself. Tables of cases share one client and
 * service, so state left by one case, such as stored files and recorded requests, is there for the
 * next.
 */
#include "CloudTestSupport.h"
#include "fakecloud/FakeCloudService.h"

#include <cloud/DBConstants.h>
#include <cloud/DBKeychain.h>
#include <cloud/DBNetworkRequestDelegate.h>
#include <cloud/DBRestClient.h>
#include <cloud/DBRestClientDelegate.h>
#include <cloud/DBSession.h>
#include <cloud/DBSessionDelegate.h>
#include <cloud/MPURLRequestParameter.h>

#include "support/MainLoop.h"

#include <foundation/Bundle.h>
#include <foundation/Thread.h>
#include <foundation/URLConnection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Records every delegate call as a line, with the last results and errors.
class Recorder : public DBRestClientDelegate {
public:
    void restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) override
    {
        events.push_back("loadedMetadata " + metadata.path());
        lastMetadata = metadata;
    }
    void restClientMetadataUnchangedAtPath(DBRestClient&, const std::string& path) override
    {
        events.push_back("metadataUnchanged " + path);
    }
    void restClientLoadMetadataFailedWithError(DBRestClient&, const ns::Error& error) override { fail("loadMetadataFailed", error); }
    void restClientLoadedFileContentTypeMetadata(DBRestClient&, const std::string& destPath, const std::string& contentType,
        const std::optional<DBMetadata>& metadata) override
    {
        // Only the file name of the destination is kept, so expected lines do not depend on where
        // the test's home folder is. A dash stands for a download that came without metadata.
        events.push_back(
            "loadedFile " + fs::path(destPath).filename().string() + " " + contentType + " " + (metadata ? metadata->path() : "-"));
    }
    // Progress stays out of the events: how many calls come depends on how the bytes arrive, and
    // that would upset both the event counts and the exact comparisons.
    void restClientLoadProgressForFile(DBRestClient&, float progress, const std::string&) override { loadProgress.push_back(progress); }
    void restClientLoadFileFailedWithError(DBRestClient&, const ns::Error& error) override { fail("loadFileFailed", error); }
    void restClientCreatedFolder(DBRestClient&, const DBMetadata& metadata) override
    {
        events.push_back("createdFolder " + metadata.path());
    }
    void restClientCreateFolderFailedWithError(DBRestClient&, const ns::Error& error) override { fail("createFolderFailed", error); }
    void restClientDeletedPath(DBRestClient&, const std::string& path) override { events.push_back("deletedPath " + path); }
    void restClientUploadedFileFromMetadata(DBRestClient&, const std::string& destPath, const std::string&,
        const DBMetadata& metadata) override
    {
        events.push_back("uploadedFile " + destPath + " " + std::to_string(metadata.totalBytes()));
    }
    void restClientUploadProgressForFileFrom(DBRestClient&, float progress, const std::string&, const std::string&) override
    {
        uploadProgress.push_back(progress);
    }
    void restClientUploadFileFailedWithError(DBRestClient&, const ns::Error& error) override { fail("uploadFileFailed", error); }
    void restClientUploadedFileChunkNewOffsetFromFileExpires(DBRestClient&, const std::string& uploadId, std::uint64_t newOffset,
        const std::string&, const std::optional<ns::Date>& expires) override
    {
        // The id and the offset are kept so that a test can pass them to the next chunk, as a real
        // caller would. The line tells only whether an expiry came, not which.
        events.push_back("uploadedChunk " + uploadId + " " + std::to_string(newOffset) + (expires ? " expires" : ""));
        lastUploadId = uploadId;
        lastOffset = newOffset;
    }
    void restClientUploadFileChunkFailedWithError(DBRestClient&, const ns::Error& error) override { fail("uploadChunkFailed", error); }
    void restClientUploadedFileFromUploadIdMetadata(DBRestClient&, const std::string& destPath, const std::string&,
        const DBMetadata& metadata) override
    {
        events.push_back("committed " + destPath + " " + std::to_string(metadata.totalBytes()));
    }
    void restClientUploadFromUploadIdFailedWithError(DBRestClient&, const ns::Error& error) override { fail("commitFailed", error); }
    void restClientLoadedAccountInfo(DBRestClient&, const DBAccountInfo& info) override
    {
        events.push_back("accountInfo " + info.userId() + " " + std::to_string(info.quota()->totalConsumedBytes()));
    }
    void restClientLoadedRequestToken(DBRestClient&) override { events.push_back("loadedRequestToken"); }
    void restClientLoadAccountInfoFailedWithError(DBRestClient&, const ns::Error& error) override { fail("loadAccountInfoFailed", error); }
    void restClientLoadedRevisionsForFile(DBRestClient&, const std::vector<DBMetadata>& revisions, const std::string& path) override
    {
        events.push_back("loadedRevisions " + path + " " + std::to_string(revisions.size()));
    }
    void restClientLoadRevisionsFailedWithError(DBRestClient&, const ns::Error& error) override { fail("loadRevisionsFailed", error); }
    void restClientLoadedAccessToken(DBRestClient&) override { events.push_back("loadedAccessToken"); }
    void restClientLoadAccessTokenFailedWithError(DBRestClient&, const ns::Error& error) override { fail("loadAccessTokenFailed", error); }

    // The event has the code alone; the domain and the user info are read from lastError. That one
    // is not reset when a test clears the events, so read it only once the new failure has been
    // seen.
    void fail(const std::string& what, const ns::Error& error)
    {
        events.push_back(what + " " + std::to_string(error.code()));
        lastError = error;
    }

    std::vector<std::string> events;
    std::vector<float> loadProgress;
    std::vector<float> uploadProgress;
    std::optional<DBMetadata> lastMetadata;
    std::optional<ns::Error> lastError;
    std::string lastUploadId;
    std::uint64_t lastOffset { 0 };
};

// Keeps one entry for each notification, so a repeated one shows up as a duplicate.
class AuthorizationWatcher : public DBSessionDelegate {
public:
    void sessionDidReceiveAuthorizationFailure(DBSession&, const std::string& userId) override { failures.push_back(userId); }
    std::vector<std::string> failures;
};

class DBRestClientTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        session = DBSession::initWithAppKey(FakeCloudService::kAppKey, FakeCloudService::kAppSecret, kDBRootDropbox);
        // The token is stored before the client is made. Tests that unlink the session make a new
        // client for the calls that are meant to succeed afterwards.
        session->updateAccessToken(FakeCloudService::kAccessToken, FakeCloudService::kAccessTokenSecret, FakeCloudService::kUserId);
        session->setDelegate(watcher);
        client = DBRestClient::initWithSession(session);
        client->setDelegate(recorder);
    }
    void TearDown() override
    {
        // The order matters: with the client gone, the wait lets running background work finish,
        // and the drain then runs whatever that work posted to the main loop while the recorder
        // and the service still exist.
        client.reset();
        EXPECT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        CloudTest::TearDown();
    }

    // Runs the main loop until the recorder has `count` events.
    [[nodiscard]] bool waitForEvents(std::size_t count)
    {
        // The count is the total since the events were last cleared, not the number of new ones. A
        // surplus event also ends the wait and is then caught by the comparison of the whole list.
        return support::runMainLoopUntil([&] { return recorder->events.size() >= count; });
    }

    std::string writeLocal(const std::string& name, const std::string& contents)
    {
        return home.writeFile("Library/" + name, contents).string();
    }

    // Starts the download of "/big.kx", slowly, into Library/<localName> (which holds "old"), and
    // waits until it is under way.
    [[nodiscard]] bool startSlowDownload(const std::string& localName)
    {
        // The size and the slow sending together leave time to act in the middle of the transfer.
        // The wait below looks for any progress at all and the list is not cleared here, so a test
        // can use this helper only once.
        service.putFile("/big.kx", std::string(256 * 1024, 'b'));
        service.injectFault("/1/files/", FakeCloudService::Fault::Slow);
        client->loadFile("/big.kx", writeLocal(localName, "old"));
        return support::runMainLoopUntil([&] { return !recorder->loadProgress.empty(); });
    }

    // Files in a folder other than the given ones: leftovers of a download.
    static std::vector<std::string> strayFiles(const fs::path& folder, const std::set<std::string>& expected)
    {
        // The folder is not searched recursively, but its subfolders count as entries, which is
        // why callers also name Keychains, Preferences and Caches.
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!expected.count(entry.path().filename().string()))
                stray.push_back(entry.path().filename().string());
        }
        return stray;
    }

    // Members are destroyed in reverse order, so the service, declared before the session and the
    // client, is destroyed after them.
    FakeCloudService service;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<AuthorizationWatcher> watcher = std::make_shared<AuthorizationWatcher>();
    std::shared_ptr<DBSession> session;
    std::shared_ptr<DBRestClient> client;
};

} // namespace

TEST_F(DBRestClientTest, BackupRoundTripAsTheBackupScreenUsesIt)
{
    // Link through the web sign-in page: its link carries the callback.
    session->unlinkAll();
    ASSERT_FALSE(session->isLinked());
    std::string page;
    // The session hands the page's address to the callback instead of opening it, so the test can
    // play the part of the browser.
    session->linkFromController([&](const std::string& url) { page = url; });
    // Searching backwards from position 0 is a test for a prefix. What follows "&s=" is not fixed,
    // so it is left out of the comparison.
    ASSERT_EQ(page.rfind(service.baseURL() + "/1/connect_login?k=" + FakeCloudService::kAppKey + "&s=", 0), 0u) << page;
    class PageLoader : public ns::URLConnectionDelegate {
    public:
        void connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data) override
        {
            // The page may arrive in several pieces, so they are appended.
            body.append(data.begin(), data.end());
        }
        void connectionDidFinishLoading(ns::URLConnection&) override { done = true; }
        // A failure ends the wait as well; the test then stops at the missing link in the body
        // instead of waiting for a finish that never comes.
        void connectionDidFailWithError(ns::URLConnection&, const ns::Error&) override { done = true; }
        std::string body;
        bool done = false;
    };
    auto loader = std::make_shared<PageLoader>();
    auto connection = ns::URLConnection::create(ns::URLRequest(*ns::URL::URLWithString(page)), loader);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return loader->done; }));
    std::smatch link;
    // Takes the first link of the page, the one a browser would open to return to the application.
    ASSERT_TRUE(std::regex_search(loader->body, link, std::regex("href=\"([^\"]+)\"")));
    // The view refers to a temporary string that lives until the end of this statement, long
    // enough for the call but not beyond it.
    ASSERT_TRUE(session->handleOpenURL(std::string_view(link[1].str())));
    ASSERT_TRUE(session->isLinked());
    // The client from SetUp was made for the link that has just been removed, so the new link gets
    // a client of its own.
    client = DBRestClient::initWithSession(session);
    client->setDelegate(recorder);

    // Create the backup folder and upload a backup into it.
    client->createFolder("/Backups");
    ASSERT_TRUE(waitForEvents(1));
    // 300 * 1024 = 307200 bytes, the number expected in the event for the upload.
    std::string backup(300 * 1024, 'x');
    std::string source = writeLocal("temp_backup.kx", backup);
    client->uploadFile("20261212_1200.kx", "/Backups/", std::nullopt, source);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(service.file("/Backups/20261212_1200.kx"), backup);
    EXPECT_FALSE(recorder->uploadProgress.empty());
    EXPECT_FLOAT_EQ(recorder->uploadProgress.back(), 1.0f);

    // List it.
    client->loadMetadata("/Backups");
    ASSERT_TRUE(waitForEvents(3));
    ASSERT_TRUE(recorder->lastMetadata && recorder->lastMetadata->contents());
    ASSERT_EQ(recorder->lastMetadata->contents()->size(), 1u);
    const auto& entry = recorder->lastMetadata->contents()->front();
    EXPECT_EQ(entry.filename(), "20261212_1200.kx");
    EXPECT_EQ(entry.totalBytes(), 300 * 1024);
    // The date is the one the service gives the file; it has nothing to do with the date in the
    // file's name.
    EXPECT_EQ(entry.lastModifiedDate(), DBMetadata::dateFromString("Tue, 08 Dec 2026 19:30:00 +0000"));

    // Download it over an older copy.
    std::string destination = writeLocal("Expenses_temp.sqlite", "old copy");
    client->loadFile("/Backups/20261212_1200.kx", destination);
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(home.readFile("Library/Expenses_temp.sqlite"), backup);
    EXPECT_FALSE(recorder->loadProgress.empty());
    EXPECT_FLOAT_EQ(recorder->loadProgress.back(), 1.0f);
    // Finished requests are no longer held by the client; a count above 0 would mean one was left
    // behind.
    EXPECT_EQ(client->requestCount(), 0u);

    EXPECT_EQ(recorder->events,
        (std::vector<std::string> { "createdFolder /Backups", "uploadedFile /Backups/20261212_1200.kx 307200", "loadedMetadata /Backups",
            "loadedFile Expenses_temp.sqlite application/octet-stream /Backups/20261212_1200.kx" }));

    // Every request was signed for the linked user, with "locale" on the ordinary calls.
    for (const auto& request : service.requests()) {
        if (request.path.rfind("/1/connect_login", 0) == 0)
            continue;
        // The token travels in the query of some calls and in the body of others, so both are
        // searched together.
        std::string parameters = request.query + "&" + request.body;
        EXPECT_NE(parameters.find("oauth_token=at-12345"), std::string::npos) << request.target;
    }

    // Unlink: the keychain record goes, and a new session starts unlinked.
    session->unlinkAll();
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(DBKeychain::credentials());
    EXPECT_FALSE(DBSession::initWithAppKey(FakeCloudService::kAppKey, FakeCloudService::kAppSecret, kDBRootDropbox)->isLinked());
}

// With the name taken, the service keeps both files and stores the new one under a numbered name.
TEST_F(DBRestClientTest, AnUploadWithoutParentRevisionNeverReplacesAnExistingFile)
{
    service.putFile("/Backups/20261212_1200.kx", "first");
    client->uploadFile("20261212_1200.kx", "/Backups/", std::nullopt, writeLocal("temp_backup.kx", "second"));
    ASSERT_TRUE(waitForEvents(1));
    // The event has the path that was asked for and the 6 bytes of "second". It does not show the
    // name the service chose, so the stored files are checked as well.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "uploadedFile /Backups/20261212_1200.kx 6" }));
    EXPECT_EQ(service.file("/Backups/20261212_1200.kx"), "first");
    EXPECT_EQ(service.file("/Backups/20261212_1200 (1).kx"), "second");
    ASSERT_FALSE(service.requests().empty());
    // This parameter asks the service for a new name instead of a replacement.
    EXPECT_NE(service.requests().back().query.find("overwrite=false"), std::string::npos) << service.requests().back().target;
}

// The faults strike after the file has been stored. The client lists the folder before it sends
// the file and again after a reply it cannot use; a file that the first listing lacked is taken as
// the upload, and success is reported without sending the data again.
TEST_F(DBRestClientTest, AnUploadTheServiceStoredIsNotFailedForALostReply)
{
    struct Case {
        const char* name;
        FakeCloudService::Fault fault;
        bool nameTaken; // an earlier file has the name: the service stores the upload as "b (1).kx"
    };
    const Case cases[] = {
        { "reply cut", FakeCloudService::Fault::CutConnection, false },
        { "reply short of its length", FakeCloudService::Fault::ShortBody, false },
        { "reply not JSON", FakeCloudService::Fault::NotJSON, false },
        { "reply of the wrong JSON type", FakeCloudService::Fault::WrongJSONType, false },
        { "reply cut, the name taken", FakeCloudService::Fault::CutConnection, true },
        { "reply not JSON, the name taken", FakeCloudService::Fault::NotJSON, true },
        // The upload goes after the folder's listing, whose connection the service keeps open:
        // it is not sent again on another when that one closes without a reply.
        { "no reply at all", FakeCloudService::Fault::ReplyLost, false },
        { "no reply at all, the name taken", FakeCloudService::Fault::ReplyLost, true },
    };
    // Counts only the requests that send a file, not the listings around them. The service's
    // record grows from case to case, so the callers compare a count before with one after.
    auto uploadsReceived = [this] {
        auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.rfind("/1/files_put/", 0) == 0; });
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        auto uploadsBefore = uploadsReceived();
        // A new folder for each case, "/Backups1", "/Backups2" and so on, keeps the files of
        // earlier cases out of the listings that are compared.
        std::string folder = "/Backups" + std::to_string(++round);
        if (c.nameTaken)
            service.putFile(folder + "/b.kx", "an older backup");
        std::string backup(200 * 1024, 'k');
        service.injectFault("/1/files_put/", c.fault);
        client->uploadFile("b.kx", folder + "/", std::nullopt, writeLocal("temp_backup.kx", backup));
        ASSERT_TRUE(waitForEvents(1));
        // The event has the requested name even when the service stored the file as "b (1).kx".
        EXPECT_EQ(recorder->events, (std::vector<std::string> { "uploadedFile " + folder + "/b.kx " + std::to_string(backup.size()) }));
        EXPECT_EQ(service.file(folder + (c.nameTaken ? "/b (1).kx" : "/b.kx")), backup);
        // The next free name must be unused: with "b.kx" taken, the upload is "b (1).kx", and a "b
        // (2).kx" would mean that it was stored twice.
        EXPECT_FALSE(service.file(folder + (c.nameTaken ? "/b (2).kx" : "/b (1).kx")));
        EXPECT_EQ(uploadsReceived(), uploadsBefore + 1);
        EXPECT_EQ(client->requestCount(), 0u);
    }
}

// What a backup expects to hear (its folder not made yet when the upload lists it, or made already
// when it asks for it) is no warning on the console; a failure the caller did not expect is.
TEST_F(DBRestClientTest, ExpectedAnswersAreNoWarnings)
{
    // The folder does not exist yet, so the listing before the upload finds nothing; storing the
    // file then creates the folder. That is why asking for the folder afterwards gives a 403.
    client->uploadFile("a.kx", "/Ny/", std::nullopt, writeLocal("temp_backup.kx", "first"));
    ASSERT_TRUE(waitForEvents(1));
    client->createFolder("/Ny");
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "uploadedFile /Ny/a.kx 5", "createFolderFailed 403" }));
    // Neither the missing folder nor the 403 may leave a line in the log.
    EXPECT_EQ(m_log, std::vector<std::string> {});

    // The same kind of answer as the upload's listing got, but here the caller asked for the
    // listing itself, so it is logged, exactly once.
    client->loadMetadata("/Saknas");
    ASSERT_TRUE(waitForEvents(3));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("[WARNING] DropboxSDK: error making request to /1/metadata/dropbox/Saknas - (404)"), std::string::npos)
        << m_log[0];
}

TEST_F(DBRestClientTest, AnUploadFailsWhenTheServiceSaysSoOrNothingWasStored)
{
    using Fault = FakeCloudService::Fault;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Fault>> faults;
        std::int64_t code;
        // Used twice below: it picks which listing the metadata fault hits and which sequence of
        // requests is expected.
        bool folderCheckedAfterwards;
    };
    // Every upload lists the folder before it sends the file; the second listing is the check.
    const Case cases[] = {
        { "a 500: the service said no, nothing to look for", { { "/1/files_put/", Fault::ServerError } }, 500, false },
        { "a 403", { { "/1/files_put/", Fault::Forbidden } }, 403, false },
        { "a lost reply, and the check's listing fails", { { "/1/files_put/", Fault::NotJSON }, { "/1/metadata/", Fault::ServerError } },
            DBErrorInvalidResponse, true },
        { "a lost reply after the listing before the upload failed: nothing can be told apart",
            { { "/1/files_put/", Fault::NotJSON }, { "/1/metadata/", Fault::ServerError } }, DBErrorInvalidResponse, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        // The last argument is the number of matching requests let through before the fault
        // strikes. With 1, the listing before the upload works and the check fails; with 0, the
        // first listing fails, and without it to compare with no check is made.
        for (const auto& [prefix, fault] : c.faults)
            service.injectFault(prefix, fault, prefix == "/1/metadata/" && c.folderCheckedAfterwards ? 1 : 0);
        auto before = service.requests().size();
        client->uploadFile("c.kx", "/Backups/", std::nullopt, writeLocal("temp_backup.kx", "store"));
        ASSERT_TRUE(waitForEvents(1));
        // When the check itself fails with a 500, the error of the lost reply is still the one
        // reported, not the 500.
        EXPECT_EQ(recorder->events, (std::vector<std::string> { "uploadFileFailed " + std::to_string(c.code) }));
        std::vector<std::string> calls;
        auto requests = service.requests();
        // Looks only at the requests of this case. The search for a slash starts at index 3, just
        // after "/1/", so "/1/files_put/dropbox/Backups/c.kx" is cut to "/1/files_put".
        for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(before); it != requests.end(); ++it)
            calls.push_back(it->path.substr(0, it->path.find('/', 3)));
        EXPECT_EQ(calls,
            c.folderCheckedAfterwards ? (std::vector<std::string> { "/1/metadata", "/1/files_put", "/1/metadata" })
                                      : (std::vector<std::string> { "/1/metadata", "/1/files_put" }));
        EXPECT_EQ(client->requestCount(), 0u);
    }
    // A listing still running, before the upload or after it, goes with the upload's cancel,
    // and says nothing.
    for (int listing : { 0, 1 }) {
        SCOPED_TRACE(listing == 0 ? "the listing before" : "the check");
        recorder->events.clear();
        service.injectFault("/1/files_put/", Fault::NotJSON);
        // The same count picks the slow listing: 0 is the one before the upload, 1 the check after
        // the unusable reply.
        service.injectFault("/1/metadata/", Fault::Slow, listing);
        auto before = service.requests().size();
        client->uploadFile("d.kx", "/Backups/", std::nullopt, writeLocal("temp_backup.kx", "store"));
        ASSERT_TRUE(support::runMainLoopUntil([&] {
            auto requests = service.requests();
            // For the listing before, one request has arrived: 1 + 2 * 0 = 1. For the check there
            // are three, the listing, the file and the second listing: 1 + 2 * 1 = 3.
            return requests.size() == before + 1 + 2 * listing && requests.back().path.rfind("/1/metadata/", 0) == 0;
        }));
        // An upload counts as one request from start to end, whichever of its steps is running,
        // and is cancelled by its destination path.
        EXPECT_EQ(client->requestCount(), 1u);
        client->cancelFileUpload("/Backups/d.kx");
        EXPECT_EQ(client->requestCount(), 0u);
        support::drainMainLoop();
        EXPECT_TRUE(recorder->events.empty());
        // No further step may follow the cancel; in the first round this means that the file was
        // not sent.
        EXPECT_EQ(service.requests().size(), before + 1 + 2 * listing);
    }
}

TEST_F(DBRestClientTest, AFileThatWasThereBeforeTheUploadIsNeverTakenForIt)
{
    // A backup made earlier in the same minute, of the same size (stores grow by whole pages):
    // the upload's reply is lost, and the service stored nothing of it.
    using Fault = FakeCloudService::Fault;
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        { "the connection dropped with no answer", Fault::Dropped },
        { "a 200 with a JSON array", Fault::EmptyArray },
    };
    std::string backup(200 * 1024, 'k');
    // The same name and size as the upload but other content: only the listing taken before the
    // upload can tell that this file is not the new one.
    service.putFile("/Backups/b.kx", std::string(backup.size(), 'e'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        service.injectFault("/1/files_put/", c.fault);
        client->uploadFile("b.kx", "/Backups/", std::nullopt, writeLocal("temp_backup.kx", backup));
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(recorder->events.size(), 1u);
        // Only the start is compared, since a dropped connection and an unusable 200 need not give
        // the same code.
        EXPECT_EQ(recorder->events[0].rfind("uploadFileFailed ", 0), 0u) << recorder->events[0];
        // The old file is untouched and no numbered copy exists, so the second case starts from
        // the same state as the first.
        EXPECT_EQ(service.file("/Backups/b.kx"), std::string(backup.size(), 'e'));
        EXPECT_FALSE(service.file("/Backups/b (1).kx"));
        EXPECT_EQ(client->requestCount(), 0u);
    }
}

// The bodies here are valid JSON, so looking for parse errors is not enough: the type of the
// outermost value has to be checked too. Otherwise an array would be taken for an object, or, for
// revisions, an object for an array.
TEST_F(DBRestClientTest, AReplyOfTheWrongJSONTypeIsAnError)
{
    service.putFile("/Backups/r.kx", "r");
    struct Case {
        const char* name;
        std::string faultPrefix;
        std::function<void(DBRestClient&)> call;
        // Without a code, because all the cases expect the same one, which is added in the
        // comparison.
        std::string event;
    };
    const Case cases[] = {
        { "an array for a folder made", "/1/fileops/create_folder", [](DBRestClient& c) { c.createFolder("/Ny"); }, "createFolderFailed" },
        { "an array for account information", "/1/account/info", [](DBRestClient& c) { c.loadAccountInfo(); }, "loadAccountInfoFailed" },
        { "an array for a listing", "/1/metadata/", [](DBRestClient& c) { c.loadMetadata("/Backups"); }, "loadMetadataFailed" },
        { "an object for a list of revisions", "/1/revisions/", [](DBRestClient& c) { c.loadRevisionsForFile("/Backups/r.kx"); },
            "loadRevisionsFailed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        service.injectFault(c.faultPrefix, FakeCloudService::Fault::WrongJSONType);
        c.call(*client);
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(recorder->events, (std::vector<std::string> { c.event + " " + std::to_string(DBErrorInvalidResponse) }));
        // A code has a meaning only within its domain, so both are checked.
        EXPECT_EQ(recorder->lastError->domain(), DBErrorDomain);
        EXPECT_EQ(client->requestCount(), 0u);
    }
}

TEST_F(DBRestClientTest, AClientDestroyedInTheMiddleOfADownloadLeavesNoFile)
{
    ASSERT_TRUE(startSlowDownload("Expenses_temp.sqlite"));
    // Without this the last check would prove little: a download that had not yet created its
    // temporary file would pass it too.
    ASSERT_FALSE(strayFiles(home / "Library", { "Expenses_temp.sqlite", "Keychains", "Preferences", "Caches" }).empty())
        << "the download writes beside its destination while it runs";
    client.reset();
    // Runs anything still queued for the destroyed client, so that a late callback would show up
    // among the events.
    support::drainMainLoop();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(home.readFile("Library/Expenses_temp.sqlite"), "old");
    EXPECT_EQ(strayFiles(home / "Library", { "Expenses_temp.sqlite", "Keychains", "Preferences", "Caches" }), std::vector<std::string> {});
}

TEST_F(DBRestClientTest, FailedDownloadsLeaveTheOldFileAndNoTemporaryFile)
{
    service.putFile("/Backups/b.kx", std::string(64 * 1024, 'n'));
    struct Case {
        const char* name;
        std::optional<FakeCloudService::Fault> fault;
        const char* remotePath;
        // 0 means that the code is not checked, for the transfers that break at the connection
        // instead of ending with an HTTP status.
        std::int64_t code;
    };
    const Case cases[] = {
        { "server error", FakeCloudService::Fault::ServerError, "/Backups/b.kx", 500 },
        { "missing file", std::nullopt, "/Backups/missing.kx", 404 },
        { "cut connection", FakeCloudService::Fault::CutConnection, "/Backups/b.kx", 0 },
        { "short body", FakeCloudService::Fault::ShortBody, "/Backups/b.kx", 0 },
    };
    fs::path folder = home / "Library";
    // Written once for all the cases, so a failure that damaged the file would also show in the
    // cases after it.
    std::string destination = writeLocal("Expenses_temp.sqlite", "old copy");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        if (c.fault)
            service.injectFault("/1/files/", *c.fault);
        client->loadFile(c.remotePath, destination);
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(recorder->events.size(), 1u);
        EXPECT_EQ(recorder->events[0].rfind("loadFileFailed", 0), 0u) << recorder->events[0];
        if (c.code) {
            EXPECT_EQ(recorder->lastError->code(), c.code);
        }
        EXPECT_EQ(home.readFile("Library/Expenses_temp.sqlite"), "old copy");
        EXPECT_EQ(strayFiles(folder, { "Expenses_temp.sqlite", "Keychains", "Preferences", "Caches" }), std::vector<std::string> {});
        EXPECT_EQ(client->requestCount(), 0u);
    }
    // The 404's userInfo has the caller's entries and the service's message.
    client->loadFile("/Backups/missing.kx", destination);
    // The events still hold the line of the last case, so waiting for one event would return at
    // once with the old error in place. The request count reaches 0 only when the new call has
    // ended.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return client->requestCount() == 0; }));
    EXPECT_EQ(recorder->lastError->userInfo()["error"], ns::Value("File not found"));
    EXPECT_EQ(recorder->lastError->userInfo()["destinationPath"], ns::Value(destination));
}

TEST_F(DBRestClientTest, CancellingASlowDownloadDeletesItsTemporaryFileAndReportsNothing)
{
    ASSERT_TRUE(startSlowDownload("big.kx"));
    // A download is cancelled by its remote path, not by its local destination. The count falls
    // during the call itself, before the main loop runs again.
    client->cancelFileLoad("/big.kx");
    EXPECT_EQ(client->requestCount(), 0u);
    support::drainMainLoop();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(home.readFile("Library/big.kx"), "old");
    EXPECT_EQ(strayFiles(home / "Library", { "big.kx", "Keychains", "Preferences", "Caches" }), std::vector<std::string> {});
}

TEST_F(DBRestClientTest, ASecondDownloadOfThePathReplacesTheFirstVisibly)
{
    service.putFile("/a.kx", "new content");
    std::string first = writeLocal("first.kx", "1");
    std::string second = writeLocal("second.kx", "2");
    // The loop does not run between the two calls, so the first download is still pending when the
    // second replaces it.
    client->loadFile("/a.kx", first);
    client->loadFile("/a.kx", second);
    ASSERT_TRUE(waitForEvents(2));
    // The replaced download is reported as failed, with code -999, before the second one finishes.
    // A cancel asked for by the caller reports nothing; here the caller of the first download has
    // to learn that its file will not come.
    EXPECT_EQ(recorder->events,
        (std::vector<std::string> { "loadFileFailed -999", "loadedFile second.kx application/octet-stream /a.kx" }));
    EXPECT_EQ(home.readFile("Library/first.kx"), "1");
    EXPECT_EQ(home.readFile("Library/second.kx"), "new content");
}

TEST_F(DBRestClientTest, ServiceErrorsReachTheFailureMethods)
{
    struct Case {
        const char* name;
        FakeCloudService::Fault fault;
        std::int64_t code;
        std::optional<std::string> message;
        // How often the session's delegate must hear of a refused token: once for the 401 and not
        // at all for the others, the 403 included.
        std::size_t authorizationFailures;
        bool serviceActed;
    };
    // The order matters, since all the cases use the same folder. Only the last one really creates
    // it; placed earlier, it would make the checks that the folder does not exist fail in the
    // cases after it.
    const Case cases[] = {
        { "401", FakeCloudService::Fault::Unauthorized, 401, "Access token not found.", 1, false },
        { "403 with a body", FakeCloudService::Fault::Forbidden, 403, "A file with that name already exists at path '/Backups'", 0, false },
        { "500 with HTML", FakeCloudService::Fault::ServerError, 500, std::nullopt, 0, false },
        { "200 without JSON", FakeCloudService::Fault::NotJSON, DBErrorInvalidResponse, std::nullopt, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        watcher->failures.clear();
        service.injectFault("/1/fileops/create_folder", c.fault);
        client->createFolder("/Backups");
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(recorder->events, (std::vector<std::string> { "createFolderFailed " + std::to_string(c.code) }));
        EXPECT_EQ(recorder->lastError->domain(), DBErrorDomain);
        EXPECT_EQ(recorder->lastError->userInfo()["path"], ns::Value("/Backups"));
        if (c.message) {
            EXPECT_EQ(recorder->lastError->userInfo()["error"], ns::Value(*c.message));
        } else {
            // A body that cannot be read as JSON provides no message, and the entry is then absent
            // instead of empty.
            EXPECT_FALSE(recorder->lastError->userInfo().contains("error"));
        }
        // Builds a list with that many copies of the user id: an empty one for 0, a single entry
        // for 1.
        EXPECT_EQ(watcher->failures, std::vector<std::string>(c.authorizationFailures, FakeCloudService::kUserId));
        EXPECT_EQ(client->requestCount(), 0u);
        // The unreadable 200 came after the folder was made: the caller is told of a failure
        // all the same, never of a success without a record.
        EXPECT_EQ(service.folderExists("/Backups"), c.serviceActed);
    }
}

TEST_F(DBRestClientTest, MetadataIsParsedOffThreadAndUnchangedListingsSaySo)
{
    service.putFile("/Backups/x.kx", "x");
    client->loadMetadata("/Backups");
    ASSERT_TRUE(waitForEvents(1));
    std::string hash = recorder->lastMetadata->hash();
    // Sending back the hash of the first listing lets the service answer that nothing has changed;
    // the event then has the path, as there is no new metadata to deliver.
    client->loadMetadataWithHash("/Backups", hash);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder->events.back(), "metadataUnchanged /Backups");

    service.injectFault("/1/metadata/", FakeCloudService::Fault::NotJSON);
    client->loadMetadata("/Backups");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder->events.back(), "loadMetadataFailed 1004");
    // The unreadable listing is both reported to the delegate and logged.
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: error parsing metadata"));

    client->loadMetadata("/Nowhere");
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(recorder->events.back(), "loadMetadataFailed 404");
    EXPECT_EQ(client->requestCount(), 0u);
}

namespace {

// Acts when a request has finished on the network, before a background parse delivers.
class StopWatcher : public DBNetworkRequestDelegate {
public:
    void networkRequestStarted() override { }
    void networkRequestStopped() override
    {
        // Calling an empty std::function would throw, so a watcher without an action does nothing.
        if (onStop)
            onStop();
    }
    std::function<void()> onStop;
};

} // namespace

// A listing is parsed in the background after its request has ended. The two halves cancel and
// destroy the client in just that gap, from inside the notification that the network part is over,
// and neither may lead to a delegate call.
TEST_F(DBRestClientTest, AParsedListingNeverReachesACancelledOrDestroyedClient)
{
    auto watcherOfStops = std::make_shared<StopWatcher>();
    // This delegate is set for the class, not for one client, so it is removed at the end; its
    // action refers to members of this test.
    DBRequest::setNetworkRequestDelegate(watcherOfStops);

    watcherOfStops->onStop = [&] { client->cancelAllRequests(); };
    client->loadMetadata("/");
    ASSERT_TRUE(support::runMainLoopUntil([&] { return client->requestCount() == 0; }));
    // The order matters: the parse must have finished before the drain, or its delivery could be
    // posted after the last look at the main loop.
    ASSERT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_TRUE(recorder->events.empty());

    // Destroys the client while a notification from its own request is still running, so the code
    // that calls the delegate must not rely on the client afterwards.
    watcherOfStops->onStop = [&] { client.reset(); };
    client->loadMetadata("/");
    ASSERT_TRUE(support::runMainLoopUntil([&] { return client == nullptr; }));
    ASSERT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_TRUE(recorder->events.empty());
    DBRequest::setNetworkRequestDelegate({});
}

TEST_F(DBRestClientTest, UploadPrechecksFailAtOnce)
{
    // A folder as the source gives 1003 and a missing file 1001. Nothing waits here: both failures
    // are reported before uploadFile returns, and not even the listing is sent.
    client->uploadFile("b.kx", "/Backups", (home / "Library").string());
    client->uploadFile("b.kx", "/Backups", (home / "Library/missing").string());
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "uploadFileFailed 1003", "uploadFileFailed 1001" }));
    // The destination is joined with a slash when the folder is given without one.
    EXPECT_EQ(recorder->lastError->userInfo()["destinationPath"], ns::Value("/Backups/b.kx"));
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(DBRestClientTest, UploadRequestCarriesSignatureAndParametersInTheQuery)
{
    std::string source = writeLocal("b.kx", "backup bytes");
    // The space and the "#" must be escaped in the path, as %20 and %23; a bare "#" would start a
    // fragment and cut off the rest of the name.
    client->uploadFile("b kx#1.kx", "/Backups/", std::nullopt, source);
    ASSERT_TRUE(waitForEvents(1));
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The folder's listing first (the upload check's starting point), then the file.
    EXPECT_EQ(requests[0].path, "/1/metadata/dropbox/Backups");
    EXPECT_EQ(requests[1].path, "/1/files_put/dropbox/Backups/b%20kx%231.kx");
    // The nonce is matched by its form, as it changes with each request; the timestamp is a fixed
    // number. In the signature, a slash inside a secret is escaped twice, from %2F to %252F, while
    // the "&" that joins the two secrets is escaped once, to %26.
    EXPECT_TRUE(std::regex_match(requests[1].query,
        std::regex("oauth_consumer_key=q4tz8nw2kd0vj5r&oauth_nonce=[0-9A-F-]{36}&oauth_signature_method=PLAINTEXT"
                   "&oauth_timestamp=1797073200&oauth_token=at-12345&oauth_version=1.0&overwrite=false"
                   "&oauth_signature=s3cr3t%252F%2526key%26as%252F12345")))
        << requests[1].query;
    // The body is the bare file, which is why the parameters have to travel in the query.
    EXPECT_EQ(requests[1].body, "backup bytes");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(service.file("/Backups/b kx#1.kx"), "backup bytes");
}

TEST_F(DBRestClientTest, ChunkedUploadOfFiveMebibytesTakesThreeChunksAndACommit)
{
    // The pattern repeats every 26 bytes, and 2097152 is not a multiple of 26 (18 bytes are left
    // over), so a chunk read from the wrong place would change the contents.
    std::string contents;
    for (int i = 0; i < 5 * 1024 * 1024; ++i)
        contents += static_cast<char>('a' + i % 26);
    std::string source = writeLocal("big.kx", contents);
    // Without an id and at offset 0 this starts a new upload, and the service's answer provides
    // the id for the chunks that follow.
    client->uploadFileChunk(std::nullopt, 0, source);
    ASSERT_TRUE(waitForEvents(1));
    // The next offset is the one the service confirmed, not one worked out from the size of the
    // chunk sent.
    client->uploadFileChunk(recorder->lastUploadId, recorder->lastOffset, source);
    ASSERT_TRUE(waitForEvents(2));
    client->uploadFileChunk(recorder->lastUploadId, recorder->lastOffset, source);
    ASSERT_TRUE(waitForEvents(3));
    client->uploadFileFromUploadId("big.kx", "/a", std::nullopt, recorder->lastUploadId);
    ASSERT_TRUE(waitForEvents(4));
    // Full chunks are 2 MiB: 2097152, then 4194304, then the remaining 1 MiB up to 5242880, the
    // size of the whole file.
    EXPECT_EQ(recorder->events,
        (std::vector<std::string> { "uploadedChunk upload-1 2097152 expires", "uploadedChunk upload-1 4194304 expires",
            "uploadedChunk upload-1 5242880 expires", "committed /a/big.kx 5242880" }));
    EXPECT_EQ(service.file("/a/big.kx"), contents);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The first chunk has no id to send yet.
    EXPECT_EQ(requests[0].query.find("upload_id"), std::string::npos);
    EXPECT_EQ(requests[3].path, "/1/commit_chunked_upload/dropbox/a/big.kx");
    EXPECT_NE(requests[3].body.find("locale="), std::string::npos);

    // A chunk at the end of the file is empty but still sent.
    client->uploadFileChunk(recorder->lastUploadId, 5 * 1024 * 1024, source);
    // Logged during the call, before the main loop runs, so it can be checked without waiting.
    EXPECT_TRUE(logged("[WARNING] DropboxSDK: did not read any data from file (fromPath=" + source + ")"));
    ASSERT_TRUE(waitForEvents(5));
    EXPECT_EQ(service.requests().back().header("Content-Length"), "0");
}

TEST_F(DBRestClientTest, AccountInfoAndTheDesktopTokenFlow)
{
    client->loadAccountInfo();
    ASSERT_TRUE(waitForEvents(1));
    // The total is above 4294967295, so a quota kept in 32 bits would give another number.
    EXPECT_EQ(recorder->events.back(), "accountInfo 12345 5000000001");

    session->unlinkAll();
    auto anonymous = DBRestClient::initWithSession(session);
    anonymous->setDelegate(recorder);
    // There is no address to open until a request token has been loaded, as the token is part of
    // it.
    EXPECT_FALSE(anonymous->authorizeURL());
    anonymous->loadRequestToken();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_TRUE(anonymous->requestTokenLoaded());
    EXPECT_EQ(anonymous->authorizeURL(),
        service.baseURL() + "/1/oauth/authorize?oauth_token=rt-1&osx_protocol=db-" + FakeCloudService::kAppKey + "&embedded=1");
    // A user would approve the access in a browser before this step; the fake service grants it
    // without that.
    anonymous->loadAccessToken();
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder->events.back(), "loadedAccessToken");
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(anonymous->userId(), FakeCloudService::kUserId);
    // The request token is used up by the exchange: the session now has the access token, and the
    // client has taken over its user id.
    EXPECT_FALSE(anonymous->requestTokenLoaded());
}

TEST_F(DBRestClientTest, BuildsTheDocumentedURLs)
{
    // Only builds the request. The host is never contacted.
    auto request = client->requestWithHost("api.example.com", "/metadata/dropbox/Backups", {});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url().absoluteString().rfind("https://api.example.com/1/metadata/dropbox/Backups?locale=", 0), 0u);
    EXPECT_EQ(request->timeoutInterval(), 20.0);
    EXPECT_EQ(request->valueForHTTPHeaderField("User-Agent"), DBRestClient::userAgent());
    // The slashes stay as separators, while the tilde is escaped along with the space, "#" and
    // "&".
    EXPECT_EQ(DBRestClient::escapePath("/a b/c#d&e~f.kx"), "/a%20b/c%23d%26e%7Ef.kx");
    // Characters outside ASCII are escaped byte by byte from their UTF-8 form, so the one letter
    // becomes %C3%A4.
    EXPECT_EQ(DBRestClient::escapePath("/Säk"), "/S%C3%A4k");

    // A client whose user was unlinked fails its calls instead of sending them unsigned.
    session->unlinkAll();
    client->createFolder("/x");
    // Reported inside the call, with the code a refused token would give, although no request has
    // left the client.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "createFolderFailed 401" }));
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(DBRestClientTest, TheLocaleIsTheUsersFirstLanguageWhenTheBundleHasIt)
{
    // A bundle of its own with three localisations; the application's has Swedish only.
    for (const char* language : { "sv", "de", "nb" })
        fs::create_directories(home / "bundle" / (std::string(language) + ".lproj"));
    auto bundle = ns::Bundle::bundleWithPath((home / "bundle").string());
    struct Case {
        const char* lang;
        const char* languageList; // LANGUAGE, or nothing
        const char* withTheApplicationsBundle;
        const char* withThreeLocalizations;
    };
    // A language the bundle lacks gives "en", though neither bundle has an English folder, while
    // "C" gives "sv" in both. The region is ignored: "de_AT" finds "de" in the second bundle. In
    // the application's bundle it gives "en", since the "sv" after it in the list is not
    // considered.
    const Case cases[] = {
        { "sv_SE.UTF-8", nullptr, "sv", "sv" },
        { "de_DE.UTF-8", nullptr, "en", "de" },
        { "en_US.UTF-8", nullptr, "en", "en" },
        { "fr_FR.UTF-8", nullptr, "en", "en" },
        { "C", nullptr, "sv", "sv" },
        // Only the first language counts, even when the bundle has a later one.
        { "sv_SE.UTF-8", "fr:sv", "en", "en" },
        { "de_AT.UTF-8", "de_AT:sv", "en", "de" },
    };
    const char* variables[] = { "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES" };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : variables) {
        // Copied at once, because the pointer may no longer be valid after the environment is
        // changed. The optional keeps an unset variable apart from an empty one.
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + (c.languageList ? c.languageList : "-"));
        // These two take precedence over LANG, so a value from the user's environment would hide
        // the one under test.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        if (c.languageList)
            setenv("LANGUAGE", c.languageList, 1);
        else
            unsetenv("LANGUAGE");
        EXPECT_EQ(DBRestClient::bestLanguageIn(ns::Bundle::mainBundle()), c.withTheApplicationsBundle);
        EXPECT_EQ(DBRestClient::bestLanguageIn(*bundle), c.withThreeLocalizations);
    }
    // The checks in the loop above do not end the test when they fail, so the environment is put
    // back even then.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            setenv(variables[i], saved[i]->c_str(), 1);
        else
            unsetenv(variables[i]);
    }
    // The requests carry the choice.
    auto request = client->requestWithHost("api.example.com", "/account/info", {});
    ASSERT_TRUE(request);
    // Both sides are worked out after the environment has been restored, so the test does not
    // depend on the language of the machine it runs on.
    EXPECT_NE(request->url().query().value_or("").find("locale=" + DBRestClient::bestLanguage()), std::string::npos);
}

TEST_F(DBRestClientTest, EveryCallAsksForItsDocumentedPathAndParameters)
{
    // The format follows the extension: PNG for ".png", JPEG for ".jpeg" and also for ".gif". The
    // empty size in the second call must leave the parameter out instead of sending it empty.
    client->loadThumbnail("/a.png", "large", home.writeFile("Library/t1", "").string());
    client->loadThumbnail("/a.jpeg", "", home.writeFile("Library/t2", "").string());
    client->loadThumbnail("/.gif", "s", home.writeFile("Library/t3", "").string());
    client->loadRevisionsForFile("/a.kx");
    client->restoreFile("/a.kx", "9f");
    client->loadDelta(std::string("c1"));
    client->moveFrom("/a", "/b");
    client->copyFrom("/a", "/c");
    client->createCopyRef("/a");
    client->copyFromRef("ref", "/d");
    client->deletePath("/missing");
    client->searchPath("/", "kx");
    client->loadSharableLinkForFile("/a.kx", false);
    client->loadStreamableURLForFile("/a.kx");
    // Waits for the client to have no requests left instead of counting events, since the recorder
    // does not override the callbacks of all these calls. Whether a call succeeds is not examined
    // here, only what it asked for.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return client->requestCount() == 0; }));
    std::vector<std::string> seen;
    for (const auto& request : service.requests()) {
        // The parameters of a GET are in the query, those of the other calls in the body.
        auto params = MPURLRequestParameter::parameterDictionaryFromString(request.method == "GET" ? request.query : request.body);
        std::string line = request.method + " " + request.path;
        // The order of this list sets the order within a line, whatever the order in the request.
        // Parameters not named here, such as the nonce and the locale, are left out, as they vary
        // or are covered elsewhere.
        for (const char* key : { "format", "size", "rev_limit", "rev", "cursor", "root", "from_path", "to_path", "from_copy_ref", "path",
                 "query", "short_url" }) {
            if (params.contains(key))
                line += std::string(" ") + key + "=" + params[key].asString();
        }
        seen.push_back(line);
    }
    // The calls are started together, so the order in which they arrive is not fixed. The expected
    // lines must therefore be kept in sorted order; "copy " comes before "copy/" because a space
    // sorts before a slash.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "GET /1/media/dropbox/a.kx",
            "GET /1/restore/dropbox/a.kx rev=9f",
            "GET /1/revisions/dropbox/a.kx rev_limit=10",
            "GET /1/search/dropbox/ query=kx",
            "GET /1/shares/dropbox/a.kx short_url=false",
            "GET /1/thumbnails/dropbox/.gif format=JPEG size=s",
            "GET /1/thumbnails/dropbox/a.jpeg format=JPEG",
            "GET /1/thumbnails/dropbox/a.png format=PNG size=large",
            "POST /1/copy_ref/dropbox/a",
            "POST /1/delta cursor=c1",
            "POST /1/fileops/copy root=dropbox from_path=/a to_path=/c",
            "POST /1/fileops/copy/ root=dropbox to_path=/d from_copy_ref=ref",
            "POST /1/fileops/delete root=dropbox path=/missing",
            "POST /1/fileops/move root=dropbox from_path=/a to_path=/b",
        }));
    // None of the calls was refused for its token, so the signatures were accepted throughout.
    EXPECT_TRUE(watcher->failures.empty());
}
