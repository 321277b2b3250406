// Self-pipe from the signal handler to the event loop.
#include "app/signal_close.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tkv {

namespace {
int pipeFds[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // Nothing to do on failure: a full pipe already holds a pending close.
    [[maybe_unused]] ssize_t written = ::write(pipeFds[1], &byte, 1);
}
} // namespace

CloseOnSignals::CloseOnSignals(QWidget* window) : window_(window) {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot create the pipe for stop signals");
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignals::onSignal);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

CloseOnSignals::~CloseOnSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void CloseOnSignals::onSignal() {
    char buffer[64];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    // Modal windows (a dialog, an error box) end first, so that closing the main window ends
    // the program instead of waiting behind them.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window_) break;
        modal->close();
    }
    if (window_) window_->close();
}

} // namespace tkv
