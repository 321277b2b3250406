// One pass over the body does the NUL cut, the line re-joining and the link replacement. The scan
// looks for the only three bytes that need work (':', CR, LF) sixteen at a time and copies
// everything between them in whole blocks: link rewriting sits on the path of every text page,
// and bodies can be tens of megabytes.
#include "gateway/link_rewrite.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tkv {

namespace {

// Room kept after the output cursor: a block store writes 16 bytes ahead, a hit up to the
// prefix length.
constexpr size_t kSlack = 64;

bool isHttpBefore(const char* colon, const char* begin) {
    if (colon - begin < 4) return false;
    uint32_t word;
    std::memcpy(&word, colon - 4, 4);
    uint32_t http;
    std::memcpy(&http, "http", 4);
    // Setting bit 5 folds exactly 'H','T','P' onto 'h','t','p' and nothing else onto them.
    return (word | 0x20202020u) == http;
}

class Output {
public:
    explicit Output(std::string& out) : out_(out) {}

    // Makes room for `bytes` more from the cursor on; returns the cursor.
    char* reserve(char* cursor, size_t bytes) {
        const size_t used = static_cast<size_t>(cursor - out_.data());
        if (out_.size() - used < bytes) {
            // Shrinking never touched the bytes past the end, so growing the same string again
            // costs only the part that is new.
            out_.resize(std::max(out_.size() + out_.size() / 2, used + bytes));
        }
        return out_.data() + used;
    }

    void finish(char* cursor) { out_.resize(static_cast<size_t>(cursor - out_.data())); }

private:
    std::string& out_;
};

} // namespace

void rewriteText(std::string_view raw, std::string_view linkPrefix, std::string& out) {
    const char* begin = raw.data();
    const void* nul = std::memchr(begin, '\0', raw.size());
    const char* end = nul ? static_cast<const char*>(nul) : begin + raw.size();
    const char* p = begin;

    Output output(out);
    const size_t hitRoom = linkPrefix.size() + kSlack;
    // Most text grows a little (LF-only line ends, links longer than "http://").
    const size_t length = static_cast<size_t>(end - begin);
    char* o = output.reserve(out.data(), length + length / 16 + hitRoom);

    while (p < end) {
#if defined(__SSE2__)
        const __m128i colon = _mm_set1_epi8(':');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        bool hit = false;
        while (end - p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, colon), _mm_cmpeq_epi8(block, cr)),
                             _mm_cmpeq_epi8(block, lf));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask != 0) {
                const int skip = __builtin_ctz(mask);
                p += skip;
                o += skip;
                hit = true;
                break;
            }
            p += 16;
            o += 16;
        }
        if (!hit)
#endif
        {
            while (p < end && *p != ':' && *p != '\r' && *p != '\n')
                *o++ = *p++;
            if (p == end) break;
        }

        // Room for the hit itself and for the rest of the input copied as it is.
        o = output.reserve(o, static_cast<size_t>(end - p) + hitRoom);
        const char c = *p;
        if (c == ':') {
            if (end - p >= 3 && p[1] == '/' && p[2] == '/' && isHttpBefore(p, begin)) {
                // The four letters before the colon were copied as they are; take them back.
                o -= 4;
                std::memcpy(o, linkPrefix.data(), linkPrefix.size());
                o += linkPrefix.size();
                p += 3;
            } else {
                *o++ = ':';
                ++p;
            }
        } else {
            *o++ = '\r';
            *o++ = '\n';
            ++p;
            if (c == '\r' && p < end && *p == '\n') ++p;
        }
    }
    // Every line ends with CR LF, the last one too; no text means no line.
    if (end != begin && end[-1] != '\n' && end[-1] != '\r') {
        o = output.reserve(o, 2);
        *o++ = '\r';
        *o++ = '\n';
    }
    output.finish(o);
}

std::string rewriteText(std::string_view raw, std::string_view linkPrefix) {
    std::string out;
    rewriteText(raw, linkPrefix, out);
    return out;
}

bool rewriteLinks(std::string& body, std::string_view fileType, std::string_view linkPrefix) {
    if (fileType.find("text") == std::string_view::npos) return false;
    // Re-joining lines never makes or breaks an "http://", so the test can run on the fetched
    // bytes up to the first NUL.
    const void* nul = std::memchr(body.data(), '\0', body.size());
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - body.data()) : body.size();
    if (!memmem(body.data(), length, "http://", 7)) return false;
    std::string rewritten;
    rewriteText(body, linkPrefix, rewritten);
    body = std::move(rewritten);
    return true;
}

} // namespace tkv
