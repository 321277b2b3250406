// Connection writing: unpaced sends, the paced stream writer and the file writer.
#include "gateway/connection.h"

#include "gateway/pacer.h"
#include "gateway/pacing_scheduler.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>

namespace tkv {

void Connection::write(std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    // send may take fewer bytes than asked, so each partial send moves data forward and shrinks
    // left until everything is out.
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

void Connection::SendStreamThrottled(ByteSource& source, bool fromStart, int64_t count,
                                     bool withLength) {
    using Clock = PacingScheduler::Clock;
    // pacedSend gets the start time, the buffer size and two senders: one that hands a transfer to
    // the server's pacing scheduler for this socket, and one that writes unpaced through write.
    pacedSend<Clock>(
        source, fromStart, count, withLength, SendBufferSize, Clock::now(),
        [this](PacingScheduler::Transfer& transfer) { return pacing_.send(fd_, transfer); },
        [this](const char* data, size_t size) { write(data, size); });
}

int64_t Connection::SendFileThrottled(const std::string& path) {
    std::error_code ec;
    // The error_code overload means a missing or unreadable path gives the "not found" text
    // instead of a filesystem exception.
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("File \"" + path + "\" not found");
    FileSource file(path);
    // The size is read before the send; a count of 0 sends to the end, so this is the figure
    // returned.
    const int64_t size = file.size();
    SendStreamThrottled(file, true, 0, false);
    return size;
}

} // namespace tkv
