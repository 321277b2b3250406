// The report view model: groups kept in sorted order and updated per appended row.
#include "report/report_view_model.h"

#include "report/order_list.h"
#include "report/report_format.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <unordered_map>

namespace tkv {

// The groups and rows of the active view in ascending order; a descending sort reads it
// backwards. Group 0 is the root: in a view without grouping columns it holds the rows itself.
class ReportViewModel::Tree {
public:
    // A node of the group tree. Handles are indexes into groups_, which only grows, so a handle
    // stays valid until the whole tree is replaced; handle 0 is the root.
    struct Group {
        // The grouping value that pathOf looked this group up by: a size, the bits of a time, or a
        // folded text id.
        uint64_t key = 0;
        int parent = -1;
        int level = -1; // root: -1
        // Rows under the group and their size and time sums, for group lines, group totals and the
        // footer.
        uint32_t count = 0;
        double sumSize = 0, sumTime = 0;
        std::vector<GroupHandle> children; // ascending; inner groups only
        OrderList rows;                    // ascending; innermost groups (or the root) only
        // The group counts as expanded only while this equals the tree's epoch_. 0 never matches,
        // because epoch_ starts at 1 and only grows, so new groups start collapsed.
        uint64_t expandedEpoch = 0;
        // Cache of innerLines for groups that are not leaves, valid while visibleVersion equals
        // the tree's version_. Any bump of version_ invalidates every cache at once.
        mutable uint64_t visibleVersion = 0;
        mutable size_t visibleCount = 0;
    };

    // Only the root is created here; build() or insert() fill it, and levelFields gives one table
    // field per grouping level, outermost first.
    Tree(const MemRep& table, std::vector<int> levelFields, int sortField, bool numeric,
         bool descending)
        : table_(table), levelFields_(std::move(levelFields)), sortField_(sortField),
          numeric_(numeric), descending_(descending) {
        groups_.emplace_back();
    }

    int levels() const { return static_cast<int>(levelFields_.size()); }
    bool descending() const { return descending_; }
    const Group& group(GroupHandle g) const { return groups_[g]; }
    const Group& root() const { return groups_[0]; }
    // Leaves are groups at the innermost level. With no grouping levels the root (level -1) is
    // itself the leaf and holds every row.
    bool isLeaf(GroupHandle g) const { return groups_[g].level == levels() - 1; }

