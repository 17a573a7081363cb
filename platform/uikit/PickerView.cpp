/*
 * Shows columns of rows as turning wheels, each a scroll view that is brought to rest on whole
 * rows. After a change of data source or delegate, the next query or layout rebuilds the wheels
 * and keeps their selected rows. Fingers, mouse-wheel notches and keys all move a wheel's content
 * offset; when the motion ends, settle() turns that offset into the selection, and the picker
 * passes it to the delegate if the row changed by the user's hand. An overlay above the wheels
 * draws the shading, the focus ring and the selection bar.
 */
#include <uikit/PickerView.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <uikit/Application.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// The height asked for is ignored, since the wheels' insets are worked out from kHeight; a width
// of zero or less becomes 320.
[[nodiscard]] cg::Rect standardFrame(const cg::Rect& frame)
{
    return { frame.origin.x, frame.origin.y, frame.size.width > 0 ? frame.size.width : 320, PickerView::kHeight };
}

// The shading that makes the wheels look round, the dark frame around them and the selection
// bar; drawn over the wheels and blind to touches.
class PickerOverlay final : public View {
public:
    explicit PickerOverlay(PickerView& picker)
        : m_picker(picker)
    {
        // The overlay covers the wheels, so it would take the touches meant for them if it
        // accepted any.
        setUserInteractionEnabled(false);
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        int components = m_picker.numberOfComponents();
        // The first component's row height sets the bar. With a height of 216 and rows of 44 the
        // bar starts at 86, the same figure as the wheel's top inset, so a resting row lies
        // exactly under it.
        double barHeight = components > 0 ? m_picker.rowSizeForComponent(0).height : PickerView::kDefaultRowHeight;
        double barTop = std::round((size.height - barHeight) / 2);
        // The curve: rows darken toward the top and bottom of each wheel.
        auto shade = cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.62), cg::Color::colorWithWhite(0, 0.12),
                                              cg::Color::colorWithWhite(0, 0), cg::Color::colorWithWhite(0, 0),
                                              cg::Color::colorWithWhite(0, 0.12), cg::Color::colorWithWhite(0, 0.62) },
            { 0, 0.2, 0.42, 0.58, 0.8, 1 });
        for (int c = 0; c < components; ++c) {
            cg::Rect wheel = m_picker.frameOfComponent(c);
            // The clip keeps the shade off the gaps between wheels. Clips only ever narrow, so
            // without the restore the next wheel's clip would be cut down to nothing.
            context.saveGState();
            context.clipToRect(wheel);
            context.drawLinearGradient(*shade, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
            context.restoreGState();
            // The wheel's edges, a little raised.
            context.setFillColor(cg::Color::colorWithWhite(0, 0.35));
            context.fillRect({ wheel.origin.x, 0, 1, size.height });
            context.fillRect({ wheel.origin.x + wheel.size.width - 1, 0, 1, size.height });
        }
        if (int focused = m_picker.focusedComponent(); focused >= 0 && m_picker.showsKeyboardFocus()) {
            cg::Rect wheel = m_picker.frameOfComponent(focused);
            context.setStrokeColor(cg::Color::colorWithRed(0.45, 0.68, 1, 0.95));
            context.setLineWidth(2);
            context.beginPath();
            context.addRoundedRect({ wheel.origin.x + 1, 1, wheel.size.width - 2, size.height - 2 }, 4);
            context.strokePath();
        }
        if (!m_picker.showsSelectionIndicator())
            return;
        cg::Rect bar { 2, barTop, size.width - 4, barHeight };
        context.saveGState();
        context.beginPath();
        context.addRoundedRect(bar, 3);
        context.clip();
        // Two colours share the position 0.5, which gives the glass a hard edge at mid-height
        // instead of a smooth fade.
        auto glass
            = cg::Gradient::create({ cg::Color::colorWithRed(0.86, 0.88, 0.96, 0.55), cg::Color::colorWithRed(0.62, 0.66, 0.82, 0.4),
                                       cg::Color::colorWithRed(0.45, 0.5, 0.7, 0.35), cg::Color::colorWithRed(0.55, 0.6, 0.78, 0.4) },
                { 0, 0.5, 0.5, 1 });
        context.drawLinearGradient(*glass, bar.origin, { bar.origin.x, bar.origin.y + bar.size.height }, cg::GradientDrawingOptions::None);
        context.restoreGState();
        context.setStrokeColor(cg::Color::colorWithRed(0.3, 0.33, 0.45, 0.8));
        context.setLineWidth(1);
        context.beginPath();
        // A stroke is centred on its path: moving the path in by half a point keeps the one-point
        // line inside the bar.
        context.addRoundedRect({ bar.origin.x + 0.5, bar.origin.y + 0.5, bar.size.width - 1, bar.size.height - 1 }, 3);
        context.strokePath();
    }
    [[nodiscard]] std::string className() const override { return "PickerOverlay"; }

