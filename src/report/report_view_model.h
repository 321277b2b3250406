// The report view's model, without any widget: the report fields, the views and the active
// one, its sort column, groups, order, totals, the list of visible lines, expanded groups, the
// current line, column widths and moves, and the layout marks. The widget OvcDbReportView1
// draws it, printing and the layout store read it. It follows MemRep's notifications: after
// every append and clear the lines are refreshed (groups collapsed, the table's current row
// shown and current); an append costs O(log n), not a rebuild.
#pragma once

#include "report/report_table.h"
#include "report/report_views.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tkv {

// Raised for "Unknown view: %s" (the message is the full text, UTF-8).
class ReportViewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the model reads and writes the column widths of a view (the layout store).
class ReportWidthStore {
public:
    virtual ~ReportWidthStore() = default;
    // Widths of every column of `viewName`, `current` holding the widths now in use (defaults).
    virtual std::vector<int> readWidths(const QString& viewName,
                                        const std::vector<int>& current) = 0;
    // May throw (e.g. "Unable to write to %s"); the view switch is then not done.
    virtual void writeWidths(const QString& viewName, const std::vector<int>& widths) = 0;
};

// Opaque handle of a group of the active view; valid until the next change of the table,
// of the sort column or of the active view.
using GroupHandle = uint32_t;

// One line of the active view's list of lines.
struct ReportLine {
    enum Kind { Group, Row };
    Kind kind = Row;
    int level = 0;         // group lines: nesting level (0 = first); row lines: number of levels
    int row = -1;          // row lines: the table row
    GroupHandle group = 0; // group lines: the group
    bool isGroup() const { return kind == Group; }
};

// What print and preview want: the lines as on screen, every group expanded, or only the
// first-level group lines.
enum class GroupMode { AsShown = 0, AllExpanded = 1, AllCollapsed = 2 };

class ReportViewModel : public QObject {
    Q_OBJECT
public:
    // Builds the report fields from `table`, the four built-in views, and activates "List".
    // Follows the table's notifications from then on. `reportViewName` names the fields.
    explicit ReportViewModel(MemRep& table, QObject* parent = nullptr,
                             const QString& reportViewName = "OvcDbReportView1");
    ~ReportViewModel() override;

    MemRep& table() const { return table_; }

    // --- report fields ----------------------------------------------------------------------
    const std::vector<ReportField>& fields() const { return fields_; }
    int fieldIndexOf(const QString& fieldName) const; // -1 when unknown
    // Pixel width of "0" in the view's font (set by the widget); default widths depend on it.
    void setZeroCharWidth(int pixels);
    int zeroCharWidth() const { return zeroCharWidth_; }
    int fieldDefaultWidth(int field) const { return fields_[field].displayWidth * zeroCharWidth_; }

    // --- views ------------------------------------------------------------------------------
    const std::vector<ReportViewDef>& views() const { return views_; }
    int viewIndexOf(const QString& name) const; // -1 when unknown
    // Replaces the view of the same name (taking over its built-in mark) or appends a new
    // one. For the layout store; the active view is re-activated when replaced.
    void putView(ReportViewDef view);
    void setViewChanged(int viewIndex, bool changed); // the store clears the marks
    void setWidthStore(ReportWidthStore* store) { widthStore_ = store; } // nullptr: none

    // --- the active view --------------------------------------------------------------------
    int activeViewIndex() const { return active_; }
    const ReportViewDef& activeView() const { return views_[active_]; }
    QString activeViewName() const { return views_[active_].name; }
    // Activates the view called `name`: writes the old view's changed widths, sets the sort
    // column, builds the lines (collapsed), reads the new view's widths. Throws
    // ReportViewError("Unknown view: <name>") for an unknown name; nothing changes then.
    void setActiveView(const QString& name);
    void setActiveViewByTitle(const QString& title); // same, looked up by title

    // Columns of the active view, left to right.
    int columnCount() const { return static_cast<int>(activeView().columns.size()); }
    const ViewColumn& column(int col) const { return activeView().columns[col]; }
    int columnField(int col) const; // report-field index of the column; -1: unknown field
    const ReportField* columnReportField(int col) const; // nullptr: unknown field
    bool isGroupingColumn(int col) const { return column(col).groupBy; }
    int groupLevelCount() const { return static_cast<int>(groupColumns_.size()); }
    int groupColumnOfLevel(int level) const { return groupColumns_[level]; }
    bool isGrouped() const { return !groupColumns_.empty(); }
    bool columnAlignRight(int col) const;
    QString headerText(int col) const; // the field's caption
    // The first column that shows totals on group lines (ComputeTotals, not grouping, the
    // view shows group totals); -1 when none. A group text runs up to its left edge.
    int firstGroupTotalsColumn() const;

