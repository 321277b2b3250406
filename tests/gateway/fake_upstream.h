// A small HTTP server on a free loopback port that plays a remote website in tests: one thread
// per connection, one answer per connection, every request recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tkv::test {

struct FakeRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names lower-cased
};

struct FakeResponse {
    std::string statusLine = "HTTP/1.1 200 OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body goes out `trickleBytes` at a time with `trickleDelay` between (a slow
    // but live server).
    size_t trickleBytes = 0;
    std::chrono::milliseconds trickleDelay{0};
};

class FakeUpstream {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    // `answer` false: accept connections, read the request and never answer (a dead server).
    explicit FakeUpstream(Handler handler, bool answer = true);
    ~FakeUpstream();
    FakeUpstream(const FakeUpstream&) = delete;
    FakeUpstream& operator=(const FakeUpstream&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    std::vector<FakeRequest> requests() const;

private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    bool answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::vector<FakeRequest> requests_;
    std::vector<int> open_;
    std::list<std::thread> workers_;
    std::thread acceptor_;
};

// A text response with the given content type.
FakeResponse textAnswer(std::string contentType, std::string body);

// A loopback port that nothing listens on (bound, then released).
uint16_t freeLoopbackPort();

} // namespace tkv::test
