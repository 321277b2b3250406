// Tests of the report view model: views, grouping, ordering, totals, lines, the refresh after
// each append, and the column rules. Lines are compared as short texts ("> Domain : a (2)").
#include "report/report_view_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>

namespace tkv {
namespace {

using Lines = std::vector<std::string>;

class ReportModel : public ::testing::Test {
protected:
    // The C locale makes "." the decimal separator in every text compared, and Open lets the table
    // keep the rows add appends.
    ReportModel() {
        QLocale::setDefault(QLocale::c());
        table.Open();
    }
    // The system locale is restored here, since one test switches to German in its middle.
    ~ReportModel() override { QLocale::setDefault(QLocale::system()); }

    void add(const char* domain, const char* dir, const char* file, int64_t size, double time,
             const char* type = "text/html") {
        // appendRow appends at once and signals, so every check right after add sees the model
        // already updated.
        table.appendRow({domain, dir, file, size, time, type});
    }

    // A group line: indent, "+"/"-", group text and its totals; a row line: its non-empty
    // cells joined by "|".
    std::string show(const ReportLine& l) const {
        // Two spaces per level: level 0 lines have no indent, level 1 lines two spaces.
        std::string s(static_cast<size_t>(l.level) * 2, ' ');
        if (l.isGroup()) {
            // The marker shows the expansion state on screen, not the mode a list was built for,
            // so an AllExpanded list can still show "+".
            s += model.isExpanded(l) ? "- " : "+ ";
            s += model.groupText(l).toStdString();
            // Only columns that show totals add their value, in column order; for a.org in
            // By_Domain that is "40 0.3", size then time.
            for (int c = 0; c < model.columnCount(); ++c)
                if (model.groupShowsTotal(c)) s += " " + model.cellText(l, c).toStdString();
            return s;
        }
        bool first = true;
        for (int c = 0; c < model.columnCount(); ++c) {
            const QString t = model.cellText(l, c);
            // Empty cells are skipped, so row lines in grouped views lose their grouping columns,
            // which the group lines already show.
            if (t.isEmpty()) continue;
            s += (first ? "" : "|") + t.toStdString();
            first = false;
        }
        return s;
    }
    Lines shown() const {
        Lines out;
        // lines(0, lineCount) are the lines on screen, where a collapsed group hides its children.
        for (const ReportLine& l : model.lines(0, model.lineCount()))
            out.push_back(show(l));
        return out;
    }
    Lines all(GroupMode mode = GroupMode::AllExpanded) const {
        Lines out;
        // linesFor builds the whole list for a mode without touching the screen's lines or current
        // line.
        for (const ReportLine& l : model.linesFor(mode))
            out.push_back(show(l));
        return out;
    }
    // Files of the row lines, in order.
    Lines files(GroupMode mode = GroupMode::AllExpanded) const {
        Lines out;
        for (const ReportLine& l : model.linesFor(mode))
            if (!l.isGroup()) out.push_back(table.rowAt(l.row).file);
        return out;
    }
    int columnOf(const char* caption) const {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerText(c) == caption) return c;
        // ADD_FAILURE marks the test as failed but carries on, and column 0 is returned.
        ADD_FAILURE() << caption;
        return 0;
    }

