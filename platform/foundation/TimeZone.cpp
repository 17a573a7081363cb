/*
 * Wraps ICU time zones in shared, read-only data: the zone object together with its id in UTF-8.
 * The factories obtain an ICU zone, pass its ownership to makeData and return a TimeZone over the
 * result, while the queries convert the Date to ICU's time and ask that zone. The local zone is
 * cached under a lock and rebuilt when TZ changes; UTC and GMT are each built once and kept for
 * the life of the process.
 */
#include <foundation/TimeZone.h>

#include <foundation/ICUSupport.h>
#include <foundation/Locale.h>

#include <unicode/basictz.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ns {

class TimeZone::Data {
public:
    explicit Data(std::unique_ptr<icu::TimeZone> zone)
        : m_zone(std::move(zone))
    {
        // getID fills the string and returns it. Keeping the UTF-8 form here lets name() hand out
        // a reference instead of converting each time.
        icu::UnicodeString id;
        m_name = icu_support::toUTF8(m_zone->getID(id));
    }
    const icu::TimeZone& zone() const { return *m_zone; }
    const std::string& name() const { return m_name; }

private:
    std::unique_ptr<icu::TimeZone> m_zone;
    std::string m_name;
};

namespace {

// Takes ownership of the pointer, which must not be null because Data's constructor reads the id
// through it.
std::shared_ptr<const TimeZone::Data> makeData(icu::TimeZone* zone)
{
    return std::make_shared<const TimeZone::Data>(std::unique_ptr<icu::TimeZone>(zone));
}

// For an id it does not know, createTimeZone returns ICU's unknown zone rather than null, so
// failure has to be detected by comparing.
bool isUnknown(const icu::TimeZone& zone) { return zone == icu::TimeZone::getUnknown(); }

} // namespace

TimeZone TimeZone::local()
{
    // TZ is read on every call but the zone is built only when it changed; the cache is shared
    // between threads, hence the lock. It is never destroyed, so that a thread still running
    // while `exit` destroys the statics reads a whole cache.
    struct Cache {
        std::mutex mutex;
        std::string tz;
        bool tzSet = false;
        std::shared_ptr<const Data> zone;
    };
    static auto* s_cache = new Cache();
    auto& mutex = s_cache->mutex;
    auto& cachedTZ = s_cache->tz;
    auto& cachedTZSet = s_cache->tzSet;
    auto& cached = s_cache->zone;

    const char* tz = std::getenv("TZ");
    std::lock_guard lock(mutex);
    // An unset TZ and an empty one both leave cachedTZ empty; cachedTZSet tells them apart, so
    // going from one to the other rebuilds the zone.
    if (cached && cachedTZSet == (tz != nullptr) && (!tz || cachedTZ == tz))
        return TimeZone(cached);
    std::unique_ptr<icu::TimeZone> zone;
    if (tz && *tz) {
        std::string_view name(tz);
        // POSIX allows a leading colon, which is not part of the id: ":Europe/Paris" is looked up
        // as "Europe/Paris".
        if (name.front() == ':')
            name.remove_prefix(1);
        zone.reset(icu::TimeZone::createTimeZone(icu_support::toUnicode(name)));
        if (isUnknown(*zone))
            zone.reset(); // a POSIX rule string such as "CET-1CEST": let ICU's host detection try
    }
    if (!zone)
        zone.reset(icu::TimeZone::detectHostTimeZone());
    // The last resort is GMT, so the result always has a zone. getGMT returns an object that ICU
    // owns, hence the clone.
    if (!zone || isUnknown(*zone))
        zone.reset(icu::TimeZone::getGMT()->clone());
    cached = makeData(zone.release());
    cachedTZSet = tz != nullptr;
    cachedTZ = tz ? tz : "";
    return TimeZone(cached);
}

std::optional<TimeZone> TimeZone::named(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu_support::toUnicode(name)));
    // Unlike local(), an unknown name is reported to the caller and no other zone takes its place.
    if (!zone || isUnknown(*zone))
        return std::nullopt;
    return TimeZone(makeData(zone.release()));
}

