// The server settings dialog: what it shows, what it gives back, and that every way of closing
// it takes the values over.
#include "app/fsetup.h"
#include "qt_print.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// Defaults for a run: port 81, remote mode, both clear options ticked and a default proxy.
struct Values {
    int32_t port = 81;
    bool localMode = false;
    bool clearCache = true;
    bool clearReport = true;
    TProxySettings proxy;
};

// Runs EditSettings; `whileShown` acts on the visible dialog and must close it.
void edit(TFSetup& dialog, Values& v, const std::function<void()>& whileShown) {
    // EditSettings runs the dialog modally and returns only after it closes, so the checks run
    // from a zero-delay timer inside its loop; ran proves the timer fired before EditSettings
    // returned.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        whileShown();
        if (dialog.isVisible()) dialog.done(QDialog::Rejected); // keeps a failing test from hanging
    });
    dialog.EditSettings(v.port, v.localMode, v.clearCache, v.clearReport, v.proxy);
    ASSERT_TRUE(ran);
}

TEST(TFSetup, ShowsTheValuesAndGivesThemBackUntouched) {
    TFSetup dialog;
    // The password holds "=" and "*" to show it comes back character for character.
    Values v{8081, true, false, true, {true, "proxy.lan", 3128, "ann", "s3=cr*t"}};
    edit(dialog, v, [&] {
        EXPECT_EQ(dialog.edPort->text(), "8081");
        EXPECT_TRUE(dialog.rbLocal->isChecked());
        EXPECT_FALSE(dialog.rbRemote->isChecked());
        EXPECT_FALSE(dialog.cbCache->isChecked());
        EXPECT_TRUE(dialog.cbClear->isChecked());
        EXPECT_EQ(dialog.edProxyServer->text(), "proxy.lan");
        EXPECT_EQ(dialog.edProxyPort->text(), "3128");
        EXPECT_EQ(dialog.edProxyUserName->text(), "ann");
        EXPECT_EQ(dialog.edProxyPass->text(), "s3=cr*t");
        EXPECT_EQ(dialog.edProxyPass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.edProxyPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                         nullptr, dialog.edProxyPass),
                  '*');
        EXPECT_TRUE(dialog.cbUseProxy->isChecked());
        EXPECT_TRUE(dialog.edProxyServer->isEnabled());
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(v.port, 8081);
    EXPECT_TRUE(v.localMode);
    EXPECT_FALSE(v.clearCache);
    EXPECT_TRUE(v.clearReport);
    EXPECT_EQ(v.proxy, (TProxySettings{true, "proxy.lan", 3128, "ann", "s3=cr*t"}));
}

TEST(TFSetup, EveryWayOfClosingTakesTheEditedValues) {
    // The Close button, the window close and Escape each end the dialog; the edited values must
    // come back after every one of them, not only after the button.
    const std::pair<const char*, std::function<void(TFSetup&)>> closers[] = {
        {"Close button", [](TFSetup& d) { QTest::mouseClick(d.Button1, Qt::LeftButton); }},
        {"title-bar close", [](TFSetup& d) { d.close(); }},
        {"Escape", [](TFSetup& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto& [name, closeIt] : closers) {
        TFSetup dialog;
        Values v;
        edit(dialog, v, [&] {
            dialog.edPort->setText("9090");
            // Clicking rbLocal switches from the default remote mode and clicking cbCache removes
            // the default tick, so both returned values differ from the defaults.
            QTest::mouseClick(dialog.rbLocal, Qt::LeftButton);
            QTest::mouseClick(dialog.cbCache, Qt::LeftButton);
            dialog.edProxyUserName->setText("bob");
            closeIt(dialog);
        });
        EXPECT_FALSE(dialog.isVisible()) << name;
        EXPECT_EQ(v.port, 9090) << name;
        EXPECT_TRUE(v.localMode) << name;
        EXPECT_FALSE(v.clearCache) << name;
        EXPECT_EQ(v.proxy.UserName, "bob") << name;
    }
}

// Text that is not a whole number gives 81 for the port and 0 for the proxy port; surrounding
// spaces are accepted, while "80a" and "3128 0" are rejected whole instead of being read up to the
// bad character.
TEST(TFSetup, PortFieldsFallBackTo81And0) {
    struct Case {
        QString port, proxyPort;
        int32_t wantPort, wantProxyPort;
    } cases[] = {
        {"", "", 81, 0},
        {"abc", "x1", 81, 0},
        {"80a", "3128 0", 81, 0},
        {" 8080 ", "8000", 8080, 8000},
        {"-5", "99999", -5, 99999}, // no range check
    };
    TFSetup dialog;
    for (const auto& c : cases) {
        Values v;
        // The proxy port starts at 1, so a returned 0 comes from the fallback and not from the old
        // value.
        v.proxy.Port = 1;
        edit(dialog, v, [&] {
            dialog.edPort->setText(c.port);
            dialog.edProxyPort->setText(c.proxyPort);
            dialog.close();
        });
        EXPECT_EQ(v.port, c.wantPort) << c.port.toStdString();
        EXPECT_EQ(v.proxy.Port, c.wantProxyPort) << c.proxyPort.toStdString();
    }
    // A cleared proxy port comes back as 0 and shows "0" next time.
    Values v;
    // The cleared proxy port field gives 0 back into v, and the second run shows that 0 as the
    // field's text.
    edit(dialog, v, [&] {
        dialog.edProxyPort->clear();
        dialog.close();
    });
    edit(dialog, v, [&] {
        EXPECT_EQ(dialog.edProxyPort->text(), "0");
        dialog.close();
    });
}

TEST(TFSetup, UnticingUseProxyGreysTheFieldsButKeepsTheirContents) {
    TFSetup dialog;
    Values v{81, false, true, true, {true, "proxy.lan", 8080, "ann", "pw"}};
    // Three clicks: off, on again, then off, so the dialog closes with Use proxy unticked while
    // the four texts stay untouched.
    edit(dialog, v, [&] {
        QTest::mouseClick(dialog.cbUseProxy, Qt::LeftButton);
        EXPECT_FALSE(dialog.gbProxy->isEnabled());
        for (QLineEdit* e :
             {dialog.edProxyServer, dialog.edProxyPort, dialog.edProxyUserName, dialog.edProxyPass})
            EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
        QTest::mouseClick(dialog.cbUseProxy, Qt::LeftButton);
        EXPECT_TRUE(dialog.edProxyPass->isEnabled());
        QTest::mouseClick(dialog.cbUseProxy, Qt::LeftButton);
        dialog.close();
    });
    EXPECT_EQ(v.proxy, (TProxySettings{false, "proxy.lan", 8080, "ann", "pw"}));
    // Shown again unticked: the group starts greyed.
    edit(dialog, v, [&] {
        EXPECT_FALSE(dialog.cbUseProxy->isChecked());
        EXPECT_FALSE(dialog.edProxyServer->isEnabled());
        EXPECT_EQ(dialog.edProxyServer->text(), "proxy.lan");
        dialog.close();
    });
}

TEST(TFSetup, FixedSizeAndTabOrder) {
    TFSetup dialog;
    EXPECT_EQ(dialog.objectName(), "FSetup");
    EXPECT_EQ(dialog.windowTitle(), "Server Setings");
    // Equal minimum and maximum sizes keep the dialog from being resized.
    EXPECT_EQ(dialog.size(), QSize(319, 334));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.cbClear->text(), "Clear report before browse ");
    // Tab walks the fields in this order; of the two radio buttons only the checked one
    // takes the focus, as usual for an exclusive group.
    dialog.rbLocal->setChecked(true);
    dialog.show();
    // The focus checks below need the dialog to be the active window; otherwise focusWidget can be
    // empty.
    QApplication::setActiveWindow(&dialog);
    dialog.edPort->setFocus();
    QStringList walked;
    // Eleven steps cover the ten stops and return to edPort, showing that the order wraps around.
    for (int i = 0; i < 11; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        walked << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, QStringList({"edPort", "Button1", "rbLocal", "cbCache", "cbClear",
                                   "edProxyServer", "edProxyPort", "edProxyUserName", "edProxyPass",
                                   "cbUseProxy", "edPort"}));
}

} // namespace
} // namespace tkv
