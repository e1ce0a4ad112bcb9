/*
 * Carries out the copy and move modes, either into one flat destination folder or mirroring each
 * file's place below its search target. QXDeleteToFolderThread holds the destination and the move
 * flag, and placeInto does one copy or move, recording the name actually used for resultLine.
 * QXDeleteFlatThread keeps the file's own name, while QXDeleteKeepTreeThread first works out and
 * creates the mirrored folder. resultLine reads m_placed, so for a copy it must follow placeInto
 * for the same record.
 */
#include "tool/QXDeleteCopyThread.h"

#include <unistd.h>

#include <cerrno>

#include "core/QXLog.h"
#include "platform/ActionPaths.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// These codes go to errorLine with the error number, one for each kind of failure below.
constexpr int kStepCopy = 102;
constexpr int kStepMove = 103;
constexpr int kStepCreateFolder = 104;
constexpr int kStepNoTarget = 105;

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

QXDeleteToFolderThread::QXDeleteToFolderThread(QXProgressSink& sink, bool autoDel,
                                               std::string destination, bool move)
    : QXDeleteThreadInterface(sink, autoDel),
      m_destination(withoutTrailingSlash(std::move(destination))),
      m_move(move) {}

bool QXDeleteToFolderThread::placeInto(const QXFileInfo& record, const std::string& folder,
                                       const std::string& name) {
    std::string placed;
    if (!m_move) {
        // m_placed is cleared first so a failed copy never reports the path of an earlier one.
        m_placed.clear();
        if (platform::copyToFreeName(record.nativePath(), folder, name, &m_placed)) {
            // The copy is the file the search saw only when that stayed the same while it
            // was read; otherwise the copy (ours, just made) goes again.
            if (!platform::stillSameFile(record.nativePath(), record.stat())) {
                ::unlink(m_placed.c_str());
                // The copy is removed before this log line, so a changed file never leaves a copy
                // that does not match what the search saw.
                QXLog::Write(
                    L"DeleteThread : The file changed while it was copied; the copy is removed: %s",
                    record.fullPath().c_str());
                m_placed.clear();
                return false;
            }
            notePlaced(m_placed);
            return true;
        }
        errorLine(errno, kStepCopy);
        return false;
    }
    // The move goes through actAside, which hands the lambda the path to move from; moveToFreeName
    // stores the name it used in placed.
    const platform::ActResult result = actAside(record, [&](const std::string& aside) {
        return platform::moveToFreeName(aside, folder, name, &placed);
    });
    // Only kFailed writes an error line; any result other than kDone returns false.
    if (result == platform::ActResult::kFailed) errorLine(errno, kStepMove);
    if (result == platform::ActResult::kDone) notePlaced(placed);
    return result == platform::ActResult::kDone;
}

std::wstring QXDeleteToFolderThread::resultLine(const QXFileInfo& record, bool ok) const {
    if (m_move) return QXDeleteThreadInterface::resultLine(record, ok);
    if (!ok) return record.fullPath() + L" をコピーすることが出来ませんでした";
    // The line names m_placed, which may carry a number when the wanted name was taken.
    return record.fullPath() + L" を " + tovy::fromUtf8(m_placed) + L" にコピーしました";
}

bool QXDeleteFlatThread::ProcessFile(QXFileInfo& record) {
    return placeInto(record, destination(), std::string(record.nativeName()));
}

QXDeleteKeepTreeThread::QXDeleteKeepTreeThread(QXProgressSink& sink, bool autoDel,
                                               std::string destination, bool move,
                                               std::vector<QXTargetPtr> targets)
    : QXDeleteToFolderThread(sink, autoDel, std::move(destination), move),
      m_targets(std::move(targets)) {}

bool QXDeleteKeepTreeThread::ProcessFile(QXFileInfo& record) {
    const int32_t index = record.targetIndex;
    const QXTarget* target =
        index >= 0 && size_t(index) < m_targets.size() ? m_targets[size_t(index)].get() : nullptr;
    std::string folder, name, failedFolder;
    if (target && platform::keepTreeFolder(destination(), record.nativePath(), target->path,
                                           &folder, &name, &failedFolder)) {
        return placeInto(record, folder, name);
    }
    // errno is saved before QXLog::Write, which could change it.
    const int err = errno;
    // A non-empty failedFolder means the mirrored folder could not be made; otherwise the file was
    // not found below its target.
    if (!failedFolder.empty()) {
        QXLog::Write(L"DeleteThread : Could not create the folder: %s",
                     tovy::fromUtf8(failedFolder).c_str());
        errorLine(err, kStepCreateFolder);
    } else {
        QXLog::Write(L"DeleteThread : The file lies below none of the search targets: %s",
                     record.fullPath().c_str());
        errorLine(EINVAL, kStepNoTarget);
    }
    return false;
}

}  // namespace quenrix
