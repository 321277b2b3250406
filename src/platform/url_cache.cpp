// The system URL cache: on Linux browsers keep private caches that no system interface reaches,
// so the enumeration is always empty and Browse goes straight on.
#include "platform/url_cache.h"

namespace tkv {

namespace {
class NoUrlCache final : public UrlCache {
public:
    bool findFirst(uint32_t, std::string&) override { return false; }
    bool findNext(std::string&) override { return false; }
    bool deleteEntry(const std::string&) override { return false; }
    void close() override {}
};
} // namespace

std::unique_ptr<UrlCache> makeSystemUrlCache() {
    return std::make_unique<NoUrlCache>();
}

} // namespace tkv
