// The report view OvcDbReportView1: draws the active view of the report view model (header,
// group and row lines, footer) and lets the user work it with mouse and keyboard. The drawing of
// one cell and one line takes any QPainter, so printing can reuse it.
#pragma once

#include "report/report_view_model.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>

namespace tkv {

class OvcDbReportView1;

// The drawing handler called for each cell of an owner-drawn column: it may change the font of
// `Canvas`, the alignment and whether the view draws `TruncText` itself afterwards.
using DrawViewFieldExHandler =
    std::function<void(OvcDbReportView1* Sender, QPainter& Canvas, const ReportField& Field,
                       const ViewColumn& ViewField, Qt::Alignment& TextAlign, bool IsSelected,
                       bool IsGroupLine, const ReportLine& Data, const QRect& Rect,
                       const QString& Text, const QString& TruncText, bool& DefaultDrawing)>;

// The program's drawing handler: group texts and group totals in bold, nothing else.
void OvcDbReportView1DrawViewFieldEx(OvcDbReportView1* Sender, QPainter& Canvas,
                                     const ReportField& Field, const ViewColumn& ViewField,
                                     Qt::Alignment& TextAlign, bool IsSelected, bool IsGroupLine,
                                     const ReportLine& Data, const QRect& Rect, const QString& Text,
                                     const QString& TruncText, bool& DefaultDrawing);

// Fits `text` into `rect` less a 2-pixel margin on each side in the painter's font and draws it
// on one line, vertically centred. Returns the text as drawn.
QString drawFittedText(QPainter& painter, const QRect& rect, const QString& text,
                       Qt::Alignment align);

class OvcDbReportView1 : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Time source for the type-ahead pause, in milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr int KeyTimeout = 1000; // ms between typed characters of one search
    static constexpr int kSortArrowWidth = 12;

    // Builds the model over `table` (activating "List") and follows the table from then on.
    explicit OvcDbReportView1(MemRep& table, QWidget* parent = nullptr);
    ~OvcDbReportView1() override;

    ReportViewModel& model() const { return *model_; }

    // Activates a view by name or by title; throws ReportViewError("Unknown view: ...") and
    // the layout store's write errors, leaving the active view as it was.
    void setActiveView(const QString& name);
    void setActiveViewByTitle(const QString& title);
    QString activeView() const { return model_->activeViewName(); }

    void setOnDrawViewFieldEx(DrawViewFieldExHandler handler) {
        onDrawViewFieldEx_ = std::move(handler);
    }
    // Errors of user actions taken inside the view (a view chosen in the selector) go here.
    void setErrorHandler(std::function<void(const QString&)> handler) {
        errorHandler_ = std::move(handler);
    }
    void reportError(const QString& message) const;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The error beep for keys a view cannot use (QApplication::beep unless replaced).
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

    QColor GroupColor = Qt::white;
    QColor ListColor = Qt::white;

    // --- geometry (tests and the selector use it) -------------------------------------------
    int lineHeight() const;
    int headerHeight() const;
    int footerHeight() const;
    int columnLeft(int col) const; // in content coordinates (before horizontal scrolling)
    int contentWidth() const;
    int firstVisibleLine() const;
    int visibleLineCount() const;   // whole lines that fit the viewport
    QRect lineRect(int line) const; // in viewport coordinates
    QRect cellRect(int line, int col) const;
    QRect expandBoxRect(int line) const; // group lines
    QRect headerCellRect(int col) const; // in header widget coordinates
    int columnAtHeader(int x) const;     // header widget x -> column, -1 outside
    int dividerAtHeader(int x) const;    // column whose right divider is at x, -1 none
    QWidget* headerWidget() const;
    QWidget* footerWidget() const;
    void ensureLineVisible(int line);

    // Width that a double-click on the divider right of `col` gives (owner-drawn: unchanged).
    int fittedColumnWidth(int col) const;
    void fitColumn(int col); // no-op for owner-drawn columns

    // --- painting onto any painter ----------------------------------------------------------
    // `rect` is the line's rectangle with column 0 starting at rect.left().
    void paintLine(QPainter& painter, const QRect& rect, const ReportLine& line,
                   bool selected) const;
    void paintHeader(QPainter& painter, const QRect& rect) const;
    void paintFooter(QPainter& painter, const QRect& rect) const;

signals:
    void activeViewChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class HeaderBar;
    class FooterBar;
    friend class HeaderBar;

    void updateGeometries();
    void onTableChanging();
    void onTableChanged();
    void moveCurrent(int line);
    void typeAhead(const QString& text);
    bool showToolTip(const QPoint& viewportPos, const QPoint& globalPos);
    int lineAt(int viewportY) const;
    int columnAt(int contentX) const;
    int toContentX(int viewportX) const;
    // Draws one cell text through the drawing handler when the column is owner-drawn.
    void drawCell(QPainter& painter, int col, const QRect& rect, const QString& text,
                  const ReportLine& line, bool selected, bool groupLine) const;
    // The font a cell is drawn in: the view's, as the drawing handler leaves it.
    QFont cellFont(int col, const ReportLine& line, bool groupLine, const QString& text) const;
    void drawExpandBox(QPainter& painter, const QRect& box, bool expanded) const;
    // Where a group line's text goes, in content coordinates relative to the line.
    QRect groupTextRect(const QRect& lineRect, const ReportLine& line) const;

    ReportViewModel* model_ = nullptr;
    HeaderBar* header_ = nullptr;
    FooterBar* footer_ = nullptr;
    DrawViewFieldExHandler onDrawViewFieldEx_;
    std::function<void(const QString&)> errorHandler_;
    Clock clock_;
    std::function<void()> beep_ = &QApplication::beep;
    QString search_;
    qint64 lastKeyTime_ = 0;
    bool busy_ = false;
};

} // namespace tkv