    // --- comparison ---------------------------------------------------------------------------
    int compareField(int field, uint32_t a, uint32_t b) const {
        const int ra = static_cast<int>(a), rb = static_cast<int>(b);
        if (field == fldSize) {
            const int64_t x = table_.size(ra), y = table_.size(rb);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (field == fldTime) {
            const double x = table_.time(ra), y = table_.time(rb);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const MemRep::TextId ia = table_.textId(ra, field), ib = table_.textId(rb, field);
        if (ia == ib) return 0;
        const MemRep::TextId fa = table_.foldedIdOf(ia), fb = table_.foldedIdOf(ib);
        if (fa == fb) return 0;
        return compareFieldText(table_.textOf(fa), table_.textOf(fb));
    }
    // The other fields in field order, skipping the sort field.
    int compareTieBreak(uint32_t a, uint32_t b) const {
        // Tries every table field except the sort field, in field order, and stops at the first
        // that differs.
        for (int f = 0; f < memRepFieldCount; ++f) {
            if (f == sortField_) continue;
            if (int c = compareField(f, a, b)) return c;
        }
        return 0;
    }
    // Strict order: sort field, then the other fields, then row index. No two rows compare equal,
    // so the positions that lowerBound and binary insertion find are exact.
    bool rowLess(uint32_t a, uint32_t b) const {
        if (sortField_ >= 0)
            if (int c = compareField(sortField_, a, b)) return c < 0;
        if (int c = compareTieBreak(a, b)) return c < 0;
        return a < b; // rows equal in every field: arrival order, so the order is strict
    }
    double total(const Group& g, int field) const {
        return field == fldSize ? g.sumSize : (field == fldTime ? g.sumTime : 0.0);
    }
    // With a numeric sort, siblings order by their total of the sort field, then by their first
    // rows, then by handle. Otherwise they order by their own level's field, read from their first
    // rows. The handle as last key keeps the order strict.
    bool groupLess(GroupHandle g, GroupHandle h) const {
        const Group& a = groups_[g];
        const Group& b = groups_[h];
        const uint32_t fa = firstRow(g), fb = firstRow(h);
        if (numeric_) {
            const double ta = total(a, sortField_), tb = total(b, sortField_);
            if (ta != tb) return ta < tb;
            if (int c = compareTieBreak(fa, fb)) return c < 0;
        } else {
            if (int c = compareField(levelFields_[a.level], fa, fb)) return c < 0;
        }
        return g < h;
    }

    // First and last row of a group in ascending order.
    uint32_t firstRow(GroupHandle g) const {
        // Follows the first child down to a leaf. This needs the children lists already in order,
        // so groups are sorted and placed innermost first.
        while (!isLeaf(g))
            g = groups_[g].children.front();
        return groups_[g].rows.front();
    }
    uint32_t lastRow(GroupHandle g) const {
        while (!isLeaf(g))
            g = groups_[g].children.back();
        return groups_[g].rows.back();
    }
    // The first row in the current order: what the group's key text is taken from.
    uint32_t keyRow(GroupHandle g) const { return descending_ ? lastRow(g) : firstRow(g); }

    // --- building -----------------------------------------------------------------------------
    uint64_t keyOf(uint32_t row, int field) const {
        const int r = static_cast<int>(row);
        if (field == fldSize) return static_cast<uint64_t>(table_.size(r));
        // The ternary maps both zero values of a double to the same bits, so -0.0 and 0.0 land in
        // one group.
        if (field == fldTime) {
            const double t = table_.time(r);
            return std::bit_cast<uint64_t>(t == 0 ? 0.0 : t);
        }
        // Texts share a group when their folded ids match.
        return table_.foldedIdOf(table_.textId(r, field));
    }

    // The groups holding `row`, outermost first; created when `create`, else empty when the
    // row has no group yet.
    std::vector<GroupHandle> pathOf(uint32_t row, bool create, std::vector<GroupHandle>* created) {
        // Each level looks up the pair (parent handle, key) in index_, so equal keys under
        // different parents are separate groups. A new group is only appended here; linking it
        // into its parent's children is left to the caller.
        std::vector<GroupHandle> path;
        GroupHandle parent = 0;
        for (int level = 0; level < levels(); ++level) {
            const MapKey k{parent, keyOf(row, levelFields_[level])};
            auto it = index_.find(k);
            if (it == index_.end()) {
                // Lookup only: a missing group at any level means the row was never added, so the
                // whole path is empty.
                if (!create) return {};
                const auto g = static_cast<GroupHandle>(groups_.size());
                groups_.emplace_back();
                groups_[g].key = k.key;
                groups_[g].parent = static_cast<int>(parent);
                groups_[g].level = level;
                it = index_.emplace(k, g).first;
                if (created) created->push_back(g);
            }
            parent = it->second;
            path.push_back(parent);
        }
        return path;
    }
    // With create false nothing is added to groups_ or index_, so the lookup can run on a const
    // tree.
    std::vector<GroupHandle> pathOf(uint32_t row) const {
        return const_cast<Tree*>(this)->pathOf(row, false, nullptr);
    }

    // Called for the root and for every group on the row's path, so each group's totals cover all
    // rows beneath it.
    void addTotals(GroupHandle g, uint32_t row) {
        Group& gr = groups_[g];
        ++gr.count;
        gr.sumSize += static_cast<double>(table_.size(static_cast<int>(row)));
        gr.sumTime += table_.time(static_cast<int>(row));
    }

    // Inserts one row in place: the groups on its path are re-placed among their siblings
    // when their totals decide the order; everything else stays.
    void insert(uint32_t row) {
        // New groups are not yet in any children list. They, and with a numeric sort every group
        // on the path (its totals are about to change), are taken out and put back by binary
        // search once the row is counted. Without a numeric sort an old group stays where it is:
        // its place comes from its key, which the new row shares.
        std::vector<GroupHandle> created;
        const std::vector<GroupHandle> path = pathOf(row, true, &created);
        auto isNew = [&](GroupHandle g) {
            return std::find(created.begin(), created.end(), g) != created.end();
        };
        // Groups whose place may change leave their sibling lists first.
        std::vector<GroupHandle> moving;
        // Collects the groups on the row's path whose place among their siblings may change.
        for (GroupHandle g : path)
            if (isNew(g) || numeric_) moving.push_back(g);
        for (GroupHandle g : moving) {
            // New groups were never linked into a children list, so there is nothing to take out.
            if (isNew(g)) continue;
            auto& sib = groups_[groups_[g].parent].children;
            sib.erase(std::find(sib.begin(), sib.end(), g));
        }
        const GroupHandle leaf = path.empty() ? 0 : path.back();
        // The row goes into its leaf before any group is placed. A new group's first row is this
        // row, and groupLess reads it.
        groups_[leaf].rows.insert(row, [this](uint32_t a, uint32_t b) { return rowLess(a, b); });
        addTotals(0, row);
        // Totals are added before placing, because the numeric order compares them.
        for (GroupHandle g : path)
            addTotals(g, row);
        // Innermost first: a group's first row depends on its children's order.
        for (auto it = moving.rbegin(); it != moving.rend(); ++it)
            placeAmongSiblings(*it);
        // Line counts and positions may have changed, so the cached visible counts are dropped.
        ++version_;
    }

    // upper_bound with groupLess on the already sorted siblings. Since groupLess never ties, the
    // position is unique.
    void placeAmongSiblings(GroupHandle g) {
        auto& sib = groups_[groups_[g].parent].children;
        sib.insert(
            std::upper_bound(sib.begin(), sib.end(), g,
                             [this](GroupHandle a, GroupHandle b) { return groupLess(a, b); }),
            g);
    }

    // Builds from every row of the table.
    void build() {
        // Gathers rows per leaf handle and sorts each leaf once at the end, instead of inserting
        // rows one by one. Children are linked in creation order and sorted afterwards.
        std::vector<std::vector<uint32_t>> leafRows(1);
        std::vector<GroupHandle> created;
        for (int r = 0; r < table_.rowCount(); ++r) {
            const auto row = static_cast<uint32_t>(r);
            created.clear();
            const std::vector<GroupHandle> path = pathOf(row, true, &created);
            for (GroupHandle g : created)
                groups_[groups_[g].parent].children.push_back(g);
            const GroupHandle leaf = path.empty() ? 0 : path.back();
            // A leaf created in this pass has a handle beyond leafRows, so the vector grows to the
            // current group count first.
            if (leafRows.size() <= leaf) leafRows.resize(groups_.size());
            leafRows[leaf].push_back(row);
            addTotals(0, row);
            for (GroupHandle g : path)
                addTotals(g, row);
        }
        // Covers groups created after the last resize, so every leaf handle has an entry.
        leafRows.resize(groups_.size());
        for (GroupHandle g = 0; g < groups_.size(); ++g)
            if (isLeaf(g)) groups_[g].rows.assign(sortedRows(std::move(leafRows[g])));
        // Runs after every leaf is sorted, because groupLess reads first rows.
        sortChildren();
    }

    // Orders everything again under a new sort field; groups and their states stay.
    void resort(int sortField, bool numeric, bool descending) {
        // Rows are re-sorted in place and siblings reordered. Group handles and their
        // expandedEpoch stay, so expanded groups remain expanded.
        sortField_ = sortField;
        numeric_ = numeric;
        descending_ = descending;
        for (GroupHandle g = 0; g < groups_.size(); ++g) {
            if (!isLeaf(g)) continue;
            std::vector<uint32_t> rows;
            rows.reserve(groups_[g].rows.size());
            // Copies the leaf's rows out through forEach so they can be sorted as a plain vector.
            groups_[g].rows.forEach([&](uint32_t r) { rows.push_back(r); });
            groups_[g].rows.assign(sortedRows(std::move(rows)));
        }
        sortChildren();
        ++version_;
    }

    std::vector<uint32_t> sortedRows(std::vector<uint32_t> rows) const {
        std::sort(rows.begin(), rows.end(),
                  [this](uint32_t a, uint32_t b) { return rowLess(a, b); });
        return rows;
    }
    void sortChildren() {
        // Sorts from the innermost inner level up to the root (level -1). Each level's groupLess
        // reads first rows through children that are already sorted. Leaves have no children and
        // are skipped.
        for (int level = levels() - 2; level >= -1; --level)
            for (Group& g : groups_)
                if (g.level == level)
                    std::sort(g.children.begin(), g.children.end(),
                              [this](GroupHandle a, GroupHandle b) { return groupLess(a, b); });
    }

    // --- expansion and lines ------------------------------------------------------------------
    bool expanded(GroupHandle g) const { return g == 0 || groups_[g].expandedEpoch == epoch_; }
    // Off stores 0, which never matches epoch_.
    void setExpanded(GroupHandle g, bool on) {
        groups_[g].expandedEpoch = on ? epoch_ : 0;
        ++version_;
    }
    // Bumping epoch_ makes every stored expandedEpoch stale in O(1), without visiting the groups.
    void collapseAll() {
        ++epoch_;
        ++version_;
    }

    // Lines under a group (not counting its own line).
    size_t innerLines(GroupHandle g) const {
        // A leaf's inner lines are its rows. An inner group sums visibleLines of its children, and
        // the result is cached until version_ changes.
        const Group& gr = groups_[g];
        if (isLeaf(g)) return gr.rows.size();
        if (gr.visibleVersion == version_) return gr.visibleCount;
        size_t n = 0;
        for (GroupHandle c : gr.children)
            n += visibleLines(c);
        gr.visibleVersion = version_;
        gr.visibleCount = n;
        return n;
    }
    // One line for the group itself, plus its inner lines while it is expanded. The root is always
    // expanded.
    size_t visibleLines(GroupHandle g) const { return 1 + (expanded(g) ? innerLines(g) : 0); }
    size_t lineCount() const { return innerLines(0); }

    // The i-th child in the current order.
    GroupHandle childAt(const Group& gr, size_t i) const {
        // Children are stored ascending, so a descending sort indexes them from the back.
        return descending_ ? gr.children[gr.children.size() - 1 - i] : gr.children[i];
    }
    uint32_t rowAt(const Group& gr, size_t i) const {
        return gr.rows.at(descending_ ? gr.rows.size() - 1 - i : i);
    }

    // Walks down from the root, skipping whole siblings by their visible line counts. Example:
    // root children A (expanded, 2 rows) and B. Index 0 is A's line. Index 2 is below 3 =
    // visibleLines(A), so it becomes 1 inside A, giving A's second row. Index 3 skips A's 3 lines
    // and becomes 0, giving B's line. The index must be below lineCount().
    ReportLine line(size_t index) const {
        GroupHandle g = 0;
        for (;;) {
            const Group& gr = groups_[g];
            if (isLeaf(g)) {
                ReportLine l;
                l.kind = ReportLine::Row;
                l.level = levels();
                l.row = static_cast<int>(rowAt(gr, index));
                return l;
            }
            for (size_t i = 0;; ++i) {
                const GroupHandle c = childAt(gr, i);
                const size_t v = visibleLines(c);
                // Index 0 within the parent's inner lines is this child's own group line.
                if (index == 0) {
                    ReportLine l;
                    l.kind = ReportLine::Group;
                    l.level = groups_[c].level;
                    l.group = c;
                    return l;
                }
                // The line lies under this child: step past the child's own line and descend into
                // it.
                if (index < v) {
                    index -= 1;
                    g = c;
                    break;
                }
                index -= v;
            }
        }
    }

    // Lines before the given child's line within its parent's inner lines.
    size_t linesBefore(GroupHandle parent, GroupHandle child) const {
        // Counts the lines of the siblings that come before `child` in the current order.
        const Group& gr = groups_[parent];
        size_t n = 0;
        for (size_t i = 0; i < gr.children.size(); ++i) {
            const GroupHandle c = childAt(gr, i);
            if (c == child) return n;
            n += visibleLines(c);
        }
        return n;
    }

    // Builds the chain from the group up to the root, then walks back down. At each step it adds
    // the lines of the earlier siblings, plus 1 for the parent's own line (the root has none). A
    // collapsed ancestor means the line is hidden, and the result is nullopt.
    std::optional<size_t> indexOfGroup(GroupHandle g) const {
        std::vector<GroupHandle> chain;
        for (GroupHandle x = g; x != 0; x = static_cast<GroupHandle>(groups_[x].parent))
            chain.push_back(x);
        size_t index = 0;
        GroupHandle parent = 0;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!expanded(parent)) return std::nullopt;
            index += linesBefore(parent, *it) + (parent == 0 ? 0 : 1);
            parent = *it;
        }
        return index;
    }

