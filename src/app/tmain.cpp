// The main window: layout, actions and the handlers that belong to the shell.
#include "app/tmain.h"

#include "app/browse.h"
#include "app/desktop.h"
#include "app/error_box.h"
#include "app/fabout.h"
#include "app/fsetup.h"
#include "app/icons.h"
#include "app/language.h"
#include "app/startup_settings.h"
#include "gateway/mime_table.h"
#include "gateway/speed_table.h"
#include "platform/url_cache.h"
#include "report/report_table.h"
#include "report/report_view.h"
#include "report/view_combo_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace tkv {

namespace {
// The fixed panel height holds the tool bar, the label row at y 48 to 50 and the controls at y 64,
// which end at 85.
constexpr int PanelHeight = 89;
constexpr int EditHeight = 21;
constexpr int LabelHeight = 13;

// Rethrows to recover the message. std::exception gives its what(), and anything else gets a fixed
// text.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The label is as wide as its text needs, with a fixed height of 13.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->resize(label->sizeHint().width(), LabelHeight);
    return label;
}
} // namespace

// Any exception from step becomes an error box over this window, and execution then continues
// after the call. This lets the steps of FormCreate run one by one even when one of them fails.
template <typename F> void TMain::guarded(F&& step) {
    try {
        step();
    } catch (...) {
        showErrorBox(describe(std::current_exception()), this);
    }
}

TMain::TMain(const QString& settingsFile, QWidget* parent)
    : QMainWindow(parent), settingsFile_(settingsFile), IECache1(makeSystemUrlCache()) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Trickleview"));
    setFont(formFont());
    setMinimumSize(670, 300);
    resize(674, 392);

    // Order matters here. The handler keeps a reference to MemRep and to state_, and the server is
    // built around the handler's callback.
    MemRep = new tkv::MemRep(this);
    handler_ = std::make_unique<GatewayRequestHandler>(state_, *MemRep);
    IdHTTPServer1 = std::make_unique<HttpServer>(handler_->callback());

    // Actions must exist before the menus and the panel add them. FormCreate runs last, because it
    // reads and sets the panel's controls.
    createActions();
    createMenus();
    createPanel();

    FormCreate();
}

TMain::~TMain() {
    // FormDestroy guards itself with destroyed_, so it does its work only once.
    FormDestroy();
    // The listener goes before the handler, the table and the state its workers use.
    IdHTTPServer1.reset();
}

void TMain::setUrlCache(std::unique_ptr<UrlCache> cache) {
    IECache1 = std::move(cache);
}

void TMain::createActions() {
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // An image of -1 means no icon. A null handler leaves the action unconnected, as with acHelp.
    auto make = [this](const char* name, const QString& caption, int image,
                       void (TMain::*handler)()) {
        auto* action = new QAction(caption, ActionList1);
        action->setObjectName(QString::fromLatin1(name));
        if (image >= 0) action->setIcon(themeOrOwnIcon(static_cast<ImageIndex>(image)));
        // Menu entries and buttons show the caption as it is: no mnemonic, no shortcut.
        action->setShortcuts({});
        action->setIconVisibleInMenu(true);
        // Each handler runs inside guarded, so an exception shows an error box instead of escaping
        // the signal.
        if (handler)
            connect(action, &QAction::triggered, this,
                    [this, handler] { guarded([&] { (this->*handler)(); }); });
        return action;
    };
    acExport =
        make("acExport", QStringLiteral("Export Report"), imgExport, &TMain::acExportExecute);
    acPrint = make("acPrint", QStringLiteral("Print Report"), imgPrint, &TMain::acPrintExecute);
    acPrintPreview = make("acPrintPreview", QStringLiteral("Print Preview"), imgPrintPreview,
                          &TMain::acPrintPreviewExecute);
    acClearReport = make("acClearReport", QStringLiteral("Clear Report"), imgClearReport,
                         &TMain::acClearReportExecute);
    acServerSetUp = make("acServerSetUp", QStringLiteral("Server Setings"), imgServerSetUp,
                         &TMain::acServerSetUpExecute);
    acHelp = make("acHelp", QStringLiteral("Help Tropics"), imgHelp, nullptr);
    // Help has no handler and stays disabled.
    acHelp->setEnabled(false);
    acAboat = make("acAboat", QStringLiteral("Aboat"), imgAbout, &TMain::acAboatExecute);
    acOnline = make("acOnline", QStringLiteral("Quillbyte on-line"), -1, &TMain::acOnlineExecute);
    acBrowse = make("acBrowse", QStringLiteral("Browse"), imgBrowse, &TMain::acBrowseExecute);
    acLanguage = make("acLanguage", QStringLiteral("Language"), -1, &TMain::acLanguageExecute);

    // Exit1 is owned by the window rather than ActionList1, has no icon and appears only in the
    // File menu.
    Exit1 = new QAction(QStringLiteral("Exit"), this);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, [this] { guarded([&] { Exit1Click(); }); });
}

