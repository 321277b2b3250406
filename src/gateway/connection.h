// One accepted browser connection, as the request handler and the senders use it.
#pragma once

#include "gateway/byte_source.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tkv {

class PacingScheduler;

// Raised when the peer is gone, a send times out, or the server is stopping.
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    static constexpr int64_t kDefaultSendBufferSize = 32768;

    // Does not take ownership of `fd`: the server closes it after the worker is done. Paced
    // bytes are written by the server's pacing thread.
    Connection(int fd, PacingScheduler& pacing) : fd_(fd), pacing_(pacing) {}

    // Sends all bytes, unpaced; throws ConnectionError when the peer is gone.
    void write(std::string_view bytes);
    void write(const char* data, size_t size) { write(std::string_view(data, size)); }

    // Sends `source` paced at the current speed restriction. `count` 0 means to the end;
    // `withLength` sends the byte count first as 4 bytes, most significant first.
    void SendStreamThrottled(ByteSource& source, bool fromStart, int64_t count, bool withLength);

    // Sends the whole file through SendStreamThrottled and returns its size.
    // Throws "File \"<path>\" not found" when it is missing.
    int64_t SendFileThrottled(const std::string& path);

    int64_t SendBufferSize = kDefaultSendBufferSize;

    int fd() const { return fd_; }

private:
    int fd_;
    PacingScheduler& pacing_;
};

} // namespace tkv
