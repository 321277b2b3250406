// Trickleview without its window: serves the configured website at the configured speed,
// prints one line per served file, and stops on Ctrl+C or SIGTERM.
#include "app/startup_settings.h"
#include "gateway/http_server.h"
#include "gateway/mime_table.h"
#include "gateway/request_handler.h"
#include "gateway/speed_table.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <pthread.h>

namespace {

// One line per row: domain, dir, file, size, seconds, type, separated by tabs.
class PrintingSink : public tkv::ReportSink {
public:
    void AddReportRow(tkv::ReportRow row) override {
        std::lock_guard lock(mutex_);
        std::printf("%s\t%s\t%s\t%lld\t%.3f\t%s\n", row.domain.c_str(), row.dir.c_str(),
                    row.file.c_str(), static_cast<long long>(row.size), row.time,
                    row.FileType.c_str());
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

} // namespace

int main() {
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string settingsPath = tkv::settingsPathOfExecutable();
    const tkv::StartupSettings settings = tkv::readStartupSettings(settingsPath);

    tkv::GatewayState state;
    state.update([&](tkv::GatewaySettings& s) {
        s.ServerPort = settings.port;
        s.LocalMode = settings.localServer;
        s.LocalRoot = settings.dirRoot;
        s.WebRoot = settings.webRoot;
        s.SpeedSelection = settings.speed;
        s.Mime = std::make_shared<const tkv::MimeTable>();
    });
    tkv::applySpeedEntry(settings.speed);

    PrintingSink sink;
    tkv::GatewayRequestHandler handler(state, sink);
    tkv::HttpServer server(handler.callback());
    try {
        server.restart(settings.port);
    } catch (const std::exception& e) {
        std::cerr << "trickleview: " << e.what() << ".\n";
        return 1;
    }
    std::cerr << "trickleview: serving "
              << (settings.localServer ? "the directory \"" + settings.dirRoot + "\""
                                       : "the website \"" + settings.webRoot + "\"")
              << " at http://127.0.0.1:" << server.boundPort() << "/ at "
              << tkv::kSpeedEntries[static_cast<size_t>(settings.speed)].text
              << " (settings: " << settingsPath << "); Ctrl+C stops." << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
