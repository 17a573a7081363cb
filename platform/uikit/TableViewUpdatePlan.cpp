/*
 * Works out which old section and row each new one continues, from the row counts on both sides of
 * a batch and the changes announced. make() indexes the changes, then runs three steps that build
 * on each other: sections are paired, rows are paired inside those sections, and the result is
 * inverted so it can be asked in both directions. When a step finds that counts and changes
 * disagree, the half-built plan is dropped for one that only says to reload. The queries and the
 * text form read the finished tables and change nothing.
 */
#include <uikit/TableViewUpdatePlan.h>

#include <sstream>

#include <foundation/Verify.h>

namespace ui {

namespace {

[[nodiscard]] const char* animationName(TableViewRowAnimation animation)
{
    // There is no default case, so a compiler that checks enum switches can point here when an
    // enumerator is added. The "?" below is reached by a value outside the enum.
    switch (animation) {
    case TableViewRowAnimation::Fade:
        return "Fade";
    case TableViewRowAnimation::Right:
        return "Right";
    case TableViewRowAnimation::Left:
        return "Left";
    case TableViewRowAnimation::Top:
        return "Top";
    case TableViewRowAnimation::Bottom:
        return "Bottom";
    case TableViewRowAnimation::None:
        return "None";
    case TableViewRowAnimation::Middle:
        return "Middle";
    case TableViewRowAnimation::Automatic:
        return "Automatic";
    }
    return "?";
}

// Returns an optional rather than a default animation, so the callers can tell "not announced"
// from Fade and go on to their next lookup.
template<typename Key>
[[nodiscard]] std::optional<TableViewRowAnimation> find(const std::map<Key, TableViewRowAnimation>& animations, const Key& key)
{
    auto it = animations.find(key);
    if (it == animations.end())
        return std::nullopt;
    return it->second;
}

} // namespace

bool TableViewUpdateBatch::empty() const
{
    return insertedSections.empty() && deletedSections.empty() && reloadedSections.empty() && movedSections.empty() && insertedRows.empty()
        && deletedRows.empty() && reloadedRows.empty() && movedRows.empty();
}

TableViewUpdatePlan TableViewUpdatePlan::make(const std::vector<std::size_t>& oldRowCounts, const TableViewUpdateBatch& batch,
    const std::vector<std::size_t>& newRowCounts)
{
    TableViewUpdatePlan plan;
    plan.m_oldRowCounts = oldRowCounts;
    plan.m_newRowCounts = newRowCounts;
    const std::size_t oldCount = oldRowCounts.size();
    const std::size_t newCount = newRowCounts.size();

    // Deletes name old sections, so they are checked against the old count: with 3 old sections, 0
    // to 2 pass and 3 gives a reload. The sign is tested before the cast to an unsigned type.
    for (auto [s, animation] : batch.deletedSections) {
        if (s < 0 || static_cast<std::size_t>(s) >= oldCount)
            return reload();
        plan.m_deletedSections[static_cast<std::size_t>(s)] = animation;
    }
    // A reload of a section that is not there is ignored, as a reload of a row that is not there.
    for (auto [s, animation] : batch.reloadedSections) {
        if (s >= 0 && static_cast<std::size_t>(s) < oldCount)
            plan.m_reloadedSections[static_cast<std::size_t>(s)] = animation;
    }
    // Inserts name places after the batch, so the new count is the limit: going from 2 sections to
    // 3, an insert at 2 is valid although no old section 2 existed.
    for (auto [s, animation] : batch.insertedSections) {
        if (s < 0 || static_cast<std::size_t>(s) >= newCount)
            return reload();
        plan.m_insertedSections[static_cast<std::size_t>(s)] = animation;
    }
    // The origin is checked against the old count and the target against the new one. If two moves
    // name the same target, the later one fills it, but both origins count as moved away.
    for (auto [from, to] : batch.movedSections) {
        if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= oldCount || static_cast<std::size_t>(to) >= newCount)
            return reload();
        plan.m_movedAwaySections.insert(static_cast<std::size_t>(from));
        plan.m_sectionMoveTargets[static_cast<std::size_t>(to)] = static_cast<std::size_t>(from);
    }
    // Row deletes and reloads are stored unchecked, because fillRows() looks up old rows that
    // exist and a path outside them matches none. Deleting row 5 of 3 removes nothing; the plan
    // then falls back to a reload if the new count assumes that it did.
    for (auto [path, animation] : batch.deletedRows)
        plan.m_deletedRows[path] = animation;
    for (auto [path, animation] : batch.reloadedRows)
        plan.m_reloadedRows[path] = animation;
    for (auto [path, animation] : batch.insertedRows)
        plan.m_insertedRows[path] = animation;
    for (auto [from, to] : batch.movedRows) {
        // The moved row's old place is where its cell slides from: it has to have been there.
        if (from.section >= oldCount || from.row >= oldRowCounts[from.section])
            return reload();
        plan.m_movedAwayRows.insert(from);
        // The target row is checked later, in fillRows(), and just for a section that continues an
        // old one without a reload. If the target lies in an inserted section, it is not used: the
        // old row leaves, and the new one arrives with its section.
        plan.m_rowMoveTargets[to] = from;
    }

