/*
 * Carries the outcomes of asynchronous cloud calls back to the code that made them, as a set of
 * virtual callbacks. The failure methods share one signature because the client passes them around
 * as member pointers of a single type, so a new one must keep that shape. The client is handed in
 * by reference, which lets one delegate serve several clients. The client holds its delegate
 * weakly: someone else must own the delegate for as long as outcomes matter.
 */
#pragma once

#include <cloud/DBAccountInfo.h>
#include <cloud/DBDeltaEntry.h>
#include <cloud/DBMetadata.h>

#include <foundation/Date.h>
#include <foundation/Error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A declaration is enough because the methods take the client by reference; an override that calls
// back into the client has to include its header.
class DBRestClient;

// What a DBRestClient reports, one success and one failure method per call; every method is
// optional (empty by default). Where a call has a short and a detailed success method, the
// client sends the detailed one, whose default forwards to the short one, so a delegate
// overrides whichever it needs. Methods arrive on the thread that made the call.
class DBRestClientDelegate {
public:
    virtual ~DBRestClientDelegate() = default;

    virtual void restClientLoadedMetadata(DBRestClient&, const DBMetadata&) { }
    // A third way for a metadata call to end, sent in place of the loaded method and without
    // metadata. A delegate that waits for an outcome has to handle this one as well, or it waits
    // for ever.
    virtual void restClientMetadataUnchangedAtPath(DBRestClient&, const std::string& /*path*/) { }
    virtual void restClientLoadMetadataFailedWithError(DBRestClient&, const ns::Error&) { }

    // The cursor is what the next loadDelta takes to continue from here, and hasMore means further
    // entries can be fetched at once with it. When reset is true, local state is to be dropped
    // before the entries are applied.
    virtual void restClientLoadedDeltaEntriesResetCursorHasMore(DBRestClient&, const std::vector<DBDeltaEntry>&, bool /*reset*/,
        const std::string& /*cursor*/, bool /*hasMore*/)
    { }
    virtual void restClientLoadDeltaFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedFile(DBRestClient&, const std::string& /*destPath*/) { }
    // An override replaces the forwarding, so the short method is then not reached unless the
    // override calls it. The metadata can be absent even though the file was loaded.
    virtual void restClientLoadedFileContentTypeMetadata(DBRestClient& client, const std::string& destPath,
        const std::string& /*contentType*/, const std::optional<DBMetadata>& /*metadata*/)
    {
        restClientLoadedFile(client, destPath);
    }
    // A report on the way, not an outcome: success or failure still follows, or silence after a
    // cancel.
    virtual void restClientLoadProgressForFile(DBRestClient&, float /*progress*/, const std::string& /*destPath*/) { }
    // A newer load of the same path ends the running one here with the cancelled error, which says
    // nothing about how the newer load is doing.
    virtual void restClientLoadFileFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedThumbnail(DBRestClient&, const std::string& /*destPath*/) { }
    virtual void restClientLoadedThumbnailMetadata(DBRestClient& client, const std::string& destPath, const std::optional<DBMetadata>&)
    {
        restClientLoadedThumbnail(client, destPath);
    }
    virtual void restClientLoadThumbnailFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedRevisionsForFile(DBRestClient&, const std::vector<DBMetadata>&, const std::string& /*path*/) { }
    virtual void restClientLoadRevisionsFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientRestoredFile(DBRestClient&, const DBMetadata&) { }
    virtual void restClientRestoreFileFailedWithError(DBRestClient&, const ns::Error&) { }

    // The source is named by its path, the destination only through the metadata.
    virtual void restClientMovedPathTo(DBRestClient&, const std::string& /*fromPath*/, const DBMetadata&) { }
    virtual void restClientMovePathFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientCopiedPathTo(DBRestClient&, const std::string& /*fromPath*/, const DBMetadata&) { }
    virtual void restClientCopyPathFailedWithError(DBRestClient&, const ns::Error&) { }

    // The reference given here is what copyFromRef takes as its first argument.
    virtual void restClientCreatedCopyRef(DBRestClient&, const std::string& /*copyRef*/) { }
    virtual void restClientCreateCopyRefFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientCopiedRefTo(DBRestClient&, const std::string& /*copyRef*/, const DBMetadata&) { }
    virtual void restClientCopyFromRefFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientDeletedPath(DBRestClient&, const std::string& /*path*/) { }
    virtual void restClientDeletePathFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientCreatedFolder(DBRestClient&, const DBMetadata&) { }
    // A folder that exists already arrives here too, so a delegate that merely needs the folder
    // should look at the error before giving up.
    virtual void restClientCreateFolderFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedAccountInfo(DBRestClient&, const DBAccountInfo&) { }
    virtual void restClientLoadAccountInfoFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedSearchResultsForPathKeyword(DBRestClient&, const std::vector<DBMetadata>&, const std::string& /*path*/,
        const std::string& /*keyword*/)
    { }
    virtual void restClientSearchFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedSharableLinkForFile(DBRestClient&, const std::string& /*link*/, const std::string& /*path*/) { }
    virtual void restClientLoadSharableLinkFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientLoadedStreamableURLForFile(DBRestClient&, const std::string& /*url*/, const std::string& /*path*/) { }
    virtual void restClientLoadStreamableURLFailedWithError(DBRestClient&, const ns::Error&) { }

    // Uploads.
    virtual void restClientUploadedFileFrom(DBRestClient&, const std::string& /*destPath*/, const std::string& /*srcPath*/) { }
    // The metadata may come from a folder listing when the upload's own reply was lost, and the
    // stored name may differ from the one asked for, so the name should be read from it.
    virtual void restClientUploadedFileFromMetadata(DBRestClient& client, const std::string& destPath, const std::string& srcPath,
        const DBMetadata&)
    {
        restClientUploadedFileFrom(client, destPath, srcPath);
    }
    virtual void restClientUploadProgressForFileFrom(DBRestClient&, float /*progress*/, const std::string& /*destPath*/,
        const std::string& /*srcPath*/)
    { }
    // This does not prove that the file is absent: a lost reply ends here when the listing before
    // the upload had failed too.
    virtual void restClientUploadFileFailedWithError(DBRestClient&, const ns::Error&) { }

    // The id and newOffset go into the next uploadFileChunk call. With full chunks of 2 MiB, a 5
    // MiB file reports 2097152, 4194304 and 5242880, after which the id goes to
    // uploadFileFromUploadId.
    virtual void restClientUploadedFileChunkNewOffsetFromFileExpires(DBRestClient&, const std::string& /*uploadId*/,
        std::uint64_t /*newOffset*/, const std::string& /*fromPath*/, const std::optional<ns::Date>& /*expires*/)
    { }
    virtual void restClientUploadFileChunkFailedWithError(DBRestClient&, const ns::Error&) { }

    virtual void restClientUploadedFileFromUploadIdMetadata(DBRestClient&, const std::string& /*destPath*/, const std::string& /*uploadId*/,
        const DBMetadata&)
    { }
    virtual void restClientUploadFromUploadIdFailedWithError(DBRestClient&, const ns::Error&) { }

    // The desktop token flow.
    virtual void restClientLoadedRequestToken(DBRestClient&) { }
    virtual void restClientLoadRequestTokenFailedWithError(DBRestClient&, const ns::Error&) { }
    // The last step of the flow; it needs the request token loaded and authorised first.
    virtual void restClientLoadedAccessToken(DBRestClient&) { }
    virtual void restClientLoadAccessTokenFailedWithError(DBRestClient&, const ns::Error&) { }
};
