// Trickleview: start-up and shutdown. The main window comes first (its creation loads the
// settings and starts the listener), then the server settings dialog and the About box; the
// message loop runs until the main window closes, by "Exit", its close button, SIGTERM or SIGINT.
#include "app/fabout.h"
#include "app/fsetup.h"
#include "app/signal_close.h"
#include "app/tmain.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Only one instance per executable: the hand-over to a running instance comes later; until
    // then every start opens its own window.
    QApplication::setApplicationName(QStringLiteral("Trickleview"));

    auto Main = std::make_unique<tkv::TMain>();
    // Windows created after the main window go before it at shutdown.
    auto FSetup = std::make_unique<tkv::TFSetup>(Main.get());
    auto FAbout = std::make_unique<tkv::TFAbout>(Main.get());
    Main->FSetup = FSetup.get();
    Main->FAbout = FAbout.get();
    tkv::CloseOnSignals closeOnSignals(Main.get());

    Main->show();
    const int result = QApplication::exec();

    Main->FAbout = nullptr;
    Main->FSetup = nullptr;
    FAbout.reset();
    FSetup.reset();
    Main.reset(); // FormDestroy: settings, listener, MIME table
    return result;
}
