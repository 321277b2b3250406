// Start-up settings.
#include "app/startup_settings.h"

#include "platform/ini_profile.h"

#include <filesystem>

namespace tkv {

StartupSettings readStartupSettings(const std::string& settingsPath,
                                    const StartupSettings& defaults) {
    // webRoot and dirRoot default to empty text. Only "Port" and "LocalServer" take their defaults
    // from the argument.
    const IniProfile ini(settingsPath);
    StartupSettings s;
    s.webRoot = ini.readString("SETINGS", "webRoot", "");
    s.dirRoot = ini.readString("SETINGS", "dirRoot", "");
    s.port = ini.readInteger("SETINGS", "Port", defaults.port);
    const int32_t speed = ini.readInteger("SETINGS", "Speed", 0);
    // A speed outside 0..10 falls back to 0, so 11 or -1 both read as 0.
    s.speed = speed >= 0 && speed <= 10 ? speed : 0;
    s.localServer = ini.readBool("SETINGS", "LocalServer", defaults.localServer);
    return s;
}

std::string settingsPathOfExecutable() {
    std::error_code ec;
    // If /proc/self/exe cannot be read, ec is set and the file is looked for in the current
    // directory instead.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return (dir / "tkv.ini").string();
}

} // namespace tkv
