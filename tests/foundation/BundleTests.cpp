/*
 * Checks how a bundle parses its strings tables, picks a language, finds texts and resources, and
 * reads its Info.plist. The parser tests pass text straight in. The fixture's tests open a small
 * bundle written to a temporary home, and those that check the language or its folder set the
 * locale variables before opening it. The last test reads the application's own main bundle
 * instead, so it fails when the shipped Info or strings table is broken.
 */
#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>

#include <support/TemporaryHome.h>

#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using foundation_test::ScopedEnvironment;
using ns::Bundle;

namespace {

// A small bundle of our own: Info, a Swedish and an English table, resources at the top, in a
// sub-folder and in the language folder.
class BundleTest : public ::testing::Test {
protected:
    // Googletest runs this before each test on a new fixture object. "Spara" has a different value
    // in each table, so an answer shows which table it came from: "Spara nu", "Annan tabell" or
    // "Save".
    void SetUp() override
    {
        home.writeFile("bundle/Info.plist",
            "<plist><dict><key>CFBundleIdentifier</key><string>com.example.test</string>"
            "<key>CFBundleDevelopmentRegion</key><string>sv</string>"
            "<key>Flag</key><true/></dict></plist>");
        home.writeFile("bundle/sv.lproj/Localizable.strings",
            "/* Svenska */\n\"Spara\" = \"Spara nu\";\n\"Decimaler i Listvy\" = \"2\";\n");
        home.writeFile("bundle/sv.lproj/Other.strings", "\"Spara\" = \"Annan tabell\";\n");
        home.writeFile("bundle/sv.lproj/help.html", "hjälp");
        home.writeFile("bundle/en.lproj/Localizable.strings", "\"Spara\" = \"Save\";\n");
        home.writeFile("bundle/tag.pdf", "%PDF");
        // The model lies inside a folder, so a lookup of "Zodozozo" with type "momd" must accept a
        // directory as a resource.
        home.writeFile("bundle/Zodozozo.momd/v1.model", "m");
        home.writeFile("bundle/sounds/click.wav", "RIFF");
    }

    // The language test calls this once per case, after setting the variables, and expects each
    // new bundle to follow them.
    std::shared_ptr<Bundle> makeBundle() const { return Bundle::bundleWithPath((home / "bundle").string()); }

    support::TemporaryHome home;
};

} // namespace

TEST(BundleStrings, ParsesTheClassicFormat)
{
    // The text opens with a UTF-8 byte order mark, which must not end up in the first token.
    // Doubled backslashes reach the parser as single ones. "\UD83D\UDE00" is a surrogate pair:
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, one emoji. Octal 101 is 65, the letter A.
    auto table = Bundle::parseStringsTable("\xEF\xBB\xBF/* A header\n   over two lines */\n"
                                           "\"plain\" = \"value\";\n"
                                           "// a line comment \"not\" = \"a pair\";\n"
                                           "\"escapes\" = \"quote \\\" backslash \\\\ newline \\n tab \\t\";\n"
                                           "\"unicode\" = \"\\U00E5\\u00C4 \\UD83D\\UDE00\";\n"
                                           "\"raw UTF-8 and\nnewline\" = \"Översikt\";\n"
                                           "unquoted_key.1 = 42;\n"
                                           "\"only a key\";\n"
                                           "\"spaced\"   =\t\"out\"  ;/* trailing */\n"
                                           "\"plain\" = \"the last one wins\";\n"
                                           "\"octal\" = \"\\101\";\n");
    // The message after << is evaluated only on failure, so error() is not called on a good
    // result.
    ASSERT_TRUE(table.ok()) << table.error().description();
    // Nine pairs give eight entries, because "plain" occurs twice and its later value replaces the
    // first. A key without a value stands for itself.
    Bundle::StringsTable expected {
        { "plain", "the last one wins" },
        { "escapes", "quote \" backslash \\ newline \n tab \t" },
        { "unicode", "åÄ 😀" },
        { "raw UTF-8 and\nnewline", "Översikt" },
        { "unquoted_key.1", "42" },
        { "only a key", "only a key" },
        { "spaced", "out" },
        { "octal", "A" },
    };
    EXPECT_EQ(*table, expected);
}

