// The report view widget: painting of header, lines and footer, mouse and keyboard handling.
#include "report/report_view.h"

#include "report/text_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <memory>

namespace tkv {

namespace {

// Draws a scrollable report of plain or grouped lines taken from a ReportViewModel built over a
// MemRep table, and turns mouse, keyboard and tool-tip events into calls on that model.
// OvcDbReportView1 is a QAbstractScrollArea: its vertical scroll bar counts whole lines and its
// horizontal bar counts pixels. HeaderBar and FooterBar are child widgets that updateGeometries
// places in the viewport margins; each delegates painting to the view's paintHeader or
// paintFooter. Model signals trigger relayout and repaint, while table signals raise and lower a
// wait cursor around reloads. Column positions are always found by summing model column widths
// from the left, and owner-drawn columns go through an optional handler that may change the
// painter font.
constexpr int kTextMargin = 2;  // pixels between a cell's edge and its text
constexpr int kDividerGrip = 3; // pixels either side of a divider that grab it
constexpr int kMinColumnWidth = 4;

// Combines the horizontal side with vertical centring, which every cell, header and footer text
// uses.
Qt::Alignment alignFor(bool right) {
    return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// The single colour used for every divider rule in the header and footer.
QColor ruleColor(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

} // namespace

// Matches the signature the view calls onDrawViewFieldEx_ with. It only makes the painter font
// bold for group lines and leaves defaultDrawing alone, so the caller still draws the text, now in
// bold.
void OvcDbReportView1DrawViewFieldEx(OvcDbReportView1*, QPainter& Canvas, const ReportField&,
                                     const ViewColumn&, Qt::Alignment&, bool, bool IsGroupLine,
                                     const ReportLine&, const QRect&, const QString&,
                                     const QString&, bool&) {
    // Detail lines keep the painter font unchanged.
    if (!IsGroupLine) return;
    QFont font = Canvas.font();
    font.setBold(true);
    Canvas.setFont(font);
}

// Shrinks the cell by kTextMargin on each side, fits the text into what is left using the
// painter's current font, draws it, and returns the fitted string. For example, a 60 px cell
// leaves 56 px for text; a cell narrower than both margins is measured as 0 wide.
QString drawFittedText(QPainter& painter, const QRect& rect, const QString& text,
                       Qt::Alignment align) {
    const QRect inner = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QFontMetrics fm = painter.fontMetrics();
    const QString fitted = fitText(text, std::max(0, inner.width()), [&](QStringView s) {
        return fm.horizontalAdvance(s.toString());
    });
    // TextSingleLine keeps line breaks in cell text from wrapping inside a one-line cell.
    painter.drawText(inner, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, fitted);
    return fitted;
}

// --- header and footer bars ---------------------------------------------------------------

// The column header: painted by the view; clicks sort, divider drags resize, divider
// double-clicks fit, cell drags move columns.
class OvcDbReportView1::HeaderBar : public QWidget {
public:
    // Mouse tracking lets moves without a pressed button arrive, so the cursor can change over
    // dividers.
    explicit HeaderBar(OvcDbReportView1* view) : QWidget(view), view_(view) {
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        view_->paintHeader(p, rect());
        // The marker is shown only once a press has become a drag and the pointer is over some
        // column.
        if (dragging_ && dropColumn_ >= 0) {
            // Where the dragged column would land.
            const QRect cell = view_->headerCellRect(dropColumn_);
            // A column moved right lands after the target, so the mark goes at the target's right
            // edge; moved left, it lands before the target, so the mark goes at its left edge. For
            // example, dragging column 1 over column 3 marks column 3's right edge.
            const int x = dropColumn_ > dragColumn_ ? cell.right() : cell.left();
            p.fillRect(QRect(x - 1, 0, 3, height()), palette().color(QPalette::Highlight));
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int x = e->position().toPoint().x();
        // Dividers are tested first, so a press within kDividerGrip of a divider resizes instead
        // of starting a move or a sort.
        resizeColumn_ = view_->dividerAtHeader(x);
        if (resizeColumn_ >= 0) {
            // Keeps the pointer's distance from the divider so the divider does not jump under the
            // pointer. For example, a divider at x=100 pressed at x=98 gives an offset of 2.
            resizeOffset_ = view_->headerCellRect(resizeColumn_).right() + 1 - x;
            return;
        }
        // This is -1 for a press right of the last column, and such a press then neither moves nor
        // sorts.
        dragColumn_ = view_->columnAtHeader(x);
        pressPos_ = e->position().toPoint();
        // A press becomes a drag only after the pointer travels startDragDistance.
        dragging_ = false;
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        const int x = e->position().toPoint().x();
        if (resizeColumn_ >= 0 && (e->buttons() & Qt::LeftButton)) {
            const int left = view_->headerCellRect(resizeColumn_).left();
            // New width is the divider's new position minus the column's left edge, never below
            // kMinColumnWidth. For example, left 40, pointer 80, offset 2 gives a width of 42.
            view_->model().setColumnWidth(resizeColumn_,
                                          std::max(kMinColumnWidth, x + resizeOffset_ - left));
            return;
        }
        if (dragColumn_ >= 0 && (e->buttons() & Qt::LeftButton)) {
            // Distance is measured as a Manhattan length from the press point.
            if (!dragging_ && (e->position().toPoint() - pressPos_).manhattanLength() >=
                                  QApplication::startDragDistance())
                dragging_ = true;
            if (dragging_) {
                // This is -1 outside the columns, and paintEvent then draws no marker.
                dropColumn_ = view_->columnAtHeader(x);
                update();
            }
            return;
        }
        // Hovering with no button pressed shows a split cursor over any divider in reach.
        setCursor(view_->dividerAtHeader(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int x = e->position().toPoint().x();
        if (resizeColumn_ >= 0) {
            // The width was already applied on each move, so a release only ends the resize.
            resizeColumn_ = -1;
        } else if (dragColumn_ >= 0) {
            const int from = dragColumn_;
            // Cleared first so that later moves without a fresh press do nothing.
            dragColumn_ = -1;
            if (dragging_) {
                dragging_ = false;
                const int to = view_->columnAtHeader(x);
                dropColumn_ = -1;
                // Refused moves (grouping columns) leave the columns as they are.
                if (to >= 0 && to != from) view_->model().moveColumn(from, to);
                update();
            } else if (view_->columnAtHeader(x) == from) {
                const ReportField* field = view_->model().columnReportField(from);
                // Columns without a report field, or whose field has canSort false, do not sort.
                if (field && field->canSort) view_->model().sortByHeader(from);
            }
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        // A double-click on a divider fits the column to its contents; fitColumn skips owner-drawn
        // columns.
        const int col = view_->dividerAtHeader(e->position().toPoint().x());
        if (col >= 0) {
            view_->fitColumn(col);
            return;
        }
        // A quick second click on a cell is just another click.
        mousePressEvent(e);
    }

private:
    OvcDbReportView1* view_;
    // Index of the column whose right divider is being dragged, or -1.
    int resizeColumn_ = -1;
    // Pointer-to-divider distance captured at the press.
    int resizeOffset_ = 0;
    // Column pressed for a move or sort, or -1.
    int dragColumn_ = -1;
    // Column under the pointer during a drag, or -1; it positions the drop marker.
    int dropColumn_ = -1;
    bool dragging_ = false;
    // Press point, used for the drag threshold.
    QPoint pressPos_;
};

// Paints only, through the view's paintFooter, and takes no input.
class OvcDbReportView1::FooterBar : public QWidget {
public:
    explicit FooterBar(OvcDbReportView1* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        view_->paintFooter(p, rect());
    }

private:
    OvcDbReportView1* view_;
};

// --- the view -----------------------------------------------------------------------------

OvcDbReportView1::OvcDbReportView1(MemRep& table, QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("OvcDbReportView1"));
    setFocusPolicy(Qt::StrongFocus);
    // Tool tips arrive as ToolTip events, so the viewport needs no hover moves.
    viewport()->setMouseTracking(false);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);

    // The busy pointer must be up before the model rebuilds, so these connections come first.
    connect(&table, &MemRep::rowAppended, this, &OvcDbReportView1::onTableChanging);
    connect(&table, &MemRep::cleared, this, &OvcDbReportView1::onTableChanging);
    model_ = new ReportViewModel(table, this, objectName());
    // Connected after the model is built, so any handler the model attaches to changed in its
    // constructor runs before onTableChanged relayouts.
    connect(&table, &MemRep::changed, this, &OvcDbReportView1::onTableChanged);

    // The line count may change, so the scroll ranges are recomputed before repainting.
    connect(model_, &ReportViewModel::linesChanged, this, [this] {
        updateGeometries();
        viewport()->update();
        footer_->update();
    });
    // A new current line only changes highlighting, so a viewport repaint is enough.
    connect(model_, &ReportViewModel::currentLineChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(model_, &ReportViewModel::columnsChanged, this, [this] {
        updateGeometries();
        viewport()->update();
        header_->update();
        footer_->update();
    });
    // Switching views restarts type-ahead and scrolls back to the top-left before re-emitting the
    // name.
    connect(model_, &ReportViewModel::activeViewChanged, this, [this](const QString& name) {
        search_.clear();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        emit activeViewChanged(name);
    });

    // The shared pointer keeps the timer alive inside the lambda; clock_ gives milliseconds since
    // construction, which typeAhead compares with KeyTimeout.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };

    header_ = new HeaderBar(this);
    footer_ = new FooterBar(this);
    // The model gets the width of '0' in the view font; changeEvent refreshes it when the font
    // changes.
    model_->setZeroCharWidth(fontMetrics().horizontalAdvance(u'0'));
    updateGeometries();
}

OvcDbReportView1::~OvcDbReportView1() {
    // A view destroyed mid-reload pops its wait cursor so the application is not left with it.
    if (busy_) QGuiApplication::restoreOverrideCursor();
}

QWidget* OvcDbReportView1::headerWidget() const {
    return header_;
}
QWidget* OvcDbReportView1::footerWidget() const {
    return footer_;
}

void OvcDbReportView1::setActiveView(const QString& name) {
    model_->setActiveView(name);
}

void OvcDbReportView1::setActiveViewByTitle(const QString& title) {
    model_->setActiveViewByTitle(title);
}

void OvcDbReportView1::reportError(const QString& message) const {
    // Goes to the installed handler if there is one, otherwise to Qt's warning output.
    if (errorHandler_)
        errorHandler_(message);
    else
        qWarning("%s", qPrintable(message));
}

// --- geometry -----------------------------------------------------------------------------

int OvcDbReportView1::lineHeight() const {
    // Every line has the same height, the font height plus 4 px padding; all line positioning and
    // scrolling relies on that.
    return fontMetrics().height() + 4;
}

int OvcDbReportView1::headerHeight() const {
    // Two text lines tall so wrapped captions fit; 0 when hidden, which also hides the header
    // widget in updateGeometries.
    return model_->activeView().showHeader ? 2 * fontMetrics().height() + 6 : 0;
}

int OvcDbReportView1::footerHeight() const {
    return model_->activeView().showFooter ? lineHeight() + 2 : 0;
}

// Sums the widths of the columns before col. For example, with widths 50, 30, 80, columnLeft(2) is
// 80, and columnLeft(columnCount) is the total width.
int OvcDbReportView1::columnLeft(int col) const {
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += model_->columnWidth(c);
    return x;
}

int OvcDbReportView1::contentWidth() const {
    return columnLeft(model_->columnCount());
}

int OvcDbReportView1::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

int OvcDbReportView1::visibleLineCount() const {
    // At least 1, so page steps and the scroll range stay usable in a viewport shorter than one
    // line; a partly shown last line is not counted.
    return std::max(1, viewport()->height() / lineHeight());
}

QRect OvcDbReportView1::lineRect(int line) const {
    // x is the negative horizontal scroll offset. The width reaches at least the viewport's right
    // edge, so a line's background covers the viewport even when the columns are narrower.
    const int x = -horizontalScrollBar()->value();
    return QRect(x, (line - firstVisibleLine()) * lineHeight(),
                 std::max(contentWidth(), viewport()->width() - x), lineHeight());
}

QRect OvcDbReportView1::cellRect(int line, int col) const {
    const QRect r = lineRect(line);
    return QRect(r.left() + columnLeft(col), r.top(), model_->columnWidth(col), r.height());
}

QRect OvcDbReportView1::expandBoxRect(int line) const {
    // Empty for out-of-range or non-group lines. The box sits 2 px inside the level column's cell
    // with a side of lineHeight-4, the same placement paintLine draws.
    if (line < 0 || line >= model_->lineCount()) return {};
    const ReportLine l = model_->line(line);
    if (!l.isGroup()) return {};
    const int side = lineHeight() - 4;
    const QRect cell = cellRect(line, model_->groupColumnOfLevel(l.level));
    return QRect(cell.left() + 2, cell.top() + 2, side, side);
}

QRect OvcDbReportView1::headerCellRect(int col) const {
    return QRect(columnLeft(col) - horizontalScrollBar()->value(), 0, model_->columnWidth(col),
                 headerHeight());
}

int OvcDbReportView1::columnAtHeader(int x) const {
    return columnAt(x + horizontalScrollBar()->value());
}

int OvcDbReportView1::dividerAtHeader(int x) const {
    // The right-most divider within reach wins, so that a column shrunk to nothing can still be
    // widened again.
    const int cx = x + horizontalScrollBar()->value();
    // found is overwritten on each match, so the last divider in reach is kept. For example, with
    // widths 50 and 0 both dividers sit at 50 and column 1 is returned.
    int right = 0, found = -1;
    for (int c = 0; c < model_->columnCount(); ++c) {
        right += model_->columnWidth(c);
        if (std::abs(cx - right) <= kDividerGrip) found = c;
    }
    return found;
}

// Takes a content x (already scroll-adjusted) and returns -1 left of zero or past the last column.
int OvcDbReportView1::columnAt(int contentX) const {
    if (contentX < 0) return -1;
    int right = 0;
    for (int c = 0; c < model_->columnCount(); ++c) {
        right += model_->columnWidth(c);
        if (contentX < right) return c;
    }
    return -1;
}

int OvcDbReportView1::toContentX(int viewportX) const {
    return viewportX + horizontalScrollBar()->value();
}

int OvcDbReportView1::lineAt(int viewportY) const {
    if (viewportY < 0) return -1;
    // Maps a viewport y to a line index, or -1 below the last line.
    const int line = firstVisibleLine() + viewportY / lineHeight();
    return line < model_->lineCount() ? line : -1;
}

void OvcDbReportView1::updateGeometries() {
    const int hh = headerHeight(), fh = footerHeight();
    // Margins are set first so the viewport geometry read next already excludes header and footer.
    setViewportMargins(0, hh, 0, fh);
    const QRect vp = viewport()->geometry();
    header_->setGeometry(vp.left(), vp.top() - hh, vp.width(), hh);
    header_->setVisible(hh > 0);
    footer_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), fh);
    footer_->setVisible(fh > 0);

    const int visible = visibleLineCount();
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The vertical range is in lines. For example, 100 lines with 20 visible gives 0..80, so the
    // last page is full.
    verticalScrollBar()->setRange(0, std::max(0, model_->lineCount() - visible));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(u'0') * 2);
    // The horizontal range is in pixels, with a step of two '0' widths.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - vp.width()));
}

void OvcDbReportView1::ensureLineVisible(int line) {
    if (line < 0) return;
    const int first = firstVisibleLine(), visible = visibleLineCount();
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + visible)
        verticalScrollBar()->setValue(line - visible + 1);
}

// --- table notifications ------------------------------------------------------------------

void OvcDbReportView1::onTableChanging() {
    // Repeated rowAppended signals push only one override cursor, which onTableChanged pops.
    if (busy_) return;
    busy_ = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void OvcDbReportView1::onTableChanged() {
    if (busy_) {
        busy_ = false;
        QGuiApplication::restoreOverrideCursor();
    }
    updateGeometries();
    footer_->update();
    // Keeps the current line on screen after the table changes.
    if (auto cur = model_->currentLine()) ensureLineVisible(*cur);
    viewport()->update();
}

// --- painting -----------------------------------------------------------------------------

void OvcDbReportView1::drawExpandBox(QPainter& p, const QRect& box, bool expanded) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(palette().color(QPalette::Base));
    // Shrinking by one pixel keeps the outline inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Text));
    const int m = std::max(2, box.width() / 4);
    const int cy = box.top() + box.height() / 2, cx = box.left() + box.width() / 2;
    p.drawLine(box.left() + m, cy, box.right() - m, cy);
    // The vertical stroke is drawn only when collapsed, giving plus for collapsed and minus for
    // expanded.
    if (!expanded) p.drawLine(cx, box.top() + m, cx, box.bottom() - m);
    p.restore();
}

void OvcDbReportView1::drawCell(QPainter& p, int col, const QRect& rect, const QString& text,
                                const ReportLine& line, bool selected, bool groupLine) const {
    const ViewColumn& column = model_->column(col);
    const ReportField* field = model_->columnReportField(col);
    Qt::Alignment align = alignFor(field && field->alignRight);
    // The plain path serves columns that are not owner-drawn, views with no handler, and columns
    // with no report field.
    if (!column.ownerDraw || !onDrawViewFieldEx_ || !field) {
        drawFittedText(p, rect, text, align);
        return;
    }
    const QFont saved = p.font();
    const QRect inner = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QFontMetrics fm = p.fontMetrics();
    const QString fitted = fitText(text, std::max(0, inner.width()), [&](QStringView s) {
        return fm.horizontalAdvance(s.toString());
    });
    // The handler may change font, alignment or painting, and clears defaultDrawing when it has
    // drawn the cell itself.
    bool defaultDrawing = true;
    onDrawViewFieldEx_(const_cast<OvcDbReportView1*>(this), p, *field, column, align, selected,
                       groupLine, line, rect, text, fitted, defaultDrawing);
    // When defaultDrawing was cleared, nothing more is drawn here.
    if (defaultDrawing) {
        // The handler's font may be wider than the one the text was fitted in.
        drawFittedText(p, rect, p.font() == saved ? fitted : text, align);
    }
    // Restoring the font keeps a handler's font change from leaking into the next cell.
    p.setFont(saved);
}

QFont OvcDbReportView1::cellFont(int col, const ReportLine& line, bool groupLine,
                                 const QString& text) const {
    const ViewColumn& column = model_->column(col);
    const ReportField* field = model_->columnReportField(col);
    if (!column.ownerDraw || !onDrawViewFieldEx_ || !field) return font();
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    p.setFont(font());
    Qt::Alignment align = alignFor(field->alignRight);
    bool defaultDrawing = true;
    onDrawViewFieldEx_(const_cast<OvcDbReportView1*>(this), p, *field, column, align, false,
                       groupLine, line, QRect(), text, text, defaultDrawing);
    return p.font();
}

QRect OvcDbReportView1::groupTextRect(const QRect& r, const ReportLine& line) const {
    const int levelCol = model_->groupColumnOfLevel(line.level);
    // Text starts right of the expand box: 2 px inset, the box side of lineHeight-4, then 1 px
    // gap. For example, with lineHeight 20 and the level column at 0, it starts at 19.
    const int start = r.left() + columnLeft(levelCol) + 2 + (lineHeight() - 4) + 1;
    const int totals = model_->firstGroupTotalsColumn();
    int end = r.left() + contentWidth();
    // Group text stops where the first totals column begins, if that lies right of the start;
    // otherwise it runs to the end of the content.
    if (totals >= 0 && r.left() + columnLeft(totals) > start) end = r.left() + columnLeft(totals);
    return QRect(start, r.top(), std::max(0, end - start), r.height());
}

void OvcDbReportView1::paintLine(QPainter& p, const QRect& r, const ReportLine& line,
                                 bool selected) const {
    const QPalette& pal = palette();
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor textColor =
        selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const int cols = model_->columnCount();

    // On group lines, the row is filled, the expand box drawn, the group text drawn across
    // columns, and then each total is drawn in its own column.
    if (line.isGroup()) {
        p.fillRect(r, selected ? highlight : GroupColor);
        p.setPen(textColor);
        const int levelCol = model_->groupColumnOfLevel(line.level);
        const int side = lineHeight() - 4;
        drawExpandBox(p, QRect(r.left() + columnLeft(levelCol) + 2, r.top() + 2, side, side),
                      model_->isExpanded(line));
        p.save();
        // Clipped to the row because the group text rect may span several columns.
        p.setClipRect(r);
        drawCell(p, levelCol, groupTextRect(r, line), model_->groupText(line), line, selected,
                 true);
        p.restore();
        for (int c = 0; c < cols; ++c) {
            if (!model_->groupShowsTotal(c)) continue;
            const QRect cell(r.left() + columnLeft(c), r.top(), model_->columnWidth(c), r.height());
            p.setPen(textColor);
            drawCell(p, c, cell, model_->groupTotalText(line, c), line, selected, true);
        }
        return;
    }

    // On detail lines, grouping columns are filled with GroupColor and left empty as indentation,
    // and the selection highlights only the other columns.
    const QColor lineColor = model_->isGrouped() ? GroupColor : ListColor;
    p.fillRect(r, lineColor);
    for (int c = 0; c < cols; ++c) {
        const QRect cell(r.left() + columnLeft(c), r.top(), model_->columnWidth(c), r.height());
        if (model_->isGroupingColumn(c)) {
            p.fillRect(cell, GroupColor);
            continue;
        }
        if (selected) p.fillRect(cell, highlight);
        p.setPen(textColor);
        drawCell(p, c, cell, model_->cellText(line, c), line, selected, false);
    }
}

void OvcDbReportView1::paintHeader(QPainter& p, const QRect& rect) const {
    const QPalette& pal = palette();
    p.fillRect(rect, pal.color(QPalette::Button));
    const int cols = model_->columnCount();
    // sortColumn is signed: the magnitude is the column index plus 1 and the sign gives the
    // direction. For example, -3 means column 2 descending.
    const int sort = model_->sortColumn();
    for (int c = 0; c < cols; ++c) {
        QRect cell = headerCellRect(c).translated(rect.topLeft());
        // Flat style: a rule on the right and at the bottom of each cell.
        p.setPen(ruleColor(pal));
        p.drawLine(cell.right(), cell.top() + 2, cell.right(), cell.bottom() - 2);
        QRect textRect = cell.adjusted(kTextMargin + 1, 1, -kTextMargin - 1, -1);
        if (std::abs(sort) == c + 1) {
            // The sort arrow, pointing up for ascending, down for descending.
            const int aw = kSortArrowWidth;
            const QRect arrow(textRect.right() - aw + 2, cell.center().y() - 3, aw - 4, 6);
            // The caption gives up kSortArrowWidth of room to the arrow.
            textRect.setRight(textRect.right() - aw);
            QPolygon tri;
            if (sort > 0)
                tri << QPoint(arrow.left(), arrow.bottom()) << QPoint(arrow.right(), arrow.bottom())
                    << QPoint(arrow.center().x(), arrow.top());
            else
                tri << QPoint(arrow.left(), arrow.top()) << QPoint(arrow.right(), arrow.top())
                    << QPoint(arrow.center().x(), arrow.bottom());
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(pal.color(QPalette::ButtonText));
            p.drawPolygon(tri);
            p.restore();
        }
        p.setPen(pal.color(QPalette::ButtonText));
        p.save();
        // Clipping to the header stops wrapped captions spilling below it.
        p.setClipRect(textRect.intersected(rect));
        const bool right = model_->columnAlignRight(c);
        const QString caption = model_->headerText(c);
        const QFontMetrics fm = p.fontMetrics();
        // A caption that fits stays on one line and is vertically centred; otherwise it
        // word-wraps.
        if (fm.horizontalAdvance(caption) <= textRect.width()) {
            p.drawText(textRect, int(alignFor(right)), caption);
        } else {
            // Two text lines: wrap at words; what still does not fit is cut off at the cell.
            p.drawText(textRect, int(alignFor(right)) | Qt::TextWordWrap, caption);
        }
        p.restore();
    }
    p.setPen(ruleColor(pal));
    p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
}

void OvcDbReportView1::paintFooter(QPainter& p, const QRect& rect) const {
    const QPalette& pal = palette();
    p.fillRect(rect, pal.color(QPalette::Button));
    p.setPen(ruleColor(pal));
    p.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    const int cols = model_->columnCount();
    // Uses the same horizontal scroll as the header and lines so footer cells line up under their
    // columns.
    const int x0 = rect.left() - horizontalScrollBar()->value();
    for (int c = 0; c < cols; ++c) {
        const QRect cell(x0 + columnLeft(c), rect.top() + 1, model_->columnWidth(c),
                         rect.height() - 1);
        p.setPen(ruleColor(pal));
        p.drawLine(cell.right(), cell.top() + 2, cell.right(), cell.bottom() - 2);
        const QString text = model_->footerText(c);
        // Columns without footer text get only their divider.
        if (text.isEmpty()) continue;
        p.setPen(pal.color(QPalette::ButtonText));
        drawFittedText(p, cell, text, alignFor(model_->columnAlignRight(c)));
    }
}

void OvcDbReportView1::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, model_->isGrouped() ? GroupColor : ListColor);
    const int first = firstVisibleLine();
    // One line beyond visibleLineCount is painted to cover a partly shown bottom line. For
    // example, 100 lines, first 95, 10 visible gives min(11, 5) = 5.
    const int count = std::min(visibleLineCount() + 1, model_->lineCount() - first);
    if (count <= 0) return;
    // The lines are fetched from the model in one batch for the painted range.
    const std::vector<ReportLine> lines = model_->lines(first, count);
    const std::optional<int> current = model_->currentLine();
    p.setFont(font());
    for (int i = 0; i < int(lines.size()); ++i) {
        const QRect r = lineRect(first + i);
        paintLine(p, r, lines[i], current && *current == first + i);
    }
    // The dotted focus mark is drawn only while the view has focus and the current line is among
    // those painted.
    if (hasFocus() && current && *current >= first && *current < first + count) {
        QRect r = lineRect(*current);
        // Limited to the columns, not the full line rect width.
        r.setWidth(std::min(r.width(), contentWidth()));
        // Row lines are marked where their selection is drawn, right of the grouping columns.
        if (!model_->line(*current).isGroup())
            r.setLeft(r.left() + columnLeft(model_->groupLevelCount()));
        p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void OvcDbReportView1::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

// Pixels are not scrolled; paintEvent reads the scroll values, so a repaint is enough. Header and
// footer follow only horizontal scrolling.
void OvcDbReportView1::scrollContentsBy(int dx, int) {
    viewport()->update();
    if (dx != 0) {
        header_->update();
        footer_->update();
    }
}

void OvcDbReportView1::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the focus mark on the current line
}

void OvcDbReportView1::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void OvcDbReportView1::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The row height, header height, scroll steps and the model's '0' width all depend on the
    // font.
    if (event->type() == QEvent::FontChange) {
        model_->setZeroCharWidth(fontMetrics().horizontalAdvance(u'0'));
        updateGeometries();
        header_->update();
        footer_->update();
    }
}

