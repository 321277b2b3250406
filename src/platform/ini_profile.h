// Reading values from an INI file the way the profile functions do: section and key names
// match without regard to case, and every value is read from the file on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tkv {

class IniProfile {
public:
    explicit IniProfile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value with surrounding blanks (and one pair of matching quotes) removed, or
    // nothing when the file, section or key is missing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else (empty included) gives `fallback`.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // An integer, 0 meaning false; text that is no number gives `fallback`.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

private:
    std::string path_;
};

// The integer rule of readInteger on a bare text.
std::optional<int32_t> parseProfileInteger(std::string_view text);

} // namespace tkv
