// The HTTP listener: accepting on 127.0.0.1, reading requests with Beast's parser, writing
// answers, and stopping without waiting for slow transfers.
#include "gateway/http_server.h"

#include "gateway/mime_table.h"
#include "gateway/pacing_scheduler.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServerName = "Trickleview";

// Returns -1 for a character that is not a hex digit, so decodePath can leave a malformed escape
// as it is.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string decodePath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A "%" needs two hex digits to be decoded; "%4G" stays "%4G" and "a%2Fb" becomes "a/b".
        // An encoded "%2B" yields "+", not a space, because only a literal "+" becomes one.
        if (c == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
            hexValue(raw[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65.
            out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    // After decoding, so that an encoded backslash is a separator too.
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

std::string bindErrorText(int32_t port, const boost::system::error_code& ec) {
    const std::string where = "Cannot listen on 127.0.0.1 port " + std::to_string(port) + ": ";
    // The two common failures get advice in plain words; any other error gets the system's
    // message.
    if (ec == asio::error::access_denied && port < 1024)
        return where + "ports below 1024 need root privileges on Linux; choose a port from 1024 to "
                       "65535 in the server settings";
    if (ec == asio::error::address_in_use)
        return where +
               "the port is already in use by another program; choose another port or close "
               "that program";
    return where + ec.message();
}

// A complete answer for a request the server refuses before any handler runs.
std::string refusal(int status, const char* reason) {
    const std::string body = "<html><head><title>Error</title></head><body><h1>" +
                             std::string(reason) + "</h1></body></html>";
    // Every refusal says "Connection: close", and serve ends the connection after writing one.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nServer: " + kServerName + "\r\n\r\n" + body;
}

} // namespace

// POST "/a%20b?x=1" with body "y=2" and a Content-Length gives path "/a b", query "x=1" and params
// "y=2&x=1"; a GET ignores its body.
RequestInfo makeRequestInfo(std::string_view method, std::string_view target, std::string_view body,
                            bool hasContentLength) {
    RequestInfo info;
    info.method = upper(method);
    const auto question = target.find('?');
    info.path = decodePath(target.substr(0, question));
    if (question != std::string_view::npos) info.query = std::string(target.substr(question + 1));
    // A POST body without a Content-Length does not count, so params then hold only the query.
    const std::string posted = info.method == "POST" && hasContentLength ? std::string(body) : "";
    if (posted.empty())
        info.params = info.query;
    else if (info.query.empty())
        info.params = posted;
    else
        info.params = posted + "&" + info.query;
    return info;
}

// Any status not listed here is announced as "Unknown".
const char* ResponseInfo::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Unknown";
    }
}

void ResponseInfo::WriteHeader(Connection& connection) {
    // The header goes out once, so serve can call this after a handler that already sent it.
    if (headerWritten_) return;
    if (responseNo == 404) closeConnection = true;
    // ContentLength -1 uses the text's size: contentText "abc" announces 3.
    const int64_t length =
        ContentLength >= 0 ? ContentLength : static_cast<int64_t>(contentText.size());
    std::string header = "HTTP/1.1 " + std::to_string(responseNo) + " " + reasonPhrase(responseNo) +
                         "\r\nConnection: " + (closeConnection ? "close" : "keep-alive") + "\r\n";
    if (!ContentType.empty()) header += "Content-Type: " + ContentType + "\r\n";
    header +=
        "Content-Length: " + std::to_string(length) + "\r\nServer: " + kServerName + "\r\n\r\n";
    // Set before the write, so a write that fails is never tried again as a second header.
    headerWritten_ = true;
    connection.write(header);
}

// Workers live in a std::list, so the reference each thread holds stays valid while other entries
// are added or spliced away.
struct HttpServer::Impl {
    struct Worker {
        std::thread thread;
        int fd = -1;
        // Set by the worker itself at the end of serve, under workersMutex, which is also held
        // wherever done is read.
        bool done = false;
    };

    RequestHandler handler;
    ServerLimits limits;
    HttpServer& owner;
    // Set while stopping, so a worker between two requests ends instead of reading another.
    std::atomic<bool> stopping{false};
    PacingScheduler pacing;

    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> retryTimer;
    std::thread acceptThread;
    // The port actually bound; when 0 is asked for, the system picks one and it is read back here.
    uint16_t port = 0;

