/*
 * Runs the main window: it builds the menus and status bar around a CQuenrixView that shares the
 * frame's document, folder history and prompt, and it routes each menu command either to the frame
 * or to the view. It keeps the recent-document list both in the settings and in the File menu, and
 * it stores and restores the window's placement through the general settings. When the settings
 * ask for an unattended run, the first search command runs it; the methods under its heading serve
 * the run by delegating to the view, and closing the window exits with the run's status. The view
 * is attached to the document last and detached before anything is destroyed.
 */
#include "app/CMainFrame.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <QWindow>

#include <sys/stat.h>
#include <new>

#include "app/CAboutDlg.h"
#include "app/CLogFrm.h"
#include "app/COptionSheet.h"
#include "app/QXAutoRun.h"
#include "app/QXUnattendedGuard.h"
#include "core/QXLog.h"
#include "core/ui/QtPlacement.h"
#include "core/ui/QtText.h"
#include "digest/QXCacheServer.h"
#include "doc/QXAppSettings.h"
#include "folder/SearchEmptyFolderFlow.h"
#include "folder/SearchEmptyFolderJob.h"
#include "folder/ui/SearchEmptyFolderRun.h"
#include "platform/SpecialFolders.h"
#include "tool/ui/CUndoDlg.h"
#include "tovy/TovUtf8.h"
#include "view/QXResultFormat.h"
#include "view/ui/CQuenrixView.h"
#include "view/ui/QXDesktopOpen.h"
#include "view/ui/QXResultListModel.h"

namespace quenrix {

namespace {

// Each command number names its action as cmd<number> and keys its status prompt; recent documents
// take consecutive numbers starting at kCmdRecentFile.
constexpr int kCmdFileNew = 57600;
constexpr int kCmdFileOpen = 57601;
constexpr int kCmdFileSaveAs = 57604;
constexpr int kCmdExport = 32796;
constexpr int kCmdImport = 32800;
constexpr int kCmdRecentFile = 57616;
constexpr int kCmdExit = 57665;
constexpr int kCmdSearch = 32783;
constexpr int kCmdReSearch = 32784;
constexpr int kCmdStatusBar = 59393;
constexpr int kCmdLog = 32798;
constexpr int kCmdCacheCompact = 32805;
constexpr int kCmdCacheClear = 32803;
constexpr int kCmdOptions = 32772;
constexpr int kCmdUndo = 32830;
constexpr int kCmdHelpIndex = 57666;
constexpr int kCmdAbout = 57664;

// The prompt pane 0 of the status bar shows while the command's menu item is
// highlighted.
QString commandPrompt(int command) {
    static const struct {
        int command;
        const char* prompt;
    } kPrompts[] = {
        {kCmdFileNew, "新しい設定を作成します"},
        {kCmdFileOpen, "保存した設定ファイルを開きます"},
        {kCmdFileSaveAs, "現在の設定をファイルに保存します"},
        {kCmdExport, "検索結果を CSV ファイルに書き出します"},
        {kCmdImport, "CSV ファイルから検索結果を読み込みます"},
        {kCmdRecentFile, "この設定ファイルを開きます"},
        {kCmdExit, "アプリケーションを終了します"},
        {kCmdSearch, "対象のフォルダを条件で検索します"},
        {kCmdReSearch, "前回列挙したファイルに条件を適用し直します"},
        {kCmdStatusBar, "ステータス バーの表示/非表示を切り替えます"},
        {kCmdLog, "ログを表示します"},
        {kCmdCacheCompact, "キャッシュのファイルを小さくします"},
        {kCmdCacheClear, "キャッシュの内容をすべて消去します"},
        {kCmdUndo, "記録した処理を元に戻します"},
        {kCmdOptions, "オプションを設定します"},
        {kCmdHelpIndex, "ヘルプの目次を表示します"},
        {kCmdAbout, "バージョン情報を表示します"},
    };
    // A linear search; a command without an entry gets an empty prompt.
    for (const auto& entry : kPrompts) {
        if (entry.command == command) return QString::fromUtf8(entry.prompt);
    }
    return {};
}

// The manual, in the program's data folder (beside the executable in a build folder).
constexpr const char* kHelpFileName = "help/index.html";

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a missing path gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolderPath(const std::string& path) {
    struct stat st {};
    // Like isRegularFile, but true only for a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A native path as a message shows it.
std::wstring shownPath(const std::string& path) {
    return displayText(tovy::fromUtf8(path));
}

// The file dialogs of the File menu list every file and add no extension; the save
// dialog asks before it overwrites a file.
QString askFileName(QWidget* owner, bool forSave, const std::string& lastPath) {
    const QString filter = QStringLiteral("すべてのファイル (*)");
    QString folder;
    // The dialog starts in the folder of the last document; with no last path, the folder stays
    // empty and the dialog picks its own start.
    if (!lastPath.empty()) {
        folder = QFileInfo(QFile::decodeName(QByteArray::fromStdString(lastPath))).absolutePath();
    }
    if (forSave) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("設定ファイルを保存"), folder,
                                            filter);
    }
    return QFileDialog::getOpenFileName(owner, QStringLiteral("設定ファイルを開く"), folder,
                                        filter);
}

// The result list's background and grid lines after the settings.
void applyListSettings(CQuenrixView* form, const QXGeneralSettings& settings) {
    // The list is found by its object name; with no form or no such child, nothing changes.
    auto* list = form ? form->findChild<QTableView*>(QStringLiteral("c1005")) : nullptr;
    if (!list) return;
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, toQColor(settings.colorBack));
    list->setPalette(palette);
    list->setShowGrid(settings.showGrid != 0);
    list->viewport()->update();
}