    MemRep table;
    // Declared after table, so the model is built after the table it reads and destroyed before
    // it.
    ReportViewModel model{table};
};

TEST_F(ReportModel, BuiltInViewsAndFields) {
    const char* fieldNames[] = {"OvcDbReportView1domain", "OvcDbReportView1dir",
                                "OvcDbReportView1file",   "OvcDbReportView1size",
                                "OvcDbReportView1time",   "OvcDbReportView1FileType"};
    // The display widths equal the lengths MemRep cuts texts to: 50, 100, 100 and 30, plus 10 for
    // size and time.
    const int displayWidths[] = {50, 100, 100, 10, 10, 30};
    ASSERT_EQ(model.fields().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(model.fields()[i].name, fieldNames[i]);
        EXPECT_EQ(model.fields()[i].displayWidth, displayWidths[i]);
        // Only size and time, fields 3 and 4, are right-aligned.
        EXPECT_EQ(model.fields()[i].alignRight, i == 3 || i == 4);
    }
    // Per view: title, then per column caption, width (or "d" for the field's default) and
    // flags: g group, t totals, o owner-draw, h hint.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"List", "List: Domain 173 h|Directory 149 h|File 123 h|File Type 64 h|"
                 "Size (bytes) 65 th|Time (s) 69 th"},
        {"By_Domain", "By Domain: Domain 121 go|Directory 140 oh|File 111 oh|File Type 155 oh|"
                      "Size (bytes) 59 toh|Time (s) d toh"},
        {"By_Domain_Directory",
         "By Domain/Directory: Domain 147 go|Directory 138 goh|File 112 oh|File Type 127 oh|"
         "Size (bytes) d toh|Time (s) d toh"},
        {"By_Fille_Type", "By Fille Type: File Type 105 go|Domain 148 oh|Directory 170 oh|"
                          "File 111 oh|Size (bytes) 69 toh|Time (s) 58 toh"},
    };
    ASSERT_EQ(model.views().size(), expected.size());
    for (size_t v = 0; v < expected.size(); ++v) {
        const ReportViewDef& view = model.views()[v];
        EXPECT_EQ(view.name.toStdString(), expected[v].first);
        std::string s = view.title.toStdString() + ": ";
        for (size_t c = 0; c < view.columns.size(); ++c) {
            const ViewColumn& col = view.columns[c];
            EXPECT_EQ(col.name, view.name + "_" + col.fieldName);
            EXPECT_EQ(col.sortDirection, rfsFirstAscending);
            const int f = model.fieldIndexOf(col.fieldName);
            ASSERT_GE(f, 0);
            s += (c ? "|" : "") + model.fields()[f].caption.toStdString() + " " +
                 (col.width ? std::to_string(*col.width) : "d") + " " + (col.groupBy ? "g" : "") +
                 (col.computeTotals ? "t" : "") + (col.ownerDraw ? "o" : "") +
                 (col.showHint ? "h" : "");
        }
        EXPECT_EQ(s, expected[v].second);
        EXPECT_TRUE(view.builtIn && view.changed && view.showGroupCounts && view.showGroupTotals &&
                    view.showFooter && view.showHeader && !view.hidden);
        EXPECT_EQ(view.defaultSortColumn, 0);
    }
    EXPECT_EQ(model.activeViewName(), "List");
    // The sort column counts from 1 and its sign gives the direction, so 1 is the first column,
    // ascending.
    EXPECT_EQ(model.sortColumn(), 1);
    // By_Domain's Time column has no width of its own, so its width is the field's display width,
    // 10, times the zero-character width: 10 × 8 = 80.
    model.setZeroCharWidth(8);
    model.setActiveView("By_Domain");
    EXPECT_EQ(model.columnWidth(5), 80); // Time (s): ten "0"s
}

TEST_F(ReportModel, ListOrdersByDomainThenTiesInFieldOrder) {
    // Sorting by Domain, equal domains fall back to the other fields in field order: among the
    // a.org rows size 3 beats 7, time 0.05 beats 0.1, and image/png beats text/css.
    add("b.org", "/", "x", 5, 0.5);
    add("a.org", "/", "x", 7, 0.1, "text/css");
    add("a.org", "/", "x", 7, 0.1, "image/png");
    add("a.org", "/", "x", 7, 0.05);
    add("a.org", "/", "x", 3, 0.9);
    add("A.org", "/", "w", 9, 0.9);
    EXPECT_EQ(all(), (Lines{
                         "A.org|/|w|text/html|9|0.9",
                         "a.org|/|x|text/html|3|0.9",
                         "a.org|/|x|text/html|7|0.05",
                         "a.org|/|x|image/png|7|0.1",
                         "a.org|/|x|text/css|7|0.1",
                         "b.org|/|x|text/html|5|0.5",
                     }));
    // The footer totals the sizes, 5 + 7 + 7 + 7 + 3 + 9 = 38; File has no totals, so its footer
    // is empty.
    EXPECT_EQ(model.footerText(columnOf("Size (bytes)")), "38");
    EXPECT_EQ(model.footerText(columnOf("File")), "");
}

