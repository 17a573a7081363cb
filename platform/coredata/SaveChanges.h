#pragma once

#include <coredata/ObjectID.h>

#include <vector>

namespace cd {

// What one save wrote: the object IDs it inserted, updated and deleted (all permanent). The
// did-save notification carries it as its payload; mergeChangesFromContextDidSaveNotification
// reads it in another context. A value, safe to hand between threads.
struct SaveChanges {
    std::vector<ObjectID> inserted;
    std::vector<ObjectID> updated;
    std::vector<ObjectID> deleted;

    [[nodiscard]] bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

} // namespace cd
