/*
 * Starts and finishes an action run on the user-interface thread. RunDelete builds a QXActionPlan
 * over the results and copies the result list for the worker. For modes that take files away it
 * drops the groups ticked whole. It then refuses link runs that have refused records, asks for
 * confirmation or a destination, and opens the journal. Next it makes the worker through
 * createDeleteThread, hands it to the host's modal progress run, and afterwards removes or unticks
 * the records marked done. The worker's list shares the document's records, so the done bits set
 * on the worker thread are what removeDone and keepDone read once runProgress returns.
 */
#include "tool/QXDeleteRun.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>

#include "core/QXLog.h"
#include "core/QXPrompt.h"
#include "core/QXSearch.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "platform/ErrorText.h"
#include "tool/QXActionModes.h"
#include "tool/QXActionPlan.h"
#include "tool/QXDeleteCopyThread.h"
#include "tool/QXDeleteLinkThread.h"
#include "tool/QXDeleteSecureThread.h"
#include "tool/QXDeleteThread.h"
#include "tool/QXJournal.h"
#include "tovy/TovUtf8.h"
#include "view/QXResultFormat.h"

namespace quenrix {

namespace {

// Uses the non-throwing new, so a failed allocation yields null instead of an exception. RunDelete
// reports that null as out of memory.
template <class T, class... Args>
std::unique_ptr<QXDeleteThreadInterface> make(Args&&... args) {
    return std::unique_ptr<QXDeleteThreadInterface>(new (std::nothrow)
                                                        T(std::forward<Args>(args)...));
}

}  // namespace

// Mode 12 and any unknown mode give null, and RunDelete handles both before or after this call.
// The three link modes share one class that is told its mode. The relative-symlink setting is read
// at the moment the worker is made.
std::unique_ptr<QXDeleteThreadInterface> createDeleteThread(int32_t mode, QXProgressSink& sink,
                                                            bool autoDel,
                                                            const std::string& destination,
                                                            std::vector<QXTargetPtr> targets) {
    switch (mode) {
        case kModeDelete:
            return make<QXDeleteThread>(sink, autoDel);
        case kModeRecycle:
            return make<QXDeleteRecycleThread>(sink, autoDel);
        case kModeFill00:
            return make<QXDeleteSecure00Thread>(sink, autoDel);
        case kModeFillFF:
            return make<QXDeleteSecureFFThread>(sink, autoDel);
        case kModeFillRandom:
            return make<QXDeleteSecureRandomThread>(sink, autoDel);
        case kModeDoDShort:
            return make<QXDeleteSecureDoD5220_22_M_Short>(sink, autoDel);
        case kModeDoD:
            return make<QXDeleteSecureDoD5220_22_M>(sink, autoDel);
        case kModeCopy:
            return make<QXDeleteCopyThread>(sink, autoDel, destination);
        case kModeMove:
            return make<QXDeleteMoveThread>(sink, autoDel, destination);
        case kModeCopyKeepTree:
            return make<QXDeleteCopyToKeepTreeThread>(sink, autoDel, destination,
                                                      std::move(targets));
        case kModeMoveKeepTree:
            return make<QXDeleteMoveToKeepTreeThread>(sink, autoDel, destination,
                                                      std::move(targets));
        case kModeHardLink:
        case kModeReflink:
        case kModeSymlink:
            return make<QXDeleteLinkThread>(sink, autoDel, mode, std::move(targets),
                                            QXAppSettings::instance().relativeSymlinks != 0);
        default:
            return nullptr;
    }
}

// erase_if keeps the remaining records in order, and the count is the drop in size. Example: 5
// records with 2 done return 2. Null entries are never removed.
size_t QXDeleteRun::removeDone(QXFileList& files) {
    const size_t before = files.size();
    std::erase_if(
        files, [](const QXFileInfoPtr& file) { return file && file->hasFlag(QXFileInfo::kDone); });
    return before - files.size();
}

// The tick is cleared along with the done bit, so running the same mode again does not copy these
// files a second time.
void QXDeleteRun::keepDone(QXFileList& files) {
    for (const auto& file : files) {
        if (file && file->hasFlag(QXFileInfo::kDone)) {
            file->clearFlags(QXFileInfo::kDone | QXFileInfo::kCheck);
        }
    }
}

// The first pass marks a group false as soon as one member is unticked; emplace leaves an existing
// entry alone. The lookup in the second pass never adds an entry, because every action-group
// number was inserted by the first pass. Example: group 3 with both members ticked and group 5
// with one unticked gives numbers {3}.
QXWholeGroups findWholeTickedGroups(const QXFileList& files) {
    std::map<int32_t, bool> allTicked;
    for (const auto& file : files) {
        if (!file || !inActionGroup(*file)) continue;
        auto [at, added] = allTicked.emplace(file->groupNumber, true);
        if (!file->hasFlag(QXFileInfo::kCheck)) at->second = false;
    }
    QXWholeGroups whole;
    for (const auto& file : files) {
        if (!file || !inActionGroup(*file) || !allTicked[file->groupNumber]) continue;
        if (whole.numbers.empty()) whole.firstPath = file->fullPath();
        whole.numbers.insert(file->groupNumber);
    }
    return whole;
}

// The count is cast to match the %lu format.
void logWholeGroupsLeft(const QXWholeGroups& left) {
    QXLog::Write(
        L"全てのファイルがチェックされたグループが %lu 個あるため、それらのグループの"
        L"ファイルは処理しません (最初のファイル: %s)",
        static_cast<unsigned long>(left.numbers.size()), left.firstPath.c_str());
}

// Reads the whole groups from the plan rather than recounting them. A Yes returns an empty set, so
// every group is acted on. Unattended runs, link modes and a No all leave the groups alone.
QXWholeGroups QXDeleteRun::leaveWholeGroups(QXActionPlan& plan, QXFileList& records, bool autoDel) {
    QXWholeGroups whole{plan.wholeGroups(), plan.firstOfWholeGroups()};
    if (whole.numbers.empty()) return whole;
    // A link needs a file to link to: such groups are always left alone.
    if (!autoDel && !replacesByLink(plan.mode())) {
        const std::wstring text =
            std::to_wstring(whole.numbers.size()) +
            L" 個のグループで、全てのファイルがチェックされています。\n最初のファイル: " +
            whole.firstPath +
            L"\n\nこれらのグループのファイルを全て処理すると、残るファイルがありません。"
            L"処理してもよろしいですか？\n「いいえ」を選ぶと、これらのグループのファイルはその"
            L"ままにして、残りのファイルだけを処理します。";
        if (m_prompt.messageBox(text, L"確認", QXIcon::Warning, QXButtons::YesNoDefaultNo) ==
            QXAnswer::Yes) {
            return QXWholeGroups();
        }
    }
    // The plan and the worker's copy are both trimmed, so the counts and the records handed to the
    // worker agree. The document's list keeps these records ticked.
    plan.leaveWholeGroups();
    std::erase_if(records, [&](const QXFileInfoPtr& file) {
        return file && inActionGroup(*file) && whole.numbers.count(file->groupNumber) != 0;
    });
    return whole;
}

// The file count and byte total come from the plan after whole groups were left out. Only はい
// returns true.
bool QXDeleteRun::confirm(const QXActionMode& entry, const QXActionPlan& plan) {
    std::wstring text = L"チェックされた " + formatThousands(plan.fileCount()) +
                        L" 個のファイル（合計 " + formatThousands(plan.totalBytes()) +
                        L" バイト）を「" + entry.question + L"」してもよろしいですか？";
    if (entry.mode == kModeHardLink) {
        text +=
            L"\n\nチェックされたファイルは、グループに残すファイルと一つのファイルを共有します。"
            L"どちらかのパスで後から編集すると、もう一方にも反映されます。所有者とアクセス権は"
            L"残すファイルのものになります。";
    } else if (entry.mode == kModeReflink) {
        text +=
            L"\n\nチェックされたファイルは、残すファイルとデータを共有する複製に置き換わり"
            L"ます。所有者・アクセス権・日時はそのまま残ります。";
    } else if (entry.mode == kModeSymlink) {
        text +=
            L"\n\nチェックされたファイルは、残すファイルを指すシンボリックリンクに置き換わり"
            L"ます。残すファイルを移動・削除すると、リンクからは読めなくなります。";
    }
    if (!QXActionPlan::undoable(entry.mode)) {
        text += L"\n\nこの処理をしたファイルは、元に戻すことができません。";
    }
    return m_prompt.messageBox(text, L"INFORMATION", QXIcon::Information, QXButtons::YesNo) ==
           QXAnswer::Yes;
}

// The worker gets its own copy of the list. The document's lists are changed only after
// runProgress has returned and the worker has ended.
bool QXDeleteRun::RunDelete(int32_t mode) {
    // An unattended run skips the confirmation and the whole-group question, and the worker does
    // not write per-file lines to the sink.
    const bool autoDel = QXAppSettings::instance().cmdAutoDel != 0;
    const QXActionMode* entry = actionMode(mode);

    // The worker's copy of the result list, without the groups the user leaves alone.
    QXActionPlan plan = QXActionPlan::make(m_doc.results, mode, std::string(), m_doc.targets);
    // Copies the record pointers, not the records. The flags the worker sets land on the same
    // records the document holds.
    QXFileList records = m_doc.results;
    QXWholeGroups left;
    if (removesFiles(mode)) left = leaveWholeGroups(plan, records, autoDel);

    // Links are made only inside groups made by content; anything else is refused before
    // the run. Unattended, the worker logs each refused file and goes on with the rest.
    if (replacesByLink(mode) && plan.refusedCount() > 0 && !autoDel) {
        m_prompt.messageBox(
            L"リンクに置き換えられるのは、内容（完全一致またはハッシュ値）で比較した重複ファイルの"
            L"グループで、チェックされていないファイルが残るものだけです。\n" +
                formatThousands(plan.refusedCount()) +
                L" 個のチェックされたファイルが当てはまりません。\n最初のファイル: " +
                plan.firstRefused(),
            L"警告", QXIcon::Warning, QXButtons::Ok);
        return false;
    }

    std::string destination;
    // The confirmation branch runs only for an entry with question text in an attended run. An
    // empty folder from the chooser counts as cancelled. Mode 12 is handed to the host entirely
    // and returns its answer.
    if (entry && entry->question && !autoDel) {
        if (!confirm(*entry, plan)) return false;
    } else if (needsDestination(mode)) {
        if (!m_host.chooseDestination(destination) || destination.empty()) return false;
    } else if (mode == kModeEmptyFolders) {
        return m_host.runEmptyFolders();
    }

    // No file is touched without its journal.
    QXJournal journal;
    // The journal is opened only when there is a known mode and something to do. errno is saved
    // before logging so that the log line and the box show the same reason.
    if (entry && !plan.empty() && !journal.open(mode, destination)) {
        const int err = errno;
        QXLog::Write(L"処理の記録ファイルを作成できません: %s (%s)",
                     tovy::fromUtf8(QXJournal::folder()).c_str(), platform::errorText(err).c_str());
        m_prompt.messageBox(L"処理の記録ファイルを作成できないため、処理を行いません。\n" +
                                tovy::fromUtf8(QXJournal::folder()) + L"\n" +
                                platform::errorText(err),
                            L"エラー", QXIcon::Error, QXButtons::Ok);
        return false;
    }

    QXLog::Write(L"処理を開始します");
    if (!left.numbers.empty()) logWholeGroupsLeft(left);
    // The rows show the records' own check bits, so the ticks are in the records already.

    if (!entry) {
        QXLog::Write(L"処理モードが指定されていません");
        QXLog::Write(L"RunDelete : Could not create thread. illegal delete algorithm (mode=%d)",
                     mode);
        return false;
    }
    // A destination mode's log line is a format that takes the folder. The other modes' lines go
    // through "%s", so their text is never read as a format.
    if (needsDestination(mode)) {
        QXLog::Write(entry->logLine, tovy::fromUtf8(destination).c_str());
    } else {
        QXLog::Write(L"%s", entry->logLine);
    }
    std::unique_ptr<QXDeleteThreadInterface> worker =
        createDeleteThread(mode, m_sink, autoDel, destination, m_doc.targets);
    if (!worker) {
        QXLog::Write(L"メモリが足りません");
        QXLog::Write(L"RunDelete : Could not create thread. Out of memory.");
        return false;
    }
    // The records are moved into the worker; this function does not use the local list again.
    worker->setRecords(std::move(records));
    if (journal.isOpen()) {
        worker->setJournal(&journal);
        QXLog::Write(L"処理の記録: %s", tovy::fromUtf8(journal.path()).c_str());
    }

    const bool ran = m_host.runProgress(*worker, mode);

    // For modes that take files away, the done records leave both the all-files list and the
    // results. For other modes they stay in the results, unticked.
    if (removesFiles(mode)) {
        removeDone(m_state.allFiles);
        removeDone(m_doc.results);
    } else {
        keepDone(m_doc.results);
    }
    m_host.resultsChanged();
    QXLog::Write(L"処理完了");
    return ran;
}

}  // namespace quenrix