// ツール > オプション...: the options sheet over the stored settings; OK applies and
// saves them at once.
void runOptions(CMainFrame* frame) {
    QXAppSettings& settings = QXAppSettings::instance();
    COptionSheet sheet(settings.general(), frame);
    if (sheet.exec() != QDialog::Accepted) return;
    // Copied first, so that the saved settings carry the history as the frame holds it now.
    settings.folderHistory = frame->folderHistory().entries();
    applyOptions(settings, sheet.settings());
    applyListSettings(frame->mainForm(), settings);
    // Without a form, only the stored settings change; otherwise the form takes them and the
    // result pane shows its new status text.
    if (frame->mainForm()) {
        frame->mainForm()->applySettings();
        frame->resultPane()->setText(frame->mainForm()->statusText());
    }
}

}  // namespace

// m_prompt is built with the frame, before the view that holds it by reference.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_prompt(this) {
    setWindowTitle(QStringLiteral("Quenrix"));

    m_view = new CQuenrixView(m_doc, m_history, m_prompt, this);
    setCentralWidget(m_view);
    // The menus and the status bar connect to the view, so the view must exist first; the size fit
    // comes after both so that the hint includes them.
    createMenus();
    createStatusBar();
    fitToMainForm();

    QXAppSettings& settings = QXAppSettings::instance();
    applyListSettings(m_view, settings);
    // The folder history stored with the settings, in its stored order.
    for (const std::string& path : settings.folderHistory) m_history.loadAppend(path);
    // The menu is rebuilt after the load, so it shows the stored documents or the placeholder.
    m_recent.load(settings);
    rebuildRecentMenu();

    // Attached only once the form has its settings and history.
    m_doc.setView(m_view);
}

CMainFrame::~CMainFrame() {
    m_doc.setView(nullptr);
    // The main form refers to the document and the history, which are members and go
    // before the child widgets would.
    delete m_view;
    // The log frame has no parent, so it would outlive this window; it is deleted here with it.
    delete m_log.data();
}