void TMain::createMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    File1 = bar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->addActions({acClearReport, acExport});
    File1->addSeparator();
    File1->addActions({acPrintPreview, acPrint});
    File1->addSeparator();
    File1->addAction(Exit1);

    Setings1 = bar->addMenu(QStringLiteral("Setings"));
    Setings1->setObjectName(QStringLiteral("Setings1"));
    Setings1->addAction(acServerSetUp);
    Setings1->addSeparator();
    Setings1->addAction(acLanguage);

    Help1 = bar->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->addAction(acHelp);
    Help1->addSeparator();
    Help1->addAction(acOnline);
    Help1->addSeparator();
    Help1->addAction(acAboat);
}

void TMain::createPanel() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(PanelHeight);
    auto* panelRows = new QVBoxLayout(Panel1);
    panelRows->setContentsMargins(0, 0, 0, 0);
    panelRows->setSpacing(0);

    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar#ToolBar1 { border-top: 1px solid palette(mid); border-bottom: 1px solid "
        "palette(mid); padding: 1px 0px; spacing: 0px; }"
        "QToolBar#ToolBar1::separator { width: 8px; }"));
    auto addButton = [this](QAction* action) {
        ToolBar1->addAction(action);
        auto* button = ToolBar1->widgetForAction(action);
        if (!button) return;
        // The button is named "tb" plus the action's name without its first two characters, so
        // "acExport" gives "tbExport".
        button->setObjectName(QStringLiteral("tb") + action->objectName().mid(2));
        // 76 x 36, wider only where the system font needs more room for the whole caption.
        auto fit = [button, action] {
            // Worked example: a caption 80 pixels wide needs 86, so the button becomes 86 x 36. A
            // short caption keeps 76. The fit runs again whenever the action changes, for example
            // its text.
            const int caption = button->fontMetrics().horizontalAdvance(action->text()) + 6;
            button->setFixedSize(std::max(76, caption), 36);
        };
        fit();
        connect(action, &QAction::changed, button, fit);
    };
    addButton(acExport);
    addButton(acPrint);
    ToolBar1->addSeparator();
    addButton(acClearReport);
    ToolBar1->addSeparator();
    addButton(acBrowse);
    ToolBar1->addSeparator();
    addButton(acServerSetUp);
    ToolBar1->addSeparator();
    addButton(acAboat);
    panelRows->addWidget(ToolBar1);
    // The stretch keeps the tool bar at the top. The labels and combo boxes are placed at fixed
    // positions in the rest of the panel.
    panelRows->addStretch();

    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("View:"), 8, 50);
    OvcViewComboBox1 = new tkv::OvcViewComboBox1(Panel1);
    OvcViewComboBox1->setObjectName(QStringLiteral("OvcViewComboBox1"));
    OvcViewComboBox1->setGeometry(8, 64, 217, EditHeight);

    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("Web root:"), 232, 48);
    // edRoot and edDirRoot share one geometry. UpdateRootEditors shows only the one that matches
    // LocalMode.
    edRoot = new QLineEdit(Panel1);
    edRoot->setObjectName(QStringLiteral("edRoot"));
    edRoot->setGeometry(232, 64, 273, EditHeight);
    edDirRoot = new QLineEdit(Panel1);
    edDirRoot->setObjectName(QStringLiteral("edDirRoot"));
    edDirRoot->setGeometry(232, 64, 273, EditHeight);
    edDirRootButton =
        edDirRoot->addAction(QIcon::fromTheme(QStringLiteral("folder-open"),
                                              style()->standardIcon(QStyle::SP_DirOpenIcon)),
                             QLineEdit::TrailingPosition);
    edDirRootButton->setObjectName(QStringLiteral("edDirRootButton"));
    edDirRootButton->setToolTip(QStringLiteral("..."));
    connect(edDirRootButton, &QAction::triggered, this, [this] { chooseDirectory(); });

    Label3 = makeLabel(Panel1, "Label3", QStringLiteral("Speed restriction"), 512, 48);
    sbSpeed = new QComboBox(Panel1);
    sbSpeed->setObjectName(QStringLiteral("sbSpeed"));
    sbSpeed->setEditable(false);
    // Adds one entry per row of kSpeedEntries. The selected row index is what publish sends as
    // SpeedSelection and what applySpeedEntry receives.
    for (const SpeedEntry& entry : kSpeedEntries)
        sbSpeed->addItem(QString::fromLatin1(entry.text));
    sbSpeed->setGeometry(512, 64, 145, EditHeight);

    OvcDbReportView1 = new tkv::OvcDbReportView1(*MemRep, central);
    OvcDbReportView1->setObjectName(QStringLiteral("OvcDbReportView1"));
    OvcDbReportView1->setOnDrawViewFieldEx(OvcDbReportView1DrawViewFieldEx);
    // Errors from the report view use the same error box as everything else.
    OvcDbReportView1->setErrorHandler(
        [this](const QString& message) { showErrorBox(message, this); });
    OvcViewComboBox1->setReportView(OvcDbReportView1);

    column->addWidget(Panel1);
    column->addWidget(OvcDbReportView1, 1);
    setCentralWidget(central);

    // The tab chain starts at the report view and ends at edDirRoot.
    setTabOrder(OvcDbReportView1, edRoot);
    setTabOrder(edRoot, OvcViewComboBox1);
    setTabOrder(OvcViewComboBox1, ToolBar1);
    setTabOrder(ToolBar1, sbSpeed);
    setTabOrder(sbSpeed, edDirRoot);

    // Every edit of edRoot recomputes WebRoot through edRootChange. Edits of edDirRoot go straight
    // to publish, which reads the text itself.
    connect(edRoot, &QLineEdit::textChanged, this, [this] { guarded([&] { edRootChange(); }); });
    connect(edDirRoot, &QLineEdit::textChanged, this, [this] { publish(); });
    // Every change of the selection, by the user or by the program, sets the restriction, so
    // the selector and the restriction always agree.
    connect(sbSpeed, &QComboBox::currentIndexChanged, this,
            [this] { guarded([&] { sbSpeedChange(); }); });
    // The filter turns Enter in either root editor into Browse.
    edRoot->installEventFilter(this);
    edDirRoot->installEventFilter(this);
}

