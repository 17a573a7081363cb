/*
 * Formats and parses numbers with an ICU DecimalFormat assembled from the settings kept in Impl. A
 * setter that affects it records the value and drops the built formatter; the next call that needs
 * one has Impl::get() build it anew, so setters may come in any order. Settings left unset follow
 * the style, locale or currency, and the getters for digits, grouping and separators read the
 * built formatter, so they report the values in effect. Since const calls may build and store the
 * formatter, sharing one object between threads needs outside locking.
 */
#include <foundation/NumberFormatter.h>

#include <foundation/ICUSupport.h>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>

#include <algorithm>
#include <cmath>

namespace ns {

namespace {

// None borrows the decimal pattern; Impl::get() then takes away its fraction digits and grouping.
UNumberFormatStyle icuStyle(NumberFormatter::Style style)
{
    switch (style) {
    case NumberFormatter::Style::None:
    case NumberFormatter::Style::Decimal:
        return UNUM_DECIMAL;
    case NumberFormatter::Style::Currency:
        return UNUM_CURRENCY;
    case NumberFormatter::Style::Percent:
        return UNUM_PERCENT;
    case NumberFormatter::Style::Scientific:
        return UNUM_SCIENTIFIC;
    }
    // Reached only by a value outside the enumeration; the same goes for the last return of
    // icuRounding.
    return UNUM_DECIMAL;
}

// With no fraction digits, 2.5 becomes 2 under HalfEven and HalfDown but 3 under HalfUp. Down cuts
// towards zero and Floor towards minus infinity, so -2.5 becomes -2 and -3.
icu::DecimalFormat::ERoundingMode icuRounding(NumberFormatter::RoundingMode mode)
{
    switch (mode) {
    case NumberFormatter::RoundingMode::Ceiling:
        return icu::DecimalFormat::kRoundCeiling;
    case NumberFormatter::RoundingMode::Floor:
        return icu::DecimalFormat::kRoundFloor;
    case NumberFormatter::RoundingMode::Down:
        return icu::DecimalFormat::kRoundDown;
    case NumberFormatter::RoundingMode::Up:
        return icu::DecimalFormat::kRoundUp;
    case NumberFormatter::RoundingMode::HalfEven:
        return icu::DecimalFormat::kRoundHalfEven;
    case NumberFormatter::RoundingMode::HalfDown:
        return icu::DecimalFormat::kRoundHalfDown;
    case NumberFormatter::RoundingMode::HalfUp:
        return icu::DecimalFormat::kRoundHalfUp;
    }
    return icu::DecimalFormat::kRoundHalfEven;
}

icu::UnicodeString currencyUnicode(const std::string& code) { return icu_support::toUnicode(code); }

// u_isWhitespace leaves out the no-break spaces U+00A0 and U+202F, so they are tested separately.
bool isBlank(UChar32 c) { return u_isWhitespace(c) || c == 0x00A0 || c == 0x202F; }

} // namespace

// The settings as the caller gave them, plus the formatter derived from them. An empty optional
// means "not set", which differs from a setting of 0 or false.
struct NumberFormatter::Impl {
    Style style { Style::None };
    Locale locale { Locale::current() };
    std::string currencyCode; // empty: the locale's
    std::optional<int> minimumFractionDigits;
    std::optional<int> maximumFractionDigits;
    std::optional<int> minimumIntegerDigits;
    RoundingMode rounding { RoundingMode::HalfEven };
    std::optional<bool> grouping;
    std::optional<std::string> decimalSeparator;
    std::optional<std::string> groupingSeparator;
    std::string padding;
    // Built on first use after a change.
    mutable std::unique_ptr<icu::DecimalFormat> formatter;

    Impl() = default;
    // Leaves the formatter out, so the copy builds its own on first use. A new setting must be
    // added to this list as well, or copies silently lose it.
    Impl(const Impl& other)
        : style(other.style)
        , locale(other.locale)
        , currencyCode(other.currencyCode)
        , minimumFractionDigits(other.minimumFractionDigits)
        , maximumFractionDigits(other.maximumFractionDigits)
        , minimumIntegerDigits(other.minimumIntegerDigits)
        , rounding(other.rounding)
        , grouping(other.grouping)
        , decimalSeparator(other.decimalSeparator)
        , groupingSeparator(other.groupingSeparator)
        , padding(other.padding)
    { }