    // Finds the row's leaf through pathOf, requires the leaf and its ancestors to be expanded,
    // then finds the row's ascending position by binary search with rowLess. Descending flips that
    // position within the leaf.
    std::optional<size_t> indexOfRow(uint32_t row) const {
        const std::vector<GroupHandle> path = pathOf(row);
        // In a grouped view a row with no path is not in the tree.
        if (levels() > 0 && path.empty()) return std::nullopt;
        size_t index = 0;
        GroupHandle leaf = 0;
        if (!path.empty()) {
            leaf = path.back();
            if (!expanded(leaf)) return std::nullopt;
            const auto gi = indexOfGroup(leaf);
            if (!gi) return std::nullopt;
            // Rows start on the line after their leaf group's own line.
            index = *gi + 1;
        }
        const OrderList& rows = groups_[leaf].rows;
        const size_t asc =
            rows.lowerBound(row, [this](uint32_t a, uint32_t b) { return rowLess(a, b); });
        // Binary search only finds a position, so the row found there is checked to be this very
        // row.
        if (asc >= rows.size() || rows.at(asc) != row) return std::nullopt;
        return index + (descending_ ? rows.size() - 1 - asc : asc);
    }

    // Every line in order, groups expanded (or collapsed to the first level).
    void collectAll(GroupHandle g, bool expandAll, std::vector<ReportLine>& out) const {
        // Builds the lines without looking at expansion state. With expandAll false, a grouped
        // view yields only the first-level group lines, while an ungrouped view yields every row,
        // since the root is the leaf.
        const Group& gr = groups_[g];
        if (isLeaf(g)) {
            for (size_t i = 0; i < gr.rows.size(); ++i) {
                ReportLine l;
                l.level = levels();
                l.row = static_cast<int>(rowAt(gr, i));
                out.push_back(l);
            }
            return;
        }
        for (size_t i = 0; i < gr.children.size(); ++i) {
            const GroupHandle c = childAt(gr, i);
            ReportLine l;
            l.kind = ReportLine::Group;
            l.level = groups_[c].level;
            l.group = c;
            out.push_back(l);
            if (expandAll) collectAll(c, true, out);
        }
    }

