#pragma once

#include <cloud/DBRestClientDelegate.h>
#include <foundation/Error.h>

#include <optional>

// What a backup screen hears of the transfer it watches (BackupTransfer): the client's calls that
// end it (an upload stored or failed, the listing, the download), as a DBRestClientDelegate, and
// the two steps of a backup that are not the client's. Main thread.
class BackupTransferWatcher : public DBRestClientDelegate {
public:
    // The backup's snapshot is made and its upload begins.
    virtual void backupTransferUploadBegan() { }
    // The backup ended before its upload: the snapshot failed (`cause` says why), or there was
    // no client to send it with (no cause).
    virtual void backupTransferFailed(const std::optional<ns::Error>& cause) = 0;
};
