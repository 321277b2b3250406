// Link rewriting of fetched text bodies: every absolute http:// link is turned into a link back
// through the gateway, so the browser keeps loading the remote site at the simulated speed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tkv {

// Growable byte buffer for rewritten bodies. Unlike std::string it neither zero-fills nor copies
// when it grows (realloc can move the pages of a large block), which matters for bodies of tens
// of megabytes.
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

    // Makes the capacity at least `capacity` bytes, keeping the contents; returns the storage.
    // Throws std::bad_alloc.
    char* grow(size_t capacity);
    size_t capacity() const { return capacity_; }
    void setSize(size_t size) { size_ = size; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The body as text: cut at its first NUL byte, its lines (ending at CR LF, a lone CR or a lone
// LF) joined again with CR LF after every line, the last one included, and every "http://" in
// any letter case replaced by `linkPrefix`. Writes into `out`, reusing its storage.
void rewriteText(std::string_view raw, std::string_view linkPrefix, TextBuffer& out);
std::string rewriteText(std::string_view raw, std::string_view linkPrefix);

// Whether a fetched body is rewritten: its text (up to the first NUL) holds "http://" in lower
// case and `fileType` holds "text". Otherwise the fetched bytes go out as they are.
bool needsRewrite(std::string_view body, std::string_view fileType);

// needsRewrite, then rewriteText into `out`; returns whether `out` now holds the body to send.
bool rewriteLinks(std::string_view body, std::string_view fileType, std::string_view linkPrefix,
                  TextBuffer& out);

} // namespace tkv