    mutable std::mutex workersMutex;
    std::list<Worker> workers;

    Impl(RequestHandler h, ServerLimits l, HttpServer& o)
        : handler(std::move(h)), limits(l), owner(o), pacing(limits.sendTimeout) {}

    void start(int32_t wanted);
    void stopAll();
    void acceptNext();
    void spawn(int fd);
    void reapFinished();
    void serve(Worker& worker);
    enum class ReadResult { Request, Closed, Refused };
    ReadResult readRequest(int fd, boost::beast::flat_buffer& buffer,
                           http::request_parser<http::string_body>& parser, int& refusedStatus);
};

void HttpServer::Impl::start(int32_t wanted) {
    // Port 0 passes this check and lets the system choose.
    if (wanted < 0 || wanted > 65535)
        throw std::runtime_error("Cannot listen on 127.0.0.1 port " + std::to_string(wanted) +
                                 ": a port must be from 1 to 65535");
    // The concurrency hint 1 fits the single accept thread that runs this context.
    io = std::make_unique<asio::io_context>(1);
    acceptor = std::make_unique<asio::ip::tcp::acceptor>(*io);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                           static_cast<uint16_t>(wanted));
    boost::system::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    // reuse_address lets a restart bind a port whose previous connections are still closing.
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    // Both are reset so active() stays false and a later start() tries again from scratch.
    if (ec) {
        const std::string text = bindErrorText(wanted, ec);
        acceptor.reset();
        io.reset();
        throw std::runtime_error(text);
    }
    setCloseOnExec(acceptor->native_handle());
    port = acceptor->local_endpoint().port();
    retryTimer = std::make_unique<asio::steady_timer>(*io);
    // Cleared so that a server restarted after stopAll serves requests again.
    stopping = false;
    pacing.open();
    acceptNext();
    // Accept completions, the retry timer and the close that stopAll posts all run on this one
    // thread.
    acceptThread = std::thread([this] { io->run(); });
}

void HttpServer::Impl::acceptNext() {
    acceptor->async_accept(
        [this](const boost::system::error_code& ec, asio::ip::tcp::socket socket) {
            // After stopAll closes the acceptor no new accept is queued, so io->run returns and
            // the accept thread ends.
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
            if (ec) {
                // Out of descriptors or similar: try again shortly rather than spin.
                retryTimer->expires_after(std::chrono::milliseconds(100));
                retryTimer->async_wait([this](const boost::system::error_code& e) {
                    if (!e) acceptNext();
                });
                return;
            }
            // release hands the raw descriptor to the worker; the asio socket no longer closes it.
            spawn(socket.release());
            // The next accept is queued only after the worker is spawned, so accepts happen one at
            // a time.
            acceptNext();
        });
}

void HttpServer::Impl::spawn(int fd) {
    setCloseOnExec(fd);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto sendTimeout =
        std::chrono::duration_cast<std::chrono::microseconds>(limits.sendTimeout).count();
    // A sendTimeout of 2.5 s is 2500000 µs and becomes {2, 500000}.
    timeval tv{static_cast<time_t>(sendTimeout / 1000000),
               static_cast<suseconds_t>(sendTimeout % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    // Finished threads are joined on each accept so the list does not fill with dead entries; this
    // runs before taking the lock because reapFinished takes it itself.
    reapFinished();
    std::lock_guard lock(workersMutex);
    Worker& worker = workers.emplace_back();
    worker.fd = fd;
    // The thread starts while the lock is held; a worker that finishes at once still waits for the
    // lock to set done, so reapFinished never joins a thread that has not been assigned yet.
    worker.thread = std::thread([this, &worker] { serve(worker); });
}

void HttpServer::Impl::reapFinished() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(workersMutex);
        for (auto it = workers.begin(); it != workers.end();) {
            auto next = std::next(it);
            // Finished entries are moved out under the lock and joined after it is released, so
            // spawn and workerCount do not wait on the joins.
            if (it->done) finished.splice(finished.end(), workers, it);
            it = next;
        }
    }
    for (Worker& w : finished)
        w.thread.join();
}

