// Remote mode end to end on loopback: a raw-socket browser, the gateway's listener, and a web
// server inside the test playing the remote site (and tinyproxy between them where it says so).
#include "fake_upstream.h"
#include "gateway/http_server.h"
#include "gateway/request_handler.h"
#include "gateway/speed_table.h"
#include "tiny_proxy.h"

#include <arpa/inet.h>
#include <cctype>
#include <condition_variable>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::FakeRequest;
using test::FakeResponse;
using test::FakeUpstream;
using test::textAnswer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Collects every report row the gateway hands over. Rows are added while requests are being
// handled and read by the test between requests, so both sides go through one mutex.
class RowRecorder : public ReportSink {
public:
    void AddReportRow(ReportRow row) override {
        std::lock_guard lock(mutex_);
        rows_.push_back(std::move(row));
    }
    // Returns a copy taken under the lock, so a caller can index into it while more rows arrive.
    std::vector<ReportRow> rows() {
        std::lock_guard lock(mutex_);
        return rows_;
    }

private:
    std::mutex mutex_;
    std::vector<ReportRow> rows_;
};

// A response as parsed by roundTrip: the first line, the header fields and everything after the
// first blank line.
struct Reply {
    std::string statusLine;
    // A repeated header name keeps only its last value, because each line assigns into the map.
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;

    // An absent header reads as "", so a test that needs to tell absent from empty must use
    // headers.contains instead.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

// One request on its own connection ("Connection: close"), read until the gateway closes it.
Reply roundTrip(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Reply reply;
    // A refused connection returns an empty Reply (empty status line and body), so the caller's
    // expectations fail rather than the test crashing.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    timeval wait{20, 0}; // bounded: a broken gateway fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[65536];
    ssize_t n;
    // Reads until the gateway closes (recv gives 0) or the receive time-out or an error ends it
    // (recv gives -1); either way whatever arrived is parsed.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        all.append(buffer, static_cast<size_t>(n));
    ::close(fd);

    // Without a blank line the whole text is taken as the head and the body stays empty: substr(0,
    // npos) keeps everything.
    const size_t headEnd = all.find("\r\n\r\n");
    const std::string head = all.substr(0, headEnd);
    reply.body = headEnd == std::string::npos ? "" : all.substr(headEnd + 4);
    // Each pass takes the line that starts after the previous CRLF. The last header line has no
    // CRLF after it, so find gives npos, substr takes the rest, and the loop ends.
    size_t lineEnd = head.find("\r\n");
    reply.statusLine = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Names are lower-cased so tests can look them up whatever casing the gateway used. The
        // cast to unsigned char keeps tolower away from negative char values.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return reply;
}

// Builds one HTTP/1.1 request ending in "Connection: close". extraHeaders must already end each
// field in CRLF. Content-Length is added only for a non-empty body, e.g. ("POST", "/f.cgi?b=2",
// "", "a=1") gives Host, "Content-Length: 3", Connection, a blank line, then "a=1".
std::string request(const std::string& method, const std::string& target,
                    const std::string& extraHeaders = "", const std::string& body = "") {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "Connection: close\r\n\r\n" + body;
}

// Members are built in declaration order: pages before site, whose handler reads it; state and
// rows before handler; handler before server, which takes its callback.
class RemoteMode : public ::testing::Test {
protected:
    // The remote site: pages by path (query ignored); anything else is a 404.
    std::map<std::string, FakeResponse> pages;
    FakeUpstream site{[this](const FakeRequest& r) {
        // The query is cut off before the lookup: "/find.cgi?q=1" finds the page stored under
        // "/find.cgi".
        const auto page = pages.find(r.target.substr(0, r.target.find('?')));
        if (page != pages.end()) return page->second;
        FakeResponse missing = textAnswer("text/html", "<h1>gone</h1>");
        missing.statusLine = "HTTP/1.1 404 Not Found";
        return missing;
    }};
    GatewayState state;
    RowRecorder rows;
    GatewayRequestHandler handler{state, rows};
    HttpServer server{handler.callback()};
    uint16_t port = 0;

    // restart(0) lets the listener take any free port, which is then read back. The settings point
    // the web root at the fake site and record that port, which prefix() also uses. The speed is
    // reset because the restriction is global and shared with other tests.
    void SetUp() override {
        applySpeedEntry(0);
        server.restart(0);
        port = server.boundPort();
        state.update([&](GatewaySettings& s) {
            s.LocalMode = false;
            s.WebRoot = site.base();
            s.ServerPort = port;
        });
    }
    // Stops the listener before clearing the speed, so a test that chose a line speed leaves
    // nothing behind for the next one.
    void TearDown() override {
        server.stop();
        applySpeedEntry(0);
    }

