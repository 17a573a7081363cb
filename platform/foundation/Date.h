#pragma once

#include <compare>
#include <string>

namespace ns {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, as a double. Dates carry no time
// zone; calendars and formatters give them one. "Now" comes from ns::Clock, so tests that
// install a virtual clock control every date the system makes.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double kTimeIntervalSince1970 = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : m_seconds(secondsSinceReferenceDate)
    { }

    [[nodiscard]] static Date now();
    [[nodiscard]] static constexpr Date fromUnixTime(double secondsSince1970) { return Date(secondsSince1970 - kTimeIntervalSince1970); }
    [[nodiscard]] static Date distantFuture() { return Date(63113904000.0); }
    [[nodiscard]] static Date distantPast() { return Date(-63114076800.0); }

    [[nodiscard]] constexpr double timeIntervalSinceReferenceDate() const { return m_seconds; }
    [[nodiscard]] constexpr double timeIntervalSince1970() const { return m_seconds + kTimeIntervalSince1970; }
    [[nodiscard]] constexpr double timeIntervalSinceDate(Date other) const { return m_seconds - other.m_seconds; }
    [[nodiscard]] double timeIntervalSinceNow() const;
    [[nodiscard]] constexpr Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }

    [[nodiscard]] constexpr Date earlierDate(Date other) const { return other.m_seconds < m_seconds ? other : *this; }
    [[nodiscard]] constexpr Date laterDate(Date other) const { return other.m_seconds > m_seconds ? other : *this; }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

    // "2026-12-12 07:11:53 +0000": UTC, for logs and test messages.
    [[nodiscard]] std::string description() const;

private:
    double m_seconds { 0 };
};

} // namespace ns
