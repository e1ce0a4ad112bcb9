#include "app/CQuenrixApp.h"

#include <QApplication>
#include <QStyle>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/CMainFrame.h"
#include "app/CMakeConfigDlg.h"
#include "app/QXAutoRun.h"
#include "app/QXJournalCommand.h"
#include "app/QXQtPrompt.h"
#include "app/QXQtTranslations.h"
#include "app/QuenrixCommandLineInfo.h"
#include "core/QXLog.h"
#include "core/QXPrompt.h"
#include "digest/QXCacheServer.h"
#include "doc/QXAppSettings.h"
#include "platform/SpecialFolders.h"
#include "platform/Text.h"
#include "rule/ui/QXRuleEditors.h"
#include "tovy/TovUtf8.h"
#include "tovy/support_archive/Manager.h"
#include "tovy/support_susie/PluginManager.h"
#include "tovy/support_tag/TovTagLibHost.h"
#include "view/ui/CQuenrixView.h"

namespace quenrix {

namespace {

// Finds the settings file, or on a first run asks where to make it; returns true on a
// first run. The folder is settled either way: the chosen one, else the configuration
// folder, else none (the file name alone). An unattended run asks nobody: it takes the
// configuration folder.
bool settleSettingsFolder(QXAppSettings& settings, bool unattended) {
    if (settings.locate()) return false;
    const QXAppSettings::Places places = QXAppSettings::defaultPlaces();
    const int32_t choice =
        unattended ? int32_t(QXAppSettings::kUserConfig) : CMakeConfigDlg::ask(places);
    if (!settings.createFolder(choice, places) && choice != QXAppSettings::kUserConfig) {
        settings.createFolder(QXAppSettings::kUserConfig, places);
    }
    if (settings.settingsFolder().empty()) {
        QXLog::Write(L"設定ファイルのフォルダを作成できませんでした。");
    }
    return true;
}

// Tells the log and the terminal that the document at path is refused.
void reportDocument(const wchar_t* message, const std::string& path) {
    QXLog::Write(L"%s: %s", message, tovy::fromUtf8(path).c_str());
    std::fprintf(stderr, "quenrix: %s: %s\n", tovy::toUtf8(message).c_str(),
                 terminalText(path).c_str());
}

bool isMissing(const QuenrixCommandLineInfo& cmdInfo, const std::string& path) {
    const auto& missing = cmdInfo.missingPaths();
    return std::find(missing.begin(), missing.end(), path) != missing.end();
}

// A window run starts without the paths that name nothing, and says which they were:
// a name with an extension is taken for a file, any other for a folder.
void reportMissingPaths(CMainFrame& frame, const QuenrixCommandLineInfo& cmdInfo) {
    std::wstring text;
    for (const std::string& path : cmdInfo.missingPaths()) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const bool file = name.find('.', 1) != std::string::npos;
        const wchar_t* message =
            file ? L"指定されたファイルが存在しません" : L"指定されたフォルダが存在しません";
        reportDocument(message, path);
        text += std::wstring(message) + L": " + tovy::fromUtf8(terminalText(path)) + L"\n";
    }
    if (text.empty()) return;
    text += L"これを除いて起動しました。";
    // Once the window is up, so the box has it as its parent.
    QMetaObject::invokeMethod(
        &frame, [&frame, text] { frame.prompt().messageBox(text, L"", QXIcon::Warning); },
        Qt::QueuedConnection);
}

// Opens the document named on the command line into the hidden frame. false when it
// does not exist (in an unattended run; a window run starts without it) or cannot be
// read: the frame has said so in a box, the terminal and the log are told too, and the
// program ends.
bool openCommandLineDocument(CMainFrame& frame, const QuenrixCommandLineInfo& cmdInfo,
                             bool unattended) {
    const std::string& path = cmdInfo.fileName();
    if (path.empty() || (!unattended && isMissing(cmdInfo, path))) return true;
    if (frame.openDocumentFile(path)) return true;
    reportDocument(L"設定ファイルを開けませんでした", path);
    return false;
}

// An unattended run logs into the document's own log file ("job.log" beside
// "job.qnrx") from before the document is opened, so that a refusal of the document
// is found there too. False (the terminal is told) when that file cannot be opened:
// the run then stops before it acts. A document that does not exist leaves the log
// where it is; it is refused when it is opened.
bool switchToDocumentLog(const QuenrixCommandLineInfo& cmdInfo) {
    const std::string& document = cmdInfo.fileName();
    struct stat st {};
    if (document.empty() || ::stat(document.c_str(), &st) != 0) return true;
    const std::string log = autoRunLogPath(document);
    int error = 0;
    if (!QXLog::canOpenFile(log, &error)) {
        const std::wstring reason = tovy::fromUtf8(std::strerror(error));
        QXLog::Write(L"AutoRun : ログファイルを開けません: %s (%s)", tovy::fromUtf8(log).c_str(),
                     reason.c_str());
        std::fprintf(stderr, "quenrix: ログファイルを開けません: %s (%s)\n",
                     terminalText(log).c_str(), tovy::toUtf8(reason).c_str());
        return false;
    }
    QXLog::setFilePath(log);
    return true;
}

// After the open: an unattended run refuses a document that is none of ours (an
// unaccepted header opens as an empty document) or names no target folder; a run
// without a document goes on with the new one.
bool acceptUnattendedDocument(CMainFrame& frame, const QuenrixCommandLineInfo& cmdInfo) {
    const std::string& path = cmdInfo.fileName();
    if (path.empty()) return true;
    const CQuenrixDoc& doc = frame.document();
    if (doc.settingsFilePath().empty()) {
        reportDocument(L"設定ファイルとして読めませんでした", path);
        return false;
    }
    if (doc.targets.empty() && !QXAutoRun::namesTarget(path)) {
        reportDocument(L"設定ファイルに有効な対象がありません", path);
        return false;
    }
    return true;
}

// Lines the unattended run could not write into its log file (a full disk): the
// terminal is told, and the run fails.
bool reportLostLogLines() {
    int error = 0;
    const uint64_t lost = QXLog::lostLines(&error);
    if (lost == 0) return true;
    std::fprintf(stderr, "quenrix: ログファイルに書き込めませんでした (%llu 行): %s (%s)\n",
                 static_cast<unsigned long long>(lost), terminalText(QXLog::filePath()).c_str(),
                 std::strerror(error));
    return false;
}

// What the command line asks for once the window is up: an unattended run logs into the
// document's own log file; otherwise the folders named become targets.
void applyCommandLine(CMainFrame& frame, const QuenrixCommandLineInfo& cmdInfo,
                      const QXAppSettings& settings) {
    if (settings.cmdAutoRun != 0) {
        // The log file was settled before the document was opened (switchToDocumentLog).
        // Posted: the run starts once the event loop does, as a press of F5 would.
        QMetaObject::invokeMethod(&frame, &CMainFrame::onSearchCommand, Qt::QueuedConnection);
        return;
    }
    CQuenrixView* form = frame.mainForm();
    if (!form) return;
    // A folder the shell cannot parse is skipped.
    for (const std::string& folder : cmdInfo.folders())
        form->appendTarget(QXTarget::fromPath(folder));
}

bool hasEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool displayNamed() {
    return hasEnv("DISPLAY") || hasEnv("WAYLAND_DISPLAY") || hasEnv("QT_QPA_PLATFORM");
}

// Platforms that show nothing to anybody.
bool headlessPlatform() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

// An unattended run shows the terminal only what it prints itself: Qt's warnings (no
// XDG_RUNTIME_DIR, what the offscreen platform cannot do) go to the log alone. A fatal
// message still ends the program as Qt's own handler would.
void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::u32string units = message.toStdU32String();
    const std::wstring text(units.begin(), units.end());
    QXLog::Write(L"Qt: %s", text.c_str());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "quenrix: %s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

// Tells the terminal why the command line is refused; the exit status.
int refuseCommandLine(const std::string& why) {
    std::fprintf(stderr, "quenrix: %s\n詳しくは quenrix --help を見てください。\n", why.c_str());
    return 2;
}

}  // namespace

