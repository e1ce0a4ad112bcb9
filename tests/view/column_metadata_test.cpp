// The metadata behind the Exif, ID3 and video columns: cells, sorts and the CSV export
// show what a record holds and never read its file; the column worker reads it off the
// calling thread, and a file that is not audio costs no tag-module log line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXFileExtras.h"
#include "rule/QXMetadataFetch.h"
#include "support/JpegWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "view/QXColumnMetadata.h"
#include "view/QXColumns.h"
#include "view/QXCsv.h"

namespace quenrix {
namespace {

std::atomic<int> g_reads{0};

// Counts the files whose metadata is read while it lives.
struct ReadCounter {
    ReadCounter() {
        g_reads = 0;
        setMetadataReadHook([](const std::string&) { ++g_reads; });
    }
    ~ReadCounter() { setMetadataReadHook(nullptr); }
};

// A photo whose Exif names its maker, a file with an audio name that holds no audio, and
// a text file.
struct MetadataFiles {
    test::TempDir dir;
    QXFileInfoPtr photo;
    QXFileInfoPtr song;
    QXFileInfoPtr note;

    MetadataFiles() {
        test::TiffDir first;
        first.entries = {test::tiffAscii(0x010F, "Maker")};
        photo = QXFileInfo::fromPath(dir.createFile(
            "photo.jpg",
            test::jpegWith({test::exifSegment(test::TiffWriter(false).write(first))})));
        song = QXFileInfo::fromPath(dir.createFile("song.mp3", "not really audio"));
        note = QXFileInfo::fromPath(dir.createFile("note.txt", "a note"));
    }
    QXFileList all() const { return {photo, song, note}; }
};

TEST(ColumnMetadataTest, CellsSortsAndExportShowWhatTheRecordHolds) {
    MetadataFiles f;
    ASSERT_TRUE(f.photo && f.song && f.note);
    ReadCounter reads;
    QXFileList files = f.all();
    for (int32_t type = 0; type < kAllColumnTypes; ++type) {
        for (const QXFileInfoPtr& file : files) {
            const std::wstring text = formatColumnText(type, *file);
            if (columnMetadata(type) != kMetadataNone) EXPECT_EQ(text, L"") << type;
            exportColumnText(type, *file, false);
            compareColumn(type, *file, *f.photo);
        }
        sortResults(files, type, false);
    }
    std::string csv;
    QXCsvExportSettings settings = QXCsvExportSettings::defaults();
    settings.rows = 2;
    ASSERT_TRUE(formatCsv(files, settings, csv).ok);
    EXPECT_EQ(g_reads.load(), 0);
    EXPECT_EQ(missingMetadata(*f.photo, kMetadataExif | kMetadataVideo),
              kMetadataExif | kMetadataVideo);

    // Read for the columns and attached, the values show; a second read adds nothing.
    QXMetadataRead read =
        readColumnMetadata(f.photo->nativePath(), f.photo->stat(), kMetadataExif | kMetadataId3);
    EXPECT_EQ(g_reads.load(), 1) << "the photo's name is no audio name: only its Exif is read";
    attachMetadata(*f.photo, read);
    EXPECT_EQ(formatColumnText(kColExifMake, *f.photo), L"Maker");
    EXPECT_EQ(missingMetadata(*f.photo, kMetadataExif | kMetadataId3 | kMetadataVideo),
              uint32_t(kMetadataVideo));
    QXMetadataRead again =
        readColumnMetadata(f.photo->nativePath(), f.photo->stat(), kMetadataExif);
    attachMetadata(*f.photo, again);
    EXPECT_EQ(formatColumnText(kColExifMake, *f.photo), L"Maker");
}

TEST(ColumnMetadataTest, OnlyAudioNamesAreGivenToTheTagModule) {
    const struct {
        const char* path;
        bool audio;
    } cases[] = {
        {"/m/a.mp3", true}, {"/m/B.FLAC", true}, {"/m/c.m4a", true},  {"/m/d.jpg", false},
        {"/m/mp3", false},  {"/m/.ogg", true},   {"/m.mp3/e", false}, {"/m/f.mp3.txt", false},
        {"/m/g.wav", true}, {"/m/h", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAudioFileName(c.path), c.audio) << c.path;

    MetadataFiles f;
    test::LogCapture log;
    for (const QXFileInfoPtr& file : {f.photo, f.note}) {
        QXMetadataRead read = readColumnMetadata(file->nativePath(), file->stat(), kMetadataId3);
        ASSERT_TRUE(read.id3) << file->nativePath();
        EXPECT_FALSE(read.id3->ready);
    }
    EXPECT_FALSE(log.hasPart(L"TagLib")) << "no line for a file that is not audio";
}

TEST(ColumnMetadataTest, QueueReadsOffTheCallingThreadAndHandsEachRecordToItsSink) {
    MetadataFiles f;
    std::mutex mutex;
    std::condition_variable arrived;
    struct Result {
        std::thread::id thread;
        QXFileInfoPtr file;
        QXMetadataRead read;
    };
    std::vector<Result> results;
    QXMetadataQueue queue([&](QXFileInfoPtr file, QXMetadataRead read) {
        std::lock_guard lock(mutex);
        results.push_back({std::this_thread::get_id(), std::move(file), std::move(read)});
        arrived.notify_all();
    });
    auto waitFor = [&](size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10),
                                [&] { return results.size() >= count; });
    };

    queue.request(f.photo, kMetadataExif);
    queue.request(f.note, kMetadataExif | kMetadataId3);
    ASSERT_TRUE(waitFor(2));
    // Stopped, the queue starts again on the next request.
    queue.stop();
    queue.request(f.song, kMetadataId3);
    ASSERT_TRUE(waitFor(3));
    queue.stop();

    std::lock_guard lock(mutex);
    ASSERT_EQ(results.size(), 3u);
    for (Result& r : results) {
        EXPECT_NE(r.thread, std::this_thread::get_id());
        attachMetadata(*r.file, r.read);
    }
    EXPECT_EQ(formatColumnText(kColExifMake, *f.photo), L"Maker");
    EXPECT_EQ(missingMetadata(*f.note, kMetadataExif | kMetadataId3), 0u);
    EXPECT_EQ(formatColumnText(kColExifMake, *f.note), L"");
}

}  // namespace
}  // namespace quenrix
