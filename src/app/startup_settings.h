// The settings the gateway needs at start-up, read from the "SETINGS" section of tkv.ini next
// to the executable.
#pragma once

#include <cstdint>
#include <string>

namespace tkv {

struct StartupSettings {
    std::string webRoot;      // "webRoot", unchanged
    std::string dirRoot;      // "dirRoot"
    int32_t port = 81;        // "Port"
    int speed = 0;            // "Speed", 0 ("Unlimited") to 10; anything else reads as 0
    bool localServer = false; // "LocalServer"

    bool operator==(const StartupSettings&) const = default;
};

// `defaults` gives the values for missing keys and unusable numbers ("Port" and "LocalServer"
// default to the values held when reading starts).
StartupSettings readStartupSettings(const std::string& settingsPath,
                                    const StartupSettings& defaults = {});

// The directory of the running executable followed by "tkv.ini".
std::string settingsPathOfExecutable();

} // namespace tkv
