#pragma once

// What the ManagedObjectContext files share; not for other users.

#include <coredata/ManagedObject.h>

#include <memory>

namespace cd::context_detail {

inline bool byObjectID(const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b)
{
    return a->objectID() < b->objectID();
}

} // namespace cd::context_detail