TEST_F(ReportModel, SortByHeaderInListReversesOnSecondClick) {
    add("a", "/", "b.css", 30, 0.2);
    add("b", "/", "a.js", 10, 0.3);
    add("c", "/", "C.png", 20, 0.1);
    const int file = columnOf("File");
    // A first click on a column sorts it ascending as position + 1; file text is compared without
    // case, so C.png comes after b.css.
    model.sortByHeader(file);
    EXPECT_EQ(model.sortColumn(), file + 1);
    EXPECT_EQ(files(), (Lines{"a.js", "b.css", "C.png"}));
    model.sortByHeader(file);
    EXPECT_EQ(model.sortColumn(), -(file + 1));
    EXPECT_EQ(files(), (Lines{"C.png", "b.css", "a.js"}));
    // Ascending by time gives 0.1, 0.2 and 0.3, which is the same order the descending file sort
    // had.
    model.sortByHeader(columnOf("Time (s)"));
    EXPECT_EQ(files(), (Lines{"C.png", "b.css", "a.js"}));
    // The current line stays on its row through a re-sort.
    model.setCurrentLine(2);
    model.sortByHeader(columnOf("Size (bytes)"));
    ASSERT_TRUE(model.currentLine());
    EXPECT_EQ(table.rowAt(model.line(*model.currentLine()).row).file, "a.js");
    EXPECT_EQ(*model.currentLine(), 0);
}

TEST(SortColumnRule, HeaderClicksFollowSortDirection) {
    struct Case {
        int current, position, direction, expected;
    };
    // Position 2 maps to sort column 3; the "first" directions start a new column that way and
    // flip the sign when the same column is clicked again, while the "always" directions keep one
    // sign whatever the current column is.
    for (const Case& c :
         {Case{1, 2, rfsFirstAscending, 3}, Case{3, 2, rfsFirstAscending, -3},
          Case{-3, 2, rfsFirstAscending, 3}, Case{1, 2, rfsFirstDescending, -3},
          Case{-3, 2, rfsFirstDescending, 3}, Case{3, 2, rfsAlwaysAscending, 3},
          Case{1, 2, rfsAlwaysDescending, -3}, Case{-3, 2, rfsAlwaysDescending, -3}})
        EXPECT_EQ(sortColumnAfterHeaderClick(c.current, c.position, c.direction), c.expected)
            << c.current << " " << c.position << " " << c.direction;
}

// The fixture for the grouped views: three domains of different total size.
class GroupedModel : public ReportModel {
protected:
    // Totals per group: a.org 30 + 10 = 40 bytes and 0.3 s, b.org 51 and 0.6, c.org 11 and 0.3.
    GroupedModel() {
        add("b.org", "/", "b1", 50, 0.5);
        add("a.org", "/", "a1", 30, 0.1);
        add("c.org", "/", "c1", 5, 0.2);
        add("a.org", "/", "a2", 10, 0.2);
        add("b.org", "/", "b2", 1, 0.1);
        add("c.org", "/", "c2", 6, 0.1);
        model.setActiveView("By_Domain");
    }
};

TEST_F(GroupedModel, NumberColumnOrdersGroupsByTotalAndRowsByValue) {
    EXPECT_EQ(all(GroupMode::AllCollapsed),
              (Lines{"+ Domain : a.org (2) 40 0.3", "+ Domain : b.org (2) 51 0.6",
                     "+ Domain : c.org (2) 11 0.3"}));
    // By size the groups follow their totals, 11, 40, 51, and rows follow their own sizes inside
    // them: c1 5 before c2 6, a2 10 before a1 30.
    model.sortByHeader(columnOf("Size (bytes)"));
    EXPECT_EQ(all(GroupMode::AllCollapsed),
              (Lines{"+ Domain : c.org (2) 11 0.3", "+ Domain : a.org (2) 40 0.3",
                     "+ Domain : b.org (2) 51 0.6"}));
    EXPECT_EQ(files(), (Lines{"c1", "c2", "a2", "a1", "b2", "b1"}));
    // A second click reverses the order of both the groups and the rows inside them.
    model.sortByHeader(columnOf("Size (bytes)"));
    EXPECT_EQ(files(), (Lines{"b1", "b2", "a1", "a2", "c2", "c1"}));
    // Equal time totals (a.org and c.org, 0.3): their first rows decide, on the other fields.
    model.sortByHeader(columnOf("Time (s)"));
    EXPECT_EQ(all(GroupMode::AllCollapsed),
              (Lines{"+ Domain : a.org (2) 40 0.3", "+ Domain : c.org (2) 11 0.3",
                     "+ Domain : b.org (2) 51 0.6"}));
}

