// The server settings dialog "FSetup": port, mode, Browse options and proxy in one place.
// It edits the values handed to it and nothing else; it has no cancel.
#pragma once

#include "gateway/gateway_state.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tkv {

// A port field's text as a number: decimal, blanks around it allowed; anything else gives
// fallback. No range check.
int32_t portFromText(const QString& text, int32_t fallback);

class TFSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFSetup(QWidget* parent = nullptr);

    // Fills the controls, shows the dialog modally and writes the controls back into the
    // arguments however the dialog was closed.
    void EditSettings(int32_t& port, bool& localMode, bool& clearCache, bool& clearReport,
                      TProxySettings& proxy);

    void cbUseProxyClick();
    void Button1Click();

    QGroupBox* RadioGroup1;
    QRadioButton* rbLocal;
    QRadioButton* rbRemote;
    QCheckBox* cbUseProxy;
    QGroupBox* gbProxy;
    QLabel* Label2;
    QLineEdit* edProxyServer;
    QLabel* Label3;
    QLineEdit* edProxyUserName;
    QLabel* Label4;
    QLineEdit* edProxyPort;
    QLabel* Label5;
    QLineEdit* edProxyPass;
    QCheckBox* cbCache;
    QCheckBox* cbClear;
    QLabel* Label1;
    QLineEdit* edPort;
    QPushButton* Button1;

private:
    void FormCreate();
};

} // namespace tkv
