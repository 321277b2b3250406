// Applying the current language file to a window. Language files are not read yet: until they
// are, every window keeps its built-in English texts and these calls change nothing.
#pragma once

class QWidget;

namespace tkv {

inline void applyLanguage(QWidget& /*form*/) {}

} // namespace tkv
