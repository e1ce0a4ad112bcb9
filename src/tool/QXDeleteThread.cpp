#include "tool/QXDeleteThread.h"

#include <cerrno>

#include "core/QXLog.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

constexpr int kStepDelete = 101;

}  // namespace

bool QXDeleteThread::ProcessFile(QXFileInfo& record) {
    // The delete refuses a read-only file; refused before it is taken aside, nothing
    // about the file changes (the checks saw the same permission bits).
    if ((record.stat().attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) {
        errorLine(EACCES, kStepDelete);
        return false;
    }
    const platform::ActResult result =
        actAside(record, [](const std::string& aside) { return platform::deleteFile(aside); });
    if (result == platform::ActResult::kFailed) errorLine(errno, kStepDelete);
    return result == platform::ActResult::kDone;
}

bool QXDeleteRecycleThread::ProcessFile(QXFileInfo& record) {
    std::string why;
    std::string trashedAs;
    const platform::ActResult result = actAside(record, [&](const std::string& aside) {
        return platform::moveToTrashAs(aside, record.nativePath(), &why, &trashedAs);
    });
    if (result == platform::ActResult::kDone) {
        // The entry's info file is info/NAME.trashinfo beside files/NAME.
        notePlaced(trashedAs, platform::trashInfoNameOf(trashedAs));
    }
    if (result != platform::ActResult::kFailed) return result == platform::ActResult::kDone;
    // Taking the file aside can fail before the trash is asked (a folder we cannot write).
    const std::wstring reason = why.empty() ? platform::errorText(errno) : tovy::fromUtf8(why);
    QXLog::Write(L"DeleteRecycleThread : Could not move the file to the trash (%s): %s",
                 reason.c_str(), record.fullPath().c_str());
    return false;
}

}  // namespace quenrix
