// The About box: its links open the maker's site and light up under the mouse.
#include "app/desktop.h"
#include "app/fabout.h"
#include "qt_print.h"

#include <QEnterEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// Clicks go to the BrowserOverride's recorder instead of a real browser; both links must record
// the same address, once each, in click order.
TEST(TFAbout, BothLinksOpenTheMakersSite) {
    TFAbout about;
    EXPECT_EQ(about.objectName(), "FAbout");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.height(), 122);
    EXPECT_GE(about.width(), 291);
    // Both links whole, side by side, inside the box.
    EXPECT_EQ(about.lbMakerLink->pos(), QPoint(66, 64));
    EXPECT_LT(about.lbMakerLink->geometry().right(), about.lbProductLink->x());
    EXPECT_LE(about.lbProductLink->geometry().right(), about.width());
    QStringList opened;
    BrowserOverride record([&](const QString& url) { opened << url; });
    about.show();
    for (LinkLabel* link : {about.lbMakerLink, about.lbProductLink}) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
    }
    EXPECT_EQ(opened, QStringList({MakerHomePage, MakerHomePage}));
}

TEST(TFAbout, LinkTurnsBlueAndUnderlinedWhileHovered) {
    TFAbout about;
    about.show();
    LinkLabel* link = about.lbMakerLink;
    const QColor normal = link->palette().color(QPalette::WindowText);
    // Sending Enter and Leave directly checks the hover styling without a real mouse; Leave must
    // bring back the exact palette color read before Enter.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), normal);
}

} // namespace
} // namespace tkv
