// Pacing of the paced writer: how many whole bytes a transfer has earned at the selected rate,
// and the send loop built on it. Time comes from an injected clock so the arithmetic runs in
// simulated time in tests.
#pragma once

#include "gateway/byte_source.h"
#include "gateway/speed_table.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ratio>
#include <stdexcept>
#include <vector>

namespace tkv {

// Wake-up quantum: a paced transfer sleeps until 50 ms worth of bytes are earned (or one byte
// when a byte takes longer). Shorter waits cost CPU at high rates with many connections
// (every wake-up is a send); longer ones make the line visibly bursty. At the fastest entry
// this is 20 wake-ups a second per transfer.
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

    // How many bytes to wait for before the next paced chunk.
    static int64_t wakeBytes(int64_t left, int32_t rate, int64_t bufferSize) {
        const int64_t quantum = std::max<int64_t>(1, rate * kPaceWakeQuantum.count() / 1000);
        return std::max<int64_t>(1, std::min({left, quantum, bufferSize}));
    }

    TimePoint reference() const { return ref_; }

private:
    static constexpr int64_t kNanosPerSecond = 1'000'000'000;

    template <typename D> static int64_t nanos(D d) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    // Rounded up, so that waiting this long always earns the bytes.
    static int64_t byteTime(int64_t bytes, int32_t rate) {
        return (bytes * kNanosPerSecond + rate - 1) / rate;
    }
    std::chrono::nanoseconds bufferTime(int32_t rate) const {
        return std::chrono::nanoseconds(byteTime(buffer_, rate));
    }

    TimePoint ref_;
    int64_t buffer_;
};

// The paced writer's loop. `waiter` gives now() and sleepUntil(time) of its Clock type (the
// sleep may end early and may throw to abandon the send); `write(data, size)` sends every byte
// or throws. The restriction is read afresh for every chunk.
template <typename Waiter, typename Write>
void pacedSend(ByteSource& source, bool fromStart, int64_t count, bool withLength,
               int64_t bufferSize, Waiter& waiter, Write&& write) {
    using Clock = typename Waiter::Clock;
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
    Pacer<Clock> pacer(waiter.now(), bufferSize);
    for (;;) {
        const int64_t left = end - position;
        const int32_t rate = ThrottleRate.load(std::memory_order_relaxed);
        const bool paced = ThrottleEnabled.load(std::memory_order_relaxed) && rate > 0;
        int64_t chunk = std::min(left, bufferSize);
        if (paced) {
            const int64_t want = Pacer<Clock>::wakeBytes(left, rate, bufferSize);
            int64_t earned = pacer.earned(waiter.now(), rate);
            while (earned < want) {
                waiter.sleepUntil(pacer.whenEarned(want, rate));
                earned = pacer.earned(waiter.now(), rate);
            }
            chunk = std::min(left, earned);
        }
        if (chunk <= 0) return;
        const size_t n = source.read(buffer.data(), static_cast<size_t>(chunk));
        if (n == 0) throw std::runtime_error("No data to read.");
        if (paced) pacer.consume(static_cast<int64_t>(n), rate);
        write(buffer.data(), n);
        position += static_cast<int64_t>(n);
    }
}

} // namespace tkv