    // Sections come first, because fillRows() needs to know which old section each new one draws
    // its rows from.
    if (!plan.fillSections())
        return reload();
    plan.m_sources.resize(newCount);
    for (std::size_t section = 0; section < newCount; ++section) {
        if (!plan.fillRows(section))
            return reload();
    }
    // Runs after all sections are filled, since a moved row may turn up in a different section
    // from the one it left.
    plan.findDestinations();
    if constexpr (ns::kDebugChecks)
        plan.assertInvariants();
    return plan;
}

// Starts from a fresh plan so nothing half-filled gets out. Its tables are empty, so the lookups
// answer nullopt and both animation queries answer Fade.
TableViewUpdatePlan TableViewUpdatePlan::reload()
{
    TableViewUpdatePlan plan;
    plan.m_reloadsInstead = true;
    return plan;
}

// Walks the new sections with a cursor over the old ones. With 3 old sections, 1 deleted and one
// inserted at 0, new 0 stays without an old section, new 1 takes old 0, the cursor skips old 1,
// and new 2 takes old 2. The cursor ends at 3, the old count, so the batch adds up.
bool TableViewUpdatePlan::fillSections()
{
    const std::size_t oldCount = m_oldRowCounts.size();
    const std::size_t newCount = m_newRowCounts.size();
    // A move into the place of an inserted section wins, as it is announced later.
    enum class Slot { Free, Inserted, Moved };
    std::vector<Slot> slots(newCount, Slot::Free);
    m_oldSectionOfNew.assign(newCount, std::nullopt);
    for (const auto& [section, animation] : m_insertedSections)
        slots[section] = Slot::Inserted;
    for (const auto& [to, from] : m_sectionMoveTargets) {
        slots[to] = Slot::Moved;
        m_oldSectionOfNew[to] = from;
    }
    auto gone = [&](std::size_t old) { return m_deletedSections.contains(old) || m_movedAwaySections.contains(old); };
    std::size_t next = 0;
    for (std::size_t section = 0; section < newCount; ++section) {
        if (slots[section] != Slot::Free)
            continue;
        while (next < oldCount && gone(next))
            ++next;
        // More free places than old sections remain: going from 2 sections to 3 with no insert,
        // the third finds the cursor at 2.
        if (next >= oldCount)
            return false;
        m_oldSectionOfNew[section] = next++;
    }
    // Removed sections at the end still have to be stepped over. With 3 old sections and the last
    // one deleted, the loop stops at 2 and this brings the cursor to 3.
    while (next < oldCount && gone(next))
        ++next;
    // A smaller cursor means that an old section was left over, as when 3 sections become 2 with
    // no delete or move announced.
    return next == oldCount;
}

// Fills one new section's rows by the same cursor method as fillSections(). With 3 old rows, row 1
// deleted and a row inserted at 1, new 0 takes old 0, new 1 stays empty and new 2 takes old 2.
// Returns false when rows are missing or left over, or a target lies past the end.
bool TableViewUpdatePlan::fillRows(std::size_t newSection)
{
    const std::size_t rows = m_newRowCounts[newSection];
    auto& sources = m_sources[newSection];
    sources.assign(rows, std::nullopt);
    const auto oldSection = m_oldSectionOfNew[newSection];
    // Inserted and reloaded sections arrive whole: the rows announced in them change nothing.
    if (!oldSection || m_reloadedSections.contains(*oldSection))
        return true;

    // Marks the places already taken. An empty source cannot serve for this, because an inserted
    // row keeps an empty source for good.
    std::vector<char> fixed(rows, 0);
    // Relies on IndexPath ordering by section and then row, which makes one section's inserts a
    // single run starting at its row 0.
    for (auto it = m_insertedRows.lower_bound({ newSection, 0 }); it != m_insertedRows.end() && it->first.section == newSection; ++it) {
        if (it->first.row >= rows)
            return false;
        fixed[it->first.row] = 1;
    }
    // Comes after the inserts, so a place named by both an insert and a move gets the moved row as
    // its source. That source may belong to another old section.
    for (auto it = m_rowMoveTargets.lower_bound({ newSection, 0 }); it != m_rowMoveTargets.end() && it->first.section == newSection; ++it) {
        if (it->first.row >= rows)
            return false;
        fixed[it->first.row] = 1;
        sources[it->first.row] = it->second;
    }
    const std::size_t oldRows = m_oldRowCounts[*oldSection];
    std::size_t next = 0;
    // Steps over old rows that were deleted or moved away. Reloaded rows are not skipped: they
    // keep their place in the count and are told apart later.
    auto skipGone = [&] {
        while (next < oldRows && (m_deletedRows.contains({ *oldSection, next }) || m_movedAwayRows.contains({ *oldSection, next })))
            ++next;
    };
    for (std::size_t row = 0; row < rows; ++row) {
        if (fixed[row])
            continue;
        skipGone();
        if (next >= oldRows)
            return false;
        sources[row] = IndexPath { *oldSection, next++ };
    }
    // Same closing check as for sections: trailing removed rows are passed first, then each old
    // row must have been used.
    skipGone();
    return next == oldRows;
}

