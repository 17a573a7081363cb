/*
 * Turns a whole document held in memory into delegate events by running expat over it. parse()
 * creates an expat parser for the length of one call, registers the static functions of Callbacks
 * with this object as user data, and feeds the bytes in pieces. Text gathers in
 * m_pendingCharacters and is handed over when the next tag starts or ends, so it arrives before
 * that tag's event. A stop, by abortParsing() or by an exception, sets m_aborted, which the
 * callbacks test; the result, error and final position are settled once expat has returned.
 */
#include <foundation/XMLParser.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <expat.h>
#include <memory>
#include <utility>

namespace ns {

namespace {

// Separates URI, local name and prefix in the names expat reports with namespace processing on.
constexpr char kNamespaceSeparator = '\x01';

Error parseError(std::int64_t code, const std::string& reason, std::int64_t line, std::int64_t column)
{
    return Error::make(XMLParser::kErrorDomain, code,
        "XML error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason,
        Value::Dictionary {
            { XMLParser::kLineKey, Value(line) },
            { XMLParser::kColumnKey, Value(column) },
        });
}

} // namespace

// expat's C callbacks; they only forward to the parser's delegate. No exception may cross them.
struct XMLParser::Callbacks {
    // An exception from the delegate must not unwind through expat's C frames: it stops the
    // parse and parse() rethrows it once expat is out of the way.
    template<typename Body>
    static void guarded(XMLParser& self, Body&& body)
    {
        try {
            body();
        } catch (...) {
            // The first exception is kept, since it is what stopped the parse.
            if (!self.m_exception)
                self.m_exception = std::current_exception();
            self.abortParsing();
        }
    }

    static void startElement(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<XMLParser*>(data);
        guarded(self, [&] { startElementBody(self, name, attributes); });
    }

    static void endElement(void* data, const XML_Char* name)
    {
        auto& self = *static_cast<XMLParser*>(data);
        guarded(self, [&] { endElementBody(self, name); });
    }

    static void startElementBody(XMLParser& self, const XML_Char* name, const XML_Char** attributes)
    {
        // Text before this tag goes out first. The delegate may abort during that call, so
        // m_aborted is tested after it, not before.
        self.flushCharacters();
        if (self.m_aborted || !self.m_delegate)
            return;
        std::string local, uri, qualified;
        self.splitName(name, local, uri, qualified);
        Value::Dictionary dictionary;
        // expat passes names and values in turn and ends the array with a null name: { "id", "7",
        // null } gives the single entry id = 7.
        for (int i = 0; attributes[i]; i += 2) {
            std::string attributeLocal, attributeURI, attributeQualified;
            self.splitName(attributes[i], attributeLocal, attributeURI, attributeQualified);
            // With namespaces on, the key keeps its prefix, so a:id and b:id on one element stay
            // two entries.
            dictionary.set(self.m_processNamespaces ? attributeQualified : attributeLocal, Value(std::string(attributes[i + 1])));
        }
        self.m_delegate->parserDidStartElement(self, local, uri, qualified, dictionary);
    }

    static void endElementBody(XMLParser& self, const XML_Char* name)
    {
        self.flushCharacters();
        // expat may still report the end of an empty element after XML_StopParser; the delegate
        // must not hear of it once it has aborted.
        if (self.m_aborted || !self.m_delegate)
            return;
        std::string local, uri, qualified;
        self.splitName(name, local, uri, qualified);
        self.m_delegate->parserDidEndElement(self, local, uri, qualified);
    }

    static void characters(void* data, const XML_Char* text, int length)
    {
        auto& self = *static_cast<XMLParser*>(data);
        // expat may split one run of text over several calls and does not null-terminate it, so
        // pieces are appended by length.
        if (!self.m_aborted)
            self.m_pendingCharacters.append(text, static_cast<std::size_t>(length));
    }

    // External entities are never loaded: refusing here fails the parse with
    // XML_ERROR_EXTERNAL_ENTITY_HANDLING.
    static int externalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) { return XML_STATUS_ERROR; }
};

std::shared_ptr<XMLParser> XMLParser::create(Value::Bytes data) { return std::shared_ptr<XMLParser>(new XMLParser(std::move(data))); }

std::shared_ptr<XMLParser> XMLParser::create(std::string_view text) { return create(Value::Bytes(text.begin(), text.end())); }

XMLParser::XMLParser(Value::Bytes data)
    : m_data(std::move(data))
{ }

XMLParser::~XMLParser() = default;

void XMLParser::splitName(const char* raw, std::string& local, std::string& uri, std::string& qualified) const
{
    if (!m_processNamespaces) {
        local = raw;
        uri.clear();
        qualified.clear();
        return;
    }
    // "uri<sep>local<sep>prefix", "uri<sep>local" or just "local".
    std::string_view name(raw);
    auto first = name.find(kNamespaceSeparator);
    if (first == std::string_view::npos) {
        local = name;
        uri.clear();
        qualified = local;
        return;
    }
    // With u, item and p joined by separators, rest is item and p, giving uri "u", local "item"
    // and qualified "p:item". Without a prefix second is npos, substr() takes the whole of rest,
    // and qualified equals local.
    uri = name.substr(0, first);
    auto rest = name.substr(first + 1);
    auto second = rest.find(kNamespaceSeparator);
    local = rest.substr(0, second);
    qualified = second == std::string_view::npos ? local : std::string(rest.substr(second + 1)) + ":" + local;
}

