// Link rewriting of fetched text bodies: every absolute http:// link is turned into a link back
// through the gateway, so the browser keeps loading the remote site at the simulated speed.
#pragma once

#include <string>
#include <string_view>

namespace tkv {

// The body as text: cut at its first NUL byte, its lines (ending at CR LF, a lone CR or a lone
// LF) joined again with CR LF after every line, the last one included, and every "http://" in
// any letter case replaced by `linkPrefix`. Writes into `out`, reusing its storage.
void rewriteText(std::string_view raw, std::string_view linkPrefix, std::string& out);
std::string rewriteText(std::string_view raw, std::string_view linkPrefix);

// Rewrites `body` in place when its text (up to the first NUL) holds "http://" in lower case and
// `fileType` holds "text"; otherwise leaves the fetched bytes untouched. Returns whether it did.
bool rewriteLinks(std::string& body, std::string_view fileType, std::string_view linkPrefix);

} // namespace tkv
