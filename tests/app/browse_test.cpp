// Browse: the base address, the cache purge and the order of its steps, with a fake cache.
#include "app/browse.h"
#include "platform/url_cache.h"

#include <gtest/gtest.h>
#include <vector>

namespace tkv {
namespace {

// A cache holding a list of source addresses; records every call in order.
class FakeCache : public UrlCache {
public:
    // The entries are handed out in the given order; an address listed in undeletable still turns
    // up in the walk, but its deleteEntry returns false and it never reaches deleted.
    explicit FakeCache(std::vector<std::string> entries, std::vector<std::string> undeletable = {})
        : entries_(std::move(entries)), undeletable_(std::move(undeletable)) {}

    // Logs "first", keeps the requested types for the test to check and restarts at the first
    // entry; the step itself is not logged again, so a log reads "first" and then one "next" per
    // further call.
    bool findFirst(uint32_t types, std::string& url) override {
        log.push_back("first");
        entryTypes = types;
        next_ = 0;
        return findNext(url, false);
    }
    bool findNext(std::string& url) override { return findNext(url, true); }
    // Every attempt is logged before the check, so a refused deletion still shows in log while
    // deleted only holds the ones that succeeded.
    bool deleteEntry(const std::string& url) override {
        log.push_back("delete " + url);
        for (const auto& u : undeletable_)
            if (u == url) return false;
        deleted.push_back(url);
        return true;
    }
    void close() override { log.push_back("close"); }

    std::vector<std::string> log;
    std::vector<std::string> deleted;
    uint32_t entryTypes = 0;

private:
    // Returns false once every entry is handed out, leaving url as it was; with an empty list the
    // very first call already ends the walk.
    bool findNext(std::string& url, bool logged) {
        if (logged) log.push_back("next");
        if (next_ >= entries_.size()) return false;
        url = entries_[next_++];
        return true;
    }
    std::vector<std::string> entries_;
    std::vector<std::string> undeletable_;
    size_t next_ = 0;
};

TEST(Browse, BaseAddressIsLocalBaseColonPort) {
    EXPECT_EQ(browseBaseAddress("http://127.0.0.1", 81), "http://127.0.0.1:81");
    EXPECT_EQ(browseBaseAddress("http://127.0.0.1", 8080), "http://127.0.0.1:8080");
}

TEST(Browse, PurgeRemovesEveryEntryContainingTheBaseWithCase) {
    FakeCache cache(
        {
            "http://127.0.0.1:81/",
            "http://127.0.0.1:810/page.html",   // contains the base: removed as well
            "http://localhost:81/",             // same machine, other name: stays
            "HTTP://127.0.0.1:81/upper",        // the test respects case: stays
            "Cookie:user@http://127.0.0.1:81/", // any kind of entry is tested alike
            "http://127.0.0.1:81/locked.png",   // deletion fails: ignored, walk goes on
            "http://example.com/?back=http://127.0.0.1:81/x",
        },
        {"http://127.0.0.1:81/locked.png"});
    // Five entries contain the base with its case, but only four land in deleted: the locked one
    // matches and is tried, and it counts in the result although its deletion is refused.
    EXPECT_EQ(purgeUrlCache(cache, "http://127.0.0.1:81"), 5);
    EXPECT_EQ(cache.entryTypes, 0x300035u);
    EXPECT_EQ(cache.deleted, (std::vector<std::string>{
                                 "http://127.0.0.1:81/",
                                 "http://127.0.0.1:810/page.html",
                                 "Cookie:user@http://127.0.0.1:81/",
                                 "http://example.com/?back=http://127.0.0.1:81/x",
                             }));
    EXPECT_EQ(cache.log.back(), "close");
}

TEST(Browse, EmptyCacheIsClosedAndBrowseGoesOn) {
    FakeCache cache({});
    std::vector<std::string> steps;
    runBrowse(
        {"http://127.0.0.1", 81, true, true}, cache, [&] { steps.push_back("clear"); },
        [&](const std::string& url) { steps.push_back("open " + url); });
    // With no entries the walk ends at findFirst, so no "next" is logged, yet close still follows.
    EXPECT_EQ(cache.log, (std::vector<std::string>{"first", "close"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"clear", "open http://127.0.0.1:81"}));
}

// Each run gets a fresh cache whose first entry does not match and whose second does: with
// clearCache the first is passed over without a delete, the second deleted, one more "next" ends
// the walk and close comes before the report clear; the open is always last.
TEST(Browse, OptionsChooseTheSteps) {
    struct Case {
        bool clearCache, clearReport;
        std::vector<std::string> steps;
    } cases[] = {
        {true,
         true,
         {"first", "next", "delete http://127.0.0.1:8081/", "next", "close", "clear",
          "open http://127.0.0.1:8081"}},
        {true,
         false,
         {"first", "next", "delete http://127.0.0.1:8081/", "next", "close",
          "open http://127.0.0.1:8081"}},
        {false, true, {"clear", "open http://127.0.0.1:8081"}},
        {false, false, {"open http://127.0.0.1:8081"}},
    };
    for (const auto& c : cases) {
        FakeCache cache({"http://other.example/", "http://127.0.0.1:8081/"});
        runBrowse(
            {"http://127.0.0.1", 8081, c.clearCache, c.clearReport}, cache,
            [&] { cache.log.push_back("clear"); },
            [&](const std::string& url) { cache.log.push_back("open " + url); });
        EXPECT_EQ(cache.log, c.steps) << c.clearCache << c.clearReport;
    }
}

// The system cache made here finds no entry, so a purge returns 0 without any deletion.
TEST(Browse, SystemCacheOnLinuxFindsNothing) {
    auto cache = makeSystemUrlCache();
    std::string url;
    EXPECT_FALSE(cache->findFirst(UrlCache::BrowseEntryTypes, url));
    EXPECT_EQ(purgeUrlCache(*cache, "http://127.0.0.1:81"), 0);
}

} // namespace
} // namespace tkv
