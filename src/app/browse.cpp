// Browse and the browser-cache purge.
#include "app/browse.h"

#include "platform/url_cache.h"

namespace tkv {

std::string browseBaseAddress(const std::string& localBase, int32_t port) {
    return localBase + ":" + std::to_string(port);
}

int purgeUrlCache(UrlCache& cache, const std::string& base) {
    int matched = 0;
    std::string url;
    // The enumeration is closed on every path, also when it never started.
    struct Closer {
        UrlCache& cache;
        ~Closer() { cache.close(); }
    } closer{cache};
    for (bool more = cache.findFirst(UrlCache::BrowseEntryTypes, url); more;
         more = cache.findNext(url)) {
        if (url.find(base) != std::string::npos) {
            ++matched;
            cache.deleteEntry(url);
        }
    }
    return matched;
}

void runBrowse(const BrowseRequest& request, UrlCache& cache,
               const std::function<void()>& clearReport,
               const std::function<void(const std::string&)>& openInBrowser) {
    // The cache purge and the report clearing both happen before openInBrowser is called, so the
    // opened page is requested only after both are done.
    const std::string base = browseBaseAddress(request.localBase, request.port);
    if (request.clearCache) purgeUrlCache(cache, base);
    if (request.clearReport) clearReport();
    openInBrowser(base);
}

} // namespace tkv