    uint64_t version() const { return version_; }
    void touch() { ++version_; }

private:
    struct MapKey {
        GroupHandle parent;
        uint64_t key;
        bool operator==(const MapKey&) const = default;
    };
    struct MapHash {
        size_t operator()(const MapKey& k) const {
            // Mixes the key and the parent handle into one hash value for index_.
            return std::hash<uint64_t>()(k.key * 0x9E3779B97F4A7C15ull ^ k.parent);
        }
    };

    const MemRep& table_;
    std::vector<int> levelFields_; // table field per grouping level
    // Field used by rowLess and groupLess. With -1, rows order by the tie-break fields and arrival
    // order alone.
    int sortField_;                // table field, -1: none
    // True when groups order by their totals instead of their keys.
    bool numeric_;
    bool descending_;
    std::vector<Group> groups_;
    // Finds a group by (parent, key) for pathOf, so adding a row costs one lookup per level.
    std::unordered_map<MapKey, GroupHandle, MapHash> index_;
    uint64_t epoch_ = 1;   // a group is expanded when its epoch matches: collapse-all is O(1)
    uint64_t version_ = 1; // any change of the visible lines
};

// --- ReportViewModel
// ------------------------------------------------------------------------------

ReportViewModel::ReportViewModel(MemRep& table, QObject* parent, const QString& reportViewName)
    : QObject(parent), table_(table), reportViewName_(reportViewName) {
    // Starts on the first built-in view. The table's signals are connected only after the first
    // build, so every later change arrives as an update to the built tree.
    fields_ = buildReportFields(table_, reportViewName_);
    views_ = builtInViews(reportViewName_);
    active_ = 0;
    resolveColumns();
    // sortColumn_ is 1-based and signed, and negative means descending. For example, -3 sorts on
    // column 2, descending.
    sortColumn_ = sortColumnAtActivation(views_[active_]);
    rebuild();
    connect(&table_, &MemRep::rowAppended, this, &ReportViewModel::onRowAppended);
    connect(&table_, &MemRep::cleared, this, &ReportViewModel::onCleared);
    connect(&table_, &MemRep::fieldLayoutChanged, this, &ReportViewModel::onFieldLayoutChanged);
}

ReportViewModel::~ReportViewModel() = default;

int ReportViewModel::fieldIndexOf(const QString& fieldName) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == fieldName) return static_cast<int>(i);
    return -1;
}