// Turns the new-to-old tables around. Entries start empty and are written just for what survives,
// so an entry still empty at the end marks an old row that leaves.
void TableViewUpdatePlan::findDestinations()
{
    m_destinations.resize(m_oldRowCounts.size());
    for (std::size_t section = 0; section < m_oldRowCounts.size(); ++section)
        m_destinations[section].assign(m_oldRowCounts[section], std::nullopt);
    m_newSectionOfOld.assign(m_oldRowCounts.size(), std::nullopt);
    for (std::size_t newSection = 0; newSection < m_sources.size(); ++newSection) {
        if (auto old = m_oldSectionOfNew[newSection]; old && !m_reloadedSections.contains(*old))
            m_newSectionOfOld[*old] = newSection;
        for (std::size_t row = 0; row < m_sources[newSection].size(); ++row) {
            const auto& source = m_sources[newSection][row];
            // A reloaded row has a source but is skipped, which makes its old cell leave while the
            // new one arrives. The indexes below need no range check: make() checked the move
            // origins, and fillRows() stays below the old row count.
            if (!source || m_reloadedRows.contains(*source))
                continue;
            // A row moved to two places survives at the first; the second copy arrives from there.
            auto& destination = m_destinations[source->section][source->row];
            if (!destination)
                destination = IndexPath { newSection, row };
        }
    }
}

void TableViewUpdatePlan::assertInvariants() const
{
    if (m_reloadsInstead)
        return;
    const std::size_t oldCount = m_oldRowCounts.size();
    const std::size_t newCount = m_newRowCounts.size();
    VERIFY(m_oldSectionOfNew.size() == newCount && m_sources.size() == newCount, "a plan has a place for every new section");
    auto sectionGone = [&](std::size_t old) { return m_deletedSections.contains(old) || m_movedAwaySections.contains(old); };
    auto rowGone = [&](const IndexPath& old) { return m_deletedRows.contains(old) || m_movedAwayRows.contains(old); };
    // Counts continuations made by filling, not by moves. A section moved away is therefore
    // expected at 0, like a deleted one, and any other at 1.
    std::vector<int> continuedBy(oldCount, 0);
    for (std::size_t section = 0; section < newCount; ++section) {
        const auto& old = m_oldSectionOfNew[section];
        VERIFY(!old || *old < oldCount, "1: a new section continues an old section that was there");
        if (old && !m_sectionMoveTargets.contains(section))
            ++continuedBy[*old];
        VERIFY(m_sources[section].size() == m_newRowCounts[section], "a plan has a place for every new row");
        std::vector<IndexPath> filled;
        for (const auto& source : m_sources[section]) {
            if (!source)
                continue;
            VERIFY(source->section < oldCount && source->row < m_oldRowCounts[source->section],
                "3: a new row continues an old row that was there");
            // Rows moved in are left out of the comparison, because their origins count as gone.
            // With old row 1 of 3 deleted, both lists must read 0, 2 in that order.
            if (!rowGone(*source))
                filled.push_back(*source);
        }
        if (!old || m_reloadedSections.contains(*old))
            continue;
        std::vector<IndexPath> remaining;
        for (std::size_t row = 0; row < m_oldRowCounts[*old]; ++row) {
            if (!rowGone({ *old, row }))
                remaining.emplace_back(*old, row);
        }
        VERIFY(filled == remaining, "2: a continued section is filled with exactly the old rows that remain, in order");
    }
    for (std::size_t old = 0; old < oldCount; ++old) {
        VERIFY(continuedBy[old] == (sectionGone(old) ? 0 : 1), "1: every remaining old section is continued exactly once");
        // Round trip: following a surviving row to its new place and back has to end at the same
        // old row.
        for (std::size_t row = 0; row < m_oldRowCounts[old]; ++row) {
            if (auto to = newIndexPathOf({ old, row }))
                VERIFY(oldIndexPathOf(*to) == IndexPath(old, row), "4: a surviving row's new place names it back");
        }
        if (auto to = newSectionOf(old))
            VERIFY(m_oldSectionOfNew[*to] == old && !m_reloadedSections.contains(old), "4: headers follow a section that is continued");
    }
}

