// The small pure pieces of the gateway: URL split, file types, rounding, request fields, MIME.
#include "gateway/http_messages.h"
#include "gateway/mime_table.h"
#include "gateway/url_split.h"

#include <gtest/gtest.h>

namespace tkv {
namespace {

// Port, user info, query and fragment never reach the parts; a URL without a path gives "/" and an
// empty file, a trailing slash gives an empty file, and a doubled slash is kept in the directory.
TEST(UrlSplit, SplitsLikeTheReportNeeds) {
    const std::vector<std::pair<std::string, UrlParts>> cases = {
        {"http://127.0.0.1:81/", {"127.0.0.1", "/", ""}},
        {"http://127.0.0.1:81/a/b/c.html", {"127.0.0.1", "/a/b/", "c.html"}},
        {"http://127.0.0.1:81/a/", {"127.0.0.1", "/a/", ""}},
        {"http://127.0.0.1:81/a=b/c.html", {"127.0.0.1", "/", "a"}},
        {"http://remote", {"remote", "/", ""}},
        {"http://remote:8080/x/y.gif", {"remote", "/x/", "y.gif"}},
        {"http://remote/cgi/find.cgi?q=a/b", {"remote", "/cgi/", "find.cgi"}},
        {"http://remote//index.html", {"remote", "//", "index.html"}},
        {"http://user:pw@remote:81/p/page.html#top", {"remote", "/p/", "page.html"}},
    };
    for (const auto& [url, parts] : cases)
        EXPECT_EQ(splitUrl(url), parts) << url;
}

TEST(RowValues, FileTypeDropsParameters) {
    // Everything from the first ";" is dropped and surrounding blanks, tabs and line ends are
    // trimmed; an empty type stays empty.
    EXPECT_EQ(fileTypeOf("text/html; charset=utf-8"), "text/html");
    EXPECT_EQ(fileTypeOf(" \timage/png\r\n"), "image/png");
    EXPECT_EQ(fileTypeOf(""), "");
}

TEST(RowValues, MillisecondsRoundHalvesToEven) {
    // Values whose thousandfold is an exact half in binary.
    EXPECT_EQ(roundToMilliseconds(0.0625), 0.062);
    EXPECT_EQ(roundToMilliseconds(0.1875), 0.188);
    EXPECT_EQ(roundToMilliseconds(1.2344), 1.234);
    EXPECT_EQ(roundToMilliseconds(0.0), 0.0);
}

TEST(RequestFields, DecodedPathAndParameterText) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        bool hasLength;
        const char* path;
        const char* params;
    };
    // "get" comes back upper-cased; "+" and %20 decode to spaces in the path while params keep
    // their escapes; a backslash and %5C both become "/"; a POST body with a length comes first
    // and is joined to the query with "&", a body without one is ignored; malformed escapes stay
    // as they are.
    const Case cases[] = {
        {"get", "/a%20b+c.html?x=1&y=%41", "", false, "/a b c.html", "x=1&y=%41"},
        {"GET", "/dir\\sub%5Cfile.js", "", false, "/dir/sub/file.js", ""},
        {"POST", "/f.cgi?b=2", "a=1", true, "/f.cgi", "a=1&b=2"},
        {"POST", "/f.cgi", "a=1", true, "/f.cgi", "a=1"},
        {"POST", "/f.cgi?b=2", "a=1", false, "/f.cgi", "b=2"},
        {"GET", "/%zz%4", "", false, "/%zz%4", ""},
    };
    for (const Case& c : cases) {
        const RequestInfo info = makeRequestInfo(c.method, c.target, c.body, c.hasLength);
        EXPECT_EQ(info.path, c.path) << c.target;
        EXPECT_EQ(info.params, c.params) << c.target;
        EXPECT_EQ(info.method, std::string(c.method) == "get" ? "GET" : c.method);
    }
    // %00 decodes to a real NUL byte, so the path is compared as a seven-byte string.
    EXPECT_EQ(makeRequestInfo("GET", "/a%00.txt", "", false).path, std::string("/a\0.txt", 7));
}

TEST(MimeTableTest, BuiltInThenSystemThenDefault) {
    // The system file path does not exist, so only the built-in types and the text added below are
    // known.
    MimeTable table("/nonexistent");
    // The comment line is skipped; the added html mapping loses to the built-in one, while the
    // upper-case "Zzz" still matches "a.zzz", so extensions are compared without case.
    table.addMimeTypesText(
        "# comment\napplication/x-httpd-php php phtml\ntext/x-made-up html Zzz\n");
    EXPECT_EQ(table.typeOf("/site/INDEX.HTML"), "text/html"); // built-in wins, case ignored
    EXPECT_EQ(table.typeOf("index.php"), "application/x-httpd-php");
    EXPECT_EQ(table.typeOf("a.zzz"), "text/x-made-up");
    // The dot in "dir.d" belongs to the directory, so README has no extension and gets the default
    // type.
    EXPECT_EQ(table.typeOf("/dir.d/README"), MimeTable::kDefaultType);
    EXPECT_EQ(table.typeOf("archive.unknownext"), MimeTable::kDefaultType);
    // The system list is read when present (Debian's media-types).
    EXPECT_EQ(MimeTable().typeOf("x.mp4"), "video/mp4");
}

} // namespace
} // namespace tkv
