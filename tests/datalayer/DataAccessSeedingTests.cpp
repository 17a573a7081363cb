/*
 * Runs the seeding and repair steps of DataAccess and StoreSeeding on a fresh store and compares
 * the rows, the category tree as text and the number of saves with fixed expectations. The fixture
 * counts did-save notifications in one counter, which a test sets back to zero after its own setup
 * so that later checks see just the calls under test. Rows are made and read through the main
 * context, the same one DataAccess works on here. Closing the stack makes the next use of that
 * context open the store file again, which is how a restart is played.
 */
#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/StoreSeeding.h>
#include <foundation/NotificationCenter.h>
#include <support/KillPoints.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// Adds to the store fixture a save counter, typed fetches and a text form of the category tree.
// Nothing is seeded in the constructor, so a test starts with an empty store unless it calls
// seed().
class DataAccessSeedingTest : public datalayer::StoreTest {
protected:
    DataAccessSeedingTest()
    {
        m_saveObserver = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
            [this](const ns::Notification&) { ++saves; });
    }

    // What start-up does with a new store.
    void seed()
    {
        // One DataAccess serves all three steps and is released at the end of the function. Its
        // release would save whatever a step had left unsaved, so a count of three saves after
        // seed() also shows that nothing was left over.
        auto dataAccess = DataAccess::init();
        dataAccess->createDefaultAccount();
        dataAccess->createTransferCategory();
        dataAccess->setupCategories();
    }

    template<typename T>
    std::vector<std::shared_ptr<T>> all(const std::string& entity, std::vector<cd::SortDescriptor> sort = {})
    {
        cd::FetchRequest request(entity);
        request.setSortDescriptors(std::move(sort));
        auto objects = mainContext()->executeFetchRequest(request);
        EXPECT_TRUE(objects.ok());
        std::vector<std::shared_ptr<T>> typed;
        // A row that is not a T becomes a null pointer and stays in the list, so the size of the
        // result is the number of rows fetched.
        for (const auto& object : objects.value())
            typed.push_back(std::dynamic_pointer_cast<T>(object));
        return typed;
    }

    static std::string line(const ExpenseCategory& category)
    {
        std::ostringstream out;
        // Missing values get their own marks, so that a missing title (<nil>) differs from an
        // empty one. The transfer category, with order 0, an empty title and no icon, prints as: 0
        // "" type 2 icon -
        out << category.displayOrder().value_or(-1) << " \"" << category.title().value_or("<nil>") << "\" type "
            << (category.categoryType() ? std::to_string(storedValue(*category.categoryType())) : "nil") << " icon "
            << category.iconName().value_or("-");
        return out.str();
    }

    // The category tree as text: the top level in fetch order (display order, title descending),
    // each parent's sub-categories indented in display order.
    std::string describeTree()
    {
        std::ostringstream out;
        // The second sort key settles equal orders: "Bostad" and the untitled transfer category
        // both have order 0, and descending titles put "Bostad" first.
        auto parents = all<ExpenseCategory>("ExpenseCategory", { { "displayOrder", true }, { "title", false } });
        for (const auto& parent : parents) {
            // The fetch returns sub-categories too; they are skipped here because they are printed
            // under their parent.
            if (parent->parentCategory())
                continue;
            out << line(*parent) << "\n";
            auto subs = parent->subCategories();
            // The text must not depend on the order in which the relation hands out its members. A
            // missing order compares as less than any number, so such a sub-category would come
            // first.
            std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
            for (const auto& sub : subs)
                out << "  " << line(*sub) << "\n";
        }
        return out.str();
    }

    // Inserts a category on the main context without saving it; the caller saves. Passing
    // std::nullopt as order or type leaves that attribute missing, which is what the repair tests
    // need, and a null parent makes a top-level category.
    std::shared_ptr<ExpenseCategory> category(const std::string& title, std::optional<int> order, std::optional<int> type = 0,
        const std::shared_ptr<ExpenseCategory>& parent = nullptr)
    {
        auto object = std::dynamic_pointer_cast<ExpenseCategory>(mainContext()->insertNewObjectForEntityForName("ExpenseCategory"));
        object->setTitle(title);
        object->setDisplayOrder(order);
        object->setCategoryType(categoryTypeFromStored(type));
        object->setParentCategory(parent);
        return object;
    }

    int saves { 0 };

