// The About box.
#include "app/fabout.h"

#include "app/desktop.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace tkv {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

// Turns the link hot before the base class handles the event. leaveEvent undoes it the same way.
void LinkLabel::enterEvent(QEnterEvent* event) {
    setHot(true);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    setHot(false);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The page opens only when the left button is released inside the label, so a press dragged
    // off the label opens nothing. Both links open the same home page whatever text they show.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openInBrowser(QString::fromLatin1(MakerHomePage));
    QLabel::mouseReleaseEvent(event);
}

// Underline and colour are changed on copies of the font and palette. When not hot, the text
// colour comes from the parent's palette, so the label depends on having a parent widget.
void LinkLabel::setHot(bool hot) {
    QFont f = font();
    f.setUnderline(hot);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText,
               hot ? QColor(Qt::blue) : parentWidget()->palette().color(QPalette::WindowText));
    setPalette(p);
}

TFAbout::TFAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(formFont());
    // This is a first size only. The constructor's end replaces it once the width of the links is
    // known.
    setFixedSize(291, 122);

    lbProduct = new QLabel(QStringLiteral("Trickleview"), this);
    lbProduct->setObjectName(QStringLiteral("lbProduct"));
    // The product name uses its own font and pixel size, independent of the form font set above.
    QFont product(QStringLiteral("Arial"));
    product.setPixelSize(27);
    product.setBold(true);
    lbProduct->setFont(product);
    lbProduct->move(8, 8);
    lbProduct->adjustSize();

    lbVersion = new QLabel(QStringLiteral("version 1.0"), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Right edge at 272; the box grows to the left where the font needs more than 52 pixels.
    const int versionWidth = std::max(52, lbVersion->sizeHint().width());
    // Worked example: a size hint of 40 keeps the width at 52, so x is 220. A hint of 60 gives x
    // 212, so the right edge stays at 272.
    lbVersion->setGeometry(272 - versionWidth, 40, versionWidth, 13);

    lbMaker = new QLabel(QStringLiteral("(c) 2004 Quillbyte"), this);
    lbMaker->setObjectName(QStringLiteral("lbMaker"));
    lbMaker->move(8, 40);
    lbMaker->adjustSize();

    const QString site = QString::fromLatin1(MakerHomePage);
    // The visible text is the address with the scheme and every slash removed. The product link
    // below adds "/tkv" to it.
    const QString shown = QString(site).remove(QStringLiteral("https://")).remove(u'/');
    lbMakerLink = new LinkLabel(shown, this);
    lbMakerLink->setObjectName(QStringLiteral("lbMakerLink"));
    lbMakerLink->move(66, 64);
    lbMakerLink->adjustSize();
    lbProductLink = new LinkLabel(shown + QStringLiteral("/tkv"), this);
    lbProductLink->setObjectName(QStringLiteral("lbProductLink"));
    // Kept clear of the first link where the font makes that one wider.
    lbProductLink->move(std::max(162, lbMakerLink->geometry().right() + 9), 64);
    lbProductLink->adjustSize();

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    // 291 wide unless the font makes the second link reach further.
    const int width = std::max(291, lbProductLink->geometry().right() + 9);
    setFixedSize(width, 122);
    // The button is centred for any width: at 291 it sits at x 108.
    btOK->setGeometry((width - 75) / 2, 88, 75, 25);
    btOK->setDefault(true);
    // OK accepts the dialog. The title-bar close button also ends exec, with a reject.
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tkv
