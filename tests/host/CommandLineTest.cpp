#include <host/CommandLine.h>

#include <gtest/gtest.h>

namespace {

using host::CommandLine;

TEST(CommandLineTest, ReadsTheSharedOptions)
{
    auto parsed
        = CommandLine::parse({ "--home", "/tmp/h", "--open-url=ulvenka://cb?x=1", "--scale", "1.5", "script.drive", "--", "--help" });
    ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
    EXPECT_EQ(parsed.value().home, "/tmp/h");
    EXPECT_EQ(parsed.value().openURL, "ulvenka://cb?x=1");
    EXPECT_EQ(parsed.value().scale, 1.5);
    EXPECT_FALSE(parsed.value().help);
    EXPECT_EQ(parsed.value().arguments, (std::vector<std::string> { "script.drive", "--help" }));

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto parsed = CommandLine::parse(c.arguments);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().localizedDescription().find(c.message), std::string::npos) << parsed.error().localizedDescription();
    }
}

TEST(CommandLineTest, AcceptableURLs)
{
    EXPECT_TRUE(CommandLine::isAcceptableURL("ulvenka://callback?code=1&state=a%20b"));
    EXPECT_TRUE(CommandLine::isAcceptableURL("mailto:a@b.se"));
    EXPECT_TRUE(CommandLine::isAcceptableURL("x-y.z+w:"));
    EXPECT_FALSE(CommandLine::isAcceptableURL(""));
    EXPECT_FALSE(CommandLine::isAcceptableURL("1http://x"));
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://x\ty"));
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://x\x7f"));
    EXPECT_FALSE(CommandLine::isAcceptableURL("ulvenka://" + std::string(8200, 'a')));
}

TEST(CommandLineTest, UsageNamesEveryOption)
{
    std::string usage = CommandLine::usage("ulvenka-drive", "--home DIR [SCRIPT]", "Commands\n");
    EXPECT_EQ(usage.rfind("Usage: ulvenka-drive [--home DIR] [--open-url URL] [--scale S] --home DIR [SCRIPT]\n", 0), 0u) << usage;
    for (const char* option : { "--home DIR", "--open-url URL", "--scale S", "--help" })
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_NE(usage.find("\nCommands\n"), std::string::npos);
}

} // namespace