std::optional<std::size_t> TableViewUpdatePlan::newSectionOf(std::size_t oldSection) const
{
    return oldSection < m_newSectionOfOld.size() ? m_newSectionOfOld[oldSection] : std::nullopt;
}

// The section is tested before its inner list is indexed. On a plan that reloads instead, the
// lists are empty and the answer is nullopt for any path.
std::optional<IndexPath> TableViewUpdatePlan::newIndexPathOf(const IndexPath& oldPath) const
{
    if (oldPath.section >= m_destinations.size() || oldPath.row >= m_destinations[oldPath.section].size())
        return std::nullopt;
    return m_destinations[oldPath.section][oldPath.row];
}

std::optional<IndexPath> TableViewUpdatePlan::oldIndexPathOf(const IndexPath& newPath) const
{
    if (newPath.section >= m_sources.size() || newPath.row >= m_sources[newPath.section].size())
        return std::nullopt;
    const auto& source = m_sources[newPath.section][newPath.row];
    // m_sources still names the old row of a reloaded one. Hiding it here is what makes the row
    // count as arriving.
    if (!source || m_reloadedRows.contains(*source))
        return std::nullopt;
    return source;
}

// The row's own change goes before its section's, and a delete before a reload. A row can leave
// with none of these, for example when it was moved into an inserted section; it then fades.
TableViewRowAnimation TableViewUpdatePlan::leavingAnimation(const IndexPath& oldPath) const
{
    if (auto animation = find(m_deletedRows, oldPath))
        return *animation;
    if (auto animation = find(m_reloadedRows, oldPath))
        return *animation;
    if (auto animation = find(m_deletedSections, oldPath.section))
        return *animation;
    if (auto animation = find(m_reloadedSections, oldPath.section))
        return *animation;
    return TableViewRowAnimation::Fade;
}

TableViewRowAnimation TableViewUpdatePlan::arrivingAnimation(const IndexPath& newPath) const
{
    if (auto animation = find(m_insertedRows, newPath))
        return *animation;
    if (newPath.section < m_oldSectionOfNew.size()) {
        // A new section with an old one can take its animation from a reload, not from an insert,
        // even if an insert was announced at the same place and a move took it.
        if (auto old = m_oldSectionOfNew[newPath.section]) {
            if (auto animation = find(m_reloadedSections, *old))
                return *animation;
        } else if (auto animation = find(m_insertedSections, newPath.section)) {
            return *animation;
        }
    }
    if (newPath.section < m_sources.size() && newPath.row < m_sources[newPath.section].size()) {
        // Reads m_sources directly, because oldIndexPathOf() answers nullopt for exactly the
        // reloaded rows wanted here.
        if (const auto& source = m_sources[newPath.section][newPath.row]) {
            if (auto animation = find(m_reloadedRows, *source))
                return *animation;
        }
    }
    return TableViewRowAnimation::Fade;
}

std::string TableViewUpdatePlan::describe() const
{
    if (m_reloadsInstead)
        return "reload";
    std::ostringstream out;
    auto path = [&out](const IndexPath& p) { out << p.section << "." << p.row; };
    for (std::size_t section = 0; section < m_sources.size(); ++section) {
        const auto& old = m_oldSectionOfNew[section];
        out << "S" << section;
        if (!old)
            out << " new " << animationName(find(m_insertedSections, section).value_or(TableViewRowAnimation::Fade));
        else if (m_reloadedSections.contains(*old))
            out << " reloads S" << *old;
        else
            out << "<-S" << *old;
        out << ":";
        for (std::size_t row = 0; row < m_sources[section].size(); ++row) {
            out << " ";
            // A reloaded row has no old path by this query, so it is printed as an arrival, such
            // as "+Fade".
            if (auto source = oldIndexPathOf({ section, row }))
                path(*source);
            else
                out << "+" << animationName(arrivingAnimation({ section, row }));
        }
        out << "\n";
    }
    // Doubles as the heading: the first leaving row prints "leave: " and later ones print ", ". If
    // no row leaves, the heading does not appear.
    const char* separator = "leave: ";
    for (std::size_t section = 0; section < m_destinations.size(); ++section) {
        for (std::size_t row = 0; row < m_destinations[section].size(); ++row) {
            if (m_destinations[section][row])
                continue;
            out << separator;
            path({ section, row });
            out << " " << animationName(leavingAnimation({ section, row }));
            separator = ", ";
        }
    }
    std::string text = out.str();
    // Drops the last section's line break when no "leave" line follows it.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace ui
