// Link rewriting speed against a plain memcpy of the same 50 MB text in the same run.
// Goal: the rewrite runs at least at one third of memcpy speed.
#include "gateway/link_rewrite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Text lines of about 100 bytes ending in LF alone (each grows to CR LF), with an absolute link
// every 200 bytes.
std::string makeBody(size_t size) {
    const std::string filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                               "eiusmod tempor incididunt ut labore et dolore magna aliqua. ";
    const std::string link = "<a href=\"http://www.example.com/path/page.html\">";
    std::string body;
    body.reserve(size + 256);
    size_t nextLink = 0;
    size_t column = 0;
    while (body.size() < size) {
        if (body.size() >= nextLink) {
            body += link;
            column += link.size();
            nextLink += 200;
        }
        const size_t take = std::min<size_t>(12, size - body.size());
        body.append(filler, (body.size() * 7) % (filler.size() - take), take);
        column += take;
        if (column >= 100) {
            body += '\n';
            column = 0;
        }
    }
    body.resize(size);
    return body;
}

template <typename F> double bestSeconds(int rounds, F&& run) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main() {
    constexpr size_t kSize = 50u * 1024 * 1024;
    constexpr int kRounds = 9;
    const std::string prefix = "http://127.0.0.1:81/!!!!REDIR!!!!/";
    const std::string body = makeBody(kSize);
    const double mb = static_cast<double>(kSize) / 1e6;

    // Both destinations are written once before timing, so neither pays for first-touch page
    // faults in the timed rounds.
    std::vector<char> copy(kSize, 1);
    tkv::TextBuffer out;
    tkv::rewriteText(body, prefix, out);
    const size_t links = static_cast<size_t>(std::count(body.begin(), body.end(), ':'));

    // Interleaved rounds, best of each: the machine is shared, so single runs are noisy.
    double memcpyBest = 1e9;
    double rewriteBest = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        memcpyBest = std::min(memcpyBest, bestSeconds(1, [&] {
                                  std::memcpy(copy.data(), body.data(), kSize);
                                  asm volatile("" : : "r"(copy.data()) : "memory");
                              }));
        rewriteBest = std::min(rewriteBest, bestSeconds(1, [&] {
                                   tkv::rewriteText(body, prefix, out);
                                   asm volatile("" : : "r"(out.data()) : "memory");
                               }));
    }
    // What one request pays: the check and a rewrite into a new buffer, against a copy of the
    // body into a new buffer. Both pay for touching fresh memory.
    double requestBest = 1e9;
    double freshCopyBest = 1e9;
    for (int i = 0; i < 3; ++i) {
        freshCopyBest = std::min(freshCopyBest, bestSeconds(1, [&] {
                                     std::unique_ptr<char[]> fresh(new char[kSize]);
                                     std::memcpy(fresh.get(), body.data(), kSize);
                                     asm volatile("" : : "r"(fresh.get()) : "memory");
                                 }));
        requestBest = std::min(requestBest, bestSeconds(1, [&] {
                                   tkv::TextBuffer fresh;
                                   tkv::rewriteLinks(body, "text/html", prefix, fresh);
                                   asm volatile("" : : "r"(fresh.data()) : "memory");
                               }));
    }

    std::printf("body: %.1f MB, %zu links, %zu bytes after rewriting\n", mb, links, out.size());
    std::printf("memcpy:                      %8.0f MB/s\n", mb / memcpyBest);
    std::printf("rewriteText (reused output): %8.0f MB/s  ratio to memcpy %.2f (goal >= 0.33)\n",
                mb / rewriteBest, memcpyBest / rewriteBest);
    std::printf("memcpy into a new buffer:    %8.0f MB/s\n", mb / freshCopyBest);
    std::printf("rewriteLinks (new buffer):   %8.0f MB/s  ratio to memcpy into a new buffer %.2f\n",
                mb / requestBest, freshCopyBest / requestBest);
    return 0;
}
