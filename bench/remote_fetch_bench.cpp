// A 100 MB body fetched through the gateway at "Unlimited" against the same body fetched
// directly from the loopback upstream with the same client. Goal: ratio under 2.0.
#include "gateway/http_server.h"
#include "gateway/request_handler.h"
#include "gateway/speed_table.h"
#include "gateway/upstream_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Serves the same body to every connection until stopped.
class BodyServer {
public:
    // Binds to loopback with sin_port left at 0, so the kernel picks a free port, which
    // getsockname then reads back. The body is moved in and never changes while the server lives,
    // so the accept thread reads it without locking.
    explicit BodyServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        thread_ = std::thread([this] { run(); });
    }
    // Setting stopping_ before shutting the listener down makes the blocked accept4 fail, so the
    // loop sees the flag and ends and join can return. The listener is closed only after join, so
    // the thread never uses a closed descriptor.
    ~BodyServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Serves one connection at a time. It reads until the blank line that ends the request head,
    // or until the peer closes, and ignores what was asked. It then answers with the whole body
    // and its Content-Length and closes the socket.
    void run() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string head;
            char buffer[4096];
            ssize_t n;
            while (head.find("\r\n\r\n") == std::string::npos &&
                   (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                head.append(buffer, static_cast<size_t>(n));
            const std::string header =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Length: " +
                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
            size_t sent = 0;
            // send may write fewer bytes than asked, so this loops on the remainder. An error or a
            // closed peer ends the transfer early.
            while (sent < body_.size()) {
                const ssize_t w =
                    ::send(fd, body_.data() + sent, body_.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) break;
                sent += static_cast<size_t>(w);
            }
            ::close(fd);
        }
    }

    std::string body_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The request handler needs a report sink; this one drops every row, so only the transfer is
// measured.
class NoRows : public tkv::ReportSink {
public:
    void AddReportRow(tkv::ReportRow) override {}
};

// Times the whole fetch, connecting included. It exits the process when the byte count differs
// from expected, so a short or failed transfer never shows up as a fast time.
double timedFetch(const std::string& url, size_t expected) {
    const auto start = Clock::now();
    const tkv::UpstreamAnswer answer = tkv::fetchUpstream(url, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answer.body.size() != expected) {
        std::fprintf(stderr, "%s: got %zu bytes, expected %zu\n", url.c_str(), answer.body.size(),
                     expected);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main() {
    constexpr size_t kSize = 100u * 1024 * 1024;
    constexpr int kRounds = 5;
    BodyServer upstream(std::string(kSize, 'x'));

    // The speed entry is process-wide and is set before the gateway serves anything, so its
    // transfers are not paced.
    tkv::applySpeedEntry(0); // "Unlimited"
    tkv::GatewayState state;
    NoRows rows;
    tkv::GatewayRequestHandler handler(state, rows);
    tkv::HttpServer gateway(handler.callback());
    gateway.restart(0);
    const uint16_t port = gateway.boundPort();
    // Remote mode with WebRoot set to the upstream makes the gateway fetch each path from
    // BodyServer. ServerPort is the gateway's own port, which is known only after restart(0).
    state.update([&](tkv::GatewaySettings& s) {
        s.LocalMode = false;
        s.WebRoot = upstream.base();
        s.ServerPort = port;
    });
    const std::string direct = upstream.base() + "/big.bin";
    const std::string through = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

    // Interleaved rounds; the machine is shared, so the best of each is the fairest figure.
    std::vector<double> directTimes;
    std::vector<double> gatewayTimes;
    for (int i = 0; i < kRounds; ++i) {
        directTimes.push_back(timedFetch(direct, kSize));
        gatewayTimes.push_back(timedFetch(through, kSize));
    }
    // The gateway is stopped once all rounds finish; the upstream is stopped later by its
    // destructor at the end of main.
    gateway.stop();

    std::sort(directTimes.begin(), directTimes.end());
    std::sort(gatewayTimes.begin(), gatewayTimes.end());
    const double mb = static_cast<double>(kSize) / 1e6;
    std::printf("body: %.1f MB, %d rounds each\n", mb, kRounds);
    std::printf("direct:  best %.3f s (%.0f MB/s), median %.3f s\n", directTimes.front(),
                mb / directTimes.front(), directTimes[kRounds / 2]);
    std::printf("gateway: best %.3f s (%.0f MB/s), median %.3f s\n", gatewayTimes.front(),
                mb / gatewayTimes.front(), gatewayTimes[kRounds / 2]);
    // For example, a best of 0.30 s through the gateway against 0.20 s direct prints 1.50, which
    // is under the goal.
    std::printf("ratio gateway/direct: best %.2f, median %.2f (goal < 2.0)\n",
                gatewayTimes.front() / directTimes.front(),
                gatewayTimes[kRounds / 2] / directTimes[kRounds / 2]);
    return 0;
}