// --- column fitting -----------------------------------------------------------------------

int OvcDbReportView1::fittedColumnWidth(int col) const {
    if (col < 0 || col >= model_->columnCount()) return 0;
    if (model_->column(col).ownerDraw) return model_->columnWidth(col);
    const QFontMetrics fm = fontMetrics();
    int width = fm.horizontalAdvance(model_->headerText(col)) + kSortArrowWidth;
    if (model_->isGroupingColumn(col)) {
        // Grouping columns show no cell text, so only the caption counts, with a 10 px floor.
        width = std::max(width, 10);
    } else {
        const int lines = model_->lineCount();
        constexpr int kChunk = 4096;
        // Lines are fetched 4096 at a time rather than all at once.
        for (int first = 0; first < lines; first += kChunk) {
            for (const ReportLine& l : model_->lines(first, std::min(kChunk, lines - first)))
                width = std::max(width, fm.horizontalAdvance(model_->cellText(l, col)));
        }
    }
    if (model_->column(col).computeTotals)
        width = std::max(width, fm.horizontalAdvance(model_->footerText(col)));
    return width + fm.horizontalAdvance(u'W');
}

void OvcDbReportView1::fitColumn(int col) {
    if (col < 0 || col >= model_->columnCount() || model_->column(col).ownerDraw) return;
    model_->setColumnWidth(col, fittedColumnWidth(col));
}

