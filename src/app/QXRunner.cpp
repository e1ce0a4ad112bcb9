#include "app/QXRunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/QXAutoRun.h"
#include "app/QXStartup.h"
#include "app/QuenrixCommandLineInfo.h"
#include "core/QXHandleThread.h"
#include "core/QXLog.h"
#include "core/QXLogPrompt.h"
#include "core/QXProgressSink.h"
#include "core/QXSearch.h"
#include "digest/QXCacheServer.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "doc/QXFolderHistory.h"
#include "doc/QXRecentFiles.h"
#include "folder/SearchEmptyFolderFlow.h"
#include "platform/Text.h"
#include "tool/QXDeleteRun.h"
#include "tovy/TovUtf8.h"
#include "view/QXCheckCommands.h"
#include "view/QXResultFormat.h"

namespace quenrix {

namespace {

// The search's sink: only the counts and the end reach the echo (the terminal's
// progress line), as the progress dialog's sink passes them on; the lines have nobody
// to show them.
class EchoSink : public QXNullProgressSink {
public:
    void setEcho(QXProgressSink* echo) { m_echo.store(echo); }
    void setCounts(const QXProgressCounts& counts) override {
        if (QXProgressSink* echo = m_echo.load()) echo->setCounts(counts);
    }
    void finished() override {
        if (QXProgressSink* echo = m_echo.load()) echo->finished();
    }

private:
    std::atomic<QXProgressSink*> m_echo{nullptr};
};

// Takes out of argv the options that Qt's application object takes out of a window run's
// command line (the platform, its plug-ins, the first window, the style), with their
// values, so that the same command line names the same document and folders here.
void dropQtOptions(int& argc, char** argv) {
    static const char* const kWithValue[] = {
        "-platform",     "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
        "-qwindowtitle", "-qwindowicon",        "-session",       "-style",  "-stylesheet"};
    static const char* const kAlone[] = {"-reverse", "-widgetcount"};
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        const auto is = [&arg](const char* name) { return arg == name; };
        if (std::any_of(std::begin(kWithValue), std::end(kWithValue), is)) {
            ++i;  // its value
        } else if (std::none_of(std::begin(kAlone), std::end(kAlone), is) &&
                   !arg.starts_with("-style=") && !arg.starts_with("-stylesheet=") &&
                   !arg.starts_with("-qmljsdebugger=")) {
            argv[kept++] = argv[i];
        }
    }
    if (kept < argc) argv[kept] = nullptr;
    argc = kept;
}

bool isFolderPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The document, its search and its action, as the main frame and its form hold them for
// an unattended run: the form's boxes and lists are the document's own values here.
class RunnerSite : public QXAutoRunSite, private QXSearchHost, private QXDeleteRunHost {
public:
    explicit RunnerSite(QXAppSettings& settings)
        : m_settings(settings),
          m_search(m_doc, m_state, *this, m_prompt, m_sink, m_history),
          m_deleteRun(m_doc, m_state, *this, m_prompt, m_actionSink) {
        // The form's start value of サブフォルダも対象, for a run without a document.
        m_doc.includeSubfolders = settings.checkSubFolder == 1;
        for (const std::string& path : settings.folderHistory) m_history.loadAppend(path);
        m_recent.load(settings);
    }

    // Opens the document as 設定ファイルを開く... does: first in the recent list on
    // success, a box on failure.
    bool openDocumentFile(const std::string& path) {
        if (m_doc.onOpenDocument(path)) {
            // The rules in the order the rule list shows them, as the search takes them.
            sortForDisplay(m_doc.rules);
            // A folder opens as an empty success and is no document to come back to.
            if (!isFolderPath(path) && m_recent.add(path) && !m_recent.save(m_settings)) {
                QXLog::Write(L"CMainFrame : Failed to save the recent file list.");
            }
            return true;
        }
        m_prompt.messageBox(
            L"設定ファイルを開けませんでした。\n" + displayText(tovy::fromUtf8(path)), L"",
            QXIcon::Warning);
        return false;
    }

    const QXFolderHistory& folderHistory() const { return m_history; }

