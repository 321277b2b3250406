// Text fitting for report cells, group texts and totals.
#include "report/text_fit.h"

namespace tkv {

namespace {

const QString kEllipsis = QStringLiteral("...");

// Keeps a surrogate pair whole when cutting a text to its first n code units.
qsizetype cutAt(const QString& text, qsizetype n) {
    if (n > 1 && n < text.size() && text.at(n - 1).isHighSurrogate()) return n - 1;
    return n;
}

} // namespace

QString fitText(const QString& text, int room, const TextWidthFn& width) {
    if (text.isEmpty() || width(text) <= room) return text;

    // Longest prefix whose "..."-ended form fits. The width of prefix + "..." grows with the
    // prefix, so a binary search finds the same prefix as dropping one character at a time.
    const qsizetype first = cutAt(text, text.at(0).isHighSurrogate() ? 2 : 1);
    qsizetype lo = first, hi = text.size() - 1, best = 0;
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const qsizetype n = std::max(cutAt(text, mid), first);
        if (width(QString(text.left(n) + kEllipsis)) <= room) {
            best = n;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (best > 0) return text.left(best) + kEllipsis;

    // Not even the first character with "..." fits: drop up to three more characters.
    QString result = text.left(first) + kEllipsis;
    for (int dropped = 0; dropped < 3 && width(result) > room; ++dropped)
        result.chop(1);
    return result;
}

} // namespace tkv
