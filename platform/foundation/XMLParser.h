#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <foundation/Error.h>
#include <foundation/Value.h>
#include <foundation/XMLParserDelegate.h>

struct XML_ParserStruct;

namespace ns {

// An event (SAX) parser over expat with the platform's delegate protocol. Made with create() on
// the whole document; parse() runs to the end on the calling thread, reporting to the delegate.
//
// Safe with untrusted documents: no external entity or DTD is ever fetched (a reference to an
// external entity is an error, never a file or network read) and expat's protection against
// entity amplification ("billion laughs") stays on, so such a document fails instead of
// exhausting memory.
//
// One parser is used by one thread at a time. The delegate is not owned; it must outlive parse().
class XMLParser : public std::enable_shared_from_this<XMLParser> {
public:
    static constexpr const char* kErrorDomain = "NSXMLParserErrorDomain";
    // Error codes are expat's error numbers (XML_Error), except for an abort by the delegate.
    static constexpr std::int64_t kDelegateAbortedParseError = 512;
    static constexpr std::int64_t kExternalEntityError = 21; // XML_ERROR_EXTERNAL_ENTITY_HANDLING
    static constexpr std::int64_t kAmplificationLimitError = 43; // XML_ERROR_AMPLIFICATION_LIMIT_BREACH
    // User-info keys of a parse error.
    static constexpr const char* kLineKey = "NSXMLParserErrorLineNumber";
    static constexpr const char* kColumnKey = "NSXMLParserErrorColumnNumber";

    [[nodiscard]] static std::shared_ptr<XMLParser> create(Value::Bytes data);
    [[nodiscard]] static std::shared_ptr<XMLParser> create(std::string_view text);

    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    [[nodiscard]] XMLParserDelegate* delegate() const { return m_delegate; }
    void setDelegate(XMLParserDelegate* delegate) { m_delegate = delegate; }

    [[nodiscard]] bool shouldProcessNamespaces() const { return m_processNamespaces; }
    void setShouldProcessNamespaces(bool process) { m_processNamespaces = process; }

    // YES when the whole document was read without error and without an abort. An exception
    // thrown by the delegate stops the parse and comes out of parse() (without error callbacks).
    bool parse();
    // From a delegate callback: stop after the current event; parse() then returns NO and the
    // delegate gets kDelegateAbortedParseError.
    void abortParsing();

    // The error that stopped the last parse, if any.
    [[nodiscard]] const std::optional<Error>& parserError() const { return m_error; }
    // Position of the current event while parsing, of the error after a failed parse (1-based).
    [[nodiscard]] std::int64_t lineNumber() const;
    [[nodiscard]] std::int64_t columnNumber() const;

private:
    explicit XMLParser(Value::Bytes data);

    struct Callbacks;
    friend struct Callbacks;

    void flushCharacters();
    void splitName(const char* raw, std::string& local, std::string& uri, std::string& qualified) const;

    Value::Bytes m_data;
    XMLParserDelegate* m_delegate { nullptr };
    bool m_processNamespaces { false };
    bool m_aborted { false };
    XML_ParserStruct* m_parser { nullptr }; // the expat parser while parse() runs
    std::string m_pendingCharacters;
    std::optional<Error> m_error;
    std::exception_ptr m_exception; // thrown by the delegate inside a callback
    std::int64_t m_line { 0 };
    std::int64_t m_column { 0 };
};

} // namespace ns
