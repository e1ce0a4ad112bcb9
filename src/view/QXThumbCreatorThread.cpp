/*
 * Makes thumbnails on a worker thread. makeThumbnail tries several decoders in turn and keeps the
 * first non-empty bitmap, which keptPicture scales to fit the keep limit while recording the
 * source size. The thread's run loop takes requests from the queue one at a time, passes each to
 * serve, and carries on after exceptions. serve decodes through the loader only when the holder
 * has no picture yet, attaches the result, and tells the sink whenever the holder ends up with a
 * picture. stop clears the queue before it sets the stop event and waits, and the destructor calls
 * stop, so the thread ends before its members are destroyed.
 */
#include "view/QXThumbCreatorThread.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/QXCodecModule.h"
#include "core/QXFileInfo.h"
#include "core/QXImageLoader.h"
#include "core/QXLog.h"
#include "core/QXThumbHolder.h"
#include "tovy/support_susie/PluginManager.h"
#include "view/QXThumbQueue.h"

namespace quenrix {

namespace {

// The source size is recorded before scaling, so the holder learns the picture's original
// dimensions. shrinkToLimit leaves a size that already fits unchanged, and scaleBitmap then
// returns the bitmap without resampling it.
QXThumbPicture keptPicture(const QXBitmap& source, QXThumbSize limit) {
    QXThumbPicture picture;
    picture.sourceWidth = source.width;
    picture.sourceHeight = source.height;
    picture.bitmap = scaleBitmap(source, shrinkToLimit(source.width, source.height, limit));
    return picture;
}

}  // namespace

QXBitmap scaleBitmap(const QXBitmap& bitmap, QXThumbSize size) {
    // An empty source, or a target with a zero or negative side, gives an empty bitmap, which
    // callers read as "no picture".
    if (bitmap.empty() || size.width <= 0 || size.height <= 0) return {};
    // At the same size the bitmap is returned as it is, so a picture within the limit is kept
    // without resampling.
    if (size.width == bitmap.width && size.height == bitmap.height) return bitmap;
    return CodecScale(bitmap, size.width, size.height, true);
}

std::optional<QXThumbPicture> makeThumbnail(const std::wstring& path,
                                            const platform::FileStat* expected, QXThumbSize limit) {
    // The larger side of the limit goes to the decoders that take a size, e.g. a limit of 496×400
    // passes 496.
    const int32_t minSide = std::max(limit.width, limit.height);
    // Each decoder is tried in turn. The first that gives a non-empty bitmap ends the chain; a
    // missing or empty result falls through to the next.
    if (std::optional<QXBitmap> decoded = DecodeReduced(path, expected, minSide);
        decoded && !decoded->empty()) {
        return keptPicture(*decoded, limit);
    }
    if (std::optional<QXBitmap> decoded = DecodeToBitmap(path, expected);
        decoded && !decoded->empty()) {
        return keptPicture(*decoded, limit);
    }
    // This branch alone also checks the scaled bitmap, so an empty scale result goes on to the
    // module decoder instead of returning an empty picture.
    if (const QXBitmap decoded = ReadWithOpenCv(path, expected); !decoded.empty()) {
        QXThumbPicture picture = keptPicture(decoded, limit);
        if (!picture.bitmap.empty()) return picture;
    }
    if (std::optional<QXBitmap> decoded = DecodeWithModule(path, expected, minSide);
        decoded && !decoded->empty()) {
        return keptPicture(*decoded, limit);
    }
    // The plug-in host is the last decoder tried, with the same identity check passed along.
    if (std::optional<QXBitmap> plugged =
            tovy::support_susie::pluginHost().LoadPicture(path, nullptr, expected);
        plugged && !plugged->empty()) {
        return keptPicture(*plugged, limit);
    }
    return std::nullopt;
}

// An empty loader falls back to makeThumbnail; a caller may pass its own loader instead.
QXThumbCreatorThread::QXThumbCreatorThread(QXThumbQueue& queue, QXThumbSink& sink, int32_t dispSize,
                                           Loader loader)
    : m_queue(queue),
      m_sink(sink),
      m_loader(loader ? std::move(loader) : Loader(&makeThumbnail)),
      m_dispSize(dispSize) {}

QXThumbCreatorThread::~QXThumbCreatorThread() {
    stop();
}

void QXThumbCreatorThread::stop() {
    // Waiting requests are dropped before the event is set, so nothing new is started. wait()
    // returns once the picture in progress is done.
    m_queue.clear();
    m_stop.set();
    wait();
}

uint32_t QXThumbCreatorThread::run() {
    // take is given m_stop, so stop can end the wait for the next request.
    while (std::optional<QXThumbRequest> request = m_queue.take(m_stop)) {
        try {
            serve(*request);
        } catch (const std::bad_alloc&) {
            QXLog::Write(L"Bad Alloc");
        } catch (const std::exception&) {
            // A file that breaks a decoder gets no picture, like one no decoder reads.
        }
    }
    return 0;
}

void QXThumbCreatorThread::serve(QXThumbRequest& request) {
    QXThumbHolder& holder = *request.holder;
    // A holder that already has a bitmap is not decoded again, but the sink is still told below.
    if (!holder.bitmapLoaded()) {
        // A record made without a directory entry (an import) has no identity to check.
        const platform::FileStat* expected =
            request.stat.dev == 0 && request.stat.ino == 0 ? nullptr : &request.stat;
        // The display size is read from the atomic for each request, so a size changed by
        // setDisplaySize applies to the next picture decoded.
        std::optional<QXThumbPicture> picture =
            m_loader(request.path, expected, thumbKeepLimit(m_dispSize.load()));
        if (picture) {
            holder.attach(std::move(picture->bitmap), picture->sourceWidth, picture->sourceHeight);
        }
    }
    // The sink hears only of holders that have a picture, whether just attached or already there;
    // a failed decode sends nothing.
    if (holder.bitmapLoaded()) m_sink.thumbnailReady(request.file->id());
}

}  // namespace quenrix
