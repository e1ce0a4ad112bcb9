/*
 * Reads a record's Exif, tag and video holders only on first need, and keeps them in the record's
 * extras. Each fetch creates the holder before it reads, so a failed read still leaves a holder in
 * place and the file is not tried again for that kind. Each read first passes the path to the
 * optional read hook. Tag reads use a reader instance from the tag module, opened only after a
 * stat check that the path still names the recorded regular file. isAudioFileName is a plain
 * extension test that reads no file.
 */
#include "rule/QXMetadataFetch.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/QXExifReader.h"
#include "core/QXFileExtras.h"
#include "core/QXImageLoader.h"
#include "core/QXLog.h"
#include "platform/FileStat.h"
#include "rule/QXVideoReader.h"
#include "tovy/support_tag/TovTagLibHost.h"

namespace quenrix {

namespace {

using tovy::support_tag::ITagLib;
using tovy::support_tag::TovTagLibHost;

// Each read loads the hook atomically, so a hook stored on one thread is seen by readers running
// on other threads.
std::atomic<QXMetadataReadHook> g_readHook{nullptr};

void noteRead(const QXFileInfo& file) {
    // The hook runs on the reading thread, before the file is opened.
    if (QXMetadataReadHook hook = g_readHook.load()) hook(file.nativePath());
}

// Whether the record's path still names a regular file, the recorded one when the
// record knows its inode. The module refuses links and special files itself; this
// keeps it from reading another file that took the name since the search.
bool stillRecordedFile(const QXFileInfo& file) {
    platform::FileStat now;
    if (!platform::statPath(file.nativePath(), now) || !now.isRegular()) return false;
    const platform::FileStat& recorded = file.stat();
    // An inode of 0 in the record means it has none, so any regular file at the path is accepted.
    // Otherwise device and inode must both match; a file renamed into place after the search gives
    // false.
    return recorded.ino == 0 || (now.dev == recorded.dev && now.ino == recorded.ino);
}

void readTags(const QXFileInfo& file, QXId3Holder& holder) {
    TovTagLibHost& host = TovTagLibHost::instance();
    ITagLib* reader = host.createInstance();
    if (!reader) {
        QXLog::Write(L"ITagLib インターフェイスの取得に失敗しました");
        return;
    }
    const std::wstring path = file.fullPath();
    // A changed file is logged like a file that failed to open, and the holder stays not ready.
    if (!stillRecordedFile(file) || !reader->open(path.c_str())) {
        QXLog::Write(L"TagLib: ファイルを開けませんでした. [%s]", path.c_str());
    } else {
        holder.channels = reader->channels();
        holder.bitRate = reader->bitRate();
        holder.sampleRate = reader->sampleRate();
        holder.track = reader->track();
        holder.year = reader->year();
        holder.length = reader->length();
        holder.artist = TovTagLibHost::take(reader->artist());
        holder.title = TovTagLibHost::take(reader->title());
        holder.album = TovTagLibHost::take(reader->album());
        holder.genre = TovTagLibHost::take(reader->genre());
        holder.comment = TovTagLibHost::take(reader->comment());
        // ready is set only after every field has been filled.
        holder.ready = true;
        reader->close();
    }
    // Runs on both branches, so each instance that was created is released, whether or not it was
    // opened.
    host.deleteInstance(reader);
}

}  // namespace

const QXExifHolder& fetchExif(QXFileInfo& file) {
    QXFileExtras& extras = file.extras();
    if (!extras.exif) {
        // Created before the read, so the holder is present even when both readers fail.
        extras.exif = std::make_unique<QXExifHolder>();
        noteRead(file);
        // HEIF and camera RAW files carry their Exif block in a container of their own.
        if (!ReadExifFile(file, *extras.exif)) ReadPictureExif(file, *extras.exif);
    }
    return *extras.exif;
}

const QXId3Holder& fetchId3(QXFileInfo& file) {
    QXFileExtras& extras = file.extras();
    if (!extras.id3) {
        extras.id3 = std::make_unique<QXId3Holder>();
        noteRead(file);
        readTags(file, *extras.id3);
    }
    return *extras.id3;
}

const QXVideoHolder& fetchVideo(QXFileInfo& file) {
    QXFileExtras& extras = file.extras();
    if (!extras.video) {
        extras.video = std::make_unique<QXVideoHolder>();
        noteRead(file);
        ReadVideoFile(file, *extras.video);
    }
    return *extras.video;
}

bool isAudioFileName(std::string_view nativePath) {
    static constexpr std::string_view kExtensions[] = {
        "aac", "aif", "aifc", "aiff", "ape", "asf", "dsf",  "flac", "m4a", "m4b", "m4p", "mka",
        "mp2", "mp3", "mp4",  "mpc",  "oga", "ogg", "opus", "spx",  "tta", "wav", "wma", "wv"};
    const size_t slash = nativePath.rfind('/');
    const size_t dot = nativePath.rfind('.');
    // The dot must lie after the last slash: "/a.d/file" gives false, while "/x/.mp3" gives the
    // extension "mp3".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return false;
    }
    std::string extension(nativePath.substr(dot + 1));
    // Only ASCII A to Z are lowered: "Song.MP3" becomes "mp3" and matches. Bytes above 127 are
    // left unchanged.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
           std::end(kExtensions);
}

void setMetadataReadHook(QXMetadataReadHook hook) {
    g_readHook.store(hook);
}

}  // namespace quenrix
