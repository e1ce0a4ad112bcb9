#include "rule/QXDuplicateFinder.h"

#include "digest/QXCacheServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/QXFileExtras.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "rule/QXRule.h"

namespace quenrix {

namespace {

int64_t nsOf(const struct timespec& ts) {
    return int64_t(ts.tv_sec) * 1000000000 + int64_t(ts.tv_nsec);
}

// How many files the exact method keeps open at once; the others are opened again for
// every chunk.
size_t openFileBudget() {
    struct rlimit rl;
    size_t limit = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = size_t(rl.rlim_cur);
    return std::clamp<size_t>(limit / 4, 8, 256);
}

// How many threads (the calling one among them) read ahead at the least where files must
// be read.
constexpr unsigned kReadersInFlight = 4;
// How many read once the reads are seen waiting for the disk, in that many sets: a disk
// that is not in the page cache answers many small requests at once nearly as fast as
// one, and a thread that waits for it takes no processor. Files in memory are read by
// the first ones alone, which the processors keep busy.
constexpr unsigned kDiskReaders = 16;
constexpr unsigned kSetsFromDisk = 4;
// Of those that join, how many take the sets of large files first, from the end of the
// sets, and the file size from which they do: the disk streams those in large requests
// beside the many small ones, instead of after them.
constexpr unsigned kLargeFirstReaders = 2;
constexpr uint64_t kLargeFrom = 1 << 20;

// The first chunk of the exact method, and the file size from which its chunks are read
// ahead of their turn.
constexpr size_t kSmallChunk = 4096;
constexpr uint64_t kPrefetchFrom = 64 * 1024;

// One file of the exact method.
struct Stream {
    QXFileInfo* info = nullptr;
    size_t index = 0;  // in the records of classify
    int fd = -1;       // kept open, or -1 when opened for each chunk
    std::vector<unsigned char> chunk;
    size_t got = 0;
    bool ok = true;

