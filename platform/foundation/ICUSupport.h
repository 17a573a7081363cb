#pragma once

// Private to the foundation library: conversions between our types and ICU's. Only .cpp files
// of this folder include it, so that ICU stays out of every public header.

#include <foundation/Date.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <string>
#include <string_view>

namespace ns {

class Locale;
class TimeZone;

namespace icu_support {

inline icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU counts milliseconds since 1970; our dates count seconds since 2001.
inline UDate toUDate(Date date) { return date.timeIntervalSince1970() * 1000.0; }
inline Date fromUDate(UDate millis) { return Date::fromUnixTime(millis / 1000.0); }

icu::Locale toICU(const Locale& locale);
// The zone's ICU object; shared and never modified, so it may be read from any thread.
const icu::TimeZone& toICU(const TimeZone& zone);

} // namespace icu_support
} // namespace ns
