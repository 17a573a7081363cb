/*
 * Checks that predicate format strings parse into a canonical text, that malformed ones raise, and
 * that a predicate selects the same entries whether the store answers it through SQL or
 * evaluateWithObject decides it in memory. One table of predicates with hand-worked results drives
 * the agreement tests: first over saved rows, then with unsaved edits in the same context, then
 * with one unsaved change per fresh context. The expected titles are worked out from the rows that
 * SetUp saves, so changing a row there means reworking the table. Once a test has unsaved changes,
 * the fixed expectations no longer apply and the two answers are compared with each other.
 */
#include "LedgerStore.h"

#include <coredata/Predicate.h>
#include <coredata/SQLQuery.h>
#include <foundation/Exception.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using cd::Predicate;
using ledger::StoreTest;
using Titles = std::vector<std::string>;

// The expected text is the canonical form and not an echo of the input. Spelling variants are
// folded (=> to >=, =< to <=, <> to !=, = to ==, && to AND), keywords become upper case, compound
// predicates gain one pair of parentheses and redundant pairs around a single comparison vanish.
// The NOT case also fixes precedence: NOT binds tighter than AND, and AND tighter than OR.
TEST(Predicate, ParsesTheFormatsOfTheApplication)
{
    struct Case {
        const char* format;
        // Arguments are consumed from left to right by the % specifiers. %K inserts a key path,
        // which prints without quotes, while a string passed to %@ prints as a quoted constant.
        std::vector<Predicate::Argument> arguments;
        const char* expected;
    };
    const Case cases[] = {
        { "category == %@ AND date >= %@", { 1, ns::Date(0) }, "(category == 1 AND date >= CAST(0.000000, \"NSDate\"))" },
        { "(date => %@) AND (date <= %@)", { 1.5, 2.5 }, "(date >= 1.5 AND date <= 2.5)" },
        { "title CONTAINS[cd] %@", { "mat" }, "title CONTAINS[cd] \"mat\"" },
        { "title contains[c] 'x'", {}, "title CONTAINS[c] \"x\"" },
        { "ANY subCategories.title == %@", { "Lön" }, "ANY subCategories.title == \"Lön\"" },
        { "category.categoryType != %d", { 2 }, "category.categoryType != 2" },
        { "((lastExecution < %@) OR (lastExecution = nil))", { 3 }, "(lastExecution < 3 OR lastExecution == nil)" },
        { "(activated == YES)", {}, "activated == YES" },
        { "parentCategory = nil", {}, "parentCategory == nil" },
        { "NOT title BEGINSWITH 'a' && !(x <> 2) || y =< 3", {}, "((NOT title BEGINSWITH \"a\" AND NOT x != 2) OR y <= 3)" },
        { "%K IN %@", { "title", ns::Value::Array { "a", "b" } }, "title IN {\"a\", \"b\"}" },
        { "x IN {1, 2.5, 'z', nil}", {}, "x IN {1, 2.5, \"z\", nil}" },
        { "TRUEPREDICATE", {}, "TRUEPREDICATE" },
        { "ALL a.b > -4 AND NONE c LIKE[n] 'q*'", {}, "(ALL a.b > -4 AND NONE c LIKE \"q*\")" },
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT line, so the trace is what tells which format failed.
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Predicate::format(c.format, c.arguments)->predicateFormat(), c.expected);
    }
}

