// URL split and row values.
#include "gateway/url_split.h"

#include <cfenv>
#include <cmath>

namespace tkv {

UrlParts splitUrl(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : url.substr(slash + 1);
    if (const auto at = authority.find('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    UrlParts parts;
    parts.domain = std::string(authority.substr(0, authority.find(':')));
    auto mark = rest.find('?');
    // With no "?" the first "=" is taken as the start of the query, so the path "a/b=c/d" gives
    // dir "/a/" and file "b".
    if (mark == std::string_view::npos) mark = rest.find('=');
    const std::string_view beforeMark = rest.substr(0, mark);
    const auto lastSlash = beforeMark.rfind('/');
    // With no slash before the mark the whole text is the file and dir is "/". A URL with no path
    // at all gives dir "/" and an empty file.
    if (lastSlash == std::string_view::npos) {
        parts.dir = "/";
        parts.file = std::string(beforeMark);
    } else {
        parts.dir = "/" + std::string(beforeMark.substr(0, lastSlash + 1));
        parts.file = std::string(beforeMark.substr(lastSlash + 1));
    }
    // A "#" fragment is cut from the file name only: "x.html#top" gives "x.html".
    parts.file = parts.file.substr(0, parts.file.find('#'));
    return parts;
}

std::string fileTypeOf(std::string_view mimeType) {
    std::string_view type = mimeType.substr(0, mimeType.find(';'));
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!type.empty() && blank(type.front()))
        type.remove_prefix(1);
    while (!type.empty() && blank(type.back()))
        type.remove_suffix(1);
    return std::string(type);
}

// Only this one rounding uses to-nearest, where a product exactly halfway, such as 2.5 ms, becomes
// 2. The caller's rounding mode is put back afterwards so that other floating-point code keeps its
// mode.
double roundToMilliseconds(double seconds) {
    // nearbyint follows the current rounding mode, which is to-nearest-even unless changed.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double ms = std::nearbyint(seconds * 1000.0);
    std::fesetround(saved);
    return ms / 1000.0;
}

// LocalBase is used as given, with nothing trimmed or checked.
std::string localAddress(const GatewaySettings& settings) {
    return settings.LocalBase + ":" + std::to_string(settings.ServerPort);
}

} // namespace tkv
