// SIGTERM and SIGINT close the main window the way "Exit" does, so shutdown runs in full.
// The signal handler only writes a byte to a pipe; the closing happens in the event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

namespace tkv {

class CloseOnSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; they are put back to the default when this object goes. The
    // handlers are process-wide, so only one such object exists at a time.
    explicit CloseOnSignals(QWidget* window);
    ~CloseOnSignals() override;
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

private:
    void onSignal();

    QPointer<QWidget> window_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tkv
