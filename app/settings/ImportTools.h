#pragma once

#include <foundation/XMLParserDelegate.h>

#include <memory>
#include <string>

// Parses an XML file from Documents on a thread of its own. It reacts to no element, so a parse
// reads nothing into the store and changes nothing; a file that cannot be read is not parsed.
// Run as a task, it stops at the next element once the task is cancelled.
// Each import keeps its own object alive until its thread ends.
class ImportTools : public ns::XMLParserDelegate, public std::enable_shared_from_this<ImportTools> {
public:
    [[nodiscard]] static std::shared_ptr<ImportTools> create();

    // Starts performImport on a new thread and returns at once.
    void importXML(const std::string& path);
    // The parse itself, on the calling thread; false when the file cannot be read or is not
    // well-formed.
    bool performImport(const std::string& path);

    // Stops the parse when the task it runs in is cancelled (the quit).
    void parserDidStartElement(ns::XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
        const std::string& qualifiedName, const ns::Value::Dictionary& attributes) override;

private:
    std::string m_strCurrentElement;
};
