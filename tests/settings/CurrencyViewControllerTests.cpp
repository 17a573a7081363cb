/*
 * Tests the currency screen: which currencies it lists, the delayed search, what a choice stores
 * and announces, and its use by the keyboard alone. Typed text starts a search only after a pause
 * on the fixture's controlled clock, and the result arrives through the main loop from background
 * work. Tests therefore advance the time first, then run the loop until listOnScreen changes size,
 * and only then look at rows. The full list stays in currencyCodes throughout, which makes its
 * size the yardstick for whether a filter is active.
 */
#include "SettingsTest.h"

#include <settings/CurrencyViewController.h>

#include <data/CommonTools.h>
#include <foundation/Locale.h>
#include <foundation/NotificationCenter.h>
#include <foundation/StringUtils.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/SearchBar.h>

#include <gtest/gtest.h>

namespace {

class CurrencyScreenTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Set before the screen is created, so each test starts from a known choice, whatever an
        // earlier one stored.
        CommonTools::setCurrencyCode("SEK");
        screen = CurrencyViewController::create();
        navigation = ui::NavigationController::create(screen);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
        // Counts how often the screen tells the overview to refresh. The callback writes to this
        // fixture, so the token must not outlive it.
        m_refresh = ns::NotificationCenter::defaultCenter().addObserver("refreshoverview", nullptr,
            [this](const ns::Notification&) { ++refreshes; });
    }

    void TearDown() override
    {
        // The observer goes first, then running searches are waited for, and only then are the
        // controllers released.
        m_refresh = {};
        EXPECT_TRUE(support::waitForBackgroundWork());
        navigation.reset();
        screen.reset();
        SettingsTest::TearDown();
    }

    // Types into the search field as the keyboard does, one change per character.
    void type(const std::string& text)
    {
        auto& bar = *screen->searchBar();
        // Continues from what the field already holds: typing "x" after "EURo" reports "EURox".
        // The loop goes byte by byte, so pass ASCII only; a letter such as ö would be split into
        // two changes.
        std::string sofar = bar.text();
        for (char c : text) {
            sofar += c;
            bar.setText(sofar);
            screen->searchBarTextDidChange(bar, sofar);
            // Shorter than the search pause, so characters typed in one go count as one burst.
            time.advance(0.05);
        }
    }

    // Reports the change like type() does but lets no time pass, so it still falls within the
    // pause of the last character.
    void clear()
    {
        screen->searchBar()->setText("");
        screen->searchBarTextDidChange(*screen->searchBar(), "");
    }

    std::vector<std::string> shownCodes() const
    {
        std::vector<std::string> codes;
        for (const auto& entry : screen->listOnScreen())
            codes.push_back(entry.code);
        return codes;
    }

    // Looks at visible rows only; a checkmark scrolled out of sight is not counted. A row without
    // a cell adds 0.
    int checkedRows() const
    {
        int checked = 0;
        for (const auto& path : screen->myTableView()->indexPathsForVisibleRows()) {
            auto cell = screen->myTableView()->cellForRowAtIndexPath(path);
            checked += cell && cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark;
        }
        return checked;
    }

    std::shared_ptr<CurrencyViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    int refreshes { 0 };

private:
    ns::NotificationCenter::Token m_refresh;
};

TEST_F(CurrencyScreenTest, TheListHoldsNamedCurrenciesByNameWithoutRegardToCase)
{
    const auto& entries = screen->currencyCodes();
    // A nearly empty list would let the order check below pass without comparing much.
    ASSERT_GT(entries.size(), 20u);
    // Neighbours are compared in pairs; equal names are allowed, only a descending step fails.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_NE(ns::caseInsensitiveCompare(entries[i - 1].name, entries[i].name), ns::ComparisonResult::Descending) << entries[i].name;
    auto locale = ns::Locale::current();
    for (const auto& code : ns::Locale::commonISOCurrencyCodes()) {
        bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.code == code; });
        // Works both ways: a common code with a name in the current locale must be listed, and one
        // without a name must be left out.
        EXPECT_EQ(listed, locale.displayNameForCurrencyCode(code).has_value()) << code;
    }
    auto sek = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.code == "SEK"; });
    ASSERT_NE(sek, entries.end());
    EXPECT_EQ(sek->name, "svensk krona");
}

TEST_F(CurrencyScreenTest, SearchRunsOnceAfterAPauseAndMatchesNamesInAnyCase)
{
    screen->searchBarTextDidBeginEditing(*screen->searchBar());
    EXPECT_TRUE(screen->isSearching());
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem());
    type("EURo");
    EXPECT_EQ(screen->listOnScreen().size(), screen->currencyCodes().size()) << "no search before the pause";
    // The last character already lies 0.05 s back, so the search has had 0.25 s since then, enough
    // to start it.
    time.advance(0.2);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->listOnScreen().size() != screen->currencyCodes().size(); }));
    EXPECT_EQ(shownCodes(), (std::vector<std::string> { "EUR" }));

    // Emptying the field within the pause runs nothing and shows the whole list.
    type("x");
    clear();
    // Far beyond the pause: a search still waiting from the "x" would start now and change the
    // list.
    time.advance(1);
    EXPECT_TRUE(support::waitForBackgroundWork());
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(screen->listOnScreen().size(), screen->currencyCodes().size());

    for (const auto& entry : CurrencyViewController::performSearch(screen->currencyCodes(), "KR"))
        EXPECT_TRUE(ns::contains(entry.name, "kr", ns::CompareOptions::CaseInsensitive)) << entry.name;
    // The same three letters do occur as a code in the list, so an empty result shows that only
    // names are compared.
    EXPECT_TRUE(CurrencyViewController::performSearch(screen->currencyCodes(), "SEK").empty()) << "codes are not searched";

    screen->doneSearching_Clicked();
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem());
}

