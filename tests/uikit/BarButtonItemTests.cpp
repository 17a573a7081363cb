/*
 * Checks bar button items alone and in the navigation bars and toolbars that show them. A test
 * builds an item, hands it to a bar directly or through a navigation item, and then reads the
 * item's view, counts presses or compares a drawing. The item is the common state: a bar shows the
 * view the item provides and follows later changes to title and enabled state. Frames are read
 * after layoutIfNeeded, since setting items or titles does not by itself promise finished
 * positions. Expected texts are Swedish whatever the desktop's language is.
 */
#include "ControllersTestSupport.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <uikit/BarButton.h>
#include <uikit/Button.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/Toolbar.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;

class BarButtonItemTest : public ControllersTest { };

// Makes a new image object on each call, so the background test can tell images apart by pointer.
// The side insets of 5 keep both ends of the 20 point width fixed and leave 10 points in the
// middle to stretch.
std::shared_ptr<const cg::Image> swatch(const cg::Color& color)
{
    auto imageContext = cg::ImageContext::begin({ 20, 30 }, false, 2);
    imageContext->context().setFillColor(color);
    imageContext->context().fillRect({ 0, 0, 20, 30 });
    // The image has to be taken while the context is still open, before end.
    auto image = imageContext->image();
    imageContext->end();
    return image->resizableImageWithCapInsets({ 0, 5, 0, 5 });
}

TEST_F(BarButtonItemTest, SystemItemsCarryThePlatformTextsAndStyles)
{
    struct Case {
        BarButtonSystemItem item;
        const char* title;
        BarButtonItemStyle style;
    };
    // Add and Trash have an empty title because they show a symbol; the loop still requires a view
    // from them.
    const Case cases[] = {
        { BarButtonSystemItem::Done, "Klar", BarButtonItemStyle::Done },
        { BarButtonSystemItem::Cancel, "Avbryt", BarButtonItemStyle::Bordered },
        { BarButtonSystemItem::Save, "Spara", BarButtonItemStyle::Bordered },
        { BarButtonSystemItem::Edit, "Ändra", BarButtonItemStyle::Bordered },
        { BarButtonSystemItem::Add, "", BarButtonItemStyle::Bordered },
        { BarButtonSystemItem::Trash, "", BarButtonItemStyle::Bordered },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto item = BarButtonItem::createWithSystemItem(c.item);
        EXPECT_EQ(item->title(), c.title);
        EXPECT_EQ(item->style(), c.style);
        EXPECT_NE(item->makeView(), nullptr);
    }
    // A flexible space is just room in the layout, so it has no view and callers of makeView must
    // accept null.
    EXPECT_EQ(BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace)->makeView(), nullptr);
}

// A key presses a bar's item that has it as key equivalent, as a tap would, with the item on a
// navigation bar or a toolbar: Escape the system Cancel item, Ctrl+S the system Save item,
// Ctrl+E the system Edit item and a controller's edit item, a titled item the key it is given;
// an item may have several keys (a save item: Ctrl+S and Return), and a disabled one takes none.
TEST_F(BarButtonItemTest, KeysPressTheItemsOfTheBarInFront)
{
    // A row that leaves out the key tests Escape. The builder receives the action as a parameter
    // so that the loop can connect whichever item it makes to its own counter.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<BarButtonItem>(BarButtonItem::Action)> make;
        bool onToolbar;
        int presses;
        Key key = Key::Escape;
    };
    // The inner lambda copies the key, since it is called after the outer call has returned.
    // Passing nullopt leaves the item without a key, and then Escape must not press it.
    auto titled = [](std::optional<Key> key) {
        return [key](BarButtonItem::Action action) {
            auto item = BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered, std::move(action));
            item->setKeyEquivalent(key);
            return item;
        };
    };
    // The two add calls collect keys on one item, so both Ctrl+S and Return must press it, while
    // the disabled variant ignores them.
    auto saving = [](bool enabled) {
        return [enabled](BarButtonItem::Action action) {
            auto item = BarButtonItem::create("Spara", BarButtonItemStyle::Done, std::move(action));
            item->addKeyEquivalent(Key::Save);
            item->addKeyEquivalent(Key::Return);
            item->setEnabled(enabled);
            return item;
        };
    };
    auto system = [](BarButtonSystemItem kind) {
        return [kind](BarButtonItem::Action action) { return BarButtonItem::createWithSystemItem(kind, std::move(action)); };
    };
    const Case cases[] = {
        { "the system Cancel item", system(BarButtonSystemItem::Cancel), false, 1 },
        { "a titled item given Escape", titled(Key::Escape), false, 1 },
        { "a titled item given Escape, on a toolbar", titled(Key::Escape), true, 1 },
        { "a titled item without a key", titled(std::nullopt), false, 0 },
        { "the system Done item", system(BarButtonSystemItem::Done), false, 0 },
        { "Ctrl+S on the system Save item", system(BarButtonSystemItem::Save), false, 1, Key::Save },
        { "Ctrl+E on the system Edit item", system(BarButtonSystemItem::Edit), false, 1, Key::Edit },
        { "Ctrl+E on a controller's edit item",
            [](BarButtonItem::Action action) {
                // The controller is a temporary that the lambda does not keep; the item is held by
                // its own pointer. Setting the action afterwards makes a press reach the counter.
                auto item = ViewController::create()->editButtonItem();
                item->setAction(std::move(action));
                return item;
            },
            false, 1, Key::Edit },
        { "Ctrl+E on the system Done item", system(BarButtonSystemItem::Done), false, 0, Key::Edit },
        { "Ctrl+S on the system Edit item", system(BarButtonSystemItem::Edit), false, 0, Key::Save },
        { "Ctrl+S on a save item given it and Return", saving(true), false, 1, Key::Save },
        { "Return on the same", saving(true), false, 1, Key::Return },
        { "Escape is not among its keys", saving(true), false, 0, Key::Escape },
        { "Ctrl+S on it disabled", saving(false), false, 0, Key::Save },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int presses = 0;
        auto item = c.make([&](BarButtonItem&) { ++presses; });
        auto screen = ViewController::create();
        // The same item goes either on a toolbar inside the screen's view or on the screen's
        // navigation item, so the key must be found in both places.
        if (c.onToolbar) {
            auto toolbar = Toolbar::create({ 0, 100, 320, 44 });
            toolbar->setItems({ item });
            screen->view()->addSubview(toolbar);
        } else {
            screen->navigationItem()->setLeftBarButtonItem(item);
        }
        // Each row installs a new root before its key is sent, so the bar in front is the one that
        // holds this row's item and not the previous one's.
        ViewController::setRootViewController(*window, NavigationController::create(screen));
        EventInjector::settle();
        EventInjector::key(c.key);
        EXPECT_EQ(presses, c.presses);
    }
}

