// The pacing thread: one per server, it performs the paced writes of every transfer of that
// server on a common tick, so the workers sleep once per buffer instead of waking per chunk.
#pragma once

#include "gateway/connection.h"
#include "gateway/pacer.h"
#include "gateway/speed_table.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tkv {

// A transfer waiting in the queue; it lives on its worker's stack while the worker waits.
template <typename Clock> struct PacingEntry {
    enum class State { Queued, Drained, Unpaced, Failed };
    PacedTransfer<Clock>* transfer = nullptr;
    int fd = -1;
    typename Clock::time_point due{};
    State state = State::Queued;
    std::string error;
};

// The queue of paced transfers and the pacing thread's step, without the thread: time comes in
// as `now` and bytes go out through `send(fd, data, size)` (bytes taken, 0 when the socket is
// full, throws ConnectionError), so tests drive it in simulated time.
template <typename Clock> class PacingQueue {
public:
    using TimePoint = typename Clock::time_point;
    using Entry = PacingEntry<Clock>;

    explicit PacingQueue(std::chrono::nanoseconds sendTimeout) : sendTimeout_(sendTimeout) {}

    // Visits `entry` at once (bytes may be earned already) and queues it unless that finished
    // it. Returns whether it was queued.
    template <typename Send> bool add(Entry& entry, TimePoint now, Send&& send) {
        if (visit(entry, now, send)) return false;
        entries_.push_back(&entry);
        return true;
    }

    // Visits every entry due by `now`; finished ones leave the queue and are handed to
    // `finished(entry)`. Returns the earliest due time left, TimePoint::max() when empty.
    template <typename Send, typename Finished>
    TimePoint tick(TimePoint now, Send&& send, Finished&& finished) {
        TimePoint next = TimePoint::max();
        for (size_t i = 0; i < entries_.size();) {
            Entry& entry = *entries_[i];
            if (entry.due <= now && visit(entry, now, send)) {
                entries_[i] = entries_.back();
                entries_.pop_back();
                finished(entry);
                continue;
            }
            next = std::min(next, entry.due);
            ++i;
        }
        return next;
    }

    // Fails every queued entry with `error` and empties the queue.
    template <typename Finished> void dropAll(const std::string& error, Finished&& finished) {
        std::vector<Entry*> dropped;
        dropped.swap(entries_);
        for (Entry* entry : dropped) {
            entry->state = Entry::State::Failed;
            entry->error = error;
            finished(*entry);
        }
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

private:
    // One step of one transfer, with the restriction read afresh. True when it is finished.
    template <typename Send> bool visit(Entry& entry, TimePoint now, Send& send) {
        using Outcome = typename PacedTransfer<Clock>::Outcome;
        try {
            const auto step = entry.transfer->step(
                now, ThrottleEnabled.load(std::memory_order_relaxed),
                ThrottleRate.load(std::memory_order_relaxed), sendTimeout_,
                [&](const char* data, size_t size) { return send(entry.fd, data, size); });
            switch (step.outcome) {
            case Outcome::Wait:
                entry.due = step.due;
                return false;
            case Outcome::Drained:
                entry.state = Entry::State::Drained;
                return true;
            case Outcome::Unpaced:
                entry.state = Entry::State::Unpaced;
                return true;
            }
        } catch (const ConnectionError& e) {
            entry.state = Entry::State::Failed;
            entry.error = e.what();
        }
        return true;
    }

    std::chrono::nanoseconds sendTimeout_;
    std::vector<Entry*> entries_;
};

// The pacing thread of one server. Started by the first paced send; close() (the server
// stopping) fails every waiting transfer at once and joins the thread.
class PacingScheduler {
public:
    using Clock = std::chrono::steady_clock;
    using Transfer = PacedTransfer<Clock>;

    explicit PacingScheduler(std::chrono::nanoseconds sendTimeout) : queue_(sendTimeout) {}
    ~PacingScheduler() { close(); }
    PacingScheduler(const PacingScheduler&) = delete;
    PacingScheduler& operator=(const PacingScheduler&) = delete;

    // Accepts transfers again after close().
    void open();
    void close();

    // Sends the bytes loaded into `transfer` on `fd`, paced; returns when all are sent or the
    // restriction was switched off. Throws ConnectionError when the peer is gone, stopped
    // reading for the send time-out, or the server stops.
    Transfer::Outcome send(int fd, Transfer& transfer);

    // Whether the pacing thread is running.
    bool running() const;

private:
    struct Waiting : PacingEntry<Clock> {
        std::condition_variable done;
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    PacingQueue<Clock> queue_;
    Clock::time_point sleepingUntil_ = Clock::time_point::max();
    bool closed_ = false;
    std::thread thread_;
};

} // namespace tkv
