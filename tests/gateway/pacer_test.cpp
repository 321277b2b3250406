// Paced sending in simulated time: exact byte counts against the configured rates, with the
// worker's loop and the pacing thread's queue driven by one simulated clock.
#include "gateway/pacer.h"
#include "gateway/pacing_scheduler.h"
#include "support/sim_clock.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tkv {
namespace {

using namespace std::chrono_literals;

using test::SimClock;

// Simulated time: sleeping moves the clock to the wake-up time plus an optional oversleep
// (a coarse or late timer); writing can take time too (a slow reader).
struct SimWaiter {
    using Clock = SimClock;
    SimClock::time_point t{};
    std::chrono::nanoseconds oversleep{0};
    int sleeps = 0;
    SimClock::time_point now() const { return t; }
    void sleepUntil(SimClock::time_point until) {
        ++sleeps;
        if (until > t) t = until + oversleep;
    }
};

struct Chunk {
    std::chrono::nanoseconds at;
    size_t bytes;
};

struct Trace {
    std::vector<Chunk> chunks;
    std::string sent;
    std::chrono::nanoseconds end{};
    int64_t total() const { return static_cast<int64_t>(sent.size()); }
};

class PacerTest : public ::testing::Test {
protected:
    void SetUp() override { applySpeedEntry(0); }
    void TearDown() override { applySpeedEntry(0); }

    // Sends `body` through the paced loop; `onWrite` may change the restriction or the clock.
    Trace send(const std::string& body, SimWaiter& waiter, int64_t bufferSize = 32768,
               const std::function<void(SimWaiter&, const Trace&)>& onWrite = {}) {
        Trace run;
        MemorySource source(body);
        simSend(source, true, 0, false, bufferSize, waiter, [&](const char* data, size_t n) {
            run.chunks.push_back({waiter.t.time_since_epoch(), n});
            run.sent.append(data, n);
            if (onWrite) onWrite(waiter, run);
        });
        run.end = waiter.t.time_since_epoch();
        return run;
    }

public:
    // The worker's loop with the pacing queue run in place of the pacing thread: the queue
    // is ticked at each due time it names until the transfer is handed back.
    template <typename Write>
    static void simSend(ByteSource& source, bool fromStart, int64_t count, bool withLength,
                        int64_t bufferSize, SimWaiter& waiter, Write&& write) {
        using Entry = PacingEntry<SimClock>;
        PacingQueue<SimClock> queue(60s);
        const auto socket = [&](int, const char* data, size_t n) {
            write(data, n);
            return n;
        };
        pacedSend<SimClock>(
            source, fromStart, count, withLength, bufferSize, waiter.now(),
            [&](PacedTransfer<SimClock>& transfer) {
                Entry entry;
                entry.transfer = &transfer;
                if (queue.add(entry, waiter.now(), socket)) {
                    for (;;) {
                        const auto next = queue.tick(waiter.now(), socket, [](Entry&) {});
                        if (entry.state != Entry::State::Queued) break;
                        waiter.sleepUntil(next);
                    }
                }
                if (entry.state == Entry::State::Failed) throw ConnectionError(entry.error);
                return entry.state == Entry::State::Unpaced
                           ? PacedTransfer<SimClock>::Outcome::Unpaced
                           : PacedTransfer<SimClock>::Outcome::Drained;
            },
            write);
    }
};

TEST(SpeedTable, EveryEntrySetsItsRate) {
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"Unlimited", 0},  {"256 Kbps", 26214}, {"128 Kbps", 13107}, {"64 Kbps", 6553},
        {"56 Kbps", 5734}, {"33.6 Kbps", 3441}, {"22.8 Kbps", 2335}, {"14.4 Kbps", 1516},
        {"9600 bps", 960}, {"2400 bps", 240},   {"1200 bps", 120}};
    ASSERT_EQ(kSpeedEntries.size(), expected.size());
    ThrottleRate = 777;
    for (size_t i = 0; i < expected.size(); ++i) {
        applySpeedEntry(static_cast<int>(i));
        EXPECT_STREQ(kSpeedEntries[i].text, expected[i].first);
        EXPECT_EQ(ThrottleEnabled.load(), i != 0) << i;
        // "Unlimited" leaves the rate as the previous entry set it.
        EXPECT_EQ(ThrottleRate.load(), i == 0 ? 777 : expected[i].second) << i;
    }
    applySpeedEntry(3);
    applySpeedEntry(11);
    EXPECT_FALSE(ThrottleEnabled.load());
    EXPECT_EQ(ThrottleRate.load(), 6553);
    applySpeedEntry(-1);
    EXPECT_FALSE(ThrottleEnabled.load());
}

