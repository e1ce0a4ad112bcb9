/*
 * Lists the members of an archive file: the rule finds an archiver module for the path, opens it,
 * walks its entries with the module's find-first and find-next functions, and keeps the names of
 * entries that are not folders in m_members. The manager comes from the constructor or, when null,
 * from the shared archive host after its pending archivers are loaded. check returns true when no
 * archiver matches or opening fails, and otherwise true only if at least one member was found.
 */
#include "rule/QXCheckArchiveRule.h"

#include "core/QXLog.h"
#include "rule/QXRuleRegistry.h"
#include "tovy/TovUtf8.h"
#include "tovy/support_archive/Manager.h"

namespace quenrix {

using tovy::support_archive::Archiver;
using tovy::support_archive::IndividualInfo;
using tovy::support_archive::kArcOk;
using tovy::support_archive::kAttrDirectory;
using tovy::support_archive::Manager;

QXCheckArchiveRule::QXCheckArchiveRule(Manager* manager)
    : QXRule(ruleKind(ruletype::kCheckArchive)->priority), m_manager(manager) {}

int32_t QXCheckArchiveRule::typeId() const {
    return ruletype::kCheckArchive;
}

std::wstring QXCheckArchiveRule::kindName() const {
    return ruleKind(typeId())->kindName;
}

std::wstring QXCheckArchiveRule::description() const {
    return std::wstring();
}

bool QXCheckArchiveRule::edit(void*) {
    return true;
}

std::shared_ptr<QXRule> QXCheckArchiveRule::clone() const {
    auto copy = std::make_shared<QXCheckArchiveRule>(m_manager);
    copyBaseTo(*copy);
    return copy;
}

Manager& QXCheckArchiveRule::manager() const {
    if (m_manager) return *m_manager;
    Manager& host = tovy::support_archive::archiveHost();
    host.LoadPendingArchivers();
    return host;
}

bool QXCheckArchiveRule::apply(const QXFileList& files, QXRuleHost& host) {
    return applyEach(files, host, [this](QXFileInfo& file) { return check(file); });
}

bool QXCheckArchiveRule::check(const QXFileInfo& file) {
    const std::wstring path = file.fullPath();
    QXLog::Write(L"%s", path.c_str());
    // Cleared on every call, so m_members holds only the last file's members, and stays empty on
    // the early returns below.
    m_members.clear();

    Manager& host = manager();
    const int index = host.FindArchiver(path);
    if (index < 0) {
        QXLog::Write(kNoArchiverLine);
        return true;
    }
    // The known stat is passed only when its inode is nonzero; otherwise OpenArchiver gets null.
    const platform::FileStat* expected = file.stat().ino != 0 ? &file.stat() : nullptr;
    if (!host.OpenArchiver(index, path, expected)) {
        QXLog::Write(kCannotOpenLine);
        return true;
    }

    Archiver& entry = *host.archiver(index);
    auto findFirst = entry.findFirst();
    auto findNext = entry.findNext();
    auto getAttribute = entry.getAttribute();
    // Zeroed once: a module fills only what it knows, and the name is always ended.
    auto info = std::make_unique<IndividualInfo>();
    // A module without findFirst or findNext yields -1, which ends the walk with no members, so
    // check returns false.
    int result = findFirst ? findFirst(entry.archive, "*", info.get()) : -1;
    while (result == kArcOk) {
        const int attributes = getAttribute ? getAttribute(entry.archive) : 0;
        // Without getAttribute the value is 0, so every entry counts as a file; -1 also counts as
        // a file.
        if (attributes == -1 || (attributes & kAttrDirectory) == 0) {
            info->fileName[sizeof(info->fileName) - 1] = '\0';
            // Member names keep their "/" separators, like every path here; one trailing
            // separator is dropped.
            std::wstring name = tovy::fromUtf8(info->fileName);
            if (!name.empty() && name.back() == L'/') name.pop_back();
            m_members.push_back(std::move(name));
        }
        result = findNext ? findNext(entry.archive, info.get()) : -1;
    }
    // Reached on every path after a successful open, so the archiver is always closed before the
    // result is returned.
    host.CloseArchiver(index);
    return !m_members.empty();
}

}  // namespace quenrix
