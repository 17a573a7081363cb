#pragma once

// A store with accounts, categories and transactions made through the data access object, for
// the tests of accounts, categories, transactions, periods and recurring transactions.

#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/NotificationCenter.h>

#include <foundation/BackgroundTask.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

// Reaches the data layer's report of long work's steps: a test cancels the task there.
class DataAccessTestAccess {
public:
    static void setStepObserver(void (*observer)()) { DataAccess::setStepObserver(observer); }
};

namespace datalayer {

// While it lives, cancels every task (as the quit does) when long work reports its given step,
// while that work runs, and counts the steps it reports after that one: work that asks between
// its steps reports none.
class CancelAtStep {
public:
    explicit CancelAtStep(int step)
    {
        s_cancelAt = step;
        s_steps = 0;
        DataAccessTestAccess::setStepObserver(&observe);
    }
    ~CancelAtStep()
    {
        DataAccessTestAccess::setStepObserver(nullptr);
        ns::BackgroundTask::reopen();
    }
    CancelAtStep(const CancelAtStep&) = delete;
    CancelAtStep& operator=(const CancelAtStep&) = delete;

    [[nodiscard]] bool cancelled() const { return s_steps >= s_cancelAt; }
    [[nodiscard]] int stepsAfterTheCancel() const { return std::max(s_steps.load() - s_cancelAt.load(), 0); }

private:
    static void observe()
    {
        if (++s_steps == s_cancelAt)
            ns::BackgroundTask::cancelAll();
    }

    static inline std::atomic<int> s_cancelAt { 0 };
    static inline std::atomic<int> s_steps { 0 };
};

class LedgerTest : public StoreTest {
protected:
    LedgerTest()
    {
        (void)mainContext();
        data = DataAccess::init();
    }
    ~LedgerTest() override { data.reset(); }

    // Closes the store and opens a new, empty one in a new Library folder, with fresh user
    // defaults.
    void startWithEmptyStore()
    {
        data.reset();
        delegate->deactiveCoreDataStack();
        std::filesystem::remove_all(CommonTools::applicationLibraryDirectory());
        std::filesystem::create_directories(CommonTools::applicationLibraryDirectory());
        ns::UserDefaults::resetStandardUserDefaults();
        (void)mainContext();
        data = DataAccess::init();
    }

    std::shared_ptr<KxAccount> account(const std::string& title, double initialBalance = 0)
    {
        EXPECT_TRUE(data->addAccount(title, 0, initialBalance, std::nullopt, false));
        auto accounts = data->getAccounts();
        return accounts && !accounts->empty() ? accounts->back() : nullptr;
    }

    std::shared_ptr<ExpenseCategory> category(const std::string& title, std::optional<int> type,
        const std::shared_ptr<ExpenseCategory>& parent = nullptr)
    {
        auto made = std::dynamic_pointer_cast<ExpenseCategory>(mainContext()->insertNewObjectForEntityForName("ExpenseCategory"));
        made->setTitle(title);
        made->setCategoryType(categoryTypeFromStored(type));
        made->setParentCategory(parent);
        made->setDisplayOrder(static_cast<int>(parent ? parent->subCategories().size() - 1 : 0));
        EXPECT_TRUE(mainContext()->save().ok());
        return made;
    }

    // A transaction saved through the data access object; returns the stored object.
    std::shared_ptr<Expense> expense(const std::string& title, double amount, const std::shared_ptr<ExpenseCategory>& category,
        ns::Date date, const std::shared_ptr<KxAccount>& from, const std::shared_ptr<KxAccount>& to = nullptr,
        const std::shared_ptr<RecurringEvent>& rule = nullptr)
    {
        EXPECT_TRUE(data->addTransaction(title, amount, category, date, rule, from, to));
        return newest();
    }

    std::shared_ptr<Expense> newest()
    {
        cd::FetchRequest request("Expense");
        auto all = mainContext()->executeFetchRequest(request);
        if (!all.ok() || all->empty())
            return nullptr;
        auto newest = *std::max_element(all->begin(), all->end(),
            [](const auto& a, const auto& b) { return a->objectID().primaryKey() < b->objectID().primaryKey(); });
        return std::dynamic_pointer_cast<Expense>(newest);
    }

    std::size_t count(const std::string& entity, const char* format = nullptr)
    {
        cd::FetchRequest request(entity);
        if (format)
            request.setPredicate(cd::Predicate::predicateWithFormat(format));
        auto result = mainContext()->countForFetchRequest(request);
        EXPECT_TRUE(result.ok());
        return result.ok() ? result.value() : 0;
    }

    // "title,title,..." of transactions, in the given order.
    static std::string titles(const std::optional<std::vector<std::shared_ptr<Expense>>>& expenses)
    {
        if (!expenses)
            return "<nil>";
        std::string text;
        for (const auto& expense : *expenses)
            text += (text.empty() ? "" : ",") + expense->title().value_or("?");
        return text;
    }

    std::shared_ptr<DataAccess> data;
};

// Counts the named notifications posted while it lives.
class NotificationCounter {
public:
    explicit NotificationCounter(const char* name)
        : m_token(ns::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const ns::Notification&) { ++count; }))
    { }
    int count { 0 };

private:
    ns::NotificationCenter::Token m_token;
};

} // namespace datalayer