    // Needed after every change to a setting that get() reads; otherwise the old formatter stays
    // in use.
    void invalidate() { formatter.reset(); }

    // An explicit code wins over that of the locale's region. "XXX" is the ISO code for "no
    // currency" and serves locales without a region.
    std::string effectiveCurrencyCode() const
    {
        if (!currencyCode.empty())
            return currencyCode;
        return locale.currencyCode().value_or("XXX");
    }

    // Returns the built formatter or makes one in fixed steps: pattern, defaults of the style,
    // then explicit settings on top. The reference holds only until the next invalidate().
    icu::DecimalFormat& get() const
    {
        if (formatter)
            return *formatter;
        UErrorCode status = U_ZERO_ERROR;
        auto icuLocale = icu_support::toICU(locale);
        std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(icuLocale, icuStyle(style), status));
        auto* decimal = dynamic_cast<icu::DecimalFormat*>(made.get());
        // Rounding and symbols need a DecimalFormat, not just any NumberFormat. If ICU fails or
        // returns another kind, a plain one for ICU's default locale takes its place, with a fresh
        // status because ICU functions do nothing when handed a failed one.
        if (U_FAILURE(status) || !decimal) {
            status = U_ZERO_ERROR;
            made.reset(new icu::DecimalFormat(status));
            decimal = static_cast<icu::DecimalFormat*>(made.get());
        }
        // The two smart pointers have different types, so ownership passes through the raw
        // `decimal`, which points to the same object.
        made.release();
        formatter.reset(decimal);

        // Read before anything is changed, so these are the limits of the locale's own pattern.
        int defaultMinimum = decimal->getMinimumFractionDigits();
        int defaultMaximum = decimal->getMaximumFractionDigits();
        if (style == Style::Currency) {
            auto code = effectiveCurrencyCode();
            auto unicode = currencyUnicode(code);
            // Cleared before each call, so that a failure in one does not make the next a no-op.
            status = U_ZERO_ERROR;
            decimal->setCurrency(unicode.getTerminatedBuffer(), status);
            status = U_ZERO_ERROR;
            // The number of decimals follows the currency and not the locale: 2 for SEK, 0 for
            // JPY. If the lookup fails, the pattern's limits stay.
            int digits = ucurr_getDefaultFractionDigits(unicode.getTerminatedBuffer(), &status);
            if (U_SUCCESS(status))
                defaultMinimum = defaultMaximum = digits;
        } else if (style == Style::None) {
            // Whole numbers without grouping: 1234.6 becomes "1235".
            defaultMinimum = defaultMaximum = 0;
            decimal->setGroupingUsed(false);
        }

        int minimum = defaultMinimum;
        int maximum = defaultMaximum;
        // An explicit limit pulls the default on the other side along. A currency with 2 to 2
        // decimals and a maximum of 0 ends at 0 to 0; a range of 0 to 3 with a minimum of 5 ends
        // at 5 to 5. If both are set and cross, the minimum wins: minimum 4 and maximum 2 give 4
        // to 4.
        if (maximumFractionDigits) {
            maximum = *maximumFractionDigits;
            minimum = std::min(minimum, maximum);
        }
        if (minimumFractionDigits) {
            minimum = *minimumFractionDigits;
            maximum = std::max(maximum, minimum);
        }
        // Maximum first: ICU raises the maximum to a larger minimum, and lowers the minimum to
        // a smaller maximum.
        decimal->setMaximumFractionDigits(maximum);
        decimal->setMinimumFractionDigits(minimum);
        if (minimumIntegerDigits)
            decimal->setMinimumIntegerDigits(*minimumIntegerDigits);
        decimal->setRoundingMode(icuRounding(rounding));
        // Comes after the style's defaults, so an explicit true brings grouping back even for
        // style None.
        if (grouping)
            decimal->setGroupingUsed(*grouping);

