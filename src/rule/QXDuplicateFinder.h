// The grouping engine of the duplicate and same-file rules: sorts a set of records into
// classes of equal files by one comparison method, with hash maps on keys instead of a
// comparison of every pair.
//
// Content methods read only what they must: a digest already on the record or valid in
// the cache is taken without opening the file; otherwise, when no digest of the set is
// known, a hash of the first 4 KiB sets apart the files that cannot be equal before any
// file is read in full; the remaining digests are computed on a small thread pool, or,
// when the caller names all its sets at once (readAhead), on threads that read set after
// set ahead of it, so that thousands of small sets do not each wake the pool. The exact
// method reads all files of the set once, side by side, chunk by chunk, splitting the set
// wherever the chunks differ; named all at once, its sets are classified that way on the
// reading threads, one set on one thread.
//
// Files that cannot be read in full, files that changed since they were recorded and
// files that are not regular belong to no class, so they equal nothing; so does an empty
// stem under the stem method.
//
// One finder belongs to one rule pass on the search worker. Records are touched by the
// pool's threads only one record per thread at a time; host.cancelled() is read from
// them, everything else of the host only from the calling thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXFileInfo.h"
#include "digest/QXDigest.h"

namespace quenrix {

class QXRuleHost;
class QXCacheServer;

// How two records are compared.
struct QXMatchMethod {
    enum Key { kNone, kExact, kDigest, kNameAndSize, kName, kStem, kSize };
    Key key = kNone;
    QXDigestKind digest = QXDigestKind::kXxh64;

    // True when only records of equal size can be equal.
    bool sizeFirst() const { return key != kName && key != kStem; }
};

// A few threads that run the indexes of one task at a time; the calling thread works
// along. Threads start on the first task that has more than one index.
class QXWorkerPool {
public:
    // At most `threads` threads besides the caller.
    explicit QXWorkerPool(unsigned threads);
    ~QXWorkerPool();
    QXWorkerPool(const QXWorkerPool&) = delete;
    QXWorkerPool& operator=(const QXWorkerPool&) = delete;

    // Runs task(i) for every i below count and returns when all have finished. When a
    // task throws, no further task is started and, once the running ones have finished,
    // the first exception is thrown again on the calling thread.
    void run(size_t count, const std::function<void(size_t)>& task);

    // min(4, hardware threads) - 1 helpers, so that at most four threads read at once.
    static unsigned defaultThreads();

private:
    void workerLoop();
    void drain();

    unsigned m_wanted;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_task = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    uint64_t m_generation = 0;
    unsigned m_finished = 0;
    bool m_stop = false;
    std::exception_ptr m_failure;  // the first exception a task threw in this run
};

class QXDuplicateFinder {
public:
    // Size of the leading part hashed to set apart files before their full digests.
    static constexpr size_t kPrefixBytes = 4096;

    QXDuplicateFinder(QXMatchMethod method, QXRuleHost& host);

    const QXMatchMethod& method() const { return m_method; }

    // Sorts the records into classes: classes[i] is the class of records[i], counted from
    // 0, or -1 when records[i] equals no other record of the set (it may still be alone
    // in its class otherwise). Under sizeFirst methods every record must have the same
    // size. For digest methods the digest text of every record whose digest was made is
    // copied into its comparison text. False when the search was cancelled (classes are
    // then incomplete).
    bool classify(const std::vector<QXFileInfo*>& records, std::vector<int64_t>& classes);

    // What the cache answered for many records at once before their sets are classified,
    // each record named by its inputPosition (below `count`, every record the caller will
    // classify numbered so): its digest was asked for, and its prefix hash was asked for
    // and perhaps found. Classifying then asks the cache only for the rest; records not
    // named are asked for as usual. The answers take a byte a record, and the prefix
    // hashes found eight more, made with the first answer of their kind. Calling thread
    // only.
    void expectRecords(size_t count);
    void digestAsked(const QXFileInfo& info);
    void prefixAsked(const QXFileInfo& info);
    void prefixFound(const QXFileInfo& info, uint64_t hash);

    // Runs task(i) for every i below count on the finder's threads.
    void runOnPool(size_t count, const std::function<void(size_t)>& task) {
        m_pool.run(count, task);
    }

    // For a digest method or the exact one: the sets the caller will classify, each
    // exactly as it will be given to classify and in that order, are read on threads of
    // their own while the caller goes through the earlier ones, instead of waking the pool
    // for each set (or, for the exact method, for each chunk); more threads join once the
    // reads are seen waiting for the disk, so that more of them are in flight. Digest
    // methods read the prefix hashes, then (where no digest of the set came from the
    // cache) the tail hashes, then the digests of the files those did not set apart;
    // classify then waits
    // for its set, puts what was read on its records and reads nothing itself. A set that
    // needed no digest read (all known, or set apart by their prefixes) is also classified
    // there, ahead of the caller. The records' digest marks, cached texts and
    // expectRecords answers must be in place before; the new values go to the cache as
    // classify takes them, kStoreBatch at a time on a thread of their own, and the rest
    // when storeRead is called. The exact method classifies each set there,
    // reading its files side by side on one thread, and classify takes the classes.
    void readAhead(std::vector<std::vector<QXFileInfo*>> sets);
    // Stores what the read-ahead read and put on records so far in the cache, and waits
    // for the thread that stored the earlier of them while the pass went on; the rest is
    // dropped when the finder goes. Call it before the cache's batch ends.
    void storeRead();

    ~QXDuplicateFinder();

private:
    bool classifyNames(const std::vector<QXFileInfo*>& records, std::vector<int64_t>& classes);
    bool classifyDigests(const std::vector<QXFileInfo*>& records, std::vector<int64_t>& classes);
    bool classifyExact(const std::vector<QXFileInfo*>& records, std::vector<int64_t>& classes);

