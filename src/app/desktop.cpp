// Font of the forms and the default browser.
#include "app/desktop.h"

#include <QDesktopServices>
#include <QFont>
#include <QFontDatabase>
#include <QUrl>

namespace tkv {

namespace {
// One opener shared by openInBrowser and every BrowserOverride. The function-local static is built
// on first use and stays empty until an override installs a function.
std::function<void(const QString&)>& browserOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}
} // namespace

QFont formFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

void openInBrowser(const QString& address) {
    // An installed opener takes the address instead of the desktop. An empty function falls
    // through to the system handler.
    if (auto& opener = browserOpener()) {
        opener(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

// std::exchange installs the new opener and keeps the one it replaced, so nested overrides restore
// in the reverse order of their creation.
BrowserOverride::BrowserOverride(std::function<void(const QString&)> opener)
    : previous_(std::exchange(browserOpener(), std::move(opener))) {}

BrowserOverride::~BrowserOverride() {
    browserOpener() = std::move(previous_);
}

} // namespace tkv
