#include "app/QXStartup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/QXAutoRun.h"
#include "app/QXJournalCommand.h"
#include "app/QXRunner.h"
#include "app/QXWindowModule.h"
#include "app/QuenrixCommandLineInfo.h"
#include "core/QXLog.h"
#include "digest/QXCacheServer.h"
#include "doc/CQuenrixDoc.h"
#include "platform/SpecialFolders.h"
#include "tovy/TovUtf8.h"
#include "tovy/support_archive/Manager.h"
#include "tovy/support_susie/PluginManager.h"
#include "tovy/support_tag/TovTagLibHost.h"

namespace quenrix {

namespace {

// Finds the settings file, or on a first run asks where to make it; returns true on a
// first run. The folder is settled either way: the chosen one, else the configuration
// folder, else none (the file name alone). An unattended run asks nobody: it takes the
// configuration folder.
bool settleSettingsFolder(QXAppSettings& settings, bool unattended, SettingsFolderChooser choose) {
    if (settings.locate()) return false;
    const QXAppSettings::Places places = QXAppSettings::defaultPlaces();
    const int32_t choice =
        unattended || !choose ? int32_t(QXAppSettings::kUserConfig) : choose(places);
    if (!settings.createFolder(choice, places) && choice != QXAppSettings::kUserConfig) {
        settings.createFolder(QXAppSettings::kUserConfig, places);
    }
    if (settings.settingsFolder().empty()) {
        QXLog::Write(L"設定ファイルのフォルダを作成できませんでした。");
    }
    return true;
}

bool hasEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Tells the terminal why the command line is refused; the exit status.
int refuseCommandLine(const std::string& why) {
    std::fprintf(stderr, "quenrix: %s\n詳しくは quenrix --help を見てください。\n", why.c_str());
    return 2;
}

// Lines the unattended run could not write into its log file (a full disk): the terminal
// is told, and false (the run fails).
bool reportLostLogLines() {
    int error = 0;
    const uint64_t lost = QXLog::lostLines(&error);
    if (lost == 0) return true;
    std::fprintf(stderr, "quenrix: ログファイルに書き込めませんでした (%llu 行): %s (%s)\n",
                 static_cast<unsigned long long>(lost), terminalText(QXLog::filePath()).c_str(),
                 std::strerror(error));
    return false;
}

}  // namespace

int startQuenrix(int argc, char** argv) {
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
    const bool autoRun = QuenrixCommandLineInfo::wantsAutoRun(argc, argv);
    const std::string conflict = cmdInfo.conflictText(autoRun);
    if (!conflict.empty()) return refuseCommandLine(conflict);
    // The journal's commands need no window.
    if (cmdInfo.undo || cmdInfo.listRuns) return runJournalCommand(cmdInfo);
    // A cron job or an SSH session has no display: an unattended run then needs no
    // window at all, and runs without Qt.
    if (!displayNamed()) {
        if (!autoRun) {
            std::fputs(QuenrixCommandLineInfo::noDisplayText().c_str(), stderr);
            return 2;
        }
        return runUnattended(cmdInfo, argc, argv);
    }
    return runWithWindow(argc, argv);
}

bool displayNamed() {
    return hasEnv("DISPLAY") || hasEnv("WAYLAND_DISPLAY") || hasEnv("QT_QPA_PLATFORM");
}

void startUp(QXAppSettings& settings, bool autoRun, SettingsFolderChooser choose) {
    // The per-user log file; without its folder the log goes to the log window only.
    QXLog::setFilePath(QXLog::defaultFilePath());
    QXLog::Write(L"ログ開始...");

    // The settings: a first run stores the defaults at once, which makes the file;
    // otherwise they are read, and the log follows their Logging switch.
    if (settleSettingsFolder(settings, autoRun, choose)) {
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
}

int shutDown(QXAppSettings& settings, bool unattended, int status) {
    if (unattended && !reportLostLogLines() && status == QXAutoRun::kSucceeded) {
        status = QXAutoRun::kFailed;
    }
    QXCacheServer::instance().close();
    tovy::support_tag::TovTagLibHost::instance().unload();
    tovy::support_susie::pluginHost().UnloadAll();
    tovy::support_archive::archiveHost().UnloadArchivers();
    settings.save();
    return status;
}

void reportDocument(const wchar_t* message, const std::string& path) {
    QXLog::Write(L"%s: %s", message, tovy::fromUtf8(path).c_str());
    std::fprintf(stderr, "quenrix: %s: %s\n", tovy::toUtf8(message).c_str(),
                 terminalText(path).c_str());
}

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

bool openCommandLineDocument(const QuenrixCommandLineInfo& cmdInfo, bool unattended,
                             const std::function<bool(const std::string& path)>& open) {
    const std::string& path = cmdInfo.fileName();
    if (path.empty()) return true;
    const auto& missing = cmdInfo.missingPaths();
    if (!unattended && std::find(missing.begin(), missing.end(), path) != missing.end()) {
        return true;
    }
    if (open(path)) return true;
    reportDocument(L"設定ファイルを開けませんでした", path);
    return false;
}

bool acceptUnattendedDocument(const CQuenrixDoc& doc, const QuenrixCommandLineInfo& cmdInfo) {
    const std::string& path = cmdInfo.fileName();
    if (path.empty()) return true;
    if (doc.settingsFilePath().empty()) {
        reportDocument(L"設定ファイルとして読めませんでした", path);
        return false;
    }
    if (doc.targets.empty() && !QXAutoRun::namesTarget(path)) {
        reportDocument(L"設定ファイルに有効な対象がありません", path);
        return false;
    }
    // A rule left out, or one whose value means nothing to this program, would make the
    // run match other files than its author meant: nothing is searched or done.
    if (!doc.notUnderstood.empty()) {
        std::wstring what;
        for (const std::wstring& item : doc.notUnderstood)
            what += (what.empty() ? L"" : L", ") + item;
        reportDocument((L"設定ファイルに分からない条件があります (" + what + L")").c_str(), path);
        return false;
    }
    return true;
}

}  // namespace quenrix
