/*
 * Ties the life of one application delegate to one test: it is created with the fixture,
 * registered as the shared delegate in SetUp and unregistered in TearDown. The record helpers
 * write through DataAccess or the delegate's own context, so they work only between those two
 * calls. Their checks are EXPECTs, which record a failure but let the test go on with whatever was
 * returned.
 */
#pragma once

// Fixtures of the entry tests: a key window in virtual time over a fresh home whose store the
// application delegate opens, with helpers that make accounts, categories and transactions.

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/RunLoop.h>
#include <foundation/UserDefaults.h>
#include <graphics/Color.h>
#include <support/LocalDates.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Application.h>
#include <uikit/EventInjector.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <cstdlib>
#include <gtest/gtest.h>

namespace entry_test {

using support::local;

// The window point at the centre of a view.
inline cg::Point centreOf(const ui::View& view)
{
    auto bounds = view.bounds();
    // Bounds are in the view's own coordinates, and a null target converts to those of the window,
    // where taps are injected.
    return view.convertPointToView({ bounds.midX(), bounds.midY() }, nullptr);
}

// Settling after the tap lets its effects arrive, so a test can check them on the next line.
inline void tap(const ui::View& view)
{
    ui::EventInjector::tap(centreOf(view));
    ui::EventInjector::settle();
}

class EntryTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        // The dummy driver lets sounds play without an audio device. The last argument, 0, keeps a
        // driver already chosen in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ns::UserDefaults::resetStandardUserDefaults();
        uitest::KeyWindowTest::SetUp();
        // The delegate is registered first, then its context is asked for only to open the store
        // before the test body runs.
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        (void)delegate->managedObjectContext();
    }

    void TearDown() override
    {
        // The window goes first, while its views can still reach the store; then the stack comes
        // down, and only then is the delegate unregistered.
        uitest::KeyWindowTest::TearDown();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ns::UserDefaults::resetStandardUserDefaults();
    }

    std::shared_ptr<cd::ManagedObjectContext> context() { return delegate->managedObjectContext(); }

    // addAccount tells only whether it worked, so the account is fetched again as the last in the
    // list. This relies on getAccounts putting the newest last.
    std::shared_ptr<KxAccount> account(const std::string& title)
    {
        auto data = DataAccess::init();
        EXPECT_TRUE(data->addAccount(title, 0, 0, std::nullopt, false));
        auto accounts = data->getAccounts();
        return accounts && !accounts->empty() ? accounts->back() : nullptr;
    }

    // The category is saved at once, so fetches that read the store find it. The type is cast
    // unchecked and must be a value of CategoryType.
    std::shared_ptr<ExpenseCategory> category(const std::string& title, int type, const std::shared_ptr<ExpenseCategory>& parent = nullptr,
        int order = 0)
    {
        auto made = std::dynamic_pointer_cast<ExpenseCategory>(context()->insertNewObjectForEntityForName("ExpenseCategory"));
        made->setTitle(title);
        made->setCategoryType(static_cast<CategoryType>(type));
        made->setParentCategory(parent);
        made->setDisplayOrder(order);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    // T must be the class behind the entity name, or the cast fills the list with null pointers. A
    // failed fetch gives an empty list, just as no rows do.
    template<typename T>
    std::vector<std::shared_ptr<T>> all(const std::string& entity)
    {
        cd::FetchRequest request(entity);
        auto found = context()->executeFetchRequest(request);
        std::vector<std::shared_ptr<T>> result;
        if (found.ok())
            for (const auto& object : *found)
                result.push_back(std::dynamic_pointer_cast<T>(object));
        return result;
    }

    std::shared_ptr<ZerozaviVarIzizirer> delegate = ZerozaviVarIzizirer::create();
};

} // namespace entry_test