private:
    PickerView& m_picker;
};

} // namespace

// One wheel: a vertical scroll view whose content is the column of rows, inset so that the first
// and last rows can stand under the bar. Offsets that rest are always whole rows.
class PickerView::Wheel final : public ScrollView, private ScrollViewDelegate {
public:
    Wheel(PickerView& picker, int component)
        : ScrollView(cg::Rect {})
        , m_picker(&picker)
        , m_component(component)
    {
        // The wheel is its own scroll delegate, so the ends of drags, decelerations and animations
        // come back to the private callbacks below.
        setDelegate(this);
        setShowsVerticalScrollIndicator(false);
        setShowsHorizontalScrollIndicator(false);
        setAlwaysBounceVertical(true);
        setScrollsToTop(false);
        setDelaysContentTouches(false);
        setBackgroundColor(cg::Color::whiteColor());
    }
    ~Wheel() override { setDelegate(nullptr); }

    // Called when the picker goes away or replaces its wheels. Someone may still hold the wheel
    // after that, so code here tests m_picker before using it; makeRow() relies on the test in
    // layoutSubviews().
    void detach() { m_picker = nullptr; }
    [[nodiscard]] int component() const { return m_component; }
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] double rowHeight() const { return m_rowHeight; }
    [[nodiscard]] int selectedRow() const { return m_rows > 0 ? m_selected : -1; }

    // Drops the row views, takes the new measures and puts the content on the kept row without
    // animation; the next layout makes the new rows. A selection of 9 in a list that shrinks to 5
    // rows becomes 4.
    void reload(double width, double rowHeight, int rows)
    {
        for (auto& [row, entry] : m_rowViews)
            recycle(entry);
        m_rowViews.clear();
        // Offsets are divided by the row height, so zero or less must not get through.
        m_rowHeight = rowHeight > 0 ? rowHeight : kDefaultRowHeight;
        m_rows = std::max(0, rows);
        m_selected = std::clamp(m_selected, 0, std::max(0, m_rows - 1));
        double inset = std::round((kHeight - m_rowHeight) / 2);
        setContentInset({ inset, 0, inset, 0 });
        setContentSize({ width, m_rowHeight * m_rows });
        setContentOffset({ 0, offsetForRow(m_selected) });
        setNeedsLayout();
    }

    // The row to keep across a reload (clamped by it).
    void preset(int row) { m_selected = std::max(0, row); }

    void select(int row, bool animated)
    {
        if (m_rows == 0)
            return;
        // The selection is stored before the wheel moves. When the motion ends, settle() finds the
        // same row and reports nothing, so a row chosen by code is not announced as the user's.
        m_selected = std::clamp(row, 0, m_rows - 1);
        // Under a finger the wheel turns to the row at once and the finger goes on turning it
        // from there: where it comes to rest is the user's choice, and the delegate hears it.
        m_byUser = isTracking();
        setContentOffset({ 0, offsetForRow(m_selected) }, animated && window());
        setNeedsLayout();
    }

    [[nodiscard]] std::shared_ptr<View> viewForRow(int row) const
    {
        auto it = m_rowViews.find(row);
        if (it == m_rowViews.end())
            return nullptr;
        return it->second.view;
    }

    // Only rows in sight have views. With rows of 44 in a wheel 216 high, row 0 at rest means an
    // offset of -86: the first row is clamped from -2 to 0 and the last is floor(130 / 44) = 2.
    void layoutSubviews() override
    {
        ScrollView::layoutSubviews();
        if (!m_picker || m_rows == 0)
            return;
        double top = contentOffset().y;
        int first = std::max(0, static_cast<int>(std::floor(top / m_rowHeight)));
        int last = std::min(m_rows - 1, static_cast<int>(std::floor((top + bounds().size.height) / m_rowHeight)));
        // Rows out of sight are given up before new ones are made, so that makeRow() can offer
        // their views to the delegate at once.
        for (auto it = m_rowViews.begin(); it != m_rowViews.end();) {
            if (it->first < first || it->first > last) {
                recycle(it->second);
                it = m_rowViews.erase(it);
            } else {
                ++it;
            }
        }
        double width = bounds().size.width;
        for (int row = first; row <= last; ++row) {
            if (m_rowViews.contains(row))
                continue;
            m_rowViews.emplace(row, makeRow(row, width));
        }
    }

    void touchesBegan(const TouchSet& touches, const Event& event) override
    {
        if (m_picker)
            m_picker->wheelTouched(*this);
        if (!touches.empty() && touches.front() != m_touch) {
            m_touch = touches.front();
            // Read before the base class handles the touch, because the touch itself stops a
            // turning wheel. A finger that stops a wheel is not a tap on a row.
            m_tapCandidate = !isDecelerating() && !isScrollAnimating();
            m_byUser = true;
        }
        // A finger that catches the wheel turning holds it where it is until it lifts.
        m_catching = true;
        ScrollView::touchesBegan(touches, event);
        m_catching = false;
    }

    void touchesEnded(const TouchSet& touches, const Event& event) override
    {
        // Also read before the base call, which ends the drag.
        bool wasDragging = isDragging();
        // The base call can end in settle() and so in the delegate, which may reload the picker
        // and drop this wheel; the extra reference keeps the object alive for the lines that
        // follow.
        auto protector = sharedFromThis();
        ScrollView::touchesEnded(touches, event);
        if (touches.empty() || touches.front() != m_touch)
            return;
        m_touch.reset();
        // The end of a drag is handled by the scroll callbacks; only a finger that did not drag
        // goes on from here.
        if (wasDragging || m_rows == 0)
            return;
        if (!m_tapCandidate) {
            // The finger stopped the wheel turning: it comes to rest on the nearest row.
            restOnARow();
            return;
        }
        // A tap on a row above or below the bar turns the wheel to it.
        double y = touches.front()->locationInView(this).y;
        // The position is in content coordinates, where row 0 starts at 0, so no offset is added.
        // With rows of 44, y = 150 is row 3, and y = -20 in the space above the rows gives -1,
        // clamped to 0.
        int row = std::clamp(static_cast<int>(std::floor(y / m_rowHeight)), 0, m_rows - 1);
        m_byUser = true;
        // When the content already stands there, no motion is needed to bring it to the row, so
        // the row is settled directly rather than at an animation's end.
        if (std::abs(contentOffset().y - offsetForRow(row)) < 0.5)
            restOn(row);
        else
            setContentOffset({ 0, offsetForRow(row) }, true);
    }

    // A cancelled touch never picks the row under the finger; it only leaves the wheel aligned.
    void touchesCancelled(const TouchSet& touches, const Event& event) override
    {
        auto protector = sharedFromThis();
        ScrollView::touchesCancelled(touches, event);
        if (touches.empty() || touches.front() != m_touch)
            return;
        m_touch.reset();
        restOnARow();
    }

    // A notch of the mouse wheel turns the wheel one row (animated, as a tap's turn), and the
    // delegate hears the row it comes to rest on, as after a drag. Notches that come while it
    // turns count from the row it turns to.
    bool scrollWheel(double, double deltaY) override
    {
        if (m_picker)
            m_picker->wheelTouched(*this);
        if (m_rows == 0 || isTracking())
            return true;
        // Small deltas from fine-grained devices round to 0; the sign then still gives one row. A
        // delta worth 1.6 notches turns two rows.
        int notches = static_cast<int>(std::lround(deltaY / Application::kWheelNotchPoints));
        if (notches == 0 && deltaY != 0)
            notches = deltaY > 0 ? 1 : -1;
        if (notches == 0)
            return true;
        // Quick notches add up this way: on the way from row 3 to 4, the next notch aims at 5 even
        // while the offset still rounds to 3. A target of -1 means that another kind of motion is
        // running, and the nearest row counts.
        int from = isScrollAnimating() && m_wheelTarget >= 0 ? m_wheelTarget : rowAtRest(contentOffset().y);
        int row = std::clamp(from + notches, 0, m_rows - 1);
        m_wheelTarget = row;
        m_byUser = true;
        // A notch back before the turn got under way finds the content still on the row: it is
        // put there, which stops the turn toward the other row, and rests.
        if (std::abs(contentOffset().y - offsetForRow(row)) < 0.5)
            restOn(row);
        else
            setContentOffset({ 0, offsetForRow(row) }, true);
        return true;
    }

    // A key's turn by `rows` rows (counted from the row a mouse-wheel turn under way aims at):
    // the wheel stands on the row at once and the delegate hears it, as after a user's turn, so
    // that whatever the user does next (a save) sees the row the wheel shows.
    void turnFromKeyboard(int rows)
    {
        if (m_rows == 0 || isTracking())
            return;
        int from = isScrollAnimating() && m_wheelTarget >= 0 ? m_wheelTarget : rowAtRest(contentOffset().y);
        int row = std::clamp(from + rows, 0, m_rows - 1);
        m_byUser = true;
        restOn(row);
        setNeedsLayout();
    }

    // The rows in sight but one.
    [[nodiscard]] int pageRows() const { return std::max(1, static_cast<int>(kHeight / m_rowHeight) - 1); }

    [[nodiscard]] std::string className() const override { return "PickerWheel"; }