    int columnWidth(int col) const; // own width, else the field's default width
    std::vector<int> columnWidths() const;
    // Sets a width; a new value marks the widths changed and the view changed.
    void setColumnWidth(int col, int width);
    // Moves a column to position `to`; refused (false) when either the moved column or the
    // column at `to` groups. A move marks the view changed. The sort stays on its column.
    bool moveColumn(int from, int to);

    bool widthsChanged() const { return widthsChanged_; }
    void clearWidthsChanged() { widthsChanged_ = false; }
    // Writes the active view's widths to the store when they changed (at exit, before switch).
    void writeWidthsIfChanged();

    // --- ordering ---------------------------------------------------------------------------
    int sortColumn() const { return sortColumn_; } // position + 1, negative: descending
    void setSortColumn(int sortColumn);            // re-orders; keeps groups and current line
    void sortByHeader(int col);                    // header-click rule (SortDirection)

    // --- lines ------------------------------------------------------------------------------
    int lineCount() const;
    ReportLine line(int index) const; // out of range: a row line with row -1 (empty cells)
    std::vector<ReportLine> lines(int first, int count) const; // a range, for painting
    // The whole list for printing: the lines in the current order by `mode`; the screen's
    // expanded groups and current line are left alone.
    std::vector<ReportLine> linesFor(GroupMode mode) const;

    // Cell texts. A row line: grouping columns empty, others the row's display text. A group
    // line: the group text in its level's column, totals in totals columns, others empty.
    QString cellText(const ReportLine& line, int col) const;
    // "Domain : abc (12)": caption and " : " (caption not empty), key text, " (count)" when
    // the view shows group counts.
    QString groupText(const ReportLine& line) const;
    QString groupHintText(const ReportLine& line) const; // the same without the count part
    QString groupKeyText(const ReportLine& line) const;  // key from the first row in order
    int groupRowCount(const ReportLine& line) const;
    bool groupShowsTotal(int col) const; // does a group line show a total in this column
    QString groupTotalText(const ReportLine& line, int col) const;
    QString footerText(int col) const; // total over all rows for ComputeTotals columns

    // --- groups and the current line --------------------------------------------------------
    bool isExpanded(const ReportLine& line) const;
    void toggleGroup(int lineIndex); // no-op on row lines
    void expandGroup(int lineIndex);
    void collapseGroup(int lineIndex);
    std::optional<int> currentLine() const;       // index in the visible lines; none when hidden
    bool isCurrent(const ReportLine& line) const; // cheap test while painting
    void setCurrentLine(int lineIndex);           // a row line also becomes the table's current row
    void clearCurrentLine();                      // Escape

    // Type-ahead in a view without grouping columns: the line at which `text` would be placed
    // in the current order of the (text) sort column, ignoring letter case. Empty: no move
    // (grouped view, number sort column, no rows).
    std::optional<int> typeAheadTarget(const QString& text) const;

    // Rebuilds the lines from all rows now (what a change of the table triggers, done here
    // incrementally); the widget rarely needs it.
    void rebuild();

signals:
    void linesChanged();       // lines, order, totals, expansion or current line changed
    void currentLineChanged(); // the current line moved (also emitted with linesChanged)
    void columnsChanged();     // widths, order, captions or the active view's columns changed
    void activeViewChanged(const QString& name); // after an activation
    void viewsChanged();                         // a view was put by the store

private:
    class Tree;
    void onRowAppended(int row);
    void onCleared();
    void onFieldLayoutChanged();
    void resolveColumns();
    void rebuildTree();
    void refreshAfterChange();
    void setCurrentFromLine(const ReportLine& line);
    int sortField() const;
    bool sortNumeric() const;

    MemRep& table_;
    QString reportViewName_;
    std::vector<ReportField> fields_;
    std::vector<ReportViewDef> views_;
    int active_ = 0;
    int sortColumn_ = 1;
    int zeroCharWidth_ = 7;
    bool widthsChanged_ = false;
    ReportWidthStore* widthStore_ = nullptr;
    std::vector<int> columnFields_; // report field per column of the active view
    std::vector<int> groupColumns_; // grouping columns of the active view, nesting order
    std::unique_ptr<Tree> tree_;
    // The current line, by what it shows, so that it survives re-ordering.
    struct Current {
        enum Kind { None, Row, Group } kind = None;
        int row = -1;
        GroupHandle group = 0;
    } current_;
};

} // namespace tkv
