// Display texts and the field text comparison of the report.
#include "report/report_format.h"

#include <algorithm>
#include <cmath>

namespace tkv {

namespace {
char foldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

QString formatSizeText(int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

QString formatTimeText(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // Negative zero compares equal to zero, so this assignment turns -0.0 into +0.0.
    if (value == 0) value = 0; // no "-0"
    return plain.toString(value, 'g', 15);
}

QString formatSizeTotalText(double total) {
    const double rounded = std::round(total);
    // Out-of-range sums saturate rather than invoke undefined conversion.
    if (rounded >= 9.2233720368547758e18) return formatSizeText(INT64_MAX);
    if (rounded <= -9.2233720368547758e18) return formatSizeText(INT64_MIN);
    return formatSizeText(static_cast<int64_t>(rounded));
}

// Bytes are folded a-z to A-Z and compared as unsigned, so UTF-8 bytes (0x80 and up) sort after
// all ASCII. Because letters fold to upper case, "_" (0x5F) sorts after every letter: "ab" comes
// before "a_".
int compareFieldText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(foldChar(a[i]));
        const auto cb = static_cast<unsigned char>(foldChar(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace tkv
