#pragma once

#include <map>
#include <string>

namespace support {

// Sanitizer reports of a child process, read by the test that started it. A child's exit status
// does not tell them reliably: a report from a thread that races the process's `exit` may lose
// to the exit status of the main thread. The child's sanitizers write each report into a folder
// of this object's own; the test fails when any is there.
class SanitizerReports {
public:
    SanitizerReports();
    ~SanitizerReports();
    SanitizerReports(const SanitizerReports&) = delete;
    SanitizerReports& operator=(const SanitizerReports&) = delete;

    // The child's ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS: the value in `environment` (or
    // else this process's), with the report file added. Entries are added or replaced.
    void addTo(std::map<std::string, std::string>& environment) const;
    // The reports written so far, one after the other ("" when none).
    [[nodiscard]] std::string reports() const;
    // Adds a test failure with the reports when there are any; true when there were none.
    bool expectNone(const std::string& what) const;

private:
    std::string m_folder;
};

} // namespace support
