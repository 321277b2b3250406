// The process-wide speed restriction.
#include "gateway/speed_table.h"

namespace tkv {

std::atomic<bool> ThrottleEnabled{false};
std::atomic<int32_t> ThrottleRate{0};

void applySpeedEntry(int index) {
    if (index < 0 || index >= static_cast<int>(kSpeedEntries.size())) index = 0;
    const SpeedEntry& entry = kSpeedEntries[static_cast<size_t>(index)];
    // The rate goes first so that a transfer seeing the flag on never pairs it with a stale
    // rate from before this call.
    if (entry.enabled) ThrottleRate.store(entry.rate);
    ThrottleEnabled.store(entry.enabled);
}

} // namespace tkv
