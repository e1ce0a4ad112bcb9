// Reads folder listings ahead of the search's walk on a thread of its own. The walk stays
// the only one that decides anything: it names the folders it is going to enter (hint),
// and asks for each listing when it gets there (take). Given a test of which subfolders
// the walk enters, the reader also goes on into the subfolders of what it has read, by
// itself, in the order the walk will come (each folder's subfolders right after it, depth
// first), so it stays ahead of the walk across the whole tree.
//
// A listing already read is handed over. One being read is waited for, the walk reading
// meanwhile the folder it will need last, so both threads list folders and neither waits
// for the other. One not started yet is read by the asking thread itself, so no folder is
// read twice and the walk never waits for work that has not begun. The listings are the
// same as a DirReader on the folder gives (no final symbolic link followed, entries that
// cannot be stat'ed left out), and their order is kept. A folder reached again under
// another path (a bind mount) is read ahead once only.
//
// Thread-safe: hint, take and forget are called by the walking thread; the reader
// thread lives as long as the object.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FileStat.h"

namespace quenrix {

struct QXFolderListing {
    bool ok = false;  // the folder could be opened
    int error = 0;    // errno of the failed open
    std::vector<std::pair<std::string, platform::FileStat>> entries;

    // Reads the folder now, on the calling thread.
    static QXFolderListing read(const std::string& folder);
};

class QXFolderPrefetch {
public:
    // At most this many listings read ahead by the reader wait, not taken yet, before it
    // pauses until half of them are taken; as many again may wait that the walk read ahead
    // while it waited.
    static constexpr size_t kMaxWaiting = 64;

    // Whether the walk enters a subfolder with this stat, met in a listing (called on
    // either thread, so it may only read what stays the same during the walk).
    using EnterTest = std::function<bool(const platform::FileStat&)>;

    // Starts the reader thread; when it cannot be started every take reads itself.
    // Without a test only hinted folders are read ahead.
    explicit QXFolderPrefetch(EnterTest enters = nullptr);
    // Stops the reader (a listing being read is finished first) and drops the rest.
    ~QXFolderPrefetch();
    QXFolderPrefetch(const QXFolderPrefetch&) = delete;
    QXFolderPrefetch& operator=(const QXFolderPrefetch&) = delete;

    // The walk will enter this folder later: after the folders hinted since the last take,
    // and before any it was going to enter next until now.
    void hint(const std::string& folder);
    // The folder's listing, now.
    QXFolderListing take(const std::string& folder);
    // The walk will not enter a hinted folder after all, nor anything inside it.
    void forget(const std::string& folder);

private:
    enum class State { kQueued, kReading, kReady };
    struct Slot {
        State state = State::kQueued;
        bool dropped = false;  // forgotten while being read
        bool far = false;      // read by the walk, ahead of the reader
        QXFolderListing listing;
    };
    void readerLoop();
    // Whether the reader has a folder to read and may read it now.
    bool readerMayGoLocked() const;
    // Reads the next folder the walk will need (the last it will need, when far), unlocking
    // meanwhile; false when none may be read now.
    bool readPendingLocked(std::unique_lock<std::mutex>& l, bool far);
    // Queues the subfolders of a folder just read that the walk will enter, right after
    // the folder's place in the walk's order: next (near) or after everything (far).
    void queueSubfoldersLocked(const std::string& folder, const QXFolderListing& listing, bool far);
    // Drops the slots of the folder and of everything under it.
    void dropTreeLocked(const std::string& folder);

    EnterTest m_enters;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Folders to read, the one the walk needs next at the back and the one it needs last at
    // the front; entries taken or dropped meanwhile are skipped.
    std::deque<std::string> m_pending;
    size_t m_hintsSinceTake = 0;
    std::unordered_map<std::string, Slot> m_slots;
    std::set<std::pair<uint64_t, uint64_t>> m_queuedIds;  // device and inode
    size_t m_waiting = 0;                                 // ready slots read by the reader
    size_t m_farWaiting = 0;                              // ready slots read ahead by the walk
    bool m_readerResting = false;  // waits until half the slots it read are taken
    bool m_stop = false;
    std::thread m_reader;
};

}  // namespace quenrix