private:
    // The container is placed at the row's position and holds the row's view. The flag tells views
    // that came from the delegate, which are kept for reuse, from labels made here, which are
    // dropped.
    struct RowEntry {
        std::shared_ptr<View> container;
        std::shared_ptr<View> view;
        bool fromDelegate { false };
    };

    // Row 0 rests at minus the top inset: with rows of 44 and an inset of 86, row 3 rests at 132 -
    // 86 = 46.
    [[nodiscard]] double offsetForRow(int row) const { return row * m_rowHeight - contentInset().top; }

    // The inverse of offsetForRow(), rounded to the nearest row: offset 60 gives (60 + 86) / 44 =
    // 3.3, so row 3. The clamp is done on the double, before the cast, so that an offset far
    // outside cannot overflow the int.
    [[nodiscard]] int rowAtRest(double offset) const
    {
        double row = std::round((offset + contentInset().top) / m_rowHeight);
        return static_cast<int>(std::clamp(row, 0.0, static_cast<double>(std::max(0, m_rows - 1))));
    }

    // Asks the delegate for a view first, offering it a used one, and falls back to a label with
    // the delegate's title. Without a delegate the label stays empty.
    RowEntry makeRow(int row, double width)
    {
        RowEntry entry;
        entry.container = View::create({ 0, row * m_rowHeight, width, m_rowHeight });
        entry.container->setUserInteractionEnabled(false);
        PickerViewDelegate* delegate = m_picker->delegate();
        if (delegate) {
            std::shared_ptr<View> reusing;
            if (!m_reusable.empty()) {
                reusing = std::move(m_reusable.back());
                m_reusable.pop_back();
            }
            entry.view = delegate->pickerViewViewForRowForComponentReusingView(*m_picker, row, m_component, reusing);
            entry.fromDelegate = entry.view != nullptr;
            // The delegate declined to give a view, so the one offered goes back to the pool for
            // the next row.
            if (!entry.view && reusing)
                m_reusable.push_back(std::move(reusing));
        }
        if (!entry.view) {
            auto label = Label::create({ 12, 0, std::max(0.0, width - 24), m_rowHeight });
            label->setBackgroundColor(cg::Color::clearColor());
            label->setFont(cg::Font::boldSystemFontOfSize(20));
            if (delegate)
                label->setText(delegate->pickerViewTitleForRowForComponent(*m_picker, row, m_component).value_or(""));
            entry.view = label;
        } else {
            // The delegate's view stands centred in its row.
            cg::Rect frame = entry.view->frame();
            // A view that came without a size fills the row. Otherwise it keeps its size: 40 by 20
            // in a row of 100 by 44 is placed at 30, 12.
            if (frame.size.width <= 0 || frame.size.height <= 0)
                frame.size = { width, m_rowHeight };
            frame.origin = { std::round((width - frame.size.width) / 2), std::round((m_rowHeight - frame.size.height) / 2) };
            entry.view->setFrame(frame);
        }
        entry.container->addSubview(entry.view);
        addSubview(entry.container);
        return entry;
    }

    // Takes the row off the wheel but leaves its entry in the map; the caller must erase it.
    void recycle(RowEntry& entry)
    {
        entry.container->removeFromSuperview();
        if (entry.fromDelegate) {
            entry.view->removeFromSuperview();
            m_reusable.push_back(entry.view);
        }
    }

    // ScrollViewDelegate: a released wheel always comes to rest on a whole row.
    void scrollViewWillEndDragging(ScrollView&, cg::Point, cg::Point* target) override
    {
        if (!target || m_rows == 0)
            return;
        // Moving the target lets the deceleration itself end on a row, with no correcting turn
        // afterwards.
        target->y = offsetForRow(rowAtRest(target->y));
    }
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override
    {
        // If the wheel goes on by itself, scrollViewDidEndDecelerating() does this later.
        if (!willDecelerate)
            snap();
    }
    void scrollViewDidEndDecelerating(ScrollView&) override
    {
        // A finger that lands on a turning wheel can end the deceleration from within
        // touchesBegan(); snapping then would pull the wheel away under it.
        if (!m_catching)
            snap();
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { settle(); }

    // After a finger that did not drag: a wheel it stopped between two rows would otherwise stay
    // there, showing a row the picker never reported. One that moves on settles by itself.
    void restOnARow()
    {
        if (!isTracking() && !isDecelerating() && !isScrollAnimating())
            snap();
    }

    void snap()
    {
        if (m_rows == 0)
            return;
        // A wheel more than half a point off its row turns there, and settles when that animation
        // ends; a closer one is put on the row and settled now.
        double aligned = offsetForRow(rowAtRest(contentOffset().y));
        if (std::abs(aligned - contentOffset().y) > 0.5)
            setContentOffset({ 0, aligned }, true);
        else
            restOn(rowAtRest(aligned));
    }

    // Ends whatever motion is under way with the content exactly on the row, and settles there.
    void restOn(int row)
    {
        setContentOffset({ 0, offsetForRow(row) });
        settle();
    }

    // Takes the row the content rests on as the selection and, when it changed and a user moved
    // the wheel, tells the picker. A motion still under way settles at its own end: until then
    // the user's part in it is kept, so that the row it stops on is always reported.
    void settle()
    {
        if (isDecelerating() || isScrollAnimating())
            return;
        m_wheelTarget = -1;
        if (m_rows == 0 || isTracking())
            return;
        int row = rowAtRest(contentOffset().y);
        bool changed = row != m_selected;
        m_selected = row;
        // The selection is updated and the flag cleared before the picker is told, because the
        // delegate may read the selected row or start another motion in that call. Clearing the
        // flag afterwards would wipe out what the new motion had set.
        bool byUser = m_byUser;
        m_byUser = false;
        if (m_picker && changed)
            m_picker->wheelDidSettle(*this, byUser);
    }

    // Not owned; null once detached.
    PickerView* m_picker;
    int m_component;
    int m_rows { 0 };
    // The row last settled on or set by code, not the one passing under the bar during a turn.
    int m_selected { 0 };
    double m_rowHeight { kDefaultRowHeight };
    // Whether the user has a part in the current motion; settle() uses it up.
    bool m_byUser { false };
    bool m_tapCandidate { false };
    // A finger is coming down on the wheel (see touchesBegan).
    bool m_catching { false };
    // The row the mouse wheel turns to, while it turns; -1 otherwise.
    int m_wheelTarget { -1 };
    // The finger that began last; the end or cancellation of another one is left to the base
    // class.
    std::shared_ptr<Touch> m_touch;
    std::map<int, RowEntry> m_rowViews;
    // Delegate views waiting for a new row. The pool belongs to this wheel and goes with it when
    // the picker rebuilds.
    std::vector<std::shared_ptr<View>> m_reusable;
};

