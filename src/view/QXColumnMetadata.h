// The metadata behind the result list's Exif, ID3 and video columns. A cell shows only
// what its record holds (a metadata rule or a CSV import put it there); where a shown or
// exported column needs an object the record lacks, the file is read here, off the
// user-interface thread, into objects of the read's own, and the thread that owns the
// record attaches them afterwards. So painting, sorting and exporting never open a file
// on the user-interface thread, and a worker never touches a record.
//
// The ID3 columns try the tag module only on audio file names (isAudioFileName): any
// other file gets an empty, not ready object and no log line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXMetadata.h"

namespace quenrix {

// Which metadata objects a column reads; bits, combined for several columns.
enum QXMetadataKind : uint32_t {
    kMetadataNone = 0,
    kMetadataExif = 1,
    kMetadataId3 = 2,
    kMetadataVideo = 4,
};

// The objects a column type's cells read (Exif 12 to 28, ID3 29 to 39, video 42 to 44).
uint32_t columnMetadata(int32_t type);
// The union over several column types.
uint32_t columnsMetadata(const std::vector<int32_t>& types);
// The kinds among `kinds` the record holds no object of. The record's thread.
uint32_t missingMetadata(const QXFileInfo& file, uint32_t kinds);

// The objects read from one file; only the kinds asked for are present.
struct QXMetadataRead {
    std::unique_ptr<QXExifHolder> exif;
    std::unique_ptr<QXId3Holder> id3;
    std::unique_ptr<QXVideoHolder> video;
};

// Reads the kinds from the file at the path (the one with the stat's device and inode
// when it has one). Any thread: no record is touched.
QXMetadataRead readColumnMetadata(const std::string& nativePath, const platform::FileStat& stat,
                                  uint32_t kinds);
// Gives the record the objects it still lacks; the others are dropped. The record's
// thread.
void attachMetadata(QXFileInfo& file, QXMetadataRead& read);

// A worker that reads the metadata of the records asked for, one after the other, the
// latest request first (the rows on screen now before the rows scrolled past), and hands
// each result to its sink.
//
// Thread-safe: request(), clear(), stop() and size() from the records' thread; the sink
// is called on the worker's own thread, with a record it must not touch there (the
// reference only keeps it alive).
class QXMetadataQueue {
public:
    using Sink = std::function<void(QXFileInfoPtr file, QXMetadataRead read)>;

    explicit QXMetadataQueue(Sink sink);
    ~QXMetadataQueue();
    QXMetadataQueue(const QXMetadataQueue&) = delete;
    QXMetadataQueue& operator=(const QXMetadataQueue&) = delete;

    // Queues a read of `kinds` for the record (its path and stat are copied now); starts
    // the worker when it is not running.
    void request(const QXFileInfoPtr& file, uint32_t kinds);
    // Drops the waiting requests; the one being read still reaches the sink.
    void clear();
    // Drops the waiting requests and waits for the worker to end (it finishes the file it
    // is on). A later request starts it again.
    void stop();
    size_t size() const;

private:
    struct Request {
        QXFileInfoPtr file;
        std::string path;
        platform::FileStat stat;
        uint32_t kinds = 0;
    };

    void run();

    Sink m_sink;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_list;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quenrix
