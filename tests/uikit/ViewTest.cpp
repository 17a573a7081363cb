/*
 * Checks the view tree: the order of subviews and their layers, the hooks run when views move,
 * geometry and conversion between views, autoresizing, layout, hit testing and the text that
 * `describe` gives. Small subclasses of `View` record hooks, count layouts or return fixed
 * answers, so a test can see what the base class calls and when. Tree and geometry changes are
 * checked directly after the call, whereas layout is deferred and needs a turn of the main run
 * loop or `layoutIfNeeded`. Expected rectangles are worked out by hand from the numbers in each
 * test.
 */
#include <uikit/View.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <foundation/RunLoop.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Event.h>
#include <uikit/Label.h>
#include <uikit/PickerView.h>
#include <uikit/Switch.h>
#include <uikit/TableViewCell.h>
#include <uikit/Window.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class ViewTest : public UIKitTest { };

// Records the tree hooks in order.
class HookView : public View {
public:
    // Starts at 10 x 10, so a later frame of another size counts as a change and asks for layout.
    explicit HookView(std::vector<std::string>* log, std::string name)
        : View({ 0, 0, 10, 10 })
        , m_log(log)
        , m_name(std::move(name))
    { }
    // The argument tells the direction of the move: it is null when the view is being taken out.
    void willMoveToSuperview(View* s) override { m_log->push_back(m_name + ".willMoveToSuperview(" + (s ? "view" : "null") + ")"); }
    void didMoveToSuperview() override { m_log->push_back(m_name + ".didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { m_log->push_back(m_name + ".willMoveToWindow(" + (w ? "window" : "null") + ")"); }
    void didMoveToWindow() override { m_log->push_back(m_name + ".didMoveToWindow"); }
    // Counted apart from the log, so that layout does not disturb the expected order of the tree
    // hooks.
    void layoutSubviews() override { ++layouts; }
    int layouts { 0 };

private:
    // Not owned. The vector must outlive the view, which is why the tests declare it before the
    // window and the views.
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Lists the subviews from back to front as plain pointers, so that comparing two lists compares
// identity.
std::vector<View*> order(const View& parent)
{
    std::vector<View*> result;
    for (auto& v : parent.subviews())
        result.push_back(v.get());
    return result;
}

// The layers of subviews must stay in the same order as the subviews.
std::vector<View*> layerOrder(const View& parent)
{
    std::vector<View*> result;
    for (auto& l : parent.layer().sublayers()) {
        // A layer added by hand has no view behind it. Skipping it keeps the result comparable
        // with `order`, which knows of views only.
        if (l->delegateView())
            result.push_back(l->delegateView());
    }
    return result;
}

// Three wheels of ten rows.
class DigitWheels : public PickerViewDataSource {
public:
    int numberOfComponentsInPickerView(PickerView&) override { return 3; }
    int pickerViewNumberOfRowsInComponent(PickerView&, int) override { return 10; }
};

TEST_F(ViewTest, TheTreeTellsTheStateOfSwitchesCellsSpinnersAndPickers)
{
    auto window = makeWindow();
    // `describe` writes one line for each view of the tree, and the first is the view itself. The
    // rest, such as a cell's own subviews, would get in the way of checking how the line ends.
    auto firstLine = [](const View& view) { return view.describe().substr(0, view.describe().find('\n')); };
    auto cell = [](TableViewCellAccessoryType type, std::shared_ptr<View> custom = nullptr) {
        auto c = TableViewCell::create(TableViewCellStyle::Default, "cell");
        c->textLabel()->setText("Mat");
        c->setAccessoryType(type);
        // Null unless a custom view is passed, and then the accessory type decides what the cell
        // shows.
        c->setAccessoryView(std::move(custom));
        return c;
    };
    auto on = Switch::create();
    on->setOn(true);
    auto spinning = ActivityIndicatorView::create();
    window->addSubview(spinning);
    // Both this spinner and `paused` are started, but only this one is in a window. That
    // difference alone separates `animating` from `paused`.
    spinning->startAnimating();
    auto paused = ActivityIndicatorView::create();
    paused->startAnimating();
    DigitWheels digits;
    auto picker = PickerView::create();
    picker->setDataSource(&digits);
    // The row comes first, then the wheel: wheel 0 goes to row 3 and wheel 2 to row 7. Wheel 1 is
    // left at row 0, hence `rows=3,0,7`.
    picker->selectRow(3, 0, false);
    picker->selectRow(7, 2, false);
    struct Case {
        const char* name;
        std::shared_ptr<View> view;
        const char* ends;
    };
    // Only the end of the line is given, as the state follows the name and the frame. The custom
    // accessory is set together with a checkmark and must win, and `'Mat'` at the very end shows
    // that a cell without an accessory adds nothing.
    const Case cases[] = {
        { "switch on", on, " on" },
        { "switch off", Switch::create(), " off" },
        { "checkmark", cell(TableViewCellAccessoryType::Checkmark), "'Mat' accessory=checkmark" },
        { "disclosure", cell(TableViewCellAccessoryType::DisclosureIndicator), "'Mat' accessory=disclosure" },
        { "detail disclosure", cell(TableViewCellAccessoryType::DetailDisclosureButton), "'Mat' accessory=detail-disclosure" },
        { "custom accessory", cell(TableViewCellAccessoryType::Checkmark, Switch::create()), "'Mat' accessory=Switch" },
        { "no accessory", cell(TableViewCellAccessoryType::None), "'Mat'" },
        { "spinner turning", spinning, " animating" },
        { "spinner stopped", ActivityIndicatorView::create(), " stopped" },
        { "spinner started out of sight", paused, " paused" },
        { "picker rows", picker, " rows=3,0,7" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = firstLine(*c.view);
        std::string ends = c.ends;
        // The length is compared first because the sizes are unsigned: for a line shorter than the
        // ending, the subtraction would wrap round to a huge position and `compare` would throw.
        EXPECT_TRUE(line.size() >= ends.size() && line.compare(line.size() - ends.size(), ends.size(), ends) == 0) << line;
    }
    // Takes the picker off the local data source while that object still exists.
    picker->setDataSource(nullptr);
}

TEST_F(ViewTest, SubviewOrderAndLayersStayInStep)
{
    auto parent = View::create({ 0, 0, 100, 100 });
    auto a = View::create(), b = View::create(), c = View::create(), d = View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    // From here the positions of subviews and sublayers may differ, since this layer counts among
    // the sublayers but not among the subviews. Inserting by subview index must still give
    // matching orders.
    auto gradient = Layer::create();
    parent->layer().addSublayer(gradient); // a standalone layer above a and b
    parent->insertSubviewAtIndex(c, 1); // a c b
    EXPECT_EQ(order(*parent), (std::vector<View*> { a.get(), c.get(), b.get() }));
    parent->insertSubviewBelowSubview(d, a.get()); // d a c b
    parent->bringSubviewToFront(d.get()); // a c b d
    parent->sendSubviewToBack(b.get()); // b a c d
    parent->exchangeSubviewAtIndex(0, 3); // d a c b
    EXPECT_EQ(order(*parent), (std::vector<View*> { d.get(), a.get(), c.get(), b.get() }));
    EXPECT_EQ(layerOrder(*parent), order(*parent));
    // Adding to another parent moves the view.
    auto other = View::create();
    // `c` is not removed from `parent` first: adding it elsewhere must take both the view and its
    // layer out of the old parent.
    other->addSubview(c);
    EXPECT_EQ(c->superview(), other.get());
    EXPECT_EQ(order(*parent), (std::vector<View*> { d.get(), a.get(), b.get() }));
    EXPECT_EQ(layerOrder(*parent), order(*parent));
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(c->layer().superlayer(), nullptr);
    // A view cannot become its own ancestor's subview.
    a->addSubview(c);
    // `parent` holds `a`, which now holds `c`, so this call would close a ring. It must leave the
    // tree as it is, with `parent` still at the root.
    c->addSubview(parent);
    EXPECT_EQ(parent->superview(), nullptr);
}

TEST_F(ViewTest, HooksRunInOrderAndWindowFollowsTheTree)
{
    std::vector<std::string> log;
    auto window = makeWindow();
    auto container = View::create();
    auto child = std::make_shared<HookView>(&log, "child");
    // The container is not in a window yet, so the child hears of its new superview but of no
    // window.
    container->addSubview(child);
    EXPECT_EQ((std::vector<std::string> { "child.willMoveToSuperview(view)", "child.didMoveToSuperview" }), log);
    log.clear();
    // Only the container gets a new superview here. The child stays where it was in its parent and
    // hears of the window alone.
    window->addSubview(container);
    EXPECT_EQ((std::vector<std::string> { "child.willMoveToWindow(window)", "child.didMoveToWindow" }), log);
    EXPECT_EQ(child->window(), window.get());
    log.clear();
    container->removeFromSuperview();
    EXPECT_EQ((std::vector<std::string> { "child.willMoveToWindow(null)", "child.didMoveToWindow" }), log);
    EXPECT_EQ(child->window(), nullptr);
}

TEST_F(ViewTest, ViewWithTagSearchesDepthFirst)
{
    auto root = View::create();
    auto a = View::create(), b = View::create(), deep = View::create();
    a->setTag(5);
    deep->setTag(7);
    b->addSubview(deep);
    root->addSubview(b);
    root->addSubview(a);
    EXPECT_EQ(root->viewWithTag(7), deep.get());
    EXPECT_EQ(root->viewWithTag(5), a.get());
    // The search begins with the view it is asked of, and a view without a tag has 0, so `root`
    // finds itself.
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST_F(ViewTest, FrameBoundsCenterAndTransformAgree)
{
    auto view = View::create({ 10, 20, 100, 50 });
    // Half the size added to the origin: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(view->center(), (cg::Point { 60, 45 }));
    // Around the centre (60, 45), a size of 80 x 40 puts the frame at 60 - 40 = 20 and 45 - 20 =
    // 25. The bounds' origin of (5, 5) shifts the view's contents, not its frame.
    view->setBounds({ 5, 5, 80, 40 }); // keeps the centre
    EXPECT_EQ(view->frame(), (cg::Rect { 20, 25, 80, 40 }));
    // Scaling is about the centre too: the frame becomes 160 x 80 at 60 - 80 = -20 and 45 - 40 =
    // 5, while the bounds keep their unscaled size.
    view->setTransform(cg::AffineTransform::makeScale(2, 2));
    EXPECT_EQ(view->frame(), (cg::Rect { -20, 5, 160, 80 }));
    EXPECT_EQ(view->bounds(), (cg::Rect { 5, 5, 80, 40 }));
}

TEST_F(ViewTest, ConvertsThroughOriginsBoundsAndTransforms)
{
    auto window = makeWindow();
    auto outer = View::create({ 100, 100, 100, 100 });
    // A point x in these bounds shows at 100 + x - 10 in the window, so raising the bounds' origin
    // moves the contents to the left.
    outer->setBounds({ 10, 0, 100, 100 }); // scrolled by 10 to the right
    auto inner = View::create({ 20, 30, 40, 40 });
    inner->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2));
    window->addSubview(outer);
    outer->addSubview(inner);
    // Inner's centre is at (40, 50) in outer's bounds, (130, 150) in the window.
    cg::Point centre = inner->convertPointToView({ 20, 20 }, nullptr);
    // Compared with a tolerance, since the cosine of a rounded pi / 2 is not exactly zero and the
    // results are off by tiny amounts.
    EXPECT_TRUE(cg::nearlyEqual(centre, { 130, 150 }, 1e-9));
    // A quarter turn clockwise: inner's top-left corner goes to the top right.
    cg::Point corner = inner->convertPointToView({ 0, 0 }, nullptr);
    // The corner lies (-20, -20) from the centre. The quarter turn makes that (20, -20), and from
    // (130, 150) it leads to (150, 130).
    EXPECT_TRUE(cg::nearlyEqual(corner, { 150, 130 }, 1e-9));
    cg::Point back = inner->convertPointFromView(corner, nullptr);
    EXPECT_TRUE(cg::nearlyEqual(back, { 0, 0 }, 1e-9));
    // The upper half of `inner` becomes its right half when turned. Around the centre (40, 50) in
    // the outer bounds it covers x 40 to 60 and y 30 to 70, so width and height change places.
    EXPECT_TRUE(cg::nearlyEqual(inner->convertRectToView({ 0, 0, 40, 20 }, outer.get()), { 40, 30, 20, 40 }, 1e-9));
    auto sibling = View::create({ 0, 0, 50, 50 });
    window->addSubview(sibling);
    // The two views are in different branches, so the conversion has to go by way of the window.
    // The sibling sits at the window's origin, which makes the result equal to window points.
    EXPECT_TRUE(cg::nearlyEqual(sibling->convertPointFromView({ 20, 20 }, inner.get()), { 130, 150 }, 1e-9));
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    // Horizontally there are 100 points to share and vertically 50, in proportion to the old sizes
    // of the flexible parts. With height and top flexible, 50 is split 20 : 40 into 50 / 3 and 100
    // / 3. With all three horizontal parts flexible, 10, 30 and 60 each double, giving x 20 and
    // width 60.
    struct Case {
        const char* name;
        AutoresizingMask mask;
        cg::Rect expected;
    };
    // Parent grows from 100 x 100 to 200 x 150; child at (10, 20, 30, 40).
    const Case cases[] = {
        { "none", Autoresizing::None, { 10, 20, 30, 40 } },
        { "flexible width", Autoresizing::FlexibleWidth, { 10, 20, 130, 40 } },
        { "flexible left margin", Autoresizing::FlexibleLeftMargin, { 110, 20, 30, 40 } },
        { "flexible height and top (shared 20 : 40)", Autoresizing::FlexibleHeight | Autoresizing::FlexibleTopMargin,
            { 10, 20 + 50.0 / 3, 30, 40 + 100.0 / 3 } },
        { "all horizontal", Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth | Autoresizing::FlexibleRightMargin,
            { 20, 20, 60, 40 } },
        { "right margin", Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleBottomMargin, { 10, 20, 30, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = View::create({ 0, 0, 100, 100 });
        auto child = View::create({ 10, 20, 30, 40 });
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The child is read right after this: autoresizing happens inside the call and does not
        // wait for layout.
        parent->setFrame({ 0, 0, 200, 150 });
        EXPECT_TRUE(cg::nearlyEqual(child->frame(), c.expected, 1e-9)) << cg::stringFromRect(child->frame());
    }
    auto parent = View::create({ 0, 0, 100, 100 });
    auto child = View::create({ 10, 20, 30, 40 });
    child->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // Switched off on the parent, which overrules the child's mask. Otherwise the width would
    // become 130, as in the case above.
    parent->setAutoresizesSubviews(false);
    parent->addSubview(child);
    parent->setFrame({ 0, 0, 200, 150 });
    EXPECT_EQ(child->frame(), (cg::Rect { 10, 20, 30, 40 }));
}

TEST_F(ViewTest, LayoutRunsOnceAtTheEndOfTheTurn)
{
    std::vector<std::string> log;
    auto window = makeWindow();
    auto view = std::make_shared<HookView>(&log, "v");
    window->addSubview(view);
    // An empty block gives the loop a turn to run, and pending layout is done at the end of it.
    ns::RunLoop::main().perform([] {});
    ns::RunLoop::main().runPending();
    EXPECT_EQ(view->layouts, 1);
    view->setNeedsLayout();
    view->setNeedsLayout();
    view->setFrame({ 0, 0, 50, 50 }); // a new size asks for layout too
    // Three requests have been made, yet nothing runs before the turn ends. Then they count as
    // one, so the number goes from 1 to 2.
    EXPECT_EQ(view->layouts, 1);
    ns::RunLoop::main().perform([] {});
    ns::RunLoop::main().runPending();
    EXPECT_EQ(view->layouts, 2);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 3);
    // The call before has already met the request, so this one finds nothing to do.
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 3);
}

class FixedSizeView : public View {
public:
    using View::View;
    // Ignores the size it is offered, so the result can come only from here.
    cg::Size sizeThatFits(cg::Size) const override { return { 42, 17 }; }
};

TEST_F(ViewTest, SizeToFitKeepsTheOrigin)
{
    auto view = std::make_shared<FixedSizeView>(cg::Rect { 5, 6, 100, 100 });
    view->sizeToFit();
    // The origin stays at (5, 6). Resizing about the centre (55, 56), as `setBounds` does, would
    // have moved it to (34, 47.5).
    EXPECT_EQ(view->frame(), (cg::Rect { 5, 6, 42, 17 }));
}

// Supplies the two parts of a `describe` line that a subclass can choose: the name at its start
// and the extra text at its end.
class LabelledView : public View {
public:
    using View::View;
    std::string className() const override { return "Labelled"; }
    std::string describeExtra() const override { return "\"Hej\""; }
};

TEST_F(ViewTest, DescribeShowsTheTreeInWindowPoints)
{
    auto window = makeWindow();
    auto panel = View::create({ 10, 20, 200, 100 });
    panel->setTag(3);
    auto label = std::make_shared<LabelledView>(cg::Rect { 5, 5, 50, 20 });
    label->setAlpha(0.5);
    auto hidden = View::create({ 0, 50, 10, 10 });
    hidden->setHidden(true);
    panel->addSubview(label);
    panel->addSubview(hidden);
    window->addSubview(panel);
    // Frames are added up to window points: the label at (5, 5) in a panel at (10, 20) shows as
    // (15, 25), and the hidden view as (10, 70). Children are indented by two more spaces, and
    // tag, alpha and hidden are written only where a test set them.
    EXPECT_EQ(window->describe(),
        "Window {{0, 0}, {320, 480}}\n"
        "  View {{10, 20}, {200, 100}} tag=3\n"
        "    Labelled {{15, 25}, {50, 20}} alpha=0.5 \"Hej\"\n"
        "    View {{10, 70}, {10, 10}} hidden\n");
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews)
{
    struct Case {
        const char* name;
        std::function<void(View&)> setUp;
        bool hitsChild;
    };
    // Each case changes the child after it is in the window. The two alpha cases fix the limit:
    // 0.01 can still be touched, less cannot. The translation moves the child to x 120 through
    // 160, away from the point.
    const Case cases[] = {
        { "plain", [](View&) {}, true },
        { "hidden", [](View& v) { v.setHidden(true); }, false },
        { "alpha 0.005", [](View& v) { v.setAlpha(0.005); }, false },
        { "alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true },
        { "interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false },
        { "moved away by a transform", [](View& v) { v.setTransform(cg::AffineTransform::makeTranslation(100, 0)); }, false },
        { "scaled over the point",
            [](View& v) {
                v.setFrame({ 0, 0, 10, 10 });
                // The centre is at (5, 5) and the scaled side is 80, so the view reaches from -35
                // to 45 and covers (30, 30), though its untransformed frame does not.
                v.setTransform(cg::AffineTransform::makeScale(8, 8));
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        auto parent = View::create({ 0, 0, 200, 200 });
        auto child = View::create({ 20, 20, 40, 40 });
        parent->addSubview(child);
        window->addSubview(parent);
        c.setUp(*child);
        View* hit = window->hitTest({ 30, 30 }, nullptr);
        // A child that is passed over must not swallow the touch: the parent behind it gets the
        // hit instead of null.
        EXPECT_EQ(hit, c.hitsChild ? child.get() : parent.get());
    }
    // A subview outside its parent's bounds is not reached through the parent.
    auto window = makeWindow();
    auto parent = View::create({ 0, 0, 50, 50 });
    auto outside = View::create({ 60, 0, 20, 20 });
    parent->addSubview(outside);
    window->addSubview(parent);
    // The point is within `outside` (x 60 to 80) but beyond the parent's 50 points, so the parent
    // and all below it are skipped and the window itself is hit.
    EXPECT_EQ(window->hitTest({ 65, 5 }, nullptr), window.get());
    // The front-most of overlapping siblings wins.
    auto front = View::create({ 0, 0, 50, 50 });
    // Covers the same area as `parent` and was added later, which places it in front.
    window->addSubview(front);
    EXPECT_EQ(window->hitTest({ 10, 10 }, nullptr), front.get());
}

} // namespace
