// The main window: root editors, Enter, the speed selector, Browse, the server settings action
// with the listener restart, start-up with a taken port, and the window's make-up.
#include "app/desktop.h"
#include "app/error_box.h"
#include "app/fabout.h"
#include "app/fsetup.h"
#include "app/tmain.h"
#include "gateway/speed_table.h"
#include "qt_print.h"
#include "report/report_table.h"
#include "report/report_view.h"
#include "report/view_combo_box.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tkv {
namespace {

// A loopback socket holding a port: listening keeps others from binding it.
class HeldPort {
public:
    // Binding to port 0 (sin_port is left zero) lets the kernel pick a free port. getsockname then
    // reads back the one it chose.
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() { release(); }
    // Setting fd_ to -1 makes a second release, or the destructor after an explicit release, a
    // no-op.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that was free a moment ago.
int freePort() {
    // The HeldPort is destroyed on return, so the port is released again. Another process could
    // take it before the caller binds it.
    HeldPort held;
    return held.port();
}

// The two overrides send error boxes and browser launches into errors and opened for as long as
// the fixture lives. They are declared after the lists they append to, so those lists exist before
// any callback can run.
class TMainTest : public ::testing::Test {
protected:
    // Writes tkv.ini with the given SETINGS lines and opens the window on it.
    std::unique_ptr<TMain> open(const std::string& settingsLines) {
        const QString path = dir.filePath("tkv.ini");
        // The temporary file stream is flushed and closed at the end of this statement, before the
        // window reads the file.
        std::ofstream(path.toStdString()) << "[SETINGS]\n" << settingsLines;
        auto window = std::make_unique<TMain>(path);
        // Passing the window as parent makes Qt delete the dialog together with the window. The
        // server settings action uses this dialog.
        window->FSetup = new TFSetup(window.get()); // owned by the window
        return window;
    }
    std::unique_ptr<TMain> openOnFreePort(const std::string& more = "") {
        return open("Port=" + std::to_string(freePort()) + "\n" + more);
    }

    QTemporaryDir dir;
    QStringList errors;
    ErrorBoxOverride collectErrors{[this](const QString& text) { errors << text; }};
    QStringList opened;
    BrowserOverride collectOpened{[this](const QString& url) { opened << url; }};
};

TEST_F(TMainTest, WebRootEditorStoresANormalisedCopy) {
    auto w = openOnFreePort();
    struct Case {
        QString typed;
        std::string stored;
    } cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"  www.example.com \t", "http://www.example.com"},
        {"HTTP://Example.com/", "http://HTTP://Example.com/"},
        {"https://secure.example", "http://https://secure.example"},
        {" http://a.example/x ", "http://a.example/x"},
        {"go to http://b.example", "go to http://b.example"},
        {"", "http://"},
    };
    for (const auto& c : cases) {
        w->edRoot->setText(c.typed);           // the program's own changes run the handler too
        EXPECT_EQ(w->edRoot->text(), c.typed); // the editor keeps what was typed
        EXPECT_EQ(w->WebRoot, c.stored) << c.typed.toStdString();
        // The gateway's shared state snapshot gets the same normalised value as the window field.
        EXPECT_EQ(w->gatewayState().load()->WebRoot, c.stored) << c.typed.toStdString();
    }
    w->edRoot->clear();
    // keyClicks types one character at a time, so the handler runs after every key and the last
    // run decides the stored value.
    QTest::keyClicks(w->edRoot, " Example.org");
    EXPECT_EQ(w->edRoot->text(), " Example.org");
    EXPECT_EQ(w->WebRoot, "http://Example.org");
}

TEST_F(TMainTest, EnterInEitherRootEditorBrowsesAndInsertsNothing) {
    auto w = openOnFreePort();
    // Enter opens the local server's own address on ServerPort, whatever root is typed.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(w->ServerPort);
    for (QLineEdit* editor : {w->edRoot, w->edDirRoot}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            opened.clear();
            editor->setText("site");
            // The cursor is left at 2, so the later X lands between "si" and "te", giving "sixte".
            // This also shows Enter neither inserted text nor moved the cursor.
            editor->setCursorPosition(2);
            QTest::keyClick(editor, key);
            EXPECT_EQ(opened, QStringList{base}) << editor->objectName().toStdString();
            EXPECT_EQ(editor->text(), "site");
        }
        // Other keys still reach the editor.
        QTest::keyClick(editor, Qt::Key_X);
        EXPECT_EQ(editor->text(), "sixte");
    }
}

