#pragma once

#include "KxBarChartDelegate.h"
#include "KxBarChartItemDelegate.h"

#include <data/CategoryType.h>
#include <uikit/KeyboardRows.h>
#include <uikit/View.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ExpenseCategory;
class SoundEffect;
namespace ui {
class ScrollView;
}

// The overview's drill-down chart: the bars of two levels (0 the top-level categories of the
// period, 1 the sub-categories of one of them), each level in its own vertical scroll view.
// Showing a level slides the rows on screen out and cascades the level's rows in, each then
// growing its bar; it plays a click when a row's drill-down zone is pressed and reports the
// presses to its delegate (weak). It knows nothing of the store. Main thread.
//
// Design
//  Terms: the entries of a level (category, amount, amount text, type) are what the owner
//  added; its rows are the KxBarChartItem views in its scroll view. A level change is one
//  gotoLevel: a hide of the shown level's rows (0.4 s), then, on its completion, the cascade of
//  the target level's rows:
//
//    phase   rows     start            duration  curve        movement
//    hide    old      0                0.4 s     ease-in      320 pt out, fading to 0
//    slide   row i    0.4 + 0.1 i s    0.3 s     ease-out     from 320 pt off to 5 pt past its place
//    settle  row i    0.7 + 0.1 i s    0.2 s     ease-in-out  back 5 pt
//    grow    row i    0.9 + 0.1 i s    0.3 s     default      the bar from 0 to its length
//
//  Going into level 1 (or reloading it) moves rows to the left, to level 0 to the right.
//  Invariants (assertInvariants):
//   1. intCurrentLevel is 0 or 1 and changes only when a change's hide completes.
//   2. A level's scroll view holds only its rows, each entry's row at most once.
//   3. Only the latest level change builds rows: a change started while an earlier one hides
//      supersedes it (m_changeGeneration), so overlapping changes end on the last requested
//      level with each of its rows once.
class KxBarChart : public ui::View, public KxBarChartItemDelegate, public ui::KeyboardRows {
public:
    static constexpr int kNumberOfLevels = 2;
    // A row's slot: its height and the gap below it; the rows start 8 points down.
    static constexpr double kRowPitch = 54;
    static constexpr double kContentRowHeight = 55;

    struct Entry {
        std::shared_ptr<ExpenseCategory> category;
        double amount { 0 };
        std::string amountLabel;
        CategoryType type { CategoryType::Expense };
    };
    struct Totals {
        double total { 0 };
        double highest { 0 };
    };

    [[nodiscard]] static std::shared_ptr<KxBarChart> initWithFrame(const cg::Rect& frame);
    explicit KxBarChart(const cg::Rect& frame);
    ~KxBarChart() override;

    void setDelegate(std::weak_ptr<KxBarChartDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] std::shared_ptr<KxBarChartDelegate> delegate() const { return m_delegate.lock(); }

    // Appends an entry (amounts of 0 or less, missing amounts and other levels are ignored);
    // shows nothing by itself.
    void addItem(std::shared_ptr<ExpenseCategory> category, CategoryType type, std::optional<double> amount, std::string amountLabel,
        int level);
    // Forgets a level's entries; its rows stay on screen until the level is next hidden.
    void clearLevel(int level);
    // Shows the level from its entries, animated; also reloads the level shown.
    void gotoLevel(int level);
    // 1 plays the secondary click, anything else the primary one.
    void playClick(int click) const;
    [[nodiscard]] static bool levelExists(int level) { return level >= 0 && level < kNumberOfLevels; }

    void barChartItemDidPressItemCommand(KxBarChartItem& item, int command) override;
    // The keyboard's way through the shown level's rows: the arrows, pages, Home and End mark a
    // row (KxBarChartItem::setKeyboardMarked) and scroll it into sight; Return presses its bar,
    // which drills down as a click there does.
    bool moveThroughRowsFromKeyboard(ui::Key key) override;
    // The row the keyboard marked, while it is one of the shown level's rows.
    [[nodiscard]] std::shared_ptr<KxBarChartItem> keyboardRow() const;

    [[nodiscard]] int intCurrentLevel() const { return m_intCurrentLevel; }
    [[nodiscard]] const std::vector<Entry>& entries(int level) const { return m_levels.at(static_cast<std::size_t>(level)); }
    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& levelView(int level) const
    {
        return m_levelViews.at(static_cast<std::size_t>(level));
    }
    [[nodiscard]] std::optional<Totals> levelTotals(int level) const { return m_levelTotals.at(static_cast<std::size_t>(level)); }
    // The rows of a level, top to bottom.
    [[nodiscard]] std::vector<std::shared_ptr<KxBarChartItem>> rows(int level) const;

    [[nodiscard]] std::string className() const override { return "KxBarChart"; }
    void assertInvariants() const;

private:
    void hideLevel(int hide, int show);
    void hideAll(int hide, int show, int direction);
    void finishHide(int hide, int show, int direction);
    void calculateTotalsForLevel(int level);
    void createLevel(int level, int direction);
    static void cascadeRow(const std::shared_ptr<KxBarChartItem>& row, int index, int direction);

    std::weak_ptr<KxBarChartDelegate> m_delegate;
    std::array<std::vector<Entry>, kNumberOfLevels> m_levels;
    std::array<std::shared_ptr<ui::ScrollView>, kNumberOfLevels> m_levelViews;
    std::array<std::optional<Totals>, kNumberOfLevels> m_levelTotals;
    int m_intCurrentLevel { 0 };
    unsigned m_changeGeneration { 0 };
    std::shared_ptr<SoundEffect> m_clickSound;
    std::shared_ptr<SoundEffect> m_clickSoundSecondary;
    std::weak_ptr<KxBarChartItem> m_keyboardRow;
};
