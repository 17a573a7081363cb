/*
 * Compares, searches, cuts, converts and formats UTF-8 strings, using ICU where Unicode rules
 * matter. Comparison and the substring tests first reduce both sides with foldFor() and then work
 * on plain bytes, while the localized comparisons go through a cached ICU collator and fall back
 * to compare() when it is unavailable. Positions and counts in substring() and characterCount()
 * are code points, whereas split() and the plain replace() match exact bytes. Number parsing and
 * formatting do not depend on the process locale. The normalisers are shared by all threads;
 * collators are kept per thread.
 */
#include <foundation/StringUtils.h>

#include <foundation/ICUSupport.h>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <map>
#include <memory>
#include <vector>

namespace ns {

namespace {

bool isASCII(std::string_view text)
{
    // The unsigned type matters: as a signed char, a byte of 0x80 or more would be negative and
    // pass for ASCII. Empty text counts as ASCII.
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// ICU's normalisers are process-wide and immutable once made, so every thread may share them.
// They are fetched once into statics of our own: ICU publishes them through its own atomics,
// which the thread sanitizer cannot see, whereas a static's guarded initialisation it can.
const icu::Normalizer2* fetchedNormalizer(const icu::Normalizer2* (*get)(UErrorCode&))
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = get(status);
    // The instance belongs to ICU and must not be deleted. Null makes normalized() hand its text
    // back unchanged.
    return U_SUCCESS(status) ? made : nullptr;
}

const icu::Normalizer2* normalizer(UNormalization2Mode mode)
{
    static const icu::Normalizer2* const nfd = fetchedNormalizer(&icu::Normalizer2::getNFDInstance);
    static const icu::Normalizer2* const nfc = fetchedNormalizer(&icu::Normalizer2::getNFCInstance);
    return mode == UNORM2_DECOMPOSE ? nfd : nfc;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, UNormalization2Mode mode)
{
    const auto* norm = normalizer(mode);
    if (!norm)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    auto result = norm->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

ComparisonResult fromInt(int value)
{
    return value < 0 ? ComparisonResult::Ascending : value > 0 ? ComparisonResult::Descending : ComparisonResult::Same;
}

// Folds as compare() and the substring tests need it: Literal skips normalisation.
std::string foldFor(std::string_view text, CompareOptions options)
{
    bool caseInsensitive = hasOption(options, CompareOptions::CaseInsensitive);
    bool diacriticInsensitive = hasOption(options, CompareOptions::DiacriticInsensitive);
    // Literal keeps the raw bytes only when it is not joined by a case or diacritic option. With
    // either of them the text goes through fold(), which also normalises.
    if (hasOption(options, CompareOptions::Literal) && !caseInsensitive && !diacriticInsensitive)
        return std::string(text);
    return fold(text, caseInsensitive, diacriticInsensitive);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ordinal comparison in which runs of ASCII digits compare by value.
int numericCompare(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            auto runA = a.substr(i, endA - i);
            auto runB = b.substr(j, endB - j);
            // One digit is kept, so "000" becomes "0" rather than an empty run. Leading zeros
            // carry no weight: "a007" and "a7" compare as the same.
            while (runA.size() > 1 && runA.front() == '0')
                runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0')
                runB.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order like their digits. So "file10" comes after "file9" because 2 digits beat 1,
            // and no run is ever converted to an integer that could overflow.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (int order = runA.compare(runB))
                return order;
            i = endA;
            j = endB;
            continue;
        }
        // Unsigned, to agree with std::string's own comparison; signed bytes would sort non-ASCII
        // text before ASCII.
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size())
        return 0;
    // One text is used up, so it is a prefix of the other as far as compared, and the shorter
    // comes first.
    return i == a.size() ? -1 : 1;
}

const icu::Collator* collator(const Locale& locale, bool caseInsensitive)
{
    // Collators are costly to open; each thread keeps its own per locale and strength.
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> cache;
    // The suffix keeps the two strengths apart, because setStrength() changes the collator itself
    // and one object cannot serve both.
    std::string key = locale.identifier() + (caseInsensitive ? "/2" : "/3");
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu_support::toICU(locale), status));
    // A failure is not cached, so the next call with this locale tries again.
    if (U_FAILURE(status) || !made)
        return nullptr;
    // Secondary strength tells letters and accents apart but not case; tertiary adds case.
    made->setStrength(caseInsensitive ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    // Entries are never removed, so the returned pointer stays good for as long as the thread
    // lives. It must not be passed to another thread that may outlive this one.
    return cache.emplace(key, std::move(made)).first->second.get();
}

ComparisonResult collate(std::string_view a, std::string_view b, const Locale& locale, bool caseInsensitive)
{
    const auto* coll = collator(locale, caseInsensitive);
    // Without a collator the order is that of code points, with the same choice about case, so
    // callers still get a usable answer.
    if (!coll)
        return compare(a, b, caseInsensitive ? CompareOptions::CaseInsensitive : CompareOptions::None);
    UErrorCode status = U_ZERO_ERROR;
    auto result = coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return compare(a, b);
    return fromInt(result);
}

// The tab is a control character, not a space separator, and has to be named. The category also
// takes in U+00A0 and U+3000.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// LF, vertical tab, form feed and CR, then next line, line separator and paragraph separator.
bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

template<typename Predicate>
std::string trim(std::string_view text, Predicate drop)
{
    auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // A malformed sequence yields a negative value, which matches neither isBlank() nor
        // isNewline(), so trimming stops there and keeps it.
        U8_NEXT(bytes, next, length, c);
        if (!drop(c))
            break;
        start = next;
    }
    int32_t end = length;
    // If everything was dropped, start equals length and this loop does not run, giving an empty
    // string. Otherwise the character at start is one to keep, so end cannot pass it.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!drop(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// Byte offset of the code point `index` (clamped to the end).
size_t byteOffset(std::string_view text, size_t index)
{
    auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t offset = 0;
    // Walks from the beginning each time, so the cost grows with the index. An index past the end
    // yields the text's size, which keeps the substr() calls in substring() within range.
    for (size_t i = 0; i < index && offset < length; ++i) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        (void)c;
    }
    return static_cast<size_t>(offset);
}