void HttpServer::Impl::stopAll() {
    // Without io nothing is running, so calling stop twice or before start does nothing.
    if (!io) return;
    stopping = true;
    // The acceptor and the timer are used only on the io thread, so closing them is posted there;
    // once no work is left, run returns and the join completes.
    asio::post(*io, [this] {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        retryTimer->cancel();
    });
    acceptThread.join();
    {
        // Ends every blocked read or send at once; the workers close their own descriptors.
        std::lock_guard lock(workersMutex);
        for (Worker& w : workers)
            if (!w.done) ::shutdown(w.fd, SHUT_RDWR);
    }
    // Paced transfers waiting for their bytes to go out fail at once.
    pacing.close();
    // The list is swapped out under the lock and joined after it is released, because each
    // worker's last step takes workersMutex.
    std::list<Worker> all;
    {
        std::lock_guard lock(workersMutex);
        all.swap(workers);
    }
    for (Worker& w : all)
        w.thread.join();
    // The timer and the acceptor are bound to io, so they are released before it.
    retryTimer.reset();
    acceptor.reset();
    io.reset();
}

HttpServer::Impl::ReadResult
HttpServer::Impl::readRequest(int fd, boost::beast::flat_buffer& buffer,
                              http::request_parser<http::string_body>& parser, int& refusedStatus) {
    bool started = false;
    // idleTimeout covers the wait for the first byte; if it runs out, a keep-alive connection just
    // ends, with no 408.
    auto deadline = Clock::now() + limits.idleTimeout;
    for (;;) {
        if (buffer.size() > 0) {
            if (!started) {
                started = true;
                // Once bytes arrive, requestTimeout counted from that moment bounds the rest of
                // the request.
                deadline = Clock::now() + limits.requestTimeout;
            }
            boost::beast::error_code ec;
            // The buffer can already hold bytes left over from the previous request on this
            // connection, which is why it is parsed before reading again.
            const size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (ec && ec != http::error::need_more) {
                refusedStatus = ec == http::error::header_limit ? 431
                                : ec == http::error::body_limit ? 413
                                                                : 400;
                return ReadResult::Refused;
            }
            if (parser.is_done()) return ReadResult::Request;
            // Parsing goes on only when bytes were used without error; need_more, or nothing used,
            // falls through to read more.
            if (!ec && used > 0) continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            refusedStatus = 408;
            // A timeout before any byte closes silently; a half-received request is refused with
            // 408.
            return started ? ReadResult::Refused : ReadResult::Closed;
        }
        pollfd p{fd, POLLIN, 0};
        // The wait is capped at 2^30 ms so that it fits in poll's int.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR) return ReadResult::Closed;
        // An interrupted or timed-out poll loops back, and the deadline check decides whether to
        // go on.
        if (ready <= 0) continue;
        auto space = buffer.prepare(16384);
        const ssize_t n = ::recv(fd, space.data(), space.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed; any other error, including a shutdown from stopAll, also ends
        // the connection.
        if (n <= 0) return ReadResult::Closed;
        buffer.commit(static_cast<size_t>(n));
    }
}

void HttpServer::Impl::serve(Worker& worker) {
    const int fd = worker.fd;
    Connection connection(fd, pacing);
    // The buffer outlives each parser, so bytes that arrive after one request carry over to the
    // next.
    boost::beast::flat_buffer buffer;
    try {
        while (!stopping) {
            // Each request gets a fresh parser; its header and body limits turn into 431 and 413
            // in readRequest.
            http::request_parser<http::string_body> parser;
            parser.header_limit(limits.headerLimit);
            parser.body_limit(limits.bodyLimit);
            parser.eager(true);
            int refusedStatus = 0;
            const ReadResult result = readRequest(fd, buffer, parser, refusedStatus);
            if (result == ReadResult::Closed) break;
            if (result == ReadResult::Refused) {
                connection.write(refusal(refusedStatus, ResponseInfo::reasonPhrase(refusedStatus)));
                break;
            }
            const auto& request = parser.get();
            const std::string method = upper(
                std::string_view(request.method_string().data(), request.method_string().size()));
            if (method != "GET" && method != "POST" && method != "HEAD") {
                connection.write(refusal(501, ResponseInfo::reasonPhrase(501)));
                break;
            }
            const RequestInfo info = makeRequestInfo(
                method, std::string_view(request.target().data(), request.target().size()),
                request.body(), request.find(http::field::content_length) != request.end());
            // A NUL would cut the path short at the file system; no valid name holds one.
            if (info.path.find('\0') != std::string::npos) {
                connection.write(refusal(400, ResponseInfo::reasonPhrase(400)));
                break;
            }
            ResponseInfo response;
            // The connection stays open only when both the server's KeepAlive and the request
            // allow it; the handler may still change this.
            response.closeConnection = !(owner.KeepAlive && request.keep_alive());
            try {
                handler(connection, info, response);
            } catch (const ConnectionError&) {
                // A lost connection goes to the outer catch, which ends the connection without
                // writing anything more.
                throw;
            } catch (const std::exception& e) {
                if (response.headerWritten()) {
                    // The body is cut short; the message follows it and the connection ends.
                    connection.write(e.what());
                    break;
                }
                // The 500 replaces whatever the handler had set, and the exception's message
                // becomes the body.
                response.responseNo = 500;
                response.ContentType = "text/html";
                response.ContentLength = -1;
                response.contentText = e.what();
            }
            response.WriteHeader(connection);
            // HEAD gets the header, Content-Length included, but no body.
            if (method != "HEAD") connection.write(response.contentText);
            if (response.closeConnection) break;
        }
    } catch (const std::exception&) {
        // The peer is gone or the server is stopping: nothing more to say on this connection.
    }
    // Closing and setting done under the lock means stopAll never shuts down a descriptor number
    // after its worker has let it go.
    std::lock_guard lock(workersMutex);
    ::close(fd);
    worker.done = true;
}

HttpServer::HttpServer(RequestHandler handler, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits, *this)) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::restart(int32_t port) {
    // If start throws, the server stays stopped with DefaultPort already set to the new port.
    stop();
    DefaultPort = port;
    start();
}

