#pragma once

#include <data/Period.h>
#include <foundation/Date.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class DataAccess;

// The figures of the landscape trend report, apart from any view: the list of accounting-month
// periods, one period's completed figures (totals, counts, balance, per-day averages and the
// expense breakdown by category), the chart's scale and the normalised curve points.
//
// Threads: the period list and a period's figures are read on a worker thread through a
// DataAccess bound to that thread's own context. A worker never writes a Period that the main
// thread holds: it fills fresh objects from the dates it was given, and the main thread swaps
// them into its list (DetailRequest / computeDetail / applyDetail). Period objects hold only
// dates, numbers and strings, so they may cross threads once their writer lets them go.
namespace report {

// "highest" and "lowest" of the chart: highest is never below 0, lowest never above 0.
struct Scale {
    double highest { 0 };
    double lowest { 0 };
};

// What a curve shows of each period.
enum class PointType { Expenses = 0, Income = 1, Balance = 2 };

// The dates of one period, copied on the main thread for a worker.
struct PeriodRange {
    ns::Date fromDate;
    ns::Date toDate;
};

// A tapped period as the main thread hands it to a worker: its place in the list and the dates
// of it and of the period before it (none for the first).
struct DetailRequest {
    std::size_t index { 0 };
    PeriodRange period;
    std::optional<PeriodRange> previous;
};

// A worker's answer: fresh, completed periods for the request's index and the one before.
struct DetailResult {
    std::size_t index { 0 };
    std::shared_ptr<Period> period;
    std::shared_ptr<Period> previous;
};

// Worker: the periods of the selected accounts, oldest first; nullopt without transactions, when
// the first or last has no date, or for a span beyond what the data layer lists.
[[nodiscard]] std::optional<std::vector<std::shared_ptr<Period>>> collectPeriods(DataAccess& data);

// Worker: a new period over the range, completed from the store. Transfers count in neither sum;
// expenses filed directly on a parent category count in the total but in no category entry. The
// per-day averages divide by the range's calendar days (28 to 31 for a month). With
// "rolloverBalance" the balance is the selected accounts' running balance up to the end of the
// range, initial balances included; otherwise income minus expenses. When the transactions
// cannot be read the totals stay empty and the rest is 0.
[[nodiscard]] std::shared_ptr<Period> populatePeriod(DataAccess& data, const PeriodRange& range);

// Main thread: the request for the period at `index`; nullopt when the index is outside the list
// or the period has no dates.
[[nodiscard]] std::optional<DetailRequest> detailRequest(const std::vector<std::shared_ptr<Period>>& periods, std::size_t index);

// Worker: the fresh periods of a request.
[[nodiscard]] DetailResult computeDetail(DataAccess& data, const DetailRequest& request);

// Main thread: puts the result's periods in place of the list's ones, found by index (the dates
// must still match; a result for a list that changed is ignored). Returns whether it was applied.
bool applyDetail(std::vector<std::shared_ptr<Period>>& periods, const DetailResult& result);

// The largest and smallest of every period's expenses, income and income - expenses (empty
// totals as 0), starting from 0; nullopt for no list.
[[nodiscard]] std::optional<Scale> getHighestAndLowest(const std::optional<std::vector<std::shared_ptr<Period>>>& periods);

// One point per period: its expenses, income or income - expenses divided by the unrounded
// highest amount. nullopt for no list, when the highest amount is 0 (no income or expense at all:
// no curve rather than 0 / 0) or when every point is 0.
[[nodiscard]] std::optional<std::vector<double>> generatePointsFromData(const std::optional<std::vector<std::shared_ptr<Period>>>& periods,
    PointType type);

} // namespace report
