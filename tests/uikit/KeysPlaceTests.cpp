#include "ControllersTestSupport.h"

#include <functional>
#include <optional>
#include <string>

#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/TableView.h>
#include <uikit/TableViewCell.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;

// A list as the application's screens make them: its rows read again whenever it comes on
// screen, and a row chosen is deselected at once and opened (`open`).
class ListController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static std::shared_ptr<ListController> create() { return std::make_shared<ListController>(); }

    void viewDidLoad() override
    {
        table = TableView::create(view()->bounds());
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        table->setDataSource(this);
        table->setDelegate(this);
        view()->addSubview(table);
    }
    void viewWillAppear(bool animated) override
    {
        ViewController::viewWillAppear(animated);
        table->reloadData();
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView, const IndexPath& path) override
    {
        auto cell = tableView.dequeueReusableCellWithIdentifier("Rad");
        if (!cell)
            cell = TableViewCell::create(TableViewCellStyle::Default, "Rad");
        cell->textLabel()->setText("Rad " + std::to_string(path.row));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& path) override
    {
        tableView.deselectRowAtIndexPath(path, true);
        if (open)
            open(path);
    }

    std::shared_ptr<TableView> table;
    std::function<void(const IndexPath&)> open;
    int rows { 8 };
};

class KeysPlaceTest : public ControllersTest {
protected:
    void SetUp() override
    {
        ControllersTest::SetUp();
        list = ListController::create();
        navigation = NavigationController::create(list);
        ViewController::setRootViewController(*window, navigation);
        EventInjector::settle();
    }

    std::optional<IndexPath> marked() const
    {
        return list->table->hasRowMarkedByKeyboard() ? list->table->indexPathForSelectedRow() : std::nullopt;
    }

    std::shared_ptr<ListController> list;
    std::shared_ptr<NavigationController> navigation;
};

// Coming back from what a row opened (a pushed screen, a screen presented over the list, an
// alert), or from what came over a row the keys had marked, the keys' row is marked again, though
// the list deselected it and read its rows again meanwhile; Up then goes on from there, not from
// the last row in sight. A row opened by a click comes back unmarked, and a row gone meanwhile
// gives its place to the last one.
TEST_F(KeysPlaceTest, TheKeysRowIsMarkedAgainWhenTheListIsBackInFront)
{
    enum class Over { Push, Present, Alert };
    struct Case {
        const char* name;
        Over over;
        bool byClick;
        bool opened;
        int rowsAfter;
        std::optional<IndexPath> markedAfter;
    };
    const Case cases[] = {
        { "a pushed screen, Escape back", Over::Push, false, true, 8, IndexPath { 0, 3 } },
        { "a screen presented over it", Over::Present, false, true, 8, IndexPath { 0, 3 } },
        { "an alert, answered", Over::Alert, false, true, 8, IndexPath { 0, 3 } },
        { "a screen pushed over a marked row", Over::Push, false, false, 8, IndexPath { 0, 3 } },
        { "an alert over a marked row", Over::Alert, false, false, 8, IndexPath { 0, 3 } },
        { "a row opened by a click", Over::Push, true, true, 8, std::nullopt },
        { "rows gone meanwhile: the last one", Over::Present, false, true, 2, IndexPath { 0, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->rows = 8;
        list->table->reloadData();
        std::shared_ptr<ViewController> shown;
        std::shared_ptr<AlertView> alert;
        auto bringOver = [&] {
            if (c.over == Over::Alert) {
                alert = AlertView::create("Lösenordsskydd", "", {}, "OK");
                alert->show();
                return;
            }
            shown = ViewController::create();
            if (c.over == Over::Push)
                navigation->pushViewController(shown, true);
            else
                list->presentViewController(shown, true);
        };
        list->open = [&](const IndexPath&) { bringOver(); };
        if (c.byClick) {
            list->table->layoutIfNeeded();
            tapView(*list->table->cellForRowAtIndexPath({ 0, 3 }));
        } else {
            for (int i = 0; i < 4; ++i)
                EventInjector::key(Key::Down);
            ASSERT_EQ(marked(), (IndexPath { 0, 3 }));
            if (c.opened)
                EventInjector::key(Key::Return);
            else
                bringOver();
        }
        EventInjector::settle();
        ASSERT_TRUE(shown || alert);
        list->rows = c.rowsAfter;
        if (alert) {
            EventInjector::key(Key::Return);
        } else if (c.over == Over::Push) {
            EventInjector::key(Key::Escape);
        } else {
            shown->dismissViewControllerAnimated(true);
        }
        EventInjector::settle();
        ASSERT_EQ(navigation->topViewController(), list.get());
        ASSERT_TRUE(AlertView::visibleAlerts().empty());
        EXPECT_EQ(marked(), c.markedAfter);
        if (c.markedAfter) {
            auto cell = list->table->cellForRowAtIndexPath(*c.markedAfter);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->isMarkedByKeyboard()) << "drawn so";
            EventInjector::key(Key::Up);
            EXPECT_EQ(marked(), (IndexPath { 0, c.markedAfter->row - 1 }));
        }
        list->open = nullptr;
    }
}

} // namespace
