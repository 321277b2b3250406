// Local mode of the request handler: serve a file from the local website directory.
#pragma once

#include "gateway/connection.h"
#include "gateway/gateway_state.h"
#include "gateway/http_messages.h"
#include "gateway/report_sink.h"

#include <string>

namespace tkv {

struct LocalTarget {
    enum class Outcome { Found, NotFound, Forbidden };
    Outcome outcome = Outcome::NotFound;
    std::string path; // the file to serve when Found
};

// Maps a request path to a file under `root`: the index-file fallback for directories, 404
// before 403, and confinement to the root (letter case counts, as it does on Linux).
LocalTarget resolveLocalPath(const std::string& root, const std::string& requestPath);

// The exact bodies of the two refusals.
extern const char* const kNotFoundPage;
extern const char* const kAccessDeniedPage;

void serveLocal(Connection& AThread, const RequestInfo& ARequestInfo, ResponseInfo& AResponseInfo,
                const GatewaySettings& settings, ReportSink& sink);

} // namespace tkv
