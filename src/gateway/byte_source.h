// Readable, seekable byte sources for the paced writer: a file or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tkv {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    virtual int64_t position() const = 0;
    virtual void seek(int64_t position) = 0;
    // Reads up to `count` bytes; 0 means nothing is left to read.
    virtual size_t read(char* into, size_t count) = 0;
};

// A view on bytes the caller keeps alive for the whole send.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    int64_t position() const override { return position_; }
    void seek(int64_t position) override;
    size_t read(char* into, size_t count) override;

private:
    std::string_view bytes_;
    int64_t position_ = 0;
};

// A file opened read-only for one send; closed on destruction.
class FileSource final : public ByteSource {
public:
    // Throws std::system_error naming the file when it cannot be opened.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int64_t size() const override;
    int64_t position() const override { return position_; }
    void seek(int64_t position) override { position_ = position; }
    size_t read(char* into, size_t count) override;

private:
    int fd_ = -1;
    std::string path_;
    int64_t position_ = 0;
};

} // namespace tkv