// Builds a complete settings snapshot from the members and replaces the shared state with it, so
// readers of state_ see one consistent set. A missing widget gives an empty directory and
// selection 0, and a current index of -1 is raised to 0.
void TMain::publish() {
    GatewaySettings next;
    next.LocalBase = LocalBase;
    next.ServerPort = ServerPort;
    next.RedirMarker = RedirMarker;
    next.WebRoot = WebRoot;
    next.LocalMode = LocalMode;
    next.LocalRoot = edDirRoot ? edDirRoot->text().toStdString() : std::string();
    next.SpeedSelection = sbSpeed ? std::max(0, sbSpeed->currentIndex()) : 0;
    next.Proxy = ProxySettings;
    next.Mime = MimeTable;
    state_.store(std::move(next));
}

void TMain::FormCreate() {
    guarded([&] {
        // An empty settings file name means tkv.ini beside the executable. A given name is used as
        // it is.
        SettingsPath = settingsFile_.isEmpty()
                           ? QDir(QCoreApplication::applicationDirPath()).filePath("tkv.ini")
                           : settingsFile_;
    });
    // Defaults are published before anything else, so the handler has a full snapshot even if a
    // later step fails.
    guarded([&] {
        LocalMode = false;
        ServerPort = HttpServer::kDefaultPort;
        sbSpeed->setCurrentIndex(0); // the restriction starts off
        LocalBase = "http://127.0.0.1";
        RedirMarker = "/!!!!REDIR!!!!/";
        // The MIME table is shared as const, so every published snapshot can point at the same
        // table.
        MimeTable = std::make_shared<const tkv::MimeTable>();
        publish();
    });
    // Each step is guarded on its own, so one failure shows a box and the rest still run.
    guarded([&] { MemRep->Open(); });
    guarded([&] { LoadSettings(); });
    guarded([&] { applyLanguage(*this); });
    guarded([&] { OpenLayoutStore(); });
    guarded([&] {
        WebRoot = edRoot->text().toStdString();
        publish();
    });
    guarded([&] { UpdateRootEditors(); });
}

void TMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    guarded([&] { SaveSettings(); });
    // The listener stops before the MIME table is dropped. Afterwards a snapshot without the table
    // is published.
    guarded([&] { IdHTTPServer1->stop(); });
    guarded([&] {
        MimeTable.reset();
        publish();
    });
}

void TMain::LoadSettings() {
    // The settings file's first piece: root editors, port, speed and mode. The Browse options,
    // the proxy, the view, the window's placement and the language follow with the full file.
    StartupSettings defaults;
    // The current values serve as defaults, so missing keys keep them.
    defaults.port = ServerPort;
    defaults.localServer = LocalMode;
    const StartupSettings stored = readStartupSettings(SettingsPath.toStdString(), defaults);

    edRoot->setText(QString::fromStdString(stored.webRoot)); // runs edRootChange
    WebRoot = stored.webRoot;                                // kept as stored until edited
    edDirRoot->setText(QString::fromStdString(stored.dirRoot));
    ServerPort = stored.port;
    // An index outside 0..10 selects the first entry.
    sbSpeed->setCurrentIndex(stored.speed >= 0 && stored.speed <= 10 ? stored.speed : 0);
    sbSpeedChange(); // also when the entry shown was already selected
    LocalMode = stored.localServer;
    publish();

    // Last, with everything the handler reads in place.
    IdHTTPServer1->restart(ServerPort);
}

