#pragma once

// A fresh home of its own for a benchmark program, in the environment its figures are taken in:
// the Swedish locale, Stockholm's time zone, the bundle's resources from the source tree, and the
// user defaults read anew from the empty home. Header only.

#include <foundation/UserDefaults.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

// Makes (or empties) "ulvenka-bench-<name>-<pid>" in the temporary folder and returns its path.
inline std::string makeHome(const std::string& name)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    setenv("TZ", "Europe/Stockholm", 1);
    setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
    const auto home = (std::filesystem::temp_directory_path() / ("ulvenka-bench-" + name + "-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("ULVENKA_HOME", home.c_str(), 1);
    ns::UserDefaults::resetStandardUserDefaults();
    return home;
}

} // namespace bench
