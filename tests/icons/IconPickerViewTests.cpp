/*
 * Drives the icon picker inside a window and checks its paged grid, its highlight, what it reports
 * to its delegate and its page indicator. The fixture builds a picker from the bundle's icons,
 * lays it out at once and gives it a recording delegate, so tests can read button frames and
 * alphas directly and compare the reported names at the end. Taps are injected at window points,
 * which means the picker must be in the window and laid out first. A button's tag is the icon's
 * index plus 10, and -1 stands for no highlight.
 */
#include "IconsTestSupport.h"

#include <foundation/Clock.h>
#include <icons/IconHelper.h>
#include <icons/IconPickerView.h>
#include <uikit/Button.h>
#include <uikit/Compositor.h>
#include <uikit/EventInjector.h>
#include <uikit/PageControl.h>
#include <uikit/ScrollView.h>

namespace {

using icons_test::IconsTest;

// Keeps the reported names in the order they come in, so that a test can compare the whole
// sequence, repeats included.
class RecordingDelegate : public IconPickerViewDelegate {
public:
    void iconPickerviewDidSelectIcon(IconPickerView&, const std::string& icon) override { icons.push_back(icon); }
    std::vector<std::string> icons;
};

// A picker of the given number of bundle icons over the bottom of the window, as the category
// editor shows it.
class IconPickerViewTest : public IconsTest {
protected:
    std::shared_ptr<IconPickerView> makePicker(std::size_t count)
    {
        // A copy, since the reordering and the cut below must not reach the helper's own list.
        auto icons = IconHelper::sharedInstance().icons();
        // "tag.pdf" first, so that the default selection is on the first page.
        std::stable_partition(icons.begin(), icons.end(), [](const std::string& name) { return name == "tag.pdf"; });
        // The smaller of the two numbers, because growing the vector would add empty names; a test
        // that asks for more icons than the bundle has gets a shorter picker.
        icons.resize(std::min(count, icons.size()));
        auto picker = IconPickerView::create({ 0, 0, 320, 216 }, icons);
        picker->setDelegate(delegate);
        picker->setFrame({ 0, 264, 320, 216 });
        window->addSubview(picker);
        // Forces the layout now, so that button frames can be read without a turn of the run loop.
        picker->layoutIfNeeded();
        return picker;
    }

    [[nodiscard]] static std::vector<double> alphas(const IconPickerView& picker)
    {
        std::vector<double> values;
        for (std::size_t i = 0; i < picker.icons().size(); ++i)
            values.push_back(picker.buttonForIcon(i)->alpha());
        return values;
    }

    // The window point of icon i's button centre (on the page that shows now).
    [[nodiscard]] static cg::Point centreOf(const IconPickerView& picker, std::size_t i)
    {
        auto button = picker.buttonForIcon(i);
        auto frame = button->frame();
        // A null view means window coordinates, the space in which the injected taps are given.
        return button->superview()->convertPointToView({ frame.midX(), frame.midY() }, nullptr);
    }

