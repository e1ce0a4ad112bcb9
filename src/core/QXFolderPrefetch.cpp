#include "core/QXFolderPrefetch.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform/Path.h"

namespace quenrix {

QXFolderListing QXFolderListing::read(const std::string& folder) {
    QXFolderListing out;
    platform::DirReader reader(folder);
    if (!reader.ok()) {
        out.error = reader.error();
        return out;
    }
    out.ok = true;
    // The entries gather in a buffer the thread keeps, and the listing takes them in one
    // allocation of the right size: growing each listing step by step would leave a trail
    // of freed smaller arrays behind every folder.
    thread_local std::vector<std::pair<std::string, platform::FileStat>> gathered;
    gathered.clear();
    std::string name;
    platform::FileStat st;
    while (reader.next(name, st)) gathered.emplace_back(std::move(name), st);
    out.entries.reserve(gathered.size());
    for (auto& entry : gathered) out.entries.push_back(std::move(entry));
    gathered.clear();
    // The buffer of a huge folder is not kept for the rest of the thread's life.
    if (gathered.capacity() > 4096)
        std::vector<std::pair<std::string, platform::FileStat>>().swap(gathered);
    return out;
}

QXFolderPrefetch::QXFolderPrefetch(EnterTest enters) : m_enters(std::move(enters)) {
    try {
        m_reader = std::thread([this] { readerLoop(); });
    } catch (const std::system_error&) {
    }
}

QXFolderPrefetch::~QXFolderPrefetch() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable()) m_reader.join();
}

void QXFolderPrefetch::hint(const std::string& folder) {
    if (!m_reader.joinable()) return;
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_slots.try_emplace(folder).second) return;
        try {
            // Below the ones hinted just before, so the first hinted is read first.
            const size_t below = std::min(m_hintsSinceTake, m_pending.size());
            m_pending.insert(m_pending.end() - ptrdiff_t(below), folder);
            ++m_hintsSinceTake;
        } catch (const std::bad_alloc&) {
            m_slots.erase(folder);
            return;
        }
        if (!readerMayGoLocked()) return;
    } catch (const std::bad_alloc&) {
        return;  // the walk reads the folder itself
    }
    m_changed.notify_all();
}

void QXFolderPrefetch::forget(const std::string& folder) {
    std::lock_guard<std::mutex> guard(m_lock);
    dropTreeLocked(folder);
    m_changed.notify_all();
}

void QXFolderPrefetch::dropTreeLocked(const std::string& folder) {
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        const std::string& path = it->first;
        const bool inside = path.size() > folder.size() && path[folder.size()] == '/' &&
                            path.compare(0, folder.size(), folder) == 0;
        if (path != folder && !inside) {
            ++it;
            continue;
        }
        Slot& slot = it->second;
        if (slot.state == State::kReading) {
            slot.dropped = true;  // the reading thread throws its listing away
            ++it;
            continue;
        }
        if (slot.state == State::kReady) --(slot.far ? m_farWaiting : m_waiting);
        it = m_slots.erase(it);
    }
}

QXFolderListing QXFolderPrefetch::take(const std::string& folder) {
    std::unique_lock<std::mutex> l(m_lock);
    m_hintsSinceTake = 0;
    for (;;) {
        auto it = m_slots.find(folder);
        if (it == m_slots.end()) break;  // never hinted, or the reader could not make it
        Slot& slot = it->second;
        if (slot.state == State::kQueued) {
            m_slots.erase(it);  // its pending entry is skipped later
            break;
        }
        if (slot.state == State::kReady) {
            QXFolderListing out = std::move(slot.listing);
            --(slot.far ? m_farWaiting : m_waiting);
            m_slots.erase(it);
            const bool wake = readerMayGoLocked();
            l.unlock();
            if (wake) m_changed.notify_all();
            return out;
        }
        // While the reader is busy with this folder, the walk reads the one it will need
        // last rather than wait idle.
        if (!readPendingLocked(l, /*far=*/true)) m_changed.wait(l);
    }
    l.unlock();
    QXFolderListing out = QXFolderListing::read(folder);
    if (m_enters && m_reader.joinable()) {
        l.lock();
        queueSubfoldersLocked(folder, out, /*far=*/false);
        const bool wake = readerMayGoLocked();
        l.unlock();
        if (wake) m_changed.notify_all();
    }
    return out;
}

void QXFolderPrefetch::queueSubfoldersLocked(const std::string& folder,
                                             const QXFolderListing& listing, bool far) {
    if (!m_enters) return;
    try {
        std::vector<std::string> subfolders;
        for (const auto& [name, st] : listing.entries) {
            if (!m_enters(st) || !m_queuedIds.insert({st.dev, st.ino}).second) continue;
            std::string path = platform::joinPath(folder, name);
            if (m_slots.try_emplace(path).second) subfolders.push_back(std::move(path));
        }
        // The walk enters them in listing order, each with everything inside it before the
        // next one.
        if (far) {
            for (auto& path : subfolders) m_pending.push_front(std::move(path));
        } else {
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                m_pending.push_back(std::move(*it));
        }
    } catch (const std::bad_alloc&) {
        // Slots without a pending entry stay queued; the walk reads them itself.
    }
}

bool QXFolderPrefetch::readPendingLocked(std::unique_lock<std::mutex>& l, bool far) {
    size_t& waiting = far ? m_farWaiting : m_waiting;
    while (!m_pending.empty() && waiting < kMaxWaiting) {
        std::string folder;
        if (far) {
            folder = std::move(m_pending.front());
            m_pending.pop_front();
        } else {
            folder = std::move(m_pending.back());
            m_pending.pop_back();
        }
        auto it = m_slots.find(folder);
        if (it == m_slots.end() || it->second.state != State::kQueued) continue;
        it->second.state = State::kReading;
        it->second.far = far;
        l.unlock();
        QXFolderListing listing;
        bool made = true;
        try {
            listing = QXFolderListing::read(folder);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        l.lock();
        // Only the thread reading a slot erases it meanwhile.
        it = m_slots.find(folder);
        Slot& slot = it->second;
        if (!made || slot.dropped) {
            m_slots.erase(it);
        } else {
            slot.listing = std::move(listing);
            slot.state = State::kReady;
            ++waiting;
            queueSubfoldersLocked(folder, slot.listing, far);
        }
        m_changed.notify_all();
        return true;
    }
    return false;
}

bool QXFolderPrefetch::readerMayGoLocked() const {
    return !m_pending.empty() && m_waiting < (m_readerResting ? kMaxWaiting / 2 : kMaxWaiting);
}

void QXFolderPrefetch::readerLoop() {
    std::unique_lock<std::mutex> l(m_lock);
    for (;;) {
        m_changed.wait(l, [&] { return m_stop || readerMayGoLocked(); });
        if (m_stop) return;
        m_readerResting = false;
        readPendingLocked(l, /*far=*/false);
        // As far ahead as it may get, the reader rests until the walk has taken half of
        // what waits: waking it for every listing taken costs more than a listing.
        if (m_waiting >= kMaxWaiting) m_readerResting = true;
    }
}

}  // namespace quenrix
