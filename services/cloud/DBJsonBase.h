#pragma once

#include <foundation/Error.h>

#include <cstdint>
#include <string>
#include <vector>

// The error domain of the JSON codec.
inline constexpr const char* DBJSONErrorDomain = "se.velmara.ulvenka.DBJSON";

// Error codes of the codec (the domain above).
enum DBJsonErrorCode : unsigned {
    DBJsonErrorUnsupported = 1,
    DBJsonErrorNumber = 2,
    DBJsonErrorSyntax = 3,
    DBJsonErrorFragment = 4,
    DBJsonErrorControlCharacter = 5,
    DBJsonErrorUnicode = 6,
    DBJsonErrorDepth = 7,
    DBJsonErrorEscape = 8,
    DBJsonErrorTrailingComma = 9,
    DBJsonErrorGarbage = 10,
    DBJsonErrorEndOfInput = 11,
    DBJsonErrorNilInput = 12,
    DBJsonErrorInvalidUTF8 = 13,
};

// State shared by the parser and the writer: the nesting depth and its limit, and the error
// trace of the last call. The trace is a chain: each error points to the one recorded before it
// (its underlying error), so the last error explains the whole failure from the outside in.
// One instance serves one thread at a time.
class DBJsonBase {
public:
    static constexpr unsigned kDefaultMaxDepth = 512;

    // Empty when no error has been recorded since the last clear.
    [[nodiscard]] const std::vector<ns::Error>& errorTrace() const { return m_errorTrace; }
    [[nodiscard]] unsigned maxDepth() const { return m_maxDepth; }
    // 0 means no limit.
    void setMaxDepth(unsigned maxDepth) { m_maxDepth = maxDepth; }

    void addErrorWithCode(unsigned code, std::string description);
    void clearErrorTrace() { m_errorTrace.clear(); }

    // "(" + one description per error + ")", for console lines.
    [[nodiscard]] static std::string describeTrace(const std::vector<ns::Error>& trace);

protected:
    DBJsonBase() = default;
    // Counts a container level; false (with the error recorded) when the limit is passed.
    bool enterLevel();
    void leaveLevel() { --m_depth; }

    unsigned m_depth { 0 };
    unsigned m_maxDepth { kDefaultMaxDepth };
    std::vector<ns::Error> m_errorTrace;
};
