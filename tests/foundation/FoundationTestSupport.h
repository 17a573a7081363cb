#pragma once

#include <foundation/Date.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace ns {
// Readable dates in failure messages.
inline void PrintTo(const Date& date, std::ostream* out) { *out << date.description(); }
} // namespace ns

namespace foundation_test {

// The instant of a civil time in UTC (month and day from 1).
inline ns::Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ns::Date::fromUnixTime(static_cast<double>(timegm(&tm)));
}

// Sets (a null value: clears) environment variables for one scope and puts the previous values back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (auto [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment({ { name, value } })
    { }
    ~ScopedEnvironment()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace foundation_test
