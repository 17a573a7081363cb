/*
 * Checks number formatting and parsing by comparing exact UTF-8 strings, so a changed space, minus
 * sign or rounding shows as a failure. Formatters start out with Swedish conventions unless a case
 * sets another locale, so the expected texts depend on that default. Cases configure a formatter
 * through its setters, then format or parse with it. Most expectations turn on how style, locale,
 * currency code and explicit settings override one another.
 */
#include <foundation/NumberFormatter.h>

#include <gtest/gtest.h>

using ns::Locale;
using ns::NumberFormatter;

namespace {

// U+00A0 NO-BREAK SPACE and U+2212 MINUS SIGN, as ICU writes Swedish amounts.
#define NBSP "\xC2\xA0"
// Kept as a separate literal because a hex escape takes in all hex digits that follow: "\xA0234"
// inside one literal would be read as a single escape. Joining adjacent literals happens after
// escapes are decoded.
#define MINUS "\xE2\x88\x92"

// Sets no locale, so the result keeps the default one and differs from a plain currency formatter
// just by its code.
NumberFormatter currency(std::string code = "SEK")
{
    NumberFormatter formatter(NumberFormatter::Style::Currency);
    formatter.setCurrencyCode(std::move(code));
    return formatter;
}

} // namespace

TEST(NumberFormatter, SwedishCurrencyBytes)
{
    auto formatter = currency();
    EXPECT_EQ(formatter.stringFromNumber(1234.5), "1" NBSP "234,50" NBSP "kr");
    EXPECT_EQ(formatter.stringFromNumber(-1234.5), MINUS "1" NBSP "234,50" NBSP "kr");
    EXPECT_EQ(formatter.stringFromNumber(0), "0,00" NBSP "kr");
    // Seven integer digits need two group separators, and the third decimal rounds away: 567.891
    // becomes 567,89.
    EXPECT_EQ(formatter.stringFromNumber(1234567.891), "1" NBSP "234" NBSP "567,89" NBSP "kr");
    EXPECT_EQ(formatter.minimumFractionDigits(), 2);
    EXPECT_EQ(formatter.maximumFractionDigits(), 2);
    EXPECT_EQ(formatter.currencySymbol(), "kr");
    EXPECT_EQ(formatter.decimalSeparator(), ",");
    EXPECT_EQ(formatter.groupingSeparator(), NBSP);

    // Without a code the locale's own currency stays.
    EXPECT_EQ(NumberFormatter(NumberFormatter::Style::Currency).stringFromNumber(100), "100,00" NBSP "kr");
    // Other currencies in the Swedish format, with their own fraction digits.
    EXPECT_EQ(currency("USD").stringFromNumber(100), "100,00" NBSP "US$");
    EXPECT_EQ(currency("EUR").stringFromNumber(100), "100,00" NBSP "€");
    // Yen has no fraction digits, so 1234.5 is an exact tie and goes to the even neighbour 1234,
    // not 1235. The code stands in for a symbol here.
    EXPECT_EQ(currency("JPY").stringFromNumber(1234.5), "1" NBSP "234" NBSP "JPY");
    auto american = currency("USD");
    american.setLocale(Locale("en_US"));
    // The locale change replaces the separators, the symbol's form and place, and the minus sign,
    // which is now the ASCII hyphen in front of the symbol.
    EXPECT_EQ(american.stringFromNumber(-1234.5), "-$1,234.50");
}