    // What is known of a record of the set being classified before it is read: what the
    // cache answered up front and what the read-ahead read of it.
    struct Asked {
        bool digest = false;
        bool prefix = false;
        bool prefixFound = false;
        bool prefixRead = false;  // not found means the file could not be read: no retry
        uint64_t prefixHash = 0;
        bool digestMade = false;  // the digest was read in this search, not found cached
        bool tail = false;        // tailFound and tailHash hold the tail hash's answer
        bool tailFound = false;
        uint64_t tailHash = 0;
    };
    struct ReadAhead;
    // A value the calling thread put on a record, to be stored in the cache: its prefix
    // hash, or its digest text.
    struct Stored {
        QXFileInfo* record;
        bool prefix;
        uint64_t hash;
        std::string digest;
    };
    struct Storer;
    // Values are given to the storing thread this many at a time.
    static constexpr size_t kStoreBatch = 2048;
    // Keeps a value for the cache; once kStoreBatch are kept they go to the storing
    // thread (started then), which stores them at once or when the pass ends.
    void keepForCache(Stored value);
    // Waits until the read-ahead has read the set of records (when it has that set) and
    // takes its results: for the exact method its classes, into `classes` (true then).
    bool takeReadAhead(const std::vector<QXFileInfo*>& records, std::vector<int64_t>* classes);
    // The cache's answers for a record (kExpect* bits, see expectRecords), made on the
    // first call with make; null when none was given or the position is out of range.
    uint8_t* expected(const QXFileInfo& info, bool make);
    // What is known of records[i] (the set being classified): the cache's answers,
    // overridden by what the read-ahead read.
    Asked askedOf(const std::vector<QXFileInfo*>& records, size_t i) const;
    static constexpr uint8_t kExpectDigest = 1, kExpectPrefix = 2, kExpectPrefixFound = 4;

    QXMatchMethod m_method;
    QXRuleHost& m_host;
    QXWorkerPool m_pool;
    std::vector<uint8_t> m_state;  // classifyDigests' work arrays
    std::vector<size_t> m_pending;
    std::vector<size_t> m_probed, m_toRead, m_kept;
    std::vector<uint64_t> m_prefix, m_sorted;
    std::vector<uint8_t> m_readable;
    std::vector<uint64_t> m_tail;
    size_t m_expectedCount = 0;
    std::vector<uint8_t> m_expected;       // by inputPosition; empty until the first answer
    std::vector<uint64_t> m_expectedHash;  // by inputPosition; empty until a hash is found
    // What the read-ahead read of the set being classified, by position in the set; empty
    // when it read nothing of it.
    std::vector<Asked> m_setAsked;
    std::unique_ptr<ReadAhead> m_ahead;
    std::vector<Stored> m_stored;  // kept for the cache, not yet given to m_storer
    std::unique_ptr<Storer> m_storer;
    bool m_noStorer = false;  // its thread could not be started: storeRead stores all
};

// While alive, the cache store answers the lookups of a content method for the records
// folders from memory: it opens a batch and preloads the rows of the method's digest and
// prefix tags below the records' common folder. Does nothing without a cache or for
// methods that read no digests.
class QXCacheWindow {
public:
    QXCacheWindow(const QXMatchMethod& method, const QXFileList& files, QXCacheServer* cache);
    ~QXCacheWindow();
    QXCacheWindow(const QXCacheWindow&) = delete;
    QXCacheWindow& operator=(const QXCacheWindow&) = delete;

private:
    QXCacheServer* m_cache = nullptr;
};

// The cache tags a content method looks up: its digest's and the prefix hash's; none for
// methods that read no digests.
std::vector<std::string> cacheTagsOf(const QXMatchMethod& method);

// The method of a duplicate-rule algorithm id (0 to 10); kNone for any other value.
QXMatchMethod duplicateMethod(int32_t algorithm);
// The method of a same-file-rule algorithm id (0 to 9); kNone for any other value.
QXMatchMethod sameFileMethod(int32_t algorithm);

// The text a name method compares: the lower-cased name, or the lower-cased stem (the
// part before the last "."); empty when there is nothing to compare.
std::wstring nameKey(const QXFileInfo& info, bool stem);

// The positions 0 .. n-1 of files ordered by size, smallest first, equal sizes in input
// order.
std::vector<size_t> sortedBySize(const QXFileList& files);

// Sorts items by key(item), an unsigned 64-bit number, smallest first; equal keys keep
// their order. A radix sort over the key's bytes that differ: tens of thousands of file
// sizes sort in a few passes over memory, far below what a comparison sort costs.
template <class T, class Key>
void stableSortByKey(std::vector<T>& items, Key key) {
    uint64_t differ = 0;
    if (!items.empty()) {
        const uint64_t first = key(items.front());
        for (const T& item : items) differ |= key(item) ^ first;
    }
    std::vector<T> other(items.size());
    constexpr unsigned kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    std::vector<size_t> start(kBuckets + 1);
    for (unsigned shift = 0; shift < 64; shift += kBits) {
        if (((differ >> shift) & (kBuckets - 1)) == 0) continue;  // one digit for all
        std::fill(start.begin(), start.end(), 0);
        for (const T& item : items) ++start[((key(item) >> shift) & (kBuckets - 1)) + 1];
        for (size_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
        for (T& item : items)
            other[start[(key(item) >> shift) & (kBuckets - 1)]++] = std::move(item);
        items.swap(other);
    }
}

// True when a and b are the same file on disk (device and inode, both known).
inline bool sameInode(const QXFileInfo& a, const QXFileInfo& b) {
    return a.stat().ino != 0 && a.stat().ino == b.stat().ino && a.stat().dev == b.stat().dev;
}

}  // namespace quenrix
