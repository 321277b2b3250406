// Pacing of the paced writer: how many whole bytes a transfer has earned at the selected rate,
// and the send loop built on it. Time comes from an injected clock so the arithmetic runs in
// simulated time in tests.
#pragma once

#include "gateway/byte_source.h"
#include "gateway/connection.h"
#include "gateway/speed_table.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ratio>
#include <stdexcept>
#include <vector>

namespace tkv {

// Wake-up quantum: paced transfers are visited on a common 50 ms grid of the clock, so one
// wake-up of the pacing thread serves every transfer due at that tick, and each visit sends the
// whole bytes earned since the last one. No gap between chunks exceeds the quantum, or one
// byte's time when a byte takes longer. Shorter ticks cost CPU with many connections (every
// visit is a send); longer ones make the line visibly bursty.
inline constexpr std::chrono::milliseconds kPaceWakeQuantum{50};

template <typename Clock> class Pacer {
public:
    using TimePoint = typename Clock::time_point;
    static_assert(std::ratio_less_equal_v<typename Clock::period, std::nano>,
                  "pacing needs a clock with nanosecond resolution or finer");

    Pacer(TimePoint callStart, int64_t bufferSize) : ref_(callStart), buffer_(bufferSize) {}

    // Whole bytes earned by `now` at `rate`, at most one buffer. The reference time is pulled
    // forward so it never lies more than one buffer's time behind `now`: a slow reader, or a
    // restriction switched on mid-transfer, gets at most one buffer at once.
    int64_t earned(TimePoint now, int32_t rate) {
        const auto cap = bufferTime(rate);
        if (now - ref_ > cap) ref_ = now - cap;
        const int64_t elapsed = nanos(now - ref_);
        if (elapsed <= 0) return 0;
        return std::min<int64_t>(buffer_, elapsed * rate / kNanosPerSecond);
    }

    // The moment at which `bytes` whole bytes will have been earned.
    TimePoint whenEarned(int64_t bytes, int32_t rate) const {
        return ref_ + std::chrono::nanoseconds(byteTime(bytes, rate));
    }

    // Accounts for `bytes` sent: the reference moves by exactly the time they earned, so the
    // unearned fraction of a byte is carried over instead of given away.
    void consume(int64_t bytes, int32_t rate) {
        ref_ += std::chrono::nanoseconds(byteTime(bytes, rate));
    }

    // Time that `bytes` take at `rate`, rounded up so that waiting this long always earns them.
    static int64_t byteTime(int64_t bytes, int32_t rate) {
        return (bytes * kNanosPerSecond + rate - 1) / rate;
    }

    TimePoint reference() const { return ref_; }

    static constexpr int64_t kNanosPerSecond = 1'000'000'000;

private:
    template <typename D> static int64_t nanos(D d) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    std::chrono::nanoseconds bufferTime(int32_t rate) const {
        return std::chrono::nanoseconds(byteTime(buffer_, rate));
    }

    TimePoint ref_;
    int64_t buffer_;
};

// One paced send call as the pacing thread sees it: the buffer the worker filled, the bytes of
// it not yet sent, and the pacer that says how many may go now. `step` is one visit; it never
// blocks, so one thread can serve every transfer.
template <typename Clock> class PacedTransfer {
public:
    using TimePoint = typename Clock::time_point;
    enum class Outcome { Wait, Drained, Unpaced };
    struct Step {
        Outcome outcome;
        TimePoint due; // the next visit, for Wait
    };

    PacedTransfer(TimePoint callStart, int64_t bufferSize)
        : pacer_(callStart, bufferSize), lastSend_(callStart) {}

    // Hands over `size` bytes to send, `last` when they end the body; 0 only waits until one
    // whole byte is earned, as the last turn of a paced call does.
    void load(const char* data, int64_t size, bool last) {
        data_ = data;
        pending_ = size;
        last_ = last;
        stalledSince_.reset();
    }
    int64_t pending() const { return pending_; }
    const char* rest() const { return data_; }

    // Sends the whole bytes earned by `now` through `write(data, size)`, which returns how many
    // the socket took (0 when it is full) or throws. Throws ConnectionError when the socket has
    // taken nothing for `sendTimeout`.
    template <typename Write>
    Step step(TimePoint now, bool enabled, int32_t rate, std::chrono::nanoseconds sendTimeout,
              Write&& write) {
        if (!enabled || rate <= 0) return {Outcome::Unpaced, now};
        const int64_t earned = pacer_.earned(now, rate);
        if (pending_ == 0)
            return earned > 0 ? Step{Outcome::Drained, now}
                              : Step{Outcome::Wait, pacer_.whenEarned(1, rate)};
        const int64_t chunk = std::min(pending_, earned);
        if (chunk > 0) {
            const auto n = static_cast<int64_t>(write(data_, static_cast<size_t>(chunk)));
            if (n > 0) {
                pacer_.consume(n, rate);
                data_ += n;
                pending_ -= n;
                lastSend_ = now;
                stalledSince_.reset();
                if (pending_ == 0) return {Outcome::Drained, now};
            }
            if (n < chunk) {
                // A slow reader: the rest waits for the next tick; the pacer's cap keeps what
                // it may get at once to one buffer.
                if (n <= 0 && !stalledSince_) stalledSince_ = now;
                if (stalledSince_ && now - *stalledSince_ >= sendTimeout)
                    throw ConnectionError(
                        "The browser stopped reading; the connection was closed.");
                return {Outcome::Wait, gridAfter(now)};
            }
        }
        return {Outcome::Wait, nextVisit(rate)};
    }

    // The first grid tick strictly after `t`.
    static TimePoint gridAfter(TimePoint t) {
        const int64_t q = std::chrono::nanoseconds(kPaceWakeQuantum).count();
        const int64_t n =
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        const int64_t floor = n >= 0 ? n / q * q : -((-n + q - 1) / q * q);
        return TimePoint(std::chrono::duration_cast<typename Clock::duration>(
            std::chrono::nanoseconds(floor + q)));
    }

private:
    // The common tick at which the next byte is earned, so that transfers share wake-ups; the
    // exact moment instead when the end of the body is due sooner (it goes out when earned, not
    // up to a tick later, which would lower the rate of a short body) or when the tick would
    // stretch the gap since the last send beyond the quantum (a transfer joining the grid).
    TimePoint nextVisit(int32_t rate) const {
        const TimePoint next = pacer_.whenEarned(1, rate);
        const TimePoint all = pacer_.whenEarned(pending_, rate);
        const TimePoint tick = gridAfter(next - std::chrono::nanoseconds(1));
        if (last_ && all <= tick) return all;
        const auto bound = std::max<std::chrono::nanoseconds>(
            kPaceWakeQuantum, std::chrono::nanoseconds(Pacer<Clock>::byteTime(1, rate)));
        return tick - lastSend_ <= bound ? tick : next;
    }

    Pacer<Clock> pacer_;
    TimePoint lastSend_;
    const char* data_ = nullptr;
    int64_t pending_ = 0;
    bool last_ = false;
    std::optional<TimePoint> stalledSince_;
};

// The paced writer's loop, run by the worker. It fills one buffer from the source and, while
// the restriction is on, gives it to `pace(transfer)`, which returns once the buffer is sent
// (Drained) or the restriction was switched off (Unpaced), or throws. Unpaced bytes go out
// through `write(data, size)`, which sends every byte or throws. The restriction is read
// afresh for every buffer here and for every chunk by `pace`.
template <typename Clock, typename Pace, typename Write>
void pacedSend(ByteSource& source, bool fromStart, int64_t count, bool withLength,
               int64_t bufferSize, typename Clock::time_point callStart, Pace&& pace,
               Write&& write) {
    using Outcome = typename PacedTransfer<Clock>::Outcome;
    if (fromStart) source.seek(0);
    int64_t position = source.position();
    const int64_t end = count != 0 ? position + count : source.size();
    if (withLength) {
        const auto n = static_cast<uint32_t>(std::max<int64_t>(0, end - position));
        const std::array<char, 4> length{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                         static_cast<char>(n >> 8), static_cast<char>(n)};
        write(length.data(), length.size());
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    PacedTransfer<Clock> transfer(callStart, bufferSize);
    int64_t held = 0; // bytes at the front of the buffer read but not yet sent
    for (;;) {
        const int64_t want = std::min(bufferSize - held, end - position);
        if (want > 0) {
            const size_t n = source.read(buffer.data() + held, static_cast<size_t>(want));
            // The bytes already read still go out; the next turn raises the error.
            if (n == 0 && held == 0) throw std::runtime_error("No data to read.");
            position += static_cast<int64_t>(n);
            held += static_cast<int64_t>(n);
        }
        const bool paced = ThrottleEnabled.load(std::memory_order_relaxed) &&
                           ThrottleRate.load(std::memory_order_relaxed) > 0;
        if (!paced) {
            if (held == 0) return;
            write(buffer.data(), static_cast<size_t>(held));
            held = 0;
            continue;
        }
        transfer.load(buffer.data(), held, end == position);
        if (pace(transfer) == Outcome::Drained) {
            if (held == 0) return;
            held = 0;
        } else {
            // Switched off meanwhile: keep the unsent rest; the next turn tops the buffer up
            // and sends it whole.
            held = transfer.pending();
            std::memmove(buffer.data(), transfer.rest(), static_cast<size_t>(held));
        }
    }
}

} // namespace tkv
