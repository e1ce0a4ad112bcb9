// Writes the seed inputs of the fuzz targets: make_seeds <folder> creates
// <folder>/rule_presets_fuzz/ with preset files holding a rule of every kind, and
// <folder>/document_reader_fuzz/ with documents holding targets, ignored folders, grouped
// rules of every kind and the empty-folder lists, and <folder>/exif_reader_fuzz/ with JPEG
// headers (Exif in both byte orders, every value format, comments, a directory loop),
// <folder>/cache_packs_fuzz/ with packed cache rows, <folder>/stored_texts_fuzz/ with feature texts
// and digest record steps, and <folder>/plugin_bitmap_fuzz/ with bitmap headers of every depth a
// plug-in may return.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest/QXCachePacks.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXRulePreset.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXSimilarImage.h"
#include "support/JpegWriter.h"
#include "tovy/support_susie/PluginManager.h"

namespace {

// Binary mode writes every byte as given, with no newline translation, and an existing file of
// that name is truncated.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Writes one preset file per rule kind that createRule builds, named kind<id> and holding that
// rule alone, then a file "all" with two presets: one holding every created rule and one holding
// none.
void presetSeeds(const std::filesystem::path& folder) {
    using namespace quenrix;
    std::filesystem::create_directories(folder);
    QXRulePresetList all;
    QXRuleList every;
    for (int32_t id = 0; id < ruletype::kCount; ++id) {
        QXRulePtr rule = createRule(id);
        // An id for which createRule returns null gets no file and no place in every, so indexes
        // into every need not match ids.
        if (!rule) continue;
        QXRuleList one{rule};
        writeFile(folder / ("kind" + std::to_string(id)),
                  QXRulePresets::fileBytes({QXRulePresets::make(L"kind", id % 2, one)}));
        every.push_back(rule);
    }
    // Grouping happens after the single-rule files were written, so only "all" carries the group;
    // it needs three created rules so that indexes 1 and 2 exist.
    if (every.size() >= 3) groupRules({every[1], every[2]}, 1);
    // The name holds a backslash and double quotes, so the writer's escaping of both ends up in
    // the seed.
    all.push_back(QXRulePresets::make(L"all \\ \"kinds\"", 1, every));
    all.push_back(QXRulePresets::make(L"empty", 0, {}));
    writeFile(folder / "all", QXRulePresets::fileBytes(all));
}

// Builds a document in memory and writes it through the document's own save, so the seed has the
// exact layout a real save produces.
void documentSeeds(const std::filesystem::path& folder) {
    using namespace quenrix;
    std::filesystem::create_directories(folder);
    CQuenrixDoc doc;
    for (const char* path : {"/tmp", "/"})
        if (QXTargetPtr target = QXTarget::fromPath(path)) doc.targets.push_back(target);
    // Both special characters of a quoted text appear here, so the saved ignore list carries
    // escaped text.
    doc.ignoreList = {L"*.git", L"back\\slash \"quoted\""};
    doc.includeSubfolders = true;
    doc.includeSystem = true;
    doc.ruleOperator = CQuenrixDoc::kRuleOr;
    for (int32_t id = 0; id < ruletype::kCount; ++id)
        if (QXRulePtr rule = createRule(id)) doc.rules.push_back(rule);
    // The first two created rules share group 1; every other rule stays ungrouped.
    if (doc.rules.size() >= 2) {
        groupRules({doc.rules[0], doc.rules[1]}, 1);
    }
    const std::filesystem::path saved = folder / "doc03";
    doc.onSaveDocument(saved.string());
}

// Builds one TIFF tree: a first directory that links a sub-directory under tag 0x8769, which links
// a third under 0xA005, plus a next directory. The tree is written in both byte orders, then a
// self-linked directory and a comment-only file are added.
void exifSeeds(const std::filesystem::path& folder) {
    using namespace quenrix::test;
    std::filesystem::create_directories(folder);
    TiffDir interop;
    interop.entries = {tiffAscii(0x0001, "R98")};
    TiffDir exif;
    exif.entries = {
        tiffRational(0x829A, 1, 250),
        tiffRational(0x829D, 28, 10),
        tiffShort(0x8822, 2),
        tiffShort(0x8827, 400),
        tiffAscii(0x9003, "2010:05:01 10:00:00"),
        tiffShort(0x9207, 5),
        tiffShort(0x9208, 3),
        tiffShort(0x9209, 16),
        tiffShort(0xA002, 640),
        tiffLong(0xA003, 480),
        tiffShort(0xA402, 1),
        tiffShort(0xA403, 1),
        tiffBytes(0x9286, kTiffUndefined, std::string("ASCII\0\0\0Hello", 13)),
    };
    exif.subs = {linkedAs(0xA005, interop)};
    TiffDir next;
    next.entries = {tiffAscii(0x0131, "Viewer")};
    TiffDir first;
    first.entries = {tiffAscii(0x010F, "Maker"), tiffAscii(0x0110, "Model"),
                     tiffAscii(0x8298, "(c)")};
    first.subs = {linkedAs(0x8769, exif)};
    first.next = {next};
    // The comment text holds a CR LF pair and a control byte, so comment reading sees line breaks
    // and non-printing bytes.
    const std::string comment = jpegSegment(0xFE, "a\r\nb\x01");
    // The same tree and the same comment segment are written once per byte order: false gives
    // camera_intel, true gives camera_motorola.
    for (bool big : {false, true}) {
        writeFile(folder / (big ? "camera_motorola" : "camera_intel"),
                  jpegWith({exifSegment(TiffWriter(big).write(first)), comment}));
    }

    TiffDir formats;
    // One entry per value format. The signed ones carry their high bit: 0xFE as a signed byte is
    // -2, and 0xFFFD as a signed short is -3.
    formats.entries = {
        tiffNumber(0x8822, kTiffByte, 3),
        tiffNumber(0x9207, kTiffSByte, 0xFE),
        tiffNumber(0x9208, kTiffSShort, 0xFFFD),
        tiffNumber(0x9209, kTiffSLong, 7),
        tiffSRational(0x829D, -1, 3),
        tiffFloat(0xA402, 2.5f),
        tiffDouble(0xA403, 1.5),
        tiffAscii(0x8827, "12"),
    };
    formats.nextOverride = 8;  // links back to itself
    // Only the big-endian order is written, and the next link starts the walk over, so reading
    // ends only if the reader stops at a repeated directory.
    writeFile(folder / "formats_loop", jpegWith({exifSegment(TiffWriter(true).write(formats))}));
    // Two comment segments and no Exif segment at all.
    writeFile(folder / "comment_only", jpegWith({comment, jpegSegment(0xFE, "second")}));
}

// Writes an encoded list with no rows and one with five rows: unsorted names, a name that differs
// only by a trailing control byte, an all-empty row, a name with non-ASCII bytes, and rows with
// and without the stamp.
void packSeeds(const std::filesystem::path& folder) {
    using quenrix::QXCachePacks;
    std::filesystem::create_directories(folder);
    std::vector<QXCachePacks::Entry> none;
    writeFile(folder / "empty", QXCachePacks::encode(none));
    const std::string stamp = "2020/01/02 03:04 1577934240000000000 5 12345";
    const std::string longContent(200, 'c');  // a length of two bytes
    std::vector<QXCachePacks::Entry> rows = {
        {"b.jpg", "2639f4cb", stamp},       {"a.txt", "d41d8cd98f00b204e9800998ecf8427e", stamp},
        {"a.txt\x01", longContent, ""},     {"", "", ""},
        {"\xE6\x97\xA5.png", "xyz", stamp},
    };
    writeFile(folder / "rows", QXCachePacks::encode(rows));
}

void storedTextSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<int32_t> values(quenrix::QXImageFeatures::kPatternCells);
    // Values alternate 0, 1, 0, 1 over the pattern's cells.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(i % 2);
    // Count selector 1 (the pattern), then its text.
    writeFile(folder / "pattern",
              "\x01" + quenrix::encodeFeatureText(values.data(), values.size()));
    const int32_t small[3] = {-1, 0x12345678, 7};
    // 0x0b is 11: its low bits 3 pick the small count 1, and (11 >> 2) % 4 = 2 is added, so the
    // text is read as 3 values, matching the three encoded here.
    writeFile(folder / "small", "\x0b" + quenrix::encodeFeatureText(small, 3));
    // Steps on a digest record: set a digest (operation 0) of kinds 1 and 2, compare by
    // kind 1 (2), replace it with a text of its own (1), then a comparison text (3).
    auto step = [](int op, int kind, const std::string& text) {
        // Texts must stay under 256 bytes, because the length is a single byte. For example,
        // step(2, 1, "") gives the bytes 0x06 (1 << 2 | 2) and 0x00.
        return std::string(1, char(kind << 2 | op)) + char(text.size()) + text;
    };
    // The leading zero byte is the count selector; the steps are read from the byte after it, as
    // the feature text is.
    writeFile(folder / "digests", std::string(1, '\0') +
                                      step(0, 1, "d41d8cd98f00b204e9800998ecf8427e") +
                                      step(0, 2, "DA39A3EE") + step(2, 1, "") +
                                      step(1, 1,
                                           "\xE3\x81\x82"
                                           "bc") +
                                      step(3, 0, "abc") +
                                      step(0, 5,
                                           "\xFF\xFE"
                                           "ab") +
                                      step(2, 5, ""));
}

