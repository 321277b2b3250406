// The main window's image list: one picture per image index, from the desktop's icon theme
// when it has one, otherwise drawn here, so a tool bar button is never empty.
#pragma once

#include <QIcon>

namespace tkv {

// Image indexes of the actions.
enum ImageIndex : int {
    imgExport = 0,
    imgClearReport = 1,
    imgPrintPreview = 2,
    imgPrint = 3,
    imgServerSetUp = 5,
    imgAbout = 6,
    imgHelp = 7,
    imgBrowse = 8,
};

QIcon themeOrOwnIcon(ImageIndex index);
// The picture drawn here, used where the theme has none.
QIcon ownIcon(ImageIndex index);

} // namespace tkv