void ReportViewModel::setZeroCharWidth(int pixels) {
    // Non-positive or unchanged widths are ignored. The width sizes columns whose field did not
    // resolve, at 10 characters.
    if (pixels <= 0 || pixels == zeroCharWidth_) return;
    zeroCharWidth_ = pixels;
    emit columnsChanged();
}

int ReportViewModel::viewIndexOf(const QString& name) const {
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i].name == name) return static_cast<int>(i);
    return -1;
}

// A new name appends the view. An existing name replaces the definition but keeps its builtIn
// flag. Replacing the active view re-resolves columns and rebuilds the tree.
void ReportViewModel::putView(ReportViewDef view) {
    const int i = viewIndexOf(view.name);
    if (i < 0) {
        views_.push_back(std::move(view));
    } else {
        view.builtIn = views_[i].builtIn;
        views_[i] = std::move(view);
        if (i == active_) {
            resolveColumns();
            // A sort column beyond the new column count falls back to 1, column 0 ascending. For
            // example, -5 with 3 columns becomes 1.
            if (std::abs(sortColumn_) > columnCount()) sortColumn_ = 1;
            rebuild();
            emit columnsChanged();
        }
    }
    emit viewsChanged();
}

void ReportViewModel::setViewChanged(int viewIndex, bool changed) {
    views_[viewIndex].changed = changed;
}

void ReportViewModel::setActiveView(const QString& name) {
    const int i = viewIndexOf(name);
    // Thrown before anything changes, so an unknown name leaves the model untouched.
    if (i < 0) throw ReportViewError(QStringLiteral("Unknown view: %1").arg(name).toStdString());
    if (i != active_) {
        // Widths are only written when switching to another view. Re-activating the same view
        // still resets the sort, the tree and the current line.
        writeWidthsIfChanged(); // may throw: then the old view stays active
        widthsChanged_ = false;
    }
    active_ = i;
    resolveColumns();
    sortColumn_ = sortColumnAtActivation(views_[active_]);
    tree_.reset();
    // The new tree's groups start collapsed, because their expandedEpoch is 0.
    rebuildTree();
    // Groups start collapsed; the current row stays current when its line is visible.
    current_ = {};
    // With groups collapsed, a row has a line only in an ungrouped view, so only there does the
    // current row stay current.
    if (table_.currentRow() >= 0 && tree_->indexOfRow(static_cast<uint32_t>(table_.currentRow())))
        current_ = {Current::Row, table_.currentRow(), 0};
    if (widthStore_) {
        // Stored widths replace the view's widths column by column, as far as both lists reach.
        // setColumnWidth marks them as changed.
        const std::vector<int> read = widthStore_->readWidths(activeViewName(), columnWidths());
        for (int c = 0; c < columnCount() && c < static_cast<int>(read.size()); ++c)
            setColumnWidth(c, read[c]);
    }
    emit columnsChanged();
    emit activeViewChanged(activeViewName());
    emit linesChanged();
    emit currentLineChanged();
}

void ReportViewModel::setActiveViewByTitle(const QString& title) {
    // The first view with a matching title wins.
    for (const ReportViewDef& v : views_)
        if (v.title == title) return setActiveView(v.name);
    throw ReportViewError(QStringLiteral("Unknown view: %1").arg(title).toStdString());
}

// Maps each column to its index in fields_, or to -1 when the name is unknown. Only columns with a
// resolved field can group.
void ReportViewModel::resolveColumns() {
    const ReportViewDef& v = views_[active_];
    columnFields_.clear();
    groupColumns_.clear();
    for (size_t c = 0; c < v.columns.size(); ++c) {
        const int f = fieldIndexOf(v.columns[c].fieldName);
        columnFields_.push_back(f);
        if (v.columns[c].groupBy && f >= 0) groupColumns_.push_back(static_cast<int>(c));
    }
}

int ReportViewModel::columnField(int col) const {
    return columnFields_[col];
}

const ReportField* ReportViewModel::columnReportField(int col) const {
    const int f = columnFields_[col];
    return f >= 0 ? &fields_[f] : nullptr;
}

bool ReportViewModel::columnAlignRight(int col) const {
    const ReportField* f = columnReportField(col);
    return f && f->alignRight;
}

