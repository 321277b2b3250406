// The browser's URL cache as Browse sees it: an enumeration over the cached entries' source
// addresses and the removal of one entry. Linux has no system URL cache, so the system
// implementation finds no entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tkv {

class UrlCache {
public:
    // Entry kinds walked by Browse: normal, sticky, track-offline, track-online, cookie and
    // URL-history entries.
    static constexpr uint32_t BrowseEntryTypes = 0x300035;

    virtual ~UrlCache() = default;

    // Starts an enumeration of the entries of the given kinds and fetches the first one.
    // False when there is no entry or the cache cannot be read.
    virtual bool findFirst(uint32_t entryTypes, std::string& sourceUrl) = 0;
    // Fetches the next entry of the running enumeration; false at its end.
    virtual bool findNext(std::string& sourceUrl) = 0;
    // Removes the entry cached for the given source address.
    virtual bool deleteEntry(const std::string& sourceUrl) = 0;
    // Ends the enumeration; called also when findFirst failed.
    virtual void close() = 0;
};

// The cache of this system.
std::unique_ptr<UrlCache> makeSystemUrlCache();

} // namespace tkv
