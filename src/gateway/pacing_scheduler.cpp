// The pacing thread: non-blocking sends of the earned bytes, the wake-ups of the waiting
// workers, and the stop that drops every transfer at once.
#include "gateway/pacing_scheduler.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace tkv {

namespace {

// Never blocks: a full socket (a browser reading slowly) takes nothing now and is tried again
// at the next tick. MSG_NOSIGNAL: a browser that resets the connection must not raise SIGPIPE.
size_t sendNow(int fd, const char* data, size_t size) {
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return 0;
        throw ConnectionError(std::string("The connection was closed: ") + std::strerror(error));
    }
}

using Entry = PacingEntry<PacingScheduler::Clock>;

} // namespace

void PacingScheduler::open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

void PacingScheduler::close() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.dropAll("The server is stopping.",
                       [](Entry& entry) { static_cast<Waiting&>(entry).done.notify_one(); });
        wake_.notify_one();
        thread.swap(thread_);
    }
    if (thread.joinable()) thread.join();
}

bool PacingScheduler::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

PacedTransfer<PacingScheduler::Clock>::Outcome PacingScheduler::send(int fd, Transfer& transfer) {
    Waiting waiting;
    waiting.transfer = &transfer;
    waiting.fd = fd;
    std::unique_lock lock(mutex_);
    if (closed_) throw ConnectionError("The server is stopping.");
    if (queue_.add(waiting, Clock::now(), sendNow)) {
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        else if (waiting.due < sleepingUntil_)
            wake_.notify_one();
        waiting.done.wait(lock, [&] { return waiting.state != Entry::State::Queued; });
    }
    switch (waiting.state) {
    case Entry::State::Unpaced:
        return Transfer::Outcome::Unpaced;
    case Entry::State::Failed:
        throw ConnectionError(waiting.error);
    default:
        return Transfer::Outcome::Drained;
    }
}

void PacingScheduler::run() {
    std::unique_lock lock(mutex_);
    while (!closed_) {
        // Sends happen under the lock: they never block, and a worker only takes the lock to
        // hand over a buffer, once per SendBufferSize bytes.
        sleepingUntil_ = queue_.tick(Clock::now(), sendNow, [](Entry& entry) {
            static_cast<Waiting&>(entry).done.notify_one();
        });
        if (sleepingUntil_ == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, sleepingUntil_);
    }
}

} // namespace tkv