private:
    // Declared after the counter, so it is destroyed before the counter that the handler writes
    // to.
    ns::NotificationCenter::Token m_saveObserver;
};

TEST_F(DataAccessSeedingTest, ANewStoreHoldsTheAccountTheTransferCategoryAndTheDefaultTree)
{
    seed();
    EXPECT_EQ(saves, 3) << "each of the three steps saves";
    auto accounts = all<KxAccount>("KxAccount");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->title(), "Konto");
    EXPECT_EQ(accounts[0]->isPrimary(), true);
    EXPECT_EQ(accounts[0]->initialBalance(), 0.0);
    EXPECT_EQ(accounts[0]->displayOrder(), 0);
    // One transfer category, 7 parents and 34 sub-categories (4 + 8 + 3 + 1 + 5 + 6 + 7) make 42.
    EXPECT_EQ(all<ExpenseCategory>("ExpenseCategory").size(), 42u);

    // The whole tree is compared as one string, so a changed title, order, type or icon shows up
    // in the failure text. The transfer category stands second because it shares order 0 with
    // "Bostad".
    EXPECT_EQ(describeTree(),
        "0 \"Bostad\" type 0 icon home\n"
        "  0 \"Hyra\" type 0 icon -\n  1 \"Bolån\" type 0 icon -\n  2 \"El\" type 0 icon -\n  3 \"Hemförsäkring\" type 0 icon -\n"
        "0 \"\" type 2 icon -\n"
        "1 \"Fordon\" type 0 icon car\n"
        "  0 \"Lån\" type 0 icon -\n  1 \"Skatt\" type 0 icon -\n  2 \"Besiktning\" type 0 icon -\n  3 \"Service\" type 0 icon -\n"
        "  4 \"Reparation\" type 0 icon -\n  5 \"Bensin\" type 0 icon -\n  6 \"Försäkring\" type 0 icon -\n"
        "  7 \"Parkering\" type 0 icon -\n"
        "2 \"Hushåll\" type 0 icon shopping_cart\n"
        "  0 \"Livsmedel\" type 0 icon -\n  1 \"Hygien\" type 0 icon -\n  2 \"Förbrukningsvaror\" type 0 icon -\n"
        "3 \"Inkomster\" type 1 icon money_bag\n"
        "  0 \"Lön\" type 1 icon -\n"
        "4 \"Kommunikation\" type 0 icon phone\n"
        "  0 \"Fast telefoni\" type 0 icon -\n  1 \"Mobiltelefoni\" type 0 icon -\n  2 \"Internet\" type 0 icon -\n"
        "  3 \"TV-avgift\" type 0 icon -\n  4 \"Tidningar\" type 0 icon -\n"
        "5 \"Nöjen\" type 0 icon theater_masks\n"
        "  0 \"Krogen\" type 0 icon -\n  1 \"Fika\" type 0 icon -\n  2 \"Utemat\" type 0 icon -\n  3 \"Bio\" type 0 icon -\n"
        "  4 \"Hobby\" type 0 icon -\n  5 \"Semester\" type 0 icon -\n"
        "6 \"Övriga utgifter\" type 0 icon tag\n"
        "  0 \"Busskort\" type 0 icon -\n  1 \"Kläder och skor\" type 0 icon -\n  2 \"Barnomsorg\" type 0 icon -\n"
        "  3 \"Fackavgift\" type 0 icon -\n  4 \"A-kassaavgift\" type 0 icon -\n  5 \"Sjukvård\" type 0 icon -\n"
        "  6 \"Övriga försäkringar\" type 0 icon -\n");
}

