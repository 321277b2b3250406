// File and memory byte sources.
#include "gateway/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tkv {

void MemorySource::seek(int64_t position) {
    // Clamping keeps position_ within 0 to size(), so read's size() - position_ can never go
    // negative; on 10 bytes, seek(-5) gives 0 and seek(50) gives 10.
    position_ = std::clamp<int64_t>(position, 0, size());
}

size_t MemorySource::read(char* into, size_t count) {
    // At the end `left` is 0, so n is 0 and read returns 0, which is how the caller learns that
    // nothing is left.
    const auto left = static_cast<size_t>(size() - position_);
    const size_t n = std::min(count, left);
    std::memcpy(into, bytes_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
}

FileSource::FileSource(const std::string& path) : path_(path) {
    // O_CLOEXEC keeps the descriptor out of any child process the program starts.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(),
                                "Cannot open file \"" + path + "\"");
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t FileSource::size() const {
    // The size is asked of the open descriptor on each call, so a file that grows during a send
    // reports its new length.
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot read \"" + path_ + "\"");
    return static_cast<int64_t>(st.st_size);
}

size_t FileSource::read(char* into, size_t count) {
    for (;;) {
        // pread reads at position_ without moving the descriptor's own offset, which is why seek
        // only sets a field; an interrupted read is retried, and end of file returns 0.
        const ssize_t n = ::pread(fd_, into, count, static_cast<off_t>(position_));
        if (n >= 0) {
            position_ += n;
            return static_cast<size_t>(n);
        }
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot read \"" + path_ + "\"");
    }
}

} // namespace tkv