// Each case breaks one rule: a missing right-hand side, too few or too many arguments, an unclosed
// parenthesis or quote, an unknown operator, option or specifier, an argument of the wrong type
// for %K or %d, text left over after a complete predicate, and an empty format.
TEST(Predicate, MalformedFormatsRaise)
{
    struct Case {
        const char* format;
        std::vector<Predicate::Argument> arguments;
    };
    const Case cases[] = {
        { "title ==", {} },
        { "title = %@", {} },
        { "title = %@", { 1, 2 } },
        { "(a = 1", {} },
        { "a ~ 1", {} },
        { "a = 'open", {} },
        { "a CONTAINS[x] 'b'", {} },
        { "a = %q", { 1 } },
        { "%K = 1", { 3 } },
        { "a = 1 b", {} },
        { "a = %d", { "text" } },
        { "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_THROW((void)Predicate::format(c.format, c.arguments), ns::Exception);
    }
}

// Saves nine entries whose values sit on the edges the predicates probe: a nil title, a nil
// category, a nil account, categories with and without a kind, accented and upper-case titles, and
// titles holding the wildcard characters of SQL (% and _) and of LIKE (* and ?). GoogleTest builds
// a new fixture for each test, so the objects edited by one test are not those of the next.
class PredicateStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        // This local hides the member of the same name, so the member stays null until the last
        // line of SetUp copies it. Without that copy the predicates that take the account would be
        // given a null pointer.
        auto cash = account(*context, "Cash");
        auto bank = account(*context, "Bank");
        // Food has kind 0, which must stay distinct from no kind at all: NoKind, Lunch and Café
        // are created without one, and the nil cases depend on it.
        food = category(*context, "Food", nullptr, 0);
        auto salary = category(*context, "Salary", nullptr, 1);
        auto transfer = category(*context, "Transfer", nullptr, 2);
        auto noKind = category(*context, "NoKind");
        auto lunch = category(*context, "Lunch", food);
        auto cafe = category(*context, "Café", food);
        entry(*context, "Matbutik", 120, 1, cash, lunch);
        hemmat = entry(*context, "Hemmat", 80, 2, bank, food);
        entry(*context, "MATKASSE", 50, 3, cash, nullptr);
        entry(*context, "café au lait", 35, 4, cash, cafe);
        entry(*context, "100% juice", 20, 5, bank, noKind);
        entry(*context, "snake_case", 10, 6, nullptr, salary);
        // The title is cleared afterwards, so this row has nil and not an empty string. It appears
        // as "<nil>" in the expected lists.
        entry(*context, "", 0, 7, cash, transfer)->setValue(nullptr, "title");
        entry(*context, "Éclair", 15, 8, cash, lunch);
        entry(*context, "a*b?c", 5, 9, bank, food);
        ASSERT_SAVED(context);
        this->cash = cash;
    }

    // The answer of the store (SQL) and of evaluateWithObject (memory) for one predicate.
    std::pair<Titles, Titles> answers(cd::ManagedObjectContext& in, const Predicate::Pointer& predicate)
    {
        // The store is asked first, because the fetch below reads every entry into the context,
        // and registered objects could influence how a later fetch is answered.
        auto viaStore = fetchTitles(in, "Entry", predicate);
        // Sorting by title gives the in-memory list the order of the expected lists, which are
        // compared element by element.
        auto all = in.executeFetchRequest([] {
            cd::FetchRequest request("Entry");
            request.setSortDescriptors({ { "title", true } });
            return request;
        }());
        Titles inMemory;
        for (const auto& object : all.value()) {
            if (predicate->evaluateWithObject(*object))
                inMemory.push_back(object->valueForKey("title").stringValue().value_or("<nil>"));
        }
        return { viaStore, inMemory };
    }

    // Members are initialised in the order of declaration, so the coordinator must stay above the
    // context that is built from it.
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
    // These belong to the fixture's own context, yet the tests also use them as arguments for
    // predicates evaluated in other contexts. Comparisons such as "SELF == %@" therefore have to
    // match the same stored object across contexts, not the same pointer.
    std::shared_ptr<cd::ManagedObject> food, hemmat, cash;
};

// One predicate with the titles it must select from the saved rows.
struct AgreementCase {
    const char* format;
    // The arguments come from a function because the table is built before any fixture exists; the
    // objects are only known once SetUp has run. The order is food, cash, hemmat, unlike the order
    // of the fixture's members, and since all three have the same type a swapped call would still
    // compile.
    std::function<std::vector<Predicate::Argument>(const std::shared_ptr<cd::ManagedObject>& food,
        const std::shared_ptr<cd::ManagedObject>& cash, const std::shared_ptr<cd::ManagedObject>& hemmat)>
        arguments;
    Titles expected;
};

using Object = std::shared_ptr<cd::ManagedObject>;
std::vector<Predicate::Argument> none(const Object&, const Object&, const Object&) { return {}; }

// The order is that of an ascending title sort: nil first, then by bytes, so upper case precedes
// lower case and "Éclair" comes last. This list must stay defined above the table of cases, whose
// initialiser reads it through allBut; variables in one source file are initialised from top to
// bottom.
const Titles kAll { "<nil>", "100% juice", "Hemmat", "MATKASSE", "Matbutik", "a*b?c", "café au lait", "snake_case", "Éclair" };