TEST_F(BarButtonItemTest, SystemItemsSpeakTheBundlesLanguageOnAnEnglishDesktop)
{
    // The Swedish application on a desktop set to English: its system buttons stay Swedish.
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because setenv may invalidate the pointer from getenv. After this, saved
    // is used only to tell whether the variable existed.
    std::string previous = saved ? saved : "";
    setenv("LC_ALL", "en_US.UTF-8", 1);
    std::vector<std::string> titles;
    for (auto item : { BarButtonSystemItem::Done, BarButtonSystemItem::Cancel, BarButtonSystemItem::Edit, BarButtonSystemItem::Save })
        titles.push_back(BarButtonItem::createWithSystemItem(item)->title());
    // Restores the environment before the comparison. A variable that was not set is removed
    // again, since an empty value is not the same as none.
    if (saved)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(titles, (std::vector<std::string> { "Klar", "Avbryt", "Ändra", "Spara" }));
}

TEST_F(BarButtonItemTest, ToolbarSharesTheSpareWidthAmongFlexibleSpaces)
{
    auto toolbar = Toolbar::create({ 0, 0, 320, 44 });
    window->addSubview(toolbar);
    auto cancel = BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered);
    auto choose = BarButtonItem::create("Välj", BarButtonItemStyle::Done);
    auto fixed = BarButtonItem::createWithSystemItem(BarButtonSystemItem::FixedSpace);
    // The fixed space keeps its 20 points; the flexible one takes what is left of the width.
    fixed->setWidth(20);
    toolbar->setItems({ cancel, BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace), fixed, choose });
    toolbar->layoutIfNeeded();
    // The first item starts 6 points in and the last ends at 314, which is 320 - 6, so the
    // flexible space has absorbed the whole remainder between them.
    EXPECT_EQ(cancel->view()->frame().origin.x, 6);
    EXPECT_EQ(choose->view()->frame().origin.x + choose->view()->frame().size.width, 314);
    EXPECT_EQ(cancel->view()->frame().origin.y, 7);

    // With a flexible space on both sides an item sits in the middle.
    auto middle = BarButtonItem::create("Idag", BarButtonItemStyle::Bordered);
    // Replaces the earlier items. Two flexible spaces share the remainder equally, which puts the
    // middle of the item at 320 / 2 = 160, within a point.
    toolbar->setItems({ BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace), middle,
        BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace) });
    toolbar->layoutIfNeeded();
    EXPECT_NEAR(middle->view()->frame().midX(), 160, 1);

    // A title change resizes the button.
    double before = middle->view()->frame().size.width;
    // The toolbar is not given its items again: it learns of the change from the item, and the
    // layout call applies the new width before it is read.
    middle->setTitle("Idag och i morgon");
    toolbar->layoutIfNeeded();
    EXPECT_GT(middle->view()->frame().size.width, before);
}

