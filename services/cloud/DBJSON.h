#pragma once

#include <cloud/DBJsonBase.h>
#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>

#include <optional>
#include <string>
#include <string_view>

// A facade holding one parser and one writer with shared settings. On a failure its own trace
// becomes a copy of the failing part's trace. One instance serves one thread at a time.
class DBJSON : public DBJsonBase {
public:
    DBJSON();

    void setMaxDepth(unsigned maxDepth);
    [[nodiscard]] unsigned maxDepth() const { return m_parser.maxDepth(); }
    [[nodiscard]] bool humanReadable() const { return m_writer.humanReadable(); }
    void setHumanReadable(bool value) { m_writer.setHumanReadable(value); }
    [[nodiscard]] bool sortKeys() const { return m_writer.sortKeys(); }
    void setSortKeys(bool value) { m_writer.setSortKeys(value); }

    [[nodiscard]] std::optional<std::string> stringWithObject(const ns::Value& value);
    [[nodiscard]] std::optional<ns::Value> objectWithString(std::optional<std::string_view> text);

    // allowScalar chooses fragments (any value) over objects (dictionary or array). On failure
    // the trace's last error is stored through `error` when it is given.
    [[nodiscard]] std::optional<std::string> stringWithObject(const ns::Value& value, bool allowScalar, ns::Error* error);
    [[nodiscard]] std::optional<ns::Value> objectWithString(std::optional<std::string_view> text, bool allowScalar, ns::Error* error);

    [[nodiscard]] std::optional<std::string> stringWithFragment(const ns::Value& value, ns::Error* error);
    [[nodiscard]] std::optional<std::string> stringWithObject(const ns::Value& value, ns::Error* error);
    [[nodiscard]] std::optional<ns::Value> fragmentWithString(std::optional<std::string_view> text, ns::Error* error);
    [[nodiscard]] std::optional<ns::Value> objectWithString(std::optional<std::string_view> text, ns::Error* error);

private:
    void takeTrace(const DBJsonBase& from, ns::Error* error);

    DBJsonParser m_parser;
    DBJsonWriter m_writer;
};
