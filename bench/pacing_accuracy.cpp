// Achieved / configured rate for a representative set of speed entries: each entry sends a
// body sized for about 10 seconds over loopback. The rate is process-wide, so every entry runs
// in its own child process, all at the same time.
#include "bench_support.h"
#include "gateway/speed_table.h"

#include <cstdio>
#include <sys/wait.h>
#include <vector>

using namespace tkv;

namespace {

// Child: serve one body at `entry` and measure from the request to the last byte.
double measure(int entry) {
    applySpeedEntry(entry);
    const int64_t rate = ThrottleRate;
    const std::string body(static_cast<size_t>(rate * 10), 'x');
    const auto server = bench::memoryServer(body);
    const int fd = bench::connectTo(server->boundPort());
    const auto start = std::chrono::steady_clock::now();
    bench::sendRequest(fd, "/");
    std::string reply;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    const double seconds = bench::secondsSince(start);
    ::close(fd);
    const auto header = reply.find("\r\n\r\n");
    const auto received = static_cast<double>(reply.size() - header - 4);
    if (header == std::string::npos || received != static_cast<double>(body.size())) return -1;
    return received / seconds / static_cast<double>(rate);
}

} // namespace

int main() {
    const std::vector<int> entries = {1, 2, 4, 5, 7, 8, 9, 10};
    std::vector<std::pair<pid_t, int>> children;
    for (int entry : entries) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            const double ratio = measure(entry);
            ::write(pipeFds[1], &ratio, sizeof ratio);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        children.emplace_back(pid, pipeFds[0]);
    }
    std::printf("%-10s %12s %10s\n", "entry", "rate (B/s)", "achieved/configured");
    bool allWithin = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        double ratio = -1;
        if (::read(children[i].second, &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
        ::close(children[i].second);
        ::waitpid(children[i].first, nullptr, 0);
        const SpeedEntry& e = kSpeedEntries[static_cast<size_t>(entries[i])];
        std::printf("%-10s %12d %10.5f\n", e.text, e.rate, ratio);
        allWithin = allWithin && ratio > 0.995 && ratio < 1.005;
    }
    std::printf("every ratio within 0.5%% of 1.0: %s\n", allWithin ? "yes" : "NO");
    return allWithin ? 0 : 1;
}
