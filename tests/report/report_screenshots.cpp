// Not a test: renders the report view offscreen in each of its four views with a realistic
// page load and saves the pictures shown in the README. Run it by hand:
//   TKV_SCREENSHOT_DIR=docs build/tests/report_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'
#include "report/report_table.h"
#include "report/report_view.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// One page of a small shop's website with its third-party files, as the gateway reports it.
std::vector<ReportRow> samplePageLoad() {
    // Each row gives domain, directory, file, size in bytes, time in seconds and file type, in
    // that order; several hosts with repeated directories and types give each grouped view a
    // number of groups and subgroups to show.
    return {
        {"www.shop-example.com", "/", "index.html", 18342, 1.214, "text/html"},
        {"www.shop-example.com", "/css/", "main.css", 24710, 1.633, "text/css"},
        {"www.shop-example.com", "/css/", "print.css", 2210, 0.152, "text/css"},
        {"www.shop-example.com", "/js/", "app.js", 88214, 5.881, "application/javascript"},
        {"www.shop-example.com", "/js/", "vendor.bundle.min.js", 241033, 16.069,
         "application/javascript"},
        {"www.shop-example.com", "/images/", "logo.svg", 3402, 0.227, "image/svg+xml"},
        {"www.shop-example.com", "/images/", "hero-banner-summer-collection.jpg", 184220, 12.281,
         "image/jpeg"},
        {"www.shop-example.com", "/images/products/", "shoe-red-01.jpg", 42118, 2.808,
         "image/jpeg"},
        {"www.shop-example.com", "/images/products/", "shoe-blue-02.jpg", 39870, 2.658,
         "image/jpeg"},
        {"www.shop-example.com", "/images/products/", "bag-leather-03.jpg", 51204, 3.414,
         "image/jpeg"},
        {"www.shop-example.com", "/images/products/", "hat-straw-04.jpg", 28811, 1.921,
         "image/jpeg"},
        {"www.shop-example.com", "/images/icons/", "cart.png", 1204, 0.08, "image/png"},
        {"www.shop-example.com", "/images/icons/", "search.png", 988, 0.066, "image/png"},
        {"www.shop-example.com", "/images/icons/", "user.png", 1102, 0.073, "image/png"},
        {"www.shop-example.com", "/", "favicon.ico", 5430, 0.362, "image/x-icon"},
        {"cdn.shop-example.com", "/fonts/", "OpenSans-Regular.woff2", 63412, 4.227, "font/woff2"},
        {"cdn.shop-example.com", "/fonts/", "OpenSans-Bold.woff2", 64880, 4.325, "font/woff2"},
        {"cdn.shop-example.com", "/media/video/", "teaser-poster.webp", 36110, 2.407, "image/webp"},
        {"cdn.shop-example.com", "/static/", "polyfills.js", 12490, 0.833,
         "application/javascript"},
        {"fonts.googleapis.com", "/", "css2", 1688, 0.5, "text/css"},
        {"fonts.gstatic.com", "/s/roboto/v30/", "KFOmCnqEu92Fr1Mu4mxK.woff2", 15744, 1.05,
         "font/woff2"},
        {"fonts.gstatic.com", "/s/roboto/v30/", "KFOlCnqEu92Fr1MmWUlfBBc4.woff2", 15860, 1.057,
         "font/woff2"},
        {"www.google-analytics.com", "/", "analytics.js", 49630, 3.309, "application/javascript"},
        {"www.google-analytics.com", "/", "collect", 35, 0.091, "image/gif"},
        {"www.shop-example.com", "/api/", "cart.json", 412, 0.129, "application/json"},
        {"www.shop-example.com", "/api/", "recommendations.json", 7320, 0.488, "application/json"},
        {"www.shop-example.com", "/images/products/", "scarf-wool-05.jpg", 33409, 2.227,
         "image/jpeg"},
        {"www.shop-example.com", "/images/products/", "gloves-06.jpg", 30012, 2.001, "image/jpeg"},
        {"cdn.shop-example.com", "/static/", "chat-widget.js", 57203, 3.814,
         "application/javascript"},
        {"cdn.shop-example.com", "/static/", "chat-widget.css", 8120, 0.541, "text/css"},
        {"www.shop-example.com", "/", "robots.txt", 214, 0.071, "text/plain"},
        {"www.shop-example.com", "/images/", "newsletter-bg.png", 96311, 6.421, "image/png"},
    };
}

void shoot(const char* viewName, const char* fileName, const QString& dir) {
    // Each picture gets a fresh table holding only the sample rows; Open comes first because a
    // closed table drops appended rows.
    MemRep table;
    table.Open();
    OvcDbReportView1 view(table);
    // Installs OvcDbReportView1DrawViewFieldEx as the view's field-drawing callback before any row
    // arrives.
    view.setOnDrawViewFieldEx(&OvcDbReportView1DrawViewFieldEx);
    // A fixed size of 660 by 300 makes all four pictures the same size.
    view.resize(660, 300);
    // The view is chosen before the rows are added, so each row goes through the per-append path
    // as it would live: the groups of the last row end up expanded and that row current.
    view.setActiveView(QString::fromLatin1(viewName));
    for (const ReportRow& row : samplePageLoad())
        table.appendRow(row);
    view.show();
    // Focus and one round of events let the window lay out and paint before grab copies it.
    view.setFocus();
    QApplication::processEvents();
    const QPixmap shot = view.grab();
    // An ASSERT in a void helper returns only from shoot, so a failed picture is reported and the
    // remaining views are still shot.
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QDir(dir).filePath(QString::fromLatin1(fileName))));
}

// The DISABLED_ prefix makes gtest skip this test unless --gtest_also_run_disabled_tests is given.
TEST(ReportScreenshots, DISABLED_Screenshots) {
    // Without the variable the pictures go to "docs", relative to the working directory.
    const QString dir = qEnvironmentVariable("TKV_SCREENSHOT_DIR", QStringLiteral("docs"));
    QDir().mkpath(dir);
    // The view names must match the model's view names exactly, "By_Fille_Type" included, since an
    // unknown name makes setActiveView throw ReportViewError.
    shoot("List", "report-list.png", dir);
    shoot("By_Domain", "report-by-domain.png", dir);
    shoot("By_Domain_Directory", "report-by-domain-directory.png", dir);
    shoot("By_Fille_Type", "report-by-file-type.png", dir);
}

} // namespace
} // namespace tkv
