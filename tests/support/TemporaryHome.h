#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace support {

// A fresh, empty folder for one test, made under the system's temporary folder and removed
// with everything in it afterwards. While it lives, ULVENKA_HOME points at it (the previous
// value comes back afterwards), so the application's home folders land inside.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // path() / relative, for brevity in tests.
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

    // Writes a file (making its folders); returns its path.
    std::filesystem::path writeFile(const std::filesystem::path& relative, const std::string& contents) const;
    // The whole file, or std::nullopt when it cannot be read.
    [[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previousHome;
};

} // namespace support
