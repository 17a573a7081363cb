#pragma once

// A store stack of the application's model on a store file, without an application delegate,
// for benchmarks that work on copies of a store. Header only: the programs that include it link
// data and coredata.

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/Predicate.h>
#include <data/DataAccess.h>
#include <data/ZerozaviVarIzizirer.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Stack {
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<cd::ManagedObjectContext> context;
    std::shared_ptr<DataAccess> data;

    explicit Stack(const std::string& path)
    {
        coordinator = cd::PersistentStoreCoordinator::create(model());
        if (!coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path).ok())
            std::abort();
        context = newContext();
        data = DataAccess::initWithManagedObjectContext(context);
    }
    ~Stack()
    {
        data.reset();
        context.reset();
        (void)coordinator->removePersistentStore();
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    static const std::shared_ptr<cd::ManagedObjectModel>& model()
    {
        static auto loaded = ZerozaviVarIzizirer::loadManagedObjectModel().value();
        return loaded;
    }

    // Another context on the store, for the thread that calls this.
    [[nodiscard]] std::shared_ptr<cd::ManagedObjectContext> newContext() const
    {
        auto made = cd::ManagedObjectContext::create();
        made->setPersistentStoreCoordinator(coordinator);
        made->setMergePolicy(cd::MergePolicy::MergeByPropertyStoreTrump);
        return made;
    }

    template<typename T>
    std::vector<std::shared_ptr<T>> fetch(const char* format = nullptr)
    {
        cd::FetchRequest request(T::kEntityName);
        if (format)
            request.setPredicate(cd::Predicate::predicateWithFormat(format));
        return cd::objectsAs<T>(context->executeFetchRequest(request).value());
    }
};

} // namespace bench