// --- mouse --------------------------------------------------------------------------------

void OvcDbReportView1::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int line = lineAt(pos.y());
    // Clicks below the last line do nothing.
    if (line < 0) return;
    const ReportLine l = model_->line(line);
    if (l.isGroup()) {
        const int levelCol = model_->groupColumnOfLevel(l.level);
        const int levelRight = columnLeft(levelCol) + model_->columnWidth(levelCol);
        // A click in the group's level column, or left of it, toggles expansion without moving the
        // current line; elsewhere on the row it selects the line.
        if (toContentX(pos.x()) < levelRight) {
            model_->toggleGroup(line);
            return;
        }
    }
    model_->setCurrentLine(line);
}

void OvcDbReportView1::mouseDoubleClickEvent(QMouseEvent* event) {
    // Group lines toggle on a double-click anywhere on the row.
    if (event->button() != Qt::LeftButton) return;
    const int line = lineAt(event->position().toPoint().y());
    if (line >= 0 && model_->line(line).isGroup()) {
        // Inside the level column this is the second of two toggling clicks; to its right the
        // double-click toggles.
        model_->toggleGroup(line);
        return;
    }
    // On detail lines a double-click acts as a press and selects the line.
    mousePressEvent(event);
}

void OvcDbReportView1::mouseReleaseEvent(QMouseEvent* event) {
    // Presses do all the work; the release only ends the click.
    event->setAccepted(event->button() == Qt::LeftButton);
}

