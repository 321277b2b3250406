// Connection writing: unpaced sends, the paced stream writer and the file writer.
#include "gateway/connection.h"

#include "gateway/pacer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>

namespace tkv {

void Connection::write(std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL: a browser that resets the connection must not raise SIGPIPE.
        const ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            throw ConnectionError("The browser stopped reading; the connection was closed.");
        } else {
            throw ConnectionError(std::string("The connection was closed: ") +
                                  std::strerror(n < 0 ? errno : EPIPE));
        }
    }
}

namespace {

// Sleeps in ppoll on the connection's own socket with no events asked for: only a hang-up or
// an error wakes it early, which is what stopping the server (it shuts every client socket
// down) and a browser resetting the connection produce. No lock is shared between connections.
struct SocketWaiter {
    using Clock = std::chrono::steady_clock;
    int fd;
    StopSignal& stop;
    Clock::time_point now() const { return Clock::now(); }
    void sleepUntil(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now());
        if (left.count() > 0) {
            const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                                static_cast<long>(left.count() % 1'000'000'000)};
            pollfd p{fd, 0, 0};
            if (::ppoll(&p, 1, &wait, nullptr) > 0)
                throw ConnectionError("The connection was closed.");
        }
        if (stop.raised()) throw ConnectionError("The server is stopping.");
    }
};

} // namespace

void Connection::SendStreamThrottled(ByteSource& source, bool fromStart, int64_t count,
                                     bool withLength) {
    SocketWaiter waiter{fd_, stop_};
    pacedSend(source, fromStart, count, withLength, SendBufferSize, waiter,
              [this](const char* data, size_t size) { write(data, size); });
}

int64_t Connection::SendFileThrottled(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("File \"" + path + "\" not found");
    FileSource file(path);
    const int64_t size = file.size();
    SendStreamThrottled(file, true, 0, false);
    return size;
}

} // namespace tkv
