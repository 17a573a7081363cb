#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <foundation/Value.h>

namespace ns {

// A failure reported to a caller: domain, code and user info, as the platform's error object.
// The localized description lives under the user-info key "NSLocalizedDescription"; an error
// that caused this one under "NSUnderlyingError" is kept as a pointer.
class Error {
public:
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* kFilePathKey = "NSFilePath";

    Error() = default;
    Error(std::string domain, std::int64_t code, Value::Dictionary userInfo = {}, std::shared_ptr<const Error> underlying = nullptr);

    // Every error the system makes itself goes through here (one breakpoint catches them).
    [[nodiscard]] static Error make(std::string domain, std::int64_t code, std::string description, Value::Dictionary userInfo = {});

    [[nodiscard]] const std::string& domain() const { return m_domain; }
    [[nodiscard]] std::int64_t code() const { return m_code; }
    [[nodiscard]] const Value::Dictionary& userInfo() const { return m_userInfo; }
    [[nodiscard]] const std::shared_ptr<const Error>& underlyingError() const { return m_underlying; }
    [[nodiscard]] std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> "<description>" UserInfo=..." for logs.
    [[nodiscard]] std::string description() const;

    bool operator==(const Error& other) const;

private:
    std::string m_domain;
    std::int64_t m_code { 0 };
    Value::Dictionary m_userInfo;
    std::shared_ptr<const Error> m_underlying;
};

// Well-known domains.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// Value-or-error for calls that can fail in expected ways.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    { }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    { }

    [[nodiscard]] bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& value() { return std::get<0>(m_storage); }
    [[nodiscard]] const T& value() const { return std::get<0>(m_storage); }
    [[nodiscard]] T release() { return std::move(std::get<0>(m_storage)); }
    [[nodiscard]] const Error& error() const { return std::get<1>(m_storage); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> m_storage;
};

// Success or an error, for calls without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error)
        : m_error(std::move(error))
    { }
    [[nodiscard]] static Status success() { return {}; }
    [[nodiscard]] bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace ns
