// The server settings dialog. Controls sit at fixed positions, as the language files and the
// dialog's look expect; nothing here validates input.
#include "app/fsetup.h"

#include "app/desktop.h"
#include "app/language.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tkv {

namespace {
// Heights shared by every line edit, check box and label that this dialog places.
constexpr int EditHeight = 21;
constexpr int CheckHeight = 17;
constexpr int LabelHeight = 13;

// Names and positions a new widget and returns it with its own type, so creating, naming and
// placing a control fit in one expression.
template <typename W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// The label is as wide as its text needs, with a fixed height of 13.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    l->resize(l->sizeHint().width(), LabelHeight);
    return l;
}
} // namespace

// toInt in base 10 fails on empty text, on stray characters and on values outside int range.
// Worked examples: " 8080 " gives 8080, "80a" and "" give fallback, and "-1" gives -1.
int32_t portFromText(const QString& text, int32_t fallback) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

TFSetup::TFSetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FSetup"));
    setWindowTitle(QStringLiteral("Server Setings"));
    // Only a close button in the title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(formFont());
    setFixedSize(319, 334);

    // The radio buttons lie over the frame rather than inside it, so that they keep their own
    // places in the tab order.
    RadioGroup1 =
        place(new QGroupBox(QStringLiteral("Analyze"), this), "RadioGroup1", 8, 8, 297, 73);
    // The frame takes no focus, so Tab never stops on it.
    RadioGroup1->setFocusPolicy(Qt::NoFocus);
    rbLocal = place(new QRadioButton(QStringLiteral("Local website (on hard drive)"), this),
                    "rbLocal", 24, 32, 257, CheckHeight);
    rbRemote = place(new QRadioButton(QStringLiteral("Remote website (over network)"), this),
                     "rbRemote", 24, 56, 257, CheckHeight);
    // The check box lies above the proxy frame, not inside it, so disabling gbProxy never disables
    // the box that enables it again.
    cbUseProxy = place(new QCheckBox(QStringLiteral("Use proxy"), this), "cbUseProxy", 24, 86, 97,
                       CheckHeight);

    gbProxy = place(new QGroupBox(QStringLiteral("Proxy"), this), "gbProxy", 8, 104, 297, 105);
    // The proxy labels and edits are children of gbProxy. Their coordinates are relative to the
    // frame, and the frame's enabled state covers them all.
    Label2 = label(gbProxy, "Label2", QStringLiteral("Proxy server"), 8, 16);
    edProxyServer = place(new QLineEdit(gbProxy), "edProxyServer", 8, 32, 121, EditHeight);
    Label3 = label(gbProxy, "Label3", QStringLiteral("User name"), 168, 16);
    edProxyUserName = place(new QLineEdit(gbProxy), "edProxyUserName", 168, 32, 121, EditHeight);
    Label4 = label(gbProxy, "Label4", QStringLiteral("Proxy port"), 8, 56);
    edProxyPort = place(new QLineEdit(gbProxy), "edProxyPort", 8, 72, 121, EditHeight);
    Label5 = label(gbProxy, "Label5", QStringLiteral("Password"), 168, 56);
    edProxyPass = place(new QLineEdit(gbProxy), "edProxyPass", 168, 72, 121, EditHeight);
    edProxyPass->setEchoMode(QLineEdit::Password);
    edProxyPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"

    cbCache = place(new QCheckBox(QStringLiteral("Clear IE cache before browse"), this), "cbCache",
                    16, 216, 193, CheckHeight);
    cbClear = place(new QCheckBox(QStringLiteral("Clear report before browse "), this), "cbClear",
                    16, 240, 193, CheckHeight);
    Label1 = label(this, "Label1", QStringLiteral("Trickleview port:"), 16, 266);
    edPort = place(new QLineEdit(this), "edPort", 148, 262, 65, EditHeight);
    Button1 = place(new QPushButton(QStringLiteral("Close"), this), "Button1", 120, 296, 75, 25);

    // Keeps the radio buttons drawn above the group box frame they overlap, so they stay visible
    // and clickable.
    rbLocal->raise();
    rbRemote->raise();
    // The tab chain runs from edPort to cbUseProxy in an order that differs from the on-screen
    // layout.
    setTabOrder(edPort, Button1);
    setTabOrder(Button1, rbLocal);
    setTabOrder(rbLocal, rbRemote);
    setTabOrder(rbRemote, cbCache);
    setTabOrder(cbCache, cbClear);
    setTabOrder(cbClear, edProxyServer);
    setTabOrder(edProxyServer, edProxyPort);
    setTabOrder(edProxyPort, edProxyUserName);
    setTabOrder(edProxyUserName, edProxyPass);
    setTabOrder(edProxyPass, cbUseProxy);

    // clicked fires only on user action, not on setChecked from code. For that reason EditSettings
    // sets the proxy frame's state itself.
    connect(cbUseProxy, &QCheckBox::clicked, this, &TFSetup::cbUseProxyClick);
    connect(Button1, &QPushButton::clicked, this, &TFSetup::Button1Click);

    // Languages are applied only after every control exists and has its object name.
    FormCreate();
}

void TFSetup::FormCreate() {
    applyLanguage(*this);
}

void TFSetup::cbUseProxyClick() {
    // The proxy frame and everything in it follow the check box.
    gbProxy->setEnabled(cbUseProxy->isChecked());
}

void TFSetup::Button1Click() {
    // accept ends exec. EditSettings does not look at the result.
    accept();
}

void TFSetup::EditSettings(int32_t& port, bool& localMode, bool& clearCache, bool& clearReport,
                           TProxySettings& proxy) {
    // Fills the controls from the arguments. Both radio buttons share this dialog as parent and
    // are auto-exclusive, so checking one unchecks the other.
    edPort->setText(QString::number(port));
    (localMode ? rbLocal : rbRemote)->setChecked(true);
    cbCache->setChecked(clearCache);
    cbClear->setChecked(clearReport);
    edProxyServer->setText(QString::fromStdString(proxy.Server));
    edProxyPort->setText(QString::number(proxy.Port));
    edProxyUserName->setText(QString::fromStdString(proxy.UserName));
    edProxyPass->setText(QString::fromStdString(proxy.Password));
    cbUseProxy->setChecked(proxy.UseProxy);
    // Set directly, because filling the check box above emits no clicked signal.
    gbProxy->setEnabled(cbUseProxy->isChecked());

    // Close, the title-bar button and Escape all end here the same way: there is no cancel.
    exec();

    // The controls are read back however the dialog closed. An empty or unreadable port gives 81,
    // and an unreadable proxy port gives 0.
    port = portFromText(edPort->text(), 81);
    localMode = rbLocal->isChecked();
    clearCache = cbCache->isChecked();
    clearReport = cbClear->isChecked();
    // toStdString converts the text to UTF-8.
    proxy.Server = edProxyServer->text().toStdString();
    proxy.Port = portFromText(edProxyPort->text(), 0);
    proxy.UserName = edProxyUserName->text().toStdString();
    proxy.Password = edProxyPass->text().toStdString();
    proxy.UseProxy = cbUseProxy->isChecked();
}

} // namespace tkv
