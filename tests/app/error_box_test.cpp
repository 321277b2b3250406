// The error box: the full-stop rule and the box itself.
#include "app/error_box.h"
#include "qt_print.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// The cases pin the rule by character code: a full stop is added when the last character's code is
// above 46, the code of "." (so after "/" at 47 but not after "-" at 45), and after letters beyond
// ASCII; an empty message stays empty.
TEST(ErrorBoxText, AppendsFullStopOnlyAfterCharactersBeyondIt) {
    struct Case {
        QString message;
        QString shown;
    } cases[] = {
        {"Port in use", "Port in use."},                                   // letter
        {"Port 81", "Port 81."},                                           // digit (code 49)
        {"What now?", "What now?."},                                       // "?" is 63
        {"Failed:", "Failed:."},                                           // ":" is 58
        {"Bind to 127.0.0.1:81 failed/", "Bind to 127.0.0.1:81 failed/."}, // "/" is 47
        {"Already done.", "Already done."},                                // "." itself is 46
        {"Stop!", "Stop!"},                                                // "!" is 33
        {"HTTP/1.1 404 (Not Found)", "HTTP/1.1 404 (Not Found)"},          // ")" is 41
        {"dash -", "dash -"},                                              // "-" is 45
        {"", ""},
        {QString::fromUtf8("Chyba č"), QString::fromUtf8("Chyba č.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message.toStdString();
}

TEST(ErrorBox, ShowsCaptionIconTextAndOkOnly) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton*> buttons;
    // The box is modal, so showErrorBox blocks; this zero-delay timer fires inside its event loop,
    // records what the box shows and clicks its one button to end it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(box->standardButton(buttons.front()), QMessageBox::Ok);
        buttons.front()->click();
    });
    // The caller gives no full stop; the expected text shows the rule applied before display.
    showErrorBox("Cannot listen on 127.0.0.1:81");
    EXPECT_EQ(title, "Trickleview");
    EXPECT_EQ(text, "Cannot listen on 127.0.0.1:81.");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(ErrorBox, OverrideCollectsTheShownText) {
    QStringList seen;
    {
        // While the override lives, showErrorBox hands the finished text to the callback instead
        // of opening a box; the braces end the override before the check.
        ErrorBoxOverride collect([&](const QString& text) { seen << text; });
        showErrorBox("Unable to write to /x/tkv.ini");
    }
    EXPECT_EQ(seen, QStringList{"Unable to write to /x/tkv.ini."});
}

} // namespace
} // namespace tkv