QString ReportViewModel::headerText(int col) const {
    const ReportField* f = columnReportField(col);
    return f ? f->caption : QString();
}

int ReportViewModel::firstGroupTotalsColumn() const {
    for (int c = 0; c < columnCount(); ++c)
        if (groupShowsTotal(c)) return c;
    return -1;
}

// An explicit width wins. Otherwise the field's default width is used, or 10 zero-character widths
// when the column has no field.
int ReportViewModel::columnWidth(int col) const {
    const ViewColumn& c = column(col);
    if (c.width) return *c.width;
    const int f = columnFields_[col];
    return f >= 0 ? fieldDefaultWidth(f) : 10 * zeroCharWidth_;
}

std::vector<int> ReportViewModel::columnWidths() const {
    std::vector<int> w;
    for (int c = 0; c < columnCount(); ++c)
        w.push_back(columnWidth(c));
    return w;
}

void ReportViewModel::setColumnWidth(int col, int width) {
    // Out-of-range columns, negative widths and unchanged widths are ignored. A real change marks
    // the view, and widthsChanged_ makes the next view switch write the widths.
    if (col < 0 || col >= columnCount() || width < 0 || width == columnWidth(col)) return;
    views_[active_].columns[col].width = width;
    views_[active_].changed = true;
    widthsChanged_ = true;
    emit columnsChanged();
}

bool ReportViewModel::moveColumn(int from, int to) {
    auto& cols = views_[active_].columns;
    const int n = columnCount();
    // Grouping columns can neither move nor be displaced. Moving a column onto itself succeeds
    // without any change.
    if (from < 0 || from >= n || to < 0 || to >= n) return false;
    if (cols[from].groupBy || cols[to].groupBy) return false;
    if (from == to) return true;
    // The sort stays on the column it was on.
    const int sortPos = std::abs(sortColumn_) - 1;
    int newSortPos = sortPos;
    // Example: sort on position 2 (sortColumn_ 3), column moved from 0 to 3. Position 2 shifts
    // left to 1, so sortColumn_ becomes 2 and keeps its sign.
    if (sortPos == from)
        newSortPos = to;
    else if (from < sortPos && sortPos <= to)
        newSortPos = sortPos - 1;
    else if (to <= sortPos && sortPos < from)
        newSortPos = sortPos + 1;
    sortColumn_ = sortColumn_ < 0 ? -(newSortPos + 1) : newSortPos + 1;

    ViewColumn moved = std::move(cols[from]);
    cols.erase(cols.begin() + from);
    cols.insert(cols.begin() + to, std::move(moved));
    views_[active_].changed = true;
    resolveColumns();
    emit columnsChanged();
    emit linesChanged(); // cells now sit in other columns
    return true;
}

// The flag is cleared only after writeWidths returns, so a failed write keeps the widths pending.
void ReportViewModel::writeWidthsIfChanged() {
    if (!widthsChanged_ || !widthStore_) return;
    widthStore_->writeWidths(activeViewName(), columnWidths());
    widthsChanged_ = false;
}

int ReportViewModel::sortField() const {
    // 0 or an out-of-range sort column, or a column with no field, means no sort field (-1).
    const int col = std::abs(sortColumn_) - 1;
    if (col < 0 || col >= columnCount() || columnFields_[col] < 0) return -1;
    return fields_[columnFields_[col]].tableField;
}

bool ReportViewModel::sortNumeric() const {
    const int col = std::abs(sortColumn_) - 1;
    // The short-circuit keeps column() from being called with -1 when there is no sort column.
    return sortField() >= 0 && column(col).computeTotals;
}

// Ignores columns out of range and fields that cannot sort. resort keeps the groups and their
// expansion, where a rebuild would collapse them.
void ReportViewModel::setSortColumn(int sortColumn) {
    const int col = std::abs(sortColumn) - 1;
    if (col < 0 || col >= columnCount()) return;
    const ReportField* f = columnReportField(col);
    if (!f || !f->canSort) return;
    sortColumn_ = sortColumn;
    tree_->resort(sortField(), sortNumeric(), sortColumn_ < 0);
    emit columnsChanged(); // the header's arrow
    emit linesChanged();
    emit currentLineChanged();
}

void ReportViewModel::sortByHeader(int col) {
    if (col < 0 || col >= columnCount()) return;
    // The new signed sort value comes from the current one, the clicked column and that column's
    // sortDirection.
    setSortColumn(sortColumnAfterHeaderClick(sortColumn_, col, column(col).sortDirection));
}

void ReportViewModel::rebuildTree() {
    std::vector<int> levelFields;
    // Grouping columns in column order become levels, so the leftmost grouping column is the
    // outermost level.
    for (int c : groupColumns_)
        levelFields.push_back(fields_[columnFields_[c]].tableField);
    tree_ = std::make_unique<Tree>(table_, std::move(levelFields), sortField(), sortNumeric(),
                                   sortColumn_ < 0);
    tree_->build();
}

