// INI reading.
#include "platform/ini_profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace tkv {

namespace {

// Spaces, tabs and line ends are removed, so a file with CRLF line ends reads like one with LF.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Byte-wise comparison through tolower: the lengths must match, and only letters that tolower
// folds count as equal.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// The file is opened and scanned again on every call. The first matching key wins, so a later
// duplicate is never reached. inSection is worked out afresh at each header, so a section that
// appears twice is searched in both places, and a header without "]" matches no section. Lines
// starting with ";" and key lines without "=" are skipped.
std::optional<std::string> IniProfile::read(std::string_view section, std::string_view key) const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            inSection = close != std::string_view::npos &&
                        sameName(trim(text.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || !sameName(trim(text.substr(0, equals)), key))
            continue;
        std::string_view value = trim(text.substr(equals + 1));
        // Quotes are stripped only when both ends hold the same quote character: "\"a\"" gives a,
        // while "\"a'" stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string IniProfile::readString(std::string_view section, std::string_view key,
                                   std::string_view fallback) const {
    auto value = read(section, key);
    return value ? *value : std::string(fallback);
}

// Hex needs one to eight digits after the prefix and is read as unsigned 32-bit, then taken as
// signed. "0x" alone goes to the decimal path and fails at the "x". Decimal text must be all
// digits apart from a sign, and it fails when the value does not fit in int32_t.
std::optional<int32_t> parseProfileInteger(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        uint32_t value = 0;
        if (digits.size() > 8) return std::nullopt;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return static_cast<int32_t>(value); // 0xFFFFFFFF is -1, as a 32-bit reader sees it
    }
    // from_chars does not accept a leading "+", so it is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int32_t IniProfile::readInteger(std::string_view section, std::string_view key,
                                int32_t fallback) const {
    const auto value = read(section, key);
    if (!value) return fallback;
    return parseProfileInteger(*value).value_or(fallback);
}

bool IniProfile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    // The fallback goes in as 1 or 0, so text that is no number gives the fallback back. Any
    // nonzero value, such as -1 or 0xFFFFFFFF, gives true.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

} // namespace tkv