std::string_view skipBlanks(std::string_view text)
{
    // ASCII white space only, unlike isBlank(): a number after U+00A0 is not reached and parses as
    // 0.
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    return text;
}

} // namespace

// Produces the form in which two texts can be compared byte by byte. Even with both flags false it
// composes the text, so an accented letter written as one code point equals the same letter
// written as a base plus a combining mark. Case folding takes no locale, so the result is the same
// for every user.
std::string fold(std::string_view text, bool caseInsensitive, bool diacriticInsensitive)
{
    // ASCII has no combining marks and is already in composed form, so only the letters A to Z can
    // change and ICU is not needed.
    if (isASCII(text)) {
        std::string result(text);
        if (caseInsensitive) {
            for (char& c : result) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    auto unicode = icu_support::toUnicode(text);
    // Case first: folding can itself produce combining marks (U+0130 folds to i + U+0307),
    // which the mark removal below must then see.
    if (caseInsensitive)
        unicode.foldCase();
    if (diacriticInsensitive) {
        // Decomposition splits each accent from its letter so that it can be dropped: "É" folds to
        // "é", splits into e and U+0301, and ends as "e". Only non-spacing marks go.
        auto decomposed = normalized(unicode, UNORM2_DECOMPOSE);
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < decomposed.length();) {
            UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK)
                stripped.append(c);
            // Two units for a character outside the basic plane, so a surrogate pair is never
            // split.
            i += U16_LENGTH(c);
        }
        unicode = stripped;
    }
    return icu_support::toUTF8(normalized(unicode, UNORM2_COMPOSE));
}

ComparisonResult compare(std::string_view a, std::string_view b, CompareOptions options)
{
    // Case, diacritics and normalisation are settled here for both sides, which leaves Numeric as
    // the only option still to apply.
    auto foldedA = foldFor(a, options);
    auto foldedB = foldFor(b, options);
    if (hasOption(options, CompareOptions::Numeric))
        return fromInt(numericCompare(foldedA, foldedB));
    // UTF-8 byte order is code point order.
    return fromInt(foldedA.compare(foldedB));
}

ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) { return compare(a, b, CompareOptions::CaseInsensitive); }

ComparisonResult localizedCompare(std::string_view a, std::string_view b, const Locale& locale) { return collate(a, b, locale, false); }

ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, const Locale& locale)
{
    return collate(a, b, locale, true);
}

bool contains(std::string_view text, std::string_view part, CompareOptions options)
{
    if (part.empty())
        return false;
    auto foldedPart = foldFor(part, options);
    // A part made only of combining marks folds to nothing when diacritics are ignored, and find()
    // would report an empty string in any text. The check keeps the answer false, as for an empty
    // part.
    return !foldedPart.empty() && foldFor(text, options).find(foldedPart) != std::string::npos;
}

