// Report view benchmark: the widget's share of an append. Rows are appended one at a time to a
// shown report view (offscreen); at about 1,000, 10,000 and 100,000 rows it prints the median
// cost of one append followed by the event-loop pass that repaints the view (refresh, busy
// pointer, scrolling the new row into view, painting header, lines and footer), in "List" and
// in "By Domain/Directory".
#include "report/report_table.h"
#include "report/report_view.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace tkv;

namespace {

ReportRow makeRow(std::mt19937& rng) {
    static const char* types[] = {"text/html", "image/png", "image/jpeg",
                                  "text/css",  "image/gif", "application/javascript",
                                  "font/woff2"};
    ReportRow r;
    r.domain = "www.site" + std::to_string(rng() % 40) + ".com";
    r.dir = "/assets/section" + std::to_string(rng() % 25) + "/";
    r.file = "item" + std::to_string(rng() % 4000) + ".png";
    r.size = static_cast<int64_t>(rng() % 3000000);
    r.time = static_cast<double>(rng() % 20000) / 1000.0;
    r.FileType = types[rng() % 7];
    return r;
}

void run(const char* viewName) {
    MemRep table;
    table.Open();
    OvcDbReportView1 view(table);
    view.setOnDrawViewFieldEx(&OvcDbReportView1DrawViewFieldEx);
    view.resize(660, 300);
    view.show();
    view.setActiveView(QString::fromLatin1(viewName));
    QApplication::processEvents();

    std::mt19937 rng(2026);
    constexpr int kSamples = 200;
    for (int target : {1000, 10000, 100000}) {
        while (table.rowCount() < target - kSamples)
            table.appendRow(makeRow(rng));
        QApplication::processEvents();
        std::vector<double> refresh, repaint;
        for (int i = 0; i < kSamples; ++i) {
            const ReportRow row = makeRow(rng);
            const auto t0 = std::chrono::steady_clock::now();
            table.appendRow(row);
            const auto t1 = std::chrono::steady_clock::now();
            QApplication::processEvents();
            const auto t2 = std::chrono::steady_clock::now();
            refresh.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            repaint.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        auto median = [](std::vector<double>& v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        std::printf("%-22s %7d rows: median %.3f ms append and refresh, %.3f ms repaint\n",
                    viewName, table.rowCount(), median(refresh), median(repaint));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run("List");
    run("By_Domain_Directory");
    return 0;
}
