#pragma once

#include <string>

#include <foundation/Error.h>
#include <foundation/Value.h>

namespace ns {

class XMLParser;

// What an XMLParser tells as it reads a document, in document order, on the thread that called
// parse(). Every method is optional (does nothing by default). Without namespace processing the
// element name is the name as written and namespaceURI and qualifiedName are empty; with it the
// element name is the local name, namespaceURI the resolved URI and qualifiedName "prefix:local".
// Attributes keep their document order. Adjacent text (including entities and CDATA) arrives
// as one parserFoundCharacters call.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;

    virtual void parserDidStartDocument(XMLParser&) { }
    virtual void parserDidEndDocument(XMLParser&) { }
    virtual void parserDidStartElement(XMLParser&, const std::string& /*elementName*/, const std::string& /*namespaceURI*/,
        const std::string& /*qualifiedName*/, const Value::Dictionary& /*attributes*/)
    { }
    virtual void parserDidEndElement(XMLParser&, const std::string& /*elementName*/, const std::string& /*namespaceURI*/,
        const std::string& /*qualifiedName*/)
    { }
    virtual void parserFoundCharacters(XMLParser&, const std::string& /*characters*/) { }
    // Called once when parsing stops on an error or on abortParsing(); parserDidEndDocument is
    // then not called.
    virtual void parserParseErrorOccurred(XMLParser&, const Error& /*error*/) { }
};

} // namespace ns