bool hasPrefix(std::string_view text, std::string_view prefix, CompareOptions options)
{
    if (prefix.empty())
        return false;
    auto foldedPrefix = foldFor(prefix, options);
    // The test is on folded text: "e" is no prefix of e followed by U+0301, which composes to one
    // character, unless Literal or DiacriticInsensitive is given.
    return !foldedPrefix.empty() && foldFor(text, options).starts_with(foldedPrefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix, CompareOptions options)
{
    if (suffix.empty())
        return false;
    auto foldedSuffix = foldFor(suffix, options);
    // Folding can lengthen a character, so a match may start inside an original one: ignoring
    // case, "ss" is a suffix of "Straß".
    return !foldedSuffix.empty() && foldFor(text, options).ends_with(foldedSuffix);
}

std::string uppercase(std::string_view text, const Locale& locale)
{
    auto unicode = icu_support::toUnicode(text);
    // The locale decides some letters, such as the dotted capital for a Turkish i, and the length
    // may change, as when ß becomes SS.
    unicode.toUpper(icu_support::toICU(locale));
    return icu_support::toUTF8(unicode);
}

std::string lowercase(std::string_view text, const Locale& locale)
{
    auto unicode = icu_support::toUnicode(text);
    // ICU looks at context as well: a capital sigma at the end of a word becomes the final form.
    unicode.toLower(icu_support::toICU(locale));
    return icu_support::toUTF8(unicode);
}

std::string capitalized(std::string_view text)
{
    auto unicode = icu_support::toUnicode(text);
    icu::UnicodeString result;
    bool wordStart = true;
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        i += U16_LENGTH(c);
        bool separator = isBlank(c) || isNewline(c);
        // Only white space begins a new word, so "mary-ann o'neil" becomes "Mary-ann O'neil".
        // These mappings give one character for one and take no locale.
        result.append(separator ? c : wordStart ? u_totitle(c) : u_tolower(c));
        wordStart = separator;
    }
    return icu_support::toUTF8(result);
}

std::string trimWhitespace(std::string_view text) { return trim(text, isBlank); }

std::string trimWhitespaceAndNewlines(std::string_view text)
{
    return trim(text, [](UChar32 c) { return isBlank(c) || isNewline(c); });
}

std::vector<std::string> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> parts;
    // An empty separator would be found at every position without moving forward, so the text is
    // returned whole.
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    size_t start = 0;
    while (true) {
        size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            // The rest is added even when empty, so there is always one part more than there are
            // separators: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            result += separator;
        result += parts[i];
    }
    return result;
}

std::string replace(std::string_view text, std::string_view target, std::string_view replacement)
{
    if (target.empty())
        return std::string(text);
    std::string result;
    size_t start = 0;
    while (true) {
        size_t found = text.find(target, start);
        if (found == std::string_view::npos)
            break;
        result += text.substr(start, found - start);
        result += replacement;
        // The search resumes behind the match in the original, so matches do not overlap and the
        // replacement is not searched: replacing "aa" by "b" in "aaa" gives "ba".
        start = found + target.size();
    }
    result += text.substr(start);
    return result;
}