// Groups collapsed; the groups holding the table's current row expanded and its line current.
void ReportViewModel::refreshAfterChange() {
    // Every change of the table collapses all groups, then expands only the path of the table's
    // current row, so that row's line is visible and current.
    tree_->collapseAll();
    current_ = {};
    const int row = table_.currentRow();
    if (row >= 0) {
        for (GroupHandle g : tree_->pathOf(static_cast<uint32_t>(row)))
            tree_->setExpanded(g, true);
        current_ = {Current::Row, row, 0};
    }
    emit linesChanged();
    emit currentLineChanged();
}

void ReportViewModel::rebuild() {
    rebuildTree();
    refreshAfterChange();
}

void ReportViewModel::onRowAppended(int row) {
    // The tree grows in place rather than being rebuilt. The refresh then still collapses the
    // groups the user opened.
    tree_->insert(static_cast<uint32_t>(row));
    refreshAfterChange();
}

void ReportViewModel::onCleared() {
    // The table is now empty, so the rebuilt tree has only the root.
    rebuildTree();
    refreshAfterChange();
}

void ReportViewModel::onFieldLayoutChanged() {
    // Only the captions of existing fields are taken from the rebuilt list. Field count, widths
    // and sort flags stay as they were.
    const std::vector<ReportField> rebuilt = buildReportFields(table_, reportViewName_);
    for (size_t i = 0; i < fields_.size() && i < rebuilt.size(); ++i)
        fields_[i].caption = rebuilt[i].caption;
    emit columnsChanged();
    emit linesChanged(); // group texts carry the captions
}

// --- lines
// ----------------------------------------------------------------------------------------

int ReportViewModel::lineCount() const {
    return static_cast<int>(tree_->lineCount());
}

ReportLine ReportViewModel::line(int index) const {
    // Out-of-range indexes give a default line instead of reaching Tree::line, which requires a
    // valid index.
    if (index < 0 || index >= lineCount()) return {}; // a row line of no row: empty cells
    return tree_->line(static_cast<size_t>(index));
}

std::vector<ReportLine> ReportViewModel::lines(int first, int count) const {
    std::vector<ReportLine> out;
    // Clamps the range to [0, lineCount()), so a negative first or an oversized count is safe to
    // pass.
    const int end = std::min(lineCount(), first + count);
    for (int i = std::max(0, first); i < end; ++i)
        out.push_back(line(i));
    return out;
}

std::vector<ReportLine> ReportViewModel::linesFor(GroupMode mode) const {
    std::vector<ReportLine> out;
    // AsShown follows the user's expansion; the other modes ignore it.
    if (mode == GroupMode::AsShown) return lines(0, lineCount());
    tree_->collectAll(0, mode == GroupMode::AllExpanded, out);
    return out;
}

QString ReportViewModel::cellText(const ReportLine& line, int col) const {
    if (col < 0 || col >= columnCount()) return {};
    // A group line shows its text in the column of its own level and totals in the total columns;
    // other cells stay blank.
    if (line.isGroup()) {
        if (line.level < groupLevelCount() && groupColumnOfLevel(line.level) == col)
            return groupText(line);
        if (groupShowsTotal(col)) return groupTotalText(line, col);
        return {};
    }
    // Row lines leave grouping columns blank, because the group line above already shows that
    // value.
    if (line.row < 0 || isGroupingColumn(col) || columnFields_[col] < 0) return {};
    return table_.displayText(line.row, fields_[columnFields_[col]].tableField);
}

QString ReportViewModel::groupKeyText(const ReportLine& line) const {
    if (!line.isGroup()) return {};
    const int col = groupColumnOfLevel(line.level);
    // The key text comes from the group's first row in the current order. Rows in one group share
    // only the folded key, so the shown text follows the sort direction.
    return table_.displayText(static_cast<int>(tree_->keyRow(line.group)),
                              fields_[columnFields_[col]].tableField);
}

QString ReportViewModel::groupHintText(const ReportLine& line) const {
    if (!line.isGroup()) return {};
    const QString caption = headerText(groupColumnOfLevel(line.level));
    QString text;
    // For example, caption "Type" and key "txt" give "Type : txt"; a column without a caption
    // gives only the key.
    if (!caption.isEmpty()) text = caption + QStringLiteral(" : ");
    return text + groupKeyText(line);
}

QString ReportViewModel::groupText(const ReportLine& line) const {
    if (!line.isGroup()) return {};
    QString text = groupHintText(line);
    // With counts on, a group of 12 rows reads "Type : txt (12)".
    if (activeView().showGroupCounts) text += QStringLiteral(" (%1)").arg(groupRowCount(line));
    return text;
}

int ReportViewModel::groupRowCount(const ReportLine& line) const {
    return line.isGroup() ? static_cast<int>(tree_->group(line.group).count) : 0;
}

bool ReportViewModel::groupShowsTotal(int col) const {
    // Grouping columns never show totals, even when they compute them.
    return activeView().showGroupTotals && column(col).computeTotals && !column(col).groupBy;
}

namespace {
QString totalText(int tableField, double sumSize, double sumTime) {
    // Only size and time have sums; any other field gets the time format of 0.
    if (tableField == fldSize) return formatSizeTotalText(sumSize);
    if (tableField == fldTime) return formatTimeText(sumTime);
    return formatTimeText(0); // a text field has no numeric values
}
} // namespace