// The report layout store is not there yet: the built-in views and widths stay.
void TMain::OpenLayoutStore() {}

// The settings file is written at exit once its full format exists; nothing is written yet.
void TMain::SaveSettings() {}

void TMain::UpdateRootEditors() {
    // Exactly one root editor is visible: the directory in local mode, the web root otherwise.
    edRoot->setVisible(!LocalMode);
    edDirRoot->setVisible(LocalMode);
}

void TMain::edRootChange() {
    // Blanks and control characters around the text go; "http://" is looked for with case.
    QString root = edRoot->text();
    qsizetype first = 0, last = root.size();
    // Trims codes 0 to 32 from both ends, which covers space, tab and line breaks. Non-breaking
    // spaces stay.
    while (first < last && root.at(first).unicode() <= 32)
        ++first;
    while (last > first && root.at(last - 1).unicode() <= 32)
        --last;
    root = root.mid(first, last - first);
    if (!root.contains(QStringLiteral("http://"), Qt::CaseSensitive))
        root.prepend(QStringLiteral("http://"));
    WebRoot = root.toStdString();
    publish();
}

void TMain::sbSpeedChange() {
    // The current row picks the restriction, and publish then passes the same index on as
    // SpeedSelection.
    applySpeedEntry(sbSpeed->currentIndex());
    publish();
}

void TMain::acClearReportExecute() {
    MemRep->ClearReportRows();
}

void TMain::acBrowseExecute() {
    // Clearing goes through the acClearReport action, and the address goes through openInBrowser,
    // so a BrowserOverride catches it.
    runBrowse(
        {LocalBase, ServerPort, ClearCacheOnBrowse, ClearReportOnBrowse}, *IECache1,
        [this] { acClearReport->trigger(); },
        [](const std::string& address) { openInBrowser(QString::fromStdString(address)); });
}

void TMain::acServerSetUpExecute() {
    // FSetup is null until main wires it in and again after the message loop ends.
    if (!FSetup) return;
    int32_t port = ServerPort;
    bool localMode = LocalMode;
    bool clearCache = ClearCacheOnBrowse;
    bool clearReport = ClearReportOnBrowse;
    TProxySettings proxy = ProxySettings;
    // The dialog edits copies. They are always applied afterwards, because it has no cancel.
    FSetup->EditSettings(port, localMode, clearCache, clearReport, proxy);

    try {
        // Exceptions from stopping are dropped, so the new values are stored and a restart is
        // tried regardless.
        IdHTTPServer1->stop();
    } catch (...) {
        // A listener that cannot be stopped cleanly is started afresh all the same.
    }
    // Stored while no worker runs, so none sees a half-applied change.
    ServerPort = port;
    LocalMode = localMode;
    ClearCacheOnBrowse = clearCache;
    ClearReportOnBrowse = clearReport;
    ProxySettings = proxy;
    publish();
    // A failed restart shows an error box, but the root editors are still updated.
    guarded([&] { IdHTTPServer1->restart(ServerPort); });
    UpdateRootEditors();
}

void TMain::acAboatExecute() {
    // Does nothing while FAbout is not wired in.
    if (FAbout) FAbout->exec();
}

void TMain::acOnlineExecute() {
    openInBrowser(QString::fromLatin1(MakerHomePage));
}

// Export, printing, the preview and language files are separate pieces of work still to come;
// until they land these actions do nothing.
void TMain::acExportExecute() {}
void TMain::acPrintExecute() {}
void TMain::acPrintPreviewExecute() {}
void TMain::acLanguageExecute() {}

void TMain::Exit1Click() {
    // Closing takes the same path as the title-bar close button.
    close();
}

void TMain::chooseDirectory() {
    // The chooser starts at the current text. Cancelling returns an empty string, which leaves the
    // editor unchanged.
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), edDirRoot->text());
    // setText triggers textChanged, which publishes the new directory.
    if (!chosen.isEmpty()) edDirRoot->setText(QDir::toNativeSeparators(chosen));
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    // Enter in either root editor starts Browse and never reaches the editor.
    if ((watched == edRoot || watched == edDirRoot) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepts Return, keypad Enter, or a key whose text is a carriage return.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->text() == QStringLiteral("\r")) {
            acBrowse->trigger();
            // Returning true consumes the key, so the editor never sees it.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tkv
