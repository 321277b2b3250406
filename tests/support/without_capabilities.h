// Lets a test running as root see what an ordinary user sees: drops the named capabilities from
// the calling thread's effective set for the guard's lifetime. Threads started meanwhile inherit
// the reduced set, so a server started inside the guard runs without them too.
#pragma once

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tkv::test {

class WithoutCapabilities {
public:
    explicit WithoutCapabilities(std::initializer_list<int> capabilities) {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : capabilities)
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutCapabilities() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;

    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

} // namespace tkv::test