std::shared_ptr<PickerView> PickerView::create(const cg::Rect& frame) { return std::make_shared<PickerView>(frame); }

PickerView::PickerView(const cg::Rect& frame)
    : View(standardFrame(frame))
{
    setBackgroundColor(cg::Color::fromRGB255(40, 42, 52));
    m_overlay = std::make_shared<PickerOverlay>(*this);
    addSubview(m_overlay);
}

PickerView::~PickerView()
{
    // Wheels can outlive the picker in someone else's shared pointer, and must not call back into
    // it.
    for (auto& wheel : m_wheels)
        wheel->detach();
}

void PickerView::setFrame(const cg::Rect& frame) { View::setFrame(standardFrame(frame)); }

void PickerView::setDataSource(PickerViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    // Only marks the wheels as out of date, so that data source and delegate can be set one after
    // the other without a rebuild for each.
    m_needsReload = true;
    setNeedsLayout();
}

void PickerView::setDelegate(PickerViewDelegate* delegate)
{
    m_delegate = delegate;
    m_needsReload = true;
    setNeedsLayout();
}

void PickerView::setShowsSelectionIndicator(bool shows)
{
    if (m_showsSelectionIndicator == shows)
        return;
    m_showsSelectionIndicator = shows;
    m_overlay->setNeedsDisplay();
}

