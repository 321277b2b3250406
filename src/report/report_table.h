// The report table MemRep: one row per served file, held in memory on the user-interface
// thread. Worker threads hand rows over with AddReportRow; the rows are appended on the
// user-interface thread in hand-over order, or later while the table is held (export, print,
// preview). Texts are interned so that a day of measurements stays small in memory.
#pragma once

#include "gateway/report_sink.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tkv {

// Field positions of MemRep, in the table's field order.
enum MemRepFieldIndex : int {
    fldDomain = 0,
    fldDir = 1,
    fldFile = 2,
    fldSize = 3,
    fldTime = 4,
    fldFileType = 5,
    memRepFieldCount = 6,
};

// A field object of the table (object name "MemRepdomain" ...). Its DisplayLabel is a text
// property that a language file may replace by name; MemRep reports the change as a
// field-layout change.
class MemRepField : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString DisplayLabel READ DisplayLabel WRITE setDisplayLabel NOTIFY displayLabelChanged)
public:
    MemRepField(const QString& fieldName, int index, int width, const QString& label,
                QObject* parent);
    const QString& fieldName() const { return fieldName_; } // "domain", "dir", ...
    int index() const { return index_; }                    // position in the table
    int width() const { return width_; }                    // max characters; 0 for numbers
    bool isText() const { return width_ > 0; }
    const QString& DisplayLabel() const { return label_; }
    void setDisplayLabel(const QString& label);

signals:
    void displayLabelChanged();

private:
    QString fieldName_;
    int index_;
    int width_;
    QString label_;
};

class MemRep : public QObject, public ReportSink {
    Q_OBJECT
public:
    // Interned text id; equal texts have equal ids until the next clear.
    using TextId = uint32_t;

    explicit MemRep(QObject* parent = nullptr); // object name "MemRep", closed, empty
    ~MemRep() override;

    // --- any thread -------------------------------------------------------------------------
    // Hands a row over to the user-interface thread and returns at once. The append happens
    // there, in hand-over order; dropped when the table is closed by then.
    void AddReportRow(ReportRow row) override;
    void AddReportRow(std::string domain, std::string dir, std::string file, int64_t size,
                      double time, std::string FileType);

    // --- user-interface thread --------------------------------------------------------------
    void Open();  // opens the table (appends are performed)
    void Close(); // closes it (appends dropped; rows kept until cleared)
    bool isOpen() const { return open_; }

    void ClearReportRows(); // drops every row; one `cleared` + one `changed` notification

    // Appends one row now (what the hand-off does for each row). Texts are cut to their
    // field widths. No-op when closed. Emits rowAppended then changed.
    void appendRow(const ReportRow& row);

    // Hold: while at least one hold is active, handed-over rows wait, in order, and are
    // appended after the last hold ends (via the event loop). Use the Hold guard.
    void beginHold();
    void endHold();
    bool isHeld() const { return holds_ > 0; }
    class Hold {
    public:
        explicit Hold(MemRep& table) : table_(table) { table_.beginHold(); }
        ~Hold() { table_.endHold(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MemRep& table_;
    };
    // Appends every row handed over so far (unless held); normally run by the event loop.
    void processPendingRows();
    size_t pendingRowCount() const; // rows handed over, not yet appended

    // Reading.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    int currentRow() const { return currentRow_; } // -1: none; after an append the new row
    void setCurrentRow(int row);                   // the views move it with their selection

    int fieldCount() const { return memRepFieldCount; }
    MemRepField* field(int index) const { return fields_[index]; }
    MemRepField* fieldByName(const QString& fieldName) const; // nullptr when unknown

    QString displayText(int row, int field) const; // as shown in views, print and export
    double numericValue(int row, int field) const; // size / time; 0 for text fields
    int64_t size(int row) const { return rows_[row].size; }
    double time(int row) const { return rows_[row].time; }
    QString text(int row, int field) const; // text fields only
    ReportRow rowAt(int row) const;         // all six values (texts as stored)

    // Interned texts, for fast grouping and ordering.
    TextId textId(int row, int field) const;                            // text fields only
    std::string_view textOf(TextId id) const { return pool_.view(id); } // UTF-8
    TextId foldedIdOf(TextId id) const { return pool_.folded(id); }     // one id per case class

signals:
    void rowAppended(int row); // after each append; the row is the current row
    void cleared();            // after ClearReportRows
    void changed();            // after every append and every clear
    void fieldLayoutChanged(); // a field's DisplayLabel changed

private:
    // Row storage: texts interned, numbers inline; 32 bytes per row.
    struct Row {
        TextId domain, dir, file, fileType;
        int64_t size;
        double time;
    };

    // Append-only store of distinct texts, each kept once in big chunks.
    class TextPool {
    public:
        TextId intern(std::string_view text);
        std::string_view view(TextId id) const { return {entries_[id].data, entries_[id].size}; }
        TextId folded(TextId id) const { return entries_[id].folded; }
        void clear();

    private:
        struct Entry {
            const char* data;
            uint32_t size;
            TextId folded;
        };
        TextId add(std::string_view text);
        const char* store(std::string_view text);
        std::vector<Entry> entries_;
        std::vector<std::unique_ptr<char[]>> chunks_;
        size_t chunkUsed_ = 0, chunkSize_ = 0;
        std::unordered_map<std::string_view, TextId> index_;
    };

    void scheduleDrain(); // called with mutex_ held

    std::array<MemRepField*, memRepFieldCount> fields_{};
    std::vector<Row> rows_;
    TextPool pool_;
    int currentRow_ = -1;
    bool open_ = false;
    int holds_ = 0;

    mutable std::mutex mutex_;
    std::deque<ReportRow> pending_; // guarded by mutex_
    bool drainPosted_ = false;      // guarded by mutex_
};

} // namespace tkv