TEST_F(GroupedModel, TextColumnOrdersRowsAndKeepsGroupsByKey) {
    // A0 joins a.org; with a text sort column the groups keep following their keys in the column's
    // direction, while rows inside a group are ordered by file text.
    add("a.org", "/", "A0", 99, 0.1);
    model.sortByHeader(columnOf("File"));
    EXPECT_EQ(files(), (Lines{"A0", "a1", "a2", "b1", "b2", "c1", "c2"}));
    model.sortByHeader(columnOf("File"));
    EXPECT_EQ(files(), (Lines{"c2", "c1", "b2", "b1", "a2", "a1", "A0"}));
}

TEST_F(ReportModel, CaseFoldedGroupsTakeTheKeyFromTheFirstRowInOrder) {
    // Domains differing only in case share a group, whose key is taken from the first row in
    // display order.
    add("abc", "/", "2", 2, 0);
    add("ABC", "/", "1", 1, 0);
    add("Abd", "/", "3", 3, 0);
    add("a_c", "/", "4", 4, 0); // "_" after the letters: A-Z is folded onto a-z's upper case
    model.setActiveView("By_Domain");
    // Ascending by size, the abc/ABC group totals 1 + 2 = 3, like Abd; ABC, the 1-byte row, comes
    // first, so its spelling is the key.
    model.sortByHeader(columnOf("Size (bytes)"));
    EXPECT_EQ(
        all(GroupMode::AllCollapsed),
        (Lines{"+ Domain : ABC (2) 3 0", "+ Domain : Abd (1) 3 0", "+ Domain : a_c (1) 4 0"}));
    // Descending, abc with 2 bytes comes first in the group, so the key becomes abc.
    model.sortByHeader(columnOf("Size (bytes)")); // descending: the other row comes first
    EXPECT_EQ(
        all(GroupMode::AllCollapsed),
        (Lines{"+ Domain : a_c (1) 4 0", "+ Domain : Abd (1) 3 0", "+ Domain : abc (2) 3 0"}));
}

TEST_F(ReportModel, NestedGroupsCountAndTotalTheirOwnRows) {
    add("a", "/x/", "1", 1, 0.1);
    add("a", "/y/", "2", 2, 0.2);
    add("a", "/x/", "3", 4, 0.4);
    add("b", "/x/", "4", 8, 0.8);
    // /x/ under a totals 1 + 4 = 5 bytes and 0.1 + 0.4 = 0.5 s, and a totals 7 and 0.7; row lines
    // omit both grouping columns.
    model.setActiveView("By_Domain_Directory");
    EXPECT_EQ(all(), (Lines{
                         "+ Domain : a (3) 7 0.7",
                         "  + Directory : /x/ (2) 5 0.5",
                         "    1|text/html|1|0.1",
                         "    3|text/html|4|0.4",
                         "  + Directory : /y/ (1) 2 0.2",
                         "    2|text/html|2|0.2",
                         "+ Domain : b (1) 8 0.8",
                         "  + Directory : /x/ (1) 8 0.8",
                         "    4|text/html|8|0.8",
                     }));
    const ReportLine top = model.line(0);
    // The hint holds the label and key without the count, and the key text is the key alone.
    EXPECT_EQ(model.groupHintText(top), "Domain : a");
    EXPECT_EQ(model.groupKeyText(top), "a");
    // Size is the first column that shows totals in this view.
    EXPECT_EQ(model.firstGroupTotalsColumn(), columnOf("Size (bytes)"));
    EXPECT_EQ(model.cellText(top, columnOf("File")), "");
}

TEST_F(ReportModel, TotalsKeepLargeSizesAndReadTimesAtFifteenDigits) {
    model.setActiveView("By_Fille_Type");
    EXPECT_EQ(model.lineCount(), 0);
    EXPECT_EQ(model.footerText(columnOf("Size (bytes)")), "0");
    EXPECT_EQ(model.footerText(columnOf("Time (s)")), "0");
    // 2000000000 + 2000000000 is already past the 32-bit signed range, and the third row brings
    // the total to 4147483648.
    add("a", "/", "big1", 2000000000, 0.1, "video/mp4");
    add("a", "/", "big2", 2000000000, 0.2, "video/mp4");
    add("a", "/", "big3", 147483648, 0, "video/mp4");
    // The group shows "-" because each append expands the new row's groups; the time total 0.1 +
    // 0.2 + 0 is read at fifteen digits and prints as 0.3.
    EXPECT_EQ(all(GroupMode::AllCollapsed), (Lines{"- File Type : video/mp4 (3) 4147483648 0.3"}));
    EXPECT_EQ(model.footerText(columnOf("Size (bytes)")), "4147483648");
    EXPECT_EQ(model.footerText(columnOf("Time (s)")), "0.3");
    // The footer is formatted when read, so changing the locale alone changes its separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(model.footerText(columnOf("Time (s)")), "0,3");
}

