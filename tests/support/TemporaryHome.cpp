/*
 * Makes a uniquely named folder, points ULVENKA_HOME at it and undoes both at the end. The
 * folder's name prefix links the two ends: the destructor deletes only a path that carries it.
 */
#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace support {

TemporaryHome::TemporaryHome()
{
    auto base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "ulvenka-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "cannot make a temporary home under " << base;
        m_path = base;
        return;
    }
    m_path = buffer.data();
    if (const char* previous = std::getenv("ULVENKA_HOME"))
        m_previousHome = previous;
    setenv("ULVENKA_HOME", m_path.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (m_previousHome)
        setenv("ULVENKA_HOME", m_previousHome->c_str(), 1);
    else
        unsetenv("ULVENKA_HOME");
    // After a failed mkdtemp, m_path is the system's temporary folder itself, which must not be
    // emptied.
    if (m_path.filename().string().rfind("ulvenka-test-", 0) != 0)
        return;
    std::error_code error;
    // Folders a test made read-only must not keep their contents from being removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The rights are added before the increment opens the folder. is_directory follows links,
        // so without the second test a link would change the rights of a folder outside this home.
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    }
    // The iterator does not yield the root itself, so the root gets its rights here.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TemporaryHome::writeFile(const std::filesystem::path& relative, const std::string& contents) const
{
    auto path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

std::optional<std::string> TemporaryHome::readFile(const std::filesystem::path& relative) const
{
    std::ifstream in(m_path / relative, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace support