TEST_F(TMainTest, SpeedSelectorSetsTheRateOfEachEntry) {
    auto w = openOnFreePort();
    // Eleven entries: "Unlimited" at index 0, then the ten rates below.
    ASSERT_EQ(w->sbSpeed->count(), 11);
    EXPECT_FALSE(w->sbSpeed->isEditable());
    const int32_t rates[] = {26214, 13107, 6553, 5734, 3441, 2335, 1516, 960, 240, 120};
    const char* texts[] = {"256 Kbps",  "128 Kbps",  "64 Kbps",  "56 Kbps",  "33.6 Kbps",
                           "22.8 Kbps", "14.4 Kbps", "9600 bps", "2400 bps", "1200 bps"};
    EXPECT_FALSE(ThrottleEnabled.load());
    EXPECT_EQ(w->sbSpeed->currentText(), "Unlimited");
    for (int i = 0; i < 10; ++i) {
        // Each Down moves one entry. Entry i+1 must turn throttling on with rates[i] and store i+1
        // as SpeedSelection.
        QTest::keyClick(w->sbSpeed, Qt::Key_Down);
        EXPECT_EQ(w->sbSpeed->currentText(), texts[i]);
        EXPECT_TRUE(ThrottleEnabled.load()) << texts[i];
        EXPECT_EQ(ThrottleRate.load(), rates[i]) << texts[i];
        EXPECT_EQ(w->gatewayState().load()->SpeedSelection, i + 1);
    }
    // "Unlimited" switches the restriction off and leaves the rate as it was.
    QTest::keyClick(w->sbSpeed, Qt::Key_Home);
    EXPECT_FALSE(ThrottleEnabled.load());
    EXPECT_EQ(ThrottleRate.load(), 120);
    EXPECT_EQ(w->gatewayState().load()->SpeedSelection, 0);
}

TEST_F(TMainTest, BrowseClearsTheReportOnlyWhenAsked) {
    auto w = openOnFreePort();
    for (bool clear : {true, false}) {
        w->MemRep->ClearReportRows();
        // Two rows are added so the test can tell a cleared report (0 rows) from an untouched one
        // (2 rows).
        w->MemRep->appendRow({"127.0.0.1", "/", "index.html", 10, 0.5, "text/html"});
        w->MemRep->appendRow({"127.0.0.1", "/", "a.png", 20, 0.25, "image/png"});
        w->ClearReportOnBrowse = clear;
        opened.clear();
        w->acBrowse->trigger();
        EXPECT_EQ(w->MemRep->rowCount(), clear ? 0 : 2);
        EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1:%1").arg(w->ServerPort)});
    }
}

// Runs the server settings action; `edit` fills in the dialog before it is closed.
void runServerSettings(TMain& w, const std::function<void(TFSetup&)>& edit) {
    // The zero-delay timer fires only once an event loop runs. Here that is the loop running
    // inside trigger() while the dialog is open, so the edits and the close happen before the
    // action reads the dialog's fields.
    QTimer::singleShot(0, [&] {
        edit(*w.FSetup);
        w.FSetup->close();
    });
    w.acServerSetUp->trigger();
}