// Keeps the order of kAll, so the result can be compared directly with a sorted fetch. A title
// that is not in kAll is ignored without notice, so a misspelt exclusion shows up only as a
// failing case.
Titles allBut(std::initializer_list<const char*> out)
{
    Titles result;
    for (const auto& title : kAll) {
        if (std::find_if(out.begin(), out.end(), [&](const char* x) { return title == x; }) == out.end())
            result.push_back(title);
    }
    return result;
}

const AgreementCase kCases[] = {
    { "amount > 50", none, { "Hemmat", "Matbutik" } },
    { "amount >= 50 AND amount <= 80", none, { "Hemmat", "MATKASSE" } },
    { "amount == 80", none, { "Hemmat" } },
    { "amount < nil", none, {} },
    { "title == nil", none, { "<nil>" } },
    { "title != nil", none, allBut({ "<nil>" }) },
    { "category == nil", none, { "MATKASSE" } },
    { "category.kind == nil", none, { "100% juice", "MATKASSE", "Matbutik", "café au lait", "Éclair" } },
    { "category.kind != 2", none, allBut({ "<nil>" }) },
    { "category.kind == 2 OR category.kind == nil", none, { "<nil>", "100% juice", "MATKASSE", "Matbutik", "café au lait", "Éclair" } },
    { "NOT (category.kind == 1)", none, allBut({ "snake_case" }) },
    { "NOT (amount > 50)", none, allBut({ "Hemmat", "Matbutik" }) },
    { "NOT (title BEGINSWITH 'M')", none, allBut({ "MATKASSE", "Matbutik" }) },
    { "NOT (category.kind < 1)", none, allBut({ "Hemmat", "a*b?c" }) },
    { "title CONTAINS[cd] %@", [](auto&, auto&, auto&) { return std::vector<Predicate::Argument> { "mat" }; },
        { "Hemmat", "MATKASSE", "Matbutik" } },
    { "title CONTAINS 'mat'", none, { "Hemmat" } },
    { "title BEGINSWITH[c] 'mat'", none, { "MATKASSE", "Matbutik" } },
    { "title ENDSWITH 'mat'", none, { "Hemmat" } },
    { "title CONTAINS[d] 'cafe'", none, { "café au lait" } },
    { "title CONTAINS 'cafe'", none, {} },
    { "title BEGINSWITH[cd] 'ECLAIR'", none, { "Éclair" } },
    { "title ==[c] 'hemmat'", none, { "Hemmat" } },
    { "title CONTAINS '%'", none, { "100% juice" } },
    { "title CONTAINS '_'", none, { "snake_case" } },
    { "title CONTAINS[cd] ''", none, {} },
    { "title LIKE ''", none, {} },
    { "title LIKE 'a\\\\*b?c'", none, { "a*b?c" } },
    { "title LIKE 'a*'", none, { "a*b?c" } },
    { "title LIKE[c] 'm*'", none, { "MATKASSE", "Matbutik" } },
    { "title LIKE '*at*'", none, { "Hemmat", "Matbutik" } },
    { "title LIKE '?emmat'", none, { "Hemmat" } },
    { "title LIKE[cd] '?CLAIR'", none, { "Éclair" } },
    { "title > 'a'", none, { "a*b?c", "café au lait", "snake_case", "Éclair" } },
    { "category.parent.title == 'Food'", none, { "Matbutik", "café au lait", "Éclair" } },
    { "category == %@ OR category.parent == %@",
        [](auto& food, auto&, auto&) {
            // Food is passed twice because each %@ takes its own argument. The first half finds
            // Hemmat and a*b?c, directly in Food; the second finds the three entries in its
            // children Lunch and Café.
            return std::vector<Predicate::Argument> { food, food };
        },
        { "Hemmat", "Matbutik", "a*b?c", "café au lait", "Éclair" } },
    { "account IN %@", [](auto&, auto& cash, auto&) { return std::vector<Predicate::Argument> { std::vector { cash } }; },
        { "<nil>", "MATKASSE", "Matbutik", "café au lait", "Éclair" } },
    { "account != %@", [](auto&, auto& cash, auto&) { return std::vector<Predicate::Argument> { cash }; },
        { "100% juice", "Hemmat", "a*b?c", "snake_case" } },
    { "SELF == %@", [](auto&, auto&, auto& hemmat) { return std::vector<Predicate::Argument> { hemmat }; }, { "Hemmat" } },
    { "title IN {'Hemmat', 'Matbutik', nil}", none, { "<nil>", "Hemmat", "Matbutik" } },
    { "title IN[c] {'hemmat'}", none, { "Hemmat" } },
    { "amount IN {}", none, {} },
    { "date >= %@ AND date < %@",
        [](auto&, auto&, auto&) {
            // The range is half open, from 259200 to 518400 seconds. It takes the entries of days
            // 3, 4 and 5 and leaves out snake_case, which lies exactly on day 6.
            return std::vector<Predicate::Argument> { ns::Date(3 * 86400.0), ns::Date(6 * 86400.0) };
        },
        { "100% juice", "MATKASSE", "café au lait" } },
    { "ANY category.children.title == 'Lunch'", none, { "Hemmat", "a*b?c" } },
    { "ANY category.children.title CONTAINS[cd] 'CAFE'", none, { "Hemmat", "a*b?c" } },
    { "ALL category.children.title BEGINSWITH 'L'", none, allBut({ "Hemmat", "a*b?c" }) },
    { "NONE category.children.title == 'Café'", none, allBut({ "Hemmat", "a*b?c" }) },
    { "category.entries.@count > 1", none, { "Hemmat", "Matbutik", "a*b?c", "Éclair" } },
    { "category.entries.@sum.amount >= 100", none, { "Matbutik", "Éclair" } },
    { "category.parent.entries.@max.amount == 80", none, { "Matbutik", "café au lait", "Éclair" } },
    { "amount > 10 AND (title BEGINSWITH 'M' OR title BEGINSWITH 'H')", none, { "Hemmat", "MATKASSE", "Matbutik" } },
    { "FALSEPREDICATE OR amount == 5", none, { "a*b?c" } },
    { "80 == amount", none, { "Hemmat" } },
    { "100 < amount", none, { "Matbutik" } },
};

