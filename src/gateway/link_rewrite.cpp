// One pass over the body does the NUL cut, the line re-joining and the link replacement. The scan
// looks for the only three bytes that need work (':', CR, LF) sixteen at a time, stores every
// block whole, and works off the special bytes of a block from its bit mask: link rewriting sits
// on the path of every text page, and bodies can be tens of megabytes.
#include "gateway/link_rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tkv {

TextBuffer::~TextBuffer() {
    std::free(data_);
}

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

char* TextBuffer::grow(size_t capacity) {
    if (capacity > capacity_) {
        void* moved = std::realloc(data_, capacity);
        if (!moved) throw std::bad_alloc();
        data_ = static_cast<char*>(moved);
        capacity_ = capacity;
    }
    return data_;
}

namespace {

bool isSpecial(char c) {
    return c == ':' || c == '\r' || c == '\n' || c == '\0';
}

bool isHttpBefore(const char* colon, const char* begin) {
    if (colon - begin < 4) return false;
    uint32_t word;
    std::memcpy(&word, colon - 4, 4);
    uint32_t http;
    std::memcpy(&http, "http", 4);
    // Setting bit 5 folds exactly 'H','T','P' onto 'h','t','p' and nothing else onto them.
    return (word | 0x20202020u) == http;
}

// Writes on for `out`, growing it by half again (or to what is needed) when room runs short.
class Writer {
public:
    explicit Writer(TextBuffer& out) : out_(out) {}

    char* start(size_t capacity) {
        base_ = out_.grow(capacity);
        return base_;
    }
    // Makes sure `room` bytes fit from `o` on; returns `o` in the possibly moved storage.
    char* ensure(char* o, size_t room) {
        const auto used = static_cast<size_t>(o - base_);
        if (out_.capacity() - used < room) {
            base_ = out_.grow(std::max(out_.capacity() + out_.capacity() / 2, used + room));
        }
        return base_ + used;
    }
    const char* end() const { return base_ + out_.capacity(); }
    void finish(char* o) { out_.setSize(static_cast<size_t>(o - base_)); }

private:
    TextBuffer& out_;
    char* base_ = nullptr;
};

// Works off the special byte at `p`: a link becomes the prefix (its four letters were already
// copied and are taken back), a line end becomes CR LF, a colon of anything else stays.
inline void handleSpecial(const char*& p, const char* begin, const char* end, char*& o,
                          std::string_view prefix) {
    if (*p == ':') {
        if (end - p >= 3 && p[1] == '/' && p[2] == '/' && isHttpBefore(p, begin)) {
            o -= 4;
            std::memcpy(o, prefix.data(), prefix.size());
            o += prefix.size();
            p += 3;
        } else {
            *o++ = ':';
            ++p;
        }
    } else {
        const bool crLf = p[0] == '\r' && end - p >= 2 && p[1] == '\n';
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        p += 1 + static_cast<int>(crLf);
    }
}

// Byte at a time, for the end of a body (and everything where there is no SSE2). Stops at the
// end or at a NUL, which ends the text.
char* rewriteScalar(const char*& p, const char* begin, const char* end, char* o, Writer& writer,
                    std::string_view prefix) {
    while (p < end) {
        // Room for this hit, the rest copied as it is and the final CR LF.
        o = writer.ensure(o, static_cast<size_t>(end - p) + prefix.size() + 4);
        while (p < end && !isSpecial(*p))
            *o++ = *p++;
        if (p == end || *p == '\0') break;
        handleSpecial(p, begin, end, o, prefix);
    }
    return o;
}

} // namespace

void rewriteText(std::string_view raw, std::string_view linkPrefix, TextBuffer& out) {
    // The NUL that ends the text is found on the way, so the body is read once. Looking ahead
    // for "//" or the LF of CR LF never matches across a NUL, so `end` can stay the body's end.
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    const char* p = begin;

    constexpr size_t kBlock = 16;
    // The most that one block can turn into: all line ends, or links, plus a block store.
    const size_t blockWorst = kBlock * std::max<size_t>(2, linkPrefix.size()) + 2 * kBlock;
    Writer writer(out);
    // Most text grows a little (LF-only line ends, links longer than "http://").
    char* o = writer.start(raw.size() + raw.size() / 8 + blockWorst + 4);

#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    // A hit may consume two bytes past its block and the store after it reads a block from
    // there, so the fast loop stops that far before the end.
    bool stopped = false;
    while (!stopped && end - p >= static_cast<ptrdiff_t>(2 * kBlock + 3)) {
        if (writer.end() - o < static_cast<ptrdiff_t>(blockWorst))
            o = writer.ensure(o, static_cast<size_t>(end - p) + blockWorst);
        const char* blockStart = p;
        const char* blockEnd = p + kBlock;
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
        const __m128i lineOrLink =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, colon), _mm_cmpeq_epi8(block, cr)),
                         _mm_cmpeq_epi8(block, lf));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(lineOrLink, _mm_cmpeq_epi8(block, nul))));
        while (mask != 0) {
            const char* hit = blockStart + __builtin_ctz(mask);
            mask &= mask - 1;
            if (hit < p) continue; // taken by the hit before (the LF of CR LF, a link's "//")
            o += hit - p;
            p = hit;
            if (*p == '\0') {
                stopped = true;
                break;
            }
            handleSpecial(p, begin, end, o, linkPrefix);
            // The output moved against the input: store the rest of the block again.
            block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
        }
        if (!stopped && p < blockEnd) {
            o += blockEnd - p;
            p = blockEnd;
        }
    }
#endif
    o = rewriteScalar(p, begin, end, o, writer, linkPrefix);

    // Every line ends with CR LF, the last one too; no text means no line. The scalar pass left
    // room for these two bytes.
    if (p != begin && p[-1] != '\n' && p[-1] != '\r') {
        o = writer.ensure(o, 2);
        *o++ = '\r';
        *o++ = '\n';
    }
    writer.finish(o);
}

std::string rewriteText(std::string_view raw, std::string_view linkPrefix) {
    TextBuffer out;
    rewriteText(raw, linkPrefix, out);
    return std::string(out.view());
}

bool needsRewrite(std::string_view body, std::string_view fileType) {
    if (fileType.find("text") == std::string_view::npos) return false;
    // Re-joining lines never makes or breaks an "http://", so the test runs on the fetched
    // bytes: the first link counts unless a NUL comes before it.
    const void* link = memmem(body.data(), body.size(), "http://", 7);
    if (!link) return false;
    const auto before = static_cast<size_t>(static_cast<const char*>(link) - body.data());
    return std::memchr(body.data(), '\0', before) == nullptr;
}

bool rewriteLinks(std::string_view body, std::string_view fileType, std::string_view linkPrefix,
                  TextBuffer& out) {
    if (!needsRewrite(body, fileType)) return false;
    rewriteText(body, linkPrefix, out);
    return true;
}

} // namespace tkv