TEST_F(ReportModel, EachAppendShowsOnlyTheNewRowsGroupsExpandedAndCurrent) {
    model.setActiveView("By_Domain_Directory");
    add("a", "/x/", "1", 1, 0);
    add("b", "/y/", "2", 2, 0);
    EXPECT_EQ(shown(), (Lines{"+ Domain : a (1) 1 0", "- Domain : b (1) 2 0",
                              "  - Directory : /y/ (1) 2 0", "    2|text/html|2|0"}));
    EXPECT_EQ(model.currentLine(), 3);
    // The user opens a; the next row of b collapses it again.
    model.expandGroup(0);
    // Expanding a shows its directory group collapsed: a, /x/, b, /y/ and the row make five lines.
    EXPECT_EQ(model.lineCount(), 5);
    // The new b row in /z/ collapses a again and /y/ with it, expands /z/, and makes table row 2
    // the current one.
    add("b", "/z/", "3", 3, 0);
    EXPECT_EQ(shown(),
              (Lines{"+ Domain : a (1) 1 0", "- Domain : b (2) 5 0", "  + Directory : /y/ (1) 2 0",
                     "  - Directory : /z/ (1) 3 0", "    3|text/html|3|0"}));
    EXPECT_EQ(model.currentLine(), 4);
    EXPECT_TRUE(model.isCurrent(model.line(4)));
    EXPECT_EQ(table.currentRow(), 2);
    // Descending: the same rule, in reversed order.
    model.sortByHeader(0);
    add("a", "/x/", "4", 4, 0);
    EXPECT_EQ(shown(),
              (Lines{"+ Domain : b (2) 5 0", "- Domain : a (2) 5 0", "  - Directory : /x/ (2) 5 0",
                     "    4|text/html|4|0", "    1|text/html|1|0"}));
    EXPECT_EQ(model.currentLine(), 3);
    // Clearing the table empties the model's lines and leaves no current line.
    table.ClearReportRows();
    EXPECT_EQ(model.lineCount(), 0);
    EXPECT_FALSE(model.currentLine());
}

TEST_F(GroupedModel, ExpandCollapseToggleAndPrintLinesLeaveTheScreenAlone) {
    // After the activation every group is collapsed and no line is current.
    EXPECT_EQ(model.lineCount(), 3);
    EXPECT_FALSE(model.currentLine());
    // Expanding b.org shows its rows, which keep their directory cell since only Domain groups in
    // this view.
    model.toggleGroup(1);
    EXPECT_EQ(shown(), (Lines{"+ Domain : a.org (2) 40 0.3", "- Domain : b.org (2) 51 0.6",
                              "  /|b1|text/html|50|0.5", "  /|b2|text/html|1|0.1",
                              "+ Domain : c.org (2) 11 0.3"}));
    model.setCurrentLine(3);
    EXPECT_EQ(table.rowAt(table.currentRow()).file, "b2");
    EXPECT_EQ(all().size(), 9u);
    EXPECT_EQ(model.lineCount(), 5);
    EXPECT_EQ(model.currentLine(), 3);
    // Collapsing the group of the current row moves the current line onto the group.
    model.collapseGroup(1);
    EXPECT_EQ(model.lineCount(), 3);
    EXPECT_EQ(model.currentLine(), 1);
    // Expanding a.org adds its two rows above b.org, so the current line moves from 1 to 3 with
    // its group.
    model.toggleGroup(0);
    EXPECT_EQ(model.currentLine(), 3);
    model.clearCurrentLine();
    EXPECT_FALSE(model.currentLine());
}

TEST_F(ReportModel, UnknownViewIsRefusedAndTheActiveViewStays) {
    model.setActiveView("By_Domain");
    try {
        // An unknown name throws ReportViewError with a message naming the view, and the active
        // view stays as it was.
        model.setActiveView("By_Size");
        FAIL() << "no error";
    } catch (const ReportViewError& e) {
        EXPECT_STREQ(e.what(), "Unknown view: By_Size");
    }
    EXPECT_EQ(model.activeViewName(), "By_Domain");
    // Titles are matched too: "By Domain/Directory" selects By_Domain_Directory.
    model.setActiveViewByTitle("By Domain/Directory");
    EXPECT_EQ(model.activeViewName(), "By_Domain_Directory");
}