    ~Stream() { closeFd(); }
    void closeFd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::vector<unsigned char>().swap(chunk);
    }
    // Tells the kernel how the next chunk will be read: the first small chunk of a larger
    // file alone (the read-ahead of a file opened for reading whole, several MiB on some
    // disks, would mostly be wasted on files that differ early), a later one in order.
    static void advise(int use, uint64_t offset, size_t len, uint64_t size) {
        if (size <= len) return;
        ::posix_fadvise(
            use, 0, 0,
            offset == 0 && len <= kSmallChunk ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    }
    // Starts reading the chunk in the background, so that the reads of a part's members are
    // in flight together; only for files large enough that a wait on the disk outweighs
    // the call.
    void prefetch(uint64_t offset, size_t len, uint64_t size) const {
        if (fd < 0 || size < kPrefetchFrom) return;
        advise(fd, offset, len, size);
        ::posix_fadvise(fd, off_t(offset), off_t(len), POSIX_FADV_WILLNEED);
    }
    // Reads len bytes at offset into chunk; false when the file fails or is shorter.
    bool read(uint64_t offset, size_t len) {
        try {
            chunk.resize(len);
        } catch (const std::bad_alloc&) {
            return false;
        }
        int use = fd;
        if (use < 0) use = OpenRecordedFile(*info);
        if (use < 0) return false;
        if (use != fd || info->size() < kPrefetchFrom) advise(use, offset, len, info->size());
        const ssize_t n = ReadContentAt(use, chunk.data(), len, offset);
        if (use != fd) ::close(use);
        got = n < 0 ? 0 : size_t(n);
        return n == ssize_t(len);
    }
    // After the last chunk: the end follows at the recorded size, and the file did not
    // change while it was read.
    bool endsHere(uint64_t size) {
        int use = fd;
        if (use < 0) use = OpenRecordedFile(*info);
        if (use < 0) return false;
        unsigned char probe;
        bool good = ReadContentAt(use, &probe, 1, size) == 0;
        struct stat now;
        good = good && ::fstat(use, &now) == 0 && uint64_t(now.st_size) == size &&
               nsOf(now.st_mtim) == info->stat().writeNs;
        if (use != fd) ::close(use);
        return good;
    }
};

// The chunk length of step `step` for a part of `members` files: small first, so that
// files differing early are set apart cheaply, then larger, within a memory budget.
size_t chunkLength(int step, size_t members) {
    if (step == 0) return kSmallChunk;
    if (step == 1) return 64 * 1024;
    const size_t budget = size_t(64) << 20;
    return std::clamp<size_t>(budget / std::max<size_t>(members, 1), 4096, size_t(1) << 20);
}

// The classes of the exact method (see classify): reads all files of the set once, side by
// side, chunk by chunk, splitting the set wherever the chunks differ, with at most
// `budget` files kept open. runEach reads the members' chunks of one step; false when
// cancelled() said so.
bool exactClasses(const std::vector<QXFileInfo*>& records, std::vector<int64_t>& classes,
                  size_t budget, const std::function<bool()>& cancelled,
                  const QXParallelFor& runEach) {
    classes.assign(records.size(), -1);
    const size_t n = records.size();
    if (n < 2) return true;
    const uint64_t size = records[0]->size();
    std::vector<Stream> streams(n);
    std::vector<size_t> first;
    for (size_t i = 0; i < n; ++i) {
        Stream& s = streams[i];
        s.info = records[i];
        s.index = i;
        if (!records[i]->stat().isRegular()) continue;  // never read
        if (budget > 0) {
            s.fd = OpenRecordedFile(*records[i]);
            if (s.fd < 0) continue;  // unreadable, or no longer the recorded file
            --budget;
        }
        first.push_back(i);
    }

    struct Part {
        std::vector<size_t> members;
        uint64_t offset;
        int step;
    };
    std::vector<Part> work;
    if (first.size() >= 2) work.push_back({std::move(first), 0, 0});
    int64_t nextClass = 0;
    while (!work.empty()) {
        Part part = std::move(work.back());
        work.pop_back();
        while (part.members.size() >= 2 && part.offset < size) {
            if (cancelled()) return false;
            const size_t len = size_t(std::min<uint64_t>(
                chunkLength(part.step, part.members.size()), size - part.offset));
            for (size_t m : part.members) streams[m].prefetch(part.offset, len, size);
            runEach(part.members.size(), [&](size_t j) {
                Stream& s = streams[part.members[j]];
                s.ok = s.read(part.offset, len);
            });
            // Split the part by the chunks' contents, keeping the members' order.
            std::unordered_map<uint64_t, std::vector<std::vector<size_t>>> byHash;
            std::vector<std::vector<size_t>*> order;
            for (size_t m : part.members) {
                Stream& s = streams[m];
                if (!s.ok) {
                    s.closeFd();
                    continue;
                }
                auto& lists = byHash[XXH3_64bits(s.chunk.data(), len)];
                bool placed = false;
                for (auto& list : lists) {
                    if (std::memcmp(streams[list.front()].chunk.data(), s.chunk.data(), len) == 0) {
                        list.push_back(m);
                        placed = true;
                        break;
                    }
                }
                if (!placed) lists.push_back({m});
            }
            for (auto& [hash, lists] : byHash)
                for (auto& list : lists) order.push_back(&list);
            std::sort(order.begin(), order.end(),
                      [](const auto* a, const auto* b) { return a->front() < b->front(); });
            const uint64_t offset = part.offset + len;
            const int step = part.step + 1;
            std::vector<size_t> current;
            for (auto* list : order) {
                if (list->size() < 2) {
                    streams[list->front()].closeFd();
                } else if (current.empty()) {
                    current = std::move(*list);
                } else {
                    work.push_back({std::move(*list), offset, step});
                }
            }
            part = {std::move(current), offset, step};
        }
        if (part.members.size() < 2) continue;
        std::vector<size_t> whole;
        for (size_t m : part.members) {
            if (streams[m].endsHere(size)) whole.push_back(m);
            streams[m].closeFd();
        }
        if (whole.size() < 2) continue;
        for (size_t m : whole) classes[m] = nextClass;
        ++nextClass;
    }
    return true;
}

// The files of one set, each opened once for all its reads, at most `budget` at a time;
// the others are opened for each read.
class SetFiles {
public:
    SetFiles(size_t count, size_t budget) : m_fds(count, kClosed), m_budget(budget) {}
    ~SetFiles() {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    SetFiles(const SetFiles&) = delete;
    SetFiles& operator=(const SetFiles&) = delete;

    // read(fd) with a descriptor of member i, the record info; false when the file cannot
    // be opened (as the recorded one), else what read gave.
    template <class Read>
    bool read(size_t i, const QXFileInfo& info, Read&& read) {
        int& fd = m_fds[i];
        if (fd < 0 && m_open < m_budget) {
            fd = OpenRecordedFile(info);
            if (fd >= 0) {
                ++m_open;
            } else if (errno == EMFILE || errno == ENFILE) {
                m_budget = m_open;  // no more kept open
            }
        }
        if (fd >= 0) return read(fd);
        platform::UniqueFd once(OpenRecordedFile(info));
        return once.ok() && read(once.get());
    }
    // Closes every member's file but those of `still`, which are read again.
    void keepOnly(const std::vector<size_t>& still) {
        std::vector<uint8_t> keep(m_fds.size(), 0);
        for (size_t i : still) keep[i] = 1;
        for (size_t i = 0; i < m_fds.size(); ++i)
            if (!keep[i]) close(i);
    }
    void close(size_t i) {
        if (m_fds[i] >= 0) {
            ::close(m_fds[i]);
            --m_open;
        }
        m_fds[i] = kClosed;
    }

private:
    static constexpr int kClosed = -1;
    std::vector<int> m_fds;  // by member
    size_t m_budget;
    size_t m_open = 0;
};

// Whether the files of a set of this size that share their prefix hash are told apart by
// their tail hashes too before any is read in full: where the two reads do not overlap.
bool tailApplies(uint64_t size) {
    return size > 2 * uint64_t(QXDuplicateFinder::kPrefixBytes);
}

// Calls keep(j) for each j below `pending`, in order, whose file is readable and shares its
// prefix hash with another readable one of the probed files (prefix and readable hold one
// entry per probed file, the pending ones first). sorted is scratch space.
template <class Keep>
void keepSharedPrefixes(const std::vector<uint64_t>& prefix, const std::vector<uint8_t>& readable,
                        size_t pending, std::vector<uint64_t>& sorted, Keep&& keep) {
    sorted.clear();
    for (size_t j = 0; j < prefix.size(); ++j)
        if (readable[j]) sorted.push_back(prefix[j]);
    std::sort(sorted.begin(), sorted.end());
    for (size_t j = 0; j < pending; ++j) {
        if (!readable[j]) continue;
        const auto [low, high] = std::equal_range(sorted.begin(), sorted.end(), prefix[j]);
        if (high - low > 1) keep(j);
    }
}

// Numbers the distinct keys in the order they first come: classes[i] becomes the number
// of keyOf(i), or stays as it is when keyOf(i) is empty (nothing to compare). The small
// sets most searches are made of are compared directly, larger ones through a map.
template <class KeyOf>
void classesByKey(size_t n, KeyOf&& keyOf, std::vector<int64_t>& classes) {
    constexpr size_t kDirect = 16;
    std::unordered_map<std::string_view, int64_t> ids;
    std::string_view direct[kDirect];
    size_t seen = 0;
    int64_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view key = keyOf(i);
        if (key.empty()) continue;
        if (n <= kDirect) {
            size_t j = 0;
            while (j < seen && direct[j] != key) ++j;
            if (j == seen) direct[seen++] = key;
            classes[i] = int64_t(j);
            continue;
        }
        auto [it, added] = ids.try_emplace(key, next);
        if (added) ++next;
        classes[i] = it->second;
    }
}

// The key a record with a known digest is compared by: its digest's stored form, which
// also becomes its comparison text; empty when it has none (unreadable: equals nothing).
// Equal stored forms are equal texts, and they stay put while other records change.
std::string_view digestKey(QXFileInfo& info, QXDigestKind kind) {
    return CompareByDigest(info, kind);
}

}  // namespace

// ---- pool

QXWorkerPool::QXWorkerPool(unsigned threads) : m_wanted(threads) {}

QXWorkerPool::~QXWorkerPool() {
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

unsigned QXWorkerPool::defaultThreads() {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return std::min(4u, hw) - 1;
}

void QXWorkerPool::drain() {
    for (;;) {
        size_t i;
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (m_next >= m_count) return;
            i = m_next++;
        }
        try {
            (*m_task)(i);
        } catch (...) {
            // The run ends: nothing more is handed out, and run() throws it again.
            std::lock_guard<std::mutex> l(m_lock);
            if (!m_failure) m_failure = std::current_exception();
            m_next = m_count;
        }
    }
}

void QXWorkerPool::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_wake.wait(l, [&] { return m_stop || m_generation != seen; });
            if (m_stop) return;
            seen = m_generation;
        }
        drain();
        {
            std::lock_guard<std::mutex> l(m_lock);
            ++m_finished;
        }
        m_done.notify_all();
    }
}

void QXWorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    if (count == 1 || m_wanted == 0) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    m_failure = nullptr;
    if (m_threads.empty()) {
        try {
            for (unsigned t = 0; t < m_wanted; ++t)
                m_threads.emplace_back([this] { workerLoop(); });
        } catch (const std::exception&) {
            // Fewer threads than wanted; the caller does the rest.
        }
    }
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_task = &task;
        m_count = count;
        m_next = 0;
        m_finished = 0;
        ++m_generation;
    }
    m_wake.notify_all();
    drain();
    std::unique_lock<std::mutex> l(m_lock);
    m_done.wait(l, [&] { return m_finished == m_threads.size(); });
    m_task = nullptr;
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr)) {
        l.unlock();
        std::rethrow_exception(failure);
    }
}

// ---- methods

QXCacheWindow::QXCacheWindow(const QXMatchMethod& method, const QXFileList& files,
                             QXCacheServer* cache) {
    if (!cache || method.key != QXMatchMethod::kDigest || files.empty()) return;
    // The longest folder prefix all the paths share (the names hold no "/").
    std::string_view common = files.front()->nativeFolder();
    for (const auto& file : files) {
        const std::string_view path = file->nativeFolder();
        // Most paths start with the whole prefix found so far: one comparison of memory.
        if (path.substr(0, common.size()) == common) continue;
        size_t i = 0;
        while (i < common.size() && i < path.size() && common[i] == path[i]) ++i;
        common = common.substr(0, i);
    }
    const size_t slash = common.rfind('/');
    common = slash == std::string_view::npos ? std::string_view() : common.substr(0, slash + 1);
    m_cache = cache;
    m_cache->beginBatch();
    m_cache->preload(cacheTagsOf(method), common);
}

std::vector<std::string> cacheTagsOf(const QXMatchMethod& method) {
    if (method.key != QXMatchMethod::kDigest) return {};
    return {digestCacheTag(method.digest), prefixCacheTag(QXDuplicateFinder::kPrefixBytes)};
}

QXCacheWindow::~QXCacheWindow() {
    if (m_cache) m_cache->endBatch();
}

QXMatchMethod duplicateMethod(int32_t algorithm) {
    switch (algorithm) {
        case 0:
            return {QXMatchMethod::kExact};
        case 1:
            return {QXMatchMethod::kDigest, QXDigestKind::kCrc32};
        case 2:
            return {QXMatchMethod::kDigest, QXDigestKind::kMd5};
        case 3:
            return {QXMatchMethod::kNameAndSize};
        case 4:
            return {QXMatchMethod::kDigest, QXDigestKind::kSha1};
        case 5:
            return {QXMatchMethod::kDigest, QXDigestKind::kSha256};
        case 6:
            return {QXMatchMethod::kDigest, QXDigestKind::kSha512};
        case 7:
            return {QXMatchMethod::kName};
        case 8:
            return {QXMatchMethod::kStem};
        case 9:
            return {QXMatchMethod::kSize};
        case 10:
            return {QXMatchMethod::kDigest, QXDigestKind::kXxh64};
        default:
            return {QXMatchMethod::kNone};
    }
}

QXMatchMethod sameFileMethod(int32_t algorithm) {
    if (algorithm == 9) return duplicateMethod(10);
    if (algorithm >= 0 && algorithm <= 8) return duplicateMethod(algorithm);
    return {QXMatchMethod::kNone};
}

std::wstring nameKey(const QXFileInfo& info, bool stem) {
    std::wstring name = platform::toLower(info.fileName());
    if (stem) {
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) name.resize(dot);
    }
    return name;
}

std::vector<size_t> sortedBySize(const QXFileList& files) {
    // Sorting the sizes beside the positions reads each record once; the position breaks
    // ties, so equal sizes keep their input order.
    std::vector<std::pair<uint64_t, size_t>> keyed(files.size());
    for (size_t i = 0; i < keyed.size(); ++i) keyed[i] = {files[i]->size(), i};
    stableSortByKey(keyed, [](const auto& k) { return k.first; });
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;
    return order;
}

// ---- finder

QXDuplicateFinder::QXDuplicateFinder(QXMatchMethod method, QXRuleHost& host)
    : m_method(method), m_host(host), m_pool(QXWorkerPool::defaultThreads()) {}

// ---- read-ahead

