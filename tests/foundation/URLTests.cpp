#include <foundation/URL.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using ns::URL;

TEST(URL, ParsesEveryPart)
{
    auto url = URL::URLWithString("https://ann:s%40cret@Api.Example.com:8443/1/files/a%20b/?x=1&y=%C3%A5#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://ann:s%40cret@Api.Example.com:8443/1/files/a%20b/?x=1&y=%C3%A5#frag");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "ann");
    EXPECT_EQ(url->password(), "s@cret");
    EXPECT_EQ(url->host(), "Api.Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->percentEncodedPath(), "/1/files/a%20b/");
    EXPECT_EQ(url->path(), "/1/files/a b");
    EXPECT_EQ(url->query(), "x=1&y=%C3%A5");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string> { "/", "1", "files", "a b" }));
    EXPECT_EQ(url->lastPathComponent(), "a b");
    EXPECT_EQ(url->queryItems(), (std::vector<URL::QueryItem> { { "x", "1" }, { "y", "å" } }));

    auto bare = URL::URLWithString("http://[::1]:80");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host(), "::1");
    EXPECT_EQ(bare->port(), 80);
    EXPECT_EQ(bare->path(), "");
    EXPECT_FALSE(bare->query());

    auto callback = URL::URLWithString("db-abc123://1/cancel");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->scheme(), "db-abc123");
    EXPECT_EQ(callback->host(), "1");
    EXPECT_EQ(callback->path(), "/cancel");

    auto mail = URL::URLWithString("mailto:a@b.se?subject=Hej");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->host(), "");
    EXPECT_EQ(mail->path(), "a@b.se");
    EXPECT_EQ(mail->query(), "subject=Hej");
}

TEST(URL, RejectsTextThatIsNoURL)
{
    for (const char* text : { "", "http://a b/", "http://h/a b", "http://h/%zz", "http://h/%4", "http://h/\xc3\xa5", "http://h/\"q\"",
             "http://h/<x>", "http://h:99999/", "http://h:8a/", "http://h/a[1]", "http://h/#a#b", "http://[zz::1]/", "http://[::1/" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::URLWithString(text));
    }
}

TEST(URL, ResolvesRelativeReferences)
{
    // RFC 3986 section 5.4.1 (normal examples) and a selection of 5.4.2 (abnormal ones).
    auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g#s", "http://a/b/c/g#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "g;x", "http://a/b/c/g;x" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../g", "http://a/g" },
        { "../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { "..g", "http://a/b/c/..g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/../y", "http://a/b/c/y" },
    };
    for (auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        auto resolved = URL::URLWithString(reference, *base);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->absoluteString(), expected);
    }
    // A base without a path: the reference hangs below the root.
    auto service = URL::URLWithString("https://0a1b.sdk.example");
    auto tokens = URL::URLWithString("flightdeck/1.0/tokens.mpack", *service);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->absoluteString(), "https://0a1b.sdk.example/flightdeck/1.0/tokens.mpack");
}

TEST(URL, TextAndPartsAgreeAfterEveryOperation)
{
    // Inputs a fuzzer found where the text of a made URL read back as other parts: a path that
    // begins with "//" after no authority reads as one, a first segment with ":" as a scheme.
    struct Case {
        const char* name;
        std::optional<URL> made;
        const char* text;
    };
    auto resolve = [](const char* reference, const char* base) { return URL::URLWithString(reference, *URL::URLWithString(base)); };
    const Case cases[] = {
        { "appending \"//b\" to an empty path", URL::URLWithString("a:")->URLByAppendingPathComponent("//b"), "a:/.//b" },
        { "appending to an empty path", URL::URLWithString("a:")->URLByAppendingPathComponent("b"), "a:b" },
        { "appending a scheme-like segment to nothing", URL().URLByAppendingPathComponent("c:d"), "./c:d" },
        { "appending a scheme-like segment to a segment", URL::URLWithString("x")->URLByAppendingPathComponent("c:d"), "x/c:d" },
        { "dot segment before a double slash", resolve(".//evil.example/p", "x:/"), "x:/.//evil.example/p" },
        { "dot-dot segment before a double slash", resolve("..//evil.example/p", "x:/a/"), "x:/.//evil.example/p" },
        { "absolute path with a dot-dot", resolve("/..//g", "x:/"), "x:/.//g" },
        { "relative reference kept below a host", resolve(".//g", "http://h/"), "http://h//g" },
        { "deleting below a kept dot", URL::URLWithString("x:/.//a/b")->URLByDeletingLastPathComponent(), "x:/.//a/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.made);
        EXPECT_EQ(c.made->absoluteString(), c.text);
        auto reparsed = URL::URLWithString(c.made->absoluteString());
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->scheme(), c.made->scheme());
        EXPECT_EQ(reparsed->host(), c.made->host());
        EXPECT_EQ(reparsed->percentEncodedPath(), c.made->percentEncodedPath());
        EXPECT_EQ(reparsed->query(), c.made->query());
    }
}

