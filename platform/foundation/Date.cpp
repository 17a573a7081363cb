/*
 * Reads the current time from Clock and prints dates as UTC text in whole seconds.
 */
#include <foundation/Date.h>

#include <foundation/Clock.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ns {

Date Date::now() { return Date(Clock::now()); }

double Date::timeIntervalSinceNow() const { return m_seconds - Clock::now(); }

std::string Date::description() const
{
    // floor keeps times before 1970 in the right second: -0.5 becomes -1 (23:59:59), where a plain
    // cast would give 0.
    auto unix = static_cast<std::time_t>(std::floor(timeIntervalSince1970()));
    std::tm tm {};
    gmtime_r(&unix, &tm);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
        tm.tm_min, tm.tm_sec);
    return buffer;
}

} // namespace ns