// Each seed is the 40-byte header, then any rest of a longer header, then the masks or colour
// table, then 48 pixel bytes for 3-pixel-wide rows.
void bitmapSeeds(const std::filesystem::path& folder) {
    using tovy::support_susie::BitmapInfoHeader;
    std::filesystem::create_directories(folder);
    struct Seed {
        const char* name;
        uint32_t size;
        int32_t height;
        uint16_t bpp;
        uint32_t compression;
        uint32_t colours;
        std::vector<uint32_t> after;  // masks or colour table
    };
    const Seed seeds[] = {
        {"rgb24", 40, 3, 24, 0, 0, {}},
        {"rgb32_topdown", 40, -3, 32, 0, 0, {}},
        {"rgb16", 40, 3, 16, 0, 0, {}},
        {"masks16_565", 40, 3, 16, 3, 0, {0xF800, 0x07E0, 0x001F}},
        {"masks32", 40, 3, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF}},
        {"masks32_v5", 124, 3, 32, 3, 0, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
        {"palette8", 40, 3, 8, 0, 3, {0xFF0000, 0xFF00, 0xFF}},
        {"palette4", 40, 3, 4, 0, 0, {0x112233, 0x445566}},
        {"palette1", 40, -3, 1, 0, 2, {0, 0xFFFFFF}},
    };
    for (const Seed& s : seeds) {
        BitmapInfoHeader h{};
        h.biSize = s.size;
        h.biWidth = 3;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = s.bpp;
        h.biCompression = s.compression;
        h.biClrUsed = s.colours;
        // The header's raw bytes, in the machine's own byte order.
        std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
        std::string after;
        for (uint32_t v : s.after) after.append(reinterpret_cast<const char*>(&v), 4);
        if (s.size > sizeof h) {
            // A longer header holds the masks at 40; the colour table follows it.
            std::string header(s.size - sizeof h, '\0');
            if (s.compression == 3) {
                std::memcpy(header.data(), after.data(), after.size());
                // Cleared so that masks already placed inside the header are not appended a second
                // time.
                after.clear();
            }
            bytes += header;
        }
        bytes += after;
        // Bytes 11, 48, 85 and so on (wrapped to a char) give varied pixels. 48 bytes cover the 36
        // that three 12-byte rows need at 24 or 32 bits.
        for (int i = 0; i < 48; ++i) bytes.push_back(char(i * 37 + 11));
        writeFile(folder / s.name, bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the root folder; otherwise usage is printed and the exit status is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    presetSeeds(root / "rule_presets_fuzz");
    documentSeeds(root / "document_reader_fuzz");
    exifSeeds(root / "exif_reader_fuzz");
    packSeeds(root / "cache_packs_fuzz");
    storedTextSeeds(root / "stored_texts_fuzz");
    bitmapSeeds(root / "plugin_bitmap_fuzz");
    return 0;
}
