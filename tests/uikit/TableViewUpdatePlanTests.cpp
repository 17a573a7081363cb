/*
 * Runs TableViewUpdatePlan::make over tables of cases and compares the text of describe() with
 * what each case expects. Every case gives the row counts before the batch, the batch itself and
 * the row counts after it. Batches that agree with both counts must map rows and sections, and the
 * row map is then checked in both directions. Batches that disagree must give a plan that reloads.
 * A last test reads the section map on its own through newSectionOf().
 */
#include <uikit/TableViewUpdatePlan.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using ui::IndexPath;
using ui::TableViewUpdateBatch;
using ui::TableViewUpdatePlan;
using Animation = ui::TableViewRowAnimation;

// One row of the case tables in the two table-driven tests below. The name goes to SCOPED_TRACE,
// so a failing expectation tells which case it belongs to.
struct UpdateCase {
    const char* name;
    // The index is the section and the value its row count: { 2, 1, 3 } is three sections. An
    // empty list is a table without sections, which is not the same as { 0 }, one section without
    // rows.
    std::vector<std::size_t> oldRows;
    TableViewUpdateBatch batch;
    // The counts the data source reports once the batch is done. They are given independently of
    // the batch, so a case can make the two contradict each other.
    std::vector<std::size_t> newRows;
    // As TableViewUpdatePlan::describe() writes it.
    const char* plan;
};

// Whatever the batch, the two directions of the row map agree: a surviving old row is continued
// by a new row that names it back, and its place is the first new row that continues it (a row
// moved to two places keeps its cell at the first; the second copy arrives).
void expectRowMapsAgree(const TableViewUpdatePlan& plan, const std::vector<std::size_t>& oldRows, const std::vector<std::size_t>& newRows)
{
    for (std::size_t section = 0; section < oldRows.size(); ++section) {
        for (std::size_t row = 0; row < oldRows[section]; ++row) {
            // Old rows that are deleted or reloaded have no new place, so they give an empty
            // optional and are passed over here. Their absence is checked by the describe() text
            // instead.
            if (auto to = plan.newIndexPathOf({ section, row })) {
                EXPECT_EQ(plan.oldIndexPathOf(*to), (IndexPath { section, row }));
            }
        }
    }
    // Remembers which old rows a new row has already continued. The walk goes up by section and
    // then by row, so the first insert of an old row happens at its lowest new place.
    std::set<IndexPath> continued;
    for (std::size_t section = 0; section < newRows.size(); ++section) {
        for (std::size_t row = 0; row < newRows[section]; ++row) {
            // Arriving rows have no old row and are skipped. For the new rows "0.0 0.1 0.0", row 0
            // inserts 0.0 and is checked, while row 2 names 0.0 again, the insert fails, and no
            // claim is made that the old row maps to it.
            if (auto from = plan.oldIndexPathOf({ section, row }); from && continued.insert(*from).second) {
                EXPECT_EQ(plan.newIndexPathOf(*from), (IndexPath { section, row })) << "old row " << from->section << "." << from->row;
            }
        }
    }
}

