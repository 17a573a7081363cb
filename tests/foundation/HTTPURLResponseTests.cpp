/*
 * Checks the values a response derives from its headers and URL, and how a request keeps its
 * headers, body and timeout. The response cases come from a table with one response built per row;
 * the request test changes a single object step by step, so its order matters.
 */
#include <foundation/HTTPURLResponse.h>
#include <foundation/URLRequest.h>

#include <gtest/gtest.h>

using ns::HTTPURLResponse;
using ns::URL;

TEST(HTTPURLResponse, DerivedValues)
{
    // A length of -1 stands for no usable length, and an empty mime or encoding for none given.
    struct Case {
        const char* name;
        std::vector<HTTPURLResponse::HeaderField> headers;
        std::int64_t length;
        const char* mime;
        const char* encoding;
        const char* filename;
    };
    // Field names match in any case. " 42 " is trimmed to 42, but "12abc" is rejected whole and
    // not read as 12. Type and charset come out in lower case, without quotes. Backslashes count
    // as separators in a file name, so "..\..\x.txt" gives "x.txt", while ".." leaves no name and
    // gives "Unknown".
    const std::vector<Case> cases = {
        { "none", {}, -1, "", "", "b.kx" },
        { "plain", { { "content-length", " 42 " }, { "CONTENT-TYPE", "Text/HTML;Charset=ISO-8859-1" } }, 42, "text/html", "iso-8859-1",
            "b.kx" },
        { "bad length", { { "Content-Length", "12abc" } }, -1, "", "", "b.kx" },
        { "negative length", { { "Content-Length", "-5" } }, -1, "", "", "b.kx" },
        { "quoted charset, disposition",
            { { "Content-Type", "application/json; charset=\"utf-8\"" },
                { "Content-Disposition", "attachment; filename=\"Zodozozo.sqlite\"" } },
            -1, "application/json", "utf-8", "Zodozozo.sqlite" },
        { "traversal in disposition", { { "Content-Disposition", "attachment; filename=..\\..\\x.txt" } }, -1, "", "", "x.txt" },
        { "dot-dot only", { { "Content-Disposition", "attachment; filename=.." } }, -1, "", "", "Unknown" },
    };
    // Without a disposition the name is the last part of the path, "b.kx", with the query left
    // off.
    auto url = *URL::URLWithString("https://h/1/files/dropbox/b.kx?rev=1");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPURLResponse response(url, 200, c.headers);
        EXPECT_EQ(response.expectedContentLength(), c.length);
        EXPECT_EQ(response.MIMEType(), c.mime);
        EXPECT_EQ(response.textEncodingName(), c.encoding);
        EXPECT_EQ(response.suggestedFilename(), c.filename);
    }
    EXPECT_EQ(HTTPURLResponse(*URL::URLWithString("https://h/"), 200, {}).suggestedFilename(), "Unknown");
}

TEST(URLRequest, HeaderFieldsIgnoreCaseAndKeepFirstSpelling)
{
    ns::URLRequest request(*URL::URLWithString("http://h/"), ns::URLRequest::CachePolicy::ReturnCacheDataElseLoad, 20);
    EXPECT_EQ(request.HTTPMethod(), "GET");
    EXPECT_EQ(request.timeoutInterval(), 20);
    request.setValue("text/plain", "Content-Type");
    // setValue replaces the value but keeps the first spelling of the name; addValue joins the new
    // value to the old one with a comma.
    request.setValue("application/x-www-form-urlencoded", "content-type");
    request.addValue("gzip", "Accept-Encoding");
    request.addValue("br", "ACCEPT-ENCODING");
    EXPECT_EQ(request.allHTTPHeaderFields(),
        (std::vector<ns::URLRequest::HeaderField> { { "Content-Type", "application/x-www-form-urlencoded" },
            { "Accept-Encoding", "gzip, br" } }));
    request.removeValueForHTTPHeaderField("CONTENT-type");
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));

    request.setHTTPBody(std::string_view("abc"));
    // Body and body file exclude each other: setting one clears the other, tried here in both
    // directions.
    request.setHTTPBodyFile("/tmp/x");
    EXPECT_TRUE(request.HTTPBody().empty());
    request.setHTTPBody(std::string_view("abc"));
    EXPECT_FALSE(request.HTTPBodyFile());
    request.setTimeoutInterval(0);
    EXPECT_EQ(request.timeoutInterval(), ns::URLRequest::kDefaultTimeoutInterval);
}
