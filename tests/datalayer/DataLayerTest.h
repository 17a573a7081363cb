#pragma once

// Fixtures of the data-layer tests: a fresh home with fresh user defaults, and dates written as
// Stockholm wall-clock times.

#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CoreDataTools.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>
#include <support/LocalDates.h>
#include <support/PlatformTest.h>

#include <gtest/gtest.h>

namespace datalayer {

using support::local;

// "2013-02-24 23:59:59" in Stockholm time, for readable failures.
inline std::string describe(ns::Date date)
{
    auto c = ns::Calendar::gregorian().components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day
            | ns::CalendarUnit::Hour | ns::CalendarUnit::Minute | ns::CalendarUnit::Second,
        date);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year().value_or(0), c.month().value_or(0), c.day().value_or(0),
        c.hour().value_or(0), c.minute().value_or(0), c.second().value_or(0));
    return text;
}

// Virtual time, a fresh home, and user defaults loaded from that home (and forgotten after).
class DataLayerTest : public support::PlatformTest {
protected:
    DataLayerTest() { ns::UserDefaults::resetStandardUserDefaults(); }
    ~DataLayerTest() override { ns::UserDefaults::resetStandardUserDefaults(); }

    static ns::UserDefaults& defaults() { return ns::UserDefaults::standardUserDefaults(); }
};

// ...with an application delegate whose stack opens the store in that home. The stack is torn
// down after the test, before the home goes.
class StoreTest : public DataLayerTest {
protected:
    StoreTest() { ZerozaviVarIzizirer::setSharedDelegate(delegate); }
    ~StoreTest() override
    {
        delegate->assertInvariants();
        delegate->deactiveCoreDataStack();
        delegate->assertInvariants();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
    }

    std::shared_ptr<cd::ManagedObjectContext> mainContext() { return delegate->managedObjectContext(); }

    // A model version file of the bundle, e.g. "Zodozozo 1.model", with no entity classes.
    static std::shared_ptr<cd::ManagedObjectModel> modelVersion(const std::string& file)
    {
        auto model = cd::ManagedObjectModel::initWithContentsOfURL(std::string(ULVENKA_SOURCE_DIR) + "/resources/Zodozozo.momd/" + file);
        EXPECT_TRUE(model.ok()) << model.error().description();
        return model.ok() ? model.value() : nullptr;
    }

    // Opens a store file with a model of our choice (for stores of older versions and copies).
    static std::shared_ptr<cd::ManagedObjectContext> openStore(const std::shared_ptr<cd::ManagedObjectModel>& model,
        const std::string& path)
    {
        auto coordinator = cd::PersistentStoreCoordinator::create(model);
        auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path,
            { { cd::kMigratePersistentStoresAutomaticallyOption, true }, { cd::kInferMappingModelAutomaticallyOption, true } });
        EXPECT_TRUE(added.ok()) << added.error().description();
        auto context = cd::ManagedObjectContext::create();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }

    std::shared_ptr<ZerozaviVarIzizirer> delegate = ZerozaviVarIzizirer::create();
};

} // namespace datalayer