    std::string prefix() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/!!!!REDIR!!!!/";
    }
    std::string siteAuthority() const { return "127.0.0.1:" + std::to_string(site.port()); }
    Reply get(const std::string& target) { return roundTrip(port, request("GET", target)); }
};

TEST_F(RemoteMode, PageLinksComeBackThroughTheGatewayAndOnlyBodyAndTypeReachTheBrowser) {
    const std::string page = "<a href=\"http://a.example/x\">a</a>\n"
                             "<A HREF=\"HTTP://B.example/\">b</A>\n"
                             "<img src=\"https://c.example/i.png\">";
    FakeResponse answer = textAnswer("text/html; charset=utf-8", page);
    answer.headers.emplace_back("Set-Cookie", "remote=1");
    answer.headers.emplace_back("X-Remote", "secret");
    pages["/index.html"] = answer;

    const Reply reply =
        roundTrip(port, request("GET", "/index.html", "Cookie: local=1\r\nReferer: http://x/\r\n"));

    // The lower-case link makes the page eligible, and then the upper-case one is rewritten as
    // well. The https link is left alone, and each "\n" becomes "\r\n", which lengthens the body
    // by one byte per line.
    const std::string expected = "<a href=\"" + prefix() + "a.example/x\">a</a>\r\n" +
                                 "<A HREF=\"" + prefix() + "B.example/\">b</A>\r\n" +
                                 "<img src=\"https://c.example/i.png\">\r\n";
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, expected);
    EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply.header("content-length"), std::to_string(expected.size()));
    // Only the body and the content type come from the remote answer; its other header fields are
    // dropped.
    EXPECT_FALSE(reply.headers.contains("set-cookie"));
    EXPECT_FALSE(reply.headers.contains("x-remote"));

    const std::vector<FakeRequest> upstream = site.requests();
    ASSERT_EQ(upstream.size(), 1u);
    // The browser's Cookie and Referer fields are not passed on to the remote site.
    EXPECT_FALSE(upstream[0].headers.contains("cookie"));
    EXPECT_FALSE(upstream[0].headers.contains("referer"));

    const std::vector<ReportRow> got = rows.rows();
    ASSERT_EQ(got.size(), 1u);
    // The domain is the site's host without its port.
    EXPECT_EQ(got[0].domain, "127.0.0.1");
    EXPECT_EQ(got[0].dir, "/");
    EXPECT_EQ(got[0].file, "index.html");
    EXPECT_EQ(got[0].size, static_cast<int64_t>(page.size())); // as fetched, not as sent
    EXPECT_EQ(got[0].FileType, "text/html");
}

TEST_F(RemoteMode, OnlyTextWithALowerCaseLinkIsRewritten) {
    struct Case {
        std::string path;
        std::string contentType;
        std::string body;
        bool rewritten;
    };
    const Case cases[] = {
        {"/s.css", "text/css", "a { background: url(http://i.example/b.png) }\n", true},
        {"/t.txt", "text/plain", "see http://x.example\n", true},
        {"/j.js", "application/x-javascript", "var u = \"http://x.example/\";\n", false},
        {"/i.gif", "image/gif", "GIF89a\0http://x\n\1\2"s, false},
        {"/upper.html", "text/html", "<a href=\"HTTP://X.EXAMPLE/\">\n", false},
        {"/nul-first.html", "text/html", "<p>\0<a href=\"http://x/\">\n"s, false},
        {"/nul-after.html", "text/html", "<a href=\"http://x/\">\n\0<p>tail\n"s, true},
        {"/untyped", "", "http://x/\n", false},
    };
    for (const Case& c : cases) {
        FakeResponse answer;
        if (!c.contentType.empty()) answer.headers.emplace_back("Content-Type", c.contentType);
        answer.body = c.body;
        pages[c.path] = answer;

        const Reply reply = get(c.path);
        std::string expected = c.body;
        if (c.rewritten) {
            expected = expected.substr(0, expected.find('\0'));
            expected.replace(expected.find("http://"), 7, prefix());
            expected.replace(expected.size() - 1, 1, "\r\n");
        }
        EXPECT_EQ(reply.body, expected) << c.path;
        // A remote answer without Content-Type yields none to the browser, and the row's type is
        // empty.
        EXPECT_EQ(reply.headers.contains("content-type"), !c.contentType.empty()) << c.path;
        EXPECT_EQ(reply.header("content-length"), std::to_string(expected.size())) << c.path;
    }
    const std::vector<ReportRow> got = rows.rows();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        // Rows keep the size as fetched, even where the browser got a cut or lengthened body.
        EXPECT_EQ(got[i].size, static_cast<int64_t>(cases[i].body.size())) << cases[i].path;
        EXPECT_EQ(got[i].FileType, cases[i].contentType) << cases[i].path;
    }
}