TEST_F(ReportModel, GroupingColumnsRefuseToMoveAndTheSortFollowsItsColumn) {
    model.setActiveView("By_Domain");
    // Column 0 groups in By_Domain: it may not be moved away, nor may another column take its
    // place.
    EXPECT_FALSE(model.moveColumn(0, 2));
    EXPECT_FALSE(model.moveColumn(3, 0));
    EXPECT_EQ(model.headerText(0), "Domain");
    // The changed mark is cleared first so that the one set by the move can be seen.
    model.setViewChanged(model.activeViewIndex(), false);
    // File at position 2 is sort column 3; after it moves to position 4 the sort column becomes 5.
    model.sortByHeader(columnOf("File"));
    EXPECT_TRUE(model.moveColumn(2, 4));
    EXPECT_EQ(model.headerText(4), "File");
    EXPECT_EQ(model.sortColumn(), 5);
    EXPECT_TRUE(model.activeView().changed);
    EXPECT_FALSE(model.widthsChanged()); // a move is no width change
}

TEST_F(ReportModel, WidthChangesSetTheMarks) {
    struct Store : ReportWidthStore {
        // The store hands back the current widths, except that for List the third column becomes
        // 200.
        std::vector<int> readWidths(const QString& view, const std::vector<int>& current) override {
            reads.push_back(view);
            auto w = current;
            if (view == "List") w[2] = 200;
            return w;
        }
        void writeWidths(const QString& view, const std::vector<int>& widths) override {
            writes.emplace_back(view, widths);
        }
        std::vector<QString> reads;
        std::vector<std::pair<QString, std::vector<int>>> writes;
    } store;
    model.setViewChanged(0, false);
    // List's File column is already 123 wide, so setting it again changes neither mark.
    model.setColumnWidth(2, 123); // the same width: nothing changes
    EXPECT_FALSE(model.widthsChanged());
    EXPECT_FALSE(model.views()[0].changed);
    model.setColumnWidth(2, 150);
    EXPECT_TRUE(model.widthsChanged());
    EXPECT_TRUE(model.views()[0].changed);

    model.setWidthStore(&store);
    // Leaving List writes its widths, with the File column's new 150, before By_Domain becomes
    // active.
    model.setActiveView("By_Domain"); // List's widths are written before the switch
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].first, "List");
    EXPECT_EQ(store.writes[0].second, (std::vector<int>{173, 149, 150, 64, 65, 69}));
    // Entering By_Domain reads its widths from the store; they equal the current ones, so no
    // change is marked.
    EXPECT_FALSE(model.widthsChanged()); // the stored widths equal the current ones
    model.setActiveView("List");
    // List's widths are read again on entering it, and 200 differs from 150, so the change mark is
    // set.
    EXPECT_EQ(model.columnWidth(2), 200); // read from the store
    EXPECT_TRUE(model.widthsChanged());
    EXPECT_EQ(store.reads, (std::vector<QString>{"By_Domain", "List"}));
}

TEST_F(ReportModel, TypeAheadFindsWhereTheTextWouldBePlaced) {
    // Ascending by domain without case: alpha.com, Beta.com, beta.org, delta.net.
    for (const char* d : {"alpha.com", "Beta.com", "beta.org", "delta.net"})
        add(d, "/", "f", 1, 0);
    struct Case {
        const char* text;
        int line;
    };
    for (const Case& c :
         {Case{"a", 0}, Case{"B", 1}, Case{"beta.o", 2}, Case{"c", 3}, Case{"zzz", 3}, Case{"", 0}})
        EXPECT_EQ(model.typeAheadTarget(c.text), c.line) << c.text;
    model.sortByHeader(0); // descending: delta.net, beta.org, Beta.com, alpha.com
    EXPECT_EQ(model.typeAheadTarget("c"), 1);
    EXPECT_EQ(model.typeAheadTarget("beta.com"), 2);
    model.sortByHeader(columnOf("Size (bytes)"));
    // A number sort column, like a grouped view below, gives no type-ahead target.
    EXPECT_FALSE(model.typeAheadTarget("1")); // number column: no move
    model.setActiveView("By_Domain");
    EXPECT_FALSE(model.typeAheadTarget("a"));
}

