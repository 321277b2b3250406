// The listener and local mode over real loopback sockets: libcurl as the browser, raw sockets
// where the test needs control over every byte.
#include "gateway/local_mode.h"
#include "gateway/mime_table.h"
#include "gateway/request_handler.h"
#include "gateway/speed_table.h"
#include "gateway/url_split.h"
#include "support/without_capabilities.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tkv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects report rows from the handler so tests can wait for them and inspect them; the mutex
// guards rows_ because rows arrive from server worker threads while the test thread reads them.
class RecordingSink : public ReportSink {
public:
    void AddReportRow(ReportRow row) override {
        std::lock_guard lock(mutex_);
        rows_.push_back(std::move(row));
        // Wakes waitFor on every row; the predicate there decides whether enough rows have
        // arrived.
        cv_.notify_all();
    }
    // Waits (bounded) for `count` rows; rows are added just after the body is out.
    std::vector<ReportRow> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        // On a 5 s timeout this still returns whatever rows exist, so callers assert the size
        // themselves rather than trusting the wait.
        cv_.wait_for(lock, 5s, [&] { return rows_.size() >= count; });
        return rows_;
    }
    // Returns a copy taken under the lock, without waiting; used where no row is expected.
    std::vector<ReportRow> rows() {
        std::lock_guard lock(mutex_);
        return rows_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ReportRow> rows_;
};

// Creates missing parent directories first, so nested paths such as sub/index.htm can be written
// in one call.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Counts the entries of a directory; on /proc/self/task and /proc/self/fd that is the process's
// thread count and open descriptor count.
size_t countEntries(const char* dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Opens a loopback TCP connection and returns -1 when nothing listens, which the stop test uses to
// prove the listener is gone.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{5, 0}; // a test never hangs on a read
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a short send
    // fails the test.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Reads until the peer closes (true) or 5 s pass without data (false).
bool readToClose(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        // A reset counts as the peer closing; a receive timeout from SO_RCVTIMEO or any other
        // error returns false.
        if (n < 0) return errno == ECONNRESET;
        into.append(buf, static_cast<size_t>(n));
    }
}

// status stays 0 when no connection was made or the reply does not begin with an HTTP/1.1 status
// line.
struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;
};

// Sends `request` on a new connection and reads until the server closes it.
RawReply rawExchange(uint16_t port, const std::string& request) {
    RawReply reply;
    const int fd = connectTo(port);
    if (fd < 0) return reply;
    sendAll(fd, request);
    std::string all;
    reply.closed = readToClose(fd, all);
    ::close(fd);
    // Without a blank line the whole reply becomes head and body stays empty.
    const auto end = all.find("\r\n\r\n");
    reply.head = all.substr(0, end);
    if (end != std::string::npos) reply.body = all.substr(end + 4);
    // In "HTTP/1.1 404 Not Found" characters 9 to 11 are the status code.
    if (all.starts_with("HTTP/1.1 ")) reply.status = std::stoi(all.substr(9, 3));
    return reply;
}

// Connection: close makes the server end the connection after one answer, so rawExchange's
// read-to-close ends promptly.
std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// contentLength stays -1 when libcurl reports no length; newConnections is how many connections
// the transfer newly opened, 0 when one was reused.
struct CurlReply {
    long status = 0;
    std::string body;
    std::string contentType;
    curl_off_t contentLength = -1;
    long newConnections = 0;
    int64_t received = 0;
};

// Keeps one libcurl easy handle for the object's lifetime, so consecutive requests from the same
// client can reuse a keep-alive connection.
class CurlClient {
public:
    CurlClient() : handle_(curl_easy_init()) {}
    ~CurlClient() { curl_easy_cleanup(handle_); }

