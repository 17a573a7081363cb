#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/HTMLDocument.h>
#include <uikit/HTMLLayout.h>

namespace {

ui::HTMLPage layoutPage(const std::string& html, double width = 320)
{
    return ui::HTMLLayout::layout(ui::HTMLDocument::parse(html), width, {});
}

} // namespace

TEST(WebViewHTMLTest, ParsedTextReadsAsABrowserShowsIt)
{
    struct Case {
        const char* name;
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        { "entities", "<p>R&auml;kna &amp; spara &lt;3 &#229;&#xE4; &euro;5 &bogus; a&b</p>", "Räkna & spara <3 åä €5 &bogus; a&b" },
        { "whitespace collapses", "<p>  one\n\t two   three </p>", "one two three" },
        { "script and style are dropped", "<style>p{color:red}</style><script>var a = '<p>x</p>';</script><p>shown</p>", "shown" },
        { "head and comments are not shown",
            "<html><head><title>T</title><meta name=\"viewport\" content=\"width=320\"></head>"
            "<body><!-- <p>hidden</p> --><p>body</p></body></html>",
            "body" },
        { "a new paragraph closes the open one", "<p>first<p>second", "first\nsecond" },
        { "stray end tags are ignored", "<p>a</span></div> b</p>", "a b" },
        { "br breaks a line", "one<br>two<br/>three", "one\ntwo\nthree" },
        { "bullets and numbers", "<ul><li>a<li>b</ul><ol><li>x</li><li>y</li></ol>", "\xE2\x80\xA2 a\n\xE2\x80\xA2 b\n1. x\n2. y" },
        { "table cells are blocks", "<table><tr><td>a<td>b<tr><td>c</table>", "a\nb\nc" },
        { "invalid UTF-8 becomes the replacement character", "<p>a\xFF\xC3\x28 b</p>", "a\xEF\xBF\xBD\xEF\xBF\xBD( b" },
        { "an unterminated tag at the end is dropped", "<p>text</p><a href=\"x", "text" },
        { "a lone < is text", "<p>1 < 2</p>", "1 < 2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layoutPage(c.html).plainText(), c.text);
    }
}

TEST(WebViewHTMLTest, TitleAndAttributes)
{
    auto document = ui::HTMLDocument::parse("<HTML><Head><TITLE>  Hj&auml;lp\n om  </TITLE></head>"
                                            "<body><A HREF='a b.html' Title=x>l</A><img src=\"p.png\" alt=\"bild > ok\"></body></HTML>");
    EXPECT_EQ(document.title(), "Hjälp om");
    const ui::HTMLNode& html = *document.root().children.at(0);
    const ui::HTMLNode& body = *html.children.at(1);
    ASSERT_EQ(body.tag, "body");
    EXPECT_EQ(body.children.at(0)->attribute("href"), "a b.html");
    EXPECT_EQ(body.children.at(0)->attribute("title"), "x");
    EXPECT_EQ(body.children.at(1)->attribute("alt"), "bild > ok");
    EXPECT_EQ(ui::HTMLDocument::parse("<p>no title</p>").title(), "");
}

TEST(WebViewHTMLTest, TextWrapsWithinTheWidthAndHeadingsAreLarger)
{
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "ord" + std::to_string(i) + " ";
    auto page = layoutPage("<h1>Rubrik</h1><p>" + words + "</p><p><a href=\"next.html\">vidare</a></p>", 200);
    ASSERT_GE(page.fragments.size(), 4u);
    const auto& heading = page.fragments.front();
    EXPECT_EQ(heading.text, "Rubrik");
    EXPECT_TRUE(heading.font.isBold());
    EXPECT_EQ(heading.font.pointSize(), 24);
    EXPECT_EQ(heading.font.familyName(), "Liberation Sans");
    double lastY = 0;
    int lines = 0;
    for (const auto& fragment : page.fragments) {
        EXPECT_GE(fragment.frame.minX(), ui::HTMLLayout::kPageMargin);
        EXPECT_LE(fragment.frame.maxX(), 200 - ui::HTMLLayout::kPageMargin + 0.01) << fragment.text;
        EXPECT_GE(fragment.frame.minY(), lastY) << "fragments go down the page in order";
        if (fragment.frame.minY() > lastY)
            ++lines;
        lastY = fragment.frame.minY();
    }
    EXPECT_GT(lines, 8);
    EXPECT_EQ(page.fragments[1].font.pointSize(), ui::HTMLLayout::kBodyFontSize);
    const auto& link = page.fragments.back();
    EXPECT_EQ(link.text, "vidare");
    ASSERT_EQ(link.link, 0);
    EXPECT_EQ(page.links.at(0), "next.html");
    EXPECT_EQ(page.linkAtPoint({ link.frame.midX(), link.frame.midY() }), 0);
    EXPECT_EQ(page.linkAtPoint({ heading.frame.midX(), heading.frame.midY() }), -1);
    EXPECT_GE(page.height, link.frame.maxY());
}

TEST(WebViewHTMLTest, FormsCollectTheirControls)
{
    auto page = layoutPage("<form action=\"/login\" method=\"POST\"><input type=hidden name=t value=1>"
                           "<input name=user><input type=password name=pw><input type=email name=mail>"
                           "<input type=submit name=go value=\"Logga in\"><button>Avbryt</button></form>"
                           "<input type=checkbox name=c>");
    ASSERT_EQ(page.forms.size(), 1u);
    EXPECT_EQ(page.forms[0].action, "/login");
    EXPECT_EQ(page.forms[0].method, "post");
    ASSERT_EQ(page.controls.size(), 6u);
    using Kind = ui::HTMLControlBox::Kind;
    const Kind kinds[] = { Kind::Hidden, Kind::TextInput, Kind::TextInput, Kind::TextInput, Kind::Button, Kind::Button };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.controls[i].kind, kinds[i]);
        EXPECT_EQ(page.controls[i].form, 0);
        if (kinds[i] != Kind::Hidden) {
            EXPECT_GT(page.controls[i].frame.size.width, 0);
            EXPECT_LE(page.controls[i].frame.maxX(), 320 - ui::HTMLLayout::kPageMargin);
        }
    }
    EXPECT_EQ(page.controls[2].type, "password");
    EXPECT_EQ(page.controls[4].value, "Logga in");
    EXPECT_EQ(page.controls[5].value, "Avbryt");
    EXPECT_EQ(page.controls[5].type, "submit");
}