struct QXDuplicateFinder::ReadAhead {
    // A record of a set as the calling thread saw it before the reading began; the
    // reading threads look at nothing else of the records but their paths and states.
    struct Member {
        QXFileInfo* record = nullptr;
        uint8_t state = 0;         // 0: never read, 1: digest known, 2: to be digested
        bool prefixKnown = false;  // prefixOk and prefix hold the answer already
        bool prefixOk = false;
        bool digestAsked = false;  // the cache was asked for its digest already
        uint64_t prefix = 0;
    };
    // A member's marks, a byte each: its state in the low bits, then the answers.
    static constexpr uint8_t kStateBits = 3, kPrefixKnown = 4, kPrefixOk = 8, kDigestAsked = 16;
    // What was read of one member.
    struct Result {
        uint32_t member = 0;
        bool prefixRead = false;
        bool prefixOk = false;
        uint64_t prefix = 0;
        bool tailRead = false;
        bool tailOk = false;
        uint64_t tail = 0;
        bool digestMade = false;
        std::string digest;  // empty when the file could not be read in full
    };
    // A search names every file it compares in some set: each member takes its record's
    // pointer and a byte of marks, and a prefix hash only where one is known beforehand.
    struct Set {
        std::vector<QXFileInfo*> records;
        std::vector<uint8_t> marks;      // the digest methods' (see kStateBits)
        std::vector<uint64_t> prefixes;  // the known prefix hashes; empty when none is known
        size_t size() const { return records.size(); }
        Member member(size_t i) const {
            const uint8_t m = i < marks.size() ? marks[i] : 0;
            return {records[i],
                    uint8_t(m & kStateBits),
                    (m & kPrefixKnown) != 0,
                    (m & kPrefixOk) != 0,
                    (m & kDigestAsked) != 0,
                    i < prefixes.size() ? prefixes[i] : 0};
        }
        // Frees the members once the set is taken.
        void release() {
            std::vector<QXFileInfo*>().swap(records);
            std::vector<uint8_t>().swap(marks);
            std::vector<uint64_t>().swap(prefixes);
        }
        std::vector<Result> results;  // the digest method's
        // The classes, when classified is set: the exact method's; a digest method's when
        // no digest had to be read for them.
        std::vector<int64_t> classes;
        bool classified = false;
    };
    QXDigestKind kind;
    bool exact = false;                // the exact method: each set is classified here
    bool cached = false;               // the search has a cache
    std::atomic<size_t> openFiles{0};  // how many files each reading thread may keep open
    // More threads may join once setsFromDisk sets were read from the disk; only the
    // calling thread starts threads.
    bool growable = false;
    std::atomic<unsigned> setsFromDisk{0};
    QXRuleHost* host;
    std::vector<Set> sets;
    size_t members = 0;  // of all sets
    std::unique_ptr<std::atomic<bool>[]> done;
    // The sets from front to back are not handed out yet: those before front were taken
    // in order, those from back on (of large files) out of order.
    std::mutex claiming;
    size_t front = 0, back = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> waiting{false};
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    size_t taken = 0;  // sets given to classify so far

    ~ReadAhead() { halt(); }

    void halt() {
        stop = true;
        for (auto& t : threads) t.join();
        threads.clear();
    }

    // True once the finder goes or the search is cancelled.
    bool stopped() const { return stop || host->cancelled(); }

    // The exact method's classes of the set, its members' chunks read one after another.
    void classify(Set& set) {
        set.classified = exactClasses(
            set.records, set.classes, openFiles.load(), [this] { return stopped(); },
            [](size_t count, const std::function<void(size_t)>& task) {
                for (size_t i = 0; i < count; ++i) task(i);
            });
    }

    // Reads what classifyDigests would read of the set, in the same steps. When nothing
    // but prefix hashes had to be read and every digest left unknown was asked of the
    // cache already, classifyDigests could read or find nothing more: the set is then
    // classified here too, as it would classify it.
    void read(Set& set) {
        if (exact) {
            classify(set);
            return;
        }
        if (!readDigests(set) || stopped()) return;
        for (size_t i = 0; i < set.size(); ++i) {
            const Member m = set.member(i);
            if (m.state == 2 && cached && !m.digestAsked) return;
        }
        // Each known digest lies two pointers behind its record, and the records lie
        // scattered: the three steps are asked for all members at once, so their misses
        // overlap instead of following one another.
        auto known = [&](size_t i) { return (set.marks[i] & kStateBits) == 1; };
        for (size_t i = 0; i < set.size(); ++i)
            if (known(i)) set.records[i]->prefetch();
        for (size_t i = 0; i < set.size(); ++i)
            if (known(i))
                if (const QXFileExtras* e = set.records[i]->extrasIfAny()) __builtin_prefetch(e);
        for (size_t i = 0; i < set.size(); ++i)
            if (known(i))
                if (const QXFileExtras* e = set.records[i]->extrasIfAny())
                    if (e->digests) __builtin_prefetch(e->digests.get());
        set.classes.assign(set.size(), -1);
        classesByKey(
            set.size(),
            [&](size_t i) {
                return known(i) ? digestKey(*set.records[i], kind) : std::string_view();
            },
            set.classes);
        set.classified = true;
    }

    // The reading part of read: false when a digest was read (or stopped before).
    bool readDigests(Set& set) {
        // Mostly nothing, in a search whose digests were all cached: no lists are made.
        if (std::none_of(set.marks.begin(), set.marks.end(),
                         [](uint8_t m) { return (m & kStateBits) == 2; }))
            return true;
        std::vector<size_t> known, pending;
        for (size_t i = 0; i < set.size(); ++i) {
            if ((set.marks[i] & kStateBits) == 1) known.push_back(i);
            if ((set.marks[i] & kStateBits) == 2) pending.push_back(i);
        }
        if (pending.empty() || known.size() + pending.size() < 2) return true;
        std::vector<int32_t> resultAt(set.size(), -1);  // in set.results
        auto resultOf = [&](size_t i) -> Result& {
            if (resultAt[i] < 0) {
                resultAt[i] = int32_t(set.results.size());
                set.results.push_back(Result{uint32_t(i)});
            }
            return set.results[size_t(resultAt[i])];
        };
        const QXFileInfo& first = *set.records[pending.front()];
        SetFiles files(set.size(), openFiles.load());
        if (first.size() > QXDuplicateFinder::kPrefixBytes) {
            std::vector<size_t> probed = pending;
            probed.insert(probed.end(), known.begin(), known.end());
            std::vector<uint64_t> prefix(probed.size(), 0);
            std::vector<uint8_t> readable(probed.size(), 0);
            for (size_t j = 0; j < probed.size(); ++j) {
                const Member m = set.member(probed[j]);
                if (m.prefixKnown) {
                    readable[j] = m.prefixOk;
                    prefix[j] = m.prefix;
                    continue;
                }
                if (stopped()) return false;
                Result& r = resultOf(probed[j]);
                r.prefixRead = true;
                r.prefixOk = files.read(probed[j], *m.record, [&](int fd) {
                    return HashOpenPrefix(fd, *m.record, QXDuplicateFinder::kPrefixBytes,
                                          &r.prefix);
                });
                readable[j] = r.prefixOk;
                prefix[j] = r.prefix;
            }
            std::vector<uint64_t> sorted;
            std::vector<size_t> kept;
            keepSharedPrefixes(prefix, readable, pending.size(), sorted,
                               [&](size_t j) { kept.push_back(pending[j]); });
            pending.swap(kept);
            files.keepOnly(pending);
        }
        // Where no digest of the set is known (a first search), the files that share their
        // start are told apart by their ends before any is read in full.
        if (known.empty() && pending.size() >= 2 && tailApplies(first.size())) {
            std::vector<uint64_t> tail(pending.size(), 0);
            std::vector<uint8_t> readable(pending.size(), 0);
            for (size_t j = 0; j < pending.size(); ++j) {
                if (stopped()) return false;
                Result& r = resultOf(pending[j]);
                r.tailRead = true;
                const QXFileInfo& info = *set.records[pending[j]];
                r.tailOk = files.read(pending[j], info, [&](int fd) {
                    return HashOpenTail(fd, info, QXDuplicateFinder::kPrefixBytes, &r.tail);
                });
                readable[j] = r.tailOk;
                tail[j] = r.tail;
            }
            std::vector<uint64_t> sorted;
            std::vector<size_t> kept;
            keepSharedPrefixes(tail, readable, pending.size(), sorted,
                               [&](size_t j) { kept.push_back(pending[j]); });
            pending.swap(kept);
            files.keepOnly(pending);
        }
        if (pending.empty()) return true;
        // A cancel also ends the reading of a large file; its text is then not taken.
        const std::function<bool()> stopping = [this] { return stopped(); };
        for (size_t i : pending) {
            if (stopped()) return false;
            const QXFileInfo& info = *set.records[i];
            Result& r = resultOf(i);
            files.read(i, info, [&](int fd) {
                r.digest = DigestOpenFile(kind, fd, info, stopping);
                return true;
            });
            files.close(i);
            if (stopped()) return false;
            r.digestMade = true;
        }
        return false;
    }

