// The report table MemRep: interned row storage, the thread hand-off and the hold.
#include "report/report_table.h"

#include "report/report_format.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <cstring>

namespace tkv {

namespace {

// Texts are cut to their width in characters; the stored text is UTF-8, so count code points
// and never split one.
std::string_view cutToWidth(std::string_view text, int width) {
    // Only lead bytes are counted. Reaching the lead byte of character width+1 cuts the text
    // before it: width 2 turns "héllo" into "hé", with é kept whole. Width 0 gives an empty text.
    int chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue; // continuation
        if (chars == width) return text.substr(0, i);
        ++chars;
    }
    return text;
}

// How long one drain may run before it gives the event loop a turn.
constexpr qint64 drainSliceMs = 20;
// The size of each TextPool chunk. A longer text gets a chunk of exactly its own size.
constexpr size_t chunkBytes = 64 * 1024;

} // namespace

// --- MemRepField ------------------------------------------------------------------------------

MemRepField::MemRepField(const QString& fieldName, int index, int width, const QString& label,
                         QObject* parent)
    : QObject(parent), fieldName_(fieldName), index_(index), width_(width), label_(label) {
    // Object names are "MemRep" followed by the field name, for example "MemRepdomain".
    setObjectName(QStringLiteral("MemRep") + fieldName);
}

void MemRepField::setDisplayLabel(const QString& label) {
    // Setting the same text again emits nothing, so the table sees no field-layout change.
    if (label == label_) return;
    label_ = label;
    emit displayLabelChanged();
}

// --- TextPool ---------------------------------------------------------------------------------

MemRep::TextId MemRep::TextPool::intern(std::string_view text) {
    // An exact match is returned at once. A new text gets its entry first and then a case
    // representative, made by lowering only A-Z. Example: interning "Foo" adds "Foo" as id 0 and
    // "foo" as id 1, both folded to 1. A later "foo" then returns 1 straight from the index.
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    const TextId id = add(text);
    // Texts equal but for the case of A-Z share one representative, their lower-case form, so
    // that the usual lower-case text is its own and costs no second entry.
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (folded == text) {
        entries_[id].folded = id;
    } else {
        auto it = index_.find(folded);
        const TextId rep = it != index_.end() ? it->second : add(folded);
        entries_[id].folded = rep; // a lower-case text is its own representative
        entries_[rep].folded = rep;
    }
    return id;
}

// The index key is a view of the pool's own copy, not of the caller's text, so it stays valid
// after the caller's buffer is gone.
MemRep::TextId MemRep::TextPool::add(std::string_view text) {
    const char* data = store(text);
    const auto id = static_cast<TextId>(entries_.size());
    entries_.push_back({data, static_cast<uint32_t>(text.size()), id});
    index_.emplace(std::string_view(data, text.size()), id);
    return id;
}

// Chunks are never reallocated, so the returned pointers stay valid until clear. When the free
// space of the current chunk is too small, a new chunk is started and the rest of the old one
// stays unused. An empty text points at a literal and takes no chunk space.
const char* MemRep::TextPool::store(std::string_view text) {
    if (text.empty()) return "";
    if (chunks_.empty() || chunkSize_ - chunkUsed_ < text.size()) {
        chunkSize_ = std::max(chunkBytes, text.size());
        chunks_.push_back(std::make_unique<char[]>(chunkSize_));
        chunkUsed_ = 0;
    }
    char* dest = chunks_.back().get() + chunkUsed_;
    std::memcpy(dest, text.data(), text.size());
    chunkUsed_ += text.size();
    return dest;
}

void MemRep::TextPool::clear() {
    // Swap with fresh containers so that the memory goes back at once.
    std::unordered_map<std::string_view, TextId>().swap(index_);
    std::vector<Entry>().swap(entries_);
    std::vector<std::unique_ptr<char[]>>().swap(chunks_);
    chunkUsed_ = chunkSize_ = 0;
}

// --- MemRep -----------------------------------------------------------------------------------

MemRep::MemRep(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("MemRep"));
    struct Def {
        const char* name;
        int width;
        const char* label;
    };
    // Width 0 marks the number fields, whose isText() is false and which are never cut.
    static const Def defs[memRepFieldCount] = {
        {"domain", 50, "Domain"},    {"dir", 100, "Directory"}, {"file", 100, "File"},
        {"size", 0, "Size (bytes)"}, {"time", 0, "Time (s)"},   {"FileType", 30, "File Type"},
    };
    for (int i = 0; i < memRepFieldCount; ++i) {
        fields_[i] = new MemRepField(QString::fromLatin1(defs[i].name), i, defs[i].width,
                                     QString::fromLatin1(defs[i].label), this);
        connect(fields_[i], &MemRepField::displayLabelChanged, this, &MemRep::fieldLayoutChanged);
    }
}

MemRep::~MemRep() = default;

