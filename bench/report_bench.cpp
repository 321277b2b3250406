// Report benchmark: appends rows one at a time with the view's full refresh after each (the
// model's work per append, no painting) in "List" and "By Domain/Directory", and prints the
// median cost per append around 1,000, 10,000 and 100,000 rows; then the resident memory per
// row with 1,000,000 rows held by the table and the view model.
#include "report/report_table.h"
#include "report/report_view_model.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

using namespace tkv;

namespace {

// Rows that look like a day of page loads: a few dozen sites, a few hundred directories,
// many repeated file names, sizes up to a few megabytes, whole milliseconds.
class RowMaker {
public:
    explicit RowMaker(bool distinctFiles = false) : distinctFiles_(distinctFiles) {}
    ReportRow next() {
        const int site = static_cast<int>(pick(40));
        const int dir = static_cast<int>(pick(25));
        const int file = static_cast<int>(pick(4000));
        static const char* types[] = {"text/html",  "image/png",    "image/jpeg",
                                      "text/css",   "image/gif",    "application/javascript",
                                      "font/woff2", "image/svg+xml"};
        ReportRow r;
        r.domain = (site % 7 == 0 ? "WWW.Site" : "www.site") + std::to_string(site) + ".com";
        r.dir = "/assets/section" + std::to_string(dir) + "/";
        r.file = "item" + std::to_string(distinctFiles_ ? ++serial_ : file) +
                 (file % 3 ? ".png" : ".html");
        r.size = static_cast<int64_t>(rng_() % 3000000);
        r.time = static_cast<double>(rng_() % 20000) / 1000.0;
        r.FileType = types[rng_() % 8];
        return r;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    std::mt19937 rng_{2026};
    bool distinctFiles_;
    long serial_ = 0;
};

long vmRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// One append as the screen sees it: the table appends and notifies, the model refreshes, and
// the widget asks for what it needs to scroll the new current line into view and paint.
volatile int sink = 0;
void appendLikeTheScreen(MemRep& table, ReportViewModel& model, const ReportRow& row) {
    table.appendRow(row);
    const int count = model.lineCount();
    const int current = model.currentLine().value_or(0);
    const int first = std::max(0, std::min(current - 20, count - 40));
    int chars = 0;
    for (const ReportLine& l : model.lines(first, 40))
        for (int c = 0; c < model.columnCount(); ++c)
            chars += model.cellText(l, c).size();
    sink = sink + chars + count;
}

void timeView(const QString& view) {
    MemRep table;
    table.Open();
    ReportViewModel model(table);
    model.setActiveView(view);
    RowMaker maker;
    const int marks[] = {1000, 10000, 100000};
    const int window = 500; // appends timed on either side of each mark
    std::vector<double> us;
    std::printf("%-22s", view.toUtf8().constData());
    std::vector<double> medians;
    for (int n = 0; n < 100000 + window; ++n) {
        const ReportRow row = maker.next();
        const auto t0 = std::chrono::steady_clock::now();
        appendLikeTheScreen(table, model, row);
        const auto t1 = std::chrono::steady_clock::now();
        for (int mark : marks)
            if (n >= mark - window && n < mark + window)
                us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        for (int mark : marks)
            if (n == mark + window - 1) {
                std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
                medians.push_back(us[us.size() / 2]);
                std::printf("  %7d rows: %7.2f us", mark, us[us.size() / 2]);
                us.clear();
            }
    }
    std::printf("   (100k / 1k: %.2fx)\n", medians[2] / medians[0]);
}

void memoryPerRow(const QString& view, bool distinctFiles) {
    malloc_trim(0);
    const long before = vmRssKiB();
    {
        MemRep table;
        table.Open();
        ReportViewModel model(table);
        model.setActiveView(view);
        RowMaker maker(distinctFiles);
        constexpr int rows = 1000000;
        for (int n = 0; n < rows; ++n)
            table.appendRow(maker.next());
        sink = sink + model.lineCount();
        const long after = vmRssKiB();
        std::printf("%-22s %-22s %d rows: %.1f bytes per row (VmRSS %ld -> %ld KiB)\n",
                    view.toUtf8().constData(),
                    distinctFiles ? "every file distinct" : "repeated file names", rows,
                    (after - before) * 1024.0 / rows, before, after);
    }
    malloc_trim(0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Memory, table and view model with the refresh after each append:\n");
    memoryPerRow("List", false);
    memoryPerRow("By_Domain_Directory", false);
    memoryPerRow("List", true);
    std::printf("\nMedian cost per append (append, refresh, current line, 40 lines' texts):\n");
    timeView("List");
    timeView("By_Domain_Directory");
    return 0;
}
