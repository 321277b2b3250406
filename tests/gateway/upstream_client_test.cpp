// The remote-mode HTTP client against a loopback web server and a real proxy.
#include "fake_upstream.h"
#include "gateway/upstream_client.h"
#include "tiny_proxy.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace tkv {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::FakeUpstream;
using test::textAnswer;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `fetch` and returns the UpstreamError's message ("" when nothing was thrown).
template <typename F> std::string failureOf(F&& fetch) {
    // Only UpstreamError is caught, so any other exception escapes and fails the calling test
    // instead of being turned into a message.
    try {
        fetch();
    } catch (const UpstreamError& error) {
        return error.what();
    }
    // An empty result means fetch returned normally, so a caller that compares it with a status
    // line fails when no error was raised.
    return "";
}

// "/r/N" redirects to "/r/N-1"; "/r/0" is the page.
FakeResponse redirectChain(const FakeRequest& request) {
    // The target has the form "/r/N", so substr(3) skips "/r/" and stoi reads N; "/r/3" answers
    // with a redirect to /r/2, then /r/1, then the page at /r/0.
    const int left = std::stoi(request.target.substr(3));
    if (left == 0) return textAnswer("text/plain", "end of chain");
    FakeResponse response;
    response.statusLine = "HTTP/1.1 302 Found";
    // The Location is a bare path, so the client has to resolve it against the host and port it
    // just asked.
    response.headers.emplace_back("Location", "/r/" + std::to_string(left - 1));
    return response;
}

// The body holds a NUL and a CRLF, which checks that it comes back byte for byte and is not cut at
// the NUL or read as a line.
TEST(UpstreamClient, FetchesBodyAndContentTypeSendingOnlyItsOwnHeaders) {
    FakeUpstream site([](const FakeRequest&) {
        FakeResponse response = textAnswer("text/html; charset=utf-8", std::string("a\0b\r\n", 5));
        response.headers.emplace_back("Set-Cookie", "session=1");
        return response;
    });
    const UpstreamAnswer answer = fetchUpstream(site.base() + "/dir/page.html?q=1", {});
    EXPECT_EQ(answer.body, std::string("a\0b\r\n", 5));
    EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");

    const std::vector<FakeRequest> requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    const FakeRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/dir/page.html?q=1");
    // Each header name the site received must be one of these three, so any other header the
    // client adds fails the test; the Set-Cookie of the answer is never sent back.
    for (const auto& [name, value] : request.headers)
        EXPECT_THAT((std::vector<std::string>{"host", "user-agent", "accept"}),
                    ::testing::Contains(name));
}

TEST(UpstreamClient, DecodedPathsAreEscapedAgainOnTheWire) {
    FakeUpstream site([](const FakeRequest&) { return textAnswer("text/plain", ""); });
    // Each pair is a decoded path and the target expected on the wire: spaces and raw non-ASCII
    // bytes become %XX, a lone "%" becomes %25, an existing valid escape such as %41 passes
    // unchanged, and "#" is escaped so it is not cut off as a fragment.
    const std::pair<std::string, std::string> cases[] = {
        {"/a b/\xC3\xBC.html?x=a b", "/a%20b/%C3%BC.html?x=a%20b"},
        {"/100%.html", "/100%25.html"},
        {"/x%41?q=%20", "/x%41?q=%20"},
        {"/c#1.html", "/c%231.html"},
    };
    for (const auto& [path, onWire] : cases) {
        fetchUpstream(site.base() + path, {});
        // The same site serves every case, so back() is the request made in this iteration.
        EXPECT_EQ(site.requests().back().target, onWire) << path;
    }
}

TEST(UpstreamClient, FinalStatusOtherThan2xxFailsWithTheStatusLine) {
    // Any final status outside 2xx must fail, 304 included, and the message is the whole status
    // line as the server sent it, HTTP/1.0 version and custom reason phrase included.
    for (const std::string statusLine :
         {"HTTP/1.1 404 Not Found", "HTTP/1.1 500 Internal Server Error", "HTTP/1.0 403 Go away",
          "HTTP/1.1 304 Not Modified"}) {
        // A new site is made for each status line; the handler captures statusLine by reference,
        // and both live only for this iteration.
        FakeUpstream site([&](const FakeRequest&) {
            FakeResponse response = textAnswer("text/html", "error page");
            response.statusLine = statusLine;
            return response;
        });
        EXPECT_EQ(failureOf([&] { fetchUpstream(site.base() + "/missing", {}); }), statusLine);
    }
}

TEST(UpstreamClient, FollowsFifteenRedirectsAndNoMore) {
    FakeUpstream site(redirectChain);
    // Starting at /r/15 takes fifteen redirects down to /r/0, so sixteen requests reach the site
    // in all.
    const UpstreamAnswer answer = fetchUpstream(site.base() + "/r/15", {});
    EXPECT_EQ(answer.body, "end of chain");
    EXPECT_EQ(answer.contentType, "text/plain");
    EXPECT_EQ(site.requests().size(), 16u);

    // The sixteenth redirect is the final answer.
    EXPECT_EQ(failureOf([&] { fetchUpstream(site.base() + "/r/16", {}); }), "HTTP/1.1 302 Found");
}

