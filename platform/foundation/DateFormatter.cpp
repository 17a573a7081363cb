/*
 * Formats and parses dates through ICU. Impl holds the settings and a cached ICU formatter;
 * setters change a setting and drop the cache, and the next call that needs a formatter rebuilds
 * it in Impl::get(). The pattern either comes from the date and time styles, and then follows the
 * locale, or was set explicitly and stays. Month and weekday names are read from the same ICU
 * formatter, while dateFormatFromTemplate() needs no formatter at all.
 */
#include <foundation/DateFormatter.h>

#include <foundation/ICUSupport.h>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <cmath>

namespace ns {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::None:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
        return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enum; the switch has no default, so each style is
    // listed.
    return icu::DateFormat::kNone;
}

} // namespace

struct DateFormatter::Impl {
    Locale locale { Locale::current() };
    TimeZone zone { TimeZone::local() };
    std::string pattern;
    Style dateStyle { Style::None };
    Style timeStyle { Style::None };
    bool lenient { false };
    // The pattern is the styles' (and follows the locale) until a pattern is set explicitly.
    bool patternFromStyles { false };
    // Built on first use after a change.
    mutable std::unique_ptr<icu::SimpleDateFormat> formatter;

    Impl() = default;
    // Leaves the cached formatter out: a copy builds its own on first use, so later changes to one
    // object do not reach the other.
    Impl(const Impl& other)
        : locale(other.locale)
        , zone(other.zone)
        , pattern(other.pattern)
        , dateStyle(other.dateStyle)
        , timeStyle(other.timeStyle)
        , lenient(other.lenient)
        , patternFromStyles(other.patternFromStyles)
    { }

    // Must follow each change to a setting once a formatter may have been built, or get() would go
    // on returning one with the old settings.
    void invalidate() { formatter.reset(); }

    // The locale's pattern for the styles; empty when both are None.
    void applyStyles()
    {
        // Replaces any explicit pattern, but does not drop the cached formatter; that is left to
        // the caller.
        patternFromStyles = true;
        if (dateStyle == Style::None && timeStyle == Style::None) {
            pattern.clear();
            return;
        }
        std::unique_ptr<icu::DateFormat> styled(
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icu_support::toICU(locale)));
        // Only SimpleDateFormat can give its pattern as text; with any other result the pattern
        // ends up empty.
        auto* simple = dynamic_cast<icu::SimpleDateFormat*>(styled.get());
        icu::UnicodeString text;
        pattern = simple ? icu_support::toUTF8(simple->toPattern(text)) : std::string();
    }

    // Returns a pointer that Impl owns, valid until the next invalidate(), or null when ICU
    // rejects the pattern. A failure is not cached, so the next call tries again.
    icu::SimpleDateFormat* get() const
    {
        if (formatter)
            return formatter.get();
        UErrorCode status = U_ZERO_ERROR;
        auto icuLocale = icu_support::toICU(locale);
        auto made = std::make_unique<icu::SimpleDateFormat>(icu_support::toUnicode(pattern), icuLocale, status);
        if (U_FAILURE(status)) {
            // A pattern ICU rejects formats as nothing and parses nothing.
            return nullptr;
        }
        // Always Gregorian, whatever calendar the locale prefers.
        status = U_ZERO_ERROR;
        // The calendar takes ownership of the cloned zone, and the formatter takes ownership of
        // the calendar, so neither is freed here.
        made->adoptCalendar(new icu::GregorianCalendar(icu_support::toICU(zone).clone(), icuLocale, status));
        // Set on every new formatter because ICU is lenient by default and would roll February 30
        // over into March; when strict, such a date fails to parse.
        made->setLenient(lenient);
        formatter = std::move(made);
        return formatter.get();
    }

    // Names come in calendar order from index 0, so month 3 is names[2].
    std::vector<std::string> months(icu::DateFormatSymbols::DtContextType context, icu::DateFormatSymbols::DtWidthType width) const
    {
        std::vector<std::string> names;
        auto* format = get();
        UErrorCode status = U_ZERO_ERROR;
        // Lets the names of the locale be read even when the pattern is one ICU rejects. The
        // symbols live only as long as this call or the formatter, so the names are copied out as
        // UTF-8.
        icu::DateFormatSymbols fallback(icu_support::toICU(locale), status);
        const icu::DateFormatSymbols* symbols = format ? format->getDateFormatSymbols() : &fallback;
        int32_t count = 0;
        const icu::UnicodeString* list = symbols->getMonths(count, context, width);
        for (int32_t i = 0; i < count && i < 12; ++i)
            names.push_back(icu_support::toUTF8(list[i]));
        return names;
    }

    std::vector<std::string> weekdays(icu::DateFormatSymbols::DtContextType context, icu::DateFormatSymbols::DtWidthType width) const
    {
        std::vector<std::string> names;
        auto* format = get();
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols fallback(icu_support::toICU(locale), status);
        const icu::DateFormatSymbols* symbols = format ? format->getDateFormatSymbols() : &fallback;
        int32_t count = 0;
        // ICU's list starts with an empty entry so that index 1 is Sunday.
        const icu::UnicodeString* list = symbols->getWeekdays(count, context, width);
        // Dropping the empty entry puts Sunday at index 0, so weekday 1 of DateComponents is
        // names[0] and weekday 7 is names[6].
        for (int32_t i = 1; i < count; ++i)
            names.push_back(icu_support::toUTF8(list[i]));
        return names;
    }
};

