/*
 * Maps column types to the metadata kinds they read, tells which of those kinds a record still
 * lacks, reads them from a file into a detached QXMetadataRead, and attaches that read to the
 * record afterwards. QXMetadataQueue runs the reads on one worker thread. request() copies the
 * record's path and stat into the list under the mutex and starts the worker when none is running.
 * run() takes the newest request, reads without holding the lock, and hands the record and its
 * read to the sink. stop(), which the destructor calls, ends the worker before the members it uses
 * are destroyed.
 */
#include "view/QXColumnMetadata.h"

#include <exception>
#include <utility>

#include "core/QXFileExtras.h"
#include "rule/QXMetadataFetch.h"
#include "view/QXColumns.h"

namespace quenrix {

// The type ranges follow the order of the kCol constants, so a column added inside one of these
// ranges is counted with that kind.
uint32_t columnMetadata(int32_t type) {
    if (type >= kColExifMake && type <= kColExifMeteringMode) return kMetadataExif;
    if (type >= kColId3Channels && type <= kColId3Comment) return kMetadataId3;
    if (type >= kColVideoWidth && type <= kColVideoLength) return kMetadataVideo;
    return kMetadataNone;
}

uint32_t columnsMetadata(const std::vector<int32_t>& types) {
    uint32_t kinds = kMetadataNone;
    for (int32_t type : types) kinds |= columnMetadata(type);
    return kinds;
}

uint32_t missingMetadata(const QXFileInfo& file, uint32_t kinds) {
    if (kinds == kMetadataNone) return kMetadataNone;
    const QXFileExtras* extras = file.extrasIfAny();
    // A record without extras holds no object at all, so every kind asked for is missing.
    if (!extras) return kinds;
    uint32_t missing = kMetadataNone;
    if ((kinds & kMetadataExif) && !extras->exif) missing |= kMetadataExif;
    if ((kinds & kMetadataId3) && !extras->id3) missing |= kMetadataId3;
    if ((kinds & kMetadataVideo) && !extras->video) missing |= kMetadataVideo;
    return missing;
}

QXMetadataRead readColumnMetadata(const std::string& nativePath, const platform::FileStat& stat,
                                  uint32_t kinds) {
    // A record of the read's own, so that the readers the rules use serve here too.
    QXFileInfo scratch(nativePath, stat);
    // Only the kinds asked for are moved out of the scratch record; the others stay null, and
    // attachMetadata skips null members.
    QXMetadataRead read;
    if (kinds & kMetadataExif) {
        fetchExif(scratch);
        read.exif = std::move(scratch.extras().exif);
    }
    if (kinds & kMetadataId3) {
        if (isAudioFileName(nativePath)) {
            fetchId3(scratch);
            read.id3 = std::move(scratch.extras().id3);
        } else {
            // The object is empty, but once attachMetadata gives it to the record, missingMetadata
            // no longer reports ID3 for that record, so the file is not queued again.
            read.id3 = std::make_unique<QXId3Holder>();
        }
    }
    if (kinds & kMetadataVideo) {
        fetchVideo(scratch);
        read.video = std::move(scratch.extras().video);
    }
    return read;
}

void attachMetadata(QXFileInfo& file, QXMetadataRead& read) {
    // A read with nothing in it returns before extras() is called on the record.
    if (!read.exif && !read.id3 && !read.video) return;
    QXFileExtras& extras = file.extras();
    // An object the record already holds wins; the read keeps its own object, which the caller
    // drops.
    if (read.exif && !extras.exif) extras.exif = std::move(read.exif);
    if (read.id3 && !extras.id3) extras.id3 = std::move(read.id3);
    if (read.video && !extras.video) extras.video = std::move(read.video);
}

QXMetadataQueue::QXMetadataQueue(Sink sink) : m_sink(std::move(sink)) {}

QXMetadataQueue::~QXMetadataQueue() {
    stop();
}

void QXMetadataQueue::request(const QXFileInfoPtr& file, uint32_t kinds) {
    if (!file || kinds == kMetadataNone) return;
    {
        std::lock_guard lock(m_mutex);
        m_list.push_back({file, file->nativePath(), file->stat(), kinds});
    }
    // joinable() is false both before the first request and after stop() has joined, so either
    // case starts a fresh worker here.
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
}

void QXMetadataQueue::clear() {
    // `dropped` is declared before the lock, so the requests and the record references they hold
    // are destroyed only after the lock is released.
    std::deque<Request> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_list);
}

void QXMetadataQueue::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_list.clear();
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    // The flag is cleared after the join so that a worker started by a later request does not end
    // as soon as it wakes.
    m_stopping = false;
}

size_t QXMetadataQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_list.size();
}

void QXMetadataQueue::run() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_list.empty(); });
            if (m_stopping) return;
            // The latest request first: the rows on screen now before rows scrolled past.
            request = std::move(m_list.back());
            m_list.pop_back();
        }
        // Out of memory or a reader's failure gives an empty read: the record stays
        // without the objects, but whoever waits for it hears of it.
        QXMetadataRead read;
        try {
            read = readColumnMetadata(request.path, request.stat, request.kinds);
        } catch (const std::exception&) {
            // The read is reset, so the sink gets an empty read rather than whatever the failed
            // call had left in it.
            read = {};
        }
        try {
            // The sink runs without the lock, so it may call request() or size(); any exception it
            // throws is swallowed so the worker goes on with the next request.
            m_sink(std::move(request.file), std::move(read));
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quenrix
