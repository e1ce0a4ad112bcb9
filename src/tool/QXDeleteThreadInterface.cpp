/*
 * Holds the run loop and the checks shared by every action worker. run counts the ticked records,
 * builds the map of kept group members, then takes each ticked record in list order. For each one
 * it asks mayTouch, writes the journal intent, calls the mode's ProcessFile, writes the outcome,
 * and reports a line and the progress. mayTouch leaves the record's current identity in
 * m_identity, which the journal intent and actAside then use, so it must come first. m_ownChanges
 * records change times this run caused itself, so matchesRecord still accepts a file the run
 * changed.
 */
#include "tool/QXDeleteThreadInterface.h"

#include <cerrno>

#include "core/QXLog.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "tool/QXJournal.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Step numbers written after the error text: 106 when a file taken aside could not get its name
// back, 107 when the journal could not be written.
constexpr int kStepPutBack = 106;
constexpr int kStepJournal = 107;

}  // namespace

bool inActionGroup(const QXFileInfo& file) {
    return file.hasFlag(QXFileInfo::kInGroup | QXFileInfo::kSimilarWork1);
}

QXDeleteThreadInterface::QXDeleteThreadInterface(QXProgressSink& sink, bool autoDel)
    : m_sink(sink), m_autoDel(autoDel) {}

QXDeleteThreadInterface::~QXDeleteThreadInterface() = default;

// Logs the text for `err` with the source and step, then marks the run as having an error.
void QXDeleteThreadInterface::errorLine(int err, int step) {
    QXLog::Write(L"%s (%s,%d)", platform::errorText(err).c_str(), kLogSource, step);
    raiseError();
}

// The first pass collects reference members and the second the others. Each group's list therefore
// starts with its reference files, in list order. Example: unticked a, then unticked reference b,
// in group 4, gives [b, a].
QXKeptMembers untickedGroupMembers(const QXFileList& files) {
    QXKeptMembers kept;
    for (const bool reference : {true, false}) {
        for (const auto& file : files) {
            if (file && inActionGroup(*file) && !file->hasFlag(QXFileInfo::kCheck) &&
                file->hasFlag(QXFileInfo::kReference) == reference) {
                kept[file->groupNumber].push_back(file.get());
            }
        }
    }
    return kept;
}

void QXDeleteThreadInterface::collectKeptMembers() {
    m_kept.clear();
    // For a mode that keeps its files the map stays empty.
    if (removesFile()) m_kept = untickedGroupMembers(m_records);
}

// The saved identity is tried first. If it fails and this run changed the same device and inode,
// the check is repeated with the change time it recorded. `identity` holds the values of the last
// check.
bool QXDeleteThreadInterface::matchesRecord(const QXFileInfo& record,
                                            platform::FileStat* identity) const {
    *identity = record.stat();
    if (platform::stillSameFile(record.nativePath(), *identity)) return true;
    auto own = m_ownChanges.find({identity->dev, identity->ino});
    if (own == m_ownChanges.end()) return false;
    identity->changeNs = own->second;
    return platform::stillSameFile(record.nativePath(), *identity);
}

// Reference files are refused before the identity check. A removing action on a grouped file also
// needs an unticked member of its group still unchanged. A group missing from m_kept has no
// unticked member at all.
bool QXDeleteThreadInterface::mayTouch(const QXFileInfo& record) {
    if (record.hasFlag(QXFileInfo::kReference)) {
        QXLog::Write(L"DeleteThread : 参照フォルダのファイルは処理しません: %s",
                     record.fullPath().c_str());
        return false;
    }
    if (!matchesRecord(record, &m_identity)) {
        QXLog::Write(L"DeleteThread : The file has changed since the search and is left alone: %s",
                     record.fullPath().c_str());
        return false;
    }
    if (!removesFile() || !inActionGroup(record)) return true;
    if (m_kept.find(record.groupNumber) == m_kept.end()) {
        return true;  // the user ticked the whole group
    }
    platform::FileStat keptIdentity;
    if (unchangedKept(record, &keptIdentity)) return true;
    QXLog::Write(
        L"DeleteThread : No unticked file of its group is left unchanged, so the file is left "
        L"alone: %s",
        record.fullPath().c_str());
    return false;
}

// Returns the first member in m_kept order that still matches, so an unchanged reference file
// wins. Otherwise it returns null.
const QXFileInfo* QXDeleteThreadInterface::unchangedKept(const QXFileInfo& record,
                                                         platform::FileStat* identity) const {
    if (!inActionGroup(record)) return nullptr;
    auto kept = m_kept.find(record.groupNumber);
    if (kept == m_kept.end()) return nullptr;
    for (const QXFileInfo* member : kept->second) {
        if (matchesRecord(*member, identity)) return member;
    }
    return nullptr;
}