TEST_F(TMainTest, ServerSettingsRestartTheListenerOnTheNewPort) {
    auto w = openOnFreePort();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    ASSERT_TRUE(w->IdHTTPServer1->active());
    EXPECT_FALSE(w->edRoot->isHidden());
    EXPECT_TRUE(w->edDirRoot->isHidden());

    // The new port is taken after the window is already listening, so it differs from the current
    // one.
    const int next = freePort();
    runServerSettings(*w, [&](TFSetup& d) {
        d.edPort->setText(QString::number(next));
        d.rbLocal->setChecked(true);
        d.cbClear->setChecked(false);
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_TRUE(w->IdHTTPServer1->active());
    EXPECT_EQ(w->IdHTTPServer1->boundPort(), next);
    EXPECT_EQ(w->ServerPort, next);
    EXPECT_TRUE(w->LocalMode);
    EXPECT_FALSE(w->ClearReportOnBrowse);
    EXPECT_EQ(w->gatewayState().load()->ServerPort, next);
    EXPECT_TRUE(w->gatewayState().load()->LocalMode);
    // Local mode shows the directory editor in the shared spot and hides the web root editor.
    EXPECT_TRUE(w->edRoot->isHidden());
    EXPECT_FALSE(w->edDirRoot->isHidden());
}

TEST_F(TMainTest, FailedBindIsShownAndTheRootEditorStillSwitches) {
    auto w = openOnFreePort();
    HeldPort taken;
    runServerSettings(*w, [&](TFSetup& d) {
        d.edPort->setText(QString::number(taken.port()));
        d.rbLocal->setChecked(true);
    });
    // A failed bind produces exactly one error naming the port. ServerPort still takes the new
    // value, and the editor switch still happens after the failure.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QString::number(taken.port()))) << errors[0].toStdString();
    EXPECT_FALSE(w->IdHTTPServer1->active());
    EXPECT_EQ(w->ServerPort, taken.port());
    EXPECT_FALSE(w->edDirRoot->isHidden());
    EXPECT_TRUE(w->edRoot->isHidden());

    // The next run with a free port brings the listener back, in remote mode again.
    const int next = freePort();
    runServerSettings(*w, [&](TFSetup& d) {
        d.edPort->setText(QString::number(next));
        d.rbRemote->setChecked(true);
    });
    // The count stays at 1: the successful rebind adds no error.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(w->IdHTTPServer1->active());
    EXPECT_EQ(w->IdHTTPServer1->boundPort(), next);
    EXPECT_FALSE(w->edRoot->isHidden());
}

TEST_F(TMainTest, StartUpWithATakenPortShowsTheErrorAndFinishes) {
    HeldPort taken;
    // The port is held before the window opens, so the start-up bind fails while the other
    // settings are still applied.
    auto w = open("Port=" + std::to_string(taken.port()) +
                  "\nLocalServer=1\ndirRoot=/srv/site\nwebRoot=example.com\nSpeed=5\n");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QString::number(taken.port()))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith('.'));
    EXPECT_FALSE(w->IdHTTPServer1->active());
    // The steps after the failed one still ran.
    EXPECT_FALSE(w->edDirRoot->isHidden());
    EXPECT_TRUE(w->edRoot->isHidden());
    EXPECT_EQ(w->edDirRoot->text(), "/srv/site");
    EXPECT_EQ(w->WebRoot, "example.com"); // as stored, until the user edits it
    // Speed=5 selects index 5, "33.6 Kbps", whose rate is 3441 in the table above.
    EXPECT_EQ(w->sbSpeed->currentText(), "33.6 Kbps");
    EXPECT_TRUE(ThrottleEnabled.load());
    EXPECT_EQ(ThrottleRate.load(), 3441);
    EXPECT_TRUE(w->MemRep->isOpen());
    const auto snapshot = w->gatewayState().load();
    EXPECT_EQ(snapshot->LocalRoot, "/srv/site");
    EXPECT_EQ(snapshot->SpeedSelection, 5);
    EXPECT_NE(snapshot->Mime, nullptr);
}

