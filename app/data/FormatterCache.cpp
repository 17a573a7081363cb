/*
 * Keeps one set of calendars and formatters per thread and rebuilds it when the locale or time
 * zone changes. A caller enters through current(), which refreshes the cache first, and then
 * formats through the object returned. refresh() checks the environment variables cheaply and
 * resolves the locale and zone only when one has changed. Dates are cached per pattern, while a
 * single currency formatter is replaced on demand.
 */
#include <data/FormatterCache.h>

#include <foundation/Locale.h>
#include <foundation/TimeZone.h>

#include <cstdlib>

FormatterCache& FormatterCache::current()
{
    static thread_local FormatterCache cache;
    cache.refresh();
    return cache;
}

void FormatterCache::refresh()
{
    // The variables that Locale::current() and TimeZone::local() read.
    static constexpr std::array<const char*, 4> kVariables { "LC_ALL", "LC_MESSAGES", "LANG", "TZ" };
    // Starts false on a new cache, so the first call builds everything even if all four variables
    // are unset.
    bool same = m_made;
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
        const char* value = std::getenv(kVariables[i]);
        auto& seen = m_environment[i];
        if (value ? (seen && *seen == value) : !seen)
            continue;
        same = false;
        // The loop runs on after a difference so that every variable is recorded. Unset (nullopt)
        // stays distinct from set but empty.
        seen = value ? std::optional<std::string>(value) : std::nullopt;
    }
    if (same)
        return;
    auto locale = ns::Locale::current();
    auto zone = ns::TimeZone::local();
    // A variable can change without altering the result; the existing formatters are then kept.
    if (m_made && locale.identifier() == m_localeIdentifier && zone.name() == m_timeZoneName)
        return;
    m_localeIdentifier = locale.identifier();
    m_timeZoneName = zone.name();
    m_made = true;
    // Assigned in place, so that the calendars keep their addresses.
    m_locale = ns::Calendar();
    m_sundayFirst = ns::Calendar();
    m_sundayFirst.setFirstWeekday(1);
    m_dateFormats.clear();
    m_currency.reset();
}

std::string FormatterCache::formatDate(std::string_view pattern, ns::Date date)
{
    auto found = m_dateFormats.find(pattern);
    if (found == m_dateFormats.end())
        found = m_dateFormats.emplace(std::string(pattern), DateFormat { ns::DateFormatter(std::string(pattern)), std::nullopt, {} }).first;
    auto& format = found->second;
    // A new entry has no lastDate, which equals no date, so its text is always made.
    if (format.lastDate != date) {
        format.lastText = format.formatter.stringFromDate(date);
        format.lastDate = date;
    }
    return format.lastText;
}

const ns::NumberFormatter& FormatterCache::currencyFormatter(const std::optional<std::string>& code, int maximumFractionDigits)
{
    // An empty code means the locale's currency, as no code does.
    std::optional<std::string> wanted = code && !code->empty() ? code : std::nullopt;
    if (!m_currency || wanted != m_currencyCode || maximumFractionDigits != m_currencyDigits) {
        ns::NumberFormatter formatter(ns::NumberFormatter::Style::Currency);
        if (wanted)
            formatter.setCurrencyCode(*wanted);
        formatter.setMaximumFractionDigits(maximumFractionDigits);
        // Replaced only once fully configured, together with its code and digits. Asking for 2
        // digits and then 0 rebuilds it, and a reference from the first call then sees the second
        // formatter.
        m_currency = std::move(formatter);
        m_currencyCode = std::move(wanted);
        m_currencyDigits = maximumFractionDigits;
    }
    return *m_currency;
}