TEST(NumberFormatter, MaximumFractionDigitsCapTheCurrencyMinimum)
{
    struct Case {
        int maximum;
        double value;
        const char* expected;
    };
    // The fraction limits meet the currency's own two digits here. 10.25 is exact in binary, so
    // with one digit it is a true tie and gives 10,2.
    const Case cases[] = {
        { 0, 1234.56, "1" NBSP "235" NBSP "kr" },
        { 0, 1234.5, "1" NBSP "234" NBSP "kr" }, // half to even
        { 1, 10.25, "10,2" NBSP "kr" },
        { 2, 10.256, "10,26" NBSP "kr" },
        { 3, 10.2561, "10,256" NBSP "kr" }, // the minimum stays 2, the maximum may grow
        { 3, 10, "10,00" NBSP "kr" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        auto formatter = currency();
        formatter.setMaximumFractionDigits(c.maximum);
        EXPECT_EQ(formatter.stringFromNumber(c.value), c.expected);
        // A maximum below two has to pull the minimum down with it, or the two limits would
        // contradict each other. Maximum 0 gives minimum 0, while maximum 3 leaves it at 2.
        EXPECT_EQ(formatter.minimumFractionDigits(), std::min(2, c.maximum));
    }
    auto formatter = currency();
    // Three is above the currency's maximum of two, so the maximum has to give way for 1.5 to come
    // out as 1,500.
    formatter.setMinimumFractionDigits(3);
    EXPECT_EQ(formatter.stringFromNumber(1.5), "1,500" NBSP "kr");
}

TEST(NumberFormatter, RoundingModes)
{
    using Mode = NumberFormatter::RoundingMode;
    struct Case {
        Mode mode;
        double value;
        const char* expected;
    };
    // 0.125 and 0.375 are exact in binary, so the half modes meet real ties: to even, 0.125 goes
    // down to 0.12 and 0.375 up to 0.38. The negative rows tell the directions apart: Down cuts
    // toward zero, Ceiling goes toward plus infinity and Floor toward minus infinity.
    const Case cases[] = {
        { Mode::HalfEven, 0.125, "0.12" },
        { Mode::HalfEven, 0.375, "0.38" },
        { Mode::HalfUp, 0.125, "0.13" },
        { Mode::HalfUp, -0.125, "-0.13" },
        { Mode::HalfDown, 0.125, "0.12" },
        { Mode::Down, 0.129, "0.12" },
        { Mode::Down, -0.129, "-0.12" },
        { Mode::Up, 0.121, "0.13" },
        { Mode::Ceiling, -0.129, "-0.12" },
        { Mode::Floor, -0.121, "-0.13" },
    };
    for (const auto& c : cases) {
        // The mode prints as its enum number, since several rows share a value and the value alone
        // would not identify the failing one.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.value));
        NumberFormatter formatter(NumberFormatter::Style::Decimal);
        formatter.setLocale(Locale("en_US"));
        formatter.setMaximumFractionDigits(2);
        formatter.setRoundingMode(c.mode);
        EXPECT_EQ(formatter.stringFromNumber(c.value), c.expected);
    }
}

TEST(NumberFormatter, FileAmountsWithOwnSeparators)
{
    // The export's amounts: a point, no grouping, at most two digits, Swedish locale underneath.
    NumberFormatter csv(NumberFormatter::Style::Decimal);
    csv.setDecimalSeparator(".");
    // An empty separator is enough to drop grouping; the grouping flag is left untouched here, and
    // 1000000 still comes out unbroken.
    csv.setGroupingSeparator("");
    csv.setPaddingCharacter("");
    // This is a cap without a minimum, so 512 gets no fraction and 512.5 is not padded to 512.50.
    csv.setMaximumFractionDigits(2);
    struct Case {
        double value;
        const char* expected;
    };
    for (const Case& c : { Case { 512.5, "512.5" }, Case { 512, "512" }, Case { 1234.567, "1234.57" }, Case { 10, "10" },
             Case { 0.125, "0.12" }, Case { 1000000, "1000000" } }) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(csv.stringFromNumber(c.value), c.expected);
    }

    // Unlike the plain decimal case, the currency style keeps its two fraction digits and the
    // space before the symbol when the separators are replaced.
    auto html = currency();
    html.setGroupingSeparator("");
    html.setUsesGroupingSeparator(false);
    html.setDecimalSeparator(".");
    EXPECT_EQ(html.stringFromNumber(1234.5), "1234.50" NBSP "kr");
    EXPECT_FALSE(html.usesGroupingSeparator());
}

TEST(NumberFormatter, ParsesInTheLocale)
{
    NumberFormatter decimal(NumberFormatter::Style::Decimal);
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The whole text has to be a number once outer spaces are gone, so "12abc" yields nothing
    // rather than 12. Both the ASCII hyphen and U+2212 count as a minus. The expected values are
    // exact in binary, which allows comparison without a tolerance.
    const Case cases[] = {
        { "12,5", 12.5 },
        { "1 234,5", 1234.5 }, // a plain space typed for the group separator
        { "1" NBSP "234,5", 1234.5 },
        { "-3,25", -3.25 },
        { MINUS "3,25", -3.25 },
        { " 7 ", 7 },
        { "0", 0 },
        { "12.5", std::nullopt }, // a point is no Swedish decimal separator
        { "abc", std::nullopt },
        { "12abc", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal.numberFromString(c.text), c.expected);
    }
    // A currency formatter accepts its own output, symbol included.
    EXPECT_EQ(currency().numberFromString("1" NBSP "234,50" NBSP "kr"), 1234.5);

    // The same object is switched over, and the comma changes from decimal separator to group
    // separator.
    decimal.setLocale(Locale("en_US"));
    EXPECT_EQ(decimal.numberFromString("1,234.5"), 1234.5);
}

TEST(NumberFormatter, DecimalAndPlainStyles)
{
    NumberFormatter decimal(NumberFormatter::Style::Decimal);
    // The decimal style stops at three fraction digits by default, so 1234.5678 rounds to
    // 1234,568.
    EXPECT_EQ(decimal.stringFromNumber(1234.5678), "1" NBSP "234,568");
    decimal.setUsesGroupingSeparator(false);
    EXPECT_EQ(decimal.stringFromNumber(1234.5678), "1234,568");
    // Without a style the number is rounded to a whole one and not grouped.
    EXPECT_EQ(NumberFormatter().stringFromNumber(1234.5678), "1235");
    EXPECT_EQ(NumberFormatter::localizedStringFromNumber(0.25, NumberFormatter::Style::Percent), "25" NBSP "%");

    // Copies are independent.
    NumberFormatter copy = decimal;
    copy.setUsesGroupingSeparator(true);
    // If the copy shared state with its source, the grouping switched on above would show up here.
    EXPECT_EQ(decimal.stringFromNumber(1234), "1234");
}