// Callable from any thread. The row is queued and scheduleDrain runs under the same lock, so
// drainPosted_ is checked and set as one step.
void MemRep::AddReportRow(ReportRow row) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(row));
    scheduleDrain();
}

void MemRep::AddReportRow(std::string domain, std::string dir, std::string file, int64_t size,
                          double time, std::string FileType) {
    AddReportRow(ReportRow{std::move(domain), std::move(dir), std::move(file), size, time,
                           std::move(FileType)});
}

// At most one drain is queued at a time. The queued call runs processPendingRows on the event loop
// of the thread this object belongs to.
void MemRep::scheduleDrain() {
    if (drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(this, &MemRep::processPendingRows, Qt::QueuedConnection);
}

// drainPosted_ is cleared first, so a row handed over during this drain posts a new one. Rows are
// taken one at a time under the lock but appended outside it, so a handler of rowAppended or
// changed can call AddReportRow without blocking on the non-recursive mutex.
void MemRep::processPendingRows() {
    {
        std::lock_guard lock(mutex_);
        drainPosted_ = false;
    }
    if (isHeld()) return; // endHold drains
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        ReportRow row;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            // After 20 ms the remaining rows stay queued and another drain is posted.
            if (slice.elapsed() >= drainSliceMs) {
                // Let the window repaint and react; the rest follows on the next turn.
                scheduleDrain();
                return;
            }
            row = std::move(pending_.front());
            pending_.pop_front();
        }
        appendRow(row);
        if (isHeld()) return; // a handler started a hold (e.g. an export)
    }
}

size_t MemRep::pendingRowCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void MemRep::Open() {
    open_ = true;
}

void MemRep::Close() {
    open_ = false;
}

// Holds nest as a counter and are used on the user-interface thread only.
void MemRep::beginHold() {
    ++holds_;
}

void MemRep::endHold() {
    // An endHold with no hold active is ignored. Only the end of the last hold posts a drain, and
    // only when rows are waiting.
    if (holds_ == 0) return;
    if (--holds_ > 0) return;
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) scheduleDrain();
}

void MemRep::appendRow(const ReportRow& row) {
    // A closed table drops the row, and it is not kept for later.
    if (!open_) return;
    Row r;
    r.domain = pool_.intern(cutToWidth(row.domain, fields_[fldDomain]->width()));
    r.dir = pool_.intern(cutToWidth(row.dir, fields_[fldDir]->width()));
    r.file = pool_.intern(cutToWidth(row.file, fields_[fldFile]->width()));
    r.fileType = pool_.intern(cutToWidth(row.FileType, fields_[fldFileType]->width()));
    r.size = row.size;
    r.time = row.time;
    rows_.push_back(r);
    // The current row is set before the signals, so handlers already see the new row as current.
    currentRow_ = static_cast<int>(rows_.size()) - 1;
    emit rowAppended(currentRow_);
    emit changed();
}

// Rows still waiting in pending_ are not dropped and get appended after the clear. Text ids from
// before the clear no longer refer to the same texts.
void MemRep::ClearReportRows() {
    std::vector<Row>().swap(rows_);
    pool_.clear();
    currentRow_ = -1;
    emit cleared();
    emit changed();
}

void MemRep::setCurrentRow(int row) {
    // Any row out of range gives -1, meaning no current row.
    currentRow_ = (row >= 0 && row < rowCount()) ? row : -1;
}

MemRepField* MemRep::fieldByName(const QString& fieldName) const {
    for (MemRepField* f : fields_)
        if (f->fieldName() == fieldName) return f;
    return nullptr;
}

// Number fields return 0, which is an ordinary id, so only text fields may be passed.
MemRep::TextId MemRep::textId(int row, int field) const {
    const Row& r = rows_[row];
    switch (field) {
    case fldDomain:
        return r.domain;
    case fldDir:
        return r.dir;
    case fldFile:
        return r.file;
    case fldFileType:
        return r.fileType;
    default:
        return 0;
    }
}

QString MemRep::text(int row, int field) const {
    const std::string_view t = textOf(textId(row, field));
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString MemRep::displayText(int row, int field) const {
    switch (field) {
    case fldSize:
        return formatSizeText(rows_[row].size);
    case fldTime:
        return formatTimeText(rows_[row].time);
    default:
        return text(row, field);
    }
}

double MemRep::numericValue(int row, int field) const {
    switch (field) {
    case fldSize:
        return static_cast<double>(rows_[row].size);
    case fldTime:
        return rows_[row].time;
    default:
        return 0;
    }
}

// The texts come back as stored, already cut to their field widths.
ReportRow MemRep::rowAt(int row) const {
    const Row& r = rows_[row];
    return ReportRow{std::string(textOf(r.domain)),
                     std::string(textOf(r.dir)),
                     std::string(textOf(r.file)),
                     r.size,
                     r.time,
                     std::string(textOf(r.fileType))};
}

} // namespace tkv