TEST_F(DataAccessSeedingTest, ASecondStartFindsTheStoreAndTheChecksChangeNothing)
{
    seed();
    auto tree = describeTree();
    // Closing the stack makes the later reads come from the file, so the tree comparison covers
    // what was really stored.
    delegate->deactiveCoreDataStack();
    EXPECT_TRUE(CoreDataTools::isDatabaseFileAvailable()) << "so start-up does not seed again";
    saves = 0;
    {
        // The block releases the DataAccess before the saves are counted. A release saves pending
        // changes, so zero afterwards means that the two checks neither saved nor left anything
        // changed.
        auto dataAccess = DataAccess::init();
        dataAccess->checkAndCorrectCategoryDisplayOrder();
        dataAccess->performIntegrityCheck();
    }
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(describeTree(), tree);
    EXPECT_EQ(all<KxAccount>("KxAccount").size(), 1u);
}

// A first start killed at any of its steps (file steps, syncs, writes), then a start: the store
// holds the account, the transfer category and the default tree, each once, and a further start
// makes nothing.
TEST_F(DataAccessSeedingTest, AFirstStartKilledAnywhereIsSeededByTheNextStart)
{
    // What start-up does: a start that finds no store marks it new before the stack makes it.
    auto start = [] {
        // Cleaning comes first, then the test for a store file, then the mark. Once
        // finishSeeding() has opened the stack the file exists, and a new store could no longer be
        // told from an old one.
        CoreDataTools::cleanUpAtStart();
        if (!CoreDataTools::isDatabaseFileAvailable())
            StoreSeeding::noteNewStore();
        // The result serves as the exit status of the run: 0 when seeding had work to do and did
        // it, 1 when there was nothing to finish.
        return StoreSeeding::finishSeeding() ? 0 : 1;
    };
    auto firstStart = [&] {
        // The stack is closed before its files are deleted, and the defaults are reset last so
        // that values loaded from the deleted directory are forgotten.
        delegate->deactiveCoreDataStack();
        std::filesystem::remove_all(CommonTools::applicationLibraryDirectory());
        std::filesystem::create_directories(CommonTools::applicationLibraryDirectory());
        ns::UserDefaults::resetStandardUserDefaults();
    };
    auto check = [&] {
        // The next start reads the settings and the store the killed one left.
        ns::UserDefaults::resetStandardUserDefaults();
        // The result is ignored on purpose: a run killed late may have finished seeding already,
        // and then this start rightly has nothing to do.
        start();
        EXPECT_EQ(all<KxAccount>("KxAccount").size(), 1u);
        EXPECT_EQ(all<ExpenseCategory>("ExpenseCategory").size(), 42u);
        EXPECT_NE(DataAccess::init()->getTransferCategory(), nullptr);
        EXPECT_FALSE(StoreSeeding::finishSeeding()) << "a later start makes nothing";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(CommonTools::applicationLibraryDirectory()))
            left.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        // The -shm and -wal files belong in the list because the store is still open at this
        // point.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string> { "Preferences", "Zodozozo.sqlite", "Zodozozo.sqlite-shm", "Zodozozo.sqlite-wal" }))
            << "no scratch file";
    };
    firstStart();
    // A run with kill point 0 goes through to its end and tells how many steps there are; the kill
    // points below are chosen from that number.
    auto whole = support::runKilledAt(0, start);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.exitStatus, 0);
    check();
    for (int at : support::killPoints(whole.steps, 30)) {
        SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
        firstStart();
        // Without this the loop could pass on runs that were never interrupted. Each round begins
        // with an emptied directory, so no round profits from the one before.
        ASSERT_TRUE(support::runKilledAt(at, start).killed);
        check();
    }
}