    // Hands out a set nobody reads yet: the first, or with largeFirst the last while its
    // files are large. False when none is left.
    bool claim(bool largeFirst, size_t* s) {
        std::lock_guard<std::mutex> l(claiming);
        if (front >= back) return false;
        const auto& last = sets[back - 1].records;
        if (largeFirst && !last.empty() && last.front()->size() >= kLargeFrom) {
            *s = --back;
        } else {
            *s = front++;
        }
        return true;
    }

    // Takes a set nobody reads yet and reads it; false when none is left.
    bool readNext(bool largeFirst = false) {
        size_t s;
        if (!claim(largeFirst, &s)) return false;
        const uint64_t fromDisk = ContentReadsFromDisk();
        try {
            read(sets[s]);
        } catch (const std::exception&) {
            // What was not read is read again when the set is classified, on the
            // search's own thread, where a failure ends the search.
        }
        if (ContentReadsFromDisk() != fromDisk) setsFromDisk.fetch_add(1);
        done[s].store(true);
        if (waiting.load()) {
            std::lock_guard<std::mutex> l(lock);
            finished.notify_all();
        }
        return true;
    }

    void work(bool largeFirst) {
        while (!stop && readNext(largeFirst)) {
        }
    }

    bool wantsThreads() const { return growable && setsFromDisk.load() >= kSetsFromDisk; }

    // On the calling thread, once the reads wait for the disk: threads join up to
    // kDiskReaders, as many as the budget of open files lets keep eight each, and the
    // sets begun from then on keep fewer files open.
    void grow() {
        if (!wantsThreads()) return;
        growable = false;
        const size_t budget = openFileBudget();
        const size_t readers = std::clamp<size_t>(budget / 8, threads.size() + 1, kDiskReaders);
        if (readers <= threads.size() + 1) return;
        openFiles = budget / readers;
        try {
            for (unsigned t = 0; threads.size() + 1 < readers; ++t) {
                const bool largeFirst = t < kLargeFirstReaders;
                threads.emplace_back([this, largeFirst] { work(largeFirst); });
            }
        } catch (const std::exception&) {
            // Fewer threads: those there read the rest.
        }
    }

    // Until set s is read, reads the sets nobody reads yet, then waits.
    void waitFor(size_t s) {
        while (!done[s].load()) {
            grow();
            if (readNext()) continue;
            std::unique_lock<std::mutex> l(lock);
            waiting.store(true);
            finished.wait(l, [&] { return done[s].load() || wantsThreads(); });
            waiting.store(false);
        }
    }
};

QXDuplicateFinder::~QXDuplicateFinder() = default;

void QXDuplicateFinder::readAhead(std::vector<std::vector<QXFileInfo*>> sets) {
    m_ahead.reset();
    const bool exact = m_method.key == QXMatchMethod::kExact;
    if ((m_method.key != QXMatchMethod::kDigest && !exact) || sets.empty()) return;
    try {
        auto ahead = std::make_unique<ReadAhead>();
        ahead->kind = m_method.digest;
        ahead->exact = exact;
        ahead->cached = m_host.cache() != nullptr;
        ahead->host = &m_host;
        ahead->sets.resize(sets.size());
        ahead->back = sets.size();
        ahead->done = std::make_unique<std::atomic<bool>[]>(sets.size());
        bool anyToRead = false;
        for (size_t s = 0; s < sets.size(); ++s) {
            // The records of the sets lie scattered: those two sets on are asked for now.
            if (s + 2 < sets.size())
                for (const QXFileInfo* r : sets[s + 2]) r->prefetch();
            ReadAhead::Set& set = ahead->sets[s];
            set.records = std::move(sets[s]);
            ahead->members += set.size();
            if (exact) {
                for (const QXFileInfo* r : set.records)
                    anyToRead = anyToRead || r->stat().isRegular();
                continue;
            }
            set.marks.assign(set.size(), 0);
            for (size_t i = 0; i < set.size(); ++i) {
                QXFileInfo& r = *set.records[i];
                if (!r.stat().isRegular()) continue;
                uint8_t& m = set.marks[i];
                m = CachedDigest(r, m_method.digest, nullptr) ? 1 : 2;
                anyToRead = anyToRead || m == 2;
                const uint8_t bits =
                    r.inputPosition < m_expected.size() ? m_expected[r.inputPosition] : 0;
                if (bits & kExpectDigest) m |= ReadAhead::kDigestAsked;
                if (bits & kExpectPrefixFound) {
                    m |= ReadAhead::kPrefixKnown | ReadAhead::kPrefixOk;
                    if (set.prefixes.empty()) set.prefixes.assign(set.size(), 0);
                    set.prefixes[i] = m_expectedHash[r.inputPosition];
                }
            }
        }
        // The calling thread reads sets too: the files one set may keep open are shared
        // out among all the readers. With nothing to read, a digest method's sets are
        // still classified ahead, when there are enough of them to be worth a thread.
        const bool worthThreads = anyToRead || (!exact && sets.size() >= 64);
        // Where files must be read, four reads in flight at the least: a disk that is not
        // in the page cache answers several requests at once nearly as fast as one, and a
        // thread waiting on it takes no processor.
        const unsigned helpers =
            !worthThreads ? 0
            : anyToRead   ? std::max(QXWorkerPool::defaultThreads(), kReadersInFlight - 1)
                          : QXWorkerPool::defaultThreads();
        ahead->openFiles = std::max<size_t>(openFileBudget() / (helpers + 1), 8);
        if (worthThreads) {
            ReadAhead* a = ahead.get();
            try {
                for (unsigned t = 0; t < helpers; ++t)
                    ahead->threads.emplace_back([a] { a->work(false); });
                ahead->growable = anyToRead;
            } catch (const std::exception&) {
                // Fewer threads: the calling thread reads the rest as it goes.
            }
        }
        m_ahead = std::move(ahead);
    } catch (const std::bad_alloc&) {
        m_ahead.reset();  // every set is then read as it is classified
    }
}