    // QXAutoRunSite
    CQuenrixDoc& document() override { return m_doc; }
    size_t listedCount() const override { return m_state.totalCount; }
    bool search(QXProgressSink* echo) override {
        const QXAppSettings& settings = QXAppSettings::instance();
        // The command line's /Cache switches the cache on for this run.
        QXCacheServer& cache = QXCacheServer::instance();
        const bool wanted = settings.cache != 0 || settings.cmdCache != 0;
        m_search.setCache(wanted && cache.isOpen() ? &cache : nullptr);
        m_unlisted.clear();
        m_sink.setEcho(echo);
        const bool searched = m_search.search();
        m_sink.setEcho(nullptr);
        return searched;
    }
    const std::vector<std::string>& unlistedFolders() const override { return m_unlisted; }
    bool runDelete(int32_t mode) override { return m_deleteRun.RunDelete(mode); }
    bool removeEmptyFolders(Quenrix::SearchEmptyFolderJob& job) override {
        return Quenrix::runSearchEmptyFolderUnattended(job);
    }

private:
    // QXSearchHost
    void copyRuleChecks() override {}
    void readOptions(bool& subfolders, bool& hidden, bool& system) override {
        subfolders = m_doc.includeSubfolders;
        hidden = m_doc.includeHidden;
        system = m_doc.includeSystem;
    }
    int32_t readRuleOperator() override {
        return m_doc.ruleOperator == CQuenrixDoc::kRuleOr ? CQuenrixDoc::kRuleOr
                                                          : CQuenrixDoc::kRuleAnd;
    }
    void clearResultList() override { m_doc.results.clear(); }
    void runProgress(QXHandleThread& worker) override {
        if (worker.start()) worker.wait();
        m_unlisted = worker.unlistedFolders();
    }
    void fillResultList(const QXFileList& matches, bool) override {
        m_doc.results = matches;
        applyFillTicks(m_doc.results, false);
        if (matches.empty()) {
            if (m_settings.cmdAutoDel == 0) {
                m_prompt.messageBox(L"ファイルが見つかりませんでした。", L"Information",
                                    QXIcon::Information, QXButtons::Ok);
            }
            QXLog::Write(L"削除対象のファイルは見つかりませんでした");
        }
    }

    // QXDeleteRunHost
    bool chooseDestination(std::string&) override { return false; }
    bool runProgress(QXDeleteThreadInterface& worker, int32_t) override {
        if (!worker.start()) return false;
        worker.wait();
        if (worker.error()) {
            m_prompt.messageBox(L"エラーが発生しました", L"Error", QXIcon::Error, QXButtons::Ok);
        }
        return true;
    }
    bool runEmptyFolders() override { return false; }
    void resultsChanged() override {}

    QXAppSettings& m_settings;
    CQuenrixDoc m_doc;
    QXFolderHistory m_history;
    QXRecentFiles m_recent;
    QXLogPrompt m_prompt;
    EchoSink m_sink;
    QXNullProgressSink m_actionSink;
    QXSearchState m_state;
    QXSearch m_search;
    QXDeleteRun m_deleteRun;
    std::vector<std::string> m_unlisted;
};

}  // namespace

int runUnattended(QuenrixCommandLineInfo& cmdInfo, int argc, char** argv) {
    // Case-insensitive comparisons must not depend on the environment's locale (a cron
    // job runs with LANG=C).
    platform::initLocale();
    QXAppSettings& settings = QXAppSettings::instance();
    startUp(settings, /*autoRun=*/true, nullptr);
    dropQtOptions(argc, argv);
    cmdInfo.parseCommandLine(argc, argv);

    const bool unattended = settings.cmdAutoRun != 0;
    int status = 0;
    {
        RunnerSite site(settings);
        if (unattended && !switchToDocumentLog(cmdInfo)) {
            status = QXAutoRun::kFailed;
        } else if (!openCommandLineDocument(
                       cmdInfo, unattended,
                       [&site](const std::string& path) { return site.openDocumentFile(path); }) ||
                   (unattended && !acceptUnattendedDocument(site.document(), cmdInfo))) {
            status = kDocumentRefused;
        } else if (unattended) {
            QXAutoRun run(site, settings, &cmdInfo);
            status = run.run();
        }
        settings.folderHistory = site.folderHistory().entries();
    }
    return shutDown(settings, unattended, status);
}

}  // namespace quenrix
