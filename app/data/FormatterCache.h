#pragma once

#include <foundation/Calendar.h>
#include <foundation/DateFormatter.h>
#include <foundation/NumberFormatter.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The calendars and formatters behind the data layer's dates and texts, made once per thread.
// Making an ICU calendar or formatter costs tens of microseconds and using one about one, and a
// list formats a date or an amount per row. Each thread has its own cache (an ICU object must
// not be used by two threads at once), so nothing is shared or locked.
//
// Every object is made for the current locale and time zone: current() compares both with the
// ones the cache was made for and starts afresh when either changed. A currency formatter is
// kept for one currency code and number of fraction digits and made again when they change.
// References stay valid until the next current() (which may refresh the cache).
class FormatterCache {
public:
    // This thread's cache, up to date with the current locale and time zone.
    [[nodiscard]] static FormatterCache& current();

    // Gregorian with Sunday as the first weekday (CommonTools' date functions).
    [[nodiscard]] const ns::Calendar& sundayFirstCalendar() const { return m_sundayFirst; }
    // Gregorian with the locale's first weekday (the date calculations).
    [[nodiscard]] const ns::Calendar& localeCalendar() const { return m_locale; }
    // The date in the pattern, in the current locale and time zone. Lists ask for the same date
    // many rows in a row: the last text of each pattern is kept.
    [[nodiscard]] std::string formatDate(std::string_view pattern, ns::Date date);
    // The currency style in the code (the locale's currency when nullopt or empty), with at most
    // `maximumFractionDigits` fraction digits.
    [[nodiscard]] const ns::NumberFormatter& currencyFormatter(const std::optional<std::string>& code, int maximumFractionDigits);

private:
    FormatterCache() = default;
    // Makes everything again when the locale or the time zone is not the one it was made for.
    void refresh();

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // The environment the locale and the zone come from, as last seen: while it stays, they stay
    // (comparing it costs a few string comparisons, far less than making a locale or a zone).
    std::array<std::optional<std::string>, 4> m_environment;
    std::string m_localeIdentifier;
    std::string m_timeZoneName;
    bool m_made { false };
    ns::Calendar m_sundayFirst;
    ns::Calendar m_locale;
    struct DateFormat {
        ns::DateFormatter formatter;
        std::optional<ns::Date> lastDate;
        std::string lastText;
    };
    std::unordered_map<std::string, DateFormat, NameHash, std::equal_to<>> m_dateFormats;
    std::optional<ns::NumberFormatter> m_currency;
    std::optional<std::string> m_currencyCode;
    int m_currencyDigits { -1 };
};
