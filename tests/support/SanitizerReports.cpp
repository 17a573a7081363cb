/*
 * Gives a child process's sanitizers a folder of their own to log into, then turns what lands
 * there into a test failure. The child must be started with the environment from addTo, and
 * reports or expectNone belong after it has ended, since a report still being written would be
 * read in part. An empty m_folder means the folder could not be made; the methods then do nothing.
 */
#include <support/SanitizerReports.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace support {

SanitizerReports::SanitizerReports()
{
    char pattern[] = "/tmp/ulvenka-sanitizer-XXXXXX";
    if (::mkdtemp(pattern))
        m_folder = pattern;
}

SanitizerReports::~SanitizerReports()
{
    if (m_folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void SanitizerReports::addTo(std::map<std::string, std::string>& environment) const
{
    if (m_folder.empty())
        return;
    // Sanitizer options are joined by colons: an existing "a=1" becomes
    // "a=1:log_path=<folder>/report", and an empty value gets no leading colon.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" }) {
        std::string options;
        if (auto found = environment.find(name); found != environment.end())
            options = found->second;
        else if (const char* inherited = std::getenv(name))
            options = inherited;
        // The sanitizer adds ".<pid>" to the name.
        environment[name] = options + (options.empty() ? "" : ":") + "log_path=" + m_folder + "/report";
    }
}

std::string SanitizerReports::reports() const
{
    std::string all;
    std::error_code error;
    if (m_folder.empty() || !std::filesystem::is_directory(m_folder, error))
        return all;
    // The error_code form ends the loop instead of throwing when the folder cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += entry.path().filename().string() + ":\n" + text.str();
    }
    return all;
}

bool SanitizerReports::expectNone(const std::string& what) const
{
    std::string found = reports();
    if (found.empty())
        return true;
    ADD_FAILURE() << what << " made sanitizer reports:\n" << found;
    return false;
}

} // namespace support