// Lets the const queries build the wheels on first use. The cast requires that the picker itself
// was not created as a const object.
void PickerView::ensureLoaded() const
{
    if (m_needsReload)
        const_cast<PickerView*>(this)->rebuildWheels();
}

int PickerView::numberOfComponents() const
{
    ensureLoaded();
    return static_cast<int>(m_wheels.size());
}

// An index outside the wheels gets an empty answer, here and in the queries below: 0 rows, an
// empty size or frame, -1 for the selection, null for a view.
int PickerView::numberOfRowsInComponent(int component) const
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return 0;
    return m_wheels[static_cast<std::size_t>(component)]->rows();
}

cg::Size PickerView::rowSizeForComponent(int component) const
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return {};
    const auto& wheel = m_wheels[static_cast<std::size_t>(component)];
    return { wheel->frame().size.width, wheel->rowHeight() };
}

cg::Rect PickerView::frameOfComponent(int component) const
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return {};
    return m_wheels[static_cast<std::size_t>(component)]->frame();
}

void PickerView::rebuildWheels()
{
    // Cleared before the callbacks run: a data source or delegate that queries the picker from
    // inside them would otherwise start the rebuild again through ensureLoaded(), without end.
    m_needsReload = false;
    int count = m_dataSource ? std::max(0, m_dataSource->numberOfComponentsInPickerView(*this)) : 0;
    std::vector<int> selected;
    for (auto& wheel : m_wheels) {
        // An empty wheel gives -1 here, which preset() turns into row 0.
        selected.push_back(wheel->selectedRow());
        wheel->detach();
        wheel->removeFromSuperview();
    }
    m_wheels.clear();
    double width = bounds().size.width;
    double available = width - 2 * kSideInset - kComponentSpacing * std::max(0, count - 1);
    std::vector<double> widths;
    double total = 0;
    for (int c = 0; c < count; ++c) {
        std::optional<double> own = m_delegate ? m_delegate->pickerViewWidthForComponent(*this, c) : std::nullopt;
        // A width from the delegate is taken as it is, with negatives raised to 0. A component
        // without one gets an equal share of the whole available width, whatever the others asked
        // for.
        double w = own ? std::max(0.0, *own) : std::floor(available / count);
        widths.push_back(w);
        total += w;
    }
    // Centres the group of wheels: two wheels of 100 with a gap of 8 in a width of 320 start at
    // (320 - 200 - 8) / 2 = 56.
    double x = std::round((width - total - kComponentSpacing * std::max(0, count - 1)) / 2);
    for (int c = 0; c < count; ++c) {
        auto wheel = std::make_shared<Wheel>(*this, c);
        wheel->setFrame({ x, 0, widths[static_cast<std::size_t>(c)], kHeight });
        // Below the overlay, so that the shading and the bar are drawn over the wheel.
        insertSubviewBelowSubview(wheel, m_overlay.get());
        std::optional<double> rowHeight = m_delegate ? m_delegate->pickerViewRowHeightForComponent(*this, c) : std::nullopt;
        int rows = m_dataSource->pickerViewNumberOfRowsInComponent(*this, c);
        // Has to come before reload(), which clamps the row to the new count and scrolls to it.
        // Components that did not exist before start at row 0.
        if (static_cast<std::size_t>(c) < selected.size())
            wheel->preset(selected[static_cast<std::size_t>(c)]);
        wheel->reload(widths[static_cast<std::size_t>(c)], rowHeight.value_or(kDefaultRowHeight), rows);
        m_wheels.push_back(wheel);
        x += widths[static_cast<std::size_t>(c)] + kComponentSpacing;
    }
    m_overlay->setFrame(bounds());
    m_overlay->setNeedsDisplay();
}