int runQuenrix(int argc, char** argv) {
    QXAppSettings& settings = QXAppSettings::instance();
    QuenrixCommandLineInfo cmdInfo(settings);
    // Before anything is made, so that they work without a display: a long option that
    // is none of ours stops the program before it does anything at all.
    if (!cmdInfo.readLongOptions(argc, argv)) return refuseCommandLine(cmdInfo.error());
    if (QuenrixCommandLineInfo::wantsHelp(argc, argv)) {
        std::fputs(QuenrixCommandLineInfo::helpText().c_str(), stdout);
        return 0;
    }
    if (cmdInfo.showVersion) {
        std::fputs(QuenrixCommandLineInfo::versionText().c_str(), stdout);
        return 0;
    }
    // A cron job or an SSH session has no display: an unattended run then goes on Qt's
    // minimal platform, anything else would abort in Qt. That platform knows no fonts, so
    // the start reads no font file (the CJK fonts alone are tens of megabytes); nothing
    // the run prints or logs is laid out in a font.
    const bool autoRun = QuenrixCommandLineInfo::wantsAutoRun(argc, argv);
    const std::string conflict = cmdInfo.conflictText(autoRun);
    if (!conflict.empty()) return refuseCommandLine(conflict);
    // The journal's commands need no window.
    if (cmdInfo.undo || cmdInfo.listRuns) return runJournalCommand(cmdInfo);
    if (autoRun) qInstallMessageHandler(logQtMessage);
    if (!displayNamed()) {
        if (!autoRun) {
            std::fputs(QuenrixCommandLineInfo::noDisplayText().c_str(), stderr);
            return 2;
        }
        ::setenv("QT_QPA_PLATFORM", "minimal", 1);
    }

    QApplication app(argc, argv);
    // Qt sets the locale from the environment; case-insensitive comparisons must not
    // depend on it (a cron job runs with LANG=C).
    platform::initLocale();
    QApplication::setApplicationName(QStringLiteral("Quenrix"));
    installQtTranslations(app);
    // Nobody can answer a box of an unattended run that shows nothing: every box goes to
    // the log, and no other dialog may wait (QXUnattendedGuard).
    const bool headless = autoRun && headlessPlatform();
    // A run that shows nothing needs no icon (its style and picture plug-ins).
    if (!headless) QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    registerRuleEditors();
    QXQtPrompt::setLogOnly(headless);
    QXUnattendedGuard guard;
    if (headless) app.installEventFilter(&guard);
    // The unattended run ends the program itself when it has closed the frame.
    if (autoRun) app.setQuitOnLastWindowClosed(false);

    // Start-up, in this order.
    // The per-user log file; without its folder the log goes to the log window only.
    QXLog::setFilePath(QXLog::defaultFilePath());
    QXLog::Write(L"ログ開始...");

    // The settings: a first run stores the defaults at once, which makes the file;
    // otherwise they are read, and the log follows their Logging switch.
    if (settleSettingsFolder(settings, autoRun)) {
        settings.save();
    } else {
        settings.load();
    }

    // The cache store is opened whether or not caching is on; its users decide.
    QXCacheServer::instance().open(settings.settingsFolder());

    // The picture plug-ins of the chosen folder (none when no folder is set).
    tovy::support_susie::pluginHost().Create();
    tovy::support_susie::pluginHost().LoadFolder(tovy::fromUtf8(settings.susiePath));
    // The archive modules (beside the executable, or where the install put them), loaded
    // when the archive rule first runs; a missing one is skipped.
    tovy::support_archive::archiveHost().LoadArchiversOnFirstUse();
    // The tag module, likewise when the first tags are read; without it every ID3
    // condition is false.
    tovy::support_tag::TovTagLibHost::instance().loadOnFirstUse(platform::programModuleFolder());
    // The main frame loads the recent-document list itself.

    // The command line, after QApplication has taken its own options out of argv.
    cmdInfo.parseCommandLine(argc, argv);

    // Exit statuses of an unattended run: 0 done, 1 something failed (QXAutoRun), 2 the
    // document was refused.
    constexpr int kDocumentRefused = 2;
    const bool unattended = settings.cmdAutoRun != 0;
    int status = 0;
    {
        CMainFrame frame;
        frame.setCommandLine(&cmdInfo);
        if (unattended && !switchToDocumentLog(cmdInfo)) {
            status = QXAutoRun::kFailed;
        } else if (!openCommandLineDocument(frame, cmdInfo, unattended) ||
                   (unattended && !acceptUnattendedDocument(frame, cmdInfo))) {
            status = kDocumentRefused;
        } else {
            // Where it was last closed, maximized or minimized as it was then. Without a
            // display the unattended run shows no window at all.
            if (!headless) frame.placeFromSettings(settings);
            applyCommandLine(frame, cmdInfo, settings);
            if (!unattended) reportMissingPaths(frame, cmdInfo);
            status = app.exec();
            if (frame.autoRunDone()) status = frame.autoRunStatus();
        }
        settings.folderHistory = frame.folderHistory().entries();
    }
    if (unattended && !reportLostLogLines() && status == QXAutoRun::kSucceeded) {
        status = QXAutoRun::kFailed;
    }

    // Shutdown, in this order; the settings are saved last.
    QXCacheServer::instance().close();
    tovy::support_tag::TovTagLibHost::instance().unload();
    tovy::support_susie::pluginHost().UnloadAll();
    tovy::support_archive::archiveHost().UnloadArchivers();
    settings.save();
    return status;
}

}  // namespace quenrix