    CurlReply request(const std::string& url, const std::string& method = "GET",
                      const std::string& postBody = "", bool keepBody = true) {
        CurlReply reply;
        // Reset clears the previous request's options such as NOBODY and POSTFIELDS, while the
        // handle keeps its open connections for reuse.
        curl_easy_reset(handle_);
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        // 60 s bounds the slowest transfer, the download of more than 2 GiB.
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 60L);
        if (method == "HEAD") curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
        // libcurl keeps the pointer rather than copying the data, so postBody must live until
        // perform returns, which the reference parameter ensures.
        if (method == "POST") curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, postBody.c_str());
        keepBody_ = keepBody;
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply);
        // On a transport failure the reply keeps status 0, which fails the tests' status checks.
        if (curl_easy_perform(handle_) != CURLE_OK) return reply;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
        char* type = nullptr;
        // The returned string belongs to the handle and is replaced by the next request, so it is
        // copied at once.
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type);
        if (type) reply.contentType = type;
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reply.contentLength);
        curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &reply.newConnections);
        return reply;
    }

private:
    // Counts every delivered byte in received but stops storing once body reaches 1 MiB, so a 2
    // GiB download can be counted without holding it in memory; returning n tells libcurl all
    // bytes were taken.
    static size_t onBody(char* data, size_t, size_t n, void* user) {
        auto* reply = static_cast<CurlReply*>(user);
        reply->received += static_cast<int64_t>(n);
        if (reply->body.size() < 1 << 20) reply->body.append(data, n);
        return n;
    }
    CURL* handle_;
    bool keepBody_ = true;
};

// A small website beside decoys that must never be served.
class LocalSiteTest : public ::testing::Test {
protected:
    // Builds the site in a fresh temporary directory; the decoys sit outside site_: secret.txt one
    // level up, SITE differing only in case, and site2 whose name starts with the root's name.
    void SetUp() override {
        // Pacing is process-wide, so each test starts and ends at entry 0 to keep a paced entry
        // from carrying into the next test.
        applySpeedEntry(0);
        char pattern[] = "/tmp/tkv-site-XXXXXX";
        base_ = ::mkdtemp(pattern);
        site_ = base_ / "site";
        writeFile(site_ / "index.html", "<p>home</p>");
        writeFile(site_ / "default.asp", "asp");
        writeFile(site_ / "a.html", "<p>a</p>");
        writeFile(site_ / "sub/index.htm", "sub index");
        writeFile(site_ / "php/index.php", "<?php echo 1; ?>");
        writeFile(site_ / "big.bin", std::string(20000, 'z'));
        // An empty directory without an index file, which must answer 404.
        fs::create_directories(site_ / "none");
        writeFile(base_ / "secret.txt", "secret");
        writeFile(base_ / "SITE/secret.txt", "upper-case secret");
        writeFile(base_ / "site2/a.html", "neighbour");
        startWith(site_.string());
    }
    void TearDown() override {
        server_.reset();
        applySpeedEntry(0);
        fs::remove_all(base_);
    }

    // Stops any running server first so its port and threads are released, then publishes the
    // settings before the new server can take a request.
    void startWith(const std::string& root, ServerLimits limits = shortLimits()) {
        server_.reset();
        state_.update([&](GatewaySettings& s) {
            s.LocalMode = true;
            s.LocalRoot = root;
            s.Mime = mime_;
        });
        server_ = std::make_unique<HttpServer>(handler_.callback(), limits);
        // Port 0 lets the system pick a free port; boundPort reads back which one it chose.
        server_->restart(0);
        port_ = server_->boundPort();
        // Stored only after binding, because the port is known only then.
        state_.update([&](GatewaySettings& s) { s.ServerPort = port_; });
    }