bool QXDuplicateFinder::takeReadAhead(const std::vector<QXFileInfo*>& records,
                                      std::vector<int64_t>* classes) {
    ReadAhead& a = *m_ahead;
    const size_t s = a.taken;
    const bool same = s < a.sets.size() && a.sets[s].records == records;
    if (!same) {
        // Not the set expected: the reading stops and every set is read as it comes.
        m_ahead.reset();
        return false;
    }
    ++a.taken;
    a.waitFor(s);
    ReadAhead::Set& set = a.sets[s];
    set.release();
    if (a.exact) {
        if (!set.classified || !classes) return false;
        *classes = std::move(set.classes);
        return true;
    }
    QXCacheServer* cache = m_host.cache();
    if (!set.results.empty()) m_setAsked.assign(records.size(), Asked{});
    for (ReadAhead::Result& r : set.results) {
        QXFileInfo& info = *records[r.member];
        Asked& asked = m_setAsked[r.member];
        if (r.prefixRead) {
            asked.prefix = asked.prefixRead = true;
            asked.prefixFound = r.prefixOk;
            asked.prefixHash = r.prefix;
            if (cache && r.prefixOk) keepForCache({&info, true, r.prefix, {}});
        }
        if (r.tailRead) {
            asked.tail = true;
            asked.tailFound = r.tailOk;
            asked.tailHash = r.tail;
        }
        if (r.digestMade && PutDigest(info, m_method.digest, r.digest)) {
            asked.digestMade = true;
            if (cache && !r.digest.empty()) keepForCache({&info, false, 0, std::move(r.digest)});
        }
    }
    std::vector<ReadAhead::Result>().swap(set.results);
    if (!set.classified || !classes) return false;
    *classes = std::move(set.classes);
    return true;
}

// ---- storing what was read

// Makes the cache rows of the values read on a thread of its own, batch after batch,
// while the pass goes on: their stamps and texts side by side, in path order. When the
// cache takes many new rows without its index (expectNewRows), each batch is stored there
// and then, so that the end of the pass is not followed by all of the storing. Otherwise
// the rows are kept and stored when the pass ends, all in path order: rows that come in
// reading order would touch every page of the table's index.
struct QXDuplicateFinder::Storer {
    // A row's texts (path, content, stamp) lie one after another at text.
    struct Row {
        const char* text;
        uint32_t pathLength;
        uint8_t contentLength;
        uint8_t stampLength;
        uint8_t prefix;  // the prefix hash's tag, else the digest's
    };

    QXCacheServer* cache = nullptr;
    std::string digestTag, prefixTag;
    bool streaming = false;  // each batch is stored as soon as its rows are made
    // Without streaming: the rows made so far and the texts they point into.
    std::vector<Row> kept;
    std::vector<std::unique_ptr<char[]>> keptTexts;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::vector<Stored>> queue;
    bool closing = false;
    std::thread thread;

    ~Storer() { join(); }

    void give(std::vector<Stored> batch) {
        {
            std::lock_guard<std::mutex> l(lock);
            queue.push_back(std::move(batch));
        }
        wake.notify_one();
    }

    // Stores what was given and ends the thread.
    void join() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> l(lock);
            closing = true;
        }
        wake.notify_one();
        thread.join();
    }

    void run() {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            wake.wait(l, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            std::vector<std::vector<Stored>> batches;
            batches.swap(queue);
            l.unlock();
            for (std::vector<Stored>& batch : batches) {
                try {
                    store(batch);
                } catch (const std::bad_alloc&) {
                    // That batch goes unstored, which a cache can afford.
                }
                std::vector<Stored>().swap(batch);
            }
            l.lock();
        }
    }

    static std::string_view pathOf(const Row& r) { return {r.text, r.pathLength}; }

    void store(const std::vector<Stored>& batch) {
        std::vector<Row> rows;
        rows.reserve(batch.size());
        size_t bytes = 0;
        for (const Stored& s : batch)
            bytes += s.record->nativeFolder().size() + s.record->nativeName().size() +
                     std::max<size_t>(s.digest.size(), 16) + sizeof(DigestStampBuffer);
        std::unique_ptr<char[]> texts(new char[bytes]);
        char* at = texts.get();
        DigestStampBuffer stamp;
        char hex[17];
        for (const Stored& s : batch) {
            const std::string_view folder = s.record->nativeFolder();
            const std::string_view name = s.record->nativeName();
            const size_t pathLength = folder.size() + name.size();
            std::string_view content = s.digest;
            if (s.prefix) {
                std::snprintf(hex, sizeof hex, "%016" PRIx64, s.hash);
                content = std::string_view(hex, 16);
            }
            const size_t stampLength = formatDigestCacheStamp(s.record->stat(), stamp);
            if (pathLength >= UINT32_MAX || content.size() > UINT8_MAX || stampLength > UINT8_MAX)
                continue;  // never so for the texts made here
            rows.push_back({at, uint32_t(pathLength), uint8_t(content.size()), uint8_t(stampLength),
                            uint8_t(s.prefix)});
            std::memcpy(at, folder.data(), folder.size());
            at += folder.size();
            std::memcpy(at, name.data(), name.size());
            at += name.size();
            std::memcpy(at, content.data(), content.size());
            at += content.size();
            std::memcpy(at, stamp.data(), stampLength);
            at += stampLength;
        }
        if (!streaming) {
            keptTexts.push_back(std::move(texts));
            kept.insert(kept.end(), rows.begin(), rows.end());
            return;
        }
        storeRows(rows);
    }

    // Stores rows in path order.
    void storeRows(std::vector<Row>& rows) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            const int order = pathOf(a).compare(pathOf(b));
            return order < 0 || (order == 0 && a.prefix < b.prefix);
        });
        cache->storeMany(rows.size(), [&](size_t i) {
            const Row& r = rows[i];
            return QXCacheServer::Row{
                pathOf(r), r.prefix ? std::string_view(prefixTag) : std::string_view(digestTag),
                std::string_view(r.text + r.pathLength, r.contentLength),
                std::string_view(r.text + r.pathLength + r.contentLength, r.stampLength)};
        });
    }

    // After join: stores the rows kept.
    void storeKept() {
        storeRows(kept);
        std::vector<Row>().swap(kept);
        keptTexts.clear();
    }
};

