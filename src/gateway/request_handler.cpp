// Dispatch of each request to local or remote mode.
#include "gateway/request_handler.h"

#include "gateway/local_mode.h"
#include "gateway/remote_mode.h"

namespace tkv {

void GatewayRequestHandler::IdHTTPServer1CommandGet(Connection& AThread,
                                                    const RequestInfo& ARequestInfo,
                                                    ResponseInfo& AResponseInfo) {
    // One snapshot per request: the user-interface thread may publish a new one meanwhile.
    const std::shared_ptr<const GatewaySettings> settings = state_.load();
    if (settings->LocalMode)
        serveLocal(AThread, ARequestInfo, AResponseInfo, *settings, sink_);
    else
        serveRemote(AThread, ARequestInfo, AResponseInfo, *settings, sink_);
}

} // namespace tkv