TEST_F(PredicateStoreTest, StoreAndMemoryGiveTheSameAnswers)
{
    const auto* entity = model->entityNamed("Entry");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format);
        auto predicate = Predicate::format(c.format, c.arguments(food, cash, hemmat));
        // Every case has an SQL form: this compares two real answers, not a fallback with itself.
        EXPECT_TRUE(cd::SQLQuery(*entity).setPredicate(predicate.get()));
        // A new context per case has no entries registered by earlier cases, so the first answer
        // comes from the saved rows.
        auto fresh = newContext(coordinator);
        auto [viaStore, inMemory] = answers(*fresh, predicate);
        // Both answers are held against the hand-worked list and not just against each other, so a
        // mistake shared by the two paths still fails.
        EXPECT_EQ(viaStore, c.expected);
        EXPECT_EQ(inMemory, c.expected);
    }
    // An OR of nothing is false and selects no entry; an AND of nothing is true and selects every
    // one.
    EXPECT_TRUE(fetchTitles(*context, "Entry", Predicate::orPredicate({})).empty());
    EXPECT_EQ(fetchTitles(*context, "Entry", Predicate::andPredicate({})), kAll);
}

TEST_F(PredicateStoreTest, UnsavedChangesGiveTheSameAnswersAsMemory)
{
    // Edits, a deletion and an insertion left unsaved: every fetch must still agree with the
    // in-memory evaluation over the context's current objects.
    hemmat->setValue(ns::Value("Matsäck"), "title");
    hemmat->setValue(ns::Value(200.0), "amount");
    auto all = context->executeFetchRequest(cd::FetchRequest("Entry")).value();
    for (const auto& object : all) {
        if (object->valueForKey("title") == ns::Value("Matbutik"))
            context->deleteObject(object);
    }
    entry(*context, "Mat new", 60, 3, cash, food);
    // The expected titles of the table describe the saved rows and no longer hold here. For
    // example, "amount > 50" now gives Matsäck with 200 and Mat new with 60, so only agreement is
    // checked.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format);
        auto predicate = Predicate::format(c.format, c.arguments(food, cash, hemmat));
        auto [viaStore, inMemory] = answers(*context, predicate);
        EXPECT_EQ(viaStore, inMemory);
    }
    // Agreement alone would pass if both sides missed the edits, so this pins one result: the
    // renamed and the inserted entry appear, the deleted Matbutik does not, and MATKASSE is
    // excluded by case.
    EXPECT_EQ(fetchTitles(*context, "Entry", Predicate::format("title BEGINSWITH 'Mat'")), (Titles { "Mat new", "Matsäck" }));
}

