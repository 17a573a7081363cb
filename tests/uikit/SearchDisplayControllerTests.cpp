/*
 * Runs a search display controller inside a real navigation stack and checks how the search bar,
 * the dimmed contents, the results table and the navigation bar change together. One list screen
 * object serves as data source and delegate for both the list and the results, and logs the search
 * callbacks. Input goes through injected taps and keys, and settling lets the animations finish
 * before the end state is read. The later tests sum up the whole screen in one string, so that an
 * unexpected change in any part of it shows in the comparison.
 */
#include <uikit/SearchDisplayController.h>

#include <functional>
#include <string>
#include <vector>

#include <uikit/Control.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/ViewController.h>

#include "TablesTestSupport.h"

namespace {

using ui::IndexPath;
using ui::SearchDisplayController;
using ui::TableView;

// A list screen with the search bar as its table's header, as the transaction list has it; a
// result opens a screen of its own titled with it.
class ListScreen : public ui::SearchDisplayDelegate,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate,
                   public ui::SearchBarDelegate {
public:
    std::vector<std::string> log;
    // Fixed rows that are not filtered by the typed text: row 1 is "Matte" whether the field says
    // "M" or "Mat".
    std::vector<std::string> results { "Mat", "Matte" };
    // The answer to whether typing reloads the results; false leaves the results table unread.
    bool reloadOnType { true };
    // Counts row count questions from the results table alone, so a test can tell whether that
    // table was loaded or reloaded.
    int rowCountAsked { 0 };
    std::function<void(const std::string&)> open;

    // Opens the result while the row is still selected, then deselects it. A mark seen on this row
    // after coming back has therefore been set again.
    void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        if (open)
            open(results[path.row]);
        table.deselectRowAtIndexPath(path, true);
    }

    void searchDisplayControllerWillBeginSearch(SearchDisplayController&) override { log.push_back("willBegin"); }
    void searchDisplayControllerDidBeginSearch(SearchDisplayController&) override { log.push_back("didBegin"); }
    void searchDisplayControllerWillEndSearch(SearchDisplayController&) override { log.push_back("willEnd"); }
    void searchDisplayControllerDidEndSearch(SearchDisplayController&) override { log.push_back("didEnd"); }
    bool searchDisplayControllerShouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) override
    {
        log.push_back("shouldReload '" + text + "'");
        return reloadOnType;
    }
    void searchBarTextDidBeginEditing(ui::SearchBar&) override { log.push_back("barDidBegin"); }
    void searchBarCancelButtonClicked(ui::SearchBar&) override { log.push_back("barCancel"); }

    int tableViewNumberOfRowsInSection(TableView& table, int) override
    {
        // The style tells the two tables apart: the fixture makes its list Grouped, so a Plain
        // table is the results table. Making the list Plain would give it the result rows and
        // spoil the count.
        if (table.style() == ui::TableViewStyle::Plain)
            ++rowCountAsked;
        return table.style() == ui::TableViewStyle::Plain ? static_cast<int>(results.size()) : 30;
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("C");
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "C");
        // A reused cell still has the text of its former row, so the text is set on every path.
        cell->textLabel()->setText(table.style() == ui::TableViewStyle::Plain ? results[path.row] : "Rad " + std::to_string(path.row));
        return cell;
    }
};

class SearchDisplayControllerTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        contents = ui::ViewController::create();
        navigation = ui::NavigationController::create(contents);
        ui::ViewController::setRootViewController(*window, navigation);
        // Lets work queued by installing the root controller run before the view's bounds are used
        // to size the list.
        ns::RunLoop::main().runPending();
        list = TableView::create(contents->view()->bounds(), ui::TableViewStyle::Grouped);
        list->setDataSource(&screen);
        bar = ui::SearchBar::create({ 0, 0, 320, 44 });
        bar->setDelegate(&screen);
        list->setTableHeaderView(bar);
        contents->view()->addSubview(list);
        // The controller gets a plain pointer to the contents, which the fixture keeps alive for
        // as long as the search exists.
        search = SearchDisplayController::create(bar, contents.get());
        search->setDelegate(&screen);
        search->setSearchResultsDataSource(&screen);
        search->setSearchResultsDelegate(&screen);
        // This title is also what the back button shows on a screen pushed over the list.
        contents->setTitle("Lista");
        screen.open = [this](const std::string& result) {
            auto opened = ui::ViewController::create();
            opened->setTitle(result);
            navigation->pushViewController(opened, true);
        };
        // Leaves nothing moving, so the first tap of a test lands where the bar is measured to be.
        ui::EventInjector::settle();
        window->layoutIfNeeded();
    }
    void TearDown() override
    {
        screen.open = nullptr;
        // The search goes first, while the bar, the contents and the screen it works with still
        // exist.
        search.reset();
        bar->setDelegate(nullptr);
        list->setDataSource(nullptr);
        tables_test::TablesTest::TearDown();
    }
    // Works out the point in window coordinates at each call, because the bar sits elsewhere once
    // a search has hidden the navigation bar.
    cg::Point barFieldCenter() const
    {
        cg::Rect field = bar->textField()->convertRectToView(bar->textField()->bounds(), nullptr);
        return { field.origin.x + field.size.width / 2, field.origin.y + field.size.height / 2 };
    }

    // Where the user stands: the top screen and where its view starts, the navigation bar as
    // drawn, the search, the row the keys mark in its results, and whether the field has the keys.
    std::string state()
    {
        std::string out = "top=" + navigation->topViewController()->title();
        out += " y=" + std::to_string(static_cast<int>(navigation->topViewController()->view()->frame().origin.y));
        const auto& navigationBar = navigation->navigationBar();
        // The bar counts as shown only when it is visible and at the top; one that has slid away
        // may be unhidden yet stand at another y.
        bool barShown = !navigationBar->isHidden() && navigationBar->frame().origin.y == 0;
        out += barShown ? " bar back='" + navigationBar->backButtonTitle() + "'" : " no bar";
        // Equal values mean that drawing and controller disagree: a bar drawn at y 0 while the
        // controller says it is hidden gives true == true and adds the note.
        if (barShown == navigation->isNavigationBarHidden())
            out += " (told otherwise)";
        out += search->isActive() ? " search='" + bar->text() + "'" : " no search";
        if (search->isShowingResults()) {
            auto& table = *search->searchResultsTableView();
            // Selected rows and cells are read next, so pending layout is done first.
            table.layoutIfNeeded();
            // A selected row alone is not enough; it must also have been marked by the keyboard.
            // The "?" below stands for a marked row that has no cell at the moment.
            if (auto row = table.indexPathForSelectedRow(); row && table.hasRowMarkedByKeyboard()) {
                auto cell = table.cellForRowAtIndexPath(*row);
                out += " marked '" + (cell ? cell->textLabel()->text() : std::string("?")) + "'";
            }
        }
        if (bar->isFirstResponder())
            out += " typing";
        return out;
    }

    // Declared first and so destroyed last of these members, which keeps it valid for the objects
    // below that were given pointers to it.
    ListScreen screen;
    std::shared_ptr<ui::ViewController> contents;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<TableView> list;
    std::shared_ptr<ui::SearchBar> bar;
    std::shared_ptr<SearchDisplayController> search;
};

TEST_F(SearchDisplayControllerTest, SearchingDimsShowsResultsAndEndsWithCancel)
{
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    ui::EventInjector::tap(barFieldCenter());
    EXPECT_TRUE(search->isActive());
    // The search has begun in full before the bar's own delegate hears that editing began, so both
    // receivers are served by one tap.
    EXPECT_EQ(screen.log, (std::vector<std::string> { "willBegin", "didBegin", "barDidBegin" }));
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "the navigation bar goes away while searching";
    ASSERT_TRUE(search->dimmingView());
    EXPECT_FALSE(search->dimmingView()->isHidden());
    EXPECT_FALSE(search->isShowingResults());
    EXPECT_TRUE(bar->cancelButton());

    screen.log.clear();
    ui::EventInjector::type("M");
    EXPECT_EQ(screen.log, (std::vector<std::string> { "shouldReload 'M'" }));
    EXPECT_TRUE(search->isShowingResults());
    EXPECT_TRUE(search->dimmingView()->isHidden());
    // Cells exist only after layout, and the lookup of row 1 needs one.
    search->searchResultsTableView()->layoutIfNeeded();
    ASSERT_TRUE(search->searchResultsTableView()->cellForRowAtIndexPath({ 0, 1 }));
    EXPECT_EQ(search->searchResultsTableView()->cellForRowAtIndexPath({ 0, 1 })->textLabel()->text(), "Matte");

    // A delegate that answers no reloads the results itself.
    screen.reloadOnType = false;
    // The text becomes "Ma" and the delegate answers no, so the count must stay where the first
    // letter left it.
    int asked = screen.rowCountAsked;
    ui::EventInjector::type("a");
    EXPECT_EQ(screen.rowCountAsked, asked);

    // With the text gone the contents are dimmed again.
    ui::EventInjector::key(ui::Key::Backspace);
    // The field held "Ma"; the second Backspace empties it.
    ui::EventInjector::key(ui::Key::Backspace);
    EXPECT_FALSE(search->isShowingResults());
    EXPECT_FALSE(search->dimmingView()->isHidden());

    screen.log.clear();
    ui::EventInjector::settle(); // controls take no touches while they slide in
    auto cancel = bar->cancelButton();
    ASSERT_TRUE(cancel);
    cg::Rect frame = cancel->convertRectToView(cancel->bounds(), nullptr);
    ui::EventInjector::tap({ frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2 });
    // Cancel starts the end at once, but didEnd waits for the animation, hence the same list with
    // one more entry after settling.
    EXPECT_EQ(screen.log, (std::vector<std::string> { "barCancel", "willEnd" }));
    ui::EventInjector::settle();
    EXPECT_EQ(screen.log, (std::vector<std::string> { "barCancel", "willEnd", "didEnd" }));
    EXPECT_FALSE(search->isActive());
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(bar->cancelButton());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    // The dimming view exists only during a search; afterwards there is none, not merely a hidden
    // one.
    EXPECT_FALSE(search->dimmingView());
}

