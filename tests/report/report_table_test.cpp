// Tests of the report table MemRep: fields, cutting, display texts, notifications, the
// hand-off from many threads and the hold.
#include "report/report_format.h"
#include "report/report_table.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace tkv {
namespace {

// Runs the event loop until `done` or the bound is reached.
template <typename Pred> bool pumpUntil(Pred done, int maxRounds = 100000) {
    // The loop stops as soon as done() holds; the last call tells the caller whether the bound ran
    // out first, so a test can fail instead of hanging.
    for (int i = 0; i < maxRounds && !done(); ++i)
        QCoreApplication::processEvents();
    return done();
}

class LocaleGuard {
public:
    // saved_ is set from the current default before the body changes it, and the destructor puts
    // it back, so a test's locale does not leak into later tests.
    explicit LocaleGuard(const QLocale& l) : saved_(QLocale()) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST(MemRep, FieldsInOrderWithObjectNamesAndLabels) {
    MemRep t;
    EXPECT_EQ(t.objectName(), "MemRep");
    const char* names[] = {"MemRepdomain", "MemRepdir",  "MemRepfile",
                           "MemRepsize",   "MemReptime", "MemRepFileType"};
    const char* labels[] = {"Domain", "Directory", "File", "Size (bytes)", "Time (s)", "File Type"};
    ASSERT_EQ(t.fieldCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.field(i)->objectName(), names[i]);
        EXPECT_EQ(t.field(i)->property("DisplayLabel").toString(), labels[i]);
        // Looking a field up by object name under the table yields the same object as field(i),
        // which is what lets a label be set by name.
        EXPECT_EQ(t.findChild<QObject*>(names[i]), t.field(i));
    }
    // A language file sets the label by property name; readers see a field-layout change.
    QSignalSpy layout(&t, &MemRep::fieldLayoutChanged);
    // Setting the label through the generic property must act like setDisplayLabel, and it signals
    // the layout change exactly once.
    t.findChild<QObject*>("MemRepfile")->setProperty("DisplayLabel", "Datei");
    EXPECT_EQ(t.field(fldFile)->DisplayLabel(), "Datei");
    EXPECT_EQ(layout.count(), 1);
}

TEST(MemRep, TextsCutToTheirWidthsAndEmptyTextsKept) {
    MemRep t;
    t.Open();
    // Sixty two-byte characters make 120 bytes; cutting the domain to 50 must count characters,
    // giving 50 "é" with no pair split.
    const std::string e60 = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xC3\xA9"; // "é": two bytes, one character
        return s;
    }();
    // Each text is longer than its field: 60 d's are cut to 50, 150 p's and 150 f's to 100, and 40
    // t's to 30.
    t.appendRow({std::string(60, 'd'), std::string(150, 'p'), std::string(150, 'f'), 1, 0,
                 std::string(40, 't')});
    t.appendRow({e60, "", "x", 2, 0, ""});
    EXPECT_EQ(t.text(0, fldDomain), QString(50, 'd'));
    EXPECT_EQ(t.text(0, fldDir), QString(100, 'p'));
    EXPECT_EQ(t.text(0, fldFile), QString(100, 'f'));
    EXPECT_EQ(t.text(0, fldFileType), QString(30, 't'));
    EXPECT_EQ(t.text(1, fldDomain), QString(50, QChar(0xE9)));
    EXPECT_EQ(t.rowAt(1).dir, "");
    // isNull and isEmpty differ for QString: an empty directory must read as an empty value, not
    // as a null (missing) one.
    EXPECT_FALSE(t.text(1, fldDir).isNull()); // an empty value, not a missing one
}

TEST(MemRep, DisplayTexts) {
    LocaleGuard point(QLocale::c());
    struct Case {
        double time;
        const char* text;
    };
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so "0.3" shows the time is printed with fewer
    // than the full seventeen digits; whole values such as 2 drop the decimal point.
    for (const Case& c : {Case{0, "0"}, Case{1.5, "1.5"}, Case{2, "2"}, Case{0.001, "0.001"},
                          Case{1234567.125, "1234567.125"}, Case{0.1 + 0.2, "0.3"}})
        EXPECT_EQ(formatTimeText(c.time), c.text) << c.time;
    EXPECT_EQ(formatSizeText(0), "0");
    // Negative sizes and sizes beyond 32 bits are printed plainly, with no grouping.
    EXPECT_EQ(formatSizeText(-42), "-42");
    EXPECT_EQ(formatSizeText(5000000000LL), "5000000000");

    MemRep t;
    t.Open();
    // 3000000000 is above 2147483647, so a 32-bit signed int would turn it negative.
    t.appendRow({"a", "/", "f", 3000000000LL, 1.5, "text/html"}); // over 2 GiB stays positive
    EXPECT_EQ(t.displayText(0, fldSize), "3000000000");
    EXPECT_EQ(t.displayText(0, fldTime), "1.5");
}

TEST(MemRep, TimeUsesTheLocaleDecimalSeparatorWithoutGrouping) {
    LocaleGuard comma(QLocale(QLocale::German, QLocale::Germany));
    MemRep t;
    t.Open();
    t.appendRow({"a", "/", "f", 1, 1.5, ""});
    t.appendRow({"a", "/", "g", 1, 1234.25, ""});
    t.appendRow({"a", "/", "h", 1, 2, ""});
    EXPECT_EQ(t.displayText(0, fldTime), "1,5");
    // The German locale would group thousands with "."; 1234.25 must give "1234,25", with the
    // comma and no grouping.
    EXPECT_EQ(t.displayText(1, fldTime), "1234,25");
    EXPECT_EQ(t.displayText(2, fldTime), "2");
}