// --- keyboard -----------------------------------------------------------------------------

void OvcDbReportView1::moveCurrent(int line) {
    const int count = model_->lineCount();
    if (count == 0) return;
    line = std::clamp(line, 0, count - 1);
    model_->setCurrentLine(line);
    ensureLineVisible(line);
}

void OvcDbReportView1::typeAhead(const QString& text) {
    const qint64 now = clock_();
    // A key typed more than KeyTimeout ms after the previous one starts a new search. For example,
    // "a" then "b" within the timeout searches for "ab".
    if (search_.isEmpty() || now - lastKeyTime_ > KeyTimeout) search_.clear();
    lastKeyTime_ = now;
    search_ += text;
    // If no line matches, the search text is still kept for the next key.
    if (auto target = model_->typeAheadTarget(search_)) moveCurrent(*target);
}

void OvcDbReportView1::keyPressEvent(QKeyEvent* event) {
    const std::optional<int> current = model_->currentLine();
    const bool onGroup = current && model_->line(*current).isGroup();
    const int key = event->key();
    // The keypad modifier is ignored, so keypad Enter, plus and minus act like the main keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;

    // Keys held with any modifier other than Shift go straight to the base class.
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return is consumed even on detail lines.
            if (onGroup) model_->toggleGroup(*current);
            return;
        case Qt::Key_Space:
            if (onGroup) {
                model_->toggleGroup(*current);
                return;
            }
            // Space, plus and minus on a detail line fall through to the text handling below.
            break;
        case Qt::Key_Plus:
            if (onGroup) {
                model_->expandGroup(*current);
                return;
            }
            break;
        case Qt::Key_Minus:
            if (onGroup) {
                model_->collapseGroup(*current);
                return;
            }
            break;
        case Qt::Key_Escape:
            model_->clearCurrentLine();
            return;
        case Qt::Key_Up:
            moveCurrent(current ? *current - 1 : 0);
            return;
        case Qt::Key_Down:
            moveCurrent(current ? *current + 1 : 0);
            return;
        case Qt::Key_PageUp:
            moveCurrent(current ? *current - visibleLineCount() : 0);
            return;
        case Qt::Key_PageDown:
            moveCurrent(current ? *current + visibleLineCount() : 0);
            return;
        case Qt::Key_Home:
            moveCurrent(0);
            return;
        case Qt::Key_End:
            moveCurrent(model_->lineCount() - 1);
            return;
        default:
            break;
        }
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint()) {
            // Type-ahead works only on ungrouped reports; grouped ones beep instead.
            if (model_->isGrouped())
                beep_();
            else
                typeAhead(text);
            return;
        }
    }
    // Unhandled keys fall through to the base class.
    QAbstractScrollArea::keyPressEvent(event);
}

