// What the windows share with the desktop: the font of the forms and opening an address in the
// user's default browser.
#pragma once

#include <QString>
#include <functional>

class QFont;

namespace tkv {

// The maker's home page, opened by the Help menu's on-line entry and the About box links.
inline constexpr const char* MakerHomePage = "https://quillbyte.example/";

// The forms' font: the system's default sans font at 8 points.
QFont formFont();

// Opens the address with the desktop's default handler; the result is not looked at.
void openInBrowser(const QString& address);

// Replaces the browser while the object lives; tests record the addresses instead.
class BrowserOverride {
public:
    explicit BrowserOverride(std::function<void(const QString&)> opener);
    ~BrowserOverride();
    BrowserOverride(const BrowserOverride&) = delete;
    BrowserOverride& operator=(const BrowserOverride&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

} // namespace tkv