QAction* CMainFrame::addCommand(QMenu* menu, int command, const QString& text,
                                const QKeySequence& shortcut) {
    // For example, 新規 gets the name cmd57600 and its prompt as the status tip; an empty shortcut
    // leaves the action without one.
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    action->setStatusTip(commandPrompt(command));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

void CMainFrame::createMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    m_fileMenu = file;
    connect(
        addCommand(file, kCmdFileNew, QStringLiteral("新規"), QKeySequence(Qt::CTRL | Qt::Key_N)),
        &QAction::triggered, this, &CMainFrame::onFileNew);
    connect(addCommand(file, kCmdFileOpen, QStringLiteral("設定ファイルを開く..."),
                       QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &CMainFrame::onFileOpen);
    connect(addCommand(file, kCmdFileSaveAs, QStringLiteral("設定ファイルを保存..."),
                       QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &CMainFrame::onFileSave);
    file->addSeparator();
    QAction* exportCsv = addCommand(file, kCmdExport, QStringLiteral("エクスポート..."));
    connect(exportCsv, &QAction::triggered, m_view, &CQuenrixView::onExport);
    connect(addCommand(file, kCmdImport, QStringLiteral("インポート...")), &QAction::triggered,
            m_view, &CQuenrixView::onImport);
    // An export needs at least one row.
    auto updateExport = [this, exportCsv] {
        exportCsv->setEnabled(m_view->resultModel()->rowCount() > 0);
    };
    QAbstractItemModel* results = m_view->resultModel();
    // With exportCsv as the context, these connections end when the action is deleted.
    connect(results, &QAbstractItemModel::modelReset, exportCsv, updateExport);
    connect(results, &QAbstractItemModel::rowsInserted, exportCsv, updateExport);
    connect(results, &QAbstractItemModel::rowsRemoved, exportCsv, updateExport);
    // Sets the state for the rows the model holds now.
    updateExport();
    file->addSeparator();
    // The recent documents go before this separator (rebuildRecentMenu).
    m_recentEnd = file->addSeparator();
    // Going through close() runs closeEvent, as the close box does.
    connect(addCommand(file, kCmdExit, QStringLiteral("アプリケーションの終了(&X)")),
            &QAction::triggered, this, &QWidget::close);

    QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
    // F5 goes through onSearchCommand, which may start the unattended run; F6 goes straight to the
    // view.
    connect(addCommand(edit, kCmdSearch, QStringLiteral("検索"), QKeySequence(Qt::Key_F5)),
            &QAction::triggered, this, &CMainFrame::onSearchCommand);
    connect(addCommand(edit, kCmdReSearch, QStringLiteral("再検索"), QKeySequence(Qt::Key_F6)),
            &QAction::triggered, m_view, &CQuenrixView::onReSearch);

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    QAction* statusBarCommand =
        addCommand(view, kCmdStatusBar, QStringLiteral("ステータス バー(&S)"));
    statusBarCommand->setCheckable(true);
    statusBarCommand->setChecked(true);
    // Follows toggled, so a check set from code also shows or hides the bar.
    connect(statusBarCommand, &QAction::toggled, this,
            [this](bool on) { statusBar()->setVisible(on); });
    connect(addCommand(view, kCmdLog, QStringLiteral("ログ")), &QAction::triggered, this,
            &CMainFrame::onLog);

    QMenu* tools = bar->addMenu(QStringLiteral("ツール(&T)"));
    connect(addCommand(tools, kCmdCacheCompact, QStringLiteral("キャッシュを小さくする")),
            &QAction::triggered, this, &CMainFrame::onCacheCompact);
    connect(addCommand(tools, kCmdCacheClear, QStringLiteral("キャッシュを初期化")),
            &QAction::triggered, this, &CMainFrame::onCacheClear);
    tools->addSeparator();
    connect(addCommand(tools, kCmdUndo, QStringLiteral("元に戻す...")), &QAction::triggered, this,
            [this] {
                CUndoDlg dialog(m_prompt, this);
                dialog.exec();
            });
    tools->addSeparator();
    connect(addCommand(tools, kCmdOptions, QStringLiteral("オプション...")), &QAction::triggered,
            this, [this] { runOptions(this); });

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    connect(addCommand(help, kCmdHelpIndex, QStringLiteral("ヘルプ目次")), &QAction::triggered,
            this, &CMainFrame::onHelpIndex);
    help->addSeparator();
    connect(addCommand(help, kCmdAbout, QStringLiteral("バージョン情報 Quenrix(&A)...")),
            &QAction::triggered, this, &CMainFrame::onAbout);
}

void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    // Pane 0 is an ordinary status-bar widget: while a menu item's prompt is shown as the
    // bar's temporary message it is hidden, and it comes back when the message clears.
    m_readyPane = new QLabel(QStringLiteral("レディ"), bar);
    m_readyPane->setObjectName(QStringLiteral("pane0"));
    bar->addWidget(m_readyPane, 1);
    m_resultPane = new QLabel(bar);
    m_resultPane->setObjectName(QStringLiteral("pane1"));
    // The result pane keeps a fixed width; pane 0 takes the stretch.
    m_resultPane->setFixedWidth(kResultPaneWidth);
    bar->addPermanentWidget(m_resultPane);
    // Set once now, then kept current through statusTextChanged.
    m_resultPane->setText(m_view->statusText());
    connect(m_view, &CQuenrixView::statusTextChanged, m_resultPane, &QLabel::setText);
}

void CMainFrame::fitToMainForm() {
    // boundedTo takes the smaller of each side: a hint of 900x500 on an 800x600 available area
    // gives 800x500.
    QSize size = sizeHint();
    if (const QScreen* screen = this->screen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Only an accepted close goes on to the saving and exiting below.
    if (!event->isAccepted()) return;
    m_view->aboutToClose();
    // A window that was never shown has no placement of the user's to keep.
    if (m_everShown) storePlacement(QXAppSettings::instance());
    if (m_log) m_log->close();
    // An unattended run does not rely on its last window closing: without a display no
    // window was ever shown. Closed before the run has ended, the run has failed.
    if (QXAppSettings::instance().cmdAutoRun != 0) {
        QCoreApplication::exit(m_autoRunDone ? m_autoRunStatus : QXAutoRun::kFailed);
    }
}

void CMainFrame::showEvent(QShowEvent* event) {
    m_everShown = true;
    QMainWindow::showEvent(event);
}

void CMainFrame::onSearchCommand() {
    QXAppSettings& settings = QXAppSettings::instance();
    // With no unattended run set, or with one already started, the command is an ordinary search.
    if (settings.cmdAutoRun == 0 || m_autoRunStarted) {
        m_view->onSearch();
        return;
    }
    // Set before the run, so any search command arriving while it runs goes to the view and never
    // starts a second run.
    m_autoRunStarted = true;
    QXAutoRun run(*this, settings, m_commandLine);
    m_autoRunStatus = run.run();
    // Marked done before close(), so closeEvent exits with this status instead of kFailed; the
    // exit below also ends the loop if the close is refused.
    m_autoRunDone = true;
    close();
    QCoreApplication::exit(m_autoRunStatus);
}

// ---- the unattended run ----

size_t CMainFrame::listedCount() const {
    return m_view->searchState().totalCount;
}

bool CMainFrame::search(QXProgressSink* echo) {
    // The echo is attached for this search only, so later searches report to the view alone.
    m_view->searchSink().setEcho(echo);
    const bool searched = m_view->onSearch();
    m_view->searchSink().setEcho(nullptr);
    return searched;
}

const std::vector<std::string>& CMainFrame::unlistedFolders() const {
    return m_view->unlistedFolders();
}

bool CMainFrame::runDelete(int32_t mode) {
    return m_view->RunDelete(mode);
}

bool CMainFrame::removeEmptyFolders(Quenrix::SearchEmptyFolderJob& job) {
    // On a platform that shows nothing the workers are waited for directly; every line
    // goes to the log.
    if (QXQtPrompt::logOnly()) return Quenrix::runSearchEmptyFolderUnattended(job);
    // Otherwise the removal goes through the prompt and the view.
    return removeEmptyFoldersUnattended(job, m_prompt, m_view);
}

int CMainFrame::closedDialogs() const {
    return QXUnattendedGuard::closedDialogs();
}

// ---- window placement ----

CMainFrame::Placement CMainFrame::placementFrom(const QXGeneralSettings& settings) {
    constexpr int32_t kMaximized = QXGeneralSettings::kWindowMaximized;
    constexpr int32_t kMinimized = QXGeneralSettings::kWindowMinimized;
    // Examples: show 0 with rect (100,50,900,650) gives a normal window at (100,50), 800x600; show
    // and rect both all -1 give the default Placement; a maximized show keeps its state even with
    // negative coordinates.
    const int32_t show = settings.frameWindowShow;
    const QXRect& r = settings.frameWindow;
    Placement placement;
    const bool exactState = show == kMaximized || show == kMinimized;
    if (!exactState && (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0)) {
        return placement;
    }
    // A missing value (-1) has every bit set; it is no stored state.
    if (show > 0 && (show & kMaximized)) {
        placement.show = Placement::kMaximized;
    } else if (show > 0 && (show & kMinimized)) {
        placement.show = Placement::kMinimized;
    }
    // The rectangle is used unless the window is maximized, and only when both sides are positive;
    // a minimized state keeps it for the restore.
    if (placement.show != Placement::kMaximized && r.right > r.left && r.bottom > r.top) {
        placement.useRect = true;
        placement.rect = QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top));
    }
    return placement;
}

