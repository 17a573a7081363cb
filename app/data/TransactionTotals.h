#pragma once

#include <foundation/Date.h>
#include <foundation/Error.h>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;

namespace cd {
class PersistentStoreCoordinator;
struct RowsDeletion;
} // namespace cd

// Running totals of the transactions, kept in the store beside them so that a balance from the
// very beginning, or a month of the period list, costs what a few hundred small rows cost
// instead of what every earlier transaction costs.
//
// Design
//  Terms: a bucket is a span [b * w, (b + 1) * w) of whole seconds of the store's dates, for the
//  widths of kWidths (an hour, a day, 32 days, 512 days; each a multiple of the one before, so
//  that buckets nest). The totals table holds, per width, bucket, from-account, to-account and
//  kind (the category's type, 0 when the category or its type is missing), the amount and the
//  count of the transactions in it.
//  Invariant: for every width, the table holds exactly the grouped sums of the transactions
//  with a numeric date, each under the current type of its category. Triggers on the
//  transaction and category tables keep it inside the transaction of every write, whatever
//  writes (a save, a cascade, an import, another program): a transaction's insert, delete or
//  change of date, amount, accounts or category moves its amount; a category's insert, delete
//  or change of type moves the amounts of its transactions between kinds. The reset of every
//  transaction empties the table itself, in its own transaction, instead of a trigger per row
//  (prepareDeletionOfEveryTransaction).
//  Version: the table and triggers carry the version in their names (kVersionPrefix). ensure()
//  finds a store without them, with another version, or whose triggers a migration dropped,
//  and rebuilds them in one transaction; until then the queries answer nullopt and callers sum
//  the transactions themselves.
//  Queries: a range [from, to] is covered by the widest buckets that fit inside it, then
//  narrower ones at its ends, and the transactions themselves for what remains at either end
//  (under an hour, found by the date index); one prepared statement per shape of range reads
//  both, and the rows are summed by kind here.
// Used on whatever thread the caller's context runs; every call takes the coordinator's lock.
class TransactionTotals {
public:
    // The sums of one kind (category type; 0 for none) in a range.
    struct KindSum {
        int kind { 0 };
        double amount { 0 };
        std::int64_t count { 0 };
    };
    // Which transactions count: those booked on (from) one of the accounts, those going to one,
    // or those touching one either way (each counted once). Accounts are store keys.
    enum class Side { From, To, Either };
    struct Selection {
        Side side { Side::Either };
        std::vector<std::int64_t> accountKeys;
    };

    // Makes or rebuilds the totals when the store lacks those of this version; one transaction.
    // Fails, naming it, when the store lacks a column the totals read.
    static ns::Status ensure(cd::PersistentStoreCoordinator& coordinator);
    // Gives a deletion of every transaction at once (cd::RowsDeletion, on the store's connection
    // in its transaction) its two hooks, as one pair: before the rows go, complete totals of this
    // version are emptied and the transactions' delete trigger set aside, for it would write a row
    // per width for each deleted transaction; after, the trigger set aside is made again, and
    // only then. The invariant holds at the commit, and a rollback brings back both. Totals that
    // are missing or incomplete are left as they are, for ensure() to rebuild.
    static void prepareDeletionOfEveryTransaction(cd::RowsDeletion& deletion);
    // Whether the store holds complete totals of this version.
    [[nodiscard]] static bool isPresent(cd::PersistentStoreCoordinator& coordinator);
    // Removes the totals and their triggers (a store handed to a program that cannot keep them,
    // and tests of the rebuild).
    static ns::Status drop(cd::PersistentStoreCoordinator& coordinator);

    // Sums by kind of the selected transactions dated in [fromDate, toDate] (no from-date: from
    // the beginning), as the committed store holds them. nullopt without totals or when the
    // query fails (logged: the totals are there but cannot be read); the caller then sums the
    // transactions.
    [[nodiscard]] static std::optional<std::vector<KindSum>> sums(cd::PersistentStoreCoordinator& coordinator, const Selection& selection,
        std::optional<ns::Date> fromDate, ns::Date toDate);

    // The pieces a range is summed from (exposed for tests): bucket ranges per width, and the
    // date ranges read from the transactions themselves.
    struct BucketRange {
        std::int64_t width { 0 };
        std::optional<std::int64_t> first; // none: from the first bucket
        std::int64_t last { 0 };
    };
    struct DateRange {
        double from { 0 };
        double to { 0 };
        bool includesTo { false };
    };
    struct Plan {
        std::vector<BucketRange> buckets;
        std::vector<DateRange> dates;
    };
    [[nodiscard]] static Plan plan(std::optional<double> fromSeconds, double toSeconds);

    static constexpr std::int64_t kWidths[] = { 3600, 86400, 86400 * 32, 86400 * 512 };
};