TEST(MemRep, AppendAndClearNotifyAndClosedTableDrops) {
    MemRep t;
    QSignalSpy appended(&t, &MemRep::rowAppended);
    QSignalSpy changed(&t, &MemRep::changed);
    QSignalSpy cleared(&t, &MemRep::cleared);
    // Before Open the row is dropped with no signal at all.
    t.appendRow({"a", "/", "f", 1, 0, ""}); // closed: dropped
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(changed.count(), 0);

    t.Open();
    t.appendRow({"a", "/", "f", 1, 0, ""});
    t.appendRow({"b", "/", "g", 2, 0, ""});
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.currentRow(), 1);
    ASSERT_EQ(appended.count(), 2);
    // rowAppended carries the new row's index, 1 for the second row.
    EXPECT_EQ(appended.at(1).at(0).toInt(), 1);
    EXPECT_EQ(changed.count(), 2);

    t.ClearReportRows();
    // Both clears signal, so the counts are two cleared and four changed: two from the appends,
    // two from the clears.
    t.ClearReportRows(); // an empty table still notifies
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.currentRow(), -1);
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_EQ(changed.count(), 4);

    // After a clear the next row is row 0 again.
    t.appendRow({"c", "/", "h", 3, 0, ""}); // afresh after a clear
    EXPECT_EQ(t.rowAt(0), (ReportRow{"c", "/", "h", 3, 0, ""}));

    t.Close();
    // AddReportRow hands the row over through the event loop rather than appending at once; after
    // Close the drained row is dropped, so the count stays at one.
    t.AddReportRow("d", "/", "i", 4, 0, "");
    pumpUntil([&] { return t.pendingRowCount() == 0; });
    EXPECT_EQ(t.rowCount(), 1);
}

TEST(MemRep, EightThreadsHandOverTenThousandRowsEachNoneLostOrMixed) {
    MemRep t;
    t.Open();
    constexpr int threads = 8, perThread = 10000;
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([&t, k] {
            const std::string tag = "t" + std::to_string(k);
            for (int n = 0; n < perThread; ++n)
                t.AddReportRow(tag, "/" + tag + "/", tag + "-" + std::to_string(n), n, n / 1000.0,
                               "type/" + tag);
        });
    for (auto& w : workers)
        w.join();
    // Rows only reach the table while this thread processes events, so the joins alone do not fill
    // it.
    ASSERT_TRUE(pumpUntil([&] { return t.rowCount() == threads * perThread; }));
    EXPECT_EQ(t.pendingRowCount(), 0u);

    std::vector<int> next(threads, 0);
    // next[k] counts the rows seen so far from thread k, which checks both their order and that
    // none is lost.
    for (int r = 0; r < t.rowCount(); ++r) {
        const ReportRow row = t.rowAt(r);
        ASSERT_EQ(row.domain.substr(0, 1), "t");
        const int k = std::stoi(row.domain.substr(1));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, threads);
        // Each thread's rows arrive in its order, and every field of a row is its own.
        const int n = next[k]++;
        const std::string tag = row.domain;
        ASSERT_EQ(row, (ReportRow{tag, "/" + tag + "/", tag + "-" + std::to_string(n), n,
                                  n / 1000.0, "type/" + tag}))
            << "row " << r;
    }
    for (int k = 0; k < threads; ++k)
        EXPECT_EQ(next[k], perThread);
}

TEST(MemRep, RowsHandedOverDuringAHoldWaitAndFollowInOrder) {
    MemRep t;
    t.Open();
    t.AddReportRow("a", "/", "before", 1, 0, "");
    ASSERT_TRUE(pumpUntil([&] { return t.rowCount() == 1; }));
    {
        MemRep::Hold hold(t);
        for (int i = 0; i < 3; ++i)
            t.AddReportRow("a", "/", "held" + std::to_string(i), i, 0, "");
        // A modal window runs its own event loop meanwhile: nothing may be appended.
        QEventLoop modal;
        QTimer::singleShot(50, &modal, &QEventLoop::quit);
        // The nested loop runs for 50 ms, yet the held rows stay pending: three waiting, still one
        // in the table.
        modal.exec();
        EXPECT_EQ(t.rowCount(), 1);
        EXPECT_EQ(t.pendingRowCount(), 3u);
        {
            // Ending the inner hold does not release the table while the outer one is still held,
            // so events appended nothing.
            MemRep::Hold nested(t); // export inside a preview, say
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(t.rowCount(), 1);
    }
    // Once the outer hold ends, the held rows come in the order they were handed over, followed by
    // the new one.
    t.AddReportRow("a", "/", "after", 9, 0, "");
    ASSERT_TRUE(pumpUntil([&] { return t.rowCount() == 5; }));
    const char* order[] = {"before", "held0", "held1", "held2", "after"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(t.rowAt(r).file, order[r]);
    // The current row is the last one appended, index 4.
    EXPECT_EQ(t.currentRow(), 4);
}

} // namespace
} // namespace tkv