void QXDuplicateFinder::keepForCache(Stored value) {
    m_stored.push_back(std::move(value));
    if (m_stored.size() < kStoreBatch) return;
    if (!m_storer && !m_noStorer) {
        try {
            auto storer = std::make_unique<Storer>();
            storer->cache = m_host.cache();
            storer->digestTag = digestCacheTag(m_method.digest);
            storer->prefixTag = prefixCacheTag(kPrefixBytes);
            // Many values to come: at most a digest and a prefix hash of each file the
            // read-ahead reads.
            storer->streaming = m_host.cache()->expectNewRows(m_ahead ? m_ahead->members : 0);
            Storer* s = storer.get();
            storer->thread = std::thread([s] { s->run(); });
            m_storer = std::move(storer);
        } catch (const std::exception&) {
            m_noStorer = true;
        }
    }
    if (!m_storer) return;  // kept for storeRead, as without the thread
    std::vector<Stored> batch;
    batch.swap(m_stored);
    m_storer->give(std::move(batch));
}

void QXDuplicateFinder::storeRead() {
    QXCacheServer* cache = m_host.cache();
    if (!cache) return;
    if (m_storer) {
        if (!m_stored.empty()) {
            std::vector<Stored> batch;
            batch.swap(m_stored);
            m_storer->give(std::move(batch));
        }
        m_storer->join();
        try {
            m_storer->storeKept();
        } catch (const std::bad_alloc&) {
            // Unstored, which a cache can afford.
        }
        m_storer.reset();
        return;
    }
    // Few values: stored here, in path order.
    std::sort(m_stored.begin(), m_stored.end(), [](const Stored& x, const Stored& y) {
        return compareNativePaths(*x.record, *y.record) < 0;
    });
    for (const Stored& s : m_stored) {
        if (s.prefix) {
            StorePrefix(*cache, *s.record, kPrefixBytes, s.hash);
        } else {
            StoreDigest(*cache, *s.record, m_method.digest, s.digest);
        }
    }
    std::vector<Stored>().swap(m_stored);
}

bool QXDuplicateFinder::classify(const std::vector<QXFileInfo*>& records,
                                 std::vector<int64_t>& classes) {
    classes.assign(records.size(), -1);
    switch (m_method.key) {
        case QXMatchMethod::kNone:
            return true;
        case QXMatchMethod::kSize:
            // Every record of the set has the same size.
            for (auto& c : classes) c = 0;
            return true;
        case QXMatchMethod::kNameAndSize:
        case QXMatchMethod::kName:
        case QXMatchMethod::kStem:
            return classifyNames(records, classes);
        case QXMatchMethod::kDigest:
            return classifyDigests(records, classes);
        case QXMatchMethod::kExact:
            return classifyExact(records, classes);
    }
    return true;
}

bool QXDuplicateFinder::classifyNames(const std::vector<QXFileInfo*>& records,
                                      std::vector<int64_t>& classes) {
    const bool stem = m_method.key == QXMatchMethod::kStem;
    std::unordered_map<std::wstring, int64_t> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        std::wstring key = nameKey(*records[i], stem);
        if (key.empty()) continue;  // an empty stem equals nothing
        auto [it, added] = ids.try_emplace(std::move(key), int64_t(ids.size()));
        classes[i] = it->second;
    }
    return true;
}

void QXDuplicateFinder::expectRecords(size_t count) {
    m_expectedCount = count;
    std::vector<uint8_t>().swap(m_expected);
    std::vector<uint64_t>().swap(m_expectedHash);
}

uint8_t* QXDuplicateFinder::expected(const QXFileInfo& info, bool make) {
    if (info.inputPosition >= m_expectedCount) return nullptr;
    if (m_expected.empty()) {
        if (!make) return nullptr;
        m_expected.assign(m_expectedCount, 0);
    }
    return &m_expected[info.inputPosition];
}

QXDuplicateFinder::Asked QXDuplicateFinder::askedOf(const std::vector<QXFileInfo*>& records,
                                                    size_t i) const {
    Asked a;
    if (i < m_setAsked.size()) a = m_setAsked[i];
    const QXFileInfo& info = *records[i];
    if (info.inputPosition >= m_expected.size()) return a;
    const uint8_t bits = m_expected[info.inputPosition];
    a.digest = (bits & kExpectDigest) != 0;
    if ((bits & kExpectPrefix) && !a.prefixRead) {
        a.prefix = true;
        a.prefixFound = (bits & kExpectPrefixFound) != 0;
        a.prefixHash = a.prefixFound ? m_expectedHash[info.inputPosition] : 0;
    }
    return a;
}

void QXDuplicateFinder::digestAsked(const QXFileInfo& info) {
    if (uint8_t* e = expected(info, true)) *e |= kExpectDigest;
}

void QXDuplicateFinder::prefixAsked(const QXFileInfo& info) {
    if (uint8_t* e = expected(info, true)) *e |= kExpectPrefix;
}

void QXDuplicateFinder::prefixFound(const QXFileInfo& info, uint64_t hash) {
    if (uint8_t* e = expected(info, true)) {
        if (m_expectedHash.empty()) m_expectedHash.assign(m_expectedCount, 0);
        *e |= kExpectPrefix | kExpectPrefixFound;
        m_expectedHash[info.inputPosition] = hash;
    }
}