DateFormatter::DateFormatter()
    : m_impl(std::make_unique<Impl>())
{ }

DateFormatter::DateFormatter(std::string dateFormat)
    : DateFormatter()
{
    setDateFormat(std::move(dateFormat));
}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle)
    : DateFormatter()
{
    // Both styles are stored before applyStyles() so the pattern is worked out once; no formatter
    // exists yet, so there is nothing to invalidate.
    m_impl->dateStyle = dateStyle;
    m_impl->timeStyle = timeStyle;
    m_impl->applyStyles();
}

// The fixed locale and GMT make the text independent of the user's settings. Writing the fields
// directly is fine only because no formatter has been built at this point.
DateFormatter DateFormatter::wire(std::string dateFormat)
{
    DateFormatter formatter(std::move(dateFormat));
    formatter.m_impl->locale = Locale::enUSPOSIX();
    formatter.m_impl->zone = TimeZone::gmt();
    return formatter;
}

DateFormatter::DateFormatter(const DateFormatter& other)
    : m_impl(std::make_unique<Impl>(*other.m_impl))
{ }
// The new Impl is complete before the old one is released, so an exception while copying leaves
// this formatter unchanged.
DateFormatter& DateFormatter::operator=(const DateFormatter& other)
{
    if (this != &other)
        m_impl = std::make_unique<Impl>(*other.m_impl);
    return *this;
}
// Defaulted here, where Impl is a complete type. A moved-from formatter has no Impl and may only
// be destroyed or assigned to.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::dateFormat() const { return m_impl->pattern; }

void DateFormatter::setDateFormat(std::string pattern)
{
    if (pattern == m_impl->pattern)
        return;
    m_impl->pattern = std::move(pattern);
    // From here on a change of locale leaves the pattern alone, until a style is set again.
    m_impl->patternFromStyles = false;
    m_impl->invalidate();
}

DateFormatter::Style DateFormatter::dateStyle() const { return m_impl->dateStyle; }

// Setting a style discards an explicit pattern, and the new pattern combines this style with the
// current time style.
void DateFormatter::setDateStyle(Style style)
{
    m_impl->dateStyle = style;
    m_impl->applyStyles();
    m_impl->invalidate();
}

DateFormatter::Style DateFormatter::timeStyle() const { return m_impl->timeStyle; }

void DateFormatter::setTimeStyle(Style style)
{
    m_impl->timeStyle = style;
    m_impl->applyStyles();
    m_impl->invalidate();
}

const Locale& DateFormatter::locale() const { return m_impl->locale; }

