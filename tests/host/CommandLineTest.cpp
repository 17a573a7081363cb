/*
 * Feeds literal argument lists to CommandLine::parse and checks either the parsed fields or the
 * error text. The result tests true on success and then holds a value, otherwise an error, so each
 * test asserts on it before reading either side. The keyboard switch is settled in two steps,
 * parse and then resolvedTouchKeyboard, with the process environment prepared before both. The URL
 * check and the usage text are called directly, without parsing.
 */
#include <host/CommandLine.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using host::CommandLine;

TEST(CommandLineTest, ReadsTheSharedOptions)
{
    // Mixes both spellings of a value, as the next argument and joined with "=". After "--" the
    // text "--help" is a plain argument: help stays false, and "--" itself is dropped.
    auto parsed
        = CommandLine::parse({ "--home", "/tmp/h", "--open-url=ulvenka://cb?x=1", "--scale", "1.5", "script.drive", "--", "--help" });
    ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
    EXPECT_EQ(parsed.value().home, "/tmp/h");
    EXPECT_EQ(parsed.value().openURL, "ulvenka://cb?x=1");
    EXPECT_EQ(parsed.value().scale, 1.5);
    EXPECT_FALSE(parsed.value().help);
    EXPECT_EQ(parsed.value().arguments, (std::vector<std::string> { "script.drive", "--help" }));

    // A lone "-" counts as a plain argument, not as an unknown option.
    auto help = CommandLine::parse({ "-h", "-" });
    ASSERT_TRUE(help);
    EXPECT_TRUE(help.value().help);
    EXPECT_EQ(help.value().arguments, std::vector<std::string> { "-" });
}

TEST(CommandLineTest, RejectsWhatCannotBeUsed)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // "--home" has nothing after it, while "--home=" has an empty value, hence the different
    // messages. "2x" fails although it starts with a number in range, and "--homes=/x" shows that
    // names match whole and are reported without their value.
    const Case cases[] = {
        { { "--home" }, "--home needs a value" },
        { { "--home=" }, "--home needs a folder" },
        { { "--open-url" }, "--open-url needs a value" },
        { { "--open-url", "not a url" }, "--open-url needs a URL" },
        { { "--open-url", "ulvenka://a\nactivate" }, "--open-url needs a URL" },
        { { "--open-url", "://x" }, "--open-url needs a URL" },
        { { "--scale" }, "--scale needs a value" },
        { { "--scale=big" }, "--scale needs a number from 0.5 to 8" },
        { { "--scale", "0.25" }, "--scale needs a number from 0.5 to 8" },
        { { "--scale", "2x" }, "--scale needs a number from 0.5 to 8" },
        { { "--verbose" }, "unknown option --verbose" },
        { { "--homes=/x" }, "unknown option --homes" },
        { { "--touch-keyboard=yes" }, "--touch-keyboard takes 0 or 1" },
        { { "--touch-keyboard=" }, "--touch-keyboard takes 0 or 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto parsed = CommandLine::parse(c.arguments);
        // Must stop the test here, since error() is read next.
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().localizedDescription().find(c.message), std::string::npos) << parsed.error().localizedDescription();
    }
}

// The on-screen keyboard's switch: the option (alone it means on, and it never takes the next
// argument), else ULVENKA_TOUCH_KEYBOARD, else the program's default; a variable of another value
// is ignored with a warning.
TEST(CommandLineTest, TheTouchKeyboardSwitch)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // nullptr means unset, "" means set but empty; both leave the default without a warning.
        const char* variable;
        bool programDefault;
        bool expected;
        bool warns;
    };
    const Case cases[] = {
        { "the window's default", {}, nullptr, false, false, false },
        { "the driver's default", {}, nullptr, true, true, false },
        { "the variable turns it on", {}, "1", false, true, false },
        { "the variable turns it off", {}, "0", true, false, false },
        { "an empty variable is no choice", {}, "", true, true, false },
        { "an unusable variable keeps the default", {}, "ja", false, false, true },
        { "the option alone turns it on", { "--touch-keyboard", "script.drive" }, "0", false, true, false },
        { "the option turns it off over the variable", { "--touch-keyboard=0" }, "1", true, false, false },
        { "the option wins over an unusable variable", { "--touch-keyboard=1" }, "ja", false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting or clearing for each row keeps the previous row's value, or the caller's
        // environment, from deciding the result.
        if (c.variable)
            setenv("ULVENKA_TOUCH_KEYBOARD", c.variable, 1);
        else
            unsetenv("ULVENKA_TOUCH_KEYBOARD");
        auto parsed = CommandLine::parse(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
        std::string warning;
        EXPECT_EQ(parsed.value().resolvedTouchKeyboard(c.programDefault, &warning), c.expected);
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        // Each non-empty row holds one switch, which parse consumes: two arguments leave one,
        // script.drive. Empty rows are skipped because 0 - 1 would wrap around in an unsigned
        // size.
        if (!c.arguments.empty()) {
            EXPECT_EQ(parsed.value().arguments.size(), c.arguments.size() - 1);
        }
    }
    unsetenv("ULVENKA_TOUCH_KEYBOARD");
}

TEST(CommandLineTest, AcceptableURLs)
{
    EXPECT_TRUE(CommandLine::isAcceptableURL("ulvenka://callback?code=1&state=a%20b"));
    EXPECT_TRUE(CommandLine::isAcceptableURL("mailto:a@b.se"));
    // Punctuation is allowed after the scheme's first letter, and nothing need follow the colon.
    EXPECT_TRUE(CommandLine::isAcceptableURL("x-y.z+w:"));
    EXPECT_FALSE(CommandLine::isAcceptableURL(""));
    EXPECT_FALSE(CommandLine::isAcceptableURL("1http://x"));
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://x\ty"));
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://x\x7f"));
    // 10 + 8200 = 8210 characters, which is over the length limit.
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://" + std::string(8200, 'a')));
}

TEST(CommandLineTest, UsageNamesEveryOption)
{
    std::string usage = CommandLine::usage("ulvenka-drive", "--home DIR [SCRIPT]", "Commands\n");
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(
        usage.rfind("Usage: ulvenka-drive [--home DIR] [--open-url URL] [--scale S] [--touch-keyboard[=0|1]] --home DIR [SCRIPT]\n", 0), 0u)
        << usage;
    for (const char* option : { "--home DIR", "--open-url URL", "--scale S", "--touch-keyboard[=0|1]", "--help" })
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_NE(usage.find("\nCommands\n"), std::string::npos);
}

} // namespace
