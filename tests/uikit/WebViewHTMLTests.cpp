/*
 * Turns HTML strings into laid-out pages and checks the boxes that come out, with no window or
 * view involved. A string goes through HTMLDocument::parse to a node tree, HTMLLayout::layout
 * places that tree at a given width, and the tests read the page's fragments, images, links,
 * controls and tables. Expected values are exact where the markup fixes them, and are bounds or a
 * plain scan of the boxes where font metrics decide. The tests keep no state in common, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/HTMLDocument.h>
#include <uikit/HTMLLayout.h>

namespace {

// The empty third argument supplies no pictures, so an img laid out through this helper can only
// appear as its alt text. Tests that need real image boxes call layout themselves with a function
// that returns a picture.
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
    // In the invalid UTF-8 case FF can never occur in UTF-8 and gives one replacement character;
    // C3 opens a two-byte sequence that 28 cannot continue, so it gives a second one and 28
    // survives as "(". The space after \x28 also matters to the compiler: a hex escape takes as
    // many hex digits as follow, and would swallow the b.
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
        { "table cells side by side, rows below each other", "<table><tr><td>a<td>b<tr><td>c</table>", "a b\nc" },
        { "invalid UTF-8 becomes the replacement character", "<p>a\xFF\xC3\x28 b</p>", "a\xEF\xBF\xBD\xEF\xBF\xBD( b" },
        { "an unterminated tag at the end is dropped", "<p>text</p><a href=\"x", "text" },
        { "a lone < is text", "<p>1 < 2</p>", "1 < 2" },
    };
    for (const auto& c : cases) {
        // The cases share one expectation, so the name is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layoutPage(c.html).plainText(), c.text);
    }
}

TEST(WebViewHTMLTest, TitleAndAttributes)
{
    // Tag and attribute names come in mixed case, and the values are double-quoted, single-quoted
    // and bare. The > inside the alt text must not end its tag.
    auto document = ui::HTMLDocument::parse("<HTML><Head><TITLE>  Hj&auml;lp\n om  </TITLE></head>"
                                            "<body><A HREF='a b.html' Title=x>l</A><img src=\"p.png\" alt=\"bild > ok\"></body></HTML>");
    EXPECT_EQ(document.title(), "Hjälp om");
    // These are references into the document's own tree, so document has to outlive them. The head
    // is child 0 of html and the body child 1; at() throws on a shorter tree instead of reading
    // past it.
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
    // One heading, at least two lines of words and the link make four; front(), fragments[1] and
    // back() below rely on it.
    ASSERT_GE(page.fragments.size(), 4u);
    const auto& heading = page.fragments.front();
    EXPECT_EQ(heading.text, "Rubrik");
    EXPECT_TRUE(page.styleOf(heading).font.isBold());
    EXPECT_EQ(page.styleOf(heading).font.pointSize(), 24);
    EXPECT_EQ(page.styleOf(heading).font.familyName(), "Liberation Sans");
    double lastY = 0;
    int lines = 0;
    for (const auto& fragment : page.fragments) {
        EXPECT_GE(fragment.frame.minX(), ui::HTMLLayout::kPageMargin);
        // The hundredth of a point allows for rounding where a line's width is summed up from its
        // pieces.
        EXPECT_LE(fragment.frame.maxX(), 200 - ui::HTMLLayout::kPageMargin + 0.01) << fragment.text;
        EXPECT_GE(fragment.frame.minY(), lastY) << "fragments go down the page in order";
        // Only a strictly lower top starts a new line, so several fragments side by side count
        // once.
        if (fragment.frame.minY() > lastY)
            ++lines;
        lastY = fragment.frame.minY();
    }
    EXPECT_GT(lines, 8);
    // Fragment 1 is the first piece of the paragraph after the heading, and must be back at body
    // size.
    EXPECT_EQ(page.styleOf(page.fragments[1]).font.pointSize(), ui::HTMLLayout::kBodyFontSize);
    const auto& link = page.fragments.back();
    EXPECT_EQ(link.text, "vidare");
    // A fragment's link is an index into page.links, with -1 for none. This one has to be 0 before
    // links.at(0) means anything.
    ASSERT_EQ(link.link, 0);
    EXPECT_EQ(page.links.at(0), "next.html");
    EXPECT_EQ(page.linkAtPoint({ link.frame.midX(), link.frame.midY() }), 0);
    EXPECT_EQ(page.linkAtPoint({ heading.frame.midX(), heading.frame.midY() }), -1);
    EXPECT_GE(page.height, link.frame.maxY());
}

TEST(WebViewHTMLTest, FormsCollectTheirControls)
{
    // Seven inputs and buttons are written but six controls are expected: the checkbox yields
    // none. It also stands outside the form, while the six that count all belong to form 0.
    auto page = layoutPage("<form action=\"/login\" method=\"POST\"><input type=hidden name=t value=1>"
                           "<input name=user><input type=password name=pw><input type=email name=mail>"
                           "<input type=submit name=go value=\"Logga in\"><button>Avbryt</button></form>"
                           "<input type=checkbox name=c>");
    ASSERT_EQ(page.forms.size(), 1u);
    EXPECT_EQ(page.forms[0].action, "/login");
    EXPECT_EQ(page.forms[0].method, "post");
    ASSERT_EQ(page.controls.size(), 6u);
    using Kind = ui::HTMLControlBox::Kind;
    // Password and e-mail inputs are laid out as plain text inputs, and only their type string
    // keeps them apart. A submit input and a button element likewise share one kind.
    const Kind kinds[] = { Kind::Hidden, Kind::TextInput, Kind::TextInput, Kind::TextInput, Kind::Button, Kind::Button };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.controls[i].kind, kinds[i]);
        EXPECT_EQ(page.controls[i].form, 0);
        // A hidden control is kept for its name and value alone, so nothing is asked of its frame.
        if (kinds[i] != Kind::Hidden) {
            EXPECT_GT(page.controls[i].frame.size.width, 0);
            EXPECT_LE(page.controls[i].frame.maxX(), 320 - ui::HTMLLayout::kPageMargin);
        }
    }
    EXPECT_EQ(page.controls[2].type, "password");
    // A submit input takes its label from the value attribute, a button element from the text
    // inside it. The button gives no type and must come out as "submit".
    EXPECT_EQ(page.controls[4].value, "Logga in");
    EXPECT_EQ(page.controls[5].value, "Avbryt");
    EXPECT_EQ(page.controls[5].type, "submit");
}

TEST(WebViewHTMLTest, HostileNestingAndSizesStayBounded)
{
    // This makes 200,000 elements nested in each other, none of them closed. Code that recursed
    // once per level could run out of stack here; the innermost text must still arrive.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><b>";
    deep += "botten";
    auto page = layoutPage(deep);
    EXPECT_EQ(page.plainText(), "botten");

    // The width is close to the largest double, so adding or multiplying carelessly can overflow
    // to infinity, and the height is negative. The three references are beyond the last code point
    // (10FFFF), a lone surrogate and zero; each must become U+FFFD.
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
    // Starts at the third byte of each RGBA pixel and sets blue and alpha to 255, leaving red and
    // green at 0.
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
    // The links are numbered in the order they appear: l is 0, m is 1 and slut is 2. Link 1 holds
    // only a picture, so link lookups must consider images as well as text.
    ASSERT_EQ(page.images.size(), 2u);
    ASSERT_EQ(page.links.size(), 3u);

    // The yardstick for the lookups: it tests the boxes one by one and returns their indices in
    // rising order. The vectors are compared whole, so a lookup that finds the right boxes in
    // another order fails too.
    auto scanned = [](const auto& boxes, const cg::Rect& rect) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].frame.intersects(rect))
                found.push_back(i);
        }
        return found;
    };
    // Mismatches are gathered in one string, so that a broken lookup gives a single report and not
    // thousands of failures.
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
            // The first box containing the point wins, with text looked through before images;
            // once link is 0 or more, later boxes leave it alone.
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
        // Stays empty until the link's first box is met, then grows to the union of them all.
        // Boxes of other links leave it as it was.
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

// Tables are grids: the first row's widths (or the cells' text, when none is given) set the
// columns, a row is as high as its tallest cell and the others are centred in it, the columns'
// align attributes place the text, a table given wider than the page widens the page, and cells
// are framed when the table or the page's style sheet gives them a border.
TEST(WebViewHTMLTest, TablesLayTheirCellsOutInColumns)
{
    // Has no opening table tag: each test page writes its own table tag and header row in front.
    // The header's last cell is left open, and the next tr closes it.
    const std::string rows = "<tr><td>2026-12-01<td>Mat och dryck på en lång resa<td align=right>-12.50</tr>"
                             "<tr><td>2026-12-02<td>Hyra<td align=\"right\">-8000.00</tr></table>";
    auto page = layoutPage("<table width=300><tr><td width=100>Datum<td width=100>Text<td width=100 align=right>Belopp" + rows);
    ASSERT_EQ(page.tables.size(), 1u);
    // The left margin is 8 and each column is 100 wide: 8, 108, 208, 308.
    EXPECT_EQ(page.tables[0].edges, (std::vector<double> { 8, 108, 208, 308 }));
    EXPECT_FALSE(page.tables[0].bordered);
    ASSERT_EQ(page.tableRows.size(), 3u);
    // Read in document order: the row's cells in turn (centred, they stand on lines of their own).
    EXPECT_EQ(page.plainText(), "Datum Text Belopp\n2026-12-01\nMat och\ndryck på en\nlång resa\n-12.50\n2026-12-02 Hyra -8000.00");
    // Finds the first fragment with exactly this text. A wrapped cell is one fragment per line, so
    // it must be asked for by a line such as "Mat och". A text that is not there is reported as a
    // failure and gives an empty rectangle, and the test goes on.
    auto fragment = [&](const std::string& text) {
        for (const auto& candidate : page.fragments) {
            if (candidate.text == text)
                return candidate.frame;
        }
        ADD_FAILURE() << text;
        return cg::Rect {};
    };
    // A cell's text starts 3 points inside its edge, so 8 + 3 = 11 and 108 + 3 = 111; text aligned
    // right ends at 308 - 3 = 305.
    EXPECT_EQ(fragment("Datum").minX(), 11);
    EXPECT_EQ(fragment("Text").minX(), 111);
    EXPECT_DOUBLE_EQ(fragment("Belopp").maxX(), 305) << "aligned right within the padding";
    EXPECT_DOUBLE_EQ(fragment("-12.50").maxX(), 305);
    EXPECT_EQ(fragment("Datum").minY(), fragment("Belopp").minY());
    // The wrapped cell makes its row three lines high; the date and the amount sit in its middle.
    const cg::Rect second = page.tableRows[1].frame;
    EXPECT_EQ(second.minY(), page.tableRows[0].frame.maxY());
    EXPECT_GT(second.height(), 3 * fragment("Hyra").height());
    EXPECT_EQ(fragment("Mat och").minY(), second.minY() + 3);
    EXPECT_NEAR(fragment("2026-12-01").midY(), second.midY(), 1);
    EXPECT_NEAR(fragment("-12.50").midY(), second.midY(), 1);
    EXPECT_EQ(fragment("Hyra").minY(), page.tableRows[2].frame.minY() + 3);
    EXPECT_EQ(page.width, 320);

    struct Case {
        const char* name;
        std::string html;
        double pageWidth;
        bool bordered;
    };
    // A table 1050 wide plus a margin of 8 on each side gives the page width of 1066; the other
    // two tables fit and leave the page at 320. Both ways of asking for a border are covered, and
    // so is a style rule that names a border only to turn it off.
    const Case cases[] = {
        { "wider than the page, as the export writes it",
            "<style type=\"text/css\">\ntable { font-size:7pt;border-collapse:collapse;}\ntable, td, th {border:1px solid black;}</style>"
            "<table width=\"1050\">\n<tr><td width=\"100\">Datum</td><td width=\"150\">Text</td><td align=\"right\" "
            "width=\"100\">Belopp</td></tr>\n"
                + rows,
            1066, true },
        { "a border attribute", "<table border=1><tr><td>Datum<td>Text<td>Belopp" + rows, 320, true },
        { "a border of none in the style sheet", "<style>td { border: none }</style><table><tr><td>Datum<td>Text<td>Belopp" + rows, 320,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = layoutPage(c.html);
        ASSERT_EQ(other.tables.size(), 1u);
        EXPECT_EQ(other.width, c.pageWidth);
        EXPECT_EQ(other.tables[0].bordered, c.bordered);
        EXPECT_EQ(other.tableRows.size(), 3u);
        // The header line is 17 characters and a line break. The rest is left out because it wraps
        // differently from case to case.
        EXPECT_EQ(other.plainText().substr(0, 18), "Datum Text Belopp\n");
    }
    // Given no widths, the columns follow their text and stay within the page.
    auto natural = layoutPage("<table><tr><td>a<td>bb<td>ccc</table>");
    ASSERT_EQ(natural.tables.size(), 1u);
    const auto& edges = natural.tables[0].edges;
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_LT(edges[1] - edges[0], edges[3] - edges[2]);
    EXPECT_LT(edges.back(), 100);
    // Neither cell has a place to break, and together they are far wider than the page. The
    // columns must shrink all the same, to end by 320 - 8 = 312.
    auto squeezed = layoutPage("<table><tr><td>" + std::string(200, 'x') + "<td>" + std::string(100, 'y') + "</table>");
    EXPECT_LE(squeezed.tables.at(0).edges.back(), 312);
    EXPECT_EQ(squeezed.width, 320);
}

// Boxes are drawn and found in document order, so that what comes later in the page lies over
// what came before, whatever their top edges: here a wrapped cell's later lines and the next
// cell, centred beside them.
TEST(WebViewHTMLTest, BoxesComeInDocumentOrderNotByTopEdge)
{
    auto page = layoutPage("<table width=200><tr><td width=60>ett två tre fyra<td width=60>fem</table><p>sex <code>sju</code> <h1>x</h1>");
    // The expected result for the whole page: the indices 0, 1, 2 and so on, which is document
    // order.
    std::vector<std::size_t> all(page.fragments.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    ASSERT_GE(all.size(), 5u);
    // Without a box that starts higher than the one before it, a lookup sorted by top edge would
    // pass this test as well.
    bool topsOutOfOrder = false;
    for (std::size_t i = 1; i < all.size(); ++i)
        topsOutOfOrder = topsOutOfOrder || page.fragments[i].frame.minY() < page.fragments[i - 1].frame.minY();
    ASSERT_TRUE(topsOutOfOrder) << "the page must have boxes whose tops are not in document order";
    EXPECT_EQ(page.fragmentsInRect({ 0, 0, page.width, page.height }), all);
    // A band exactly as high as the table's row must leave out the last three fragments, which
    // stand below it: "sex", "sju" (apart because code has its own style) and the heading.
    EXPECT_EQ(page.fragmentsInRect({ 0, page.tableRows.at(0).frame.minY(), page.width, page.tableRows.at(0).frame.height() }),
        std::vector<std::size_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(page.fragments.size() - 3)));
}

// A page no longer wanted (its view gone, the application quitting) stops being read and laid
// out at the next step: between table rows, and every so many elements and tags.
TEST(WebViewHTMLTest, ReadingAndLayoutStopWhenAsked)
{
    std::string html = "<table>";
    for (int row = 0; row < 5000; ++row)
        html += "<tr><td>2026-01-01</td><td>Rad " + std::to_string(row) + "</td></tr>";
    html += "</table><p>slut</p>";
    auto document = ui::HTMLDocument::parse(html);
    int asked = 0;
    // Answers no twice and yes from the third question on. It counts in asked by reference, so
    // asked has to be set back to 0 before it is used again.
    auto stopSoon = [&] { return ++asked > 2; };
    auto page = ui::HTMLLayout::layout(document, 320, {}, stopSoon);
    EXPECT_LT(page.tableRows.size(), 500u);
    // A function that never asks for a stop must not cost any rows, which shows that the short
    // page above was due to the stop.
    EXPECT_EQ(ui::HTMLLayout::layout(document, 320, {}, [] { return false; }).tableRows.size(), 5000u);

    asked = 0;
    auto partial = ui::HTMLDocument::parse(html, stopSoon);
    // What was read before the stop is still a tree that can be laid out, only with fewer rows.
    EXPECT_LT(ui::HTMLLayout::layout(partial, 320, {}).tableRows.size(), 1000u);
}
