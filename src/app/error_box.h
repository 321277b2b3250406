// The program's one error box: every error a user action or a window's creation or destruction
// runs into is shown here, with the program's caption, an error icon and an OK button.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tkv {

// The text as the box shows it: a full stop is appended when the last character comes after
// "." in the character table, so "Port in use" gains one and "Port in use!" or "(81)" do not.
QString errorBoxText(const QString& message);

// Shows the box modally and returns when the user has pressed OK.
void showErrorBox(const QString& message, QWidget* parent = nullptr);

// Replaces the box for the lifetime of the object (tests use it to collect the messages
// without a modal loop); the previous handler comes back afterwards.
class ErrorBoxOverride {
public:
    explicit ErrorBoxOverride(std::function<void(const QString&)> handler);
    ~ErrorBoxOverride();
    ErrorBoxOverride(const ErrorBoxOverride&) = delete;
    ErrorBoxOverride& operator=(const ErrorBoxOverride&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

} // namespace tkv
