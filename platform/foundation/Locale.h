#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// A locale named by its identifier ("sv_SE", "en_US_POSIX"). A plain value, safe to copy and to
// share between threads. The current locale comes from the environment: the first non-empty of
// LC_ALL, LC_MESSAGES and LANG; "C", "POSIX" or none of them means Swedish (sv_SE), the
// application's own language.
class Locale {
public:
    Locale()
        : Locale(current())
    { }
    explicit Locale(std::string identifier);

    [[nodiscard]] static Locale current();
    // The fixed locale for texts meant for machines (wire dates): English, Gregorian, ASCII digits.
    [[nodiscard]] static Locale enUSPOSIX();
    // Turns a POSIX locale name ("sv_SE.UTF-8", "de_DE@euro", "C") into our identifier.
    [[nodiscard]] static std::string identifierFromPOSIXName(std::string_view name);

    // "sv_SE"; "sv" for a locale without region.
    [[nodiscard]] const std::string& identifier() const { return m_identifier; }
    [[nodiscard]] std::string languageCode() const;
    // "SE"; empty when the identifier has no region.
    [[nodiscard]] std::string countryCode() const;

    [[nodiscard]] std::string decimalSeparator() const;
    [[nodiscard]] std::string groupingSeparator() const;
    // ISO 4217 code of the locale's region ("SEK"); nullopt without a region.
    [[nodiscard]] std::optional<std::string> currencyCode() const;
    [[nodiscard]] std::optional<std::string> currencySymbol() const;
    // The currency's name in this locale ("svensk krona"); nullopt for a code ICU has no name for.
    [[nodiscard]] std::optional<std::string> displayNameForCurrencyCode(std::string_view code) const;
    // The language's name in this locale ("engelska" for "en" in Swedish).
    [[nodiscard]] std::optional<std::string> displayNameForLanguageCode(std::string_view code) const;

    // ISO 4217 codes of the currencies in common use today, sorted.
    [[nodiscard]] static std::vector<std::string> commonISOCurrencyCodes();
    // The user's languages, most preferred first, as language codes ("sv", "en"): LANGUAGE
    // (colon-separated, as gettext reads it) and then the current locale's language.
    [[nodiscard]] static std::vector<std::string> preferredLanguages();

    bool operator==(const Locale&) const = default;

private:
    std::string m_identifier;
};

} // namespace ns
