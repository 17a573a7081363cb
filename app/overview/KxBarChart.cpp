/*
 * Stores the entries of two category levels and turns them into animated rows. A request runs from
 * gotoLevel through hideAll to its completion, finishHide, which clears old rows, totals and sorts
 * the entries, builds rows and starts their cascade. Entries are read only at that completion, so
 * what the owner adds or clears during the hide still counts. A generation number shared by all
 * changes lets the latest one alone finish. The chart must be owned by a shared_ptr, since changes
 * and presses call sharedFromThis.
 */
#include "KxBarChart.h"

#include "KxBarChartItem.h"
#include "SoundEffect.h"

#include <data/ExpenseCategory.h>
#include <foundation/Bundle.h>
#include <foundation/Verify.h>
#include <uikit/ScrollView.h>

#include <algorithm>

namespace {

constexpr double kHideSeconds = 0.4;
constexpr double kSlideSeconds = 0.3;
constexpr double kRowDelaySeconds = 0.1;
constexpr double kSettleSeconds = 0.2;
constexpr double kGrowSeconds = 0.3;
constexpr double kOffScreen = 320;
constexpr double kOvershoot = 5;
constexpr double kRestX = 7;
constexpr double kFirstRowY = 8;

// +1 moves toward the right, -1 toward the left: direction 1 (into level 1) goes left.
double sideOf(int direction) { return direction == 1 ? -1 : 1; }

} // namespace

std::shared_ptr<KxBarChart> KxBarChart::initWithFrame(const cg::Rect& frame) { return std::make_shared<KxBarChart>(frame); }

// Both scroll views are made once and kept for the chart's life; a level change swaps rows and
// visibility, not views.
KxBarChart::KxBarChart(const cg::Rect& frame)
    : View(frame)
{
    for (int level = 0; level < kNumberOfLevels; ++level) {
        auto view = ui::ScrollView::create(bounds());
        view->setHidden(level != 0);
        m_levelViews[static_cast<std::size_t>(level)] = view;
        addSubview(view);
    }
    const auto& bundle = ns::Bundle::mainBundle();
    m_clickSound = SoundEffect::initWithContentsOfFile(bundle.pathForResource("melodic1_click", "wav"));
    m_clickSoundSecondary = SoundEffect::initWithContentsOfFile(bundle.pathForResource("melodic2_click", "wav"));
}

KxBarChart::~KxBarChart()
{
    // Rows that animations still hold must not call back into a chart that is gone.
    for (const auto& view : m_levelViews)
        for (const auto& subview : view->subviews())
            if (auto row = std::dynamic_pointer_cast<KxBarChartItem>(subview))
                row->setDelegate(nullptr);
}

void KxBarChart::addItem(std::shared_ptr<ExpenseCategory> category, CategoryType type, std::optional<double> amount,
    std::string amountLabel, int level)
{
    // The negated comparison also turns away NaN, which would upset the totals and the sort order
    // in calculateTotalsForLevel.
    if (!levelExists(level) || !amount || !(*amount > 0))
        return;
    m_levels[static_cast<std::size_t>(level)].push_back({ std::move(category), *amount, std::move(amountLabel), type });
    DEBUG_ASSERT_INVARIANTS();
}

// The level's totals also stay as they were until finishHide computes them again.
void KxBarChart::clearLevel(int level)
{
    if (levelExists(level))
        m_levels[static_cast<std::size_t>(level)].clear();
    DEBUG_ASSERT_INVARIANTS();
}

void KxBarChart::gotoLevel(int level)
{
    if (!levelExists(level))
        return;
    // The current level changes only when the hide completes. Going to 1 and, within 0.4 s, back
    // to 0 therefore hides level 0 twice; the first completion does nothing and the second
    // rebuilds level 0.
    hideLevel(m_intCurrentLevel, level);
    DEBUG_ASSERT_INVARIANTS();
}

// The direction follows the target alone, so reloading level 1 moves the same way as entering it.
void KxBarChart::hideLevel(int hide, int show) { hideAll(hide, show, show != 0 ? 1 : 0); }

void KxBarChart::hideAll(int hide, int show, int direction)
{
    const unsigned generation = ++m_changeGeneration;
    auto rowsToHide = rows(hide);
    const double shift = sideOf(direction) * kOffScreen;
    // Held weakly so that a pending animation does not keep the chart alive.
    std::weak_ptr<KxBarChart> weakThis = std::static_pointer_cast<KxBarChart>(sharedFromThis());
    ui::View::animateWithDuration(
        kHideSeconds, 0, ui::AnimationOption::CurveEaseIn,
        [rowsToHide, shift] {
            for (const auto& row : rowsToHide) {
                auto frame = row->frame();
                frame.origin.x += shift;
                row->setFrame(frame);
                row->setAlpha(0);
            }
        },
        [weakThis, generation, hide, show, direction](bool) {
            auto self = weakThis.lock();
            // A later change has taken over: it hides and builds in its turn.
            if (!self || generation != self->m_changeGeneration)
                return;
            self->finishHide(hide, show, direction);
        });
}