// Rebuilds at once, unlike the setters, which wait for the next query or layout.
void PickerView::reloadAllComponents()
{
    m_needsReload = true;
    ensureLoaded();
}

void PickerView::reloadComponent(int component)
{
    // A pending rebuild asks for every component again, so it covers this one too.
    if (m_needsReload) {
        ensureLoaded();
        return;
    }
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size() || !m_dataSource)
        return;
    auto& wheel = m_wheels[static_cast<std::size_t>(component)];
    std::optional<double> rowHeight = m_delegate ? m_delegate->pickerViewRowHeightForComponent(*this, component) : std::nullopt;
    // The wheel keeps its present width: the delegate's width is asked for only when all wheels
    // are rebuilt.
    wheel->reload(wheel->frame().size.width, rowHeight.value_or(kDefaultRowHeight),
        m_dataSource->pickerViewNumberOfRowsInComponent(*this, component));
    wheel->layoutIfNeeded();
}

void PickerView::selectRow(int row, int component, bool animated)
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return;
    m_wheels[static_cast<std::size_t>(component)]->select(row, animated);
}

int PickerView::selectedRowInComponent(int component) const
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return -1;
    return m_wheels[static_cast<std::size_t>(component)]->selectedRow();
}

std::shared_ptr<View> PickerView::viewForRowForComponent(int row, int component) const
{
    ensureLoaded();
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return nullptr;
    auto& wheel = m_wheels[static_cast<std::size_t>(component)];
    // Row views are made during layout, so a pending one is carried out first. A row out of sight
    // has no view and gives null.
    wheel->layoutIfNeeded();
    return wheel->viewForRow(row);
}

