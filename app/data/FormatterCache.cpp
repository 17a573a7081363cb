#include <data/FormatterCache.h>

#include <foundation/Locale.h>
#include <foundation/TimeZone.h>

FormatterCache& FormatterCache::current()
{
    static thread_local FormatterCache cache;
    cache.refresh();
    return cache;
}

void FormatterCache::refresh()
{
    auto locale = ns::Locale::current();
    auto zone = ns::TimeZone::local();
    if (m_made && locale.identifier() == m_localeIdentifier && zone.name() == m_timeZoneName)
        return;
    m_localeIdentifier = locale.identifier();
    m_timeZoneName = zone.name();
    m_made = true;
    // Assigned in place, so that the calendars keep their addresses.
    m_locale = ns::Calendar();
    m_sundayFirst = ns::Calendar();
    m_sundayFirst.setFirstWeekday(1);
    m_dateFormatters.clear();
    m_currency.reset();
}

const ns::DateFormatter& FormatterCache::dateFormatter(std::string_view pattern)
{
    auto found = m_dateFormatters.find(std::string(pattern));
    if (found == m_dateFormatters.end())
        found = m_dateFormatters.emplace(std::string(pattern), ns::DateFormatter(std::string(pattern))).first;
    return found->second;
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
        m_currency = std::move(formatter);
        m_currencyCode = std::move(wanted);
        m_currencyDigits = maximumFractionDigits;
    }
    return *m_currency;
}