TEST_F(TMainTest, WindowMakeUp) {
    auto w = openOnFreePort();
    EXPECT_EQ(w->objectName(), "Main");
    EXPECT_EQ(w->windowTitle(), "Trickleview");
    EXPECT_EQ(w->minimumSize(), QSize(670, 300));
    EXPECT_EQ(w->size(), QSize(674, 392));

    // Every action is in the list under its name, none has a shortcut, "Help Tropics" is greyed.
    QStringList names;
    // All actions are children of ActionList1. The sorted names are compared as a set, so their
    // order there does not matter.
    for (QAction* a : w->ActionList1->findChildren<QAction*>()) {
        names << a->objectName();
        EXPECT_TRUE(a->shortcuts().isEmpty()) << a->objectName().toStdString();
        EXPECT_FALSE(a->text().contains('&')) << a->objectName().toStdString();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"acAboat", "acBrowse", "acClearReport", "acExport", "acHelp",
                                  "acLanguage", "acOnline", "acPrint", "acPrintPreview",
                                  "acServerSetUp"}));
    EXPECT_FALSE(w->acHelp->isEnabled());

    // Tool bar: buttons with icons above captions, 8-wide separators between the groups.
    QStringList bar;
    for (QAction* a : w->ToolBar1->actions()) {
        if (a->isSeparator()) {
            bar << "|";
            continue;
        }
        bar << a->text();
        // widgetForAction returns the button the tool bar created for that action. Its size and
        // style are what the user sees.
        auto* button = qobject_cast<QToolButton*>(w->ToolBar1->widgetForAction(a));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->height(), 36);
        EXPECT_GE(button->width(), 76);
        // The caption is shown whole.
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(a->text()));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->text().toStdString();
    }
    EXPECT_EQ(bar, QStringList({"Export Report", "Print Report", "|", "Clear Report", "|", "Browse",
                                "|", "Server Setings", "|", "Aboat"}));

    // Menus with their separators.
    auto entries = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? "|" : a->text());
        return out;
    };
    EXPECT_EQ(w->File1->title(), "File");
    EXPECT_EQ(entries(w->File1), QStringList({"Clear Report", "Export Report", "|", "Print Preview",
                                              "Print Report", "|", "Exit"}));
    EXPECT_EQ(w->Setings1->title(), "Setings");
    EXPECT_EQ(entries(w->Setings1), QStringList({"Server Setings", "|", "Language"}));
    EXPECT_EQ(w->Help1->title(), "Help");
    EXPECT_EQ(entries(w->Help1),
              QStringList({"Help Tropics", "|", "Quillbyte on-line", "|", "Aboat"}));

    // Panel positions.
    EXPECT_EQ(w->Panel1->height(), 89);
    EXPECT_EQ(w->OvcViewComboBox1->geometry(), QRect(8, 64, 217, 21));
    EXPECT_EQ(w->edRoot->geometry(), QRect(232, 64, 273, 21));
    EXPECT_EQ(w->edDirRoot->geometry(), QRect(232, 64, 273, 21));
    EXPECT_EQ(w->sbSpeed->geometry(), QRect(512, 64, 145, 21));
    EXPECT_EQ(w->Label1->pos(), QPoint(8, 50));
    EXPECT_EQ(w->Label2->pos(), QPoint(232, 48));
    EXPECT_EQ(w->Label3->pos(), QPoint(512, 48));
}

// acOnline goes through the browser override, so only the requested URL is checked.
TEST_F(TMainTest, OnlineAboutAndExit) {
    auto w = openOnFreePort();
    w->acOnline->trigger();
    EXPECT_EQ(opened, QStringList{MakerHomePage});

    w->FAbout = new TFAbout(w.get());
    QWidget* shown = nullptr;
    // The timer fires inside the About box's modal loop. It records whichever widget is modal and
    // closes it, which lets trigger() return.
    QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget();
        if (shown) shown->close();
    });
    w->acAboat->trigger(); // modal: returns once the box is closed
    EXPECT_EQ(shown, w->FAbout);
    EXPECT_FALSE(w->FAbout->isVisible());

    w->show();
    // Exit is checked after show(), so the hidden state comes from the action.
    w->Exit1->trigger();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(TMainTest, TabOrderRunsFromTheReportThroughThePanel) {
    auto w = openOnFreePort();
    w->show();
    // focusWidget only reports focus in the active window, so the window is made active before the
    // walk.
    QApplication::setActiveWindow(w.get());
    w->OvcDbReportView1->setFocus();
    QStringList walked;
    // Four Tab presses record four focus owners, starting from the report view.
    for (int i = 0; i < 4; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        walked << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // In remote mode the directory editor is hidden and left out.
    EXPECT_EQ(walked, QStringList({"OvcDbReportView1", "edRoot", "OvcViewComboBox1", "sbSpeed"}));
}

} // namespace
} // namespace tkv
