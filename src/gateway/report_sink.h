// Where the gateway hands its report rows: one call per served file, from a worker thread.
// The report table implements it; it must return at once and never throw.
#pragma once

#include <cstdint>
#include <string>

namespace tkv {

struct ReportRow {
    std::string domain;
    std::string dir;
    std::string file;
    int64_t size = 0; // body bytes; 64-bit so that files over 2 GiB never wrap
    double time = 0;  // seconds, whole milliseconds
    std::string FileType;

    bool operator==(const ReportRow&) const = default;
};

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void AddReportRow(ReportRow row) = 0;
};

} // namespace tkv