TimeZone TimeZone::utc()
{
    // The shared pointer itself is on the heap and never deleted, so the zone can still be read
    // while static destructors run.
    static const auto* s_data = new std::shared_ptr<const Data>(makeData(icu::TimeZone::createTimeZone("UTC")));
    return TimeZone(*s_data);
}

TimeZone TimeZone::gmt()
{
    static const auto* s_data = new std::shared_ptr<const Data>(makeData(icu::TimeZone::getGMT()->clone()));
    return TimeZone(*s_data);
}

TimeZone TimeZone::forSecondsFromGMT(int seconds)
{
    if (seconds == 0)
        return gmt();
    int magnitude = seconds < 0 ? -seconds : seconds;
    char id[32];
    // The id holds hours and minutes only: -12600 gives "GMT-0330", and 3661 gives "GMT+0101" with
    // the odd second restored by setRawOffset, which takes milliseconds.
    std::snprintf(id, sizeof id, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    auto* zone = icu::TimeZone::createTimeZone(id);
    // ICU's custom zones have minute precision; keep the exact offset.
    zone->setRawOffset(seconds * 1000);
    return TimeZone(makeData(zone));
}

const std::string& TimeZone::name() const { return m_data->name(); }

int TimeZone::secondsFromGMT(Date date) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // The false says that the date is a UTC instant, not local wall time. ICU returns both parts
    // in milliseconds: 3600000 raw plus 3600000 dst gives 7200 seconds. An ICU error yields 0, the
    // same as GMT.
    m_data->zone().getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool TimeZone::isDaylightSavingTime(Date date) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    m_data->zone().getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

std::optional<Date> TimeZone::nextDaylightSavingTimeTransition(Date after) const
{
    // Transitions are declared on BasicTimeZone, not on the base class, hence the cast.
    auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&m_data->zone());
    if (!basic)
        return std::nullopt;
    icu::TimeZoneTransition transition;
    // The false excludes a transition exactly at the given date, so passing each result back in
    // steps forward through them. A zone with no later transition gives nullopt.
    if (!basic->getNextTransition(icu_support::toUDate(after), false, transition))
        return std::nullopt;
    return icu_support::fromUDate(transition.getTime());
}

std::string TimeZone::abbreviation(Date date) const
{
    icu::UnicodeString text;
    // The locale is fixed, so the text does not follow the user's language; the date only selects
    // the standard or the daylight form.
    m_data->zone().getDisplayName(isDaylightSavingTime(date), icu::TimeZone::SHORT, icu::Locale("en_US"), text);
    return icu_support::toUTF8(text);
}

std::string TimeZone::localizedName(NameStyle style, const Locale& locale) const
{
    // The style is split into the two arguments ICU wants, a daylight flag and a length:
    // ShortDaylightSaving becomes true with SHORT. Both generic styles pass false.
    bool daylight = style == NameStyle::DaylightSaving || style == NameStyle::ShortDaylightSaving;
    icu::TimeZone::EDisplayType type = icu::TimeZone::LONG;
    switch (style) {
    case NameStyle::Standard:
    case NameStyle::DaylightSaving:
        type = icu::TimeZone::LONG;
        break;
    case NameStyle::ShortStandard:
    case NameStyle::ShortDaylightSaving:
        type = icu::TimeZone::SHORT;
        break;
    case NameStyle::Generic:
        type = icu::TimeZone::LONG_GENERIC;
        break;
    case NameStyle::ShortGeneric:
        type = icu::TimeZone::SHORT_GENERIC;
        break;
    }
    icu::UnicodeString text;
    m_data->zone().getDisplayName(daylight, type, icu_support::toICU(locale), text);
    return icu_support::toUTF8(text);
}

namespace icu_support {
// The reference is borrowed from the zone's data and must not outlive it.
const icu::TimeZone& toICU(const TimeZone& zone) { return zone.data().zone(); }
} // namespace icu_support

} // namespace ns
