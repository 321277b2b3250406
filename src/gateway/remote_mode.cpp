// Remote mode: the URL from the web root or the redirect marker, the fetch into memory, link
// rewriting, HEAD, the paced send and the report row.
#include "gateway/remote_mode.h"

#include "gateway/http_server.h"
#include "gateway/link_rewrite.h"
#include "gateway/speed_table.h"
#include "gateway/upstream_client.h"
#include "gateway/url_split.h"

#include <chrono>

namespace tkv {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Every occurrence of the marker, in any letter case, becomes "http://"; only when the text
// holds the marker exactly as stored. An empty marker marks nothing.
std::string unmark(const std::string& text, const std::string& marker) {
    if (marker.empty() || text.find(marker) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (i + marker.size() <= text.size() &&
            equalsIgnoringCase(std::string_view(text).substr(i, marker.size()), marker)) {
            out += "http://";
            i += marker.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The URL to fetch: the request path under the web root, or the absolute URL a rewritten link
// carries after the marker; then the parameter text (a posted form's fields included).
std::string remoteUrl(const RequestInfo& request, const GatewaySettings& settings) {
    const std::string& marker = settings.RedirMarker;
    std::string url = !marker.empty() && request.path.find(marker) != std::string::npos
                          ? unmark(request.path, marker)
                          : settings.WebRoot + request.path;
    const std::string params = unmark(request.params, marker);
    if (!params.empty()) url += "?" + params;
    return url;
}

} // namespace

void serveRemote(Connection& AThread, const RequestInfo& ARequestInfo, ResponseInfo& AResponseInfo,
                 const GatewaySettings& settings, ReportSink& sink) {
    const std::string url = remoteUrl(ARequestInfo, settings);

    // Whatever the browser's method, the fetch is a GET; the answer and its buffer belong to this
    // request and go with it on every path.
    const auto fetchStart = std::chrono::steady_clock::now();
    UpstreamAnswer answer = fetchUpstream(url, settings.Proxy);
    const double fetchSeconds = secondsSince(fetchStart);

    const auto fetchedSize = static_cast<int64_t>(answer.body.size());
    const std::string fileType = fileTypeOf(answer.contentType);
    // A rewritten body replaces the fetched one, which is released at once.
    TextBuffer rewritten;
    std::string_view body = answer.body;
    if (rewriteLinks(answer.body, fileType, localAddress(settings) + settings.RedirMarker,
                     rewritten)) {
        std::string().swap(answer.body);
        body = rewritten.view();
    }

    if (ARequestInfo.method == "HEAD") {
        AResponseInfo.responseNo = 200;
        AResponseInfo.ContentType = answer.contentType;
        AResponseInfo.ContentLength = static_cast<int64_t>(body.size());
        return;
    }

    const auto sendStart = std::chrono::steady_clock::now();
    SendStreamResponse(AThread, AResponseInfo, body, answer.contentType);
    const double sendSeconds = secondsSince(sendStart);

    // The speed selection as it stands now: "Unlimited" (restriction off) reports the fetch,
    // any line speed the paced send.
    const bool unlimited = !ThrottleEnabled.load(std::memory_order_relaxed);
    const UrlParts parts = splitUrl(url);
    sink.AddReportRow(ReportRow{parts.domain, parts.dir, parts.file, fetchedSize,
                                roundToMilliseconds(unlimited ? fetchSeconds : sendSeconds),
                                fileType});
}

} // namespace tkv