TEST_F(BarButtonItemTest, CustomViewsStandInTheBarAndTakeTheTouches)
{
    auto root = ViewController::create();
    auto navigation = NavigationController::create(root);
    ViewController::setRootViewController(*window, navigation);
    auto info = Button::buttonWithType(ButtonType::InfoLight);
    info->setFrame({ 25, 0, 45, 30 });
    int taps = 0;
    info->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
    auto item = BarButtonItem::createWithCustomView(info);
    root->navigationItem()->setLeftBarButtonItem(item);
    navigation->navigationBar()->layoutIfNeeded();
    // The item's view is the button itself, not a wrapper around it, and it hangs directly in the
    // bar.
    EXPECT_EQ(item->view(), info);
    EXPECT_EQ(info->superview(), navigation->navigationBar().get());
    // The bar chooses the position and keeps the size: the origin (25, 0) set above becomes (5,
    // 7), while 45 x 30 stays.
    EXPECT_EQ(info->frame(), (cg::Rect { 5, 7, 45, 30 }));
    // The item has no action of its own here, so the count comes from the button's target.
    tapView(*info);
    EXPECT_EQ(taps, 1);
}

TEST_F(BarButtonItemTest, BackgroundsComeFromTheItemThenTheAppearance)
{
    auto shared = swatch(cg::Color::blackColor());
    auto back = swatch(cg::Color::redColor());
    auto own = swatch(cg::Color::greenColor());
    // The appearance is shared by the items rather than belonging to one, so both items below see
    // these images unless they have their own.
    BarButtonItem::appearance().backgroundImages[ControlStateBit::Normal] = shared;
    BarButtonItem::appearance().backButtonBackgroundImages[ControlStateBit::Normal] = back;

    auto plain = BarButtonItem::create("Ändra", BarButtonItemStyle::Bordered);
    auto add = BarButtonItem::create("", BarButtonItemStyle::Done);
    add->setBackgroundImage(own, ControlStateBit::Normal);
    // The lookup takes the item's own image first and the appearance second. Highlighted has no
    // entry and falls back to the normal image, and true as the last argument selects the back
    // button image.
    EXPECT_EQ(plain->effectiveBackground(ControlStateBit::Normal, false), shared);
    EXPECT_EQ(plain->effectiveBackground(ControlStateBit::Highlighted, false), shared);
    EXPECT_EQ(add->effectiveBackground(ControlStateBit::Normal, false), own);
    EXPECT_EQ(plain->effectiveBackground(ControlStateBit::Normal, true), back);
    // The plain getter does not fall back: an image set without naming metrics is not reported for
    // landscape.
    EXPECT_EQ(add->backgroundImage(ControlStateBit::Normal, BarMetrics::LandscapePhone), nullptr);
}

TEST_F(BarButtonItemTest, ItemsOutliveTheBarsThatShowedThem)
{
    auto save = BarButtonItem::create("Spara", BarButtonItemStyle::Done);
    auto navigationItem = NavigationItem::create("Konto");
    navigationItem->setRightBarButtonItem(save);
    auto second = NavigationBar::create();
    {
        auto first = NavigationBar::create();
        first->setItems({ navigationItem });
        // The same navigation item is now shown by two bars, and the save item by a toolbar as
        // well. The first bar and the toolbar are destroyed at the end of the block while the
        // items live on.
        second->setItems({ navigationItem });
        auto toolbar = Toolbar::create();
        toolbar->setItems({ save });
    }
    // The bars that are gone hear nothing; the one still showing the items follows them.
    second->layoutIfNeeded();
    save->setTitle("Uppdatera");
    navigationItem->setTitle("Ändra konto");
    EXPECT_EQ(second->shownTitle(), "Ändra konto");
    // With the last bar gone, the two changes below have nobody to tell. No expectation follows,
    // as the calls themselves are the check: an item still holding a link to a destroyed bar would
    // use it here.
    second.reset();
    save->setEnabled(false);
    navigationItem->setTitle("Konto");
}

TEST_F(BarButtonItemTest, DrawnToolbar)
{
    auto toolbar = Toolbar::create({ 0, 0, 320, 44 });
    toolbar->setBarStyle(BarStyle::Black);
    // The leading flexible space pushes both titled buttons to the right end.
    toolbar->setItems({ BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace),
        BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered), BarButtonItem::create("Välj", BarButtonItemStyle::Done) });
    controllers_test::expectMatchesReference(*controllers_test::renderView(*toolbar), "toolbar-black");

    auto icons = Toolbar::create({ 0, 0, 320, 44 });
    icons->setTintColor(cg::Color::darkGrayColor());
    // The flexible space after the first item leaves Trash alone at the left and gathers the other
    // three at the right.
    icons->setItems({ BarButtonItem::createWithSystemItem(BarButtonSystemItem::Trash),
        BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace),
        BarButtonItem::createWithSystemItem(BarButtonSystemItem::Action), BarButtonItem::createWithSystemItem(BarButtonSystemItem::Refresh),
        BarButtonItem::createWithSystemItem(BarButtonSystemItem::Add) });
    controllers_test::expectMatchesReference(*controllers_test::renderView(*icons), "toolbar-system-items");
}

} // namespace
