/*
 * Checks the suggestion search from stored transactions to the list the model hands out. The
 * fixture feeds text to the model as typing would, and a recorder set as its delegate notes how
 * each search ended. Searches end some time after setSearchString returns, so the test waits out
 * the grace period and then runs the main loop until the recorder has heard enough.
 */
#include "EntryTest.h"

#include <entry/AutoCompleteModel.h>
#include <support/MainLoop.h>

namespace {

using entry_test::EntryTest;
using entry_test::local;

class Recorder : public AutoCompleteDelegate {
public:
    void autoCompleteSearchCompleted(bool found) override { completions.push_back(found); }
    std::vector<bool> completions;
};

class AutoCompleteModelTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        model = AutoCompleteModel::init();
        model->setDelegate(&recorder);
    }
    void TearDown() override
    {
        // The fixture lets go of the model and waits for background work before the base takes the
        // Core Data stack down, so a search still running does not lose its store.
        model.reset();
        EXPECT_TRUE(support::waitForBackgroundWork());
        EntryTest::TearDown();
    }

    // The argument is the running total since the test began, not the number of new completions,
    // so the second search waits for 2.
    bool searched(std::size_t completions)
    {
        ui::EventInjector::wait(AutoCompleteModel::kGraceSeconds);
        return support::runMainLoopUntil([&] { return recorder.completions.size() >= completions; });
    }

    Recorder recorder;
    std::shared_ptr<AutoCompleteModel> model;
};

TEST_F(AutoCompleteModelTest, TypingPausesRunOneSearchWithTheMostFrequentFirst)
{
    auto from = account("Lönekonto");
    auto food = category("Mat", 0);
    auto groceries = category("Livsmedel", 0, food);
    auto restaurant = category("Restaurang", 0, food, 1);
    auto data = DataAccess::init();
    // Thirteen rows make three suggestions, one for each pair of title and category: "Mat" with
    // groceries ten times, "Mat" with restaurant twice, "Matte" once.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(data->addTransaction("Mat", 10, groceries, local(2026, 11, 1 + i), nullptr, from, nullptr));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(data->addTransaction("Mat", 10, restaurant, local(2026, 11, 1 + i), nullptr, from, nullptr));
    ASSERT_TRUE(data->addTransaction("Matte", 10, groceries, local(2026, 11, 3), nullptr, from, nullptr));

    model->setSearchString("m");
    // This pause has to stay shorter than kGraceSeconds; otherwise "m" would start a search of its
    // own and the count below would be 2.
    ui::EventInjector::wait(0.2);
    model->setSearchString("ma");
    ASSERT_TRUE(searched(1));
    EXPECT_EQ(model->searchesStarted(), 1);
    EXPECT_EQ(recorder.completions, std::vector<bool>({ true }));
    const auto& result = model->searchResult();
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0]->category(), groceries);
    EXPECT_EQ(result[1]->category(), restaurant);
    EXPECT_EQ(result[2]->title(), "Matte");

    // An emptied field searches nothing and keeps the suggestions.
    model->setSearchString("");
    ui::EventInjector::wait(AutoCompleteModel::kGraceSeconds + 0.1);
    EXPECT_EQ(model->searchesStarted(), 1);
    EXPECT_EQ(model->searchResult().size(), 3u);

    model->setSearchString("xyz");
    ASSERT_TRUE(searched(2));
    EXPECT_EQ(recorder.completions.back(), false);
    EXPECT_TRUE(model->searchResult().empty());
}

} // namespace
