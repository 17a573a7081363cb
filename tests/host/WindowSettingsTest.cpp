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
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class WindowSettingsTest : public ::testing::Test {
protected:
    support::TemporaryHome m_folder;
};

TEST_F(WindowSettingsTest, TheScaleTheUserGaveComesBackFromTheDesktopsConfigurationFolder)
{
    ScopedVariable config("XDG_CONFIG_HOME", (m_folder / "config").string());
    EXPECT_EQ(WindowSettings::rememberedScale(), std::nullopt);
    ASSERT_TRUE(WindowSettings::rememberScale(2.1875).ok());
    EXPECT_EQ(WindowSettings::rememberedScale(), 2.1875);
    ASSERT_TRUE(WindowSettings::rememberScale(2.08125).ok());
    EXPECT_EQ(WindowSettings::rememberedScale(), 2.08125);
    EXPECT_EQ(WindowSettings::path(), (m_folder / "config/ulvenka/window").string());
    EXPECT_EQ(m_folder.readFile("config/ulvenka/window"), "scale=2.08125\n");
    // Beside the user's data, never in it.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Library"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Documents"));
}

TEST_F(WindowSettingsTest, WithoutXdgConfigHomeTheFolderIsDotConfigInTheUsersHome)
{
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    ScopedVariable home("HOME", (m_folder / "user").string());
    EXPECT_EQ(WindowSettings::path(), (m_folder / "user/.config/ulvenka/window").string());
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
        { "\xff\xfe\x00garbage", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.contents);
        m_folder.writeFile("config/ulvenka/window", test.contents);
        EXPECT_EQ(WindowSettings::rememberedScale(), test.scale);
    }
    // A folder where the file should be.
    std::filesystem::remove(m_folder / "config/ulvenka/window");
    std::filesystem::create_directories(m_folder / "config/ulvenka/window");
    EXPECT_EQ(WindowSettings::rememberedScale(), std::nullopt);
    EXPECT_FALSE(WindowSettings::rememberScale(2).ok());
}

} // namespace
