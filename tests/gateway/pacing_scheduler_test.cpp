// The pacing thread's queue in simulated time (many transfers sharing ticks, slow and broken
// readers) and the thread itself over a socket pair (stop fails waiting transfers at once).
#include "gateway/pacing_scheduler.h"
#include "support/sim_clock.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv {
namespace {

using namespace std::chrono_literals;

using test::SimClock;
using Time = SimClock::time_point;
using Entry = PacingEntry<SimClock>;
using Transfer = PacedTransfer<SimClock>;

// One body of `size` bytes, loaded as the whole (last) buffer of a call that starts at `start`.
struct Body {
    Body(Time start, int64_t size) : bytes(static_cast<size_t>(size), 'x'), transfer(start, 32768) {
        transfer.load(bytes.data(), size, true);
        entry.transfer = &transfer;
    }
    std::string bytes;
    Transfer transfer;
    Entry entry;
};

class PacingQueueTest : public ::testing::Test {
protected:
    void SetUp() override { applySpeedEntry(1); } // 26214 B/s
    void TearDown() override { applySpeedEntry(0); }
};

// A hundred transfers starting at scattered moments join the common tick: after the first
// 50 ms the queue wakes once per tick for all of them (plus the exact end of each body), every
// transfer gets exactly its earned bytes, and no gap between its chunks exceeds 50 ms.
TEST_F(PacingQueueTest, TransfersShareTheTickAndKeepTheirRate) {
    constexpr int kTransfers = 100;
    constexpr int64_t rate = 26214;
    PacingQueue<SimClock> queue(60s);
    std::vector<std::unique_ptr<Body>> bodies;
    std::map<int, std::vector<std::pair<Time, size_t>>> sends;
    Time now{};
    const auto send = [&](int fd, const char*, size_t n) {
        sends[fd].emplace_back(now, n);
        return n;
    };
    std::set<Time> wakeUps;
    int finished = 0;
    for (int i = 0; i < kTransfers; ++i) {
        now = Time(std::chrono::microseconds(i * 437));      // 0 to 43 ms
        bodies.push_back(std::make_unique<Body>(now, rate)); // one second each
        bodies.back()->entry.fd = i;
        ASSERT_TRUE(queue.add(bodies.back()->entry, now, send));
    }
    for (Time next = queue.tick(now, send, [&](Entry&) { ++finished; }); next != Time::max();
         next = queue.tick(now, send, [&](Entry&) { ++finished; })) {
        ASSERT_GT(next, now);
        now = next;
        wakeUps.insert(now);
    }
    EXPECT_EQ(finished, kTransfers);
    // Ticks at 50 ms .. 1050 ms, plus one exact moment per body end (and the byte after it).
    const auto onTick = std::count_if(wakeUps.begin(), wakeUps.end(),
                                      [](Time t) { return t.time_since_epoch() % 50ms == 0ns; });
    EXPECT_LE(onTick, 21);
    EXPECT_LE(wakeUps.size() - static_cast<size_t>(onTick), 2u * kTransfers);
    for (int i = 0; i < kTransfers; ++i) {
        const Time start = Time(std::chrono::microseconds(i * 437));
        int64_t total = 0;
        Time previous = start;
        for (const auto& [at, n] : sends[i]) {
            total += static_cast<int64_t>(n);
            const int64_t earned = (at - start).count() * rate / 1'000'000'000;
            EXPECT_LE(total, earned) << i;
            EXPECT_GE(total, earned - 1) << i; // all whole bytes earned go at each visit
            EXPECT_LE(at - previous, 50ms) << i;
            previous = at;
        }
        EXPECT_EQ(total, rate) << i;
    }
}

// A reader whose socket is full: the bytes wait for it at the following ticks, and when it
// reads again it gets what was earned meanwhile, at most one buffer. If it takes nothing for
// the send time-out, the transfer fails.
TEST_F(PacingQueueTest, SlowReaderGetsAtMostOneBufferAndTimesOut) {
    applySpeedEntry(10); // 120 B/s
    PacingQueue<SimClock> queue(2s);
    Time now{};
    bool full = false;
    std::vector<std::pair<Time, size_t>> sends;
    const auto send = [&](int, const char*, size_t n) -> size_t {
        if (full) return 0;
        sends.emplace_back(now, n);
        return n;
    };
    Body body(now, 1000);
    ASSERT_TRUE(queue.add(body.entry, now, send));
    const auto runUntil = [&](Time until) {
        for (;;) {
            const Time next = queue.tick(now, send, [](Entry&) {});
            if (body.entry.state != Entry::State::Queued || now >= until) break;
            now = std::min(next, until);
        }
    };
    runUntil(Time(1s));
    ASSERT_EQ(sends.size(), 20u);
    full = true;
    runUntil(Time(2500ms)); // 1.5 s full: still within the time-out
    EXPECT_EQ(body.entry.state, Entry::State::Queued);
    EXPECT_EQ(sends.size(), 20u);
    full = false;
    runUntil(Time(2550ms));
    ASSERT_EQ(sends.size(), 21u);
    EXPECT_EQ(sends.back().second, 186u); // 1.55 s at 120 B/s, all earned while full
    EXPECT_EQ(body.transfer.pending(), 1000 - 306);

    full = true;
    runUntil(Time(100s));
    EXPECT_EQ(body.entry.state, Entry::State::Failed);
    EXPECT_EQ(body.entry.error, "The browser stopped reading; the connection was closed.");
    // Counted from the first visit that found the socket full.
    EXPECT_EQ(now, Time(2600ms + 2s));
    EXPECT_TRUE(queue.empty());
}

// A peer that resets fails its own transfer with the send's error, others go on; switching the
// restriction off hands every transfer back at its next visit; a stop fails them all.
TEST_F(PacingQueueTest, FailuresSwitchOffAndStop) {
    PacingQueue<SimClock> queue(60s);
    const Time now{};
    const auto send = [&](int fd, const char*, size_t n) -> size_t {
        if (fd == 1) throw ConnectionError("The connection was closed: Connection reset by peer");
        return n;
    };
    std::vector<Entry*> done;
    const auto finished = [&](Entry& e) { done.push_back(&e); };
    std::vector<std::unique_ptr<Body>> bodies;
    for (int fd = 0; fd < 4; ++fd) {
        bodies.push_back(std::make_unique<Body>(now, 10000));
        bodies.back()->entry.fd = fd;
        ASSERT_TRUE(queue.add(bodies.back()->entry, now, send));
    }
    EXPECT_EQ(queue.tick(now, send, finished), Time(50ms));
    queue.tick(Time(50ms), send, finished);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->fd, 1);
    EXPECT_EQ(done[0]->state, Entry::State::Failed);
    EXPECT_EQ(done[0]->error, "The connection was closed: Connection reset by peer");
    EXPECT_EQ(queue.size(), 3u);

