#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// fixture goes away.
class TelemetryTempDir {
public:
    TelemetryTempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ulvenka-telemetry-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        m_path = made ? made : templ;
    }
    ~TelemetryTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TelemetryTempDir(const TelemetryTempDir&) = delete;
    TelemetryTempDir& operator=(const TelemetryTempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