// --- tool tips ----------------------------------------------------------------------------

bool OvcDbReportView1::showToolTip(const QPoint& pos, const QPoint& globalPos) {
    // A tip is shown only when the text under the pointer is cut off in its cell: the group text
    // (with the group hint as the tip), a group total, or a detail cell whose column has showHint.
    const int line = lineAt(pos.y());
    const int cx = toContentX(pos.x());
    const int col = columnAt(cx);
    if (line < 0) return false;
    const ReportLine l = model_->line(line);
    // Measure in the font the cell is drawn in, as the drawing handler leaves it.
    auto measureFor = [&](int c, bool groupLine, const QString& text) -> TextWidthFn {
        const QFontMetrics fm(cellFont(c, l, groupLine, text), viewport());
        return [fm](QStringView s) { return fm.horizontalAdvance(s.toString()); };
    };

    QRect place;
    QString full, tip;
    if (l.isGroup()) {
        const QRect r = lineRect(line);
        const QRect textRect = groupTextRect(r, l);
        const int levelCol = model_->groupColumnOfLevel(l.level);
        if (textRect.contains(pos)) {
            full = model_->groupText(l);
            tip = model_->groupHintText(l);
            place = textRect;
            const QString fitted =
                fitText(full, textRect.width() - 2 * kTextMargin, measureFor(levelCol, true, full));
            // An unchanged fitted string means nothing was cut, so no tip is needed.
            if (fitted == full) return false;
        } else if (col >= 0 && model_->groupShowsTotal(col) && model_->column(col).showHint) {
            full = tip = model_->groupTotalText(l, col);
            place = cellRect(line, col);
            if (fitText(full, place.width() - 2 * kTextMargin, measureFor(col, true, full)) == full)
                return false;
        } else {
            return false;
        }
    } else {
        // Grouping columns of detail lines are empty, so they never get a tip.
        if (col < 0 || model_->isGroupingColumn(col) || !model_->column(col).showHint) return false;
        full = tip = model_->cellText(l, col);
        place = cellRect(line, col);
        if (fitText(full, place.width() - 2 * kTextMargin, measureFor(col, false, full)) == full)
            return false;
    }
    // At the text's place rather than at the pointer.
    Q_UNUSED(globalPos);
    // Passing place as the rect makes Qt hide the tip once the pointer leaves that cell.
    QToolTip::showText(viewport()->mapToGlobal(place.topLeft()), tip, viewport(), place);
    return true;
}

bool OvcDbReportView1::viewportEvent(QEvent* event) {
    // ToolTip events are always consumed here; when there is no tip, any shown tip is hidden and
    // the event is ignored.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (!showToolTip(help->pos(), help->globalPos())) {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace tkv
