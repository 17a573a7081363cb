#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <uikit/IndexPath.h>

namespace ui {

enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };

// The changes a table collects between beginUpdates and the outermost endUpdates, in the order
// they were announced. Deletes, reloads and move origins name rows and sections as they were
// before the batch; inserts and move targets name them as they are after it.
struct TableViewUpdateBatch {
    std::vector<std::pair<int, TableViewRowAnimation>> insertedSections;
    std::vector<std::pair<int, TableViewRowAnimation>> deletedSections;
    std::vector<std::pair<int, TableViewRowAnimation>> reloadedSections;
    std::vector<std::pair<int, int>> movedSections;
    std::vector<std::pair<IndexPath, TableViewRowAnimation>> insertedRows;
    std::vector<std::pair<IndexPath, TableViewRowAnimation>> deletedRows;
    std::vector<std::pair<IndexPath, TableViewRowAnimation>> reloadedRows;
    std::vector<std::pair<IndexPath, IndexPath>> movedRows;

    [[nodiscard]] bool empty() const;
};

// Where every row and section of a table goes in one batch of updates: a value computed from the
// row counts before the batch, the batch and the row counts the data source gives after it,
// without touching a view. TableView applies it to its cells, headers and selection and builds
// the update animation from it; tests check it case by case without a window.
//
// Terms: an old section or row is one from before the batch, a new one from after it. An old row
// "survives" when a new row continues it: its cell stays and slides to the new place. A new row
// "arrives" when it continues no old row: it was inserted, it is a reloaded row's fresh copy, or
// its whole section was inserted or reloaded. An old row that no new row continues "leaves".
//
// How new sections and rows find their old ones: inserted sections and move targets take their
// announced places; the remaining new sections are filled, in order, from the old sections that
// were neither deleted nor moved away. Within a new section that continues an old one, inserted
// rows and move targets take their places and the remaining rows are filled, in order, from the
// old rows of that section that were neither deleted nor moved away. A reloaded row keeps its
// place in this filling but arrives anew; a reloaded section arrives anew with all its rows.
//
// Invariants of a plan that does not fall back to a reload:
//  1. Every new section continues exactly one old section or was inserted, and every old section
//     that was neither deleted nor moved away is continued by exactly one new section.
//  2. In every new section that continues an old one and is not reloaded, the filling uses up
//     that old section's remaining rows exactly: none is left over and none is missing.
//  3. Every old row that a new row continues existed before the batch, and every insert or move
//     target in such a section lies within its new rows.
//  4. newIndexPathOf(old) is a new row whose oldIndexPathOf is that old row; it is defined for
//     every old row some new row continues (the first, should a batch move one row twice).
//     newSectionOf is defined exactly for the old sections continued and not reloaded.
// A batch that cannot keep 1-3 (counts that do not add up with the changes announced, a change
// naming a section or a moved row that is not there) gives a plan that reloadsInstead(): the
// platform raises an inconsistency exception there and the application ends; a table shows what
// the data source has instead. Nothing else about such a plan is meaningful.
class TableViewUpdatePlan {
public:
    [[nodiscard]] static TableViewUpdatePlan make(const std::vector<std::size_t>& oldRowCounts, const TableViewUpdateBatch& batch,
        const std::vector<std::size_t>& newRowCounts);

    [[nodiscard]] bool reloadsInstead() const { return m_reloadsInstead; }

    // The new section an old section's header and footer views move to; nullopt for a deleted,
    // reloaded or out-of-range old section.
    [[nodiscard]] std::optional<std::size_t> newSectionOf(std::size_t oldSection) const;

    // The new place of a surviving old row; nullopt for one that leaves (or that never existed).
    [[nodiscard]] std::optional<IndexPath> newIndexPathOf(const IndexPath& oldPath) const;
    // The old row a new row continues; nullopt for one that arrives.
    [[nodiscard]] std::optional<IndexPath> oldIndexPathOf(const IndexPath& newPath) const;

    // How an old row that leaves goes: its delete or reload animation, else its section's.
    [[nodiscard]] TableViewRowAnimation leavingAnimation(const IndexPath& oldPath) const;
    // How a new row that arrives comes: its insert animation, its section's, or its reload's.
    [[nodiscard]] TableViewRowAnimation arrivingAnimation(const IndexPath& newPath) const;

    // The whole plan as text, for tests: "reload", or one line per new section,
    // "S1<-S0: 0.0 +Top 0.2" (continues old section 0; rows 0 and 2 continue old 0.0 and 0.2, row 1
    // arrives by Top), "S2 new Fade: +Fade" or "S0 reloads S0: +Fade +Fade", then
    // "leave: 0.1 Left, 1.0 Fade" for the old rows that leave.
    [[nodiscard]] std::string describe() const;

    // Checks invariants 1-4 (debug and sanitizer builds run it on every plan made).
    void assertInvariants() const;

private:
    [[nodiscard]] static TableViewUpdatePlan reload();
    [[nodiscard]] bool fillSections();
    [[nodiscard]] bool fillRows(std::size_t newSection);
    void findDestinations();

    bool m_reloadsInstead { false };
    std::vector<std::size_t> m_oldRowCounts;
    std::vector<std::size_t> m_newRowCounts;
    // Per new section, the old one it continues (nullopt: inserted); per new row of a continued
    // section, the old row it is filled from (also for a reloaded row, which still arrives).
    std::vector<std::optional<std::size_t>> m_oldSectionOfNew;
    std::vector<std::vector<std::optional<IndexPath>>> m_sources;
    // The inverse, per old section and row, for the surviving ones.
    std::vector<std::optional<std::size_t>> m_newSectionOfOld;
    std::vector<std::vector<std::optional<IndexPath>>> m_destinations;
    // The batch's changes by index; a change announced twice keeps its last animation.
    std::map<std::size_t, TableViewRowAnimation> m_deletedSections;
    std::map<std::size_t, TableViewRowAnimation> m_reloadedSections;
    std::map<std::size_t, TableViewRowAnimation> m_insertedSections;
    std::set<std::size_t> m_movedAwaySections;
    std::map<std::size_t, std::size_t> m_sectionMoveTargets; // new -> old
    std::map<IndexPath, TableViewRowAnimation> m_deletedRows;
    std::map<IndexPath, TableViewRowAnimation> m_reloadedRows;
    std::map<IndexPath, TableViewRowAnimation> m_insertedRows;
    std::set<IndexPath> m_movedAwayRows;
    std::map<IndexPath, IndexPath> m_rowMoveTargets; // new -> old
};

} // namespace ui