void CMainFrame::placeFromSettings(const QXGeneralSettings& settings) {
    const Placement placement = placementFrom(settings);
    // A rectangle that meets no screen's available area is dropped, and the window opens at the
    // size fitToMainForm gave it.
    if (placement.useRect) {
        // A rectangle on a screen that is no longer there would hide the window.
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens()) {
            onScreen = onScreen || screen->availableGeometry().intersects(placement.rect);
        }
        // One stored on a larger screen, or at another scale, is brought inside the
        // screen it opens on.
        // Made now, the window knows the frame the platform puts around it.
        if (onScreen) {
            create();
            const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            // Never below the smallest size the form allows.
            const QRect wanted(placement.rect.topLeft(),
                               placement.rect.size().expandedTo(minimumSizeHint()));
            setGeometry(fitInto(wanted, screenAreaFor(wanted).marginsRemoved(frame)));
        }
    }
    switch (placement.show) {
        case Placement::kMaximized:
            showMaximized();
            break;
        case Placement::kMinimized:
            showMinimized();
            break;
        case Placement::kNormal:
            show();
            break;
    }
}

void CMainFrame::storePlacement(QXGeneralSettings& settings) const {
    const Qt::WindowStates state = windowState();
    const bool restored =
        !(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // When maximized or minimized, the normal geometry is the size the window returns to; if that
    // is invalid, the current geometry stands in.
    QRect r = restored ? geometry() : normalGeometry();
    if (!r.isValid()) r = geometry();
    // Stored as exclusive right and bottom edges: QRect(100,50,800,600) becomes {100,50,900,650},
    // which placementFrom turns back into the same rectangle.
    settings.frameWindow = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    int32_t show = 0;
    if (state & Qt::WindowMinimized) {
        // A window minimized from the maximized state comes back maximized.
        show = (state & Qt::WindowMaximized) ? QXGeneralSettings::kWindowMaximized
                                             : QXGeneralSettings::kWindowMinimized;
    } else if (state & Qt::WindowMaximized) {
        show = QXGeneralSettings::kWindowMaximized;
    }
    // A full-screen or normal window stores 0.
    settings.frameWindowShow = show;
}

// ---- File menu ----

void CMainFrame::onFileNew() {
    m_doc.onNewDocument();
}

void CMainFrame::onFileOpen() {
    // When set, m_chooseFileName supplies the name in place of the dialog; false asks for a file
    // to open.
    const QString name = m_chooseFileName ? m_chooseFileName(false)
                                          : askFileName(this, false, m_doc.settingsFilePath());
    if (name.isEmpty()) return;
    // encodeName gives the name in the local file-name encoding.
    openDocumentFile(QFile::encodeName(name).toStdString());
}

bool CMainFrame::openDocumentFile(const std::string& path) {
    if (m_doc.onOpenDocument(path)) {
        // A folder opens as an empty success and is no document to come back to.
        if (!isFolderPath(path) && m_recent.add(path)) recentChanged();
        return true;
    }
    // A file that could be opened but not read has emptied the document: the form
    // shows it so.
    if (m_doc.targets.empty() && m_doc.rules.empty() && m_doc.results.empty()) {
        m_view->documentReplaced();
    }
    m_prompt.messageBox(L"設定ファイルを開けませんでした。\n" + shownPath(path), L"",
                        QXIcon::Warning);
    return false;
}

void CMainFrame::onFileSave() {
    const QString name = m_chooseFileName ? m_chooseFileName(true)
                                          : askFileName(this, true, m_doc.settingsFilePath());
    if (name.isEmpty()) return;
    const std::string path = QFile::encodeName(name).toStdString();
    if (m_doc.onSaveDocument(path)) {
        if (m_recent.add(path)) recentChanged();
        return;
    }
    // The document's own message about a refused value replaces the general one.
    if (!m_doc.refusedValue().empty()) {
        m_prompt.messageBox(m_doc.refusedValue(), L"", QXIcon::Error);
    } else {
        m_prompt.messageBox(L"設定ファイルを保存できませんでした。\n" + shownPath(path), L"",
                            QXIcon::Error);
    }
}

void CMainFrame::onRecentFile(size_t index) {
    // Out-of-range indexes are ignored; a queued click may arrive after the list has shrunk.
    if (index >= m_recent.entries().size()) return;
    // Copied: the list changes below.
    const std::string path = m_recent.entries()[index];
    if (openDocumentFile(path)) return;
    // A document that is gone (or unreadable) leaves the list.
    if (m_recent.remove(path)) recentChanged();
}

void CMainFrame::recentChanged() {
    // A failed save is only logged, and the menu is rebuilt either way.
    if (!m_recent.save(QXAppSettings::instance())) {
        QXLog::Write(L"CMainFrame : Failed to save the recent file list.");
    }
    rebuildRecentMenu();
}

void CMainFrame::rebuildRecentMenu() {
    // Before the File menu and its anchor exist, there is nothing to rebuild.
    if (!m_fileMenu || !m_recentEnd) return;
    // Deleting an action also removes it from the menu.
    for (QAction* action : m_recentActions) delete action;
    m_recentActions.clear();
    const auto& entries = m_recent.entries();
    // With no entries, a disabled placeholder keeps the item in the menu.
    if (entries.empty()) {
        auto* placeholder = new QAction(QStringLiteral("最近使ったファイル"), m_fileMenu);
        placeholder->setObjectName(QStringLiteral("cmd%1").arg(kCmdRecentFile));
        placeholder->setStatusTip(commandPrompt(kCmdRecentFile));
        placeholder->setEnabled(false);
        m_fileMenu->insertAction(m_recentEnd, placeholder);
        m_recentActions.push_back(placeholder);
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        QString shown = toQtText(shownPath(entries[i]));
        // A path's own ampersand is doubled so that it shows instead of marking a mnemonic; the
        // third entry reads as "&3 /a&&b.cfg".
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), m_fileMenu);
        // Entries are numbered from kCmdRecentFile: 57616, 57617, and so on.
        action->setObjectName(QStringLiteral("cmd%1").arg(kCmdRecentFile + int(i)));
        action->setStatusTip(commandPrompt(kCmdRecentFile));
        // Run after the menu closed: opening rebuilds these very actions.
        connect(
            action, &QAction::triggered, this, [this, i] { onRecentFile(i); },
            Qt::QueuedConnection);
        m_fileMenu->insertAction(m_recentEnd, action);
        m_recentActions.push_back(action);
    }
}

