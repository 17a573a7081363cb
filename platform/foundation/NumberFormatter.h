#pragma once

#include <foundation/Locale.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// Turns numbers into text for people and back, in a locale (the current one unless set), over
// ICU: decimal ("1 234,5"), currency ("1 234,50 kr", the spaces being U+00A0 in Swedish) and
// percent styles. Fraction digits follow the style and the currency (two for kronor, none for
// yen) until set; setting a maximum below the style's minimum lowers the minimum too. Parsing
// reads the locale's own separators and must consume the whole text (trailing blanks aside).
//
// A value; one instance must not be used by two threads at once (it caches an ICU formatter).
class NumberFormatter {
public:
    // The platform's style values.
    enum class Style { None = 0, Decimal = 1, Currency = 2, Percent = 3, Scientific = 4 };
    // The platform's rounding mode values.
    enum class RoundingMode { Ceiling = 0, Floor = 1, Down = 2, Up = 3, HalfEven = 4, HalfDown = 5, HalfUp = 6 };

    NumberFormatter();
    explicit NumberFormatter(Style style);
    NumberFormatter(const NumberFormatter& other);
    NumberFormatter& operator=(const NumberFormatter& other);
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;
    ~NumberFormatter();

    [[nodiscard]] Style numberStyle() const;
    void setNumberStyle(Style style);
    [[nodiscard]] const Locale& locale() const;
    void setLocale(Locale locale);
    // The ISO 4217 code for the currency style; the locale's own until set. An empty code
    // returns to the locale's.
    [[nodiscard]] std::string currencyCode() const;
    void setCurrencyCode(std::string code);
    [[nodiscard]] std::string currencySymbol() const;

    [[nodiscard]] int minimumFractionDigits() const;
    void setMinimumFractionDigits(int digits);
    [[nodiscard]] int maximumFractionDigits() const;
    void setMaximumFractionDigits(int digits);
    [[nodiscard]] int minimumIntegerDigits() const;
    void setMinimumIntegerDigits(int digits);
    [[nodiscard]] RoundingMode roundingMode() const;
    void setRoundingMode(RoundingMode mode);
    [[nodiscard]] bool usesGroupingSeparator() const;
    void setUsesGroupingSeparator(bool uses);
    // The separators in use; setting one overrides the locale's (an empty grouping separator
    // writes groups without anything between them: switch grouping off to drop them).
    [[nodiscard]] std::string decimalSeparator() const;
    void setDecimalSeparator(std::string separator);
    [[nodiscard]] std::string groupingSeparator() const;
    void setGroupingSeparator(std::string separator);
    // Padding applies only with a format width, which this formatter never sets; kept so that
    // callers can state it.
    [[nodiscard]] const std::string& paddingCharacter() const;
    void setPaddingCharacter(std::string padding);

    [[nodiscard]] std::string stringFromNumber(double number) const;
    [[nodiscard]] std::optional<double> numberFromString(std::string_view text) const;

    [[nodiscard]] static std::string localizedStringFromNumber(double number, Style style);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ns