    // Owned by the fixture, so it lives through the test and collects from the pickers made in it.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(IconPickerViewTest, LaysOutEighteenIconsAPage)
{
    auto one = makePicker(18);
    EXPECT_EQ(one->columns(), 6);
    EXPECT_EQ(one->rows(), 3);
    EXPECT_EQ(one->pages(), 1);
    EXPECT_TRUE(one->pageControl()->isHidden());
    EXPECT_EQ(one->contentView()->contentSize(), (cg::Size { 320, 216 }));
    EXPECT_EQ(one->buttonForIcon(0)->frame(), (cg::Rect { 21, 31, 38, 38 }));
    // Cells are 48 points apart both ways: icon 17 is column 5 of row 2, so x is 21 + 5 * 48 = 261
    // and y is 31 + 2 * 48 = 127.
    EXPECT_EQ(one->buttonForIcon(17)->frame(), (cg::Rect { 261, 127, 38, 38 }));
    EXPECT_EQ(one->pageControl()->frame(), (cg::Rect { 0, 196, 320, 20 }));
    one->removeFromSuperview();

    // One icon more than 6 * 3 opens a second page 320 points to the right, where icon 18 takes
    // the first cell: 320 + 21 = 341.
    auto two = makePicker(19);
    EXPECT_EQ(two->pages(), 2);
    EXPECT_FALSE(two->pageControl()->isHidden());
    EXPECT_EQ(two->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(two->contentView()->contentSize(), (cg::Size { 640, 216 }));
    EXPECT_EQ(two->buttonForIcon(18)->frame(), (cg::Rect { 341, 31, 38, 38 }));
    for (double alpha : alphas(*two))
        EXPECT_EQ(alpha, IconPickerView::kNormalAlpha);
    EXPECT_TRUE(two->buttonForIcon(0)->imageForState(ui::ControlStateBit::Normal));
    EXPECT_EQ(two->buttonForIcon(0)->imageForState(ui::ControlStateBit::Normal)->size().height, 28);

    auto shared = IconPickerView::initWithDelegate(delegate);
    EXPECT_EQ(shared->frame(), (cg::Rect { 0, 0, 320, 216 }));
    EXPECT_EQ(shared->icons(), IconHelper::sharedInstance().icons());
    EXPECT_TRUE(shared->enableInputClicksWhenVisible());
}

TEST_F(IconPickerViewTest, LooksLikeAKeyboardOfIcons)
{
    auto picker = makePicker(19);
    picker->setSelectedIcon("tag");
    // Pending animations end before the snapshot, so that the picture does not depend on how far
    // they have got.
    ui::EventInjector::settle();
    ui::Compositor::displayTree(picker->layer());
    auto image = ui::Compositor::snapshot(picker->layer(), ns::Clock::monotonic());
    EXPECT_TRUE(icons_test::matchesReference(*image, "picker"));
}

TEST_F(IconPickerViewTest, PreselectionHighlightsOnceAndShowsThePage)
{
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> calls;
        int expectedTag; // -1: none
        double expectedOffset;
    };
    // This picker serves to read the names; it is taken out of the window again so that the cases
    // start without it.
    auto icons = makePicker(25)->icons();
    window->subviews().back()->removeFromSuperview();
    // Drops the four characters of ".pdf", because the picker takes names without the extension.
    // Icon 20 has tag 30 and lies on the second page, as a page holds 18.
    std::string onSecondPage = icons[20].substr(0, icons[20].size() - 4);
    std::string onFirstPage = icons[3].substr(0, icons[3].size() - 4);
    const Case cases[] = {
        { "none means the tag icon", { std::nullopt }, 10, 0 },
        { "empty means the tag icon", { std::string() }, 10, 0 },
        { "a name on the second page", { onSecondPage }, 30, 320 },
        { "an unknown name highlights nothing", { std::string("no_such_icon") }, -1, 0 },
        { "a known name after an unknown one", { std::string("no_such_icon"), onSecondPage }, 30, 320 },
        { "a second call changes nothing", { onFirstPage, onSecondPage }, 13, 0 },
        { "the extension is not stripped", { std::string("tag.pdf") }, -1, 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new picker for each case, because once a call has found its icon, later calls change
        // nothing.
        auto picker = makePicker(25);
        for (const auto& call : test.calls)
            picker->setSelectedIcon(call);
        EXPECT_EQ(picker->currentButtonID(), test.expectedTag);
        EXPECT_EQ(picker->contentView()->contentOffset().x, test.expectedOffset);
        auto values = alphas(*picker);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // With -1 expected no index matches, since the smallest tag is 10, and the loop then
            // asks for 0.3 throughout.
            bool highlighted = static_cast<int>(i) + 10 == test.expectedTag;
            EXPECT_EQ(values[i], highlighted ? 1.0 : 0.3) << i;
        }
        picker->removeFromSuperview();
    }
}

TEST_F(IconPickerViewTest, TapsMoveAndClearTheHighlightAndTellTheDelegate)
{
    auto picker = makePicker(18);
    auto name = [&](std::size_t i) { return picker->icons()[i].substr(0, picker->icons()[i].size() - 4); };
    // No name selects the tag icon, which makePicker put first, so the tap below has a highlight
    // to move.
    picker->setSelectedIcon(std::nullopt);
    ASSERT_EQ(picker->currentButtonID(), 10);

    ui::EventInjector::tap(centreOf(*picker, 4));
    ui::EventInjector::settle();
    EXPECT_EQ(picker->currentButtonID(), 14);
    EXPECT_EQ(picker->buttonForIcon(0)->alpha(), 0.3);
    EXPECT_EQ(picker->buttonForIcon(4)->alpha(), 1.0);
    // The presentation layer is what is on screen, so this holds once settle has let the change
    // play out.
    EXPECT_EQ(picker->buttonForIcon(4)->layer().presentation().opacity, 1.0);

    ui::EventInjector::tap(centreOf(*picker, 7));
    ui::EventInjector::settle();
    EXPECT_EQ(picker->currentButtonID(), 17);
    EXPECT_EQ(picker->buttonForIcon(4)->alpha(), 0.3);
    EXPECT_EQ(picker->buttonForIcon(7)->alpha(), 1.0);

    // A tap on the highlighted icon clears the highlight and still reports the icon.
    ui::EventInjector::tap(centreOf(*picker, 7));
    ui::EventInjector::settle();
    EXPECT_EQ(picker->currentButtonID(), -1);
    for (double alpha : alphas(*picker))
        EXPECT_EQ(alpha, 0.3);

    EXPECT_EQ(delegate->icons, (std::vector<std::string> { name(4), name(7), name(7) }));
    for (const auto& icon : delegate->icons)
        EXPECT_EQ(icon.find(".pdf"), std::string::npos);
}

TEST_F(IconPickerViewTest, ThePageIndicatorFollowsWholePages)
{
    auto picker = makePicker(40);
    ASSERT_EQ(picker->pages(), 3);
    // The page is the offset divided by 320 and rounded down: 500 / 320 = 1.56 is page 1. Rounding
    // to the nearest page would fail at 319 and 500.
    const std::pair<double, int> offsets[] = { { 0, 0 }, { 160, 0 }, { 319, 0 }, { 320, 1 }, { 500, 1 }, { 640, 2 } };
    for (const auto& [offset, page] : offsets) {
        SCOPED_TRACE(offset);
        picker->contentView()->setContentOffset({ offset, 0 });
        EXPECT_EQ(picker->pageControl()->currentPage(), page);
    }
}

} // namespace