void PickerView::wheelDidSettle(Wheel& wheel, bool byUser)
{
    if (!byUser || !m_delegate)
        return;
    // The delegate may release the picker or reload it, which replaces the wheels; both stay alive
    // until the call returns.
    auto protector = sharedFromThis();
    auto wheelProtector = wheel.sharedFromThis();
    m_delegate->pickerViewDidSelectRowInComponent(*this, wheel.selectedRow(), wheel.component());
}

// Finds a wheel that has rows and is at least one point wide, or -1. With a step it walks in that
// direction only; with step 0 it looks for the nearest, the right one first: from component 1 of 3
// it tries 1, 2, then 0.
int PickerView::usableComponentFrom(int component, int step) const
{
    int count = static_cast<int>(m_wheels.size());
    auto usable = [this, count](int c) {
        return c >= 0 && c < count && m_wheels[static_cast<std::size_t>(c)]->rows() > 0
            && m_wheels[static_cast<std::size_t>(c)]->frame().size.width >= 1;
    };
    if (step != 0) {
        for (int c = component; c >= 0 && c < count; c += step) {
            if (usable(c))
                return c;
        }
        return -1;
    }
    // The remembered component may lie past the end after a rebuild with fewer wheels.
    component = std::clamp(component, 0, std::max(0, count - 1));
    for (int distance = 0; distance < count; ++distance) {
        if (usable(component + distance))
            return component + distance;
        if (usable(component - distance))
            return component - distance;
    }
    return -1;
}

