#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <foundation/Date.h>
#include <foundation/Error.h>
#include <foundation/Value.h>

namespace ns {

// XML property lists, version 1.0: reading and writing ns::Value trees. Dictionary keys keep
// their order both ways; integers are 64-bit; dates are UTC ISO 8601 ("2026-12-12T07:11:53Z",
// whole seconds, as the format has them); data is base64. Binary property lists are not read.
//
// Reading is strict and safe with untrusted files: no DTD or external entity is ever loaded,
// entity declarations are refused, nesting is bounded, and anything that is not a well-formed
// property list is an error (kReadCorruptError) carrying the line and column. Writing refuses a
// value that could not be read back (a null anywhere, text that is not valid UTF-8 or holds a
// character XML 1.0 cannot carry) with kWriteInvalidError instead of writing a broken file.
//
// Stateless; any thread.
class PropertyList {
public:
    static constexpr std::int64_t kReadCorruptError = 3840;
    static constexpr std::int64_t kWriteInvalidError = 3852;
    // User-info keys of a read error.
    static constexpr const char* kLineKey = "NSLineNumber";
    static constexpr const char* kColumnKey = "NSColumnNumber";

    // Deepest nesting of arrays and dictionaries that is read.
    static constexpr int kMaximumDepth = 512;

    [[nodiscard]] static Result<Value> read(const std::string& path);
    [[nodiscard]] static Result<Value> fromData(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static Result<Value> fromData(std::string_view text);

    // Written atomically (FileManager::writeAtomically) with the given permission bits.
    [[nodiscard]] static Status write(const Value& value, const std::string& path, std::uint32_t mode = 0644);
    [[nodiscard]] static Result<std::string> toData(const Value& value);

    // Whether toData would accept the value; when not, `reason` (if given) says why.
    [[nodiscard]] static bool isValid(const Value& value, std::string* reason = nullptr);

    // ISO 8601 in UTC with whole seconds, the form dates take in a property list.
    [[nodiscard]] static std::string formatDate(Date date);
    [[nodiscard]] static std::optional<Date> parseDate(std::string_view text);
};

} // namespace ns
