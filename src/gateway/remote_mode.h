// Remote mode of the request handler: fetch the requested URL from the remote website (or the
// host named after the redirect marker), rewrite links of text answers, send it paced.
#pragma once

#include "gateway/connection.h"
#include "gateway/gateway_state.h"
#include "gateway/http_messages.h"
#include "gateway/report_sink.h"

namespace tkv {

// Answers one request in remote mode; errors are raised for the server to answer with 500.
void serveRemote(Connection& AThread, const RequestInfo& ARequestInfo, ResponseInfo& AResponseInfo,
                 const GatewaySettings& settings, ReportSink& sink);

} // namespace tkv