TEST_F(RemoteMode, UrlsFromWebRootMarkerAndParameters) {
    for (const char* path : {"/find.cgi", "/f.cgi", "/x/y.js", "/r.cgi", "//page.html"})
        pages[path] = textAnswer("text/plain", "ok");
    // The marker path followed by host:port sends the rest of the path to that host instead of the
    // web root.
    const std::string marker = "/!!!!REDIR!!!!/" + siteAuthority();
    struct Case {
        std::string request;
        std::string upstreamTarget;
        std::string dir;
        std::string file;
    };
    const Case cases[] = {
        {request("GET", "/find.cgi?q=1"), "/find.cgi?q=1", "/", "find.cgi"},
        // A posted form is fetched with GET, its fields in the query before the URL's own.
        {request("POST", "/f.cgi?b=2", "", "a=1"), "/f.cgi?a=1&b=2", "/", "f.cgi"},
        {request("GET", marker + "/x/y.js"), "/x/y.js", "/x/", "y.js"},
        // The marker in the parameters is unmarked too, in any letter case.
        {request("GET", marker + "/r.cgi?u=/!!!!redir!!!!/e.example&v=/!!!!REDIR!!!!/f"),
         "/r.cgi?u=http://e.example&v=http://f", "/", "r.cgi"},
        // A link that starts with / resolves against the web root, even on a marked page.
        {request("GET", "//page.html"), "//page.html", "//", "page.html"},
    };
    for (const Case& c : cases) {
        const Reply reply = roundTrip(port, c.request);
        EXPECT_EQ(reply.body, "ok") << c.request;
        // Every upstream fetch is a GET, the posted form included.
        EXPECT_EQ(site.requests().back().method, "GET") << c.request;
        EXPECT_EQ(site.requests().back().target, c.upstreamTarget) << c.request;
    }
    const std::vector<ReportRow> got = rows.rows();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].domain, "127.0.0.1") << i;
        EXPECT_EQ(got[i].dir, cases[i].dir) << i;
        EXPECT_EQ(got[i].file, cases[i].file) << i;
    }
}

TEST_F(RemoteMode, MarkerIsFoundOnlyInItsStoredCaseThenReplacedInAnyCase) {
    // A page whose path literally holds the lower-case marker, served under the web root.
    pages["/!!!!redir!!!!/h/p.html"] = textAnswer("text/plain", "under web root");

    // Lower case alone is no marker: the path goes under the web root as it is.
    EXPECT_EQ(get("/!!!!redir!!!!/h/p.html").body, "under web root");
    // With the stored form present, the lower-case one is replaced as well.
    pages["/ahttp://x"] = textAnswer("text/plain", "both unmarked");
    EXPECT_EQ(get("/!!!!REDIR!!!!/" + siteAuthority() + "/a/!!!!redir!!!!/x").body,
              "both unmarked");
}

TEST_F(RemoteMode, WebRootEndingInSlashDoublesTheSlash) {
    // The request path is appended to the web root as it is, so a trailing slash gives
    // "//a/b.html" upstream and "//a/" in the row.
    state.update([&](GatewaySettings& s) { s.WebRoot = site.base() + "/"; });
    pages["//a/b.html"] = textAnswer("text/html", "<p>");
    EXPECT_EQ(get("/a/b.html").body, "<p>");
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.rows()[0].dir, "//a/");
    EXPECT_EQ(rows.rows()[0].file, "b.html");
}

TEST_F(RemoteMode, RedirectsAreFollowedUpstreamAndNeverSeenByTheBrowser) {
    // A chain where "/hopN" redirects to "/hopN-1": "/hop15" needs 15 redirects and arrives, while
    // "/hop16" needs 16 and is refused.
    for (int i = 1; i <= 16; ++i) {
        FakeResponse hop;
        hop.statusLine = "HTTP/1.1 302 Found";
        hop.headers.emplace_back("Location", "/hop" + std::to_string(i - 1));
        pages["/hop" + std::to_string(i)] = hop;
    }
    pages["/hop0"] = textAnswer("text/plain", "arrived");

    const Reply followed = get("/hop15");
    EXPECT_EQ(followed.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_FALSE(followed.headers.contains("location"));
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.rows()[0].file, "hop15"); // the URL asked for, not where it ended

    const Reply tooMany = get("/hop16");
    EXPECT_EQ(tooMany.statusLine, "HTTP/1.1 500 Internal Server Error");
    // The refused fetch reports the last status line received as its body, and it adds no row.
    EXPECT_EQ(tooMany.body, "HTTP/1.1 302 Found");
    EXPECT_EQ(rows.rows().size(), 1u);
}