// Returns the first listed member without checking it still matches, or an empty string. The value
// only goes into the journal intent.
std::string QXDeleteThreadInterface::keptPath(const QXFileInfo& record) const {
    if (!inActionGroup(record)) return std::string();
    auto kept = m_kept.find(record.groupNumber);
    if (kept == m_kept.end() || kept->second.empty()) return std::string();
    return kept->second.front()->nativePath();
}

// Runs `act` through actOnSameFile with the identity mayTouch stored. errno is saved right after
// the call and put back before returning, so a caller's errorLine(errno) reports the file
// operation, not the logging.
platform::ActResult QXDeleteThreadInterface::actAside(const QXFileInfo& record,
                                                      const platform::AsideAct& act) {
    platform::ActReport report;
    const platform::ActResult result =
        platform::actOnSameFile(record.nativePath(), m_identity, act, &report);
    const int err = errno;
    if (report.changeNs != 0) m_ownChanges[{m_identity.dev, m_identity.ino}] = report.changeNs;
    switch (result) {
        case platform::ActResult::kChanged:
            QXLog::Write(
                L"DeleteThread : The file has changed since the search and is left alone: %s",
                record.fullPath().c_str());
            break;
        case platform::ActResult::kNotRestored:
            QXLog::Write(
                L"DeleteThread : Could not put the file back under its name; it is kept as %s: %s",
                tovy::fromUtf8(report.aside).c_str(), record.fullPath().c_str());
            errorLine(err, kStepPutBack);
            break;
        default:
            break;
    }
    errno = err;
    return result;
}

std::wstring QXDeleteThreadInterface::resultLine(const QXFileInfo& record, bool ok) const {
    return record.fullPath() + (ok ? L" を削除しました" : L" を削除することが出来ませんでした");
}

uint32_t QXDeleteThreadInterface::run() {
    m_current.store(0);
    // The division below runs only in the branch for a ticked record, so `ticked` is at least one
    // there.
    size_t ticked = 0;
    for (const auto& file : m_records) {
        if (file && file->hasFlag(QXFileInfo::kCheck)) ++ticked;
    }
    collectKeptMembers();
    // Cleared on each run, so change times from an earlier run cannot make a changed file match.
    m_ownChanges.clear();

    m_sink.appendLine(L"処理を開始します...");
    m_sink.setOverall(0, std::wstring());
    QXLog::Write(L"削除を開始します");

    uint64_t total = 0;
    uint64_t posted = 0;
    bool journalLost = false;
    for (size_t i = 0; i < m_records.size(); ++i) {
        QXFileInfo* file = m_records[i].get();
        if (file && file->hasFlag(QXFileInfo::kCheck)) {
            m_current.store(i);
            bool ok = false;
            if (mayTouch(*file)) {
                uint64_t seq = 0;
                if (m_journal) {
                    // A sequence of 0 means the intent was not written, and the file is then left
                    // untouched.
                    seq = m_journal->intent(file->nativePath(), m_identity, keptPath(*file));
                    journalLost = seq == 0;
                }
                if (!journalLost) {
                    // Cleared so that the outcome carries only what this file's ProcessFile noted.
                    m_placed.clear();
                    m_trashInfo.clear();
                    ok = ProcessFile(*file);
                    if (m_journal && !m_journal->outcome(seq, ok, m_placed, m_trashInfo)) {
                        journalLost = true;
                    }
                }
                if (journalLost) {
                    const int err = errno;
                    QXLog::Write(L"DeleteThread : 記録ファイルに書き込めません: %s",
                                 tovy::fromUtf8(m_journal->path()).c_str());
                    errorLine(err, kStepJournal);
                }
            }
            if (ok) file->addFlags(QXFileInfo::kDone);
            const std::wstring line = resultLine(*file, ok);
            if (!m_autoDel) m_sink.appendLine(line);
            QXLog::Write(L"%s", line.c_str());
            // Progress counts in hundredths per file. Example: 3 ticked records post 33, 66 and
            // 100, and a value is sent only when it rises.
            total += 100;
            const uint64_t percent = total / ticked;
            if (percent > posted) {
                posted = percent;
                m_sink.setOverall(int(percent), std::wstring());
            }
        }
        // Checked after every record, ticked or not. A lost journal ends the run after the current
        // file's line has been written.
        if (cancelRequested() || journalLost) {
            m_sink.appendLine(L"処理を中断しました");
            QXLog::Write(L"処理を中断しました");
            break;
        }
    }
    m_sink.appendLine(L"処理を終了します");
    QXLog::Write(L"処理を終了します");
    m_sink.finished();
    return 0;
}

// Declared noexcept so it can report a failed run without throwing. It logs `what`, writes the
// interruption line, raises the error and calls finished so the progress side sees an end.
void QXDeleteThreadInterface::runFailed(const char* what) noexcept {
    QXLog::Write(L"DeleteThread : %s", tovy::fromUtf8(what).c_str());
    m_sink.appendLine(L"処理を中断しました");
    QXLog::Write(L"処理を中断しました");
    raiseError();
    m_sink.finished();
}

}  // namespace quenrix
