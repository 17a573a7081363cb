#pragma once

// A store as a later release of Ulvenka would leave it, for the tests of what this build does
// with one: the model of tests/data/"Zodozozo later.model" (the current model with one more
// attribute of a transaction, "note", and one more entity, "Budget"), an account, 500
// transactions with a note and two budgets.

#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace support {

inline void makeLaterVersionStore(const std::string& path)
{
    auto model = cd::ManagedObjectModel::initWithContentsOfURL(std::string(ULVENKA_TEST_DATA_DIR) + "/Zodozozo later.model");
    ASSERT_TRUE(model.ok()) << model.error().description();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto coordinator = cd::PersistentStoreCoordinator::create(model.value());
    auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path, {});
    ASSERT_TRUE(added.ok()) << added.error().description();
    auto context = cd::ManagedObjectContext::create();
    context->setPersistentStoreCoordinator(coordinator);
    auto account = context->insertNewObjectForEntityForName("KxAccount");
    account->setValue(ns::Value("Senare"), "title");
    for (int i = 0; i < 500; ++i) {
        auto expense = context->insertNewObjectForEntityForName("Expense");
        expense->setValue(ns::Value(10.0 + i), "amount");
        expense->setValue(ns::Value("Köp " + std::to_string(i)), "title");
        expense->setValue(ns::Value("anteckning " + std::to_string(i)), "note");
        expense->setValue(account, "fromAccount");
    }
    for (const char* title : { "Mat", "Resor" })
        context->insertNewObjectForEntityForName("Budget")->setValue(ns::Value(title), "title");
    auto saved = context->save();
    ASSERT_TRUE(saved.ok()) << saved.error().description();
    (void)coordinator->removePersistentStore();
}

} // namespace support