std::string replace(std::string_view text, std::string_view target, std::string_view replacement, CompareOptions options)
{
    // Without CaseInsensitive the target must match byte for byte, with no normalisation.
    if (!hasOption(options, CompareOptions::CaseInsensitive))
        return replace(text, target, replacement);
    std::string foldedTarget = fold(target, true, false);
    if (foldedTarget.empty())
        return std::string(text);
    // Fold the text one character at a time and remember where each character's folding begins,
    // so that a match of the folded texts maps back to whole characters of the original.
    std::string folded;
    folded.reserve(text.size());
    std::vector<size_t> foldedStart;
    std::vector<size_t> originalStart;
    foldedStart.reserve(text.size() + 1);
    originalStart.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        i = std::min(text.size(), i + length);
        // Both lists grow together: entry n says where character n begins in the folded and in the
        // original text. They are ascending, which the binary searches below rely on.
        foldedStart.push_back(folded.size());
        originalStart.push_back(start);
        if (length == 1)
            folded += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead - 'A' + 'a' : lead);
        else
            folded += fold(text.substr(start, i - start), true, false);
    }
    // The closing boundary lets a match that ends with the text find its end; without it such a
    // match would be rejected.
    foldedStart.push_back(folded.size());
    originalStart.push_back(text.size());

    std::string result;
    size_t copiedTo = 0; // in the original
    size_t character = 0; // index into the boundaries
    size_t searchFrom = 0; // in the folded text
    while (true) {
        size_t found = folded.find(foldedTarget, searchFrom);
        if (found == std::string::npos)
            break;
        // The match must begin and end on character boundaries.
        auto first = std::lower_bound(foldedStart.begin() + static_cast<std::ptrdiff_t>(character), foldedStart.end(), found);
        auto last = std::lower_bound(first, foldedStart.end(), found + foldedTarget.size());
        if (first == foldedStart.end() || *first != found || last == foldedStart.end() || *last != found + foldedTarget.size()) {
            // One byte on, not a whole target length, since a valid match may overlap the rejected
            // one.
            searchFrom = found + 1;
            continue;
        }
        size_t begin = originalStart[static_cast<size_t>(first - foldedStart.begin())];
        size_t endCharacter = static_cast<size_t>(last - foldedStart.begin());
        result += text.substr(copiedTo, begin - copiedTo);
        result += replacement;
        // All three positions move to the end of the match: the original for copying, the boundary
        // index to shorten later searches, and the folded text for the next find.
        copiedTo = originalStart[endCharacter];
        character = endCharacter;
        searchFrom = foldedStart[endCharacter];
    }
    result += text.substr(copiedTo);
    return result;
}

std::string format(const char* pattern, ...)
{
    // The C locale for this thread only while formatting, so "%.2f" never writes a comma even
    // when someone has called setlocale(LC_ALL, "").
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale() changes the calling thread only and returns the locale that was in force, which
    // is put back below.
    locale_t previous = cLocale ? uselocale(cLocale) : nullptr;

    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    va_copy(copy, arguments);
    // This first pass only measures. It uses up its argument list, hence the copy; the second pass
    // needs the original untouched.
    int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string result;
    // A negative length reports a formatting error, and the result then stays empty.
    if (length > 0) {
        // One byte more for the terminator vsnprintf() writes, cut off again afterwards.
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), pattern, arguments);
        result.resize(static_cast<size_t>(length));
    }
    va_end(arguments);

    if (previous)
        uselocale(previous);
    return result;
}

std::string stringFromDouble(double value, int decimals)
{
    // The largest double has 309 digits before the point, so with a sign and the point at least 89
    // decimals fit. Longer output makes to_chars() report an error, and format() takes over.
    char buffer[400];
    // to_chars() ignores the locale and rounds the exact binary value: 2.675 with two decimals
    // gives "2.67", as the stored number lies just below. Negative decimals count as 0.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::max(0, decimals));
    if (error != std::errc())
        return format("%.*f", std::max(0, decimals), value);
    return std::string(buffer, end);
}

int intValue(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (!isDigit(c))
            break;
        value = value * 10 + (c - '0');
        // Stops long before the long long could overflow. One above the maximum is let through
        // because 2147483648 with a minus sign is a valid int; larger values are clamped below, so
        // "99999999999" gives 2147483647.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

double doubleValue(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    // from_chars() would reject a leading plus, so the sign is taken off here. A second sign fails
    // the digit test below and gives 0.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only digits and a point start a number: "nan" and "inf" are not amounts.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.'))
        return 0;
    double value = 0;
    // Parsing stops at the first character that does not belong to the number, so "12.5 kg" gives
    // 12.5, and the point is the decimal sign in every locale.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (error != std::errc())
        return 0;
    (void)end;
    return negative ? -value : value;
}

std::size_t characterCount(std::string_view text)
{
    auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::size_t count = 0;
    // Counts code points, not what a reader sees as one character: e followed by U+0301 counts as
    // 2.
    for (int32_t offset = 0; offset < length; ++count) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        (void)c;
    }
    return count;
}

std::string substring(std::string_view text, std::size_t start, std::size_t count)
{
    size_t from = byteOffset(text, start);
    auto rest = text.substr(from);
    // The count is measured from the start position, within the rest; npos means everything to the
    // end. A start past the end leaves an empty rest and so an empty result.
    size_t to = count == std::string_view::npos ? rest.size() : byteOffset(rest, count);
    return std::string(rest.substr(0, to));
}

} // namespace ns