    // Short limits keep the time-out test near half a second per expiry.
    static ServerLimits shortLimits() {
        ServerLimits limits;
        limits.idleTimeout = 400ms;
        limits.requestTimeout = 400ms;
        return limits;
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Polls for up to 500 × 10 ms = 5 s for the server's workers to end.
    bool waitForNoWorkers() {
        for (int i = 0; i < 500 && server_->workerCount() != 0; ++i)
            std::this_thread::sleep_for(10ms);
        return server_->workerCount() == 0;
    }

    fs::path base_, site_;
    // Shared with the settings, so tests can ask the same table for the expected type of a name.
    std::shared_ptr<const MimeTable> mime_ = std::make_shared<const MimeTable>();
    GatewayState state_;
    RecordingSink sink_;
    // Declared after state_ and sink_, so both exist before the handler is built from them.
    GatewayRequestHandler handler_{state_, sink_};
    // Declared after handler_, so it is destroyed first and no worker calls a destroyed handler.
    std::unique_ptr<HttpServer> server_;
    uint16_t port_ = 0;
};

TEST_F(LocalSiteTest, ServesFilesWithIndexFallbackAndOneRowEach) {
    struct Case {
        const char* path;
        const char* body;
        const char* dir;
        const char* file;
    };
    // Rows record the request's directory and file part, not the file on disk: "/sub" gives dir
    // "/" and file "sub", the query is dropped and doubled slashes stay as sent.
    const Case cases[] = {
        {"/", "<p>home</p>", "/", ""},     // index.html wins over default.asp
        {"/sub", "sub index", "/", "sub"}, // served directly, no redirect
        {"/sub/", "sub index", "/sub/", ""},
        {"/a.html?x=1", "<p>a</p>", "/", "a.html"},
        {"/php/", "<?php echo 1; ?>", "/php/", ""}, // sent as stored, never run
        {"//sub//index.htm", "sub index", "//sub//", "index.htm"},
    };
    CurlClient client;
    size_t rows = 0;
    for (const Case& c : cases) {
        const CurlReply reply = client.request(url(c.path));
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
        // Each request adds exactly one row, so the expected count rises by one per case.
        const auto got = sink_.waitFor(++rows);
        ASSERT_EQ(got.size(), rows) << c.path;
        EXPECT_EQ(got.back().domain, "127.0.0.1");
        EXPECT_EQ(got.back().dir, c.dir) << c.path;
        EXPECT_EQ(got.back().file, c.file) << c.path;
        // The row's size equals the bytes served, for example 11 for "<p>home</p>".
        EXPECT_EQ(got.back().size, static_cast<int64_t>(std::string(c.body).size()));
        EXPECT_GE(got.back().time, 0.0);
    }
    const auto all = sink_.rows();
    EXPECT_EQ(all[0].FileType, "text/html");
    // all[4] is the "/php/" case; its type follows the MIME table, not a fixed value.
    EXPECT_EQ(all[4].FileType, fileTypeOf(mime_->typeOf("index.php")));
    EXPECT_EQ(client.request(url("/php/")).contentType, mime_->typeOf("index.php"));
}

TEST_F(LocalSiteTest, HeadAnswersWithoutBodyOrRowAndPostIsServed) {
    CurlClient client;
    const CurlReply head = client.request(url("/a.html"), "HEAD");
    EXPECT_EQ(head.status, 200);
    // 8 is the length of "<p>a</p>", announced although no body is sent.
    EXPECT_EQ(head.contentLength, 8);
    EXPECT_EQ(head.contentType, "text/html");
    EXPECT_TRUE(head.body.empty());

    const CurlReply post = client.request(url("/a.html"), "POST", "field=1");
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, "<p>a</p>");
    // The HEAD finished first, so a row from it would already be present; exactly one row means
    // only the POST added one.
    const auto rows = sink_.waitFor(1);
    ASSERT_EQ(rows.size(), 1u); // the HEAD added none
    EXPECT_EQ(rows[0].file, "a.html");
}