// Works out the answer without storing it, so the remembered component gets the focus back if its
// wheel has rows again later.
int PickerView::focusedComponent() const
{
    ensureLoaded();
    return usableComponentFrom(m_focusedComponent, 0);
}

// A touch or a mouse-wheel notch moves the focus to that wheel and hides the ring until the
// keyboard is used again.
void PickerView::wheelTouched(const Wheel& wheel)
{
    if (m_focusedComponent == wheel.component() && !m_showsKeyboardFocus)
        return;
    m_focusedComponent = wheel.component();
    m_showsKeyboardFocus = false;
    m_overlay->setNeedsDisplay();
}

void PickerView::showKeyboardFocus()
{
    int focused = focusedComponent();
    if (focused < 0 || (focused == m_focusedComponent && m_showsKeyboardFocus))
        return;
    m_focusedComponent = focused;
    m_showsKeyboardFocus = true;
    m_overlay->setNeedsDisplay();
}

bool PickerView::keyPressed(Key key)
{
    int focused = focusedComponent();
    if (focused < 0)
        return false;
    auto& wheel = *m_wheels[static_cast<std::size_t>(focused)];
    int rows = 0;
    switch (key) {
    case Key::Up:
        rows = -1;
        break;
    case Key::Down:
        rows = 1;
        break;
    case Key::PageUp:
        rows = -wheel.pageRows();
        break;
    case Key::PageDown:
        rows = wheel.pageRows();
        break;
    // The first and the last item (the turn stops at the wheel's ends).
    case Key::Home:
        // Half the int range is beyond any practical row count, yet leaves room for
        // turnFromKeyboard() to add the current row without overflow before it clamps.
        rows = std::numeric_limits<int>::min() / 2;
        break;
    case Key::End:
        rows = std::numeric_limits<int>::max() / 2;
        break;
    case Key::Left:
    case Key::Right: {
        int step = key == Key::Left ? -1 : 1;
        // The search starts next to the focused wheel and skips unusable ones: with wheel 1 empty,
        // Right goes from 0 to 2. At the last usable wheel the focus stays, and the key still
        // counts as handled.
        if (int next = usableComponentFrom(focused + step, step); next >= 0)
            focused = next;
        break;
    }
    default:
        return false;
    }
    auto protector = sharedFromThis();
    if (focused != m_focusedComponent || !m_showsKeyboardFocus) {
        m_focusedComponent = focused;
        m_showsKeyboardFocus = true;
        m_overlay->setNeedsDisplay();
    }
    if (rows != 0) {
        // The turn reports to the delegate and then still uses the wheel, which a reload in that
        // call may have removed from the picker.
        auto wheelProtector = wheel.sharedFromThis();
        wheel.turnFromKeyboard(rows);
    }
    return true;
}

void PickerView::layoutSubviews()
{
    ensureLoaded();
    m_overlay->setFrame(bounds());
}

// This lies behind the wheels and shows only where they leave the picker uncovered, at the sides
// and in the gaps.
void PickerView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Size size = bounds().size;
    auto frame = cg::Gradient::create(
        { cg::Color::fromRGB255(92, 94, 108), cg::Color::fromRGB255(32, 34, 44), cg::Color::fromRGB255(20, 21, 28) }, { 0, 0.5, 1 });
    context.drawLinearGradient(*frame, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
}

std::string PickerView::describeExtra() const
{
    // Three wheels on rows 2 and 0 and without rows give "rows=2,0,-1".
    std::string out = "rows=";
    for (int component = 0; component < numberOfComponents(); ++component) {
        if (component > 0)
            out += ',';
        out += std::to_string(selectedRowInComponent(component));
    }
    return out;
}

} // namespace ui
