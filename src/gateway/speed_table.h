// The line speeds the user can pick and the process-wide restriction they set.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tkv {

struct SpeedEntry {
    const char* text;
    bool enabled; // false only for "Unlimited", which leaves the rate as it was
    int32_t rate; // bytes per second: line bits per second / 10, 1 Kbps = 1024 bits
};

inline constexpr std::array<SpeedEntry, 11> kSpeedEntries{{
    {"Unlimited", false, 0},
    {"256 Kbps", true, 26214},
    {"128 Kbps", true, 13107},
    {"64 Kbps", true, 6553},
    {"56 Kbps", true, 5734},
    {"33.6 Kbps", true, 3441},
    {"22.8 Kbps", true, 2335},
    {"14.4 Kbps", true, 1516}, // historically 1516, not the 1475 the rule would give
    {"9600 bps", true, 960},
    {"2400 bps", true, 240},
    {"1200 bps", true, 120},
}};

// Read by every paced transfer at each chunk; written only by applySpeedEntry.
extern std::atomic<bool> ThrottleEnabled;
extern std::atomic<int32_t> ThrottleRate;

// Sets the restriction from entry `index` of kSpeedEntries; indexes outside 0..10 act as 0.
void applySpeedEntry(int index);

} // namespace tkv
