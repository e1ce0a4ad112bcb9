#include "app/QXAutoRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "app/QXTerminalProgress.h"
#include "app/QuenrixCommandLineInfo.h"
#include "core/QXLog.h"
#include "core/QXLogPrompt.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "doc/QXSettingReader.h"
#include "folder/SearchEmptyFolderFlow.h"
#include "folder/SearchEmptyFolderJob.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "tool/QXActionModes.h"
#include "tool/QXActionPlan.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXDeleteThreadInterface.h"
#include "tool/QXJournal.h"
#include "tovy/TovStream.h"
#include "tovy/TovUtf8.h"
#include "view/QXRunReport.h"

namespace quenrix {

namespace {

std::wstring wide(const std::string& native) {
    return tovy::fromUtf8(native);
}

size_t tickedCount(const QXFileList& files) {
    return std::count_if(files.begin(), files.end(), [](const QXFileInfoPtr& file) {
        return file && file->hasFlag(QXFileInfo::kCheck);
    });
}

// Tells the log and the terminal that the report file fails, and why.
void reportFileError(const char* what, const std::string& path, int error) {
    const std::wstring reason = tovy::fromUtf8(std::strerror(error));
    QXLog::Write(L"AutoRun : %s: %s (%s)", tovy::fromUtf8(what).c_str(),
                 tovy::fromUtf8(path).c_str(), reason.c_str());
    std::fprintf(stderr, "quenrix: %s: %s (%s)\n", what, terminalText(path).c_str(),
                 tovy::toUtf8(reason).c_str());
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The target paths the document file names, read again; empty for a new document or a
// file that cannot be read again.
std::vector<std::wstring> namedTargets(const std::string& documentPath) {
    if (documentPath.empty()) return {};
    tovy::TovInputFileStream input;
    if (!input.open(documentPath)) return {};
    QXSettingReader reader;
    // A file read to its end at the open is read to its end again; what it holds is
    // what the open saw.
    if (!reader.read(input)) return {};
    return std::move(reader.targetPaths);
}

}  // namespace

std::vector<std::string> QXAutoRun::missingTargets(const std::string& documentPath,
                                                   const std::vector<std::string>& targets) {
    std::vector<std::string> missing;
    for (const std::wstring& path : namedTargets(documentPath)) {
        const std::string native = tovy::toUtf8(path);
        if (std::find(targets.begin(), targets.end(), native) == targets.end()) {
            missing.push_back(native);
        }
    }
    return missing;
}

bool QXAutoRun::namesTarget(const std::string& documentPath) {
    const std::vector<std::wstring> named = namedTargets(documentPath);
    return std::any_of(named.begin(), named.end(),
                       [](const std::wstring& path) { return path.starts_with(L'/'); });
}

int QXAutoRun::run() {
    QXLogPrompt::resetErrorBoxes();
    const int closedBefore = m_site.closedDialogs();
    m_summary = QXRunSummary{};
    m_summary.dryRun = dryRun();

    // A report that cannot be written stops the run before it searches or acts.
    if (!openReport()) {
        QXLog::Write(L"AutoRun : 処理を行わずに終了します。");
        QXLog::Write(L"終了します");
        return kRefused;
    }
    if (dryRun()) {
        QXLog::Write(L"AutoRun : 試し実行です (--dry-run)。ファイルには何もしません。");
        if (m_settings.cmdAutoDel == 0) {
            const char* note = "処理のスイッチ (/D0 から /D6) がないため、計画するものはありません";
            QXLog::Write(L"AutoRun : --dry-run: %s", tovy::fromUtf8(note).c_str());
            std::fprintf(stderr, "quenrix: --dry-run: %s。\n", note);
        }
    }

    bool ok = checkTargets() && search();
    if (ok) {
        countResults();
        // Never an action without the report that was asked for.
        ok = writeReport();
    }
    if (ok) {
        // The action and the empty-folder removal each run even when the other failed,
        // as the switches ask; either failure fails the run.
        const QXFileList before = m_site.document().results;
        const bool acted = runAction();
        countAction(before);
        const bool removed = removeEmptyFolders();
        ok = acted && removed;
    } else {
        QXLog::Write(L"AutoRun : 処理を行わずに終了します。");
    }
    closeReport();
    if (QXLogPrompt::errorBoxes() > 0 || m_site.closedDialogs() > closedBefore) ok = false;
    QXLog::Write(L"終了します");
    printSummary();
    return ok ? kSucceeded : kFailed;
}

bool QXAutoRun::dryRun() const {
    return m_options && m_options->dryRun;
}

bool QXAutoRun::openReport() {
    if (!m_options || m_options->reportPath.empty()) return true;
    const std::string& path = m_options->reportPath;
    if (path == "-") {
        m_reportFd = STDOUT_FILENO;
        return true;
    }
    // The report would empty the document or the log it names.
    if (sameFile(path, m_site.document().settingsFilePath()) || sameFile(path, QXLog::filePath())) {
        reportFileError("報告のファイルが設定ファイルかログファイルと同じです", path, EEXIST);
        return false;
    }
    m_reportFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (m_reportFd < 0) {
        reportFileError("報告のファイルを開けません", path, errno);
        return false;
    }
    return true;
}

bool QXAutoRun::writeReport() {
    if (m_reportFd < 0) return true;
    const QXFileList& results = m_site.document().results;
    const std::string bytes =
        m_options->reportJson ? formatReportJson(results) : formatReportCsv(results);
    if (m_reportFd == STDOUT_FILENO) std::fflush(stdout);
    if (writeAll(m_reportFd, bytes) &&
        (m_reportFd == STDOUT_FILENO || ::fsync(m_reportFd) == 0 || errno == EINVAL)) {
        QXLog::Write(L"AutoRun : 報告を書きました: %s (%d 件)",
                     tovy::fromUtf8(m_options->reportPath).c_str(), int(results.size()));
        return true;
    }
    reportFileError("報告のファイルに書き込めませんでした", m_options->reportPath, errno);
    return false;
}

void QXAutoRun::closeReport() {
    if (m_reportFd >= 0 && m_reportFd != STDOUT_FILENO) ::close(m_reportFd);
    if (m_reportFd == STDOUT_FILENO) std::fflush(stdout);
    m_reportFd = -1;
}

void QXAutoRun::countResults() {
    const QXFileList& results = m_site.document().results;
    m_summary.listed = m_site.listedCount();
    m_summary.matches = results.size();
    std::set<int32_t> groups;
    for (const QXFileInfoPtr& file : results) {
        if (file && inActionGroup(*file)) groups.insert(file->groupNumber);
    }
    m_summary.groups = groups.size();
    m_summary.ticked = tickedCount(results);
}

void QXAutoRun::countAction(const QXFileList& before) {
    const int32_t mode = m_settings.cmdAutoDel;
    if (mode == 0 || dryRun()) return;
    for (const QXFileInfoPtr& file : before) {
        if (!file || !file->hasFlag(QXFileInfo::kDone)) continue;
        ++m_summary.acted;
        if (removesFiles(mode)) m_summary.freed += file->size();
    }
    if (removesFiles(mode) && m_summary.ticked > m_summary.acted) {
        m_summary.failed = m_summary.ticked - m_summary.acted;
    }
}

void QXAutoRun::printSummary() const {
    if (m_options && m_options->quiet) return;
    // Standard output carries the report when it is "-".
    const bool reportOnStdout = m_options && m_options->reportPath == "-";
    m_summary.print(reportOnStdout ? stderr : stdout);
}

bool QXAutoRun::checkTargets() {
    CQuenrixDoc& doc = m_site.document();
    std::vector<std::string> present;
    for (const QXTargetPtr& target : doc.targets) present.push_back(target->path);
    const std::vector<std::string> missing = missingTargets(doc.settingsFilePath(), present);
    for (const std::string& path : missing) {
        QXLog::Write(L"AutoRun : 対象のフォルダが見つかりません: %s", wide(path).c_str());
    }
    return missing.empty();
}

bool QXAutoRun::search() {
    // The progress line on a terminal; nothing goes to a file or a pipe.
    std::unique_ptr<QXTerminalProgress> progress;
    if ((!m_options || !m_options->quiet) && ::isatty(STDERR_FILENO)) {
        progress = std::make_unique<QXTerminalProgress>(stderr);
    }
    const bool searched = m_site.search(progress.get());
    progress.reset();
    if (!searched) {
        QXLog::Write(L"AutoRun : 検索が最後まで行われませんでした。");
        return false;
    }
    const std::vector<std::string>& unlisted = m_site.unlistedFolders();
    for (const std::string& path : unlisted) {
        QXLog::Write(L"AutoRun : フォルダを読めませんでした: %s", wide(path).c_str());
    }
    return unlisted.empty();
}

bool QXAutoRun::runAction() {
    const int32_t mode = m_settings.cmdAutoDel;
    if (dryRun()) return printPlan(mode);
    if (mode == 0) return true;
    // No action without its journal: a folder that cannot be made stops the run here,
    // before any file is touched.
    if (!QXJournal::makeFolder()) {
        const std::wstring reason = platform::errorText(errno);
        QXLog::Write(L"AutoRun : 処理の記録のフォルダを作成できないため、処理を行いません: %s (%s)",
                     wide(QXJournal::folder()).c_str(), reason.c_str());
        std::fprintf(stderr,
                     "quenrix: 処理の記録のフォルダを作成できないため、処理を行いません: %s (%s)\n",
                     tovy::toUtf8(QXLog::escapeText(wide(QXJournal::folder()))).c_str(),
                     tovy::toUtf8(reason).c_str());
        return false;
    }
    const std::string runBefore = QXJournal::lastOpenedRun();
    const bool started = m_site.runDelete(mode);
    // The empty-folder removal goes on with the action's journal: one undo, both back.
    if (QXJournal::lastOpenedRun() != runBefore) m_actionRun = QXJournal::lastOpenedRun();
    if (!started) {
        QXLog::Write(L"AutoRun : 処理を開始できませんでした (mode=%d)", mode);
        return false;
    }
    // Records whose action succeeded have left the result list; a ticked one that is
    // still there failed or was skipped.
    const size_t left = tickedCount(m_site.document().results);
    if (left == 0) return true;
    QXLog::Write(L"AutoRun : %d 個のファイルを処理できませんでした。", static_cast<int>(left));
    return false;
}

bool QXAutoRun::printPlan(int32_t mode) {
    // run() has said already that no mode plans nothing.
    if (mode == 0) return true;
    const CQuenrixDoc& doc = m_site.document();
    QXActionPlan plan = QXActionPlan::make(doc.results, mode, std::string(), doc.targets);
    // As the run itself does unattended: groups ticked whole are left alone.
    if (!plan.wholeGroups().empty()) {
        logWholeGroupsLeft({plan.wholeGroups(), plan.firstOfWholeGroups()});
        plan.leaveWholeGroups();
    }
    // The checks the workers make before a file is touched that need no change on disk:
    // the file is still the one the search saw, and so is a member of its group that
    // stays.
    const QXKeptMembers kept = untickedGroupMembers(doc.results);
    size_t planned = 0;
    uint64_t freed = 0;
    for (const QXPlannedStep& step : plan.steps()) {
        const QXFileInfo& record = *step.record;
        bool keptStays = true;
        if (removesFiles(mode) && inActionGroup(record)) {
            const auto at = kept.find(record.groupNumber);
            if (at != kept.end()) {
                keptStays =
                    std::any_of(at->second.begin(), at->second.end(), [](const QXFileInfo* member) {
                        return platform::stillSameFile(member->nativePath(), member->stat());
                    });
            }
        }
        // A link only inside a group made by content, to a file that stays.
        if (step.refused) {
            QXLog::Write(
                L"AutoRun : 内容で比較した重複のグループのファイルではないため、"
                L"リンクに置き換えないファイル: %s",
                record.fullPath().c_str());
            continue;
        }
        if (!platform::stillSameFile(record.nativePath(), record.stat()) || !keptStays) {
            QXLog::Write(L"AutoRun : 検索の後で変更されたため、処理しないファイル: %s",
                         record.fullPath().c_str());
            continue;
        }
        // The delete refuses a read-only file: the real run would fail it.
        if (step.op == QXPlanOp::kDelete &&
            (record.attributes() & platform::FILE_ATTRIBUTE_READONLY) != 0) {
            QXLog::Write(L"AutoRun : 読み取り専用のため削除できないファイル: %s",
                         record.fullPath().c_str());
            std::fprintf(stderr, "quenrix: 読み取り専用のため削除できないファイル: %s\n",
                         tovy::toUtf8(QXLog::escapeText(record.fullPath())).c_str());
            continue;
        }
        std::printf("%s\n", QXActionPlan::describe(step).c_str());
        ++planned;
        if (step.op != QXPlanOp::kCopy) freed += record.size();
    }
    std::fflush(stdout);
    m_summary.wouldFree = freed;
    QXLog::Write(L"AutoRun : 試し実行: %lu 個のファイル (合計 %llu バイト) を処理する計画です。",
                 static_cast<unsigned long>(planned), static_cast<unsigned long long>(freed));
    return true;
}

bool QXAutoRun::removeEmptyFolders() {
    if (m_settings.cmdRemoveEmptyFolder == 0) return true;
    if (dryRun()) {
        QXLog::Write(L"AutoRun : 試し実行のため、空フォルダは削除しません。");
        return true;
    }
    std::vector<std::string> targets, references;
    for (const QXTargetPtr& target : m_site.document().targets) {
        (target->reference ? references : targets).push_back(target->path);
    }
    Quenrix::SearchEmptyFolderJob job = Quenrix::SearchEmptyFolderJob::make(targets, m_settings);
    job.journalRun = m_actionRun;
    job.referenceFolders = std::move(references);
    // The document's own lists serve this run only; the settings keep theirs.
    if (const auto& lists = m_site.document().emptyFolderLists) {
        job.patterns = lists->patterns;
        job.ignoreFiles = lists->ignoreFiles;
    }
    if (!Quenrix::ignoreFilesAcceptedUnattended(job)) return false;

    const bool searched = m_site.removeEmptyFolders(job);
    if (!searched) {
        QXLog::Write(L"AutoRun : 空フォルダの検索に失敗しました。");
        return false;
    }
    const auto left = std::count_if(job.found.begin(), job.found.end(), [](const auto& entry) {
        return entry.selected && entry.result != Quenrix::SearchEmptyFolderEntry::kRemoved;
    });
    if (left == 0) return true;
    QXLog::Write(L"AutoRun : %d 個の空フォルダを削除できませんでした。", static_cast<int>(left));
    return false;
}

}  // namespace quenrix
