// The gateway's HTTP listener on 127.0.0.1: one worker thread per connection, requests served
// one after another on it, GET/POST/HEAD handed to the request handler; one pacing thread
// writes the paced bodies of every connection.
#pragma once

#include "gateway/connection.h"
#include "gateway/http_messages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tkv {

class MimeTable;

// Limits that protect the server from broken or hostile clients.
struct ServerLimits {
    // An open connection with no request in progress is closed after this.
    std::chrono::milliseconds idleTimeout{30000};
    // A request's header (and body) must arrive within this of its first byte.
    std::chrono::milliseconds requestTimeout{20000};
    // A send that makes no progress for this long ends the connection.
    std::chrono::milliseconds sendTimeout{60000};
    uint32_t headerLimit = 16 * 1024;
    uint64_t bodyLimit = 8 * 1024 * 1024;
};

using RequestHandler = std::function<void(Connection&, const RequestInfo&, ResponseInfo&)>;

class HttpServer {
public:
    static constexpr int32_t kDefaultPort = 81;

    explicit HttpServer(RequestHandler handler, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Stop; clear the binding; set the port; start. Throws std::runtime_error with the address,
    // port and reason when the port cannot be bound.
    void restart(int32_t port);
    void start();
    // Closes the listener and every client connection, then joins every worker.
    void stop();
    bool active() const;

    int32_t DefaultPort = kDefaultPort;
    bool KeepAlive = true;
    // The port actually bound (differs from DefaultPort when that is 0).
    uint16_t boundPort() const;
    // Workers still serving a connection.
    size_t workerCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sets ContentType from the MIME table and ContentLength from the file's size, writes the
// header, then sends the file paced. Returns the bytes sent.
int64_t SendFileResponse(Connection& AThread, ResponseInfo& AResponseInfo, const std::string& path,
                         const MimeTable& mime);

// Sets ContentType (an empty one sends no Content-Type header) and ContentLength from `body`,
// writes the header, then sends the whole body paced. Returns body.size().
int64_t SendStreamResponse(Connection& AThread, ResponseInfo& AResponseInfo, std::string_view body,
                           const std::string& contentType);

} // namespace tkv
