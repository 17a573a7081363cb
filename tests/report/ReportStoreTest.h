#pragma once

// The fixture of the report's tests over a real store: accounts "Konto" (selected, initial
// balance 1000) and "Sparkonto" (5000), a small category tree (Bostad > Hyra, Fordon > Bensin,
// Inkomster > Lön, and the transfer category) and a helper that books a transaction.

#include <entry/EntryTest.h>

#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

#include <memory>
#include <vector>

namespace report_test {

class ReportStoreTest : public entry_test::EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        auto data = DataAccess::init();
        EXPECT_TRUE(data->addAccount("Konto", 0, 1000, std::nullopt, false));
        EXPECT_TRUE(data->addAccount("Sparkonto", 0, 5000, std::nullopt, false));
        auto accounts = *data->getAccounts();
        konto = accounts[accounts.size() - 2];
        sparkonto = accounts.back();
        data->setSelectedAccounts(std::vector { konto });
        bostad = category("Bostad", 0, nullptr, 0);
        hyra = category("Hyra", 0, bostad);
        fordon = category("Fordon", 0, nullptr, 1);
        bensin = category("Bensin", 0, fordon);
        inkomster = category("Inkomster", 1, nullptr, 2);
        lon = category("Lön", 1, inkomster);
        transfer = category("Överföring", 2, nullptr, 3);
    }

    std::shared_ptr<Expense> add(double amount, const std::shared_ptr<ExpenseCategory>& cat, ns::Date date,
        const std::shared_ptr<KxAccount>& from = nullptr, const std::shared_ptr<KxAccount>& to = nullptr)
    {
        auto made = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
        made->setTitle("t");
        made->setAmount(amount);
        made->setCategory(cat);
        made->setDate(date);
        made->setFromAccount(from ? from : konto);
        made->setToAccount(to);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    std::shared_ptr<KxAccount> konto;
    std::shared_ptr<KxAccount> sparkonto;
    std::shared_ptr<ExpenseCategory> bostad, hyra, fordon, bensin, inkomster, lon, transfer;
};

} // namespace report_test
