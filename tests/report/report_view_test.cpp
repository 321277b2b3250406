// The report view widget driven offscreen with real mouse and key events: sorting by header,
// toggling groups, keys and type-ahead, resizing, fitting and moving columns, the refresh after
// appends, the drawing handler's bold and tool tips.
#include "report/report_table.h"
#include "report/report_view.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace tkv {
namespace {

class ReportViewTest : public ::testing::Test {
protected:
    // SetUp opens the table before the view paints or refreshes from it. It installs the program's
    // drawing handler and a clock that reads the fixture's now field, so tests move time by
    // changing now instead of waiting. The view is then sized and shown so that header and cell
    // rectangles have real geometry for the mouse events.
    void SetUp() override {
        table.Open();
        view.setOnDrawViewFieldEx(&OvcDbReportView1DrawViewFieldEx);
        // The lambda captures this and reads now at each call, so a later now += 1000 in a test is
        // what the view's next key press sees.
        view.setClock([this] { return now; });
        view.resize(660, 300);
        view.show();
    }

    // Appends one row through the table; the tests expect the view's model to have picked it up by
    // the next line. The type argument defaults to "text/html".
    void add(const char* domain, const char* dir, const char* file, int64_t size, double time,
             const char* type = "text/html") {
        table.appendRow(ReportRow{domain, dir, file, size, time, type});
    }

    ReportViewModel& model() { return view.model(); }

    // The texts of one column over the lines on screen, group lines as their key.
    QStringList column(int col) {
        QStringList out;
        for (int i = 0; i < model().lineCount(); ++i) {
            const ReportLine l = model().line(i);
            out << (l.isGroup() ? "[" + model().groupKeyText(l) + "]" : model().cellText(l, col));
        }
        return out;
    }

    // Returns the first group line on screen whose key text matches, or -1. A group inside a
    // collapsed parent is not on screen, so it is not found.
    int lineOfGroup(const QString& key) {
        for (int i = 0; i < model().lineCount(); ++i) {
            const ReportLine l = model().line(i);
            if (l.isGroup() && model().groupKeyText(l) == key) return i;
        }
        return -1;
    }

    // Returns the column's current index by header caption, or -1. Indices follow the current
    // column order and view, so tests look them up again after a view change.
    int columnNamed(const QString& caption) {
        for (int c = 0; c < model().columnCount(); ++c)
            if (model().headerText(c) == caption) return c;
        return -1;
    }

    void clickHeader(const QString& caption) {
        const int col = columnNamed(caption);
        // A fatal assertion in a helper returns only from the helper; the test body goes on
        // running after a failed lookup.
        ASSERT_GE(col, 0) << caption.toStdString();
        QTest::mouseClick(view.headerWidget(), Qt::LeftButton, {},
                          view.headerCellRect(col).center());
    }

    // x is left + width, one past QRect::right(), which is the boundary with the next column where
    // the divider is grabbed.
    QPoint dividerRightOf(int col) {
        const QRect cell = view.headerCellRect(col);
        return QPoint(cell.left() + cell.width(), cell.center().y());
    }

    // Walks from the bottom because collapsing a group removes its row lines below it. With lines
    // a.com 0, row 1, b.com 2, row 3, collapsing 2 first leaves a.com at 0. Going top-down would
    // move b.com to 1 and skip it.
    void collapseAll() {
        for (int i = model().lineCount() - 1; i >= 0; --i)
            if (model().line(i).isGroup()) model().collapseGroup(i);
    }

    void key(int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &press);
    }

    // table is declared before view, so it is built before the view that takes it in its
    // constructor and destroyed after it.
    MemRep table;
    OvcDbReportView1 view{table};
    // The starting clock value for type-ahead. The tests show a pause of 1000 still extends the
    // search and 1001 starts a new one.
    qint64 now = 100000;
};