TEST(UpstreamClient, RedirectToAnotherHostGivesThatHostsAnswer) {
    FakeUpstream other([](const FakeRequest&) { return textAnswer("image/gif", "GIF89a"); });
    FakeUpstream site([&](const FakeRequest&) {
        FakeResponse response = textAnswer("text/html", "moved");
        response.statusLine = "HTTP/1.1 301 Moved Permanently";
        // The Location is absolute and points at the other server's own port, so the body and
        // content type must come from that second server.
        response.headers.emplace_back("Location", other.base() + "/i.gif");
        return response;
    });
    const UpstreamAnswer answer = fetchUpstream(site.base() + "/logo", {});
    EXPECT_EQ(answer.body, "GIF89a");
    EXPECT_EQ(answer.contentType, "image/gif");
}

TEST(UpstreamClient, UnresolvableAndUnreachableHostsSayWhatHappened) {
    // A 64-letter label is refused by the resolver itself: no query leaves the machine.
    const std::string badName = std::string(64, 'a') + ".test";
    EXPECT_THAT(failureOf([&] { fetchUpstream("http://" + badName + "/", {}); }),
                AllOf(HasSubstr("resolve"), HasSubstr(badName)));

    // freeLoopbackPort gives a port with nothing listening, so the connection is refused; the
    // message must name the URL and mention the connect step.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    EXPECT_THAT(failureOf([&] { fetchUpstream(closed + "/", {}); }),
                AllOf(HasSubstr("Could not fetch " + closed), HasSubstr("connect")));
}

TEST(UpstreamClient, DeadServerIsGivenUpWhileASlowOneIsNot) {
    // The last field, two seconds, is the window that the slow answer below outlasts without being
    // cut.
    const UpstreamTimeouts quick{std::chrono::milliseconds(1000), 1, std::chrono::seconds(2)};

    // With no handler and answer set to false this server sends no reply, so only the timeouts can
    // end the fetch.
    FakeUpstream dead(nullptr, /*answer=*/false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(failureOf([&] { fetchUpstream(dead.base() + "/", {}, quick); }),
                HasSubstr("Could not fetch " + dead.base()));
    // Thirty seconds is a loose bound: the check is that the fetch gives up at all, not how
    // exactly it times out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // Ten bytes a second for four seconds: longer than the two-second window, never cut.
    FakeUpstream slow([](const FakeRequest&) {
        FakeResponse response = textAnswer("text/plain", std::string(40, 's'));
        // Forty bytes sent five at a time with 500 ms between chunks makes eight chunks, about
        // four seconds, with data arriving every half second.
        response.trickleBytes = 5;
        response.trickleDelay = std::chrono::milliseconds(500);
        return response;
    });
    EXPECT_EQ(fetchUpstream(slow.base() + "/", {}, quick).body, std::string(40, 's'));
}

// Each test gets its own tinyproxy that needs user alice, and its own site to fetch through it.
class UpstreamProxy : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "pw-Zq81x";
    test::TinyProxy proxy{"alice", kPassword};
    FakeUpstream site{[](const FakeRequest&) { return textAnswer("text/plain", "via proxy"); }};

    TProxySettings settings(std::string password) const {
        // The host and port point at the local proxy and the user is fixed; only the password
        // changes between tests.
        return {true, "127.0.0.1", proxy.port(), "alice", std::move(password)};
    }
};

TEST_F(UpstreamProxy, RightPasswordFetchesThroughTheProxy) {
    // The proxy's log is streamed into the failure message, so a refused or broken fetch shows
    // what tinyproxy saw.
    EXPECT_EQ(fetchUpstream(site.base() + "/p.txt", settings(kPassword)).body, "via proxy")
        << proxy.log();
    ASSERT_EQ(site.requests().size(), 1u);
    // A Via header that names tinyproxy shows the request really passed through the proxy and did
    // not go straight to the site.
    EXPECT_THAT(site.requests()[0].headers["via"], HasSubstr("tinyproxy"));
}

TEST_F(UpstreamProxy, WrongPasswordIsRefusedWithoutShowingIt) {
    const std::string message =
        failureOf([&] { fetchUpstream(site.base() + "/p.txt", settings("wrong-pw")); });
    // tinyproxy refuses with its own status line (401, not 407).
    EXPECT_THAT(message, AllOf(HasSubstr("401"), Not(HasSubstr("wrong-pw"))));
    // No request reached the site, so the proxy refused before forwarding anything.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(UpstreamProxy, ProxyThatCannotBeReachedIsNamedButItsPasswordIsNot) {
    TProxySettings gone = settings(kPassword);
    // Only the port is changed, to one with nothing listening, while the password stays right, so
    // the failure comes from reaching the proxy itself.
    gone.Port = test::freeLoopbackPort();
    const std::string message = failureOf([&] { fetchUpstream(site.base() + "/", gone); });
    // The message must name the proxy by host and port, yet must not contain the password, even
    // though it was the right one.
    EXPECT_THAT(message, AllOf(HasSubstr("proxy 127.0.0.1:" + std::to_string(gone.Port)),
                               Not(HasSubstr(kPassword))));
    EXPECT_TRUE(site.requests().empty());
}

} // namespace
} // namespace tkv