QString ReportViewModel::groupTotalText(const ReportLine& line, int col) const {
    if (!line.isGroup() || columnFields_[col] < 0) return {};
    const auto& g = tree_->group(line.group);
    return totalText(fields_[columnFields_[col]].tableField, g.sumSize, g.sumTime);
}

QString ReportViewModel::footerText(int col) const {
    if (col < 0 || col >= columnCount() || !column(col).computeTotals || columnFields_[col] < 0)
        return {};
    // The root's sums cover every row of the table, independent of grouping and expansion.
    const auto& r = tree_->root();
    return totalText(fields_[columnFields_[col]].tableField, r.sumSize, r.sumTime);
}

// --- groups and the current line
// -------------------------------------------------------------------

bool ReportViewModel::isExpanded(const ReportLine& line) const {
    return line.isGroup() && tree_->expanded(line.group);
}

// Ignores indexes out of range and row lines.
void ReportViewModel::toggleGroup(int lineIndex) {
    if (lineIndex < 0 || lineIndex >= lineCount()) return;
    const ReportLine l = line(lineIndex);
    if (!l.isGroup()) return;
    if (isExpanded(l))
        collapseGroup(lineIndex);
    else
        expandGroup(lineIndex);
}

// Ignores rows and already expanded groups, so linesChanged is only emitted on a real change.
void ReportViewModel::expandGroup(int lineIndex) {
    if (lineIndex < 0 || lineIndex >= lineCount()) return;
    const ReportLine l = line(lineIndex);
    if (!l.isGroup() || isExpanded(l)) return;
    tree_->setExpanded(l.group, true);
    emit linesChanged();
}

void ReportViewModel::collapseGroup(int lineIndex) {
    if (lineIndex < 0 || lineIndex >= lineCount()) return;
    const ReportLine l = line(lineIndex);
    if (!l.isGroup() || !isExpanded(l)) return;
    // A current line inside the group would vanish: the group's line takes over.
    const std::optional<int> at = currentLine();
    const bool currentInside = at && *at > lineIndex &&
                               static_cast<size_t>(*at - lineIndex) < tree_->visibleLines(l.group);
    tree_->setExpanded(l.group, false);
    // The current line moves to the group's own line, so it stays visible.
    if (currentInside) current_ = {Current::Group, -1, l.group};
    emit linesChanged();
    if (currentInside) emit currentLineChanged();
}

// The current line is kept as a row or group identity and turned into an index on demand. It is
// nullopt when nothing is current or its line is hidden under a collapsed group.
std::optional<int> ReportViewModel::currentLine() const {
    std::optional<size_t> at;
    if (current_.kind == Current::Row)
        at = tree_->indexOfRow(static_cast<uint32_t>(current_.row));
    else if (current_.kind == Current::Group)
        at = tree_->indexOfGroup(current_.group);
    if (!at) return std::nullopt;
    return static_cast<int>(*at);
}

bool ReportViewModel::isCurrent(const ReportLine& line) const {
    // Compares identities, not line indexes, so it still holds after lines shift.
    if (line.isGroup()) return current_.kind == Current::Group && current_.group == line.group;
    return current_.kind == Current::Row && current_.row == line.row;
}

void ReportViewModel::setCurrentFromLine(const ReportLine& l) {
    if (l.isGroup()) {
        current_ = {Current::Group, -1, l.group};
    } else {
        current_ = {Current::Row, l.row, 0};
        // Only row lines move the table's current row; a current group leaves it unchanged.
        table_.setCurrentRow(l.row);
    }
}

void ReportViewModel::setCurrentLine(int lineIndex) {
    if (lineIndex < 0 || lineIndex >= lineCount()) return;
    setCurrentFromLine(line(lineIndex));
    emit currentLineChanged();
}

void ReportViewModel::clearCurrentLine() {
    if (current_.kind == Current::None) return;
    current_ = {};
    emit currentLineChanged();
}

// Only in an ungrouped view sorted on a text field, where the root holds every row in sort order.
// A binary search finds the first line whose value does not come before the typed text.
std::optional<int> ReportViewModel::typeAheadTarget(const QString& text) const {
    if (isGrouped() || lineCount() == 0) return std::nullopt;
    const int field = sortField();
    if (field < 0 || field == fldSize || field == fldTime) return std::nullopt;
    const QByteArray wanted = text.toUtf8();
    const std::string_view key(wanted.constData(), static_cast<size_t>(wanted.size()));
    const OrderList& rows = tree_->root().rows;
    auto valueOf = [&](uint32_t r) {
        return table_.textOf(table_.textId(static_cast<int>(r), field));
    };
    const size_t n = rows.size();
    size_t at;
    if (!tree_->descending()) {
        at = rows.partitionPoint([&](uint32_t r) { return compareFieldText(valueOf(r), key) < 0; });
    } else {
        // Descending: the text goes after every value greater than it.
        at = n - rows.partitionPoint(
                     [&](uint32_t r) { return compareFieldText(valueOf(r), key) <= 0; });
    }
    // Text past every value gives n, which is clamped to the last line.
    return static_cast<int>(std::min(at, n - 1));
}

} // namespace tkv