TEST(BundleStrings, SyntaxErrorsNameTheLineAndKeepWhatCameBefore)
{
    struct Case {
        const char* name;
        const char* text;
        std::int64_t line;
        std::size_t pairsBefore;
    };
    const Case cases[] = {
        { "missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", 3, 1 },
        { "missing value", "\"a\" = ;", 1, 0 },
        { "unclosed string", "\"a\" = \"1\";\n\n\"b\" = \"never closed;\n", 3, 1 },
        { "unclosed comment", "\"a\" = \"1\";\n/* open\n\n", 2, 1 },
        { "stray character", "\"a\" = \"1\";\n#\n", 2, 1 },
        { "escape without digits", "\"a\" = \"\\Uzz\";", 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so pairs from the previous one cannot add to the count.
        Bundle::StringsTable partial;
        auto table = Bundle::parseStringsTable(c.text, &partial);
        ASSERT_FALSE(table.ok());
        EXPECT_EQ(table.error().userInfo()["NSLineNumber"], ns::Value(c.line)) << table.error().description();
        EXPECT_EQ(partial.size(), c.pairsBefore);
    }
}

TEST_F(BundleTest, LooksUpTextsWithTheKeyAsFallback)
{
    // LANGUAGE is cleared because a list inherited from the developer's session could decide
    // before LANG does.
    ScopedEnvironment language("LANGUAGE", nullptr);
    ScopedEnvironment lang("LANG", "sv_SE.UTF-8");
    auto bundle = makeBundle();
    EXPECT_EQ(bundle->localization(), "sv");
    EXPECT_EQ(bundle->localizedString("Spara"), "Spara nu");
    EXPECT_EQ(bundle->localizedString("Saknas i tabellen"), "Saknas i tabellen");
    EXPECT_EQ(bundle->localizedString("Saknas i tabellen", "reserv"), "reserv");
    EXPECT_EQ(bundle->localizedString("Spara", "", "Other"), "Annan tabell");
    EXPECT_EQ(std::atoi(bundle->localizedString("Decimaler i Listvy").c_str()), 2);
    // The missing key comes back as the text, and atoi gives 0 for text that starts with a letter.
    EXPECT_EQ(std::atoi(bundle->localizedString("Decimaler i Översikt").c_str()), 0) << "a missing number reads as 0";

    ns::Log::Capture capture;
    EXPECT_EQ(bundle->localizedString("Spara", "", "Missing"), "Spara");
    EXPECT_TRUE(capture.contains("Missing.strings"));
}

TEST_F(BundleTest, ChoosesTheUsersLanguageElseTheDevelopmentRegion)
{
    struct Case {
        const char* language;
        const char* lang;
        const char* expected;
    };
    // "en_GB.UTF-8" is cut down to "en". In "de:en" the first entry has no folder, so the second
    // is taken. The "C" locale turns LANGUAGE off, so "en" is ignored there and the development
    // region, "sv", wins.
    const Case cases[] = {
        { nullptr, "en_GB.UTF-8", "en" },
        { nullptr, "de_DE.UTF-8", "sv" },
        { "de:en", "de_DE.UTF-8", "en" },
        { "en", "C", "sv" },
        { nullptr, "C", "sv" },
        { nullptr, nullptr, "sv" },
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, hence the dash.
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " / " + (c.lang ? c.lang : "-"));
        ScopedEnvironment language("LANGUAGE", c.language);
        ScopedEnvironment lang("LANG", c.lang);
        EXPECT_EQ(makeBundle()->localization(), c.expected);
    }
}

TEST_F(BundleTest, FindsResourcesAtTheTopThenInTheLanguageFolder)
{
    ScopedEnvironment lang("LANG", "sv_SE.UTF-8");
    auto bundle = makeBundle();
    std::string root = (home / "bundle").string();
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::optional<std::string> expected;
    };
    // The type may carry its dot or be part of the name. "help" is missing at the top and so comes
    // from sv.lproj, while "click" is found only when its sub-folder is named. An empty name finds
    // nothing, even with a type that exists.
    const Case cases[] = {
        { "tag", "pdf", "", root + "/tag.pdf" },
        { "tag", ".pdf", "", root + "/tag.pdf" },
        { "tag.pdf", "", "", root + "/tag.pdf" },
        { "Zodozozo", "momd", "", root + "/Zodozozo.momd" },
        { "click", "wav", "sounds", root + "/sounds/click.wav" },
        { "help", "html", "", root + "/sv.lproj/help.html" },
        { "tag", "png", "", std::nullopt },
        { "click", "wav", "", std::nullopt },
        { "", "pdf", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type + " " + c.subdirectory);
        EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.subdirectory), c.expected);
    }
    auto url = bundle->URLForResource("tag", "pdf");
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->path(), root + "/tag.pdf");
}

TEST_F(BundleTest, InfoDictionaryAndItsDamage)
{
    auto bundle = makeBundle();
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.test");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Flag"), ns::Value(true));
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("Missing").isNull());

    home.writeFile("damaged/Info.plist", "<plist><dict><key>x</key>");
    // The doubled equals sign breaks the second pair, so "Spara" survives and "Avbryt" falls back
    // to its key.
    home.writeFile("damaged/sv.lproj/Localizable.strings", "\"Spara\" = \"Spara nu\";\n\"Avbryt\" = = \"x\";\n");
    // Capturing starts before the bundle is opened, so messages logged while it loads are caught
    // too.
    ns::Log::Capture capture;
    auto damaged = Bundle::bundleWithPath((home / "damaged").string());
    EXPECT_TRUE(damaged->infoDictionary().empty());
    EXPECT_EQ(damaged->bundleIdentifier(), "");
    EXPECT_TRUE(capture.contains("Info.plist"));
    EXPECT_EQ(damaged->localizedString("Spara"), "Spara nu") << "pairs before the damage still count";
    EXPECT_EQ(damaged->localizedString("Avbryt"), "Avbryt");
    EXPECT_TRUE(capture.contains("line 2"));
}

TEST(MainBundle, HoldsTheApplicationsInfoAndTable)
{
    auto& bundle = Bundle::mainBundle();
    EXPECT_EQ(bundle.bundleIdentifier(), "com.velmara.ulvenka");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), ns::Value("Ulvenka"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), ns::Value("1.0"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), ns::Value("1.0"));
    // The cloud sign-in comes back on "db-" + the application key.
    bool found = false;
    // Every scheme of every URL type is searched, so their order in Info.plist does not matter.
    for (const auto& type : bundle.objectForInfoDictionaryKey("CFBundleURLTypes").asArray()) {
        for (const auto& scheme : type["CFBundleURLSchemes"].asArray())
            found = found || scheme == ns::Value("db-q4tz8nw2kd0vj5r");
    }
    EXPECT_TRUE(found);

    auto table = bundle.pathForResource("Localizable", "strings");
    ASSERT_TRUE(table.has_value());
    auto text = ns::FileManager::defaultManager().stringContentsAtPath(*table);
    ASSERT_TRUE(text.ok());
    // Parsing the whole shipped table makes a syntax error anywhere in it fail here.
    auto parsed = Bundle::parseStringsTable(*text);
    EXPECT_TRUE(parsed.ok()) << parsed.error().description();
    EXPECT_EQ(ns::localized("En text som ingen översätter"), "En text som ingen översätter");
}