void KxBarChart::finishHide(int hide, int show, int direction)
{
    // Both levels are emptied so that createLevel starts without rows and no slot is filled twice.
    // rows() returns its own vector, so removing views does not disturb the loop. The delegate is
    // cleared because a cascade still running may hold the row.
    for (int level : { hide, show }) {
        for (const auto& row : rows(level)) {
            row->setDelegate(nullptr);
            row->removeFromSuperview();
        }
    }
    const auto& hidden = m_levelViews[static_cast<std::size_t>(hide)];
    // Stays visible only on a reload. A different target is shown by createLevel with its first
    // row, so an empty one stays hidden.
    hidden->setHidden(show != hide);
    hidden->setContentOffset({ 0, 0 });
    // Must come before createLevel, which reads the totals and takes the sorted order as the rows'
    // order.
    calculateTotalsForLevel(show);
    createLevel(show, direction);
    m_intCurrentLevel = show;
    DEBUG_ASSERT_INVARIANTS();
}

// Sorts the stored entries in place, largest first, with equal amounts in the order they were
// added. Amounts 20, 50 and 30 give a total of 100, a highest of 50 and the order 50, 30, 20.
void KxBarChart::calculateTotalsForLevel(int level)
{
    auto& entries = m_levels[static_cast<std::size_t>(level)];
    Totals totals;
    for (const auto& entry : entries) {
        totals.total += entry.amount;
        totals.highest = std::max(totals.highest, entry.amount);
    }
    m_levelTotals[static_cast<std::size_t>(level)] = totals;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.amount > b.amount; });
}

void KxBarChart::createLevel(int level, int direction)
{
    const auto& view = m_levelViews[static_cast<std::size_t>(level)];
    const auto& entries = m_levels[static_cast<std::size_t>(level)];
    const auto totals = m_levelTotals[static_cast<std::size_t>(level)].value_or(Totals {});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (i == 0)
            view->setHidden(false);
        // The row gets a plain pointer to this chart, which is why finishHide and the destructor
        // clear it.
        auto row = KxBarChartItem::initWithCategory(entry.category, entry.type, entry.amount, entry.amountLabel, totals.total,
            totals.highest, cg::Color::colorWithWhite(0.3), this);
        // Placed at its start and collapsed as it is made, never animated there.
        ui::View::performWithoutAnimation([&] {
            auto frame = row->frame();
            // The start lies opposite to the movement: x is 327 for level 1, whose rows come in
            // leftward, and -313 for level 0.
            frame.origin.x = kRestX - sideOf(direction) * kOffScreen;
            // Row 0 stands at y 8, row 1 at 62, row 2 at 116.
            frame.origin.y = kFirstRowY + kRowPitch * static_cast<double>(i);
            row->setFrame(frame);
            row->setAnimationState(0);
        });
        view->addSubview(row);
        cascadeRow(row, static_cast<int>(i), direction);
    }
    view->setContentSize({ 320, kContentRowHeight * static_cast<double>(entries.size()) });
}

// Chains three animations, each started by the completion of the one before. The closures hold the
// row but not the chart, so the chain can outlast the chart. Into level 1 a row slides from 327 to
// 2 and settles at 7; into level 0 it goes from -313 to 12, then 7.
void KxBarChart::cascadeRow(const std::shared_ptr<KxBarChartItem>& row, int index, int direction)
{
    const double side = sideOf(direction);
    // Each phase sets the row's absolute place; a row taken away meanwhile goes no further.
    auto moveTo = [row](double x) {
        auto frame = row->frame();
        frame.origin.x = x;
        row->setFrame(frame);
    };
    ui::View::animateWithDuration(
        kSlideSeconds, kRowDelaySeconds * index, ui::AnimationOption::CurveEaseOut, [moveTo, side] { moveTo(kRestX + side * kOvershoot); },
        [row, moveTo](bool) {
            if (!row->superview())
                return;
            ui::View::animateWithDuration(
                kSettleSeconds, 0, ui::AnimationOption::CurveEaseInOut | ui::AnimationOption::AllowUserInteraction,
                [moveTo] { moveTo(kRestX); },
                [row](bool) {
                    if (!row->superview())
                        return;
                    ui::View::animateWithDuration(kGrowSeconds, [row] { row->setAnimationState(1); });
                });
        });
}