TEST_F(PredicateStoreTest, UnsavedChangesOfRelatedObjectsGiveTheSameAnswersAsMemory)
{
    // One unsaved change per case, made in a fresh context whose entries are not read yet: the
    // store still answers from the saved rows, so every row the change concerns must be decided
    // again, and no other.
    using Context = cd::ManagedObjectContext;
    // Looks the object up in the context that is about to be changed, since the fixture's objects
    // belong to another one. at(0) throws if the title is not found, so a wrong name cannot pass
    // as a change that did nothing.
    auto named = [](Context& in, const char* entity, const char* title) {
        cd::FetchRequest request(entity);
        request.setPredicate(Predicate::predicateWithFormat("title == %@", std::string(title)));
        return in.executeFetchRequest(request).value().at(0);
    };
    struct Case {
        const char* name;
        std::function<void(Context&)> change;
    };
    // Most changes touch an object other than the entries whose answer they alter. Setting Food's
    // kind to 2, for instance, removes Hemmat and a*b?c from "category.kind != 2" although neither
    // entry was edited. The last case is the opposite: no predicate in the table reads an
    // account's title, so the answers must stay as they were.
    const Case cases[] = {
        { "a category's kind", [&](Context& in) { named(in, "Category", "Food")->setValue(ns::Value(2), "kind"); } },
        { "a parent's title", [&](Context& in) { named(in, "Category", "Food")->setValue(ns::Value("Mat"), "title"); } },
        { "a sub-category moved to another parent",
            [&](Context& in) { named(in, "Category", "Lunch")->setValue(named(in, "Category", "Salary"), "parent"); } },
        { "a category deleted", [&](Context& in) { in.deleteObject(named(in, "Category", "Lunch")); } },
        { "a parent deleted", [&](Context& in) { in.deleteObject(named(in, "Category", "Food")); } },
        { "an account deleted", [&](Context& in) { in.deleteObject(named(in, "Account", "Cash")); } },
        { "a category inserted under a parent", [&](Context& in) { category(in, "Lunch", named(in, "Category", "NoKind")); } },
        { "an entry's amount", [&](Context& in) { named(in, "Entry", "Éclair")->setValue(ns::Value(500.0), "amount"); } },
        { "an entry deleted", [&](Context& in) { in.deleteObject(named(in, "Entry", "Hemmat")); } },
        { "an entry moved to another category",
            [&](Context& in) { named(in, "Entry", "100% juice")->setValue(named(in, "Category", "Café"), "category"); } },
        { "a title nothing reads through a relationship",
            [&](Context& in) { named(in, "Account", "Bank")->setValue(ns::Value("Sparkonto"), "title"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& agreement : kCases) {
            SCOPED_TRACE(agreement.format);
            auto predicate = Predicate::format(agreement.format, agreement.arguments(food, cash, hemmat));
            // A context per question: answering reads every entry, which registers them.
            auto counted = newContext(coordinator);
            // The same change is applied to both contexts and never saved, so the stored rows are
            // identical for every combination of change and predicate.
            c.change(*counted);
            cd::FetchRequest count("Entry");
            count.setPredicate(predicate);
            auto number = counted->countForFetchRequest(count);
            auto fresh = newContext(coordinator);
            c.change(*fresh);
            auto [viaStore, inMemory] = answers(*fresh, predicate);
            EXPECT_EQ(viaStore, inMemory);
            // Counting is a separate request from fetching, and it too must take the unsaved
            // change into account.
            EXPECT_EQ(number.value(), inMemory.size());
        }
    }
}

TEST_F(PredicateStoreTest, FiltersListsInMemory)
{
    auto entries = cash->setForKey("entries");
    auto cheap = cd::filtered(entries, *Predicate::format("amount < 40"));
    // Of the five entries in Cash, with amounts 120, 50, 35, 0 and 15, the last three are below
    // 40. They keep the order of the list they were filtered from, and their sum is 50.
    EXPECT_EQ(titles(cheap), (Titles { "café au lait", "<nil>", "Éclair" }));
    EXPECT_DOUBLE_EQ(cd::sumOfKey(cheap, "amount"), 50);
    // Only entries directly in Food count, 80 + 5; those of its children Lunch and Café are not
    // included.
    EXPECT_DOUBLE_EQ(food->valueForKeyPath("entries.@sum.amount").toDouble(), 85);
    // The sum over a new category without entries is the number 0.0 and not nil.
    EXPECT_EQ(context->insertNewObjectForEntityForName("Category")->valueForKeyPath("entries.@sum.amount"), ns::Value(0.0));
}

} // namespace
