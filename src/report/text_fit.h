// Fitting a cell text into the room it has: shortened texts end in "...", and at least the first
// character always stays. Pure logic over a width-measuring callback, so the screen, the printer
// and the tests measure the same way with their own fonts.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>

namespace tkv {

// Width of a text in the caller's units (pixels of some font, or anything monotonic).
using TextWidthFn = std::function<int(QStringView)>;

// The text as it is drawn into `room` units: the whole text when it fits; otherwise the longest
// start of it (at least one character) followed by "..." that fits; when even the first character
// with "..." is too wide, as few characters as needed (at most three) are dropped from the end of
// that, down to the first character alone.
QString fitText(const QString& text, int room, const TextWidthFn& width);

} // namespace tkv