TEST(TableViewUpdatePlanTest, EachBatchMapsEveryRowToItsPlace)
{
    // In the plan text "S0<-S1: 1.0 1.1 +Bottom" new section 0 continues old section 1, the
    // numbers are old section and row in new order, and a plus marks an arriving row with its
    // animation. Deletes and move sources count in the old table, inserts and move targets in the
    // new one. So deleting rows 0 and 2 of four leaves 0.1 and 0.3, and with section 0 deleted, an
    // insert at { 0, 2 } lands behind the two rows of old section 1.
    const std::vector<UpdateCase> cases = {
        { "an empty table with nothing to do stays empty", {}, {}, {}, "" },
        { "a batch announcing nothing keeps every row where it is", { 3 }, {}, { 3 }, "S0<-S0: 0.0 0.1 0.2" },
        { "the first rows come into an empty section", { 0 },
            { .insertedRows = { { { 0, 0 }, Animation::Fade }, { { 0, 1 }, Animation::Fade } } }, { 2 }, "S0<-S0: +Fade +Fade" },
        { "an insert at the start pushes every row down", { 3 }, { .insertedRows = { { { 0, 0 }, Animation::Top } } }, { 4 },
            "S0<-S0: +Top 0.0 0.1 0.2" },
        { "an insert in the middle pushes the rows after it down", { 3 }, { .insertedRows = { { { 0, 2 }, Animation::Left } } }, { 4 },
            "S0<-S0: 0.0 0.1 +Left 0.2" },
        { "an insert at the end moves nothing", { 3 }, { .insertedRows = { { { 0, 3 }, Animation::Bottom } } }, { 4 },
            "S0<-S0: 0.0 0.1 0.2 +Bottom" },
        { "deleted rows leave with their own animations and close the gap", { 4 },
            { .deletedRows = { { { 0, 0 }, Animation::Left }, { { 0, 2 }, Animation::Right } } }, { 2 },
            "S0<-S0: 0.1 0.3\nleave: 0.0 Left, 0.2 Right" },
        { "a delete and an insert at one index replace the row", { 2 },
            { .insertedRows = { { { 0, 0 }, Animation::Top } }, .deletedRows = { { { 0, 0 }, Animation::Bottom } } }, { 2 },
            "S0<-S0: +Top 0.1\nleave: 0.0 Bottom" },
        { "a reloaded row keeps its place but leaves and arrives anew", { 3 }, { .reloadedRows = { { { 0, 1 }, Animation::Right } } },
            { 3 }, "S0<-S0: 0.0 +Right 0.2\nleave: 0.1 Right" },
        { "a move to the front shifts the rows it passes", { 4 }, { .movedRows = { { { 0, 3 }, { 0, 0 } } } }, { 4 },
            "S0<-S0: 0.3 0.0 0.1 0.2" },
        { "a move to another section takes the row out of one and into the other", { 2, 2 }, { .movedRows = { { { 0, 0 }, { 1, 2 } } } },
            { 1, 3 }, "S0<-S0: 0.1\nS1<-S1: 1.0 1.1 0.0" },
        { "a row moved to two places survives at the first", { 2 }, { .movedRows = { { { 0, 0 }, { 0, 0 } }, { { 0, 0 }, { 0, 2 } } } },
            { 3 }, "S0<-S0: 0.0 0.1 0.0" },
        { "deletes, an insert, a move and a new section together, as a list regroups", { 5, 2 },
            { .insertedSections = { { 1, Animation::Fade } },
                .insertedRows = { { { 0, 1 }, Animation::Top } },
                .deletedRows = { { { 0, 0 }, Animation::Left }, { { 0, 2 }, Animation::Left } },
                .movedRows = { { { 0, 4 }, { 0, 0 } } } },
            { 4, 1, 2 }, "S0<-S0: 0.4 +Top 0.1 0.3\nS1 new Fade: +Fade\nS2<-S1: 1.0 1.1\nleave: 0.0 Left, 0.2 Left" },
        { "rows announced inside an inserted section arrive with the rows' animation", { 1 },
            { .insertedSections = { { 0, Animation::Top } }, .insertedRows = { { { 0, 1 }, Animation::Right } } }, { 2, 1 },
            "S0 new Top: +Top +Right\nS1<-S0: 0.0" },
        { "a deleted section takes its rows along, with its animation", { 2, 1, 3 }, { .deletedSections = { { 1, Animation::Top } } },
            { 2, 3 }, "S0<-S0: 0.0 0.1\nS1<-S2: 2.0 2.1 2.2\nleave: 1.0 Top" },
        { "a section delete and a row insert name the row after the delete", { 1, 2 },
            { .deletedSections = { { 0, Animation::Fade } }, .insertedRows = { { { 0, 2 }, Animation::Bottom } } }, { 3 },
            "S0<-S1: 1.0 1.1 +Bottom\nleave: 0.0 Fade" },
        { "deleting the last section leaves an empty table", { 2 }, { .deletedSections = { { 0, Animation::Bottom } } }, {},
            "leave: 0.0 Bottom, 0.1 Bottom" },
        { "a reloaded section arrives whole with its new count", { 2, 1 }, { .reloadedSections = { { 0, Animation::Left } } }, { 3, 1 },
            "S0 reloads S0: +Left +Left +Left\nS1<-S1: 1.0\nleave: 0.0 Left, 0.1 Left" },
        { "a reload of a section that is not there is ignored", { 1 }, { .reloadedSections = { { 3, Animation::Left } } }, { 1 },
            "S0<-S0: 0.0" },
        { "a section inserted as the new last one", { 1 }, { .insertedSections = { { 1, Animation::Bottom } } }, { 1, 2 },
            "S0<-S0: 0.0\nS1 new Bottom: +Bottom +Bottom" },
        { "a moved section keeps its rows and the others close up", { 1, 2, 3 }, { .movedSections = { { 2, 0 } } }, { 3, 1, 2 },
            "S0<-S2: 2.0 2.1 2.2\nS1<-S0: 0.0\nS2<-S1: 1.0 1.1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = TableViewUpdatePlan::make(c.oldRows, c.batch, c.newRows);
        // Not an ASSERT, so a wrong text still lets the row maps of the same case be checked, and
        // the later cases run as well.
        EXPECT_EQ(plan.describe(), c.plan);
        expectRowMapsAgree(plan, c.oldRows, c.newRows);
    }
}

TEST(TableViewUpdatePlanTest, BatchesThatDoNotAddUpFallBackToAReload)
{
    // Matching totals are not enough. Inserting at row 9 takes 3 rows to 4 as announced, yet the
    // last new row is 3. A section inserted at index 2 of two new sections is one past the end. A
    // move from the missing row 7 would also make 3 rows into 4 if its source went unchecked.
    // Unlike the reload of a missing section in the table above, which is ignored, deleting a
    // missing section makes the whole plan a reload.
    const std::vector<UpdateCase> cases = {
        { "an insert the data source does not show", { 3 }, { .insertedRows = { { { 0, 3 }, Animation::Fade } } }, { 3 }, "reload" },
        { "one insert announced for two rows added", { 3 }, { .insertedRows = { { { 0, 3 }, Animation::Fade } } }, { 5 }, "reload" },
        { "an insert past the new rows", { 3 }, { .insertedRows = { { { 0, 9 }, Animation::Fade } } }, { 4 }, "reload" },
        { "a delete the data source still shows", { 3 }, { .deletedRows = { { { 0, 1 }, Animation::Fade } } }, { 3 }, "reload" },
        { "a row removed without being announced", { 3 }, {}, { 2 }, "reload" },
        { "a section added without being announced", { 1 }, {}, { 1, 1 }, "reload" },
        { "a section removed without being announced", { 1, 1 }, {}, { 1 }, "reload" },
        { "a deleted section the data source still has", { 1, 1 }, { .deletedSections = { { 1, Animation::Fade } } }, { 1, 1 }, "reload" },
        { "a delete of a section that was never there", { 1 }, { .deletedSections = { { 4, Animation::Fade } } }, { 1 }, "reload" },
        { "an insert of a section past the new ones", { 1 }, { .insertedSections = { { 3, Animation::Fade } } }, { 1, 0 }, "reload" },
        { "an insert of a section at the new count", { 1 }, { .insertedSections = { { 2, Animation::Fade } } }, { 1, 0 }, "reload" },
        { "a section moved past the new ones", { 1, 1 }, { .movedSections = { { 0, 5 } } }, { 1, 1 }, "reload" },
        { "a move target past the new rows", { 3 }, { .movedRows = { { { 0, 0 }, { 0, 5 } } } }, { 3 }, "reload" },
        { "a row moved twice, the second time past the new rows", { 2 },
            { .movedRows = { { { 0, 0 }, { 0, 0 } }, { { 0, 0 }, { 0, 3 } } } }, { 3 }, "reload" },
        // The moved row's cell would slide in from a place that does not exist.
        { "a move from a row that was never there", { 3 }, { .movedRows = { { { 0, 7 }, { 0, 0 } } } }, { 4 }, "reload" },
        { "a move from a section that was never there", { 3 }, { .movedRows = { { { 5, 0 }, { 0, 0 } } } }, { 4 }, "reload" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = TableViewUpdatePlan::make(c.oldRows, c.batch, c.newRows);
        // The flag and the text are checked separately, since a caller acts on the flag while
        // describe() is only its written form.
        EXPECT_TRUE(plan.reloadsInstead());
        EXPECT_EQ(plan.describe(), c.plan);
    }
}

TEST(TableViewUpdatePlanTest, HeadersFollowOnlyTheSectionsThatStay)
{
    // Old sections: 0 deleted, 1 reloaded, 2 moved to the front, 3 stays; a section is inserted.
    TableViewUpdateBatch batch {
        .insertedSections = { { 2, Animation::Fade } },
        .deletedSections = { { 0, Animation::Fade } },
        .reloadedSections = { { 1, Animation::Fade } },
        .movedSections = { { 2, 0 } },
    };
    // The insert takes new section 2 and the move takes new section 0. Old sections 1 and 3 are
    // neither deleted nor moved, so they fill the free places 1 and 3 in order.
    auto plan = TableViewUpdatePlan::make({ 1, 1, 1, 1 }, batch, { 1, 1, 1, 1 });
    // Stops here on a reload, because the section map checked below belongs to a plan that was
    // worked out.
    ASSERT_FALSE(plan.reloadsInstead());
    EXPECT_EQ(plan.describe(), "S0<-S2: 2.0\nS1 reloads S1: +Fade\nS2 new Fade: +Fade\nS3<-S3: 3.0\nleave: 0.0 Fade, 1.0 Fade");
    std::vector<std::optional<std::size_t>> newSections;
    // Runs one past the four old sections, so that an index outside the table is asked for too and
    // must give no section.
    for (std::size_t old = 0; old < 5; ++old)
        newSections.push_back(plan.newSectionOf(old));
    // Old section 1 keeps its index but is reloaded, so it counts as gone just like the deleted
    // section 0. Only 2, now at 0, and 3 have a place.
    EXPECT_EQ(newSections, (std::vector<std::optional<std::size_t>> { std::nullopt, std::nullopt, 0, 3, std::nullopt }));
}

} // namespace
