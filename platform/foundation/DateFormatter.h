#pragma once

#include <foundation/Date.h>
#include <foundation/Locale.h>
#include <foundation/TimeZone.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// Turns dates into text and back with ICU date patterns ("LLLL yyyy", "yyyyMMdd_HHmm",
// "EEE, dd MMM yyyy HH:mm:ss Z") or with the locale's date and time styles, in a locale and a
// time zone (the current ones unless set). Parsing is strict: the whole text must match the
// pattern, else the answer is nullopt. For texts meant for machines use wire(), whose locale is
// en_US_POSIX so that a device language never changes month names or digits.
//
// A value; one instance must not be used by two threads at once (it caches an ICU formatter).
class DateFormatter {
public:
    // The platform's style values.
    enum class Style { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

    // Current locale and time zone, no pattern and no styles (formats as the empty string).
    DateFormatter();
    explicit DateFormatter(std::string dateFormat);
    DateFormatter(Style dateStyle, Style timeStyle);
    // en_US_POSIX, GMT: for dates in HTTP headers, service replies and file formats.
    [[nodiscard]] static DateFormatter wire(std::string dateFormat);
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // The pattern in use; setting a style replaces it with the locale's pattern for that style.
    [[nodiscard]] std::string dateFormat() const;
    void setDateFormat(std::string pattern);
    [[nodiscard]] Style dateStyle() const;
    void setDateStyle(Style style);
    [[nodiscard]] Style timeStyle() const;
    void setTimeStyle(Style style);
    [[nodiscard]] const Locale& locale() const;
    void setLocale(Locale locale);
    [[nodiscard]] const TimeZone& timeZone() const;
    void setTimeZone(TimeZone zone);
    // Lenient parsing lets ICU accept near misses of the pattern; strict by default.
    [[nodiscard]] bool isLenient() const;
    void setLenient(bool lenient);

    [[nodiscard]] std::string stringFromDate(Date date) const;
    [[nodiscard]] std::optional<Date> dateFromString(std::string_view text) const;

    // Twelve month names, January first.
    [[nodiscard]] std::vector<std::string> monthSymbols() const;
    [[nodiscard]] std::vector<std::string> shortMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> standaloneMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> shortStandaloneMonthSymbols() const;
    // Seven weekday names, Sunday first (as weekday numbers count).
    [[nodiscard]] std::vector<std::string> weekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> shortWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> standaloneWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> shortStandaloneWeekdaySymbols() const;

    // The locale's best pattern for a skeleton of fields ("dMMM" gives "d MMM" in Swedish).
    [[nodiscard]] static std::string dateFormatFromTemplate(std::string_view skeleton, const Locale& locale);
    [[nodiscard]] static std::string localizedStringFromDate(Date date, Style dateStyle, Style timeStyle);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ns
