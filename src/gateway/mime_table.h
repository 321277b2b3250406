// Extension-to-MIME-type table: a built-in list of web types, then the types the system
// registers in /etc/mime.types.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tkv {

class MimeTable {
public:
    static constexpr const char* kDefaultType = "application/octet-stream";

    // The built-in list plus `systemFile` (skipped when it cannot be read).
    explicit MimeTable(const std::string& systemFile = "/etc/mime.types");

    // The type for a file name or path, by its lower-cased extension with the dot.
    std::string typeOf(std::string_view fileName) const;
    // Adds the lines of a mime.types text ("type ext ext ..."; "#" starts a comment). An
    // extension already known keeps its type.
    void addMimeTypesText(std::string_view text);

private:
    std::unordered_map<std::string, std::string> byExtension_;
};

} // namespace tkv
