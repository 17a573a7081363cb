#pragma once

// Makes a store's connection refuse every read of one table while the object lives, through
// SQLite's authorizer: a fetch of that table fails as it would on a damaged or unreadable store,
// while every other table reads and writes as usual. Setting or clearing the authorizer expires
// the connection's prepared statements, so cached ones are checked too. Taken on any thread; the
// store must outlive it.

#include <coredata/PersistentStoreCoordinator.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace support {

class RefusedReads {
public:
    RefusedReads(std::shared_ptr<cd::PersistentStoreCoordinator> store, std::string table)
        : m_store(std::move(store))
        , m_table(std::move(table))
    {
        authorize(&RefusedReads::decide);
    }
    ~RefusedReads() { authorize(nullptr); }
    RefusedReads(const RefusedReads&) = delete;
    RefusedReads& operator=(const RefusedReads&) = delete;

private:
    using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);

    static int decide(void* self, int action, const char* table, const char*, const char*, const char*)
    {
        const bool refused = action == SQLITE_READ && table && std::string_view(table) == static_cast<RefusedReads*>(self)->m_table;
        return refused ? SQLITE_DENY : SQLITE_OK;
    }

    void authorize(Authorizer authorizer)
    {
        auto set = m_store->performWithConnection([this, authorizer](sqlite3* db) {
            sqlite3_set_authorizer(db, authorizer, authorizer ? this : nullptr);
            return ns::Status::success();
        });
        EXPECT_TRUE(set.ok());
    }

    std::shared_ptr<cd::PersistentStoreCoordinator> m_store;
    std::string m_table;
};

} // namespace support
