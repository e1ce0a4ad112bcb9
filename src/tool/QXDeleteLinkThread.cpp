/*
 * Replaces each ticked duplicate of a content-made group by a hard link, a reflink or a symbolic
 * link to an unchanged unticked member of the same group. ProcessFile checks the record's groups,
 * asks the base class's unchangedKept for the member to keep and its current identity, builds the
 * symbolic link text with linkText, and hands both paths and identities to
 * platform::replaceByLink. Each LinkResult then becomes either success or a log line. Only the
 * failures that leave something wrong behind also raise an error line. resultLine words the
 * outcome with the mode's own question text.
 */
#include "tool/QXDeleteLinkThread.h"

#include <cerrno>

#include "core/QXLog.h"
#include "platform/ActionPaths.h"
#include "platform/ErrorText.h"
#include "tool/QXActionModes.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Step numbers that errorLine writes after the error text. Failure to link uses 120; 121 is for a
// file that could not get its name back.
constexpr int kStepLink = 120;
constexpr int kStepLinkNotRestored = 121;

// Any mode other than the hard-link and reflink modes gives a symbolic link, including a mode
// outside 13 to 15.
platform::LinkKind kindOf(int32_t mode) {
    switch (mode) {
        case kModeHardLink:
            return platform::LinkKind::kHard;
        case kModeReflink:
            return platform::LinkKind::kReflink;
        default:
            return platform::LinkKind::kSymbolic;
    }
}

}  // namespace

QXDeleteLinkThread::QXDeleteLinkThread(QXProgressSink& sink, bool autoDel, int32_t mode,
                                       std::vector<QXTargetPtr> targets, bool relativeLinks)
    : QXDeleteThreadInterface(sink, autoDel),
      m_mode(mode),
      m_kind(kindOf(mode)),
      m_targets(std::move(targets)),
      m_relativeLinks(relativeLinks) {}

// The targets are tried in list order and null entries are skipped. The first target under which
// both paths lie decides, and relativeLinkText is given only the two parts below it. With relative
// links off, or when no single target holds both paths, the kept file's absolute path is the text.
std::string QXDeleteLinkThread::linkText(const std::string& link, const std::string& kept) const {
    if (m_relativeLinks) {
        for (const QXTargetPtr& target : m_targets) {
            std::string linkBelow, keptBelow;
            if (target && platform::pathBelowTarget(link, target->path, &linkBelow) &&
                platform::pathBelowTarget(kept, target->path, &keptBelow)) {
                return platform::relativeLinkText(linkBelow, keptBelow);
            }
        }
    }
    return kept;
}

bool QXDeleteLinkThread::ProcessFile(QXFileInfo& record) {
    // Only logged, not raised as an error. Attended runs refuse such records before the worker
    // starts, so this is mostly reached unattended.
    if (!inActionGroup(record) || !record.hasFlag(QXFileInfo::kContentGroup)) {
        QXLog::Write(
            L"DeleteThread : "
            L"内容で比較した重複のグループのファイルではないため、リンクに置き換えません: %s",
            record.fullPath().c_str());
        return false;
    }
    platform::FileStat keptIdentity;
    // Members with the reference flag are tried first. keptIdentity receives the identity the kept
    // file still matches, and replaceByLink checks that identity again.
    const QXFileInfo* kept = unchangedKept(record, &keptIdentity);
    if (!kept || !kept->hasFlag(QXFileInfo::kContentGroup)) {
        QXLog::Write(L"DeleteThread : グループに残すファイルがないため、リンクに置き換えません: %s",
                     record.fullPath().c_str());
        return false;
    }
    // Hard links and reflinks carry no text, so they get an empty string.
    const std::string text = m_kind == platform::LinkKind::kSymbolic
                                 ? linkText(record.nativePath(), kept->nativePath())
                                 : std::string();
    platform::LinkReport report;
    const platform::LinkResult result = platform::replaceByLink(
        record.nativePath(), identity(), kept->nativePath(), keptIdentity, m_kind, text, &report);
    // Saved straight after the call, because the logging below can overwrite errno before
    // errorLine reads it.
    const int err = errno;
    // Called before the switch, so the kept file's change time from the report is noted whatever
    // the result.
    noteOwnChange(keptIdentity, report.keptChangeNs);
    switch (result) {
        case platform::LinkResult::kDone:
            notePlaced(kept->nativePath());
            return true;
        case platform::LinkResult::kChanged:
            QXLog::Write(
                L"DeleteThread : The file or the file it would link to has changed since the "
                L"search and is left alone: %s (%s)",
                record.fullPath().c_str(), kept->fullPath().c_str());
            // A plain change is only logged. When a file found on the path had to be put aside and
            // could not be renamed back, the run also raises an error.
            if (!report.leftAs.empty()) {
                QXLog::Write(
                    L"DeleteThread : A file put on the path meanwhile could not get its name "
                    L"back; it is kept as %s: %s",
                    tovy::fromUtf8(report.leftAs).c_str(), record.fullPath().c_str());
                errorLine(err, kStepLinkNotRestored);
            }
            return false;
        case platform::LinkResult::kDiffers:
            QXLog::Write(
                L"DeleteThread : 残すファイルと内容が一致しないため、リンクに置き換えません: %s "
                L"(%s)",
                record.fullPath().c_str(), kept->fullPath().c_str());
            return false;
        case platform::LinkResult::kFailed:
            QXLog::Write(L"DeleteThread : リンクに置き換えられませんでした: %s -> %s",
                         record.fullPath().c_str(), kept->fullPath().c_str());
            errorLine(err, kStepLink);
            return false;
    }
    // Reached only for a result outside the four cases, and it counts as a failure.
    return false;
}

// If the mode has no entry in the table, the fixed link wording is used instead. The line is the
// path, " を", the word, then the success or failure ending.
std::wstring QXDeleteLinkThread::resultLine(const QXFileInfo& record, bool ok) const {
    const QXActionMode* entry = actionMode(m_mode);
    const std::wstring word = entry ? entry->question : L"リンクに置き換え";
    return record.fullPath() + L" を" + word + (ok ? L"ました" : L"ることが出来ませんでした");
}

}  // namespace quenrix
