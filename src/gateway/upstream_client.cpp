// libcurl behind fetchUpstream: one easy handle per call, released on every path.
#include "gateway/upstream_client.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace tkv {

namespace {

void initCurlOnce() {
    // curl_global_init is not thread-safe; workers may race for the first fetch. The library
    // stays initialised for the life of the process.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw UpstreamError("The HTTP client library could not be initialised");
    });
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// Bodies announced larger than this grow as they arrive instead of being reserved up front, so
// a lying Content-Length cannot make us allocate a huge block for nothing.
constexpr curl_off_t MaxReserve = 256 * 1024 * 1024;

struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    bool reserved = false;
    std::string statusLine;
    // An exception thrown inside a callback must not cross libcurl's C frames.
    std::exception_ptr failure;
};

std::string_view trimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        if (!transfer->reserved) {
            transfer->reserved = true;
            curl_off_t announced = -1;
            curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0)
                transfer->body.reserve(static_cast<size_t>(std::min(announced, MaxReserve)));
        }
        transfer->body.append(data, bytes);
        return bytes;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0; // makes libcurl abort the transfer
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Every answer of a redirect chain (and a proxy's tunnel answer) starts with its status
    // line; the last one seen belongs to the final answer.
    if (line.starts_with("HTTP/")) {
        try {
            transfer->statusLine.assign(trimLineEnd(line));
        } catch (...) {
            transfer->failure = std::current_exception();
            return 0;
        }
    }
    return bytes;
}

template <typename T> void setOption(CURL* handle, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throw UpstreamError(std::string("The HTTP client could not be set up: ") +
                            curl_easy_strerror(code));
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The gateway hands over paths as the browser's request decoded them, so spaces, non-ASCII
// bytes and a decoded "#" must be escaped again before they go on the wire. A "%" that already
// starts an escape stays as it is, since the query part was never decoded.
std::string encodeForWire(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        const bool escape =
            c <= 0x20 || c >= 0x7F ||
            std::string_view("\"#<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos ||
            (c == '%' && !(i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2])));
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string failureText(const std::string& url, const TProxySettings& proxy, CURLcode code,
                        const char* detail) {
    std::string text = "Could not fetch " + url;
    if (proxy.UseProxy)
        text += " through the proxy " + proxy.Server + ":" + std::to_string(proxy.Port);
    text += ": ";
    text += (detail && *detail) ? detail : curl_easy_strerror(code);
    return text;
}

} // namespace

UpstreamAnswer fetchUpstream(const std::string& url, const TProxySettings& proxy,
                             const UpstreamTimeouts& timeouts) {
    initCurlOnce();
    CurlHandle handle(curl_easy_init());
    if (!handle) throw UpstreamError("The HTTP client could not be created");
    CURL* h = handle.get();

    Transfer transfer;
    transfer.handle = h;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const std::string wireUrl = encodeForWire(url);
    setOption(h, CURLOPT_URL, wireUrl.c_str());
    setOption(h, CURLOPT_HTTPGET, 1L);
    setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(h, CURLOPT_MAXREDIRS, RedirectMaximum);
    setOption(h, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Trickleview)");
    setOption(h, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    setOption(h, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(h, CURLOPT_WRITEFUNCTION, &onBody);
    setOption(h, CURLOPT_WRITEDATA, &transfer);
    setOption(h, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(h, CURLOPT_HEADERDATA, &transfer);
    setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    setOption(h, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytesPerSecond);
    setOption(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedWindow.count()));

    // The proxy comes from the settings alone: an empty proxy and an empty exception list keep
    // http_proxy / no_proxy of the environment out of it.
    setOption(h, CURLOPT_NOPROXY, "");
    if (proxy.UseProxy) {
        setOption(h, CURLOPT_PROXY, proxy.Server.c_str());
        setOption(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxy.Port > 0) setOption(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port));
        if (!proxy.UserName.empty()) {
            setOption(h, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str());
            setOption(h, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
            setOption(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    } else {
        setOption(h, CURLOPT_PROXY, "");
    }

    const CURLcode code = curl_easy_perform(h);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    // Past RedirectMaximum the last redirect is the final answer, and like any other final
    // answer that is not 2xx it fails with its status line.
    if (code == CURLE_TOO_MANY_REDIRECTS && !transfer.statusLine.empty())
        throw UpstreamError(transfer.statusLine);
    if (code != CURLE_OK) throw UpstreamError(failureText(url, proxy, code, errorBuffer));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        if (transfer.statusLine.empty())
            throw UpstreamError("HTTP status " + std::to_string(status));
        throw UpstreamError(transfer.statusLine);
    }

    UpstreamAnswer answer;
    answer.body = std::move(transfer.body);
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType) answer.contentType = contentType;
    return answer;
}

} // namespace tkv