    applySpeedEntry(0);
    EXPECT_EQ(queue.tick(Time(99ms), send, finished), Time(100ms));
    queue.tick(Time(100ms), send, finished);
    ASSERT_EQ(done.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(done[i]->state, Entry::State::Unpaced);
        EXPECT_EQ(done[i]->transfer->pending(), 10000 - 1310); // the rest, for the worker
    }
    EXPECT_TRUE(queue.empty());
    done.clear();

    applySpeedEntry(1);
    bodies.clear();
    for (int fd : {0, 2}) {
        bodies.push_back(std::make_unique<Body>(Time(101ms), 100));
        bodies.back()->entry.fd = fd;
        ASSERT_TRUE(queue.add(bodies.back()->entry, Time(101ms), send));
    }
    queue.dropAll("The server is stopping.", finished);
    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(done.size(), 2u);
    for (const Entry* e : done) {
        EXPECT_EQ(e->state, Entry::State::Failed);
        EXPECT_EQ(e->error, "The server is stopping.");
    }
}

// The real thread: a worker waiting for its paced bytes is failed at once by close(), the
// thread is gone afterwards, and a later send is refused until the scheduler is opened again.
TEST(PacingSchedulerTest, CloseFailsWaitingTransfersAtOnce) {
    applySpeedEntry(10);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    PacingScheduler scheduler(60s);
    const std::string body(100000, 'x');
    PacingScheduler::Transfer transfer(PacingScheduler::Clock::now(), 32768);
    transfer.load(body.data(), 32768, false);
    auto worker = std::async(std::launch::async, [&] {
        try {
            scheduler.send(pair[0], transfer);
            return std::string("returned");
        } catch (const ConnectionError& e) {
            return std::string(e.what());
        }
    });
    char buf[64];
    ASSERT_GT(::recv(pair[1], buf, sizeof buf, 0), 0); // the first paced bytes arrived
    EXPECT_TRUE(scheduler.running());
    const auto started = std::chrono::steady_clock::now();
    scheduler.close();
    ASSERT_EQ(worker.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(worker.get(), "The server is stopping.");
    EXPECT_FALSE(scheduler.running());
    EXPECT_THROW(scheduler.send(pair[0], transfer), ConnectionError);

    scheduler.open();
    transfer.load(body.data(), 10, true);
    applySpeedEntry(1);
    EXPECT_EQ(scheduler.send(pair[0], transfer), PacingScheduler::Transfer::Outcome::Drained);
    scheduler.close();
    applySpeedEntry(0);
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace tkv
