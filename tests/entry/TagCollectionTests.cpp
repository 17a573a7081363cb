/*
 * Checks the tag widgets: how titles are cut, how a tap changes a button's look, and how a
 * picker's buttons are laid out in rows and pages. The layout test reads the frames the collection
 * has computed, while the touch test sends taps through the window.
 */
#include "EntryTest.h"

#include <entry/TagButton.h>
#include <entry/TagCollection.h>
#include <entry/TagPicker.h>
#include <uikit/ScrollView.h>

#include <cmath>

namespace {

using entry_test::EntryTest;

class TagWidgetsTest : public EntryTest { };

TEST_F(TagWidgetsTest, TitlesAreShortenedAfterFifteenCharacters)
{
    auto button = TagButton::create();
    button->setTitle("Femton tecken!!");
    EXPECT_EQ(button->title(), "Femton tecken!!");
    button->setTitle("Sexton tecken!!!");
    EXPECT_EQ(button->title(), "Sexton tecken!!...");
    // Sixteen letters of two bytes each in UTF-8 are cut to fifteen letters, so the limit counts
    // characters and not bytes.
    button->setTitle("Åäöåäöåäöåäöåäöå");
    EXPECT_EQ(button->title(), "Åäöåäöåäöåäöåäö...");
}

TEST_F(TagWidgetsTest, ATouchTogglesTheLitLookOfAnEnabledButton)
{
    auto collection = TagCollection::initWithFrame({ 10, 200, 300, 185 });
    window->addSubview(collection);
    collection->setTags({ "Mat" });
    ui::EventInjector::settle();
    ASSERT_EQ(collection->buttons().size(), 1u);
    auto button = collection->buttons()[0];
    entry_test::tap(*button);
    EXPECT_TRUE(button->isLit());
    entry_test::tap(*button);
    EXPECT_FALSE(button->isLit());
    button->setIsEnabled(false);
    entry_test::tap(*button);
    EXPECT_FALSE(button->isLit());
}

TEST_F(TagWidgetsTest, RowsWrapAndFullPagesMoveThreeHundredPointsOn)
{
    auto picker = TagPicker::initWithFrame();
    const auto& buttons = picker->tagCollection()->buttons();
    ASSERT_EQ(buttons.size(), 74u);
    double lastPage = 0;
    for (const auto& button : buttons) {
        auto frame = button->frame();
        // Takes away the whole pages before the button: x = 310 lies on page 1, 10 points in. The
        // small tolerance below absorbs rounding.
        double inPage = frame.origin.x - 300 * std::floor(frame.origin.x / 300);
        EXPECT_LE(inPage + frame.size.width, 300 + 0.001);
        EXPECT_LT(frame.origin.y, 145);
        lastPage = std::max(lastPage, std::floor(frame.origin.x / 300));
    }
    EXPECT_GE(lastPage, 1);
    // Pages count from 0, so a last page of 1 needs a content width of 600.
    EXPECT_EQ(picker->tagCollection()->buttonContainer()->contentSize().width, 300 * (lastPage + 1));
    EXPECT_EQ(picker->getInputAccessoryView(), picker->getInputAccessoryView());
}

} // namespace
