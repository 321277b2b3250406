// Small helpers shared by the gateway benchmarks: loopback connections and a server that
// answers every request with a body of a given size from memory.
#pragma once

#include "gateway/http_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv::bench {

inline int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendRequest(int fd, const std::string& path) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(request.size());
}

// A server whose every answer is `body`, sent through the paced writer.
inline std::unique_ptr<HttpServer> memoryServer(const std::string& body) {
    auto server =
        std::make_unique<HttpServer>([&body](Connection& c, const RequestInfo&, ResponseInfo& r) {
            SendStreamResponse(c, r, body, "application/octet-stream");
        });
    server->restart(0);
    return server;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tkv::bench
