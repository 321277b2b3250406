// Local mode: path resolution, HEAD, paced GET/POST and the report row.
#include "gateway/local_mode.h"

#include "gateway/http_server.h"
#include "gateway/mime_table.h"
#include "gateway/url_split.h"

#include <chrono>
#include <filesystem>

namespace tkv {

namespace fs = std::filesystem;

const char* const kNotFoundPage =
    "<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>";
const char* const kAccessDeniedPage =
    "<html><head><title>Error</title></head><body><h1>Access denied</h1>\r"
    "You do not have sufficient priviligies to access this document.</body></html>";

namespace {

std::string normalise(const std::string& path) {
    const fs::path p = path.empty() ? fs::current_path() : fs::absolute(fs::path(path));
    return p.lexically_normal().string();
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

const MimeTable& mimeOf(const GatewaySettings& settings) {
    static const MimeTable fallback;
    return settings.Mime ? *settings.Mime : fallback;
}

} // namespace

LocalTarget resolveLocalPath(const std::string& root, const std::string& requestPath) {
    // No directory chosen means no local site. Taken literally, an empty root would make the
    // request path itself an absolute path, confined only to the working directory, so a request
    // for /home/user/.ssh/id_rsa would be served whenever the program runs from /home/user.
    if (root.find_first_not_of(" \t\r\n") == std::string::npos)
        return {LocalTarget::Outcome::NotFound, {}};
    std::string candidate = normalise(root + requestPath);
    if (!isFile(candidate) && isDirectory(candidate)) {
        for (const char* index : {"/index.html", "/index.htm", "/index.php", "/default.asp"}) {
            const std::string option = normalise(candidate + index);
            if (isFile(option)) {
                candidate = option;
                break;
            }
        }
    }
    if (!isFile(candidate)) return {LocalTarget::Outcome::NotFound, {}};

    std::string base = normalise(root);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.back() != '/') base += '/';
    // Compared with letter case: /srv/SITE is another directory than /srv/site on Linux.
    if (!candidate.starts_with(base)) return {LocalTarget::Outcome::Forbidden, {}};
    return {LocalTarget::Outcome::Found, candidate};
}

void serveLocal(Connection& AThread, const RequestInfo& ARequestInfo, ResponseInfo& AResponseInfo,
                const GatewaySettings& settings, ReportSink& sink) {
    const LocalTarget target = resolveLocalPath(settings.LocalRoot, ARequestInfo.path);
    if (target.outcome == LocalTarget::Outcome::NotFound) {
        AResponseInfo.responseNo = 404;
        AResponseInfo.ContentType = "text/html";
        AResponseInfo.contentText = kNotFoundPage;
        return;
    }
    if (target.outcome == LocalTarget::Outcome::Forbidden) {
        AResponseInfo.responseNo = 403;
        AResponseInfo.ContentType = "text/html";
        AResponseInfo.contentText = kAccessDeniedPage;
        return;
    }
    const MimeTable& mime = mimeOf(settings);
    if (ARequestInfo.method == "HEAD") {
        const FileSource file(target.path); // fails with 500 when it cannot be opened
        AResponseInfo.responseNo = 200;
        AResponseInfo.ContentType = mime.typeOf(target.path);
        AResponseInfo.ContentLength = file.size();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const int64_t size = SendFileResponse(AThread, AResponseInfo, target.path, mime);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    const UrlParts parts = splitUrl(localAddress(settings) + ARequestInfo.path);
    sink.AddReportRow(ReportRow{parts.domain, parts.dir, parts.file, size,
                                roundToMilliseconds(elapsed.count()),
                                fileTypeOf(mime.typeOf(target.path))});
}

} // namespace tkv
