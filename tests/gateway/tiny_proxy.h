// A real HTTP proxy for tests: Debian's tinyproxy in the foreground on a free loopback port, with
// its own configuration (BasicAuth) in a temporary directory, stopped by its PID.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tkv::test {

class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    uint16_t port() const { return port_; }
    // What the proxy wrote while it ran (its log), for failure messages.
    std::string log() const;

private:
    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace tkv::test