TEST(URL, FileURLsAndPathComponents)
{
    auto file = URL::fileURLWithPath("/tmp/Zodozozo backup/ä?#%.sqlite");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/Zodozozo%20backup/%C3%A4%3F%23%25.sqlite");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/Zodozozo backup/ä?#%.sqlite");
    EXPECT_EQ(file.pathExtension(), "sqlite");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
    auto reparsed = URL::URLWithString(file.absoluteString());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->path(), file.path());

    auto base = *URL::URLWithString("https://h/1/files?x=1#f");
    EXPECT_EQ(base.URLByAppendingPathComponent("b c").absoluteString(), "https://h/1/files/b%20c?x=1#f");
    EXPECT_EQ(base.URLByAppendingPathComponent("a/b?.kx").absoluteString(), "https://h/1/files/a/b%3F.kx?x=1#f");
    EXPECT_EQ(URL::URLWithString("https://h")->URLByAppendingPathComponent("x").absoluteString(), "https://h/x");
    EXPECT_EQ(URL::URLWithString("https://h/d/")->URLByAppendingPathComponent("/x", true).absoluteString(), "https://h/d/x/");
    EXPECT_EQ(base.URLByDeletingLastPathComponent().absoluteString(), "https://h/1/?x=1#f");
    EXPECT_EQ(base.URLByRemovingQuery().absoluteString(), "https://h/1/files");
    EXPECT_EQ(URL::URLWithString("https://h/")->pathComponents(), (std::vector<std::string> { "/" }));
    EXPECT_EQ(URL::URLWithString("https://h/")->path(), "/");
}

TEST(URL, QueryItems)
{
    auto url = *URL::URLWithString("http://h/p?a=1&&flag&b=x%20y+z&bad=%C3&e=");
    EXPECT_EQ(url.queryItems(),
        (std::vector<URL::QueryItem> { { "a", "1" }, { "flag", "" }, { "b", "x y+z" }, { "bad", "%C3" }, { "e", "" } }));
    auto added = URL::URLWithString("http://h/p")->URLByAppendingQueryItems({ { "k", "a b&c=d" }, { "å", "~" } });
    EXPECT_EQ(added.absoluteString(), "http://h/p?k=a%20b%26c%3Dd&%C3%A5=~");
    EXPECT_EQ(added.URLByAppendingQueryItems({ { "z", "1" } }).absoluteString(), "http://h/p?k=a%20b%26c%3Dd&%C3%A5=~&z=1");
}

TEST(URL, PercentEscapeTables)
{
    struct Case {
        const char* name;
        std::string text;
        std::string leave;
        std::string escape;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "plain ascii", "abcXYZ019", "", "", "abcXYZ019" },
        { "legal characters stay", "-_.!~*'();/?:@&=+$,", "", "", "-_.!~*'();/?:@&=+$," },
        { "never legal", " \"#%<>[]\\^`{|}", "", "", "%20%22%23%25%3C%3E%5B%5D%5C%5E%60%7B%7C%7D" },
        { "utf-8 bytes, upper-case hex", "å€😀", "", "", "%C3%A5%E2%82%AC%F0%9F%98%80" },
        { "control characters", std::string("\t\n\x7f\0", 4), "", "", "%09%0A%7F%00" },
        { "path escaping keeps /", "/Backups/b c:?=,!$&'()*+;[]@#~.kx", "", ":?=,!$&'()*+;[]@#~",
            "/Backups/b%20c%3A%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23%7E.kx" },
        { "form value escaping", "a=b&c d/e?f%", "", "!*'();:@&=+$,/?%#[]\" ", "a%3Db%26c%20d%2Fe%3Ff%25" },
        { "left unescaped", "a b#c", " #", "", "a b#c" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URL::percentEscape(c.text, c.leave, c.escape), c.expected);
    }

    // OAuth's RFC 3986 set: only ALPHA, DIGIT and - . _ ~ stay; everything else, byte by byte.
    std::string allAscii;
    for (int c = 1; c < 128; ++c)
        allAscii.push_back(static_cast<char>(c));
    std::string kept;
    auto escaped = URL::percentEscapeUnreserved(allAscii);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%')
            i += 2;
        else
            kept.push_back(escaped[i]);
    }
    EXPECT_EQ(kept, "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
    EXPECT_EQ(URL::percentEscapeUnreserved("secret&/ å+"), "secret%26%2F%20%C3%A5%2B");
}

TEST(URL, PercentUnescape)
{
    EXPECT_EQ(URL::percentUnescape("x%20y+z%2b%2F"), "x y+z+/");
    EXPECT_EQ(URL::percentUnescape("%C3%A5%e2%82%ac"), "å€");
    EXPECT_EQ(URL::percentUnescape(""), "");
    for (const char* bad : { "%", "%4", "%zz", "a%g0", "%C3", "%C0%AF", "%ED%A0%80", "%FF" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(URL::percentUnescape(bad));
    }
    // Round trip through both escapings.
    const std::string text = "Räkning 50% & \"mat\" / #1 😀";
    EXPECT_EQ(URL::percentUnescape(URL::percentEscape(text)), text);
    EXPECT_EQ(URL::percentUnescape(URL::percentEscapeUnreserved(text)), text);
}