TEST_F(ReportViewTest, HeaderClicksSortTheList) {
    add("b.com", "/", "2.html", 30, 0.2);
    add("a.com", "/", "1.html", 10, 0.1);
    add("c.com", "/", "3.html", 20, 0.3);
    // sortColumn is a signed, 1-based index: 1 means column 0 ascending, -1 means column 0
    // descending, and size + 1 means the size column ascending.
    ASSERT_EQ(model().sortColumn(), 1);
    EXPECT_EQ(column(0), QStringList({"a.com", "b.com", "c.com"}));

    clickHeader("Domain"); // the sort column: reversed
    EXPECT_EQ(model().sortColumn(), -1);
    EXPECT_EQ(column(0), QStringList({"c.com", "b.com", "a.com"}));

    // The first click on a new column sorts it ascending; a second click on the same column
    // reverses it.
    clickHeader("Size (bytes)"); // another column: ascending
    const int size = columnNamed("Size (bytes)");
    EXPECT_EQ(model().sortColumn(), size + 1);
    EXPECT_EQ(column(size), QStringList({"10", "20", "30"}));
    clickHeader("Size (bytes)");
    EXPECT_EQ(column(size), QStringList({"30", "20", "10"}));
}

// In a grouped view, a numeric column orders groups by their totals: small.com 5+7=12, mid.com 50,
// big.com 100+500=600. A text column orders them by key.
TEST_F(ReportViewTest, HeaderClicksSortGroupsByTotalOrKey) {
    view.setActiveView("By_Domain");
    add("big.com", "/", "b.html", 500, 1);
    add("small.com", "/", "z.html", 5, 1);
    add("big.com", "/", "a.html", 100, 1);
    add("small.com", "/", "y.html", 7, 1);
    add("mid.com", "/", "m.html", 50, 1);
    const int file = columnNamed("File");
    const int size = columnNamed("Size (bytes)");
    // linesFor(GroupMode::AllExpanded) lists every line as if all groups were open, so the order
    // check does not depend on which groups are collapsed.
    auto allExpanded = [&](int col) {
        QStringList out;
        for (const ReportLine& l : model().linesFor(GroupMode::AllExpanded))
            out << (l.isGroup() ? "[" + model().groupKeyText(l) + "]" : model().cellText(l, col));
        return out;
    };

    clickHeader("Size (bytes)"); // groups by total size, rows by size
    EXPECT_EQ(allExpanded(size),
              QStringList({"[small.com]", "5", "7", "[mid.com]", "50", "[big.com]", "100", "500"}));
    clickHeader("Size (bytes)");
    EXPECT_EQ(allExpanded(size),
              QStringList({"[big.com]", "500", "100", "[mid.com]", "50", "[small.com]", "7", "5"}));

    clickHeader("File"); // groups by their key, rows by file
    EXPECT_EQ(allExpanded(file), QStringList({"[big.com]", "a.html", "b.html", "[mid.com]",
                                              "m.html", "[small.com]", "y.html", "z.html"}));
    clickHeader("File");
    EXPECT_EQ(allExpanded(file), QStringList({"[small.com]", "z.html", "y.html", "[mid.com]",
                                              "m.html", "[big.com]", "b.html", "a.html"}));
}

TEST_F(ReportViewTest, ClicksOnGroupLinesToggleOrSelect) {
    view.setActiveView("By_Domain");
    add("a.com", "/", "1.html", 1, 0.1);
    add("b.com", "/", "2.html", 2, 0.1);
    // Both groups are collapsed and no line is current, so the screen holds just the two group
    // lines.
    collapseAll();
    model().clearCurrentLine();
    const int a = lineOfGroup("a.com");
    ASSERT_GE(a, 0);
    auto expanded = [&] { return model().isExpanded(model().line(lineOfGroup("a.com"))); };

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.expandBoxRect(a).center());
    EXPECT_TRUE(expanded());
    // After expanding, the screen holds a.com, its one row and b.com.
    EXPECT_EQ(model().lineCount(), 3);
    EXPECT_FALSE(model().currentLine()); // a toggling click selects nothing

    // Anywhere left of the level column's right edge toggles, not only the box.
    const QRect domainCell = view.cellRect(a, 0);
    // Two pixels inside the right edge of the level column, i.e. the far end of the area that
    // still toggles.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(domainCell.right() - 2, domainCell.center().y()));
    EXPECT_FALSE(expanded());

    // Further right a click selects, a double-click toggles.
    const QPoint right = view.cellRect(a, 2).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, right);
    EXPECT_FALSE(expanded());
    EXPECT_EQ(model().currentLine(), a);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, right);
    EXPECT_TRUE(expanded());

    // A click on a row line selects it.
    const QPoint row = view.cellRect(a + 1, 2).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(model().currentLine(), a + 1);
    EXPECT_EQ(model().cellText(model().line(a + 1), 2), "1.html");
}

