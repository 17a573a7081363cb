/*
 * Drives a search bar through injected taps and keys and checks the delegate calls that come out,
 * their order and the state the bar is left in. A recorder set as the bar's delegate turns each
 * call into a short string, so one comparison covers both order and content. Tests clear the log
 * between phases, and each expected list holds just the calls since then. A final test compares
 * two drawn styles with reference images.
 */
#include <uikit/SearchBar.h>

#include <string>
#include <vector>

#include <uikit/Control.h>
#include <uikit/EventInjector.h>

#include "TablesTestSupport.h"

namespace {

using ui::SearchBar;

class Recorder : public ui::SearchBarDelegate {
public:
    std::vector<std::string> log;
    // The answer given to the bar before editing starts; a test sets it to false to refuse.
    bool mayBegin { true };

    bool searchBarShouldBeginEditing(SearchBar&) override
    {
        log.push_back("shouldBegin");
        return mayBegin;
    }
    void searchBarTextDidBeginEditing(SearchBar&) override { log.push_back("didBegin"); }
    bool searchBarShouldEndEditing(SearchBar&) override
    {
        log.push_back("shouldEnd");
        return true;
    }
    void searchBarTextDidEndEditing(SearchBar&) override { log.push_back("didEnd"); }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { log.push_back("change '" + text + "'"); }
    void searchBarSearchButtonClicked(SearchBar&) override { log.push_back("search"); }
    void searchBarCancelButtonClicked(SearchBar&) override { log.push_back("cancel"); }
};

class SearchBarTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        bar = SearchBar::create({ 0, 20, 320, 44 });
        bar->setPlaceholder("Sök");
        bar->setDelegate(&recorder);
        window->addSubview(bar);
        bar->layoutIfNeeded();
    }
    void TearDown() override
    {
        // The bar holds a pointer to a recorder owned by this fixture, so it is cleared before the
        // base fixture takes the window down.
        bar->setDelegate(nullptr);
        tables_test::TablesTest::TearDown();
    }
    Recorder recorder;
    std::shared_ptr<SearchBar> bar;
};

TEST_F(SearchBarTest, TypingSearchingAndCancelReachTheDelegateInOrder)
{
    // The middle of the bar: 320 / 2 = 160 across and 20 + 44 / 2 = 42 down.
    ui::EventInjector::tap({ 160, 42 });
    EXPECT_TRUE(bar->isFirstResponder());
    ui::EventInjector::type("kå");
    ui::EventInjector::key(ui::Key::Backspace);
    ui::EventInjector::key(ui::Key::Return);
    EXPECT_TRUE(bar->isFirstResponder()) << "the search key does not end editing by itself";
    // Each typed character is a change of its own, and one Backspace removes the whole å, though
    // it takes two bytes in UTF-8.
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "shouldBegin", "didBegin", "change 'k'", "change 'kå'", "change 'k'", "search" }));
    EXPECT_EQ(bar->text(), "k");

    recorder.log.clear();
    EXPECT_FALSE(bar->cancelButton());
    bar->setShowsCancelButton(true, true);
    // The button comes in animated; it has to be at rest before its frame is measured and tapped.
    ui::EventInjector::settle();
    auto cancel = bar->cancelButton();
    ASSERT_TRUE(cancel);
    cg::Rect frame = cancel->convertRectToView(cancel->bounds(), nullptr);
    // The text field must have given up at least the button's width out of the bar's 320.
    EXPECT_LT(bar->textField()->frame().size.width, 320 - frame.size.width);
    ui::EventInjector::tap({ frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2 });
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "cancel" }));

    recorder.log.clear();
    bar->setText("från kod");
    EXPECT_TRUE(recorder.log.empty()) << "text set from code tells nobody";
    bar->resignFirstResponder();
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "shouldEnd", "didEnd" }));
}

TEST_F(SearchBarTest, TheDelegateMayRefuseToBegin)
{
    recorder.mayBegin = false;
    ui::EventInjector::tap({ 160, 42 });
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "shouldBegin" }));
}

TEST_F(SearchBarTest, DrawsTheBarStyles)
{
    tables_test::expectMatchesReference(*tables_test::renderView(*bar), "search_bar_default");
    bar->setBarStyle(ui::BarStyle::Black);
    bar->setTintColor(cg::Color::darkGrayColor());
    bar->setText("Mat");
    bar->setShowsCancelButton(true);
    tables_test::expectMatchesReference(*tables_test::renderView(*bar), "search_bar_black_cancel");
}

} // namespace
