// Plain POSIX sockets: the server must also be able to misbehave (never answer), which a
// framework would make harder.
#include "fake_upstream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv::test {

namespace {

// With port 0 the kernel chooses the port, and getsockname stores the real one in *bound. On a
// bind failure the socket is closed before throwing, so no descriptor leaks.
int loopbackSocket(uint16_t port, uint16_t* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = ntohs(address.sin_port);
    return fd;
}

// send may write only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a write to
// a closed peer into an error return instead of SIGPIPE.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return; // the client went away; nothing to do about it here
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first line is split at its first two spaces into method and target. Each later line with a
// colon becomes a header with a lower-cased name and its value's leading spaces skipped. A
// repeated name keeps the last value. For example, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" gives GET,
// /a and host=x.
FakeRequest parseRequest(const std::string& head) {
    FakeRequest request;
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    const size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    // Parsing stops when no "\r\n" follows or the line end reaches the last two bytes. The final
    // empty line only ends the loop and adds nothing.
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers[lower(line.substr(0, colon))] =
            value == std::string::npos ? "" : line.substr(value);
    }
    return request;
}

} // namespace

FakeUpstream::FakeUpstream(Handler handler, bool answer)
    : handler_(std::move(handler)), answer_(answer) {
    // The port is known before the accept thread starts, so port() and base() are valid as soon as
    // the constructor returns.
    listener_ = loopbackSocket(0, &port_);
    if (::listen(listener_, 64) != 0) throw std::runtime_error("listen failed");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutdown order matters. stopping_ is set and live connections are shut down under the lock, so
// blocked workers return from recv. The listener shutdown wakes accept4. The acceptor is joined
// before the workers, so no new thread joins workers_ while it is walked.
FakeUpstream::~FakeUpstream() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR); // wakes the blocked accept
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
}

std::string FakeUpstream::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Workers append concurrently, so a copy is taken under the lock.
std::vector<FakeRequest> FakeUpstream::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// stopping_ is read under the same lock the destructor sets it with. A connection accepted during
// shutdown is therefore closed, not served. Other accept failures are simply retried.
void FakeUpstream::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) continue;
        open_.push_back(fd);
        // workers_ changes only here and in the destructor, after this thread has been joined.
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// The head is read until its blank line or until the peer closes. Without a complete head, nothing
// is recorded or answered.
void FakeUpstream::serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        const FakeRequest request = parseRequest(head);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The request is recorded before the answer is built, so requests() also shows calls the
        // server never answers.
        if (answer_) {
            const FakeResponse response = handler_(request);
            std::string out = response.statusLine + "\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : response.headers) {
                out += name + ": " + value + "\r\n";
                hasLength = hasLength || lower(name) == "content-length";
            }
            // Content-Length is added only if the handler gave none, in any letter case.
            // Connection: close is always sent, so each connection carries one answer.
            if (!hasLength)
                out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            sendAll(fd, out);
            if (response.trickleBytes == 0) {
                sendAll(fd, response.body);
            } else {
                // The body goes out in trickleBytes pieces, each after trickleDelay. For example,
                // a 10-byte body with trickleBytes 4 goes as 4, 4 and 2 bytes.
                for (size_t at = 0; at < response.body.size(); at += response.trickleBytes) {
                    std::this_thread::sleep_for(response.trickleDelay);
                    sendAll(fd, std::string_view(response.body).substr(at, response.trickleBytes));
                }
            }
        } else {
            // Hold the connection until the client gives up or the server stops.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    // The descriptor leaves open_ under the lock before it is closed. This way the destructor
    // never shuts down a number that was already closed or reused.
    std::lock_guard lock(mutex_);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    ::close(fd);
}

FakeResponse textAnswer(std::string contentType, std::string body) {
    FakeResponse response;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

// The port is bound and released at once. It stays free only until something else binds it.
uint16_t freeLoopbackPort() {
    uint16_t port = 0;
    ::close(loopbackSocket(0, &port));
    return port;
}

} // namespace tkv::test
