#pragma once

// The store of the data-layer benchmarks, made through the data layer: the default account and
// categories, four more accounts (all five selected) and the ledger of BenchLedger.h saved in
// one save. Header only: the programs that include it link data and coredata.

#include "BenchDates.h"
#include "BenchLedger.h"

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kLedgerAccounts = 5;

// What the programs' stores differ in; the spread of the ledger is the same in all.
struct LedgerOptions {
    // The title of the i-th transaction.
    std::string (*title)(int) = transactionTitle;
    // Whether all the accounts are selected, as the lists and the report show them.
    bool selectAllAccounts = true;
};

// Seeds a new store as a first start does (the default account and categories) and adds the
// other accounts. Returns all of them.
inline std::vector<std::shared_ptr<KxAccount>> seedLedgerAccounts(DataAccess& data)
{
    data.createDefaultAccount();
    data.createTransferCategory();
    data.setupCategories();
    for (int i = 1; i < kLedgerAccounts; ++i)
        (void)data.addAccount("Konto " + std::to_string(i), 0, 1000.0 * i, std::nullopt, false);
    return *data.getAccounts();
}

// Seeds a new store with the accounts above (selecting them all unless told otherwise) and fills
// in `transactions` transactions over 2016-2025. Returns the accounts.
inline std::vector<std::shared_ptr<KxAccount>> makeLedgerStore(DataAccess& data, int transactions, const LedgerOptions& options = {})
{
    const auto accounts = seedLedgerAccounts(data);
    if (options.selectAllAccounts)
        data.setSelectedAccounts(accounts);

    auto context = data.managedObjectContext();
    std::vector<std::shared_ptr<ExpenseCategory>> subs;
    const auto parents = data.getParentCategories(false).value();
    for (const auto& parent : parents)
        for (const auto& sub : parent->subCategories())
            subs.push_back(sub);
    auto transfer = data.transferCategory();
    const ns::Date first = day(2016, 1, 1);
    const double tenYears = day(2026, 1, 1).timeIntervalSinceDate(first);
    for (int i = 0; i < transactions; ++i) {
        auto expense = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
        expense->setTitle(options.title(i));
        expense->setAmount(transactionAmount(i));
        expense->setDate(CommonTools::dateWithoutTime(first.addingTimeInterval(tenYears * i / transactions)));
        expense->setFromAccount(accounts[static_cast<std::size_t>(i % kLedgerAccounts)]);
        if (isTransfer(i)) {
            expense->setCategory(transfer);
            expense->setToAccount(accounts[static_cast<std::size_t>((i + 1) % kLedgerAccounts)]);
        } else {
            expense->setCategory(subs[static_cast<std::size_t>(i % subs.size())]);
        }
    }
    if (!context->save().ok())
        std::abort();
    return accounts;
}

} // namespace bench
