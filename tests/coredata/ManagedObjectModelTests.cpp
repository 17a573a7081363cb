/*
 * Tests the parsing, hashing and compatibility rules of the managed object model, using both the
 * ledger's model files and small models written inline as text. Inline texts go through parse(),
 * whose result is checked with ok() before value() is used; the ledger models come from
 * loadModel(). The version hash links the tests: one fixes which edits change it, and the last
 * shows that a store's metadata is matched against it. canonicalText() is parsed again in two
 * tests to show that a model survives being written out and read back.
 */
#include "LedgerStore.h"

#include <coredata/ManagedObjectModel.h>

#include <gtest/gtest.h>

namespace {

// Baseline for the hash test. The texts there restate these two entities with one meaningful
// change, so an edit here shifts what they are compared with.
const char* kSmall = R"(
entity Item
    attribute name string required
    attribute count integer default 3
    relationship box to-one Box inverse items
entity Box
    relationship items to-many Item inverse box
)";

TEST(ManagedObjectModel, LoadsTheCurrentVersionOfAVersionedFolder)
{
    auto model = ledger::loadModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->versionName(), "Ledger 2");
    ASSERT_TRUE(model->entityNamed("Tag"));
    const auto* entry = model->entityNamed("Entry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->attributeNamed("recurring")->defaultValue, ns::Value(false));
    EXPECT_FALSE(entry->attributeNamed("recurring")->optional);
    EXPECT_TRUE(entry->attributeNamed("date")->indexed);
    // The inverse is compared with the object found by looking it up from the other entity, so the
    // two ends must be linked to each other and not merely name each other.
    EXPECT_EQ(entry->relationshipNamed("category")->inverse, model->entityNamed("Category")->relationshipNamed("entries"));
    EXPECT_EQ(model->entityNamed("Category")->relationshipNamed("entries")->storage, cd::RelationshipDescription::Storage::Derived);
    EXPECT_EQ(entry->relationshipNamed("tags")->storage, cd::RelationshipDescription::Storage::JoinTable);
    // Both ends of the tags relationship use one join table. Their joinSourceIsA flags must
    // differ, because equal flags would make both ends claim the same side of that table.
    EXPECT_EQ(entry->relationshipNamed("tags")->joinTable, model->entityNamed("Tag")->relationshipNamed("entries")->joinTable);
    EXPECT_NE(entry->relationshipNamed("tags")->joinSourceIsA, model->entityNamed("Tag")->relationshipNamed("entries")->joinSourceIsA);
}

TEST(ManagedObjectModel, VersionHashFollowsTheShapeNotTheLayout)
{
    auto base = cd::ManagedObjectModel::parse(kSmall);
    ASSERT_TRUE(base.ok()) << base.error().description();
    struct Case {
        const char* name;
        const char* text;
        // Whether the text must hash the same as kSmall; false demands a different hash.
        bool sameHash;
    };
    // Order, comments, whitespace, default values and indexes leave the hash alone; a type,
    // optionality or an added attribute changes it. Several texts also drop "default 3" from
    // count. That does not blur the result, since the second case shows that going from 3 to 4
    // keeps the hash.
    const Case cases[] = {
        { "reordered, commented and indented differently",
            "# a comment\nentity Box\n  relationship items to-many Item inverse box # trailing\n\nentity Item\n"
            "\trelationship box to-one Box inverse items\n\tattribute count integer default 3\n\tattribute name string required\n",
            true },
        { "another default value",
            "entity Item\n attribute name string required\n attribute count integer default 4\n"
            " relationship box to-one Box inverse items\nentity Box\n relationship items to-many Item inverse box\n",
            true },
        { "another type",
            "entity Item\n attribute name string required\n attribute count double\n"
            " relationship box to-one Box inverse items\nentity Box\n relationship items to-many Item inverse box\n",
            false },
        { "optional instead of required",
            "entity Item\n attribute name string\n attribute count integer\n"
            " relationship box to-one Box inverse items\nentity Box\n relationship items to-many Item inverse box\n",
            false },
        { "an index more",
            "entity Item\n attribute name string required\n attribute count integer\n index box, count\n"
            " relationship box to-one Box inverse items\nentity Box\n relationship items to-many Item inverse box\n",
            true },
        { "one attribute more",
            "entity Item\n attribute name string required\n attribute count integer\n attribute x date\n"
            " relationship box to-one Box inverse items\nentity Box\n relationship items to-many Item inverse box\n",
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = cd::ManagedObjectModel::parse(c.text);
        // A failed ASSERT leaves the whole test, so later cases do not run, while a hash mismatch
        // below lets the loop go on.
        ASSERT_TRUE(other.ok()) << other.error().description();
        EXPECT_EQ(other.value()->versionHash() == base.value()->versionHash(), c.sameHash);
    }
    // The canonical text reads back as the same model.
    auto again = cd::ManagedObjectModel::parse(base.value()->canonicalText());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->versionHash(), base.value()->versionHash());
    // Equal hashes cannot reveal a changed default or index, as the hash ignores both. Equal text
    // shows that a second round of parsing and writing alters nothing.
    EXPECT_EQ(again.value()->canonicalText(), base.value()->canonicalText());
}