        if (decimalSeparator || groupingSeparator) {
            // ICU hands out its symbols read-only, so a copy is changed and then set back as a
            // whole.
            auto symbols = *decimal->getDecimalFormatSymbols();
            if (decimalSeparator) {
                auto text = icu_support::toUnicode(*decimalSeparator);
                // Currency patterns use the monetary separators and the others the plain ones.
                // Setting both makes the choice hold for every style; the grouping separator below
                // is treated the same way.
                symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, text);
                symbols.setSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, text);
            }
            if (groupingSeparator) {
                auto text = icu_support::toUnicode(*groupingSeparator);
                symbols.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, text);
                symbols.setSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol, text);
            }
            decimal->setDecimalFormatSymbols(symbols);
        }
        return *formatter;
    }

    std::string symbol(icu::DecimalFormatSymbols::ENumberFormatSymbol which) const
    {
        return icu_support::toUTF8(get().getDecimalFormatSymbols()->getSymbol(which));
    }
};

NumberFormatter::NumberFormatter()
    : m_impl(std::make_unique<Impl>())
{ }

NumberFormatter::NumberFormatter(Style style)
    : NumberFormatter()
{
    // No invalidate() is needed, since nothing has been built yet.
    m_impl->style = style;
}

NumberFormatter::NumberFormatter(const NumberFormatter& other)
    : m_impl(std::make_unique<Impl>(*other.m_impl))
{ }
NumberFormatter& NumberFormatter::operator=(const NumberFormatter& other)
{
    // The new Impl is complete before the old one is freed, so an exception while copying leaves
    // this object as it was.
    if (this != &other)
        m_impl = std::make_unique<Impl>(*other.m_impl);
    return *this;
}
// Defaulted here because Impl is a complete type only in this file. A moved-from formatter has no
// Impl left: it may only be assigned to or destroyed.
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;
NumberFormatter::~NumberFormatter() = default;

NumberFormatter::Style NumberFormatter::numberStyle() const { return m_impl->style; }

void NumberFormatter::setNumberStyle(Style style)
{
    // An unchanged value keeps the built formatter, which spares a rebuild when callers set the
    // same style repeatedly.
    if (style == m_impl->style)
        return;
    m_impl->style = style;
    m_impl->invalidate();
}

const Locale& NumberFormatter::locale() const { return m_impl->locale; }

void NumberFormatter::setLocale(Locale locale)
{
    if (locale == m_impl->locale)
        return;
    m_impl->locale = std::move(locale);
    m_impl->invalidate();
}

std::string NumberFormatter::currencyCode() const { return m_impl->effectiveCurrencyCode(); }

// An empty code returns to the currency of the locale. The comparison is with the stored code, not
// the one in effect, so naming the locale's own currency still pins it against later locale
// changes.
void NumberFormatter::setCurrencyCode(std::string code)
{
    if (code == m_impl->currencyCode)
        return;
    m_impl->currencyCode = std::move(code);
    m_impl->invalidate();
}

// Asks ICU directly, so it works for every style and builds no formatter. If the lookup fails, the
// code stands in for the symbol.
std::string NumberFormatter::currencySymbol() const
{
    auto code = currencyUnicode(m_impl->effectiveCurrencyCode());
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name = ucurr_getName(code.getTerminatedBuffer(), m_impl->locale.identifier().c_str(), UCURR_SYMBOL_NAME, &isChoiceFormat,
        &length, &status);
    if (U_FAILURE(status) || !name)
        return m_impl->effectiveCurrencyCode();
    return icu_support::toUTF8(icu::UnicodeString(name, length));
}

// The limit after defaults and adjustments: a currency formatter with its maximum set to 0 reports
// 0 here, although no minimum was set.
int NumberFormatter::minimumFractionDigits() const { return m_impl->get().getMinimumFractionDigits(); }

void NumberFormatter::setMinimumFractionDigits(int digits)
{
    // Negative counts become 0. Once set, the value survives later changes of style, locale and
    // currency.
    m_impl->minimumFractionDigits = std::max(0, digits);
    m_impl->invalidate();
}

