// The built-in report fields and views, and the sort-column rules.
#include "report/report_views.h"

#include "report/report_table.h"

#include <algorithm>
#include <cstdlib>

namespace tkv {

// Counts the columns with groupBy set; for the built-in views this gives 0 for List, 1 for
// By_Domain and By_Fille_Type, and 2 for By_Domain_Directory.
int ReportViewDef::groupingColumnCount() const {
    return static_cast<int>(std::count_if(columns.begin(), columns.end(),
                                          [](const ViewColumn& c) { return c.groupBy; }));
}

// Builds one report field per table field, in table order. The shapes array is indexed by the
// table field index, so the table's fields must follow that order and number at most
// memRepFieldCount.
std::vector<ReportField> buildReportFields(const MemRep& table, const QString& reportViewName) {
    struct Shape {
        FieldKind kind;
        int displayWidth;
    };
    // Display widths in characters: the text widths, 10 for the numbers.
    static const Shape shapes[memRepFieldCount] = {
        {FieldKind::Text, 50},    {FieldKind::Text, 100}, {FieldKind::Text, 100},
        {FieldKind::Integer, 10}, {FieldKind::Float, 10}, {FieldKind::Text, 30},
    };
    std::vector<ReportField> fields;
    for (int i = 0; i < table.fieldCount(); ++i) {
        const MemRepField* f = table.field(i);
        ReportField rf;
        // The prefix makes the name unique to this report view: "OvcDbReportView1" + "domain"
        // gives "OvcDbReportView1domain", which is the form ViewColumn::fieldName must match.
        rf.name = reportViewName + f->fieldName();
        rf.tableField = i;
        rf.caption = f->DisplayLabel();
        rf.kind = shapes[i].kind;
        // Integer and Float fields are right-aligned and Text fields left-aligned.
        rf.alignRight = rf.isNumber();
        rf.displayWidth = shapes[i].displayWidth;
        fields.push_back(rf);
    }
    return fields;
}

std::vector<ReportViewDef> builtInViews(const QString& reportViewName) {
    struct Col {
        const char* field; // table field name
        int width;         // 0: the field's default width
        bool group;
        bool totals;
        // Grouping columns pass false here, except "dir" in By_Domain_Directory, which groups but
        // keeps the default true.
        bool hint = true;
    };
    struct View {
        const char* name;
        const char* title;
        std::vector<Col> cols;
    };
    const std::vector<View> defs = {
        {"List",
         "List",
         {{"domain", 173, false, false},
          {"dir", 149, false, false},
          {"file", 123, false, false},
          {"FileType", 64, false, false},
          {"size", 65, false, true},
          {"time", 69, false, true}}},
        {"By_Domain",
         "By Domain",
         {{"domain", 121, true, false, false},
          {"dir", 140, false, false},
          {"file", 111, false, false},
          {"FileType", 155, false, false},
          {"size", 59, false, true},
          {"time", 0, false, true}}},
        {"By_Domain_Directory",
         "By Domain/Directory",
         {{"domain", 147, true, false, false},
          {"dir", 138, true, false},
          {"file", 112, false, false},
          {"FileType", 127, false, false},
          {"size", 0, false, true},
          {"time", 0, false, true}}},
        {"By_Fille_Type",
         "By Fille Type",
         {{"FileType", 105, true, false, false},
          {"domain", 148, false, false},
          {"dir", 170, false, false},
          {"file", 111, false, false},
          {"size", 69, false, true},
          {"time", 58, false, true}}},
    };
    std::vector<ReportViewDef> views;
    for (const View& d : defs) {
        ReportViewDef v;
        v.name = QString::fromLatin1(d.name);
        v.title = QString::fromLatin1(d.title);
        v.builtIn = true;
        // Marked changed because these views come from the definitions below, not from the layout
        // store.
        v.changed = true;
        // Every column of every built-in view except List is owner-drawn.
        const bool grouped = v.name != QLatin1String("List");
        for (const Col& c : d.cols) {
            ViewColumn col;
            col.fieldName = reportViewName + QString::fromLatin1(c.field);
            col.name = v.name + '_' + col.fieldName;
            // A width of 0 leaves width empty, so the column uses the field's default width
            // (displayWidth * zeroCharWidth).
            if (c.width > 0) col.width = c.width;
            col.groupBy = c.group;
            col.computeTotals = c.totals;
            col.ownerDraw = grouped;
            col.showHint = c.hint;
            v.columns.push_back(col);
        }
        views.push_back(v);
    }
    return views;
}

// Sort columns are signed position + 1. For example, with current 3 and a click on position 2
// under rfsFirstAscending, the result is -3; a click on position 0 under rfsFirstDescending gives
// -1.
int sortColumnAfterHeaderClick(int currentSortColumn, int position, int sortDirection) {
    const int s = position + 1;
    const bool firstDescending =
        sortDirection == rfsFirstDescending || sortDirection == rfsAlwaysDescending;
    if (std::abs(currentSortColumn) != s) return firstDescending ? -s : s;
    // A repeated click toggles the direction only under the First* rules; the Always* rules return
    // the current value unchanged, whatever its sign.
    if (sortDirection == rfsFirstAscending || sortDirection == rfsFirstDescending)
        return -currentSortColumn;
    return currentSortColumn;
}

// For example, defaultSortColumn 2 with defaultSortDescending gives -3. A negative or out-of-range
// position falls back to 1 (first column, ascending), and the descending flag is ignored then.
int sortColumnAtActivation(const ReportViewDef& view) {
    const int d = view.defaultSortColumn;
    if (d >= 0 && d < static_cast<int>(view.columns.size()))
        return view.defaultSortDescending ? -(d + 1) : d + 1;
    return 1;
}

} // namespace tkv
