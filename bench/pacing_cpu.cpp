// CPU the server process spends per second of wall time on 100 concurrent paced transfers.
// The readers run in a child process so that only the sending side is counted.
#include "bench_support.h"
#include "gateway/speed_table.h"

#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace tkv;

namespace {

constexpr int kTransfers = 100;
constexpr double kSeconds = 10;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Child: open every connection, then read them all until each is closed.
void readAll(uint16_t port) {
    std::vector<pollfd> fds;
    for (int i = 0; i < kTransfers; ++i) {
        const int fd = bench::connectTo(port);
        bench::sendRequest(fd, "/");
        fds.push_back({fd, POLLIN, 0});
    }
    size_t open = fds.size();
    char buf[65536];
    while (open > 0 && ::poll(fds.data(), fds.size(), 30000) > 0) {
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (::recv(p.fd, buf, sizeof buf, 0) <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
}

void run(int entry) {
    applySpeedEntry(entry);
    const std::string body(static_cast<size_t>(ThrottleRate * kSeconds), 'x');
    const auto server = bench::memoryServer(body);
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const pid_t reader = ::fork();
    if (reader == 0) {
        readAll(server->boundPort());
        ::_exit(0);
    }
    ::waitpid(reader, nullptr, 0);
    const double wall = bench::secondsSince(start);
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("%-10s %3d transfers, %6.2f s wall, %6.3f s CPU: %.4f CPU s per wall s (%.2f%% of "
                "a core)\n",
                kSpeedEntries[static_cast<size_t>(entry)].text, kTransfers, wall, cpu, cpu / wall,
                100 * cpu / wall);
}

} // namespace

int main() {
    for (int entry : {1, 4, 10})
        run(entry);
    return 0;
}
