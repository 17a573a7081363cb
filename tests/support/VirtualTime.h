#pragma once

#include <foundation/Date.h>

namespace support {

// Installs the virtual clock for the life of the object, at a fixed moment (by default
// 2026-12-12 12:00 in Stockholm, a Saturday), and restores the real clock afterwards. Work that
// a test leaves on the main run loop is dropped on both ends, so nothing of one test fires in
// the next.
class VirtualTime {
public:
    // 2026-12-12 11:00:00 UTC, 12:00 in Stockholm.
    static constexpr double kDefaultStart = 818766000.0;

    explicit VirtualTime(ns::Date start = ns::Date(kDefaultStart));
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // RunLoop::main().advanceBy(seconds): moves time, firing what falls due in order.
    void advance(double seconds);
    [[nodiscard]] ns::Date now() const;
    [[nodiscard]] double elapsed() const;

private:
    ns::Date m_start;
};

} // namespace support
