// The unattended run: what command 32783 does when the command line set /AutoRun. It
// searches the opened document, runs the /D action on the ticked matches without a
// question, removes the empty folders when /R is set, writes "終了します" and reports
// whether anything failed; the main frame then closes itself.
//
// The run stops before any action when a target of the document no longer exists or a
// folder of the search could not be listed: the matches of such a search are decided on
// part of the files (a missing backup folder would turn every original into a
// "non-duplicate"). Anything that went wrong makes the run fail: an error box, a search
// that was refused or stopped, a ticked file the action could not process (trash
// failures included), an empty-folder search error or a folder that could not be
// removed.
//
// The long options of the command line add to this: --report writes the result list
// with its ticks after the search and before the action (its file is opened before the
// search: one that cannot be written stops the run with kRefused); a summary of the
// counts goes to standard output at the end unless --quiet (to standard error when the
// report does); --dry-run acts on nothing.
//
// The run works through a QXAutoRunSite: the main frame with its form when a window
// exists, the display-less runner (QXRunner) otherwise. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/QXRunSummary.h"
#include "core/QXFileInfo.h"

namespace Quenrix {
struct SearchEmptyFolderJob;
}

namespace quenrix {

class CQuenrixDoc;
class QXAppSettings;
class QXProgressSink;
class QuenrixCommandLineInfo;

// What the unattended run works on: the opened document with its search and its action.
class QXAutoRunSite {
public:
    virtual ~QXAutoRunSite() = default;
    virtual CQuenrixDoc& document() = 0;
    // Every file the last search listed.
    virtual size_t listedCount() const = 0;
    // 検索; true when it ran to its end. `echo`, when not null, hears the counts and the
    // end straight from the worker (QXTerminalProgress).
    virtual bool search(QXProgressSink* echo) = 0;
    // The folders the last search could not list.
    virtual const std::vector<std::string>& unlistedFolders() const = 0;
    // 実行 of the action `mode` on the ticked records (QXDeleteRun::RunDelete).
    virtual bool runDelete(int32_t mode) = 0;
    // Searches and removes the empty folders of `job` without asking; false when the
    // search failed or could not start (the job's entries say what was removed).
    virtual bool removeEmptyFolders(Quenrix::SearchEmptyFolderJob& job) = 0;
    // Boxes and dialogs closed on the user's behalf so far; none without a window.
    virtual int closedDialogs() const { return 0; }
};

class QXAutoRun {
public:
    static constexpr int kSucceeded = 0;
    static constexpr int kFailed = 1;
    static constexpr int kRefused = 2;  // the report cannot be written

    // `options`: the command line's long options; null: none.
    QXAutoRun(QXAutoRunSite& site, QXAppSettings& settings,
              const QuenrixCommandLineInfo* options = nullptr)
        : m_site(site), m_settings(settings), m_options(options) {}

    // Runs the whole job; the exit status, kSucceeded, kFailed or kRefused.
    int run();
    // The counts of the run, complete once run() has returned.
    const QXRunSummary& summary() const { return m_summary; }

    // The document's target paths that did not become targets when it was opened
    // (folders that no longer exist), read again from the document file. Empty for a new
    // document or a file that cannot be read again.
    static std::vector<std::string> missingTargets(const std::string& documentPath,
                                                   const std::vector<std::string>& targets);
    // True when the document file names a target folder by an absolute path, whether or
    // not the folder exists; false for a file that cannot be read again.
    static bool namesTarget(const std::string& documentPath);

private:
    // false (logged) when a target is missing.
    bool checkTargets();
    bool search();
    bool runAction();
    // --dry-run: prints the plan of the action `mode` on standard output instead of
    // acting; nothing on disk changes.
    bool printPlan(int32_t mode);
    bool removeEmptyFolders();
    bool dryRun() const;
    // The report file (--report), opened before the search; false (told) when it cannot
    // be. Writing it after the search: false (told) when that fails.
    bool openReport();
    bool writeReport();
    void closeReport();
    // The counts of the result list before the action, and of the action afterwards.
    void countResults();
    void countAction(const QXFileList& before);
    void printSummary() const;

    QXAutoRunSite& m_site;
    QXAppSettings& m_settings;
    const QuenrixCommandLineInfo* m_options;
    QXRunSummary m_summary;
    std::string m_actionRun;  // the journal run of this run's action, when it made one
    int m_reportFd = -1;
};

}  // namespace quenrix
