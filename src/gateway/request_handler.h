// The gateway's request handler: local or remote mode by the current settings snapshot.
#pragma once

#include "gateway/connection.h"
#include "gateway/gateway_state.h"
#include "gateway/http_messages.h"
#include "gateway/http_server.h"
#include "gateway/report_sink.h"

namespace tkv {

class GatewayRequestHandler {
public:
    GatewayRequestHandler(const GatewayState& state, ReportSink& sink)
        : state_(state), sink_(sink) {}

    void IdHTTPServer1CommandGet(Connection& AThread, const RequestInfo& ARequestInfo,
                                 ResponseInfo& AResponseInfo);

    // The handler as the server takes it; `this` must outlive the server.
    RequestHandler callback() {
        return [this](Connection& c, const RequestInfo& rq, ResponseInfo& rs) {
            IdHTTPServer1CommandGet(c, rq, rs);
        };
    }

private:
    const GatewayState& state_;
    ReportSink& sink_;
};

} // namespace tkv
