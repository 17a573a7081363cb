/*
 * Completes the starting content of a new store, steered by a settings flag that outlives the
 * process. Each piece is made only when a lookup finds it absent.
 */
#include <data/StoreSeeding.h>

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

namespace {

constexpr const char* kSeedingUnfinished = "storeSeedingUnfinished";

} // namespace

void StoreSeeding::noteNewStore() { CommonTools::storeConfigurationValue(kSeedingUnfinished, ns::Value(true)); }

bool StoreSeeding::finishSeeding()
{
    if (!CommonTools::getConfigurationValue(kSeedingUnfinished).toBool())
        return false;
    auto data = DataAccess::init();
    auto context = data->managedObjectContext();
    if (!context)
        return false;
    // Both lists are fetched before anything is made, so the checks below judge the store as this
    // start found it.
    auto accounts = data->getAccounts();
    auto parents = data->getParentCategories(false);
    // Without an answer from the store nothing is made twice by guessing: the next start tries again.
    if (!accounts || !parents)
        return false;
    bool seeded = false;
    if (accounts->empty()) {
        data->createDefaultAccount();
        seeded = true;
    }
    if (!data->getTransferCategory()) {
        data->createTransferCategory();
        seeded = true;
    }
    if (parents->empty()) {
        data->setupCategories();
        seeded = true;
    }
    // Changes still pending here mean that a save did not go through, so the mark stays for the
    // next start.
    if (context->hasChanges())
        return seeded;
    // Cleared last: a kill before this line only repeats the lookups.
    CommonTools::storeConfigurationValue(kSeedingUnfinished, ns::Value(false));
    return seeded;
}