void DateFormatter::setLocale(Locale locale)
{
    if (locale == m_impl->locale)
        return;
    // The locale must be stored before applyStyles(), which reads it to find the new pattern.
    m_impl->locale = std::move(locale);
    // A styled formatter follows the locale's patterns; an explicit pattern stays.
    if (m_impl->patternFromStyles)
        m_impl->applyStyles();
    m_impl->invalidate();
}

const TimeZone& DateFormatter::timeZone() const { return m_impl->zone; }

void DateFormatter::setTimeZone(TimeZone zone)
{
    // The pattern does not depend on the zone, so only the built formatter has to go.
    m_impl->zone = std::move(zone);
    m_impl->invalidate();
}

bool DateFormatter::isLenient() const { return m_impl->lenient; }

void DateFormatter::setLenient(bool lenient)
{
    m_impl->lenient = lenient;
    m_impl->invalidate();
}

std::string DateFormatter::stringFromDate(Date date) const
{
    auto* format = m_impl->get();
    // An infinite or NaN date gives an empty string, as does a pattern ICU rejects.
    if (!format || !std::isfinite(date.timeIntervalSinceReferenceDate()))
        return {};
    icu::UnicodeString text;
    format->format(icu_support::toUDate(date), text);
    return icu_support::toUTF8(text);
}

// Succeeds only when the whole text matches: with "yyyy-MM-dd", the text "2026-03-29x" stops at
// index 10 of 11 and gives nullopt. Both numbers count UTF-16 units, so they compare correctly for
// non-ASCII text too.
std::optional<Date> DateFormatter::dateFromString(std::string_view text) const
{
    auto* format = m_impl->get();
    if (!format || m_impl->pattern.empty())
        return std::nullopt;
    auto input = icu_support::toUnicode(text);
    icu::ParsePosition position(0);
    UDate millis = format->parse(input, position);
    // ICU stops at the first character that does not fit; the platform wants the whole text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return icu_support::fromUDate(millis);
}

std::vector<std::string> DateFormatter::monthSymbols() const
{
    return m_impl->months(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
}

std::vector<std::string> DateFormatter::shortMonthSymbols() const
{
    return m_impl->months(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
}

// Standalone names are for a month shown without a day, such as a calendar heading. Some
// languages, Russian among them, use a different word form there than inside a full date.
std::vector<std::string> DateFormatter::standaloneMonthSymbols() const
{
    return m_impl->months(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
}

std::vector<std::string> DateFormatter::shortStandaloneMonthSymbols() const
{
    return m_impl->months(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
}

std::vector<std::string> DateFormatter::weekdaySymbols() const
{
    return m_impl->weekdays(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
}

std::vector<std::string> DateFormatter::shortWeekdaySymbols() const
{
    return m_impl->weekdays(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
}

std::vector<std::string> DateFormatter::standaloneWeekdaySymbols() const
{
    return m_impl->weekdays(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
}

std::vector<std::string> DateFormatter::shortStandaloneWeekdaySymbols() const
{
    return m_impl->weekdays(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
}

// The skeleton says which fields to show, and ICU picks their order and punctuation for the
// locale: "yMMMd" becomes "MMM d, y" for US English. If ICU fails, the skeleton comes back
// unchanged.
std::string DateFormatter::dateFormatFromTemplate(std::string_view skeleton, const Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu_support::toICU(locale), status));
    if (U_FAILURE(status))
        return std::string(skeleton);
    auto pattern = generator->getBestPattern(icu_support::toUnicode(skeleton), status);
    if (U_FAILURE(status))
        return std::string(skeleton);
    return icu_support::toUTF8(pattern);
}

// Uses a temporary formatter, so the text follows the current locale and the local time zone, and
// ICU's objects are built anew on each call; keep a DateFormatter for repeated use.
std::string DateFormatter::localizedStringFromDate(Date date, Style dateStyle, Style timeStyle)
{
    return DateFormatter(dateStyle, timeStyle).stringFromDate(date);
}

} // namespace ns
