// Throughput at "Unlimited": the gateway in local mode and nginx (started here on its own
// loopback port with its own configuration) serve the same large file to libcurl; prints the
// bytes per second of each and their ratio.
#include "bench_support.h"
#include "gateway/mime_table.h"
#include "gateway/request_handler.h"
#include "gateway/speed_table.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

using namespace tkv;
namespace fs = std::filesystem;

namespace {

// 256 << 20 is 268,435,456 bytes; download demands exactly this many bytes on every run.
constexpr int64_t kFileSize = 256LL << 20;
constexpr int kRuns = 3;

struct NullSink : ReportSink {
    void AddReportRow(ReportRow) override {}
};

// libcurl write callback: it adds each chunk's length to the int64_t passed as WRITEDATA and
// returns n, which tells libcurl the data was taken. Any other return value would abort the
// transfer.
size_t count(char*, size_t, size_t n, void* user) {
    *static_cast<int64_t*>(user) += static_cast<int64_t>(n);
    return n;
}

// Best of kRuns downloads, in bytes per second; 0 when a download fails.
double download(uint16_t port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    double best = 0;
    // Each run uses a fresh easy handle. One failed or short run returns 0 for the whole
    // measurement rather than the best of the other runs.
    for (int i = 0; i < kRuns; ++i) {
        CURL* curl = curl_easy_init();
        int64_t received = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &count);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        // A 120 s cap makes a stalled server end the run as a failure instead of hanging the
        // benchmark.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
        const auto start = std::chrono::steady_clock::now();
        const CURLcode result = curl_easy_perform(curl);
        const double seconds = bench::secondsSince(start);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK || received != kFileSize) return 0;
        // Bytes per second: for example, 268,435,456 bytes in 0.5 s gives about 537 MB/s, which is
        // printed as MB/s after dividing by 1e6.
        best = std::max(best, static_cast<double>(received) / seconds);
    }
    return best;
}

// Finds a free loopback port by binding a throwaway server to port 0 and reading the port it got.
// The probe goes out of scope on return, before nginx is told to listen there.
uint16_t freePort() {
    HttpServer probe([](Connection&, const RequestInfo&, ResponseInfo&) {});
    probe.restart(0);
    return probe.boundPort();
}

pid_t startNginx(const fs::path& dir, uint16_t port) {
    // The configuration keeps nginx in the foreground as one process, so the forked pid is the
    // server and SIGTERM reaches it. Its pid file, logs, temp paths and root all sit inside the
    // temporary directory.
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
        << (dir / "nginx.pid").string() << ";\nerror_log " << (dir / "error.log").string()
        << ";\nevents { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n"
        << "  client_body_temp_path " << (dir / "tmp").string() << ";\n"
        << "  proxy_temp_path " << (dir / "tmp").string() << ";\n"
        << "  fastcgi_temp_path " << (dir / "tmp").string() << ";\n"
        << "  uwsgi_temp_path " << (dir / "tmp").string() << ";\n"
        << "  scgi_temp_path " << (dir / "tmp").string() << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (dir / "site").string()
        << ";\n  }\n}\n";
    const pid_t pid = ::fork();
    // The child replaces itself with nginx, passing the prefix, error log and configuration; if
    // exec fails, it exits with 127.
    if (pid == 0) {
        const std::string conf = (dir / "nginx.conf").string();
        const std::string prefix = dir.string() + "/";
        const std::string errors = (dir / "error.log").string();
        ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-e", errors.c_str(), "-c", conf.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Tries a loopback connect every 50 ms, up to 100 times. If nginx never accepts, the pid is
    // still returned and download then reports 0.
    for (int i = 0; i < 100; ++i) { // until it accepts, at most 5 s
        const int fd = bench::connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

} // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tkv-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "site");
    fs::create_directories(dir / "tmp");
    {
        std::ofstream out(dir / "site" / "big.bin", std::ios::binary);
        // The fixed seed gives the same pseudo-random file on each run. Each block is 65,536 words
        // of 8 bytes, 512 KiB, so 512 blocks fill 256 MiB.
        std::mt19937_64 random(42);
        std::vector<uint64_t> block(1 << 16);
        for (int64_t written = 0; written < kFileSize;
             written += static_cast<int64_t>(block.size() * sizeof(uint64_t))) {
            for (auto& word : block)
                word = random();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
        }
    }

    applySpeedEntry(0);
    GatewayState state;
    // Local mode serves files from LocalRoot; a MIME table is supplied alongside it.
    state.update([&](GatewaySettings& s) {
        s.LocalMode = true;
        s.LocalRoot = (dir / "site").string();
        s.Mime = std::make_shared<const MimeTable>();
    });
    NullSink sink;
    GatewayRequestHandler handler(state, sink);
    HttpServer server(handler.callback());
    server.restart(0);
    // The gateway is measured and stopped before nginx starts, so the two servers never run at the
    // same time.
    const double gateway = download(server.boundPort());
    server.stop();

    const uint16_t nginxPort = freePort();
    const pid_t nginx = startNginx(dir, nginxPort);
    const double reference = download(nginxPort);
    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
    fs::remove_all(dir);

    std::printf("file %lld MiB, best of %d downloads each\n",
                static_cast<long long>(kFileSize >> 20), kRuns);
    std::printf("trickleview: %10.1f MB/s\n", gateway / 1e6);
    std::printf("nginx:       %10.1f MB/s\n", reference / 1e6);
    std::printf("ratio trickleview / nginx: %.3f\n", reference > 0 ? gateway / reference : 0.0);
    // Exits with 0 only when both downloads succeeded; the printed ratio is 0 when nginx's figure
    // is 0.
    return gateway > 0 && reference > 0 ? 0 : 1;
}