TEST_F(RemoteMode, FailedFetchIsA500WithTheStatusLineAndNoRow) {
    FakeResponse broken = textAnswer("text/html", "<h1>oops</h1>");
    broken.statusLine = "HTTP/1.1 500 Internal Server Error";
    pages["/broken"] = broken;
    struct Case {
        std::string path;
        std::string message;
    };
    // Any non-success remote status becomes a 500 from the gateway, with that status line as a
    // text/html body.
    for (const Case& c : {Case{"/missing", "HTTP/1.1 404 Not Found"},
                          Case{"/broken", "HTTP/1.1 500 Internal Server Error"}}) {
        const Reply reply = get(c.path);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 500 Internal Server Error") << c.path;
        EXPECT_EQ(reply.header("content-type"), "text/html") << c.path;
        EXPECT_EQ(reply.body, c.message) << c.path;
    }
    EXPECT_THAT(rows.rows(), IsEmpty());
}

TEST_F(RemoteMode, HeadAnswersTheRewrittenLengthWithoutBodyOrRow) {
    pages["/h.html"] = textAnswer("text/html; charset=iso-8859-1", "<a href=\"http://x/\">\n");
    // HEAD is fetched upstream as a GET so the rewritten length can be reported. The body is
    // withheld, and no row is added.
    const Reply reply = roundTrip(port, request("HEAD", "/h.html"));
    const std::string rewritten = "<a href=\"" + prefix() + "x/\">\r\n";
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.header("content-type"), "text/html; charset=iso-8859-1");
    EXPECT_EQ(reply.header("content-length"), std::to_string(rewritten.size()));
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(site.requests().back().method, "GET");
    EXPECT_THAT(rows.rows(), IsEmpty());
}

TEST_F(RemoteMode, RowTimeIsTheFetchAtUnlimitedAndTheSendAtALineSpeed) {
    // A fetch of about 0.8 s and a send of a few bytes: the two times cannot be mistaken.
    FakeResponse slow = textAnswer("text/plain", "0123456789");
    slow.trickleBytes = 5;
    slow.trickleDelay = 400ms;
    pages["/slow.txt"] = slow;

    ASSERT_EQ(get("/slow.txt").body, "0123456789");
    applySpeedEntry(1); // 256 Kbps: ten bytes go out in well under a millisecond's worth
    ASSERT_EQ(get("/slow.txt").body, "0123456789");

    const std::vector<ReportRow> got = rows.rows();
    ASSERT_EQ(got.size(), 2u);
    // At unlimited speed the row time covers the fetch, which is delayed by the trickle.
    EXPECT_GE(got[0].time, 0.7);
    // At a line speed it covers only the paced send, although this fetch was just as slow.
    EXPECT_LT(got[1].time, 0.5);
}

TEST_F(RemoteMode, ProxyFromTheSettingsWithRightAndWrongPassword) {
    test::TinyProxy proxy("carol", "pw-Kx72q");
    pages["/p.txt"] = textAnswer("text/plain", "through the proxy");
    // The proxy settings are read per request, so changing them between requests takes effect on
    // the next get().
    const auto useProxy = [&](const std::string& password) {
        state.update([&](GatewaySettings& s) {
            s.Proxy = {true, "127.0.0.1", proxy.port(), "carol", password};
        });
    };

    useProxy("pw-Kx72q");
    const Reply allowed = get("/p.txt");
    EXPECT_EQ(allowed.body, "through the proxy") << proxy.log();
    // The Via field added on the way shows the fetch went through the proxy.
    EXPECT_THAT(site.requests().back().headers["via"], HasSubstr("tinyproxy"));

    useProxy("pw-wrong");
    const Reply refused = get("/p.txt");
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 500 Internal Server Error");
    // The proxy's refusal comes back as a 500 whose body names the 401 but never echoes the
    // password, and it adds no row.
    EXPECT_THAT(refused.body, HasSubstr("401"));
    EXPECT_THAT(refused.body, ::testing::Not(HasSubstr("pw-wrong")));
    EXPECT_EQ(rows.rows().size(), 1u);
}

} // namespace
} // namespace tkv
