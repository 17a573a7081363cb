/*
 * Builds file and folder records from the service's JSON replies or from the client's own
 * archives, and converts the service's date text. Both builders fill a record through the
 * DBRecordValues readers, which turn an unsuitable value into a default, and both recurse into a
 * folder's children. The two sources use different keys, is_dir against isDirectory, so an archive
 * must go back through initWithCoder. Dates are handled with day-count arithmetic, which keeps the
 * user's locale and time zone out of it.
 */
#include <cloud/DBMetadata.h>

#include <array>
#include <charconv>
#include <cstdio>

namespace DBRecordValues {

std::int64_t integer(const ns::Value& value)
{
    if (value.isReal()) {
        double real = value.asReal();
        // The bounds lie just inside the 64-bit range, about 9.22e18, since converting a double
        // beyond it is undefined in C++. The test is negated so that NaN, which fails both
        // comparisons, also gives 0.
        if (!(real > -9.2e18 && real < 9.2e18))
            return 0;
    }
    return value.toInteger(0);
}

bool flag(const ns::Value& value) { return value.toBool(false); }

std::string string(const ns::Value& value) { return value.isString() ? value.asString() : std::string(); }

} // namespace DBRecordValues

namespace {

constexpr std::array<const char*, 12> kMonths { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr std::array<const char*, 7> kWeekdays { "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed" }; // from 1970-01-01

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is taken to start in March, which puts the leap day last; January and February
    // count to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Negative years are shifted before dividing because
    // integer division rounds toward zero, and the era must round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 8 December gives (153 * 9 + 2) / 5 + 8 - 1 = 282.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2026-12-08 the sum is 5 *
    // 146097 + 9778 - 719468 = 20795.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, by the same March-based eras: day 20795 gives era 5, day 9778 of
// the era, day 282 of its year 26, and so 8 December 2026.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365: (9778 - 6) / 365 = 26.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads minDigits to maxDigits decimal digits at pos and moves past them. A longer run is cut at
// maxDigits, leaving the rest for the caller's next check to reject. Callers ask for at most four
// digits, so the value fits an int.
bool number(std::string_view text, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits, int& out)
{
    std::size_t start = pos;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    if (pos - start < minDigits)
        return false;
    std::from_chars(text.data() + start, text.data() + pos, out);
    return true;
}

bool literal(std::string_view text, std::size_t& pos, std::string_view expected)
{
    // pos must not be past the end, or substr throws; a text that is too short simply fails to
    // match.
    if (text.substr(pos, expected.size()) != expected)
        return false;
    pos += expected.size();
    return true;
}

} // namespace

std::optional<ns::Date> DBMetadata::dateFromString(std::string_view text)
{
    std::size_t pos = 0;
    bool weekdayFound = false;
    for (const char* name : kWeekdays)
        weekdayFound = weekdayFound || text.substr(0, 3) == name;
    if (!weekdayFound)
        return std::nullopt;
    pos = 3;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
    if (!literal(text, pos, ", ") || !number(text, pos, 1, 2, day) || !literal(text, pos, " "))
        return std::nullopt;
    int month = -1;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(pos, 3) == kMonths[i])
            month = static_cast<int>(i) + 1;
    }
    if (month < 0)
        return std::nullopt;
    pos += 3;
    if (!literal(text, pos, " ") || !number(text, pos, 4, 4, year) || !literal(text, pos, " ") || !number(text, pos, 2, 2, hour)
        || !literal(text, pos, ":") || !number(text, pos, 2, 2, minute) || !literal(text, pos, ":") || !number(text, pos, 2, 2, second)
        || !literal(text, pos, " "))
        return std::nullopt;
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
        return std::nullopt;
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    if (!number(text, pos, 4, 4, zone) || pos != text.size())
        return std::nullopt;
    static constexpr int kDaysInMonth[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Second 60 is let through for a leap second and counts as the first second of the next
    // minute.
    if (day < 1 || day > kDaysInMonth[month - 1] || hour > 23 || minute > 59 || second > 60 || zone % 100 > 59)
        return std::nullopt;
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The zone is hours and minutes in one number: +0130 is read as 130, giving 1 hour and 30
    // minutes, and is subtracted to reach UTC, so 19:30 +0130 becomes 18:00.
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - sign * ((zone / 100) * 3600 + (zone % 100) * 60);
    return ns::Date::fromUnixTime(static_cast<double>(seconds));
}

std::string DBMetadata::stringFromDate(ns::Date date)
{
    auto total = static_cast<std::int64_t>(date.timeIntervalSince1970());
    // Rounds down for times before 1970: -1 second gives day -1 and a rest of 86399, which is
    // 23:59:59.
    std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    std::int64_t rest = total - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[64];
    // Adding 7 before the second modulo keeps the weekday index within 0 to 6 for negative days;
    // day -1 gives 6, Wed.
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04lld %02lld:%02lld:%02lld +0000", kWeekdays[((days % 7) + 7) % 7], day,
        kMonths[month - 1], static_cast<long long>(year), static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
        static_cast<long long>(rest % 60));
    return buffer;
}

