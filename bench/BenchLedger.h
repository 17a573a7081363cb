#pragma once

// The ledger the data-layer benchmarks fill their stores with: transactions spread evenly over
// ten years (2016-2025), every 31st a transfer to the next account, the others on the accounts
// and sub-categories in turn. One spread for every program, so that their figures compare.

#include "BenchDates.h"

#include <string>

namespace bench {

inline std::string transactionTitle(int i)
{
    static const char* const kTitles[] = { "Matbutik", "Bensin", "Hyra", "Kaffe", "Lunch", "Apotek", "Hemmat", "Kläder", "Biljett",
        "Elräkning", "Kakor", "Kalas", "Bio", "Parkering", "Försäkring" };
    return std::string(kTitles[(i * 7) % 15]) + " " + std::to_string(i % 211);
}

inline double transactionAmount(int i) { return 5.0 + (i * 37LL) % 4000 / 3.0; }

inline bool isTransfer(int i) { return i % 31 == 0; }

} // namespace bench