void HttpServer::start() {
    // Does nothing while the listener is running.
    if (!impl_->io) impl_->start(DefaultPort);
}

void HttpServer::stop() {
    impl_->stopAll();
}

bool HttpServer::active() const {
    return impl_->io != nullptr;
}

uint16_t HttpServer::boundPort() const {
    return active() ? impl_->port : 0;
}

int64_t SendFileResponse(Connection& AThread, ResponseInfo& AResponseInfo, const std::string& path,
                         const MimeTable& mime) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("File \"" + path + "\" not found");
    // Opened before the header goes out, so a file that cannot be read still gets a clean 500.
    FileSource file(path);
    const int64_t size = file.size();
    // The type comes from the path through the MIME table, and the length from the size of the
    // open file.
    AResponseInfo.ContentType = mime.typeOf(path);
    AResponseInfo.ContentLength = size;
    AResponseInfo.WriteHeader(AThread);
    AThread.SendStreamThrottled(file, true, 0, false);
    return size;
}

int64_t SendStreamResponse(Connection& AThread, ResponseInfo& AResponseInfo, std::string_view body,
                           const std::string& contentType) {
    AResponseInfo.ContentType = contentType;
    AResponseInfo.ContentLength = static_cast<int64_t>(body.size());
    AResponseInfo.WriteHeader(AThread);
    // MemorySource only views `body`, so the caller's bytes must stay alive until the paced send
    // returns.
    MemorySource source(body);
    AThread.SendStreamThrottled(source, true, 0, false);
    return static_cast<int64_t>(body.size());
}

} // namespace tkv

namespace tkv {

size_t HttpServer::workerCount() const {
    std::lock_guard lock(impl_->workersMutex);
    // Workers that have finished but have not been reaped yet are not counted.
    return static_cast<size_t>(std::count_if(impl_->workers.begin(), impl_->workers.end(),
                                             [](const Impl::Worker& w) { return !w.done; }));
}

} // namespace tkv
