// Definitions of the report view's fields and views: the six report fields built from the
// report table, the four built-in views with their columns and flags, and the header-click rule
// for the sort column. Plain data, shared by the view model, the widget, printing and the
// layout store.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace tkv {

class MemRep;

// What kind of value a report field holds; decides comparison and alignment.
enum class FieldKind { Text, Integer, Float };

// Column sort-direction rule applied by header clicks (values as stored in the layout).
enum ReportSortDirection : int {
    rfsFirstAscending = 0,
    rfsFirstDescending = 1,
    rfsAlwaysAscending = 2,
    rfsAlwaysDescending = 3,
};

// One report field: a table field as the report view sees it.
struct ReportField {
    QString name;       // report view name + table field name, e.g. "OvcDbReportView1domain"
    int tableField = 0; // index of the table field in MemRep (0..5)
    QString caption;    // the table field's DisplayLabel when the fields were built
    FieldKind kind = FieldKind::Text;
    bool alignRight = false;      // numbers right, text left
    int displayWidth = 0;         // in "0" characters; default column width = this * width("0")
    bool canSort = true;          // every field of this program can be sorted on
    int defaultPrintWidth = 1440; // 1/1440 inch (one inch)
    bool isNumber() const { return kind != FieldKind::Text; }
};

// One column of a view.
struct ViewColumn {
    QString name;      // view name + "_" + field name, e.g. "By_Domain_OvcDbReportView1domain"
    QString fieldName; // the report field's name
    std::optional<int> width;      // pixels; empty: the field's default width
    std::optional<int> printWidth; // 1/1440 inch; empty: the field's default print width
    bool groupBy = false;
    bool computeTotals = false;
    bool ownerDraw = false;
    bool showHint = true;
    int sortDirection = rfsFirstAscending;
    QString aggregate; // never set by this program; kept for the layout store
};

// One named view: a list of columns and its display flags.
struct ReportViewDef {
    QString name;  // e.g. "By_Domain"
    QString title; // e.g. "By Domain", what the view selector shows
    std::vector<ViewColumn> columns;
    bool showGroupCounts = true;
    bool showGroupTotals = true;
    bool showFooter = true;
    bool showHeader = true;
    int defaultSortColumn = 0; // column position; sorting starts there
    bool defaultSortDescending = false;
    bool hidden = false;
    QString filter;       // never set by this program; kept for the layout store
    int filterIndex = -1; // ditto
    int tag = 0;          // ditto
    bool builtIn = false; // one of the four built-in views; cannot be deleted
    bool changed = false; // layout changed since last read/written by the store

    int groupingColumnCount() const; // number of columns with groupBy
};

// The six report fields for the table, in the table's field order, captions from the current
// DisplayLabels. `reportViewName` prefixes the field names ("OvcDbReportView1").
std::vector<ReportField> buildReportFields(const MemRep& table,
                                           const QString& reportViewName = "OvcDbReportView1");

// The four built-in views (List, By_Domain, By_Domain_Directory, By_Fille_Type), each marked
// built in and changed (built from the definitions, not read from a store).
std::vector<ReportViewDef> builtInViews(const QString& reportViewName = "OvcDbReportView1");

// Sort column after a click on the header of column `position` (0-based), given the current
// signed sort column (position + 1, negative for descending) and the column's SortDirection.
int sortColumnAfterHeaderClick(int currentSortColumn, int position, int sortDirection);

// Sort column when a view becomes active: DefaultSortColumn d -> d + 1 (negated when
// descending) when d is a column position of the view, else 1.
int sortColumnAtActivation(const ReportViewDef& view);

} // namespace tkv
