#pragma once

// Fetch and insert helpers shared by the DataAccess files; not for other users.

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <foundation/Date.h>
#include <foundation/Exception.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ExpenseCategory;
class KxAccount;

namespace data_access_detail {

// A context whose model lacks the application's classes is a programming error: the data layer
// would otherwise mistake every row for a missing one.
template<typename T>
inline std::shared_ptr<T> typed(std::shared_ptr<cd::ManagedObject> object)
{
    auto cast = cd::objectAs<T>(std::move(object));
    if (!cast) {
        throw ns::Exception(ns::Exception::kInternalInconsistencyException,
            std::string("The store's model makes no ") + T::kEntityName
                + " objects: load it with ZerozaviVarIzizirer::loadManagedObjectModel or registerEntityClasses");
    }
    return cast;
}

template<typename T>
inline std::optional<std::vector<std::shared_ptr<T>>> fetchTyped(cd::ManagedObjectContext* context, const cd::FetchRequest& request)
{
    if (!context)
        return std::nullopt;
    auto result = context->executeFetchRequest(request);
    if (!result.ok()) {
        CommonTools::logError(result.error());
        return std::nullopt;
    }
    std::vector<std::shared_ptr<T>> objects;
    objects.reserve(result->size());
    // Moved out of the fetch's list: a copy would cost each object a reference count up and
    // down again.
    for (auto& object : result.value())
        objects.push_back(typed<T>(std::move(object)));
    return objects;
}

template<typename T>
inline std::shared_ptr<T> insert(cd::ManagedObjectContext& context)
{
    return typed<T>(context.insertNewObjectForEntityForName(T::kEntityName));
}

// The condition of a transaction type code on a transaction's category type (0 expenses, with
// a missing type; 1 income; 3 all but transfers; 4 transfers); null for "everything".
[[nodiscard]] cd::Predicate::Pointer typeCondition(int transactionType);

// The account query's condition: one account on one side, a type code, optionally the
// sub-categories of one parent, optionally from a date, up to a date.
[[nodiscard]] cd::Predicate::Pointer accountQueryPredicate(const std::shared_ptr<KxAccount>& account, bool isFrom, int transactionType,
    const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, ns::Date toDate);

// Sums of the amounts (missing ones skipped) of the transactions a predicate selects, by their
// category's type. Computed by the store when the context has no unsaved changes, else over the
// fetched objects so that unsaved changes count; both give the same figures.
struct TypeSums {
    double expenses { 0 }; // category type 0 or missing, or no category
    double income { 0 }; // type 1
    double transfers { 0 }; // type 2
    double all { 0 }; // every type
    int count { 0 };
    int expenseCount { 0 };
    int incomeCount { 0 };
};
// nullopt when the fetch failed (or there is no context).
[[nodiscard]] std::optional<TypeSums> sumsByType(cd::ManagedObjectContext* context, const cd::Predicate::Pointer& predicate);

} // namespace data_access_detail