// getTransferCategory() just looks and may return null, while transferCategory() creates the
// category when it is missing. The second call must return the same object, and the row count of 1
// shows that no twin was made.
TEST_F(DataAccessSeedingTest, TransferCategoryIsMadeOnceAndFound)
{
    auto dataAccess = DataAccess::init();
    EXPECT_FALSE(dataAccess->getTransferCategory());
    auto made = dataAccess->transferCategory();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->categoryType(), CategoryType::Transfer);
    EXPECT_EQ(made->title(), "");
    EXPECT_EQ(made->displayOrder(), 0);
    EXPECT_EQ(dataAccess->transferCategory(), made);
    EXPECT_EQ(all<ExpenseCategory>("ExpenseCategory").size(), 1u);
}

TEST_F(DataAccessSeedingTest, IntegrityCheckGivesEveryRowAnAccountAndResetsTheSelection)
{
    auto context = mainContext();
    auto dataAccess = DataAccess::init();
    // The primary account has order 0 and the other 100, so accounts[0] is "Först", the one that
    // rows without an account are expected to get.
    dataAccess->addAccount("Först", 0, 0, std::nullopt, true);
    dataAccess->addAccount("Andra", 0, 100, std::nullopt, false);
    auto accounts = *dataAccess->getAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    auto orphan = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
    auto transferIn = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
    // An expense with just a receiving account counts as complete: the check must leave its
    // missing fromAccount alone.
    transferIn->setToAccount(accounts[1]);
    auto orphanRule = std::dynamic_pointer_cast<RecurringEvent>(context->insertNewObjectForEntityForName("RecurringEvent"));
    auto keptRule = std::dynamic_pointer_cast<RecurringEvent>(context->insertNewObjectForEntityForName("RecurringEvent"));
    keptRule->setFromAccount(accounts[1]);
    ASSERT_TRUE(context->save().ok());
    // The selection points at the second account, so the reset to the first one is visible below.
    dataAccess->setSelectedAccounts(std::vector { accounts[1] });
    saves = 0;

    dataAccess->performIntegrityCheck();
    EXPECT_EQ(orphan->fromAccount(), accounts[0]);
    EXPECT_EQ(transferIn->fromAccount(), nullptr);
    EXPECT_EQ(transferIn->toAccount(), accounts[1]);
    EXPECT_EQ(orphanRule->fromAccount(), accounts[0]);
    EXPECT_EQ(keptRule->fromAccount(), accounts[1]);
    // The selection is kept in the user defaults as an array of object URIs, here with a single
    // entry.
    EXPECT_EQ(defaults().objectForKey("selectedAccounts"),
        ns::Value(ns::Value::Array { ns::Value(*DataAccess::getObjectURI(accounts[0])) }));
    EXPECT_TRUE(dataAccess->getTransferCategory()) << "made when missing";
    EXPECT_EQ(saves, 1) << "only the transfer category's creation saves (and takes the repairs along)";

    // With nothing to create, the repairs are left for the caller to save.
    auto another = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
    ASSERT_TRUE(context->save().ok());
    saves = 0;
    // The transfer category exists by now, so this pass has no creation whose save could carry the
    // repair. The repaired expense therefore stays an unsaved change.
    dataAccess->performIntegrityCheck();
    EXPECT_EQ(another->fromAccount(), accounts[0]);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(context->hasChanges());
}

// With no account at all the check creates the default one and also selects it, so
// getSelectedAccounts() has a usable answer straight afterwards.
TEST_F(DataAccessSeedingTest, IntegrityCheckOnAStoreWithoutAccountsMakesTheDefaultAccount)
{
    auto dataAccess = DataAccess::init();
    dataAccess->performIntegrityCheck();
    auto selected = dataAccess->getSelectedAccounts();
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->size(), 1u);
    EXPECT_EQ(selected->front()->title(), "Konto");
}