TEST_F(CurrencyScreenTest, AChoiceStoresTheCodeMovesTheCheckmarkAndRefreshesTheOverview)
{
    screen->searchBarTextDidBeginEditing(*screen->searchBar());
    type("eu");
    time.advance(0.2);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->listOnScreen().size() < screen->currencyCodes().size(); }));
    // The table has to take in the filtered list before its rows are chosen and its cells read.
    ui::EventInjector::settle();
    auto codes = shownCodes();
    auto euro = std::find(codes.begin(), codes.end(), "EUR");
    // Stops here if the euro is missing, since the subtraction below would otherwise give a row
    // past the last one.
    ASSERT_NE(euro, codes.end());
    // Rows count within the filtered list, not within currencyCodes, so the index is taken from
    // what is on screen.
    ui::IndexPath euroRow(0, static_cast<std::size_t>(euro - codes.begin()));
    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), euroRow);
    EXPECT_EQ(CommonTools::getCurrencyCode(), "EUR");
    EXPECT_EQ(screen->currentCurrency(), "EUR");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(checkedRows(), 1);
    auto cell = screen->myTableView()->cellForRowAtIndexPath(euroRow);
    ASSERT_TRUE(cell);
    // Each row shows a sample amount of 100 in its own currency, with a decimal comma and a
    // no-break space before the sign.
    EXPECT_EQ(cell->detailTextLabel()->text(), "100,00\u00A0€");
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);

    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), euroRow);
    EXPECT_EQ(refreshes, 2) << "choosing the same currency again tells the overview again";
}

// By the keyboard alone, through the window's key path, on the screen pushed from the settings:
// it opens scrolled down to the chosen currency; Tab brings the search field into sight and the
// typed name filters the list; after the search is submitted (Return) Escape ends it as "Klar"
// does, and the next Escape goes back.
TEST_F(CurrencyScreenTest, TheSearchByTheKeyboardAlone)
{
    // The fixture's screen is the root of its stack and has nothing to go back to, so this test
    // builds a stack with a screen beneath.
    auto settings = ui::ViewController::create();
    settings->setTitle("Inställningar");
    auto pushed = ui::NavigationController::create(settings);
    ui::ViewController::setRootViewController(*window, pushed);
    auto currency = CurrencyViewController::create();
    pushed->pushViewController(currency, false);
    ui::EventInjector::settle();
    auto& table = *currency->myTableView();
    // The premise of the test: if the field were visible from the start, finding it in sight after
    // Tab would prove nothing.
    ASSERT_GT(table.contentOffset().y, currency->searchBar()->frame().maxY()) << "the search field is out of sight";

    ui::EventInjector::key(ui::Key::Tab);
    EXPECT_TRUE(currency->searchBar()->isFirstResponder());
    const auto& field = *currency->searchBar()->textField();
    // The bounds of a scrolled view start at its content offset, so a rectangle in table
    // coordinates lies within them only when it is on screen.
    EXPECT_TRUE(table.bounds().contains(field.convertRectToView(field.bounds(), &table))) << "the field is scrolled into sight";
    ui::EventInjector::type("dollar");
    time.advance(CurrencyViewController::kSearchDelaySeconds);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return currency->listOnScreen().size() < currency->currencyCodes().size(); }));
    EXPECT_EQ(currency->searchBar()->text(), "dollar");
    auto shown = currency->listOnScreen();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& entry) { return entry.code == "USD"; }));
    for (const auto& entry : shown)
        EXPECT_TRUE(ns::contains(entry.name, "dollar", ns::CompareOptions::CaseInsensitive)) << entry.name;

    ui::EventInjector::key(ui::Key::Return);
    // Return gives up the keyboard focus but leaves the search active, which is why Escape first
    // has a search to end.
    EXPECT_FALSE(currency->searchBar()->isFirstResponder());
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_FALSE(currency->isSearching());
    EXPECT_EQ(currency->searchBar()->text(), "");
    EXPECT_EQ(currency->listOnScreen().size(), currency->currencyCodes().size());
    // The first Escape is used up by the search; the screen must still be on top.
    EXPECT_EQ(pushed->topViewController(), currency.get());

    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(pushed->topViewController(), settings.get());
    // The screen is a local that is gone before TearDown runs, so its background work is waited
    // for here.
    EXPECT_TRUE(support::waitForBackgroundWork());
}

} // namespace
