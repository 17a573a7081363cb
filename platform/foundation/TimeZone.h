#pragma once

#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class Locale;

// A geopolitical time zone ("Europe/Stockholm") or a fixed offset from GMT. A small value: copies
// share one immutable zone description, so a TimeZone may be copied freely and read from any
// thread. The process's zone comes from TZ (as the C library reads it); tests pin it.
class TimeZone {
public:
    // The platform's name styles for localizedName().
    enum class NameStyle {
        Standard = 0,
        ShortStandard = 1,
        DaylightSaving = 2,
        ShortDaylightSaving = 3,
        Generic = 4,
        ShortGeneric = 5,
    };

    // The process's zone, as local().
    TimeZone()
        : TimeZone(local())
    { }

    // The process's zone: TZ when set (":Europe/Stockholm" and "Europe/Stockholm" both work),
    // else the system's /etc/localtime; GMT when neither names a known zone. Re-read whenever TZ
    // changes, so a test that sets TZ sees its zone.
    [[nodiscard]] static TimeZone local();
    [[nodiscard]] static TimeZone systemTimeZone() { return local(); }
    [[nodiscard]] static TimeZone defaultTimeZone() { return local(); }
    // An Olson name ("Europe/Stockholm"), "UTC", "GMT", or an offset such as "GMT+01:00";
    // nullopt for a name ICU does not know.
    [[nodiscard]] static std::optional<TimeZone> named(std::string_view name);
    [[nodiscard]] static TimeZone utc();
    [[nodiscard]] static TimeZone gmt();
    [[nodiscard]] static TimeZone forSecondsFromGMT(int seconds);

    // "Europe/Stockholm", "GMT", "GMT+0100".
    [[nodiscard]] const std::string& name() const;
    [[nodiscard]] int secondsFromGMT(Date date) const;
    [[nodiscard]] int secondsFromGMT() const { return secondsFromGMT(Date::now()); }
    [[nodiscard]] bool isDaylightSavingTime(Date date) const;
    // The first change of offset strictly after the date; nullopt for zones without changes.
    [[nodiscard]] std::optional<Date> nextDaylightSavingTimeTransition(Date after) const;
    // "CET"/"CEST" where the English abbreviation is customary, else "GMT+1".
    [[nodiscard]] std::string abbreviation(Date date) const;
    [[nodiscard]] std::string abbreviation() const { return abbreviation(Date::now()); }
    // The zone's name for people in the locale ("centraleuropeisk normaltid", "CET").
    [[nodiscard]] std::string localizedName(NameStyle style, const Locale& locale) const;

    bool operator==(const TimeZone& other) const { return name() == other.name(); }

    class Data;
    [[nodiscard]] const Data& data() const { return *m_data; }

private:
    explicit TimeZone(std::shared_ptr<const Data> data)
        : m_data(std::move(data))
    { }
    std::shared_ptr<const Data> m_data;
};

} // namespace ns
