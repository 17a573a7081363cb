/*
 * Gives each test a store of its own: the fixture loads the model, opens a SQLite coordinator on a
 * file under the home folder, hands out contexts on it and inserts titled objects. What a helper
 * inserts stays in its context until a save, so a test fills a context, saves with ASSERT_SAVED
 * and reads the rows back through a second context. Contexts of one coordinator share its store
 * but not its objects. A failure to load, open or fetch is recorded as a test failure while the
 * helper still returns, so the test runs on with a null model, an unopened store or an empty list.
 */
#pragma once

// The test store of these tests: the two-version "Ledger" model in data/ and helpers that open a
// store of it in the test's fresh home folder and fill it.

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <support/PlatformTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// Saves and fails the test with the store's error message when the save fails.
#define ASSERT_SAVED(context)                                               \
    do {                                                                    \
        auto saveStatus_ = (context)->save();                               \
        ASSERT_TRUE(saveStatus_.ok()) << saveStatus_.error().description(); \
    } while (0)

namespace ledger {

inline std::string dataPath(const std::string& name) { return std::string(ULVENKA_SOURCE_DIR) + "/tests/coredata/data/" + name; }

inline std::shared_ptr<cd::ManagedObjectModel> loadModel(const std::string& name = "Ledger.momd")
{
    auto model = cd::ManagedObjectModel::initWithContentsOfURL(dataPath(name));
    // ADD_FAILURE records the failure without returning. ASSERT_TRUE would not compile here,
    // because it returns void from a function that has to return a value.
    if (!model.ok())
        ADD_FAILURE() << model.error().description();
    return model.ok() ? model.value() : nullptr;
}

inline ns::Value::Dictionary migrationOptions()
{
    return { { cd::kMigratePersistentStoresAutomaticallyOption, true }, { cd::kInferMappingModelAutomaticallyOption, true } };
}

class StoreTest : public support::PlatformTest {
protected:
    // Members are initialised in declaration order, base classes first. So home is ready for
    // storePath, and a derived fixture may call openStore() in its own member initialisers.
    std::shared_ptr<cd::ManagedObjectModel> model = loadModel();
    std::string storePath = (home / "Ledger.sqlite").string();

    // A null withModel means the Ledger model and an empty path means storePath. A second call
    // without arguments therefore opens the same file again, which is how a test plays a restart.
    std::shared_ptr<cd::PersistentStoreCoordinator> openStore(std::shared_ptr<cd::ManagedObjectModel> withModel = nullptr,
        const std::string& path = {})
    {
        auto coordinator = cd::PersistentStoreCoordinator::create(withModel ? withModel : model);
        auto status = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path.empty() ? storePath : path,
            migrationOptions());
        if (!status.ok())
            ADD_FAILURE() << status.error().description();
        return coordinator;
    }

    static std::shared_ptr<cd::ManagedObjectContext> newContext(const std::shared_ptr<cd::PersistentStoreCoordinator>& coordinator)
    {
        auto context = cd::ManagedObjectContext::create();
        context->setPersistentStoreCoordinator(coordinator);
        // By default the store's value wins where both sides changed the same property. A test
        // that expects a refused save sets MergePolicy::Error itself.
        context->setMergePolicy(cd::MergePolicy::MergeByPropertyStoreTrump);
        return context;
    }

    static std::shared_ptr<cd::ManagedObject> account(cd::ManagedObjectContext& context, const std::string& title, int order = 0)
    {
        auto object = context.insertNewObjectForEntityForName("Account");
        object->setValue(ns::Value(title), "title");
        object->setValue(ns::Value(order), "displayOrder");
        return object;
    }

    static std::shared_ptr<cd::ManagedObject> category(cd::ManagedObjectContext& context, const std::string& title,
        const std::shared_ptr<cd::ManagedObject>& parent = nullptr, std::optional<int> kind = std::nullopt)
    {
        auto object = context.insertNewObjectForEntityForName("Category");
        object->setValue(ns::Value(title), "title");
        if (kind)
            object->setValue(ns::Value(*kind), "kind");
        if (parent)
            object->setValue(parent, "parent");
        return object;
    }

    // The day is a count of days, turned into seconds for ns::Date: day 5 becomes 432000. The
    // parameters account and category hide the helpers of the same names inside this body. When
    // null, the relationship is left unset.
    static std::shared_ptr<cd::ManagedObject> entry(cd::ManagedObjectContext& context, const std::string& title, double amount, double day,
        const std::shared_ptr<cd::ManagedObject>& account = nullptr, const std::shared_ptr<cd::ManagedObject>& category = nullptr)
    {
        auto object = context.insertNewObjectForEntityForName("Entry");
        object->setValue(ns::Value(title), "title");
        object->setValue(ns::Value(amount), "amount");
        object->setValue(ns::Value(ns::Date(day * 86400.0)), "date");
        if (account)
            object->setValue(account, "account");
        if (category)
            object->setValue(category, "category");
        return object;
    }

    static std::vector<std::string> titles(const std::vector<std::shared_ptr<cd::ManagedObject>>& objects)
    {
        std::vector<std::string> result;
        for (const auto& object : objects)
            result.push_back(object->valueForKey("title").stringValue().value_or("<nil>"));
        return result;
    }

    // Passing {} as sort asks for no sort keys at all, unlike leaving it out, which sorts by
    // title. A failed fetch also returns an empty list, but the recorded failure keeps a test that
    // expects nothing from passing.
    static std::vector<std::string> fetchTitles(cd::ManagedObjectContext& context, const std::string& entity,
        cd::Predicate::Pointer predicate = nullptr, std::vector<cd::SortDescriptor> sort = { { "title", true } })
    {
        cd::FetchRequest request(entity);
        request.setPredicate(std::move(predicate));
        request.setSortDescriptors(std::move(sort));
        auto result = context.executeFetchRequest(request);
        if (!result.ok()) {
            ADD_FAILURE() << result.error().description();
            return {};
        }
        return titles(result.value());
    }
};

} // namespace ledger