int NumberFormatter::maximumFractionDigits() const { return m_impl->get().getMaximumFractionDigits(); }

void NumberFormatter::setMaximumFractionDigits(int digits)
{
    m_impl->maximumFractionDigits = std::max(0, digits);
    m_impl->invalidate();
}

int NumberFormatter::minimumIntegerDigits() const { return m_impl->get().getMinimumIntegerDigits(); }

void NumberFormatter::setMinimumIntegerDigits(int digits)
{
    m_impl->minimumIntegerDigits = std::max(0, digits);
    m_impl->invalidate();
}

NumberFormatter::RoundingMode NumberFormatter::roundingMode() const { return m_impl->rounding; }

void NumberFormatter::setRoundingMode(RoundingMode mode)
{
    m_impl->rounding = mode;
    m_impl->invalidate();
}

bool NumberFormatter::usesGroupingSeparator() const { return m_impl->get().isGroupingUsed(); }

void NumberFormatter::setUsesGroupingSeparator(bool uses)
{
    m_impl->grouping = uses;
    m_impl->invalidate();
}

std::string NumberFormatter::decimalSeparator() const
{
    // Reads the symbol that the current style really formats with; a locale may use different
    // separators for money and for plain numbers.
    return m_impl->symbol(m_impl->style == Style::Currency ? icu::DecimalFormatSymbols::kMonetarySeparatorSymbol
                                                           : icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
}

void NumberFormatter::setDecimalSeparator(std::string separator)
{
    m_impl->decimalSeparator = std::move(separator);
    m_impl->invalidate();
}

std::string NumberFormatter::groupingSeparator() const
{
    return m_impl->symbol(m_impl->style == Style::Currency ? icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol
                                                           : icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
}

void NumberFormatter::setGroupingSeparator(std::string separator)
{
    m_impl->groupingSeparator = std::move(separator);
    m_impl->invalidate();
}

const std::string& NumberFormatter::paddingCharacter() const { return m_impl->padding; }

void NumberFormatter::setPaddingCharacter(std::string padding) { m_impl->padding = std::move(padding); }

std::string NumberFormatter::stringFromNumber(double number) const
{
    // NaN gives the locale's bare NaN symbol, with no currency or percent sign around it.
    if (std::isnan(number))
        return icu_support::toUTF8(m_impl->get().getDecimalFormatSymbols()->getSymbol(icu::DecimalFormatSymbols::kNaNSymbol));
    icu::UnicodeString text;
    m_impl->get().format(number, text);
    return icu_support::toUTF8(text);
}

// Accepts text only if all of it, apart from outer blanks, is a number in the current style and
// locale. With the percent style "50%" gives 0.5.
std::optional<double> NumberFormatter::numberFromString(std::string_view text) const
{
    auto input = icu_support::toUnicode(text);
    // Blanks around the number are no reason to refuse it.
    int32_t end = input.length();
    // Steps by code point, as one character may take two UTF-16 units. For " 12 " the end moves
    // from 4 to 3 and the start from 0 to 1, leaving "12".
    while (end > 0 && isBlank(input.char32At(end - 1)))
        end = input.moveIndex32(end, -1);
    int32_t start = 0;
    while (start < end && isBlank(input.char32At(start)))
        start = input.moveIndex32(start, 1);
    // Empty or blank text is no number, and in particular not 0.
    if (start == end)
        return std::nullopt;
    input = icu::UnicodeString(input, start, end - start);

    icu::Formattable result;
    icu::ParsePosition position(0);
    m_impl->get().parse(input, result, position);
    // ICU stops without an error at the first character it can't use: "12abc" would give 12 with
    // the position at 2 of 5. Requiring the full length refuses such text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The parser may store an integer or a double; getDouble converts either.
    double value = result.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return value;
}

// Builds a new formatter for the current locale on each call. For many numbers, keep one
// NumberFormatter and reuse it.
std::string NumberFormatter::localizedStringFromNumber(double number, Style style)
{
    return NumberFormatter(style).stringFromNumber(number);
}

} // namespace ns