// Ten simulated seconds of body at each rate: never ahead of the bytes earned, never more than
// one wake-up quantum behind, no gap longer than the quantum (or one byte's time).
TEST_F(PacerTest, KeepsTheConfiguredRateExactly) {
    for (int entry = 1; entry <= 10; ++entry) {
        applySpeedEntry(entry);
        const int64_t rate = ThrottleRate;
        SimWaiter waiter;
        const Trace run = send(std::string(static_cast<size_t>(rate * 10), 'x'), waiter);
        ASSERT_EQ(run.total(), rate * 10) << entry;
        const int64_t quantumBytes = std::max<int64_t>(1, rate / 20);
        const auto maxGap = std::max<std::chrono::nanoseconds>(50ms, 1s / rate) + 1ns;
        int64_t cumulative = 0;
        std::chrono::nanoseconds previous{0};
        for (const Chunk& c : run.chunks) {
            cumulative += static_cast<int64_t>(c.bytes);
            const int64_t earned = c.at.count() * rate / 1'000'000'000;
            EXPECT_LE(cumulative, earned) << "entry " << entry << " at " << c.at.count();
            EXPECT_GE(cumulative, earned - quantumBytes) << "entry " << entry;
            EXPECT_LE(c.at - previous, maxGap) << "entry " << entry;
            previous = c.at;
        }
        // The call ends once the byte after the last one would be due: one byte's time more.
        EXPECT_GE(run.end, 10s);
        // Each chunk rounds its time up by under 1 ns.
        EXPECT_LE(run.end, 10s + std::chrono::nanoseconds(1'000'000'000 / rate) + 1us) << entry;
    }
}

// A timer that wakes late (here 1 ms every time) must not add up to a faster line: the
// unearned part of a byte is carried to the next chunk, not given away.
TEST_F(PacerTest, LateWakeUpsDoNotRaiseTheRate) {
    for (int entry : {4, 10}) {
        applySpeedEntry(entry);
        const int64_t rate = ThrottleRate;
        SimWaiter waiter;
        waiter.oversleep = 1ms;
        const Trace run = send(std::string(static_cast<size_t>(rate * 10), 'x'), waiter);
        const double achieved = static_cast<double>(run.total()) * 1e9 /
                                static_cast<double>(run.chunks.back().at.count());
        EXPECT_LE(achieved, static_cast<double>(rate)) << entry;
        EXPECT_GE(achieved, static_cast<double>(rate) * 0.995) << entry;
    }
}

// Transfers are visited on the common 50 ms tick, one sleep per tick, not a poll: at 256 Kbps
// two seconds of body go out at the 40 ticks. Only the end of the body may go between ticks,
// at the moment it is earned, and one last wait is for the byte after the end.
TEST_F(PacerTest, SleepsOncePerTick) {
    applySpeedEntry(1);
    SimWaiter waiter;
    const Trace run = send(std::string(26214 * 2, 'x'), waiter);
    std::vector<std::chrono::nanoseconds> ticks, between;
    for (const Chunk& c : run.chunks) {
        auto& times = c.at % 50ms == 0ns ? ticks : between;
        if (times.empty() || times.back() != c.at) times.push_back(c.at);
    }
    EXPECT_EQ(ticks.size(), 40u);
    EXPECT_LE(between.size(), 1u);
    for (const auto t : between)
        EXPECT_LT(t % 50ms, 1ms) << t.count(); // the last byte, just after the last tick
    EXPECT_EQ(waiter.sleeps, static_cast<int>(ticks.size() + between.size()) + 1);
    EXPECT_LE(run.end, 2s + std::chrono::nanoseconds(1'000'000'000 / 26214) + 1us);
}

// A reader that stalls gets the bytes earned meanwhile in one chunk, but never more than
// one buffer at once, and the average is kept afterwards.
TEST_F(PacerTest, SlowReaderCatchesUpByAtMostOneBuffer) {
    applySpeedEntry(10); // 120 B/s
    SimWaiter waiter;
    const Trace shortStall =
        send(std::string(1200, 'x'), waiter, 32768, [](SimWaiter& w, const Trace& r) {
            if (r.chunks.size() == 1) w.t += 2s;
        });
    // 6 bytes at 50 ms, then a 2 s stall earns 240 more in one chunk.
    ASSERT_GE(shortStall.chunks.size(), 2u);
    EXPECT_EQ(shortStall.chunks[0].bytes, 6u);
    EXPECT_EQ(shortStall.chunks[1].bytes, 240u);
    EXPECT_LE(shortStall.end, 10s + std::chrono::nanoseconds(1'000'000'000 / 120 + 1));

    SimWaiter waiter2;
    const Trace longStall =
        send(std::string(3000, 'x'), waiter2, 1000, [](SimWaiter& w, const Trace& r) {
            if (r.chunks.size() == 1) w.t += 1000s;
        });
    // Capped at one buffer: the 994 left in the first one, then 6 of the next at once.
    ASSERT_GE(longStall.chunks.size(), 4u);
    EXPECT_EQ(longStall.chunks[1].bytes, 994u);
    EXPECT_EQ(longStall.chunks[2].bytes, 6u);
    EXPECT_EQ(longStall.chunks[2].at, longStall.chunks[1].at);
    EXPECT_GT(longStall.chunks[3].at, longStall.chunks[2].at);
    // The rest is paced again from there: 1994 bytes left at 120 B/s.
    const auto afterStall = longStall.end - longStall.chunks[1].at;
    EXPECT_GE(afterStall, std::chrono::nanoseconds(1994 * 1'000'000'000LL / 120 -
                                                   1000 * 1'000'000'000LL / 120));
}

// Switching the restriction on mid-transfer counts from the start of the call, capped by the
// buffer; switching it off sends the rest in full buffers at once.
TEST_F(PacerTest, RestrictionChangesReachATransferAtItsNextChunk) {
    SimWaiter on;
    const Trace switchedOn =
        send(std::string(100000, 'x'), on, 32768, [](SimWaiter& w, const Trace& r) {
            if (r.chunks.size() == 1) {
                w.t += 10s; // the first unpaced chunk took ten seconds to go out
                applySpeedEntry(10);
            }
        });
    ASSERT_GE(switchedOn.chunks.size(), 3u);
    EXPECT_EQ(switchedOn.chunks[0].bytes, 32768u);
    EXPECT_EQ(switchedOn.chunks[1].bytes, 1200u); // 10 s at 120 B/s since the call began
    EXPECT_EQ(switchedOn.chunks[2].bytes, 6u);

    applySpeedEntry(10);
    SimWaiter off;
    const Trace switchedOff =
        send(std::string(100000, 'x'), off, 32768, [](SimWaiter&, const Trace& r) {
            if (r.chunks.size() == 3) applySpeedEntry(0);
        });
    ASSERT_EQ(switchedOff.chunks.size(), 3u + 4u);
    EXPECT_EQ(switchedOff.chunks[3].bytes, 32768u);
    // Noticed at the transfer's next visit, one tick later.
    EXPECT_EQ(switchedOff.chunks[3].at, switchedOff.chunks[2].at + 50ms);
    EXPECT_EQ(switchedOff.total(), 100000);
}

TEST_F(PacerTest, UnlimitedSendsFullBuffers) {
    SimWaiter waiter;
    const Trace run = send(std::string(1048576, 'x'), waiter);
    EXPECT_EQ(run.chunks.size(), 32u);
    EXPECT_EQ(waiter.sleeps, 0);
    EXPECT_EQ(run.end, 0ns);
}

TEST_F(PacerTest, EmptyBodyWaitsForTheFirstWholeByte) {
    applySpeedEntry(10);
    SimWaiter waiter;
    const Trace run = send("", waiter);
    EXPECT_TRUE(run.chunks.empty());
    EXPECT_EQ(run.end, std::chrono::nanoseconds(1'000'000'000 / 120 + 1));
}

TEST_F(PacerTest, WithLengthSendsTheCountFirst) {
    std::string body(3000, 'b');
    MemorySource source(body);
    source.seek(500);
    SimWaiter waiter;
    std::string sent;
    PacerTest::simSend(source, false, 1000, true, 32768, waiter,
                       [&](const char* d, size_t n) { sent.append(d, n); });
    ASSERT_EQ(sent.size(), 1004u);
    EXPECT_EQ(sent.substr(0, 4), std::string("\x00\x00\x03\xE8", 4));
    EXPECT_EQ(source.position(), 1500);
}

// A source that ends before its announced end: the bytes it had go out, then the error.
TEST_F(PacerTest, ShortSourceFailsWithNoDataToRead) {
    class Truncated : public ByteSource {
    public:
        int64_t size() const override { return 5000; }
        int64_t position() const override { return inner.position(); }
        void seek(int64_t p) override { inner.seek(p); }
        size_t read(char* into, size_t n) override { return inner.read(into, n); }
        std::string bytes = std::string(1500, 'q');
        MemorySource inner{bytes};
    } source;
    SimWaiter waiter;
    std::string sent;
    try {
        PacerTest::simSend(source, true, 0, false, 1024, waiter,
                           [&](const char* d, size_t n) { sent.append(d, n); });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No data to read.");
    }
    EXPECT_EQ(sent.size(), 1500u);
}

} // namespace
} // namespace tkv
