#pragma once

// The names of the application's own notifications on the default center, one constant each so
// that a poster and its observers cannot drift apart. The strings are what observers outside this
// tree (the script driver, tests) match on: never change them.
namespace notification_names {

// The store was refreshed from the cloud; sender: the application delegate.
inline constexpr const char* kCloudRefresh = "iCloudRefresh";
// The application is leaving the foreground or the report takes over: end text editing now.
inline constexpr const char* kResignActive = "resignactive";
// The figures behind the overview changed (a save, a currency switch, a restore).
inline constexpr const char* kRefreshOverview = "refreshoverview";
// Ask the shell to run the recurring worker.
inline constexpr const char* kPerformRecurring = "performrecurring";
// Ask the shell to recalculate every account's balance (userInfo is not read).
inline constexpr const char* kPerformBalanceCalculation = "performbalancecalculation";
// A backup replaced the store's file: the shell rebuilds the store stack.
inline constexpr const char* kDatabaseRestore = "databaserestore";
// The store's content was replaced as a whole: the overview refreshes.
inline constexpr const char* kDatabaseReset = "databasereset";
// Transactions were deleted behind the lists' backs: they fetch again.
inline constexpr const char* kTransactionRefresh = "transactionrefresh";
// Accounts were added, removed, or the account selection changed.
inline constexpr const char* kAccountsChanged = "accountschanged";

} // namespace notification_names