std::optional<DBMetadata> DBMetadata::initWithDictionary(const ns::Value& value)
{
    if (!value.isDictionary())
        return std::nullopt;
    using namespace DBRecordValues;
    DBMetadata metadata;
    metadata.m_thumbnailExists = flag(value["thumb_exists"]);
    metadata.m_totalBytes = integer(value["bytes"]);
    if (value["modified"].isString())
        metadata.m_lastModifiedDate = dateFromString(value["modified"].asString());
    if (value["client_mtime"].isString())
        metadata.m_clientMtime = dateFromString(value["client_mtime"].asString());
    metadata.m_path = string(value["path"]);
    metadata.m_isDirectory = flag(value["is_dir"]);
    // An empty list is kept as such, distinct from a record whose contents is not an array and
    // stays unset.
    if (value["contents"].isArray()) {
        std::vector<DBMetadata> children;
        for (const auto& child : value["contents"].asArray()) {
            // Entries that are not dictionaries are dropped and the rest kept.
            if (auto record = initWithDictionary(child))
                children.push_back(std::move(*record));
        }
        metadata.m_contents = std::move(children);
    }
    metadata.m_hash = string(value["hash"]);
    metadata.m_humanReadableSize = string(value["size"]);
    metadata.m_root = string(value["root"]);
    metadata.m_icon = string(value["icon"]);
    metadata.m_rev = string(value["rev"]);
    metadata.m_revision = integer(value["revision"]);
    metadata.m_isDeleted = flag(value["is_deleted"]);
    return metadata;
}

std::string DBMetadata::filename() const
{
    std::string_view path(m_path);
    // Trailing slashes are dropped, so /a/b/ gives b; a lone / is left and gives an empty name.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Unset dates and contents write no key, and initWithCoder then leaves them unset. Dates are
// stored as date values, not in the service's text.
ns::Value::Dictionary DBMetadata::encodeWithCoder() const
{
    ns::Value::Dictionary archive;
    archive.set("thumbnailExists", ns::Value(m_thumbnailExists));
    archive.set("totalBytes", ns::Value(m_totalBytes));
    if (m_lastModifiedDate)
        archive.set("lastModifiedDate", ns::Value(*m_lastModifiedDate));
    if (m_clientMtime)
        archive.set("clientMtime", ns::Value(*m_clientMtime));
    archive.set("path", ns::Value(m_path));
    archive.set("isDirectory", ns::Value(m_isDirectory));
    if (m_contents) {
        ns::Value::Array children;
        for (const auto& child : *m_contents)
            children.emplace_back(child.encodeWithCoder());
        archive.set("contents", ns::Value(std::move(children)));
    }
    archive.set("hash", ns::Value(m_hash));
    archive.set("humanReadableSize", ns::Value(m_humanReadableSize));
    archive.set("root", ns::Value(m_root));
    archive.set("icon", ns::Value(m_icon));
    archive.set("rev", ns::Value(m_rev));
    archive.set("revision", ns::Value(m_revision));
    archive.set("isDeleted", ns::Value(m_isDeleted));
    return archive;
}

DBMetadata DBMetadata::initWithCoder(const ns::Value::Dictionary& archive)
{
    using namespace DBRecordValues;
    DBMetadata metadata;
    metadata.m_thumbnailExists = flag(archive["thumbnailExists"]);
    metadata.m_totalBytes = integer(archive["totalBytes"]);
    if (archive["lastModifiedDate"].isDate())
        metadata.m_lastModifiedDate = archive["lastModifiedDate"].asDate();
    if (archive["clientMtime"].isDate())
        metadata.m_clientMtime = archive["clientMtime"].asDate();
    metadata.m_path = string(archive["path"]);
    metadata.m_isDirectory = flag(archive["isDirectory"]);
    if (archive["contents"].isArray()) {
        std::vector<DBMetadata> children;
        for (const auto& child : archive["contents"].asArray()) {
            if (child.isDictionary())
                children.push_back(initWithCoder(child.asDictionary()));
        }
        metadata.m_contents = std::move(children);
    }
    metadata.m_hash = string(archive["hash"]);
    metadata.m_humanReadableSize = string(archive["humanReadableSize"]);
    metadata.m_root = string(archive["root"]);
    metadata.m_icon = string(archive["icon"]);
    metadata.m_rev = string(archive["rev"]);
    metadata.m_revision = integer(archive["revision"]);
    metadata.m_isDeleted = flag(archive["isDeleted"]);
    return metadata;
}
