#pragma once

#include <stdexcept>
#include <string>

namespace ns {

// A named exception of the kind the system raises on purpose (a corrupt recurrence
// configuration, a store without a coordinator, a programming error in a service client).
// Only these cross call boundaries as C++ exceptions; expected failures return ns::Error.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason)
        , m_name(std::move(name))
        , m_reason(std::move(reason))
    { }

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const std::string& reason() const { return m_reason; }

    // The platform's standard names.
    static constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
    static constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";
    static constexpr const char* kRangeException = "NSRangeException";
    static constexpr const char* kGenericException = "NSGenericException";

private:
    std::string m_name;
    std::string m_reason;
};

} // namespace ns
