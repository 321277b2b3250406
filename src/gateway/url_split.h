// Splitting a URL into the domain, directory and file that a report row shows, and the other
// small values a row is made of.
#pragma once

#include "gateway/gateway_state.h"

#include <string>
#include <string_view>

namespace tkv {

struct UrlParts {
    std::string domain;
    std::string dir;
    std::string file;
    bool operator==(const UrlParts&) const = default;
};

UrlParts splitUrl(std::string_view url);

// A MIME type without its parameters: the text before the first ";", with surrounding spaces
// and control characters removed ("text/html; charset=utf-8" gives "text/html").
std::string fileTypeOf(std::string_view mimeType);

// Seconds rounded to whole milliseconds, halves to even.
double roundToMilliseconds(double seconds);

// The gateway's own address: LocalBase, ":" and ServerPort ("http://127.0.0.1:81").
std::string localAddress(const GatewaySettings& settings);

} // namespace tkv
