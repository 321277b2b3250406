// Browse: starts a measurement by optionally purging the gateway's pages from the browser cache,
// optionally emptying the report, then opening the gateway's address in the default browser.
// Plain logic over a cache and two callbacks, so it runs the same with fakes in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tkv {

class UrlCache;

// The gateway's own address as the browser opens it, e.g. "http://127.0.0.1:81".
std::string browseBaseAddress(const std::string& localBase, int32_t port);

// Removes every cached entry whose source address contains base (case-sensitive substring),
// walking the whole enumeration; failed deletions are ignored. Returns how many entries matched.
int purgeUrlCache(UrlCache& cache, const std::string& base);

struct BrowseRequest {
    std::string localBase;
    int32_t port = 81;
    bool clearCache = true;
    bool clearReport = true;
};

void runBrowse(const BrowseRequest& request, UrlCache& cache,
               const std::function<void()>& clearReport,
               const std::function<void(const std::string&)>& openInBrowser);

} // namespace tkv
