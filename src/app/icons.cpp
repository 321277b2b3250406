// Pictures of the image list. The drawn pictures are simple 16 x 16 shapes in a few colours,
// readable on light and dark tool bars.
#include "app/icons.h"

#include <QPainter>
#include <QPixmap>

namespace tkv {

namespace {

// Maps each image index to an icon theme name. Any value not listed, such as 4, gives an empty
// name.
const char* themeName(ImageIndex index) {
    switch (index) {
    case imgExport:
        return "document-save-as";
    case imgClearReport:
        return "edit-clear";
    case imgPrintPreview:
        return "document-print-preview";
    case imgPrint:
        return "document-print";
    case imgServerSetUp:
        return "preferences-system";
    case imgAbout:
        return "help-about";
    case imgHelp:
        return "help-contents";
    case imgBrowse:
        return "internet-web-browser";
    }
    return "";
}

// Draws the page shared by the export, clear and preview pictures: a white 9 x 13 sheet with grey
// lines at y 4, 6, 8 and 10. Half-pixel coordinates centre the 1-pixel lines on whole pixels, so
// antialiasing does not smear them over two.
void drawSheet(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (int y = 4; y <= 11; y += 2)
        p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
}

// Draws a paper tray on top, a grey rounded body, an output sheet in front and a green dot at its
// right.
void drawPrinter(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    p.setPen(QColor(40, 160, 40));
    p.drawPoint(QPointF(12.5, 8.5));
}

// Draws in a 16 x 16 unit space. The caller scales the painter for larger pixmaps, and an unlisted
// index draws nothing.
void paint(QPainter& p, ImageIndex index) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    // A blue arrow pointing right across the sheet.
    case imgExport: {
        drawSheet(p);
        p.setPen(QPen(QColor(30, 110, 200), 2));
        p.drawLine(QPointF(7, 9), QPointF(14, 9));
        p.drawLine(QPointF(11, 6), QPointF(14, 9));
        p.drawLine(QPointF(11, 12), QPointF(14, 9));
        break;
    }
    // A red cross over the sheet.
    case imgClearReport: {
        drawSheet(p);
        p.setPen(QPen(QColor(200, 40, 40), 2));
        p.drawLine(QPointF(5, 5), QPointF(13, 13));
        p.drawLine(QPointF(13, 5), QPointF(5, 13));
        break;
    }
    // A translucent magnifying lens over the sheet, with its handle running to the lower right
    // corner.
    case imgPrintPreview: {
        drawSheet(p);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(200, 230, 255, 180));
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        p.drawLine(QPointF(11.5, 10.5), QPointF(15, 14));
        break;
    }
    case imgPrint:
        drawPrinter(p);
        break;
    // A gear: eight 3 x 3 teeth at 45 degree steps around the centre (8, 8), then a disc of radius
    // 5 over their inner ends and a white hub.
    case imgServerSetUp: {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(140, 150, 170));
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.5, -7.5, 3, 3));
            p.restore();
        }
        p.drawEllipse(QPointF(8, 8), 5, 5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 2, 2);
        break;
    }
    case imgAbout:
    // Both pictures are a filled circle with a white letter. The index picks blue with "i" or
    // green with "?".
    case imgHelp: {
        p.setPen(Qt::NoPen);
        p.setBrush(index == imgAbout ? QColor(30, 110, 200) : QColor(60, 150, 60));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont f;
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter,
                   index == imgAbout ? QStringLiteral("i") : QStringLiteral("?"));
        break;
    }
    // A globe: an outer circle, one meridian ellipse and three parallels.
    case imgBrowse: {
        p.setPen(QPen(QColor(20, 90, 170), 1.2));
        p.setBrush(QColor(120, 180, 240));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
        p.drawLine(QPointF(3, 11.5), QPointF(13, 11.5));
        break;
    }
    }
}

} // namespace

// Builds 16 and 32 pixel versions. The painter is scaled by 1 or 2, so paint's 16-unit drawing
// fills each one, and the transparent fill leaves undrawn areas see-through.
QIcon ownIcon(ImageIndex index) {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.scale(scale, scale);
        paint(p, index);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon themeOrOwnIcon(ImageIndex index) {
    // The drawn picture is passed as the fallback for a theme that lacks the name. It is built on
    // every call, even when the theme has the icon.
    return QIcon::fromTheme(QString::fromLatin1(themeName(index)), ownIcon(index));
}

} // namespace tkv
