#pragma once

#include <foundation/Error.h>

#include <string>

namespace cd {

// Error codes of the store, the platform's numbers in its Cocoa error domain.
enum StoreErrorCode : std::int64_t {
    kValidationErrorCode = 1550,
    kValidationMultipleErrorsCode = 1560,
    kValidationMissingMandatoryPropertyCode = 1570,
    kFileReadCorruptFileCode = 259,
    kReferentialIntegrityErrorCode = 133000,
    kMergeErrorCode = 133020,
    kInvalidTypeErrorCode = 134000,
    kIncompatibleSchemaErrorCode = 134020,
    kSaveErrorCode = 134030,
    kCoreDataErrorCode = 134060,
    kOperationErrorCode = 134070,
    kOpenErrorCode = 134080,
    kIncompatibleVersionHashCode = 134100,
    kMigrationErrorCode = 134110,
    kSQLiteErrorCode = 134180,
    kInferredMappingModelErrorCode = 134190,
    kFetchErrorCode = 134060,
    kModelErrorCode = 134061,
};

// Every error of the store goes through here, so that one breakpoint catches them.
[[nodiscard]] inline ns::Error storeError(StoreErrorCode code, std::string description, std::string path = {})
{
    ns::Value::Dictionary userInfo;
    if (!path.empty())
        userInfo.set(ns::Error::kFilePathKey, path);
    return ns::Error::make(ns::kCocoaErrorDomain, code, std::move(description), std::move(userInfo));
}

} // namespace cd