TEST(WebViewHTMLTest, HostileNestingAndSizesStayBounded)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><b>";
    deep += "botten";
    auto page = layoutPage(deep);
    EXPECT_EQ(page.plainText(), "botten");

    auto huge = layoutPage("<img src=\"x\" width=\"1e308\" height=\"-5\" alt=\"bild\"><p>&#99999999;&#xD800;&#0;</p>");
    EXPECT_EQ(huge.plainText(), "bild\n\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// What the web view draws and hit-tests is found by position; it must be what a scan of every box
// finds, for bands and points all over a page of mixed heights: headings, wrapped text, a link
// across lines, list markers, images taller than their line (text beside them sits lower), and a
// long table of cells.
TEST(WebViewHTMLTest, BoxesFoundByPositionAreThoseEveryBoxMeets)
{
    std::vector<std::uint8_t> blue(4 * 4, 0);
    for (std::size_t i = 2; i < blue.size(); i += 4)
        blue[i] = blue[i + 1] = 255;
    auto picture = cg::Image::imageWithRGBA(2, 2, blue, 1);
    std::string html
        = "<h1>Rubrik</h1><p>Kort text <img src=\"a\" width=40 height=70> och <a href=\"l\">en länk som är lång nog att "
          "gå över flera rader i en smal sida</a>.</p><ul><li>ett<li><a href=\"m\"><img src=\"b\" width=30 height=30></a> två</ul>"
          "<h2>Tabell</h2><table>";
    for (int row = 0; row < 150; ++row)
        html += "<tr><td>2025-01-" + std::to_string(row % 28 + 1) + "<td>Mat<td>" + std::to_string(row * 7) + " kr";
    html += "</table><p><a href=\"slut\">Slutet</a></p>";
    auto page = ui::HTMLLayout::layout(ui::HTMLDocument::parse(html), 200, [&](const std::string&) { return picture; });
    ASSERT_EQ(page.images.size(), 2u);
    ASSERT_EQ(page.links.size(), 3u);

    auto scanned = [](const auto& boxes, const cg::Rect& rect) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].frame.intersects(rect))
                found.push_back(i);
        }
        return found;
    };
    std::string wrong;
    // Bands of several heights at steps that fall on and between line edges, from above the page to
    // below it, full width and a narrow column; and the whole page.
    std::vector<cg::Rect> rects { { -10, -10, 300, page.height + 20 } };
    for (double height : { 0.5, 7.0, 18.0, 64.0, 256.0 }) {
        for (double y = -40; y < page.height + 40; y += 5.75) {
            rects.push_back({ 0, y, 200, height });
            rects.push_back({ 60, y, 30, height });
        }
    }
    for (const auto& rect : rects) {
        if (page.fragmentsInRect(rect) != scanned(page.fragments, rect))
            wrong += " fragments in " + cg::stringFromRect(rect);
        if (page.imagesInRect(rect) != scanned(page.images, rect))
            wrong += " images in " + cg::stringFromRect(rect);
    }
    for (double y = 0; y < 400; y += 1.5) {
        for (double x = 0; x < 200; x += 3) {
            int link = -1;
            for (const auto& fragment : page.fragments)
                link = link < 0 && fragment.link >= 0 && fragment.frame.contains({ x, y }) ? fragment.link : link;
            for (const auto& image : page.images)
                link = link < 0 && image.link >= 0 && image.frame.contains({ x, y }) ? image.link : link;
            if (page.linkAtPoint({ x, y }) != link)
                wrong += " link at " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    for (int link = 0; link < 3; ++link) {
        std::optional<cg::Rect> box;
        for (const auto& fragment : page.fragments)
            box = fragment.link != link ? box : box ? box->unionWith(fragment.frame) : fragment.frame;
        for (const auto& image : page.images)
            box = image.link != link ? box : box ? box->unionWith(image.frame) : image.frame;
        if (page.frameOfLink(link) != box)
            wrong += " frame of link " + std::to_string(link);
    }
    EXPECT_FALSE(page.frameOfLink(-1));
    EXPECT_EQ(wrong, "");
}
