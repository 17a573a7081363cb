#pragma once

#include <foundation/Value.h>

#include <optional>

// The cloud credentials record in the keychain: one generic-password item whose service is
// "<bundle identifier>.dropbox.auth" and whose data is the record dictionary (as JSON).
// Class methods only; main thread.
class DBKeychain {
public:
    // The record, or std::nullopt when there is none or it cannot be read (a read failure other
    // than "not found" is logged).
    [[nodiscard]] static std::optional<ns::Value::Dictionary> credentials();
    // Updates the item when there is one and adds it otherwise, so that an item whose data
    // cannot be read is still replaced. Failures are logged.
    static void setCredentials(const ns::Value::Dictionary& record);
    // Deletes the item; any failure, "not found" included, is logged.
    static void deleteCredentials();

private:
    [[nodiscard]] static ns::Value::Dictionary baseQuery();
};