TEST_F(SearchDisplayControllerTest, ATapOnTheDimmedContentsEndsTheSearch)
{
    ui::EventInjector::tap(barFieldCenter());
    ASSERT_TRUE(search->isActive());
    ui::EventInjector::settle();
    // A point well below the 44 high search bar, where the dimmed contents lie while nothing has
    // been typed.
    ui::EventInjector::tap({ 160, 150 });
    ui::EventInjector::settle();
    EXPECT_FALSE(search->isActive());
    EXPECT_EQ(screen.log.back(), "didEnd");
    EXPECT_EQ(screen.rowCountAsked, 0) << "no text, no results table";
}

// Escape ends a search that is being typed, as its Cancel button does; before a search it does
// nothing.
TEST_F(SearchDisplayControllerTest, EscapeCancelsASearchBeingTyped)
{
    // Nothing is being searched yet, so the key must not produce even a bar cancel.
    ui::EventInjector::key(ui::Key::Escape);
    EXPECT_EQ(screen.log, std::vector<std::string> {});
    ui::EventInjector::tap(barFieldCenter());
    ui::EventInjector::type("Mat");
    ui::EventInjector::settle();
    screen.log.clear();
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(screen.log, (std::vector<std::string> { "barCancel", "willEnd", "didEnd" }));
    EXPECT_FALSE(search->isActive());
    EXPECT_EQ(bar->text(), "");
}

// A screen pushed from the results has the navigation bar the search hid, with its way back
// (Escape); back on the list, the search is as the user left it: its text, its results read again
// (a result edited meanwhile shows so), the row the keys marked, and the keys in the field.
TEST_F(SearchDisplayControllerTest, AScreenPushedFromTheResultsHasItsBarAndTheSearchComesBackAsItWas)
{
    ui::EventInjector::tap(barFieldCenter());
    ui::EventInjector::type("Mat");
    ui::EventInjector::settle();
    // The first Down marks "Mat", the second "Matte", and the field keeps the keys all the while,
    // as "typing" in the state shows.
    ui::EventInjector::key(ui::Key::Down);
    ui::EventInjector::key(ui::Key::Down);
    EXPECT_EQ(state(), "top=Lista y=0 no bar search='Mat' marked 'Matte' typing");

    // Return selects the marked row, which calls the screen's open function and pushes a screen
    // titled "Matte". The search stays active beneath it with its text, but its field gives up the
    // keys.
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_EQ(state(), "top=Matte y=44 bar back='Lista' search='Mat'");

    // The search text does not change, so the new name can appear only if coming back reads the
    // results again.
    screen.results[1] = "Mattor";
    // This Escape belongs to the pushed screen and only goes back; the next one finds the search
    // in front and ends it.
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(state(), "top=Lista y=0 no bar search='Mat' marked 'Mattor' typing");

    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    // The list is the root of the stack, so its bar has an empty back title, and its view again
    // starts 44 down, below the bar.
    EXPECT_EQ(state(), "top=Lista y=44 bar back='' no search");
}

// The bar is hidden exactly while the searched screen is on top with its search, whatever else
// asks: a push while the bar is still sliding away, the application asking for the bar, the
// search dropped while under way.
TEST_F(SearchDisplayControllerTest, TheBarIsHiddenExactlyWhileTheSearchedScreenIsOnTopWithItsSearch)
{
    ui::EventInjector::tap(barFieldCenter());
    // There is no settling after the tap, so the push begins while the navigation bar is still on
    // its way out.
    screen.open("Mat");
    ui::EventInjector::settle();
    EXPECT_EQ(state(), "top=Mat y=44 bar back='Lista' search=''") << "pushed while the bar slid away";

    navigation->popViewControllerAnimated(true);
    ui::EventInjector::settle();
    // Popping brings back the empty search with its hidden bar and returns the keys to the field.
    EXPECT_EQ(state(), "top=Lista y=0 no bar search='' typing");

    navigation->setNavigationBarHidden(false, true);
    ui::EventInjector::settle();
    // The missing "(told otherwise)" matters too: the controller must go on reporting the bar as
    // hidden, not just draw it so.
    EXPECT_EQ(state(), "top=Lista y=0 no bar search='' typing") << "the search still holds the screen";

    // Destroys the controller in the middle of a search, without Cancel. The state string reads
    // through this pointer, so the checks below ask the navigation controller and the contents
    // directly.
    search.reset();
    ui::EventInjector::settle();
    EXPECT_FALSE(navigation->isNavigationBarHidden()) << "a search dropped gives the bar back";
    EXPECT_FALSE(navigation->navigationBar()->isHidden());
    EXPECT_EQ(contents->view()->frame().origin.y, 44);
}

} // namespace