void CMainFrame::onHelpIndex() {
    const std::string folder = platform::programDataFolder();
    const std::string path = folder + "/" + kHelpFileName;
    // With no data folder, or no regular file at the path, only the message appears.
    if (folder.empty() || !isRegularFile(path)) {
        m_prompt.messageBox(L"ヘルプファイルが見つかりませんでした", L"", QXIcon::None);
        return;
    }
    openWithDesktop(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))),
                    shownPath(path), QXOpenKind::Manual, m_prompt);
}

void CMainFrame::onCacheClear() {
    QXCacheServer& cache = QXCacheServer::instance();
    if (m_prompt.messageBox(QXCacheServer::kClearQuestion, L"確認", QXIcon::Question,
                            QXButtons::YesNo) != QXAnswer::Yes) {
        return;
    }
    // The notice comes also when the file could not be deleted (the old one is reopened).
    cache.clear();
    m_prompt.messageBox(QXCacheServer::kClearDone, L"", QXIcon::None);
}

void CMainFrame::onCacheCompact() {
    QXCacheServer& cache = QXCacheServer::instance();
    if (m_prompt.messageBox(QXCacheServer::kCompactQuestion, L"確認", QXIcon::Question,
                            QXButtons::YesNo) != QXAnswer::Yes) {
        return;
    }
    cache.compact();
    // The done notice follows whatever compact did.
    m_prompt.messageBox(QXCacheServer::kCompactDone, L"", QXIcon::None);
}

void CMainFrame::onAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::onLog() {
    const QString title = QString::fromLatin1(CLogFrm::kTitle);
    // Any visible top-level window with the log title is brought forward, even one this frame did
    // not create, so only one log window is shown.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A log window that was closed is hidden until its deletion runs; it does not count.
        if (window->isVisible() && window->windowTitle() == title) {
            if (window->isMinimized()) window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
    }
    // nothrow new gives null when allocation fails, and the error message appears instead.
    auto* log = new (std::nothrow) CLogFrm;
    if (!log) {
        m_prompt.messageBox(L"ログウィンドウの生成に失敗しました。", L"ERROR", QXIcon::Error);
        return;
    }
    // Kept so that closing the main window also closes this log window.
    m_log = log;
    log->show();
}

}  // namespace quenrix
