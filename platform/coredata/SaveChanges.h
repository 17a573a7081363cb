#pragma once

#include <coredata/ObjectID.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cd {

// What one save wrote: the object IDs it inserted, updated and deleted (all permanent). The
// did-save notification carries it as its payload; mergeChangesFromContextDidSaveNotification
// reads it in another context. A value, safe to hand between threads.
struct SaveChanges {
    std::vector<ObjectID> inserted;
    std::vector<ObjectID> updated;
    std::vector<ObjectID> deleted;
    // Rows deleted set-wise (ManagedObjectContext::deleteEveryObject), named without a list that
    // grows with them: every row of the entity with a key up to `throughKey` is gone. Keys are
    // never reused, so a row saved later is never among them.
    struct DeletedRows {
        const std::string* storeUUID; // interned, as in ObjectID
        const std::string* entityName; // interned
        std::int64_t throughKey { 0 };
    };
    std::vector<DeletedRows> deletedRows;

    [[nodiscard]] bool empty() const { return inserted.empty() && updated.empty() && deleted.empty() && deletedRows.empty(); }
};

} // namespace cd