TEST_F(LocalSiteTest, NotFoundAndForbiddenPagesByteForByte) {
    const RawReply missing = rawExchange(port_, get("/none/"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body,
              "<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>");
    EXPECT_NE(missing.head.find("Connection: close"), std::string::npos);
    EXPECT_NE(missing.head.find("Content-Type: text/html"), std::string::npos);
    // 77 is the length of the Not Found page above.
    EXPECT_NE(missing.head.find("Content-Length: 77"), std::string::npos);

    const RawReply denied = rawExchange(port_, get("/../secret.txt"));
    EXPECT_EQ(denied.status, 403);
    // 24 characters cover the status line with its CRLF.
    EXPECT_EQ(denied.head.substr(0, 24), "HTTP/1.1 403 Forbidden\r\n");
    EXPECT_EQ(denied.body, "<html><head><title>Error</title></head><body><h1>Access denied</h1>\r"
                           "You do not have sufficient priviligies to access this "
                           "document.</body></html>");
    // Neither error answer adds a row.
    EXPECT_TRUE(sink_.rows().empty());
}

TEST_F(LocalSiteTest, HostilePathsNeverLeaveTheRoot) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"/../secret.txt", 403},
        {"/../missing.txt", 404}, // 404 comes before 403
        {"/%2e%2e/secret.txt", 403},
        {"/..%2fsecret.txt", 403},
        {"/..%5csecret.txt", 403},
        {"/..\\secret.txt", 403},
        {"/sub/../../secret.txt", 403},
        {"/../SITE/secret.txt", 403}, // another directory on a case-sensitive file system
        {"/../site2/a.html", 403},    // the root's name is only a prefix of it
        {"/a.html%00.txt", 400},      // never cut short at the NUL
        {"/a.html", 200},
    };
    // A root written with a trailing separator answers the same.
    for (const std::string& root : {site_.string(), site_.string() + "/"}) {
        startWith(root);
        for (const auto& [path, status] : cases) {
            // Each path gets its own connection, so a closed connection cannot affect the next
            // case.
            const RawReply reply = rawExchange(port_, get(path));
            EXPECT_EQ(reply.status, status) << root << " " << path;
            // No decoy content may appear in any answer, error pages included.
            EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
            EXPECT_EQ(reply.body.find("neighbour"), std::string::npos) << path;
        }
    }
}

TEST_F(LocalSiteTest, KeepAliveServesSeveralRequestsOnOneConnectionUntilA404) {
    CurlClient client;
    // The first request opens the connection and the next two reuse it, HEAD included.
    EXPECT_EQ(client.request(url("/a.html")).newConnections, 1);
    EXPECT_EQ(client.request(url("/sub/")).newConnections, 0);
    EXPECT_EQ(client.request(url("/"), "HEAD").newConnections, 0);
    EXPECT_EQ(client.request(url("/missing")).status, 404);
    const CurlReply after = client.request(url("/a.html"));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.newConnections, 1); // the 404 closed the connection

    // HTTP/1.0 without keep-alive: closed after the answer.
    const RawReply old = rawExchange(port_, "GET /a.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.status, 200);
    EXPECT_TRUE(old.closed);
    EXPECT_NE(old.head.find("Connection: close"), std::string::npos);
}

// A browser that goes away in the middle of a paced body (closing or resetting): no row, the
// worker ends, and no SIGPIPE takes the process down.
TEST_F(LocalSiteTest, ClientLeavingDuringAPacedTransferAddsNoRow) {
    applySpeedEntry(8); // 960 B/s: 20000 bytes take 20 s
    for (const bool reset : {false, true}) {
        const int fd = connectTo(port_);
        sendAll(fd, get("/big.bin"));
        char buf[512];
        // Waiting for the first bytes ensures the paced body has started before the client leaves.
        ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
        if (reset) {
            // Linger on with a zero timeout makes close send a reset instead of a normal close.
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
        // The worker must notice the departure and end although the body still had about 20 s to
        // go.
        EXPECT_TRUE(waitForNoWorkers()) << reset;
    }
    EXPECT_TRUE(sink_.rows().empty());
}

TEST_F(LocalSiteTest, StopDuringAPacedTransferReturnsAtOnceAndLeavesNothing) {
    // The fixture's server is stopped before the baseline, so its threads and descriptors are not
    // counted.
    server_.reset();
    const size_t threadsBefore = countEntries("/proc/self/task");
    const size_t fdsBefore = countEntries("/proc/self/fd");
    startWith(site_.string());
    applySpeedEntry(10); // 120 B/s: the body would take minutes
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(port_));
        sendAll(clients.back(), get("/big.bin"));
        char buf[256];
        // Each client has its first bytes, so three workers are mid-transfer when stop is called.
        ASSERT_GT(::recv(clients.back(), buf, sizeof buf, 0), 0);
    }
    const int idle = connectTo(port_); // an idle keep-alive connection too
    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    // Stop must not wait for the paced bodies to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(server_->active());
    for (int fd : clients) {
        std::string rest;
        // True means the server closed or reset the connection instead of leaving the client to
        // the 5 s receive timeout.
        EXPECT_TRUE(readToClose(fd, rest)); // the server closed it
        ::close(fd);
    }
    ::close(idle);
    // With all client sockets closed, thread and descriptor counts must match the baseline taken
    // before the server started, so stop left no worker or socket behind.
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    EXPECT_TRUE(sink_.rows().empty());
    // -1 means nothing listens on the old port any more.
    EXPECT_EQ(connectTo(port_), -1);
}