TEST_F(ReportModel, ReplacedLabelsReachHeadersAndGroupTexts) {
    add("a", "/", "f", 1, 0);
    model.setActiveView("By_Domain");
    QSignalSpy columns(&model, &ReportViewModel::columnsChanged);
    // A new label signals columnsChanged once and reaches both the header and the group text.
    table.field(fldDomain)->setDisplayLabel("Host");
    EXPECT_EQ(columns.count(), 1);
    EXPECT_EQ(model.headerText(0), "Host");
    EXPECT_EQ(model.groupText(model.line(0)), "Host : a (1)");
    // An empty label drops the "label : " part, leaving the key and the count.
    table.field(fldDomain)->setDisplayLabel("");
    EXPECT_EQ(model.groupText(model.line(0)), "a (1)");
}

TEST_F(ReportModel, StoredViewsReplaceOrAddAndTheActiveOneFollows) {
    add("a", "/x/", "1", 1, 0);
    add("b", "/y/", "2", 2, 0);
    // A stored "List" that groups by directory replaces the built-in one and keeps its mark.
    ReportViewDef list = model.views()[0];
    list.builtIn = false;
    list.changed = false;
    std::swap(list.columns[0], list.columns[1]);
    list.columns[0].groupBy = true;
    // Putting a view under an existing name replaces it, yet it stays marked built-in, while its
    // changed mark comes from the stored view.
    model.putView(list);
    EXPECT_TRUE(model.views()[0].builtIn);
    EXPECT_FALSE(model.views()[0].changed);
    EXPECT_TRUE(model.isGrouped());
    // substr(2) skips the "+ " or "- " marker.
    EXPECT_EQ(all(GroupMode::AllCollapsed)[0].substr(2), "Directory : /x/ (1) 1 0");
    // An unknown name adds a fifth view.
    ReportViewDef extra = model.views()[1];
    extra.name = "By_Host";
    extra.title = "By Host";
    model.putView(extra);
    ASSERT_EQ(model.views().size(), 5u);
    model.setActiveViewByTitle("By Host");
    EXPECT_EQ(model.activeViewIndex(), 4);
    EXPECT_EQ(model.lineCount(), 2);
}

// The per-append path must end exactly where a rebuild from all rows ends, in every view and
// for ascending, descending, text and number sort columns.
TEST_F(ReportModel, AppendingRowByRowMatchesARebuild) {
    // A fixed seed makes every failure repeat on the next run.
    std::mt19937 rng(7);
    // Domains and directories that differ only in case, and an empty domain, exercise case-folded
    // grouping and empty keys.
    const char* domains[] = {"a.com", "A.com", "b.net", "c.org", ""};
    const char* dirs[] = {"/", "/img/", "/IMG/", "/js/"};
    const char* types[] = {"text/html", "image/png", "text/css"};
    // A copy is iterated, so switching the active view cannot disturb the vector being walked.
    for (const ReportViewDef& v : std::vector<ReportViewDef>(model.views())) {
        // Positions 1, 3, 5 and 6 in both directions; in List these are Domain, File, Size and
        // Time, which covers text and number columns.
        for (int sort : {1, -1, 3, -3, 5, -5, 6, -6}) {
            table.ClearReportRows();
            model.setActiveView(v.name);
            model.setSortColumn(sort);
            for (int i = 0; i < 200; ++i) {
                add(domains[rng() % 5], dirs[rng() % 4], ("f" + std::to_string(rng() % 30)).c_str(),
                    rng() % 5, (rng() % 4) / 10.0, types[rng() % 3]);
                // The new row is current and visible.
                ASSERT_TRUE(model.currentLine());
                // After each append the current line must be the line of the row just added.
                ASSERT_EQ(model.line(*model.currentLine()).row, i);
            }
            const Lines incremental = all();
            const Lines visible = shown();
            // A rebuild from all rows must give the same full list and the same screen lines,
            // including which groups are expanded.
            model.rebuild();
            ASSERT_EQ(all(), incremental) << v.name.toStdString() << " " << sort;
            ASSERT_EQ(shown(), visible) << v.name.toStdString() << " " << sort;
        }
    }
}

} // namespace
} // namespace tkv