// Subviews keep the order in which createLevel added them, so the result runs from largest to
// smallest. Subviews of other kinds are passed over, and an unknown level gives an empty list.
std::vector<std::shared_ptr<KxBarChartItem>> KxBarChart::rows(int level) const
{
    std::vector<std::shared_ptr<KxBarChartItem>> result;
    if (!levelExists(level))
        return result;
    for (const auto& subview : m_levelViews[static_cast<std::size_t>(level)]->subviews())
        if (auto row = std::dynamic_pointer_cast<KxBarChartItem>(subview))
            result.push_back(row);
    return result;
}

void KxBarChart::playClick(int click) const
{
    const auto& sound = click == 1 ? m_clickSoundSecondary : m_clickSound;
    if (sound)
        sound->play();
}

// Command 0 is the drill-down and clicks even without a delegate; command 1 asks for the
// transactions silently. Other commands do nothing.
void KxBarChart::barChartItemDidPressItemCommand(KxBarChartItem& item, int command)
{
    // The delegate may change levels, which lets this row go.
    auto protector = sharedFromThis();
    auto category = item.category();
    auto target = m_delegate.lock();
    if (command == 0) {
        // A category without a parent gets the secondary click; a sub-category or a missing
        // category gets the primary one.
        const bool topLevel = category && !category->parentCategory();
        playClick(topLevel ? 1 : 0);
        if (target)
            target->barChartDidPressDrillDownOnCategory(*this, category);
    } else if (command == 1) {
        if (target)
            target->barChartDidPressTransactionButtonOnCategory(*this, category);
    }
}

// The marked row may live on in an animation after its level was rebuilt, so being alive is not
// enough: it must be found among the shown rows.
std::shared_ptr<KxBarChartItem> KxBarChart::keyboardRow() const
{
    auto row = m_keyboardRow.lock();
    auto shown = rows(m_intCurrentLevel);
    return std::find(shown.begin(), shown.end(), row) != shown.end() ? row : nullptr;
}

// Returns true when the key was used. False, for an empty level, Return without a marked row or an
// unknown key, leaves the mark unchanged.
bool KxBarChart::moveThroughRowsFromKeyboard(ui::Key key)
{
    auto shown = rows(m_intCurrentLevel);
    if (shown.empty())
        return false;
    auto marked = keyboardRow();
    if (key == ui::Key::Return) {
        if (!marked)
            return false;
        marked->btnDrillDownPressed();
        return true;
    }
    const auto last = static_cast<std::ptrdiff_t>(shown.size()) - 1;
    // Signed, so that -1 can mean no mark and a step may pass either end before the clamp below.
    // Without a mark, Up starts at the last row and Down at the first.
    const std::ptrdiff_t at = marked ? std::find(shown.begin(), shown.end(), marked) - shown.begin() : -1;
    const auto& levelView = m_levelViews[static_cast<std::size_t>(m_intCurrentLevel)];
    // One row less than fits, so a page keeps a row in common: 300 points hold 5 rows and move by
    // 4. Never below 1, or the key would do nothing in a low view.
    const auto page = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(levelView->bounds().height() / kRowPitch) - 1);
    std::ptrdiff_t next = 0;
    switch (key) {
    case ui::Key::Up:
    case ui::Key::PageUp:
        next = at < 0 ? last : at - (key == ui::Key::Up ? 1 : page);
        break;
    case ui::Key::Down:
    case ui::Key::PageDown:
        next = at < 0 ? 0 : at + (key == ui::Key::Down ? 1 : page);
        break;
    case ui::Key::Home:
        next = 0;
        break;
    case ui::Key::End:
        next = last;
        break;
    default:
        return false;
    }
    // At row 1, a page of 4 upward gives -3, which becomes row 0.
    const auto& row = shown[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(next, 0, last))];
    // Unmarked first: at either end the old and new row can be the same, and it must finish
    // marked.
    if (marked)
        marked->setKeyboardMarked(false);
    row->setKeyboardMarked(true);
    m_keyboardRow = row;
    levelView->scrollRectToVisible(row->frame(), false);
    return true;
}

void KxBarChart::assertInvariants() const
{
    VERIFY(levelExists(m_intCurrentLevel), "the chart shows a level that does not exist");
    // Each slot of a level holds one row: a row built twice would share its slot.
    for (int level = 0; level < kNumberOfLevels; ++level) {
        std::vector<double> slots;
        for (const auto& row : rows(level))
            slots.push_back(row->frame().y());
        std::sort(slots.begin(), slots.end());
        // Equal slots compare exactly because each y comes from the same formula in createLevel,
        // and the animations here change only x. Sorting first brings duplicates side by side.
        VERIFY(std::adjacent_find(slots.begin(), slots.end()) == slots.end(), "two rows of a level share a slot");
    }
}
