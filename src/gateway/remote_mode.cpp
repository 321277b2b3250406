// Remote mode, not yet built: every remote request is answered with an error.
#include "gateway/remote_mode.h"

#include <stdexcept>

namespace tkv {

void serveRemote(Connection&, const RequestInfo&, ResponseInfo&, const GatewaySettings&,
                 ReportSink&) {
    throw std::runtime_error("Remote mode is not available yet");
}

} // namespace tkv
