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
// Also the display-less safety net: an application-wide filter that lets no box or
// dialog other than the progress dialogs of the run wait for a click.
//
// User-interface thread only.
#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "app/QXRunSummary.h"
#include "core/QXFileInfo.h"

namespace quenrix {

class CMainFrame;
class QXAppSettings;
class QuenrixCommandLineInfo;

class QXAutoRun {
public:
    static constexpr int kSucceeded = 0;
    static constexpr int kFailed = 1;
    static constexpr int kRefused = 2;  // the report cannot be written

    // `options`: the command line's long options; null: none.
    QXAutoRun(CMainFrame& frame, QXAppSettings& settings,
              const QuenrixCommandLineInfo* options = nullptr)
        : m_frame(frame), m_settings(settings), m_options(options) {}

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

    CMainFrame& m_frame;
    QXAppSettings& m_settings;
    const QuenrixCommandLineInfo* m_options;
    QXRunSummary m_summary;
    std::string m_actionRun;  // the journal run of this run's action, when it made one
    int m_reportFd = -1;
};

// Closes every box and dialog that would wait for the user, except the progress dialogs
// that close themselves when their worker ends; each one closed is logged and counted as
// an error box. Installed on the application by an unattended run without a display.
class QXUnattendedGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The boxes and dialogs closed since the last reset; any thread.
    static int closedDialogs();
    static void resetClosedDialogs();
};

}  // namespace quenrix
