// The main window "Main": menu bar, tool bar, the view, root and speed selectors above the
// report, the action list, and the gateway it drives. It owns the gateway's settings and
// publishes them to the listener's workers as one snapshot after every change.
#pragma once

#include "gateway/gateway_state.h"
#include "gateway/http_server.h"
#include "gateway/request_handler.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

namespace tkv {

class MemRep;
class MimeTable;
class OvcDbReportView1;
class OvcViewComboBox1;
class TFAbout;
class TFSetup;
class UrlCache;

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // `settingsFile` replaces "tkv.ini" next to the executable (tests keep their own).
    explicit TMain(const QString& settingsFile = QString(), QWidget* parent = nullptr);
    ~TMain() override;

    // --- gateway state, user-interface thread only; publish() hands it to the workers ------
    std::string LocalBase;
    int32_t ServerPort = HttpServer::kDefaultPort;
    std::string RedirMarker;
    std::string WebRoot;
    std::shared_ptr<const tkv::MimeTable> MimeTable;
    bool ClearCacheOnBrowse = true;
    bool ClearReportOnBrowse = true;
    bool LocalMode = false;
    QString SettingsPath;
    TProxySettings ProxySettings;

    // The windows created after this one; start-up hands them over.
    TFSetup* FSetup = nullptr;
    TFAbout* FAbout = nullptr;

    // Replaces the browser cache that Browse purges (tests use a fake one).
    void setUrlCache(std::unique_ptr<UrlCache> cache);

    // Publishes the fields above, the local root and the speed selection as one snapshot.
    void publish();
    const GatewayState& gatewayState() const { return state_; }

    void FormCreate();
    void FormDestroy();
    void LoadSettings();
    void SaveSettings();
    void OpenLayoutStore();
    void UpdateRootEditors();

    void edRootChange();
    void sbSpeedChange();
    void acClearReportExecute();
    void acBrowseExecute();
    void acServerSetUpExecute();
    void acAboatExecute();
    void acOnlineExecute();
    void acExportExecute();
    void acPrintExecute();
    void acPrintPreviewExecute();
    void acLanguageExecute();
    void Exit1Click();

    // Components, by the names that language files address.
    tkv::MemRep* MemRep = nullptr;
    std::unique_ptr<HttpServer> IdHTTPServer1;
    QWidget* Panel1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QLabel* Label1 = nullptr; // "View:"
    tkv::OvcViewComboBox1* OvcViewComboBox1 = nullptr;
    QLabel* Label2 = nullptr; // "Web root:"
    QLineEdit* edRoot = nullptr;
    QLineEdit* edDirRoot = nullptr;
    QAction* edDirRootButton = nullptr;
    QLabel* Label3 = nullptr; // "Speed restriction"
    QComboBox* sbSpeed = nullptr;
    tkv::OvcDbReportView1* OvcDbReportView1 = nullptr;

    QObject* ActionList1 = nullptr;
    QAction* acExport = nullptr;
    QAction* acPrint = nullptr;
    QAction* acPrintPreview = nullptr;
    QAction* acClearReport = nullptr;
    QAction* acServerSetUp = nullptr;
    QAction* acHelp = nullptr;
    QAction* acAboat = nullptr;
    QAction* acOnline = nullptr;
    QAction* acBrowse = nullptr;
    QAction* acLanguage = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Setings1 = nullptr;
    QMenu* Help1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createPanel();
    void chooseDirectory();
    // Runs one step of a user action or of creation/destruction; an error goes to the error
    // box and the caller carries on.
    template <typename F> void guarded(F&& step);

    QString settingsFile_;
    GatewayState state_;
    std::unique_ptr<GatewayRequestHandler> handler_;
    std::unique_ptr<UrlCache> IECache1;
    bool destroyed_ = false;
};

} // namespace tkv