TEST(ManagedObjectModel, RejectsBrokenModelsWithAnError)
{
    // The rules covered include an attribute before any entity, unknown types and keywords, a
    // default that does not fit its type, missing targets or inverses, repeated names, the refused
    // name Z_PK, and malformed index lists. In the last text the relationships pair up properly,
    // and the index is refused because "as" is to-many.
    const char* broken[] = {
        "attribute x string\n",
        "entity A\n attribute x float\n",
        "entity A\n attribute x integer default many\n",
        "entity A\n relationship b to-one B\n",
        "entity A\n relationship b to-one A inverse c\n",
        "entity A\n attribute x string\n attribute x integer\n",
        "entity A\n attribute Z_PK integer\n",
        "entity A\nentity A\n",
        "entity A\n field x string\n",
        "entity A\n attribute x string\n index\n",
        "entity A\n attribute x string\n index x, y\n",
        "entity A\n attribute x string\n index x,, x\n",
        "entity A\n attribute x string\n index x x\n",
        "entity A\n attribute x string\n attribute y string\n index x, y, x\n",
        "entity A\n attribute x string\n index x\n index x\n",
        "entity A\n relationship as to-many A inverse a\n relationship a to-one A inverse as\n index as\n",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        auto model = cd::ManagedObjectModel::parse(text);
        EXPECT_FALSE(model.ok());
    }
    // A missing model folder must also come back as a failed result.
    EXPECT_FALSE(cd::ManagedObjectModel::initWithContentsOfURL(ledger::dataPath("Missing.momd")).ok());
}

TEST(ManagedObjectModel, ReadsCompoundIndexesOverAttributesAndToOneRelationships)
{
    // Declared before the properties they name, with the commas written either way.
    auto model = cd::ManagedObjectModel::parse("entity Item\n index box ,count,name\n index name\n attribute name string\n"
                                               " attribute count integer\n relationship box to-one Box inverse items\n"
                                               "entity Box\n relationship items to-many Item inverse box\n");
    ASSERT_TRUE(model.ok()) << model.error().description();
    const auto& indexes = model.value()->entityNamed("Item")->indexes();
    // Stops the test on a wrong count, since the elements at 0 and 1 are read next.
    ASSERT_EQ(indexes.size(), 2u);
    // Columns keep the order of the index line, box, count, name, although the properties are
    // declared as name, count, box.
    EXPECT_EQ(indexes[0].columns, (std::vector<std::string> { "box", "count", "name" }));
    // The name is built from the prefix Z_IDX_, the entity and the columns in index order, joined
    // by underscores, so reordering the columns would give another name.
    EXPECT_EQ(indexes[0].name, "Z_IDX_Item_box_count_name");
    EXPECT_EQ(indexes[1].columns, (std::vector<std::string> { "name" }));
    EXPECT_TRUE(model.value()->entityNamed("Box")->indexes().empty());
    // The store's copy of the model keeps them, in their order.
    auto again = cd::ManagedObjectModel::parse(model.value()->canonicalText());
    ASSERT_TRUE(again.ok()) << again.error().description();
    EXPECT_EQ(again.value()->canonicalText(), model.value()->canonicalText());
    ASSERT_EQ(again.value()->entityNamed("Item")->indexes().size(), 2u);
    EXPECT_EQ(again.value()->entityNamed("Item")->indexes()[0].columns, indexes[0].columns);
}

TEST(ManagedObjectModel, CompatibilityIsTheVersionHash)
{
    auto model = ledger::loadModel();
    // Naming a version inside the folder loads that one instead of the current version.
    auto older = ledger::loadModel("Ledger.momd/Ledger 1.model");
    ASSERT_TRUE(model && older);
    // The metadata holds nothing but the current model's hash, so the hash alone decides the
    // results below.
    ns::Value::Dictionary metadata { { cd::kStoreModelVersionHashKey, model->versionHash() } };
    EXPECT_TRUE(model->isConfiguration(std::nullopt, metadata));
    EXPECT_FALSE(older->isConfiguration(std::nullopt, metadata));
    // Metadata without a hash counts as incompatible, not as a match for any model.
    EXPECT_FALSE(model->isConfiguration(std::nullopt, {}));
}

} // namespace