TEST_F(DataAccessSeedingTest, DisplayOrderRepairTable)
{
    // One row of the repair table. The sub-categories hang under the first top-level entry, and
    // the expected text lists the top level, a bar, then those sub-categories, each as its new
    // order and title.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::optional<int>>> topLevel;
        std::vector<std::pair<const char*, std::optional<int>>> subs;
        const char* expected;
    };
    // In the first case the orders 0, 2, 3 close up to 0, 1, 2. With A and B both at 0 and C at 1,
    // descending titles give B 0, A 1, C 2; below a parent, Y 0, X 0, Z 1 become X 0, Y 1, Z 2 by
    // ascending title. A missing order sorts first, so C gets 0 and pushes A and B to 1 and 2.
    const std::vector<Case> cases {
        { "a gap", { { "A", 0 }, { "B", 2 }, { "C", 3 } }, {}, "0 A, 1 B, 2 C | " },
        { "no zero", { { "A", 1 }, { "B", 2 }, { "C", 3 } }, {}, "0 A, 1 B, 2 C | " },
        { "equal orders: titles descending at the top", { { "A", 0 }, { "B", 0 }, { "C", 1 } }, {}, "0 B, 1 A, 2 C | " },
        { "equal orders: titles ascending below", { { "P", 0 } }, { { "Y", 0 }, { "X", 0 }, { "Z", 1 } }, "0 P | 0 X, 1 Y, 2 Z" },
        { "a missing order forces renumbering", { { "A", 0 }, { "B", 1 }, { "C", std::nullopt } }, {}, "0 C, 1 A, 2 B | " },
        { "in order already", { { "A", 0 }, { "B", 1 } }, { { "X", 0 }, { "Y", 1 } }, "0 A, 1 B | 0 X, 1 Y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dataAccess = DataAccess::init();
        // The cases share one store, so the categories of the previous case have to go first. The
        // transfer category is made anew each time to show that the numbering passes over it.
        dataAccess->deleteObjects("ExpenseCategory");
        dataAccess->createTransferCategory();
        std::vector<std::shared_ptr<ExpenseCategory>> top;
        for (const auto& [title, order] : c.topLevel)
            top.push_back(category(title, order));
        for (const auto& [title, order] : c.subs)
            category(title, order, 0, top.front());
        ASSERT_TRUE(mainContext()->save().ok());

        dataAccess->checkAndCorrectCategoryDisplayOrder();
        EXPECT_FALSE(mainContext()->hasChanges()) << "a renumbering is saved";
        std::string text;
        // The transfer category does not appear in this list, although it is a top-level row with
        // order 0.
        auto parents = dataAccess->getParentCategories(false);
        ASSERT_TRUE(parents);
        for (const auto& parent : *parents)
            text += (text.empty() ? "" : ", ") + std::to_string(*parent->displayOrder()) + " " + *parent->title();
        text += " | ";
        auto subs = top.front()->subCategories();
        std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
        for (std::size_t i = 0; i < subs.size(); ++i)
            text += (i ? ", " : "") + std::to_string(*subs[i]->displayOrder()) + " " + *subs[i]->title();
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(dataAccess->getTransferCategory()->displayOrder(), 0) << "the transfer category is left out";
    }
}

TEST_F(DataAccessSeedingTest, AMissingTypeIsRepairedWithoutCountingAsAChange)
{
    auto dataAccess = DataAccess::init();
    auto a = category("A", 0);
    auto b = category("B", 1, std::nullopt);
    auto c = category("C", 2);
    ASSERT_TRUE(mainContext()->save().ok());
    saves = 0;
    // The result tells whether an order was changed. The orders 0, 1, 2 are right already, so it
    // is false even though B has just been given a type.
    EXPECT_FALSE(dataAccess->checkAndCorrectCategories({ a, b, c }));
    EXPECT_EQ(b->categoryType(), CategoryType::Expense);
    // This method saves when it has renumbered, which is not the case here. The repaired type
    // stays pending on the context until somebody else saves it.
    dataAccess->checkAndCorrectCategoryDisplayOrder();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(mainContext()->hasChanges());
    auto parents = dataAccess->getParentCategories(false);
    ASSERT_TRUE(parents);
    EXPECT_EQ(parents->size(), 3u) << "a category without a type counts as an expense category";
}

} // namespace
