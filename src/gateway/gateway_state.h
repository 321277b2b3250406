// The gateway's settings as the request handler sees them: an immutable snapshot that the
// user-interface thread replaces as a whole, so worker threads never lock or wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tkv {

class MimeTable;

struct TProxySettings {
    bool UseProxy = false;
    std::string Server;
    int32_t Port = 0;
    std::string UserName;
    std::string Password;

    bool operator==(const TProxySettings&) const = default;
};

struct GatewaySettings {
    std::string LocalBase = "http://127.0.0.1";
    int32_t ServerPort = 81;
    std::string RedirMarker = "/!!!!REDIR!!!!/";
    std::string WebRoot;
    bool LocalMode = false;
    // The text of the directory editor: the local website's root.
    std::string LocalRoot;
    // The selected entry of the speed selector; 0 is "Unlimited".
    int SpeedSelection = 0;
    TProxySettings Proxy;
    std::shared_ptr<const MimeTable> Mime;
};

// Holder of the current snapshot. The user-interface thread calls update(); workers call load()
// once per value they need and never see a half-applied change.
class GatewayState {
public:
    GatewayState() : current_(std::make_shared<const GatewaySettings>()) {}
    explicit GatewayState(GatewaySettings initial)
        : current_(std::make_shared<const GatewaySettings>(std::move(initial))) {}

    std::shared_ptr<const GatewaySettings> load() const { return current_.load(); }
    void store(GatewaySettings next) {
        current_.store(std::make_shared<const GatewaySettings>(std::move(next)));
    }
    // Copy, change and publish in one step (user-interface thread only).
    template <typename F> void update(F&& change) {
        GatewaySettings next = *current_.load();
        change(next);
        store(std::move(next));
    }

private:
    std::atomic<std::shared_ptr<const GatewaySettings>> current_;
};

} // namespace tkv