void XMLParser::flushCharacters()
{
    if (m_pendingCharacters.empty())
        return;
    // The buffer is emptied before the delegate runs, so the same text is not delivered twice if
    // that call aborts or throws.
    std::string text = std::move(m_pendingCharacters);
    m_pendingCharacters.clear();
    if (!m_aborted && m_delegate)
        m_delegate->parserFoundCharacters(*this, text);
}

void XMLParser::abortParsing()
{
    // A second call must not move the recorded position away from the first stop.
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_parser) {
        // The error points at the event that asked for the stop, not at where expat halts.
        m_line = static_cast<std::int64_t>(XML_GetCurrentLineNumber(m_parser));
        // expat counts lines from 1 but columns from 0.
        m_column = static_cast<std::int64_t>(XML_GetCurrentColumnNumber(m_parser)) + 1;
        // XML_FALSE makes the stop final: the parse cannot be resumed, and XML_Parse returns an
        // error status.
        XML_StopParser(m_parser, XML_FALSE);
    }
}

std::int64_t XMLParser::lineNumber() const { return m_parser ? static_cast<std::int64_t>(XML_GetCurrentLineNumber(m_parser)) : m_line; }

std::int64_t XMLParser::columnNumber() const
{
    return m_parser ? static_cast<std::int64_t>(XML_GetCurrentColumnNumber(m_parser)) + 1 : m_column;
}

bool XMLParser::parse()
{
    // The delegate may drop the last outside reference to this parser from a callback.
    auto protector = shared_from_this();
    m_error.reset();
    m_aborted = false;
    m_pendingCharacters.clear();
    m_line = 1;
    m_column = 1;

    XML_Parser parser = m_processNamespaces ? XML_ParserCreateNS("UTF-8", kNamespaceSeparator) : XML_ParserCreate("UTF-8");
    if (!parser) {
        m_error = parseError(XML_ERROR_NO_MEMORY, "out of memory", 0, 0);
        if (m_delegate)
            m_delegate->parserParseErrorOccurred(*this, *m_error);
        return false;
    }
    bool ok = false;
    {
        // Frees expat and forgets it on every way out, exceptions included.
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> owner(parser, XML_ParserFree);
        // Declared after owner and so destroyed before it: m_parser is null by the time expat's
        // memory is freed.
        struct Forget {
            XMLParser& self;
            ~Forget() { self.m_parser = nullptr; }
        } forget { *this };

        // Without triplets expat leaves the prefix out of the names, and splitName() could not
        // build "prefix:local".
        if (m_processNamespaces)
            XML_SetReturnNSTriplet(parser, 1);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, Callbacks::startElement, Callbacks::endElement);
        XML_SetCharacterDataHandler(parser, Callbacks::characters);
        XML_SetExternalEntityRefHandler(parser, Callbacks::externalEntity);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

        m_parser = parser;
        // No expat frame is on the stack here, so an exception may leave directly. An abort in
        // this call skips the loop below.
        if (m_delegate)
            m_delegate->parserDidStartDocument(*this);

        ok = !m_aborted;
        // XML_Parse takes its length as an int, so a large document goes in pieces of 2^30 bytes:
        // 2.5 GiB is fed as 1, 1 and 0.5 GiB.
        constexpr std::size_t kChunk = 1 << 30;
        std::size_t offset = 0;
        while (ok) {
            std::size_t length = std::min(kChunk, m_data.size() - offset);
            // An empty document still gets one call, with length 0 and last set, which makes expat
            // report that it found no element.
            bool last = offset + length == m_data.size();
            auto status = XML_Parse(parser, reinterpret_cast<const char*>(m_data.data() + offset), static_cast<int>(length), last);
            ok = status == XML_STATUS_OK && !m_aborted;
            offset += length;
            if (last)
                break;
        }
        // No text is pending here: expat reports none outside the root element, whose end
        // flushed what came before it.
        if (!m_aborted) {
            m_line = static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser));
            m_column = static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser)) + 1;
        }
        if (!ok) {
            if (m_aborted) {
                m_error = parseError(kDelegateAbortedParseError, "the parse was aborted", m_line, m_column);
            } else {
                auto code = XML_GetErrorCode(parser);
                m_error = parseError(code, XML_ErrorString(code), m_line, m_column);
            }
        }
    }
    m_pendingCharacters.clear();
    // The exchange clears m_exception, so a later parse() does not throw it again.
    if (m_exception)
        std::rethrow_exception(std::exchange(m_exception, nullptr));

    // expat is already freed here, so a delegate that asks for lineNumber() gets the stored
    // position.
    if (!m_delegate)
        return ok;
    if (ok)
        m_delegate->parserDidEndDocument(*this);
    else
        m_delegate->parserParseErrorOccurred(*this, *m_error);
    return ok;
}

} // namespace ns
