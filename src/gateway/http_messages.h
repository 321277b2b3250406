// What the request handler sees of a browser's request and how it builds the answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tkv {

class Connection;

struct RequestInfo {
    // Percent-decoded, "+" read as a space, "\" as "/", without the query.
    std::string path;
    // Upper case: "GET", "POST" or "HEAD".
    std::string method;
    // The body of a POST that has a Content-Length, "&", the query (either alone when the
    // other is empty); neither part is decoded.
    std::string params;
    // The query as sent (not decoded), without the "?".
    std::string query;
};

struct ResponseInfo {
    int responseNo = 200;
    std::string ContentType = "text/html";
    // Bytes of body announced; -1 means "the length of contentText".
    int64_t ContentLength = -1;
    // Body text the server writes, unpaced, after the handler returns.
    std::string contentText;
    // Set from the request's keep-alive wish before the handler runs; the handler may set it.
    bool closeConnection = false;

    bool headerWritten() const { return headerWritten_; }
    // Sends the status line and headers as one block (once). A 404 always closes.
    void WriteHeader(Connection& connection);

    static const char* reasonPhrase(int status);

private:
    bool headerWritten_ = false;
};

} // namespace tkv

namespace tkv {

// Builds the request fields from the request line's target and the body. `body` counts only
// when the request had a Content-Length.
RequestInfo makeRequestInfo(std::string_view method, std::string_view target, std::string_view body,
                            bool hasContentLength);

} // namespace tkv
