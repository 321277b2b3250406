// The MIME table.
#include "gateway/mime_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace tkv {

namespace {

// Types the report shows for common web files, the same on every machine; the system's list
// fills in the rest.
constexpr std::pair<const char*, const char*> kBuiltIn[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".shtml", "text/html"},
    {".css", "text/css"},
    {".js", "application/x-javascript"},
    {".txt", "text/plain"},
    {".xml", "text/xml"},
    {".json", "application/json"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".png", "image/png"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".swf", "application/x-shockwave-flash"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
};

// The lambda takes unsigned char so that bytes above 127 are valid input to std::tolower.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

// The built-in list goes in first, and emplace never replaces an existing key, so these types win
// over the system file's for the same extension.
MimeTable::MimeTable(const std::string& systemFile) {
    for (const auto& [ext, type] : kBuiltIn)
        byExtension_.emplace(ext, type);
    // An unreadable or missing file is skipped silently, and the table then holds only the
    // built-in list.
    std::ifstream in(systemFile);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        addMimeTypesText(text.str());
    }
}

void MimeTable::addMimeTypesText(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // A line without '#' stays whole, since find returns npos.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type, ext;
        // Blank and comment-only lines have no type word and are skipped.
        if (!(words >> type)) continue;
        // Each extension is stored lower-cased with a dot, so "text/plain TXT" maps ".txt".
        while (words >> ext)
            byExtension_.emplace("." + lower(ext), type);
    }
}

std::string MimeTable::typeOf(std::string_view fileName) const {
    // The directory part is dropped first, so "/srv/a.b/readme" has no extension and gets
    // kDefaultType.
    const auto slash = fileName.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // Only the last dot counts: "x.tar.GZ" looks up ".gz".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return kDefaultType;
    const auto found = byExtension_.find(lower(name.substr(dot)));
    return found == byExtension_.end() ? kDefaultType : found->second;
}

} // namespace tkv
