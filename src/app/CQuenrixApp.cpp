#include "app/CQuenrixApp.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CMainFrame.h"
#include "app/CMakeConfigDlg.h"
#include "app/QXAutoRun.h"
#include "app/QXQtPrompt.h"
#include "app/QXQtTranslations.h"
#include "app/QXStartup.h"
#include "app/QXUnattendedGuard.h"
#include "app/QuenrixCommandLineInfo.h"
#include "core/QXLog.h"
#include "doc/QXAppSettings.h"
#include "platform/Text.h"
#include "rule/ui/QXRuleEditors.h"
#include "tovy/TovUtf8.h"
#include "view/ui/CQuenrixView.h"

namespace quenrix {

namespace {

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

}  // namespace

int runQuenrix(int argc, char** argv) {
    QXAppSettings& settings = QXAppSettings::instance();
    QuenrixCommandLineInfo cmdInfo(settings);
    // startQuenrix has refused a bad command line and answered what needs no window;
    // here the long options are only read again for this run.
    cmdInfo.readLongOptions(argc, argv);
    const bool autoRun = QuenrixCommandLineInfo::wantsAutoRun(argc, argv);
    if (autoRun) qInstallMessageHandler(logQtMessage);

    QApplication app(argc, argv);
    // Qt sets the locale from the environment; case-insensitive comparisons must not
    // depend on it (a cron job runs with LANG=C).
    platform::initLocale();
    QApplication::setApplicationName(QStringLiteral("Quenrix"));
    installQtTranslations(app);
    // Nobody can answer a box of an unattended run that shows nothing (the offscreen
    // platform): every box goes to the log, and no other dialog may wait
    // (QXUnattendedGuard).
    const bool headless = autoRun && headlessPlatform();
    // A run that shows nothing needs no icon (its style and picture plug-ins).
    if (!headless) QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    registerRuleEditors();
    QXQtPrompt::setLogOnly(headless);
    QXUnattendedGuard guard;
    if (headless) app.installEventFilter(&guard);
    // The unattended run ends the program itself when it has closed the frame.
    if (autoRun) app.setQuitOnLastWindowClosed(false);

    // The main frame loads the recent-document list itself.
    startUp(settings, autoRun,
            [](const QXAppSettings::Places& places) { return CMakeConfigDlg::ask(places); });

    // The command line, after QApplication has taken its own options out of argv.
    cmdInfo.parseCommandLine(argc, argv);

    const bool unattended = settings.cmdAutoRun != 0;
    int status = 0;
    {
        CMainFrame frame;
        frame.setCommandLine(&cmdInfo);
        if (unattended && !switchToDocumentLog(cmdInfo)) {
            status = QXAutoRun::kFailed;
        } else if (!openCommandLineDocument(cmdInfo, unattended,
                                            [&frame](const std::string& path) {
                                                return frame.openDocumentFile(path);
                                            }) ||
                   (unattended && !acceptUnattendedDocument(frame.document(), cmdInfo))) {
            status = kDocumentRefused;
        } else {
            // Where it was last closed, maximized or minimized as it was then. A run that
            // shows nothing shows no window at all.
            if (!headless) frame.placeFromSettings(settings);
            applyCommandLine(frame, cmdInfo, settings);
            if (!unattended) reportMissingPaths(frame, cmdInfo);
            status = app.exec();
            if (frame.autoRunDone()) status = frame.autoRunStatus();
        }
        settings.folderHistory = frame.folderHistory().entries();
    }
    return shutDown(settings, unattended, status);
}

}  // namespace quenrix
