// The program's one error box.
#include "app/error_box.h"

#include <QMessageBox>

namespace tkv {

namespace {
// The handler shared by showErrorBox and ErrorBoxOverride. It is empty unless an override is
// alive.
std::function<void(const QString&)>& errorHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}
} // namespace

QString errorBoxText(const QString& message) {
    // A '.' is not greater than '.', so "Done." keeps a single full stop. Digits and letters are
    // greater, so "code 5" becomes "code 5.". Empty text comes back empty.
    if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
    return message;
}

void showErrorBox(const QString& message, QWidget* parent) {
    const QString text = errorBoxText(message);
    // The handler gets the punctuated text, so collected messages match what the box would show.
    if (auto& handler = errorHandler()) {
        handler(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Trickleview"), text, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

ErrorBoxOverride::ErrorBoxOverride(std::function<void(const QString&)> handler)
    : previous_(std::exchange(errorHandler(), std::move(handler))) {}

ErrorBoxOverride::~ErrorBoxOverride() {
    errorHandler() = std::move(previous_);
}

} // namespace tkv
