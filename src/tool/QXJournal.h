// The journal of action runs: every run that deletes, trashes, overwrites, copies or
// moves files or replaces them by links, from the window or unattended, writes a file of its own,
// $XDG_STATE_HOME/quenrix/journal/RUN.jsonl (default ~/.local/state/...), RUN being the
// run's start in UTC, "20261213-145501-123" (a "-2", "-3"... appended when two runs
// start in the same millisecond). Undo reads only the journal.
//
// The file is JSON Lines, one object a line, written with the file's own bytes:
//   {"journal":1,"run":RUN,"time":T,"mode":N,"op":OP,"destination":PATH}   first line
//   {"seq":S,"event":"intent","time":T,"op":OP,"path":PATH,"kept":PATH,
//    "dev":D,"ino":I,"size":B,"mtime_ns":M,"ctime_ns":C}   before the file is touched
//   {"seq":S,"event":"done","time":T,"to":PATH,"trashinfo":NAME}   after it: "done" or
//   {"seq":S,"event":"failed","time":T}                            "failed"
//   {"seq":S,"event":"restored","time":T}          written by undo for a file put back
// OP is "delete", "trash", "overwrite", "copy", "move", "hardlink", "reflink" or "symlink";
// T is UTC, "2026-12-13T14:55:01Z"; an intent of its own OP than the run's (the files the
// empty-folder removal deletes) says so, and a removed folder's intent carries "folder":1
// (its OP "delete" or "trash"; it goes with the files still in it). "to" is the trash entry
// (its files/ path), the placed copy or move, or the file a link replacement links to;
// "trashinfo" the
// name of the trash entry's info file; "kept" (the group's file that stays) and
// "destination" appear only where they apply. Paths are JSON strings of the path's
// bytes: valid UTF-8 as it is (control characters, '"' and '\' escaped as JSON does), and
// every byte that is not part of valid UTF-8 as the lone surrogate "\udcXX" (XX the byte)
// — the form Python's surrogateescape reads back, so os.fsencode(json.loads(line)["path"])
// gives the exact bytes.
//
// Every line is written whole. The first line and every intent line are synced to the
// disk (fdatasync), with every line before them, before the call returns, so no file is
// touched before its intent is on the disk; an outcome line is synced with the next
// intent line or when the journal closes (one sync a file, not two). A run that ended
// mid-way (killed, a power cut) leaves at most its last file with an intent and no outcome.
//
// A QXJournal object is used by one thread at a time (made on the user-interface thread,
// written by the action worker, closed after the worker ended).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStat.h"

namespace quenrix {

class QXJournal {
public:
    QXJournal() = default;
    ~QXJournal();
    QXJournal(const QXJournal&) = delete;
    QXJournal& operator=(const QXJournal&) = delete;

    // The journal folder, $XDG_STATE_HOME/quenrix/journal.
    static std::string folder();
    // Makes the folder (and its parents) where missing. false with errno set.
    static bool makeFolder();

    // Starts the journal of a run of `mode` (native destination folder for modes 8 to 11):
    // makes the folder, a new file of its own and its first line. false with errno set;
    // a run must not act then.
    bool open(int32_t mode, const std::string& destination = std::string());
    bool isOpen() const { return m_fd >= 0; }
    const std::string& runId() const { return m_runId; }
    const std::string& path() const { return m_path; }

    // The line of intent before the file at `path` (identity `identity`) is touched;
    // `kept` the group's file that stays, or empty. Returns the file's number in the run,
    // 0 when the line could not be written (errno set): the file must not be touched.
    uint64_t intent(const std::string& path, const platform::FileStat& identity,
                    const std::string& kept = std::string());
    // The line of intent before the empty-folder removal deletes or trashes the file or
    // folder (`folder`) at `path`; as intent().
    uint64_t removalIntent(const std::string& path, const platform::FileStat& identity,
                           bool toTrash, bool folder);
    // The outcome of file `seq`: done (with where it went: `to`, and for the trash the
    // info file's name) or failed. false with errno set when the line was not written.
    bool outcome(uint64_t seq, bool done, const std::string& to = std::string(),
                 const std::string& trashInfo = std::string());
    void close();

    // Opens an existing run's file for appending (undo's "restored" lines).
    bool reopen(const std::string& runId);
    // Opens an existing run's file to go on with it: later intents take the numbers after
    // its last (the empty-folder removal that follows an unattended action joins its run,
    // so that one undo takes back both). false with errno set.
    bool resume(const std::string& runId);
    // The run the last open() of this process made, or empty.
    static std::string lastOpenedRun();
    bool restored(uint64_t seq);

    // A JSON string (with its quotes) of the bytes, as described above.
    static std::string jsonString(std::string_view bytes);

private:
    // Writes the line whole; with `sync`, synced to the disk with every line before it.
    bool writeLine(const std::string& line, bool sync = true);
    uint64_t writeIntent(const std::string& path, const platform::FileStat& identity,
                         const std::string& kept, const std::string& op, bool folder);

    int m_fd = -1;
    std::string m_runId;
    std::string m_path;
    std::string m_op;
    uint64_t m_next = 1;
    bool m_unsynced = false;  // a line written since the last sync
};

// One file of a run as its journal lines tell it.
struct QXJournalEntry {
    uint64_t seq = 0;
    std::string op;
    std::string path;
    std::string kept;
    platform::FileStat identity;  // dev, ino, size, writeNs, changeNs
    bool folder = false;          // a folder the empty-folder removal took away
    enum State { kIntent, kDone, kFailed } state = kIntent;
    std::string to;
    std::string trashInfo;
    bool restored = false;
};

// A run read back from its journal file.
struct QXJournalRun {
    std::string id;
    std::string path;
    std::string time;  // the first line's "time"
    int32_t mode = 0;
    std::string op;
    std::string destination;
    std::vector<QXJournalEntry> entries;  // by seq

    size_t count(QXJournalEntry::State state) const;
    size_t restoredCount() const;
};

// Reads a journal file; lines that cannot be read (a line cut by a crash, foreign text)
// are skipped. false when the file cannot be opened or its first line is no journal's.
bool readJournal(const std::string& path, QXJournalRun* run);

// The runs in the journal folder, oldest first (their ids sort by start time).
std::vector<QXJournalRun> listJournalRuns();

// One flat JSON object of string and integer values, strings as bytes (the "\udcXX"
// escapes turned back into their bytes), integers as their text. false on anything else,
// so arbitrary bytes are refused, never misread.
bool parseJournalLine(std::string_view line, std::map<std::string, std::string>* fields);

}  // namespace quenrix
