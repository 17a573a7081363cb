/*
 * Answers questions about a locale by handing its identifier to ICU on each call; the object holds
 * the identifier and nothing cached. Constructors take that identifier as given, while names from
 * the environment first pass through identifierFromPOSIXName, which falls back to Swedish. ICU
 * failures don't reach the caller: the separators fall back to fixed characters, and the currency
 * and display-name lookups return nullopt. Calls to ICU's C++ classes go through toICU, defined at
 * the end, while the C currency functions get the identifier string directly.
 */
#include <foundation/Locale.h>

#include <foundation/ICUSupport.h>

#include <unicode/dcfmtsym.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>

#include <algorithm>
#include <cstdlib>

namespace ns {

namespace {

constexpr const char* kFallbackIdentifier = "sv_SE";

// An empty variable counts as unset, so LC_ALL="" with LANG="de_DE" yields "de_DE". The pointer
// leads into the environment and holds only until that variable is changed.
const char* firstSetVariable(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

std::optional<std::string> currencyName(std::string_view code, const char* localeID, UCurrNameStyle style)
{
    // Guards the three index accesses below; ISO codes have exactly three letters.
    if (code.size() != 3)
        return std::nullopt;
    UChar isoCode[4] = { static_cast<UChar>(code[0]), static_cast<UChar>(code[1]), static_cast<UChar>(code[2]), 0 };
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name = ucurr_getName(isoCode, localeID, style, &isChoiceFormat, &length, &status);
    // ICU answers an unknown code with the code itself and a warning.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name)
        return std::nullopt;
    auto text = icu_support::toUTF8(icu::UnicodeString(name, length));
    // For a long name, getting the code back means that ICU has no name. For a symbol the code is
    // a proper answer, since some currencies have no sign of their own in a locale.
    if (style == UCURR_LONG_NAME && text == code)
        return std::nullopt;
    return text;
}

} // namespace

Locale::Locale(std::string identifier)
    : m_identifier(std::move(identifier))
{ }

std::string Locale::identifierFromPOSIXName(std::string_view name)
{
    // "language[_territory][.codeset][@modifier]": the codeset and the modifier name no locale
    // of their own.
    auto end = name.find_first_of(".@");
    // "sv_SE.UTF-8" is cut at index 5, leaving "sv_SE".
    if (end != std::string_view::npos)
        name = name.substr(0, end);
    // Tested after the cut, so that "C.UTF-8" falls back too.
    if (name.empty() || name == "C" || name == "POSIX")
        return kFallbackIdentifier;
    std::string identifier(name);
    // "en-US" and "en_US" give the same identifier, which matters because locales are compared as
    // strings.
    std::replace(identifier.begin(), identifier.end(), '-', '_');
    return identifier;
}

Locale Locale::current()
{
    const char* name = firstSetVariable({ "LC_ALL", "LC_MESSAGES", "LANG" });
    // No variable set becomes an empty name, which identifierFromPOSIXName turns into the
    // fallback.
    return Locale(identifierFromPOSIXName(name ? name : ""));
}

Locale Locale::enUSPOSIX() { return Locale("en_US_POSIX"); }

std::string Locale::languageCode() const { return icu_support::toICU(*this).getLanguage(); }

std::string Locale::countryCode() const { return icu_support::toICU(*this).getCountry(); }

std::string Locale::decimalSeparator() const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu_support::toICU(*this), status);
    if (U_FAILURE(status))
        return ".";
    return icu_support::toUTF8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

std::string Locale::groupingSeparator() const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu_support::toICU(*this), status);
    if (U_FAILURE(status))
        return ",";
    return icu_support::toUTF8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
}

std::optional<std::string> Locale::currencyCode() const
{
    if (countryCode().empty())
        return std::nullopt;
    UChar buffer[8] {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucurr_forLocale(m_identifier.c_str(), buffer, 8, &status);
    // ICU reports the length it needed, so this also rejects anything that is not a three-letter
    // code.
    if (U_FAILURE(status) || length != 3)
        return std::nullopt;
    return icu_support::toUTF8(icu::UnicodeString(buffer, length));
}

std::optional<std::string> Locale::currencySymbol() const
{
    auto code = currencyCode();
    if (!code)
        return std::nullopt;
    // For "sv_SE" the code is "SEK" and the symbol "kr".
    return currencyName(*code, m_identifier.c_str(), UCURR_SYMBOL_NAME);
}

std::optional<std::string> Locale::displayNameForCurrencyCode(std::string_view code) const
{
    return currencyName(code, m_identifier.c_str(), UCURR_LONG_NAME);
}

std::optional<std::string> Locale::displayNameForLanguageCode(std::string_view code) const
{
    icu::Locale language(std::string(code).c_str());
    if (language.isBogus() || code.empty())
        return std::nullopt;
    icu::UnicodeString name;
    language.getDisplayLanguage(icu_support::toICU(*this), name);
    auto text = icu_support::toUTF8(name);
    // ICU echoes the code when it knows no name for the language; the echo is reported as nullopt.
    if (text.empty() || text == code)
        return std::nullopt;
    return text;
}

std::vector<std::string> Locale::commonISOCurrencyCodes()
{
    std::vector<std::string> codes;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* list = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    if (U_FAILURE(status))
        return codes;
    int32_t length = 0;
    // The enumeration ends with null. A failure also leaves through the loop's end, so the list is
    // closed on both paths.
    while (const char* code = uenum_next(list, &length, &status)) {
        if (U_FAILURE(status))
            break;
        // The characters belong to the enumeration and may change on the next call, hence the
        // copy.
        codes.emplace_back(code, static_cast<size_t>(length));
    }
    uenum_close(list);
    // Sorting comes first because std::unique drops only adjacent duplicates.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Regions are dropped and the first mention of a language keeps its place:
// LANGUAGE="sv_SE:en_GB:en" with LANG="sv_SE.UTF-8" gives "sv", "en".
std::vector<std::string> Locale::preferredLanguages()
{
    std::vector<std::string> languages;
    auto add = [&](std::string_view posixName) {
        auto identifier = identifierFromPOSIXName(posixName);
        // getLanguage points into the temporary locale, so the text is copied before that
        // statement ends.
        std::string language = icu::Locale(identifier.c_str()).getLanguage();
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(std::move(language));
    };
    // gettext ignores LANGUAGE when the locale is "C"; so do we, the fallback being Swedish.
    const char* localeName = firstSetVariable({ "LC_ALL", "LC_MESSAGES", "LANG" });
    const char* list = std::getenv("LANGUAGE");
    std::string_view base = localeName ? std::string_view(localeName) : std::string_view();
    // The same cut as in identifierFromPOSIXName, so that "C.UTF-8" is recognised as "C" here as
    // well.
    base = base.substr(0, base.find_first_of(".@"));
    bool isPOSIXDefault = base.empty() || base == "C" || base == "POSIX";
    if (list && !isPOSIXDefault) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto entry = rest.substr(0, colon);
            // Skipping empty entries ("sv::en") matters: add("") would resolve to the fallback and
            // list Swedish unasked.
            if (!entry.empty())
                add(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Comes last, so it adds something only if LANGUAGE was ignored or did not name this language.
    add(current().identifier());
    return languages;
}

namespace icu_support {
icu::Locale toICU(const Locale& locale) { return icu::Locale(locale.identifier().c_str()); }
} // namespace icu_support

} // namespace ns
