/*
 * Checks that window scales are kept in a small text file in the user's configuration folder, both
 * for each screen size and as the last one given. The tests point XDG_CONFIG_HOME or HOME into a
 * temporary folder through a guard object, which has to exist before the first call that looks up
 * the path. They then store with rememberScale and read back with remembered or straight from the
 * file.
 */
#include <host/WindowSettings.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

namespace {

using host::WindowSettings;

// Sets (or, with nullopt, unsets) an environment variable for one test; the old value comes back.
class ScopedVariable {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not be valid
    // after the change. The name is kept only as a pointer and must outlive the object; the tests
    // pass literals.
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would put the old value back a second time, perhaps over a newer one.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    // Empty means the variable was not set, so the destructor unsets it rather than leaving an
    // empty value behind.
    std::optional<std::string> m_old;
};

class WindowSettingsTest : public ::testing::Test {
protected:
    support::TemporaryHome m_folder;
};

constexpr cg::Size kLaptop { 1366, 768 };
constexpr cg::Size kLarge { 3840, 2160 };

TEST_F(WindowSettingsTest, TheScaleTheUserGaveComesBackFromTheDesktopsConfigurationFolderForEachScreenSize)
{
    ScopedVariable config("XDG_CONFIG_HOME", (m_folder / "config").string());
    EXPECT_EQ(WindowSettings::remembered(kLaptop).onThisScreen, std::nullopt);
    EXPECT_EQ(WindowSettings::remembered(kLaptop).last, std::nullopt);
    ASSERT_TRUE(WindowSettings::rememberScale(2.1875, kLaptop).ok());
    EXPECT_EQ(WindowSettings::remembered(kLaptop).onThisScreen, 2.1875);
    ASSERT_TRUE(WindowSettings::rememberScale(2.08125, kLaptop).ok());
    EXPECT_EQ(WindowSettings::remembered(kLaptop).onThisScreen, 2.08125);
    ASSERT_TRUE(WindowSettings::rememberScale(4, kLarge).ok());
    // Each screen size keeps its own; the last one given is the large screen's.
    EXPECT_EQ(WindowSettings::remembered(kLaptop).onThisScreen, 2.08125);
    EXPECT_EQ(WindowSettings::remembered(kLarge).onThisScreen, 4);
    // The last scale does not depend on the screen asked about: the laptop gets the 4 given on the
    // large one.
    EXPECT_EQ(WindowSettings::remembered(kLaptop).last, 4);
    EXPECT_EQ(WindowSettings::remembered({ 1920, 1080 }).onThisScreen, std::nullopt);
    EXPECT_EQ(WindowSettings::path(), (m_folder / "config/ulvenka/window").string());
    // The second laptop scale replaced the first, so each size has a single line.
    EXPECT_EQ(m_folder.readFile("config/ulvenka/window"), "scale=4\nscale@1366x768=2.08125\nscale@3840x2160=4\n");
    // Beside the user's data, never in it.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Library"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Documents"));
}

// The file of an earlier version, one scale for every screen, is the last one given; the first
// size given on a screen keeps it for the screens given none.
TEST_F(WindowSettingsTest, TheFileOfAnEarlierVersionIsTheLastScaleGiven)
{
    ScopedVariable config("XDG_CONFIG_HOME", (m_folder / "config").string());
    m_folder.writeFile("config/ulvenka/window", "scale=1.25\n");
    EXPECT_EQ(WindowSettings::remembered(kLarge).last, 1.25);
    EXPECT_EQ(WindowSettings::remembered(kLarge).onThisScreen, std::nullopt);
    ASSERT_TRUE(WindowSettings::rememberScale(4.25, kLarge).ok());
    EXPECT_EQ(m_folder.readFile("config/ulvenka/window"), "scale=4.25\nscale@3840x2160=4.25\n");
}

TEST_F(WindowSettingsTest, WithoutXdgConfigHomeTheFolderIsDotConfigInTheUsersHome)
{
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    ScopedVariable home("HOME", (m_folder / "user").string());
    EXPECT_EQ(WindowSettings::path(), (m_folder / "user/.config/ulvenka/window").string());
    // Changes the same variable again while config is still alive. Locals are destroyed in reverse
    // order, so this one restores the unset state before config restores what was there at first.
    ScopedVariable relative("XDG_CONFIG_HOME", "relative/config");
    // A relative XDG_CONFIG_HOME is to be ignored, as the desktop's rules say.
    EXPECT_EQ(WindowSettings::path(), (m_folder / "user/.config/ulvenka/window").string());
}

TEST_F(WindowSettingsTest, AFileThatMakesNoSenseIsAsIfThereWereNone)
{
    ScopedVariable config("XDG_CONFIG_HOME", (m_folder / "config").string());
    struct Case {
        const char* contents;
        std::optional<double> scale;
    };
    // The last scale comes only from a plain scale= line with a number from 0.5 to 8. A line for
    // one screen size does not stand in for it, and a comment line before it does no harm.
    const Case cases[] = {
        { "scale=1.5\n", 1.5 },
        { "# a comment\nscale=3\n", 3.0 },
        { "scale=1.5", 1.5 },
        { "", std::nullopt },
        { "scale=\n", std::nullopt },
        { "scale=abc\n", std::nullopt },
        { "scale=40\n", std::nullopt },
        { "scale=0.1\n", std::nullopt },
        { "scale=nan\n", std::nullopt },
        { "scale=-2\n", std::nullopt },
        { "size=700x1050\n", std::nullopt },
        { "scale@1366x768=2\n", std::nullopt },
        { "\xff\xfe\x00garbage", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.contents);
        m_folder.writeFile("config/ulvenka/window", test.contents);
        EXPECT_EQ(WindowSettings::remembered(kLaptop).last, test.scale);
    }
    // A folder where the file should be.
    std::filesystem::remove(m_folder / "config/ulvenka/window");
    // This call fails if the path is a regular file, so the file left by the last case had to go
    // first.
    std::filesystem::create_directories(m_folder / "config/ulvenka/window");
    EXPECT_EQ(WindowSettings::remembered(kLaptop).last, std::nullopt);
    // With a folder in the way the write cannot succeed, and the caller learns it from the result.
    EXPECT_FALSE(WindowSettings::rememberScale(2, kLaptop).ok());
}

} // namespace