bool QXDuplicateFinder::classifyDigests(const std::vector<QXFileInfo*>& records,
                                        std::vector<int64_t>& classes) {
    const QXDigestKind kind = m_method.digest;
    QXCacheServer* cache = m_host.cache();
    const size_t n = records.size();
    m_setAsked.clear();
    if (m_ahead) {
        const bool classified = takeReadAhead(records, &classes);
        if (m_host.cancelled()) return false;
        if (classified) return true;
    }
    // 0: not to be read, 1: digest known, 2: to be digested. The arrays are the
    // finder's, kept from one set to the next: a search meets thousands of sets.
    std::vector<uint8_t>& state = m_state;
    state.assign(n, 0);
    size_t known = 0;
    std::vector<size_t>& pending = m_pending;
    pending.clear();
    for (size_t i = 0; i < n; ++i) {
        QXFileInfo& info = *records[i];
        if (!info.stat().isRegular()) continue;  // never read
        if (CachedDigest(info, kind, askedOf(records, i).digest ? nullptr : cache)) {
            state[i] = 1;
            ++known;
        } else {
            pending.push_back(i);
        }
    }
    if (known + pending.size() < 2) pending.clear();

    const uint64_t size = n ? records[0]->size() : 0;
    if (!pending.empty() && known + pending.size() >= 2 && size > kPrefixBytes) {
        // Files whose first bytes differ from those of every other file cannot be equal.
        // The files with a known digest take part too: a file set apart this way gets no
        // digest and so none in the cache, and without them it would be read in full on
        // the next search just because its neighbours are cached by then.
        std::vector<size_t>& probed = m_probed;
        probed.assign(pending.begin(), pending.end());
        if (known > 0) {
            for (size_t i = 0; i < n; ++i)
                if (state[i] == 1) probed.push_back(i);
        }
        std::vector<uint64_t>& prefix = m_prefix;
        std::vector<uint8_t>& readable = m_readable;
        prefix.assign(probed.size(), 0);
        readable.assign(probed.size(), 0);
        // Cached hashes are taken here; only the files that must be read go to the
        // threads (waking them costs more than a lookup, and a search meets thousands of
        // such size classes).
        std::vector<size_t>& toRead = m_toRead;
        toRead.clear();
        for (size_t j = 0; j < probed.size(); ++j) {
            const QXFileInfo& info = *records[probed[j]];
            const Asked a = askedOf(records, probed[j]);
            if (a.prefix) {
                if (a.prefixFound) prefix[j] = a.prefixHash;
                readable[j] = a.prefixFound;
            } else {
                readable[j] = CachedPrefixOnly(info, kPrefixBytes, cache, &prefix[j]);
            }
            // A file whose prefix could not be read is not tried again.
            if (!readable[j] && !a.prefixRead) toRead.push_back(j);
        }
        m_pool.run(toRead.size(), [&](size_t k) {
            if (m_host.cancelled()) return;
            const size_t j = toRead[k];
            readable[j] = CachedFilePrefix(*records[probed[j]], kPrefixBytes, cache, &prefix[j]);
        });
        if (m_host.cancelled()) return false;
        std::vector<size_t>& kept = m_kept;
        kept.clear();
        keepSharedPrefixes(prefix, readable, pending.size(), m_sorted,
                           [&](size_t j) { kept.push_back(pending[j]); });
        pending.swap(kept);
    }

    // Where no digest of the set came from the cache (a first search), the files that
    // share their start are told apart by their ends before any is read in full, as the
    // read-ahead does. The files whose digest the read-ahead made took part there and do
    // here: their tail hashes came with the digests.
    if (pending.size() >= 1 && known + pending.size() >= 2 && tailApplies(size)) {
        std::vector<size_t>& probed = m_probed;
        probed.assign(pending.begin(), pending.end());
        bool fromCache = false;
        for (size_t i = 0; i < n && !fromCache; ++i) {
            if (state[i] != 1) continue;
            if (askedOf(records, i).digestMade) {
                probed.push_back(i);
            } else {
                fromCache = true;
            }
        }
        if (!fromCache) {
            std::vector<uint64_t>& tail = m_tail;
            std::vector<uint8_t>& readable = m_readable;
            tail.assign(probed.size(), 0);
            readable.assign(probed.size(), 0);
            std::vector<size_t>& toRead = m_toRead;
            toRead.clear();
            for (size_t j = 0; j < probed.size(); ++j) {
                const Asked a = askedOf(records, probed[j]);
                if (a.tail) {
                    readable[j] = a.tailFound;
                    tail[j] = a.tailHash;
                } else {
                    toRead.push_back(j);
                }
            }
            m_pool.run(toRead.size(), [&](size_t k) {
                if (m_host.cancelled()) return;
                const size_t j = toRead[k];
                readable[j] = HashFileTail(*records[probed[j]], kPrefixBytes, &tail[j]);
            });
            if (m_host.cancelled()) return false;
            std::vector<size_t>& kept = m_kept;
            kept.clear();
            keepSharedPrefixes(tail, readable, pending.size(), m_sorted,
                               [&](size_t j) { kept.push_back(pending[j]); });
            pending.swap(kept);
        }
    }

    if (!pending.empty()) {
        std::vector<uint8_t> made(pending.size(), 0);
        m_pool.run(pending.size(), [&](size_t j) {
            if (m_host.cancelled()) return;
            made[j] = EnsureDigest(*records[pending[j]], kind, cache);
        });
        if (m_host.cancelled()) return false;
        for (size_t j = 0; j < pending.size(); ++j)
            if (made[j]) state[pending[j]] = 1;
    }

    // Classes are numbered in the order their first member comes.
    classesByKey(
        n,
        [&](size_t i) { return state[i] == 1 ? digestKey(*records[i], kind) : std::string_view(); },
        classes);
    return true;
}

bool QXDuplicateFinder::classifyExact(const std::vector<QXFileInfo*>& records,
                                      std::vector<int64_t>& classes) {
    if (m_ahead && takeReadAhead(records, &classes)) return !m_host.cancelled();
    return exactClasses(
        records, classes, openFileBudget(), [this] { return m_host.cancelled(); },
        [this](size_t count, const std::function<void(size_t)>& task) { m_pool.run(count, task); });
}

}  // namespace quenrix
