// Display texts of report values and the text comparison shared by grouping, ordering and the
// type-ahead search. Used by the report table, the view model, printing and the export.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string_view>

namespace tkv {

// `size` as shown: decimal digits, leading minus when negative, no digit grouping.
QString formatSizeText(int64_t value);

// `time` as shown: general format, at most 15 significant digits, trailing zeros dropped,
// the locale's decimal separator (default: the user's locale), no digit grouping.
QString formatTimeText(double value, const QLocale& locale = QLocale());

// A `size` total (a double sum) as shown: rounded to the nearest whole 64-bit number.
QString formatSizeTotalText(double total);

// Compares two UTF-8 texts character code by character code with A-Z and a-z taken as equal
// (no other folding, no collation); a text that is the start of a longer one comes first.
// Returns <0, 0 or >0.
int compareFieldText(std::string_view a, std::string_view b);

} // namespace tkv