TEST_F(ReportViewTest, KeysToggleExpandCollapseAndMove) {
    view.setActiveView("By_Domain");
    add("a.com", "/", "1.html", 1, 0.1);
    add("a.com", "/", "2.html", 1, 0.1);
    add("b.com", "/", "3.html", 2, 0.1);
    collapseAll();
    const int a = lineOfGroup("a.com");
    model().setCurrentLine(a);
    auto expanded = [&] { return model().isExpanded(model().line(a)); };

    struct Step {
        int key;
        const char* text;
        bool expandedAfter;
    };
    // Return, Enter and Space toggle. Plus only expands and Minus only collapses, so the second
    // Minus leaves the group collapsed and the following Plus opens it.
    const Step steps[] = {
        {Qt::Key_Return, "\r", true}, {Qt::Key_Return, "\r", false}, {Qt::Key_Enter, "\r", true},
        {Qt::Key_Space, " ", false},  {Qt::Key_Space, " ", true},    {Qt::Key_Plus, "+", true},
        {Qt::Key_Minus, "-", false},  {Qt::Key_Minus, "-", false},   {Qt::Key_Plus, "+", true},
    };
    for (const Step& s : steps) {
        QTest::keyClick(&view, Qt::Key(s.key), Qt::NoModifier);
        EXPECT_EQ(expanded(), s.expandedAfter) << s.text;
        EXPECT_EQ(model().currentLine(), a) << s.text; // the line stays current
    }

    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(model().currentLine(), a + 1);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(model().currentLine(), model().lineCount() - 1);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(model().currentLine(), 0);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(model().currentLine(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(model().currentLine(), model().lineCount() - 1);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(model().currentLine());
}

// The List view is sorted by Domain, the column that type-ahead searches here.
TEST_F(ReportViewTest, TypeAheadInListWithItsTimeout) {
    for (const char* d : {"alpha.com", "beta.org", "bravo.net", "charlie.io", "delta.de"})
        add(d, "/", "index.html", 1, 0.1);
    model().setCurrentLine(0);
    auto current = [&] { return model().cellText(model().line(*model().currentLine()), 0); };

    QTest::keyClicks(&view, "b");
    EXPECT_EQ(current(), "beta.org");
    now += 1000; // still within the timeout: the search text grows
    // The uppercase R still matches "bravo.net", so the match ignores case; "bR" no longer matches
    // "beta.org".
    QTest::keyClicks(&view, "R");
    EXPECT_EQ(current(), "bravo.net");
    now += 1001; // a longer pause starts a new search
    QTest::keyClicks(&view, "c");
    EXPECT_EQ(current(), "charlie.io");
    now += 10;
    QTest::keyClicks(&view, "z"); // "cz" would go after charlie.io
    EXPECT_EQ(current(), "delta.de");

    // Sorted by a number column, typing moves nothing.
    clickHeader("Size (bytes)");
    model().setCurrentLine(0);
    now += 5000;
    QTest::keyClicks(&view, "d");
    EXPECT_EQ(model().currentLine(), 0);
}

TEST_F(ReportViewTest, TypingBeepsInAGroupedViewAndMovesNothing) {
    int beeps = 0;
    // The beep is injected so the test can count it instead of making a sound.
    view.setBeep([&] { ++beeps; });
    add("a.com", "/", "1.html", 1, 0.1);
    add("b.com", "/", "2.html", 2, 0.1);
    QTest::keyClicks(&view, "b");
    EXPECT_EQ(beeps, 0); // List searches instead

    view.setActiveView("By_Domain");
    collapseAll();
    model().setCurrentLine(0);
    // Two typed characters give two beeps, one each. Neither one moves the current line or opens
    // the group.
    QTest::keyClicks(&view, "b1");
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(model().currentLine(), 0);
    EXPECT_FALSE(model().isExpanded(model().line(0)));
}

TEST_F(ReportViewTest, DividerDragResizesAndHeaderDragMovesColumns) {
    const int file = columnNamed("File");
    const int before = model().columnWidth(file);
    // Pressing on the divider and moving 40 pixels right widens the column by exactly 40.
    QPoint p = dividerRightOf(file);
    QTest::mousePress(view.headerWidget(), Qt::LeftButton, {}, p);
    QTest::mouseMove(view.headerWidget(), p + QPoint(40, 0));
    QTest::mouseRelease(view.headerWidget(), Qt::LeftButton, {}, p + QPoint(40, 0));
    EXPECT_EQ(model().columnWidth(file), before + 40);
    // The view records that widths were changed by the user.
    EXPECT_TRUE(model().widthsChanged());
    EXPECT_EQ(model().sortColumn(), 1); // a resize is no click

    // Drag "File Type" onto "File".
    const QPoint from = view.headerCellRect(columnNamed("File Type")).center();
    const QPoint to = view.headerCellRect(file).center();
    QTest::mousePress(view.headerWidget(), Qt::LeftButton, {}, from);
    // The press moves to a midpoint and then to the target. Dropping "File Type" on "File" puts it
    // at File's index and shifts File one to the right.
    QTest::mouseMove(view.headerWidget(), (from + to) / 2);
    QTest::mouseMove(view.headerWidget(), to);
    QTest::mouseRelease(view.headerWidget(), Qt::LeftButton, {}, to);
    EXPECT_EQ(model().headerText(file), "File Type");
    EXPECT_EQ(model().headerText(file + 1), "File");
    EXPECT_EQ(model().sortColumn(), 1); // a drag is no click
}

TEST_F(ReportViewTest, GroupingColumnsRefuseToMove) {
    view.setActiveView("By_Domain");
    // Column names are captured once, so the check below compares the whole order after both
    // drags.
    const QStringList before = [&] {
        QStringList names;
        for (int c = 0; c < model().columnCount(); ++c)
            names << model().column(c).name;
        return names;
    }();
    auto drag = [&](int from, int to) {
        const QPoint a = view.headerCellRect(from).center(), b = view.headerCellRect(to).center();
        QTest::mousePress(view.headerWidget(), Qt::LeftButton, {}, a);
        QTest::mouseMove(view.headerWidget(), (a + b) / 2);
        QTest::mouseMove(view.headerWidget(), b);
        QTest::mouseRelease(view.headerWidget(), Qt::LeftButton, {}, b);
    };
    drag(0, 2); // the grouping column "Domain" away
    // Neither dragging the grouping column away nor dropping another column onto it may change any
    // position.
    drag(3, 0); // another column onto it
    for (int c = 0; c < model().columnCount(); ++c)
        EXPECT_EQ(model().column(c).name, before[c]) << c;
}

TEST_F(ReportViewTest, DividerDoubleClickFitsOnlyInList) {
    add("example.com", "/", "a-rather-long-file-name-for-this-column.html", 1, 0.1);
    add("example.com", "/", "short.html", 2, 0.1);
    const int file = columnNamed("File");
    QTest::mouseDClick(view.headerWidget(), Qt::LeftButton, {}, dividerRightOf(file));
    const QFontMetrics fm = view.fontMetrics();
    // Fit width is the wider of the caption plus the sort arrow and the widest cell text, plus the
    // width of "W" as padding.
    const int expected =
        std::max(fm.horizontalAdvance("File") + OvcDbReportView1::kSortArrowWidth,
                 fm.horizontalAdvance("a-rather-long-file-name-for-this-column.html")) +
        fm.horizontalAdvance("W");
    EXPECT_EQ(model().columnWidth(file), expected);

    // A totals column also fits its footer total.
    add("example.com", "/", "big.bin", 4000000000LL, 0.1);
    const int size = columnNamed("Size (bytes)");
    QTest::mouseDClick(view.headerWidget(), Qt::LeftButton, {}, dividerRightOf(size));
    EXPECT_EQ(model().columnWidth(size),
              std::max(fm.horizontalAdvance("Size (bytes)") + OvcDbReportView1::kSortArrowWidth,
                       fm.horizontalAdvance("4000000003")) +
                  fm.horizontalAdvance("W"));

    view.setActiveView("By_Domain");
    const int groupedFile = columnNamed("File");
    // In a grouped view a divider double-click must leave the width as it was.
    const int width = model().columnWidth(groupedFile);
    QTest::mouseDClick(view.headerWidget(), Qt::LeftButton, {}, dividerRightOf(groupedFile));
    EXPECT_EQ(model().columnWidth(groupedFile), width);
}

TEST_F(ReportViewTest, AppendsShowTheNewRowSelectedAndInView) {
    view.setActiveView("By_Domain_Directory");
    // Row i goes to odd.com when i is odd and to /x/ when i % 3 is nonzero. Its file name is
    // zero-padded to three digits, e.g. i = 7 gives "f007". The last row, i = 119, is odd, and 119
    // % 3 = 2.
    for (int i = 0; i < 120; ++i)
        add(i % 2 ? "odd.com" : "even.com", i % 3 ? "/x/" : "/y/",
            qPrintable(QString("f%1").arg(i, 3, 10, QChar('0'))), i, 0.001 * i);
    const auto cur = model().currentLine();
    ASSERT_TRUE(cur);
    EXPECT_EQ(model().cellText(model().line(*cur), 2), "f119"); // last of its group
    // More lines than fit on screen, so keeping the new row in view needed a scroll.
    ASSERT_GT(model().lineCount(), view.visibleLineCount());    // it had to scroll
    EXPECT_GE(*cur, view.firstVisibleLine());
    EXPECT_LT(*cur, view.firstVisibleLine() + view.visibleLineCount());
    // Only the groups of the new row are open: odd.com and its /x/ (119 % 3 != 0).
    EXPECT_FALSE(model().isExpanded(model().line(lineOfGroup("even.com"))));
    EXPECT_TRUE(model().isExpanded(model().line(lineOfGroup("odd.com"))));
    // even.com is collapsed, so the first "/x/" on screen is the one under odd.com, directly below
    // it.
    EXPECT_EQ(lineOfGroup("/x/"), lineOfGroup("odd.com") + 1);
    EXPECT_TRUE(model().isExpanded(model().line(lineOfGroup("/x/"))));
    EXPECT_FALSE(model().isExpanded(model().line(lineOfGroup("/y/"))));
}

TEST_F(ReportViewTest, BusyPointerCoversTheRefresh) {
    std::vector<int> shapes;
    // Records the override cursor each time the model's lines change, during both the append and
    // the clear.
    QObject::connect(&model(), &ReportViewModel::linesChanged, &view, [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        shapes.push_back(c ? c->shape() : -1);
    });
    add("a.com", "/", "1.html", 1, 0.1);
    table.ClearReportRows();
    ASSERT_FALSE(shapes.empty());
    for (int s : shapes)
        EXPECT_EQ(s, Qt::WaitCursor);
    // Once the refreshes end, no override cursor is left set.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ReportViewTest, UnknownViewIsAnErrorAndTheActiveViewStays) {
    view.setActiveView("By_Domain");
    try {
        // An unknown view name throws ReportViewError with the name in its message. The active
        // view stays the one set before.
        view.setActiveView("By_Size");
        FAIL() << "no error";
    } catch (const ReportViewError& e) {
        EXPECT_STREQ(e.what(), "Unknown view: By_Size");
    }
    EXPECT_EQ(view.activeView(), "By_Domain");
}

// Records every call of the drawing handler, passing it on to the program's handler.
struct HandlerCall {
    // Whether the handler was called for a group line, and the text it was given.
    bool isGroupLine;
    QString text;
    // The painter's bold state before and after the program's handler ran.
    bool boldBefore;
    bool boldAfter;
};

TEST_F(ReportViewTest, GroupTextsAndTotalsAreBoldOnlyInGroupedViews) {
    add("a.com", "/", "1.html", 1, 0.1);
    add("a.com", "/", "2.html", 2, 0.2);
    std::vector<HandlerCall> calls;
    // This wrapper passes every call on to the program's handler, checks that the handler left
    // defaultDrawing true, and records the bold state around it.
    view.setOnDrawViewFieldEx([&](OvcDbReportView1* sender, QPainter& canvas,
                                  const ReportField& field, const ViewColumn& viewField,
                                  Qt::Alignment& align, bool selected, bool isGroupLine,
                                  const ReportLine& data, const QRect& rect, const QString& text,
                                  const QString& trunc, bool& defaultDrawing) {
        const bool before = canvas.font().bold();
        OvcDbReportView1DrawViewFieldEx(sender, canvas, field, viewField, align, selected,
                                        isGroupLine, data, rect, text, trunc, defaultDrawing);
        EXPECT_TRUE(defaultDrawing);
        calls.push_back({isGroupLine, text, before, canvas.font().bold()});
    });

    (void)view.grab();
    EXPECT_TRUE(calls.empty()); // List is not owner-drawn: nothing bold

    view.setActiveView("By_Domain");
    // Expanding a.com makes its rows draw too, so calls for both group and row lines are recorded.
    model().expandGroup(lineOfGroup("a.com"));
    (void)view.grab();
    QStringList groupTexts, rowTexts;
    for (const HandlerCall& c : calls) {
        EXPECT_FALSE(c.boldBefore) << c.text.toStdString(); // the font came back after each cell
        EXPECT_EQ(c.boldAfter, c.isGroupLine) << c.text.toStdString();
        (c.isGroupLine ? groupTexts : rowTexts) << c.text;
    }
    // Group text is the caption, the key and the row count in parentheses. The totals are 1 + 2 =
    // 3 for size and 0.1 + 0.2 shown as 0.3 for time.
    EXPECT_TRUE(groupTexts.contains("Domain : a.com (2)"));
    EXPECT_TRUE(groupTexts.contains("3"));   // size total
    EXPECT_TRUE(groupTexts.contains("0.3")); // time total
    EXPECT_TRUE(rowTexts.contains("1.html"));
    EXPECT_FALSE(rowTexts.contains("Domain : a.com (2)"));
}

// Called directly with a null sender and default-built objects; only the font's bold state may
// differ between group and row lines.
TEST(DrawViewFieldEx, AddsBoldOnlyOnGroupLines) {
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter p(&image);
    ReportField field;
    ViewColumn column;
    ReportLine line;
    for (bool group : {false, true}) {
        // The font is reset each pass, so the row pass starts plain, not bold from a previous
        // pass.
        p.setFont(QFont());
        Qt::Alignment align = Qt::AlignLeft;
        bool defaultDrawing = true;
        OvcDbReportView1DrawViewFieldEx(nullptr, p, field, column, align, false, group, line,
                                        QRect(), "x", "x", defaultDrawing);
        EXPECT_EQ(p.font().bold(), group);
        EXPECT_TRUE(defaultDrawing);
        EXPECT_EQ(align, Qt::AlignLeft);
    }
}

TEST_F(ReportViewTest, ToolTipsShowShortenedTextsInFull) {
    const QString longName = "a-file-name-much-too-long-for-its-column-in-the-list.html";
    add("example.com", "/", qPrintable(longName), 1, 0.1);
    add("example.com", "/", "a.html", 1, 0.1);
    // Hides any tip and waits up to 5000 ms until it is gone, so a stale tip is not read. It then
    // sends a ToolTip help event at pos and returns the shown text, or an empty string if none
    // shows.
    auto tipAt = [&](const QPoint& pos) {
        QToolTip::hideText(); // hides after a short delay
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        QHelpEvent help(QEvent::ToolTip, pos, view.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const int file = columnNamed("File");
    // Both rows share a domain, so the line that holds the long name is looked up rather than
    // assumed.
    const int longLine = model().cellText(model().line(0), file) == longName ? 0 : 1;
    EXPECT_EQ(tipAt(view.cellRect(longLine, file).center()), longName);
    EXPECT_EQ(tipAt(view.cellRect(1 - longLine, file).center()), QString()); // fits: no tip

    // A group text that was shortened shows without its count.
    view.setActiveView("By_Domain");
    // Narrowing the first four columns to 30 pixels leaves too little room for the group text, so
    // it is shortened. Its tip shows the text without the "(1)" count.
    for (int c = 0; c < 4; ++c)
        model().setColumnWidth(c, 30); // text runs to "Size (bytes)"
    const int g = lineOfGroup("example.com");
    EXPECT_EQ(tipAt(view.cellRect(g, 1).center()), "Domain : example.com");
    QToolTip::hideText();
}

} // namespace
} // namespace tkv