TEST_F(LocalSiteTest, BrokenRequestsGetA4xxAndAClosedConnection) {
    // Covers a malformed request line, a 20000-byte header (431), Content-Length with
    // Transfer-Encoding, two differing Content-Length values, and an unknown method (501).
    const std::vector<std::pair<std::string, int>> cases = {
        {"NOT A REQUEST\r\n\r\n", 400},
        {"GET /a.html HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"POST /a.html HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         400},
        {"POST /a.html HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         400},
        {"BREW /a.html HTTP/1.1\r\nHost: x\r\n\r\n", 501},
    };
    for (const auto& [request, status] : cases) {
        const RawReply reply = rawExchange(port_, request);
        EXPECT_EQ(reply.status, status) << request.substr(0, 40);
        EXPECT_TRUE(reply.closed);
    }
    // The server keeps serving after the broken requests.
    EXPECT_EQ(CurlClient().request(url("/a.html")).status, 200);
}

// Idle connections and headers that trickle in are closed after the time-outs, while other
// connections are served meanwhile.
TEST_F(LocalSiteTest, IdleAndTricklingConnectionsTimeOut) {
    const int idle = connectTo(port_);
    const int trickle = connectTo(port_);
    const std::string request = get("/a.html");
    std::string trickleReply;
    // Sends the 60-byte request one byte per 50 ms, about 3 s, far past the 400 ms request
    // time-out, so the server answers 408 before the request is complete; the loop stops once a
    // send fails after the server closed.
    std::thread slow([&] {
        for (char c : request) {
            if (::send(trickle, &c, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(50ms);
        }
    });
    // Served while both other connections are still open.
    EXPECT_EQ(CurlClient().request(url("/a.html")).status, 200);
    std::string idleReply;
    EXPECT_TRUE(readToClose(idle, idleReply));
    // The idle connection is closed without any answer bytes.
    EXPECT_TRUE(idleReply.empty());
    EXPECT_TRUE(readToClose(trickle, trickleReply));
    slow.join();
    EXPECT_TRUE(trickleReply.starts_with("HTTP/1.1 408 ")) << trickleReply;
    ::close(idle);
    ::close(trickle);
}

// Runs a bare HttpServer with its own handler, so no fixture site or settings are involved.
TEST(HttpServerTest, HandlerErrorsBecome500OrFollowThePartialBody) {
    // The handler throws before writing anything for /early, and otherwise after the header and 3
    // of 10 announced body bytes.
    HttpServer server([](Connection& c, const RequestInfo& rq, ResponseInfo& rs) {
        if (rq.path == "/early") throw std::runtime_error("It broke early");
        rs.ContentLength = 10;
        rs.ContentType = "text/plain";
        rs.WriteHeader(c);
        c.write("abc");
        throw std::runtime_error("It broke late");
    });
    server.restart(0);
    const RawReply early = rawExchange(server.boundPort(), get("/early"));
    EXPECT_EQ(early.status, 500);
    EXPECT_EQ(early.head.substr(0, 35), "HTTP/1.1 500 Internal Server Error\r");
    EXPECT_EQ(early.body, "It broke early");
    // 14 is the length of "It broke early", which becomes the 500 body.
    EXPECT_NE(early.head.find("Content-Length: 14"), std::string::npos);
    EXPECT_NE(early.head.find("Server: "), std::string::npos);

    const RawReply late = rawExchange(server.boundPort(), get("/late"));
    EXPECT_EQ(late.status, 200);
    // Once the header is out no 500 can follow; the error text comes after the partial body and
    // the connection is closed.
    EXPECT_EQ(late.body, "abcIt broke late");
    EXPECT_TRUE(late.closed);
}

TEST(HttpServerTest, RestartMovesTheListenerAndBindErrorsSayWhy) {
    HttpServer first([](Connection&, const RequestInfo&, ResponseInfo&) {});
    first.restart(0);
    const uint16_t taken = first.boundPort();

    HttpServer second([](Connection&, const RequestInfo&, ResponseInfo&) {});
    try {
        // The port is still held by first, so binding must fail.
        second.restart(taken);
        FAIL() << "bound a port in use";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(taken)), std::string::npos) << text;
        EXPECT_NE(text.find("already in use"), std::string::npos) << text;
    }
    // A failed restart leaves the server inactive.
    EXPECT_FALSE(second.active());
    // 70000 lies outside the 16-bit port range.
    EXPECT_THROW(second.restart(70000), std::runtime_error);

    // Rebinding to a new free port releases the old one.
    first.restart(0);
    EXPECT_NE(first.boundPort(), 0);
    // The old binding is gone: the second server can have it now.
    second.restart(taken);
    EXPECT_EQ(second.boundPort(), taken);
    const int fd = connectTo(first.boundPort());
    // first listens on its new port.
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST(HttpServerTest, PortsBelow1024NeedPrivileges) {
    int unprivilegedStart = 1024;
    // On Linux this value is the lowest port an unprivileged process may bind.
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> unprivilegedStart;
    // If port 81 is bindable without privileges, the error under test cannot occur.
    if (unprivilegedStart <= 81) GTEST_SKIP() << "this system lets anyone bind port 81";
    const test::WithoutCapabilities user({CAP_NET_BIND_SERVICE});
    // The reduced rights must be in effect before binding, or the test proves nothing.
    ASSERT_TRUE(user.ok());
    HttpServer server([](Connection&, const RequestInfo&, ResponseInfo&) {});
    try {
        server.restart(81);
        FAIL() << "bound port 81 without privileges";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("below 1024 need root privileges"), std::string::npos);
    }
}

TEST_F(LocalSiteTest, UnreadableFileGets500AndNoRow) {
    const test::WithoutCapabilities user({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
    ASSERT_TRUE(user.ok());
    startWith(site_.string()); // its threads inherit the reduced rights
    // With no permission bits and the override capabilities dropped, opening the file fails.
    fs::permissions(site_ / "a.html", fs::perms::none);
    for (const char* method : {"GET", "HEAD"}) {
        const CurlReply reply = CurlClient().request(url("/a.html"), method);
        // Both GET and HEAD report the failed open as 500.
        EXPECT_EQ(reply.status, 500) << method;
    }
    EXPECT_TRUE(sink_.rows().empty());
}

// Sizes travel as 64-bit integers: a sparse file just over 2 GiB keeps its size to the row.
TEST_F(LocalSiteTest, FilesOver2GiBKeepTheirSize) {
    // 2^31 + 5 = 2147483653 bytes, just past what a signed 32-bit integer holds.
    const int64_t size = (int64_t{1} << 31) + 5;
    {
        std::ofstream out(site_ / "huge.bin", std::ios::binary);
        // Seeking past the end and writing one byte makes a sparse file of the full size without
        // writing 2 GiB of data.
        out.seekp(size - 1);
        out.put('!');
    }
    CurlClient client;
    EXPECT_EQ(client.request(url("/huge.bin"), "HEAD").contentLength, size);
    // keepBody is false; onBody counts every byte while storing at most about 1 MiB.
    const CurlReply reply = client.request(url("/huge.bin"), "GET", "", false);
    EXPECT_EQ(reply.received, size);
    const auto rows = sink_.waitFor(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, size);
}

} // namespace
} // namespace tkv
