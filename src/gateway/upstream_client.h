// The gateway's HTTP client for remote mode: one GET per call on its own libcurl handle, redirects
// followed, body into memory, optionally through the configured HTTP proxy.
#pragma once

#include "gateway/gateway_state.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace tkv {

// How long a remote server may keep a worker waiting.
//
// A host that never accepts the connection is given up after `connect` (30 s by default). Once
// connected there is no overall limit, so a large body over a slow but live link is never cut:
// only a transfer that moves fewer than `lowSpeedBytesPerSecond` bytes per second for
// `lowSpeedWindow` in a row (under 1 byte per second for 120 s by default) counts as dead. That
// also ends a server or proxy that accepts the connection and then never answers.
struct UpstreamTimeouts {
    std::chrono::milliseconds connect{30'000};
    long lowSpeedBytesPerSecond = 1;
    std::chrono::seconds lowSpeedWindow{120};
};

struct UpstreamAnswer {
    std::string body;
    // The final answer's Content-Type header as received, parameters included; empty when the
    // server sent none.
    std::string contentType;
};

// A fetch that did not end in a 2xx answer. The message is meant for the browser and the user:
// the remote status line, or what went wrong with the connection or the proxy. It never holds
// the proxy password.
class UpstreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr long RedirectMaximum = 15;

// GETs `url` into memory, following up to RedirectMaximum redirects, sending only the client's
// own headers. Throws UpstreamError on any final status other than 2xx (message: the status line
// the server sent, such as "HTTP/1.1 404 Not Found") and on connection or proxy failures.
// Safe to call from many threads at once.
UpstreamAnswer fetchUpstream(const std::string& url, const TProxySettings& proxy,
                             const UpstreamTimeouts& timeouts = {});

} // namespace tkv
