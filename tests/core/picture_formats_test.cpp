// HEIC, AVIF, JPEG XL and DNG through the picture modules, in every picture feature:
// the format told by the first bytes, sizes, the image-size rule, thumbnails, the
// similar-image rule grouping each picture with its slightly changed copy, the Exif rule
// on a HEIC, a JPEG XL and a DNG, Exif orientation, and truncated files read as unreadable. The
// files are made here: HEIC and AVIF by heif-enc, JPEG XL by cjxl, DNG through libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#ifdef QUENRIX_TEST_HEIF_WRITER
#include <libheif/heif.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/PictureFixtures.h"
#include "core/QXFileInfo.h"
#include "core/QXImageLoader.h"
#include "core/QXPictureModule.h"
#include "modules/cvcodecs/CvPictures.h"
#include "rule/QXEvalRule.h"
#include "rule/QXExifRule.h"
#include "rule/QXImageSizeRule.h"
#include "rule/QXSimilarImageRule.h"
#include "support/JpegWriter.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"
#include "view/QXResultFormat.h"
#include "view/QXThumbCreatorThread.h"

namespace quenrix {
namespace {

using test::TempDir;

// A rule host that never cancels and ignores shown files and progress, so each rule runs to the
// end.
class QuietHost : public QXRuleHost {
public:
    bool cancelled() const override { return false; }
    void showFile(const QXFileInfo&) override {}
    void report(int) override {}
};

bool toolAvailable(const char* tool) {
    // `command -v` exits with status 0 only when the shell finds the tool. Its output is
    // discarded.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    // Runs the command through the shell with its output discarded. The result is true only for
    // exit status 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The slightly changed copy: 3 levels brighter.
cv::Mat brightened(const cv::Mat& image) {
    cv::Mat out;
    // Type -1 keeps the 8-bit type, scale 1 keeps the levels, and offset 3 adds 3 to each channel,
    // saturating at 255.
    image.convertTo(out, -1, 1.0, 3.0);
    return out;
}

// A DNG of the picture as a camera writes one: a Bayer mosaic (red, green / green, blue)
// of 16-bit linear samples, the DNG tags LibRaw needs, the camera's make and model, and
// an orientation.
bool writeDng(const std::string& path, const cv::Mat& bgr, const char* model, int orientation = 1) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    const uint16_t repeat[2] = {2, 2};
    // 0, 1 and 2 stand for red, green and blue, so even rows alternate red and green and odd rows
    // green and blue.
    const uint8_t mosaic[4] = {0, 1, 1, 2};
    const float colorMatrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                  0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(bgr.cols));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(bgr.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, mosaic);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(bgr.rows));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "QX Makers");
    TIFFSetField(tif, TIFFTAG_MODEL, model);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, model);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint16_t> row(size_t(bgr.cols));
    bool ok = true;
    for (int y = 0; y < bgr.rows && ok; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            // Red, green or blue by the mosaic; the picture's sRGB levels undone roughly.
            const int channel = mosaic[(y % 2) * 2 + x % 2];
            // OpenCV keeps blue, green, red order, so red (channel 0) is read from index 2 and
            // blue (channel 2) from index 0.
            const double v = bgr.at<cv::Vec3b>(y, x)[2 - channel] / 255.0;
            // Squaring the 0-to-1 level roughly undoes the sRGB curve: 128 gives about 0.252 ×
            // 65535 ≈ 16512.
            row[size_t(x)] = uint16_t(65535 * v * v);
        }
        // TIFFWriteScanline returns 1 on success. The loop stops at the first row that fails, and
        // TIFFClose runs either way.
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// A JPEG with an Exif segment naming the camera model, made by OpenCV and given the
// segment after its start marker.
std::string jpegWithModel(const cv::Mat& picture, const std::string& model, int orientation = 1) {
    std::vector<uint8_t> encoded;
    cv::imencode(".jpg", picture, encoded, {cv::IMWRITE_JPEG_QUALITY, 95});
    test::TiffDir ifd;
    // 0x0110 is the Exif camera model tag and 0x0112 the orientation tag.
    ifd.entries = {test::tiffAscii(0x0110, model), test::tiffShort(0x0112, uint16_t(orientation))};
    const std::string app1 = test::exifSegment(test::TiffWriter(false).write(ifd));
    // A JPEG starts with the two-byte FF D8 marker, and the Exif APP1 segment is placed right
    // after it, ahead of OpenCV's own segments.
    return std::string(encoded.begin(), encoded.begin() + 2) + app1 +
           std::string(encoded.begin() + 2, encoded.end());
}

struct Format {
    const char* name;
    const char* extension;
    const char* tool;  // null: written by the test itself
    // The format that sniffing should report for this kind of file, and whose module the thumbnail
    // test expects to be loaded.
    QXPictureFormat format;
    // Writes `picture` to `path`, through `scratch` (a file the tool reads) when needed.
    std::function<bool(const std::string& path, const cv::Mat& picture, const std::string& scratch)>
        write;
};

const std::vector<Format>& formats() {
    // A function-local static, built on the first call and shared by every test after it.
    static const std::vector<Format> list = {
        {"HEIC", "heic", "heif-enc", QXPictureFormat::kHeif,
         [](const std::string& path, const cv::Mat& picture, const std::string& scratch) {
             return cv::imwrite(scratch + ".jpg", picture) &&
                    run("heif-enc -q 90 " + scratch + ".jpg -o " + path);
         }},
        {"AVIF", "avif", "heif-enc", QXPictureFormat::kHeif,
         [](const std::string& path, const cv::Mat& picture, const std::string& scratch) {
             return cv::imwrite(scratch + ".png", picture) &&
                    run("heif-enc -A -q 90 " + scratch + ".png -o " + path);
         }},
        {"JPEG XL", "jxl", "cjxl", QXPictureFormat::kJxl,
         [](const std::string& path, const cv::Mat& picture, const std::string& scratch) {
             return cv::imwrite(scratch + ".png", picture) &&
                    run("cjxl -d 1 " + scratch + ".png " + path);
         }},
        {"DNG", "dng", nullptr, QXPictureFormat::kRaw,
         [](const std::string& path, const cv::Mat& picture, const std::string&) {
             // DNG needs no outside tool, so the scratch path goes unused.
             return writeDng(path, picture, "QX Raw One");
         }},
    };
    return list;
}

class PictureFormats : public ::testing::Test {
protected:
    // The picture and its changed copy in the format; false (with the reason given to
    // GTEST_SKIP by the caller) when its tool is missing.
    bool make(const Format& f, uint32_t seed, std::string& original, std::string& copy) {
        // Only formats that need a tool can be skipped. DNG, which has none, always goes on, so a
        // caller that gets false can count on f.tool not being null.
        if (f.tool && !toolAvailable(f.tool)) return false;
        const cv::Mat picture = test::drawScene(seed, 320, 240);
        original = dir / (std::string("original-") + f.extension + "." + f.extension);
        copy = dir / (std::string("copy-") + f.extension + "." + f.extension);
        // A failed write is recorded but make still returns true, so later reads of that format
        // fail in their own checks.
        EXPECT_TRUE(f.write(original, picture, dir / "scratch-a")) << f.name;
        EXPECT_TRUE(f.write(copy, brightened(picture), dir / "scratch-b")) << f.name;
        return true;
    }

    TempDir dir;
};

TEST(PictureSniff, FormatsAreToldByTheirFirstBytes) {
    auto bytes = [](std::initializer_list<int> list) {
        std::string out;
        for (int b : list) out += char(b);
        return out;
    };
    auto ftyp = [](const std::string& major, const std::string& compatible) {
        // An ftyp box is a four-byte big-endian size, "ftyp", the major brand, a four-byte minor
        // version (zeros here) and the compatible brands. For ("heic", "mif1heic") the box body
        // has 16 bytes, so the size is 24.
        std::string box = major + std::string(4, '\0') + compatible;
        const uint32_t size = uint32_t(8 + box.size());
        return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} +
               "ftyp" + box;
    };
    // A little-endian TIFF whose first directory holds the given tags.
    auto tiff = [](std::initializer_list<uint16_t> tags) {
        // "II*\0" marks a little-endian TIFF, and 8 is the offset of its first directory.
        std::string out("II*\0\x08\0\0\0", 8);
        // The tag count comes next. Each 12-byte entry holds only its tag number, with ten zero
        // bytes for type, count and value, and four zero bytes end the directory. Two tags make 8
        // + 2 + 24 + 4 = 38 bytes.
        out += char(tags.size());
        out += '\0';
        for (uint16_t tag : tags) {
            out += char(tag & 0xFF);
            out += char(tag >> 8);
            out += std::string(10, '\0');
        }
        return out + std::string(4, '\0');
    };
    const struct {
        const char* what;
        std::string head;
        QXPictureFormat expected;
    } cases[] = {
        {"HEIC", ftyp("heic", "mif1heic"), QXPictureFormat::kHeif},
        {"HEIF by a compatible brand", ftyp("abcd", "mif1"), QXPictureFormat::kHeif},
        {"AVIF", ftyp("avif", "mif1avif"), QXPictureFormat::kHeif},
        {"CR3", ftyp("crx ", "isom"), QXPictureFormat::kRaw},
        {"MP4 video", ftyp("isom", "iso2mp41"), QXPictureFormat::kNone},
        {"JPEG XL code stream", bytes({0xFF, 0x0A, 0xFA}), QXPictureFormat::kJxl},
        {"JPEG XL container", bytes({0, 0, 0, 12, 'J', 'X', 'L', ' ', 13, 10, 0x87, 10}),
         QXPictureFormat::kJxl},
        {"DNG", tiff({0x0100, 0xC612}), QXPictureFormat::kRaw},
        {"NEF-like", tiff({0x00FE, 0x010F, 0x014A}), QXPictureFormat::kRaw},
        {"plain TIFF", tiff({0x0100, 0x0101, 0x010F}), QXPictureFormat::kNone},
        {"CR2", std::string("II*\0\x10\0\0\0CR\x02\0", 12), QXPictureFormat::kRaw},
        {"RAF", "FUJIFILMCCD-RAW 0201", QXPictureFormat::kRaw},
        {"ORF", std::string("IIRO\x08\0\0\0", 8), QXPictureFormat::kRaw},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0}), QXPictureFormat::kNone},
        {"TIFF whose directory lies past the bytes", std::string("II*\0\xFF\xFF\0\0", 8),
         QXPictureFormat::kNone},
        {"empty", "", QXPictureFormat::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            SniffPictureFormat(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
            c.expected)
            << c.what;
    }
}

TEST(PictureModules, MissingModulesAreRefusedAndBuiltOnesSurviveJunk) {
    TempDir empty;
    QXPictureEntries entries;
    std::string error;
    // The empty folder has no such library, so loading fails, decode stays null and the error
    // names the file.
    EXPECT_FALSE(LoadPictureModule(empty.path(), "libheifcodec.so", entries, error));
    EXPECT_EQ(entries.decode, nullptr);
    EXPECT_NE(error.find("libheifcodec.so"), std::string::npos) << error;

    // A 24-byte ftyp box with HEIC brands, followed by the JPEG XL signature and the start of a
    // TIFF, so each module finds a familiar opening with nothing decodable after it.
    const std::string junk =
        "\0\0\0\x18"
        "ftypheic\0\0\0\0mif1heic"
        "\xFF\x0A\xFA"
        "II*\0";
    for (const QXPictureFormat format :
         {QXPictureFormat::kHeif, QXPictureFormat::kJxl, QXPictureFormat::kRaw}) {
        const QXPictureEntries* module = PictureModule(format);
        ASSERT_NE(module, nullptr) << PictureModuleName(format);
        // Zero bytes, five bytes and the whole junk: every module must return 0 from readSize,
        // decode and readExif, and decode must leave no bitmap and no JPEG.
        for (size_t size : {size_t(0), size_t(5), junk.size()}) {
            const auto* data = reinterpret_cast<const uint8_t*>(junk.data());
            int32_t w = -1, h = -1;
            EXPECT_EQ(module->readSize(data, size, &w, &h), 0) << PictureModuleName(format);
            QXPictureDecoded decoded;
            EXPECT_EQ(module->decode(data, size, 64, &decoded), 0) << PictureModuleName(format);
            EXPECT_TRUE(decoded.bitmap.empty() && decoded.jpeg.empty());
            std::vector<uint8_t> tiff;
            EXPECT_EQ(module->readExif(data, size, &tiff), 0) << PictureModuleName(format);
        }
    }
}

TEST_F(PictureFormats, SizesRuleColumnAndThumbnailsOfEachFormat) {
    for (const Format& f : formats()) {
        std::string original, copy;
        if (!make(f, 11, original, copy)) {
            // A false return only comes from a missing tool, so f.tool is not null here.
            std::cout << "skipped " << f.name << ": " << f.tool << " is not installed\n";
            continue;
        }
        QXFileInfoPtr file = QXFileInfo::fromPath(original);
        ASSERT_TRUE(file) << f.name;
        ASSERT_TRUE(EnsureImageSize(*file)) << f.name;
        EXPECT_EQ(file->imageWidth, 320) << f.name;
        EXPECT_EQ(file->imageHeight, 240) << f.name;
        EXPECT_EQ(formatImageSize(*file), L"320x240") << f.name;

        auto rule = std::make_shared<QXImageSizeRule>();
        rule->setWidth(320);
        rule->setHeight(240);
        rule->setFunction(QXImageSizeRule::kEqual);
        QuietHost host;
        QXFileList files = {QXFileInfo::fromPath(original), QXFileInfo::fromPath(copy)};
        ASSERT_TRUE(rule->apply(files, host)) << f.name;
        // Brightening does not change the size, so an equality rule on 320 × 240 passes both the
        // original and the copy.
        EXPECT_TRUE(rule->verdict(0) && rule->verdict(1)) << f.name;

        const std::optional<QXThumbPicture> thumb =
            makeThumbnail(tovy::fromUtf8(original), &file->stat(), QXThumbSize{96, 96});
        ASSERT_TRUE(thumb) << f.name;
        EXPECT_EQ(thumb->bitmap.width, 96) << f.name;
        // The 4:3 picture fitted into 96 × 96 comes out as 96 × 72.
        EXPECT_EQ(thumb->bitmap.height, 72) << f.name;
        // This checks the 4:3 ratio of the source size without fixing the scale at which the
        // source was decoded.
        EXPECT_EQ(thumb->sourceWidth * 3, thumb->sourceHeight * 4) << f.name;
        // The disc and the rectangles survive: the thumbnail is no flat colour.
        cv::Mat grey;
        // The thumbnail bytes are wrapped without copying, with the stride as the row step; the
        // const_cast only satisfies the Mat constructor.
        cv::cvtColor(
            cv::Mat(thumb->bitmap.height, thumb->bitmap.width, CV_8UC3,
                    const_cast<uint8_t*>(thumb->bitmap.bits.data()), size_t(thumb->bitmap.stride)),
            grey, cv::COLOR_BGR2GRAY);
        double lo = 0, hi = 0;
        cv::minMaxLoc(grey, &lo, &hi);
        EXPECT_GT(hi - lo, 100) << f.name;
        // The format's module counts as loaded once the calls above have used it.
        EXPECT_TRUE(PictureModuleLoaded(f.format)) << f.name;
    }
}

TEST_F(PictureFormats, SimilarImagesGroupEachPictureWithItsCopy) {
    QXFileList files;
    uint32_t seed = 100;
    for (const Format& f : formats()) {
        std::string original, copy;
        if (!make(f, seed++, original, copy)) continue;
        files.push_back(QXFileInfo::fromPath(original));
        files.push_back(QXFileInfo::fromPath(copy));
    }
    // A JPEG turned by its Exif orientation and the same picture stored upright.
    const cv::Mat portrait = test::drawScene(seed, 240, 320);
    cv::Mat stored;
    // Turning the portrait counterclockwise stores it as a 320 × 240 landscape. Exif orientation 6
    // turns it a quarter clockwise back to 240 × 320, so it matches upright.png only when that
    // orientation is applied.
    cv::rotate(portrait, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    files.push_back(
        QXFileInfo::fromPath(dir.createFile("turned.jpg", jpegWithModel(stored, "X", 6))));
    cv::imwrite(dir / "upright.png", portrait);
    files.push_back(QXFileInfo::fromPath(dir / "upright.png"));
    for (auto& file : files) file->addFlags(QXFileInfo::kMatched);

    auto rule = std::make_shared<QXSimilarImageRule>();
    QuietHost host;
    ASSERT_TRUE(rule->apply(files, host));
    // Files were added in pairs, the original before its copy, so stepping by two visits each
    // pair. A pair must share a group number that is not 0 and differ from every later pair.
    for (size_t i = 0; i < files.size(); i += 2) {
        const std::string name = files[i]->nativePath();
        EXPECT_TRUE(rule->verdict(i) || rule->verdict(i + 1)) << name;
        EXPECT_NE(files[i]->groupNumber, 0) << name;
        EXPECT_EQ(files[i]->groupNumber, files[i + 1]->groupNumber) << name;
        for (size_t j = i + 2; j < files.size(); ++j) {
            EXPECT_NE(files[i]->groupNumber, files[j]->groupNumber)
                << name << " and " << files[j]->nativePath();
        }
    }
}

TEST_F(PictureFormats, ExifRuleReadsTheCameraModelOfHeicJpegXlAndDng) {
    std::vector<std::string> paths;
    const cv::Mat picture = test::drawScene(7, 64, 48);
    if (toolAvailable("heif-enc")) {
        // heif-enc carries the JPEG's Exif segment into the HEIC's Exif item.
        dir.createFile("exif.jpg", jpegWithModel(picture, "QX Camera 7"));
        ASSERT_TRUE(run("heif-enc -q 80 " + (dir / "exif.jpg") + " -o " + (dir / "exif.heic")));
        paths.push_back(dir / "exif.heic");
    } else {
        std::cout << "skipped HEIC: heif-enc is not installed\n";
    }
    if (toolAvailable("cjxl")) {
        // cjxl keeps a JPEG's Exif segment in the JPEG XL file's Exif box.
        dir.createFile("exif-jxl.jpg", jpegWithModel(picture, "QX Camera 7"));
        ASSERT_TRUE(run("cjxl " + (dir / "exif-jxl.jpg") + " " + (dir / "exif.jxl")));
        paths.push_back(dir / "exif.jxl");
    } else {
        std::cout << "skipped JPEG XL: cjxl is not installed\n";
    }
    ASSERT_TRUE(writeDng(dir / "exif.dng", picture, "QX Camera 7"));
    paths.push_back(dir / "exif.dng");
    for (const std::string& path : paths) {
        for (const auto& [value, expected] : std::vector<std::pair<std::wstring, bool>>{
                 {L"camera 7", true}, {L"camera 8", false}}) {
            auto rule = std::make_shared<QXExifRule>();
            rule->setProperty(QXExifRule::kModel);
            rule->setOperator(QXEvalRule::kContains);
            rule->setValue(value);
            QuietHost host;
            ASSERT_TRUE(rule->apply({QXFileInfo::fromPath(path)}, host)) << path;
            EXPECT_EQ(rule->verdict(0), expected) << path;
        }
    }
}

// A consumer of small pictures gets the cheap path: a HEIC's stored thumbnail when it is
// large enough, a RAW file developed at half size; the full picture otherwise.
TEST_F(PictureFormats, SmallConsumersGetReducedPictures) {
    const cv::Mat picture = test::drawScene(41, 1280, 960);
    std::vector<std::pair<std::string, std::vector<std::array<int32_t, 3>>>> cases;
    ASSERT_TRUE(writeDng(dir / "large.dng", picture, "QX Raw One"));
    // minSide, then the picture's width and height.
    cases.push_back({dir / "large.dng", {{0, 1280, 960}, {256, 640, 480}, {700, 1280, 960}}});
    if (toolAvailable("heif-enc")) {
        ASSERT_TRUE(cv::imwrite(dir / "large.png", picture));
        ASSERT_TRUE(
            run("heif-enc -q 80 -t 320 " + (dir / "large.png") + " -o " + (dir / "large.heic")));
        cases.push_back({dir / "large.heic", {{0, 1280, 960}, {256, 320, 240}, {400, 1280, 960}}});
    }
    for (const auto& [path, sizes] : cases) {
        for (const auto& [minSide, width, height] : sizes) {
            const std::optional<QXBitmap> bitmap =
                DecodeWithModule(tovy::fromUtf8(path), nullptr, minSide);
            ASSERT_TRUE(bitmap) << path << " " << minSide;
            EXPECT_EQ(bitmap->width, width) << path << " " << minSide;
            EXPECT_EQ(bitmap->height, height) << path << " " << minSide;
        }
    }
}

// A camera's orientation turns the RAW picture's size and pixels alike.
TEST_F(PictureFormats, TurnedDngIsUpright) {
    const cv::Mat picture = test::drawScene(31, 320, 240);
    const std::string path = dir / "turned.dng";
    // Orientation 6 swaps the stored 320 × 240 to an upright 240 × 320 size.
    ASSERT_TRUE(writeDng(path, picture, "QX Raw One", 6));
    QXFileInfoPtr file = QXFileInfo::fromPath(path);
    ASSERT_TRUE(EnsureImageSize(*file));
    EXPECT_EQ(file->imageWidth, 240);
    EXPECT_EQ(file->imageHeight, 320);
    // The similar-image features take it developed at half size.
    const cv::Mat analysed = BitmapToAnalysisImage(LoadAnalysisImage(*file));
    // Half of the upright 240 × 320 is 120 × 160.
    EXPECT_EQ(analysed.cols, 120);
    EXPECT_EQ(analysed.rows, 160);
}

#ifdef QUENRIX_TEST_HEIF_WRITER
// A HEIC whose pixels are stored lying on their side, with the container's rotation
// (irot) to stand them up: heif-enc cannot write one, so the test encodes it itself.
bool writeTurnedHeic(const std::string& path, const cv::Mat& picture) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The && chain stops at the first call that fails. Whatever was allocated is then released
    // below, whether or not encoding went ahead.
    bool ok =
        heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(picture.cols, picture.rows, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, picture.cols, picture.rows, 8).code ==
            heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.rows; ++y) {
            const cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
            for (int x = 0; x < picture.cols; ++x) {
                // Rows are addressed by libheif's stride, which can be more than cols * 3.
                uint8_t* px = plane + size_t(y) * size_t(stride) + size_t(x) * 3;
                // OpenCV's blue, green, red order is written as the red, green, blue order that
                // the interleaved plane holds.
                px[0] = row[x][2];
                px[1] = row[x][1];
                px[2] = row[x][0];
            }
        }
        // The stored pixels, turned a quarter clockwise, are the upright picture.
        options->image_orientation = heif_orientation_rotate_90_cw;
        ok = heif_context_encode_image(context, image, encoder, options, nullptr).code ==
                 heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    heif_encoding_options_free(options);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

TEST_F(PictureFormats, TurnedHeicIsUpright) {
    const cv::Mat picture = test::drawScene(37, 320, 240);
    const std::string path = dir / "turned.heic";
    ASSERT_TRUE(writeTurnedHeic(path, picture));
    QXFileInfoPtr file = QXFileInfo::fromPath(path);
    ASSERT_TRUE(EnsureImageSize(*file));
    EXPECT_EQ(file->imageWidth, 240);
    EXPECT_EQ(file->imageHeight, 320);
    const std::optional<QXBitmap> bitmap = DecodeWithModule(tovy::fromUtf8(path), nullptr, 0);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 240);
    ASSERT_EQ(bitmap->height, 320);
    cv::Mat upright;
    // Turning the stored picture clockwise, as the container's rotation tells the reader, gives
    // the upright 240 × 320 picture.
    cv::rotate(picture, upright, cv::ROTATE_90_CLOCKWISE);
    int64_t difference = 0;
    for (int y = 0; y < upright.rows; ++y) {
        const uint8_t* want = upright.ptr<uint8_t>(y);
        const uint8_t* got = bitmap->row(y);
        for (int x = 0; x < upright.cols * 3; ++x)
            difference += std::abs(int(want[x]) - int(got[x]));
    }
    // A mean difference below 6 levels per byte allows for HEVC loss at quality 95 but fails for
    // pixels that were not turned.
    EXPECT_LT(double(difference) / double(upright.total() * 3), 6.0);
}
#endif

TEST_F(PictureFormats, TruncatedFilesAreUnreadablePictures) {
    for (const Format& f : formats()) {
        std::string original, copy;
        if (!make(f, 21, original, copy)) continue;
        const std::string bytes = test::readFile(original);
        // Half the file, 40 bytes and 12 bytes: decoding and thumbnails must fail at every cut.
        for (const size_t keep : {bytes.size() / 2, size_t(40), size_t(12)}) {
            const std::string path =
                dir.createFile(std::string("cut-") + std::to_string(keep) + "." + f.extension,
                               bytes.substr(0, keep));
            QXFileInfoPtr file = QXFileInfo::fromPath(path);
            ASSERT_TRUE(file) << path;
            EXPECT_TRUE(LoadAnalysisImage(*file).empty()) << path;
            EXPECT_FALSE(makeThumbnail(tovy::fromUtf8(path), &file->stat(), QXThumbSize{96, 96}))
                << path;
            // A header may survive the cut: a size then is the one it names.
            if (EnsureImageSize(*file)) {
                EXPECT_EQ(file->imageWidth, 320) << path;
                EXPECT_EQ(file->imageHeight, 240) << path;
            }
        }
    }
}

// A large JPEG is decoded at the smallest scale that still serves the consumer, and
// upright; a small one is left to the full decoders.
TEST(PictureReduced, LargeJpegsAreDecodedReducedAndUpright) {
    TempDir dir;
    const cv::Mat stored = test::drawScene(5, 2000, 1500);
    // Stored as 2000 × 1500 with orientation 6, the picture is 1500 × 2000 upright.
    const std::string large = dir.createFile("large.jpg", jpegWithModel(stored, "X", 6));
    const std::string small =
        dir.createFile("small.jpg", jpegWithModel(test::drawScene(5, 200, 120), "X", 6));
    const std::optional<QXBitmap> reduced = DecodeReduced(tovy::fromUtf8(large), nullptr, 256);
    ASSERT_TRUE(reduced);
    // A quarter of 1500 × 2000 upright, its width cut to a multiple of 4.
    EXPECT_EQ(reduced->width, 372);
    EXPECT_EQ(reduced->height, 500);
    // The similar-image features take an eighth: 188 × 250.
    QXFileInfoPtr file = QXFileInfo::fromPath(large);
    const cv::Mat analysed = BitmapToAnalysisImage(LoadAnalysisImage(*file));
    // 1500 / 8 = 187.5 rounds up to 188, already a multiple of 4, and 2000 / 8 = 250.
    EXPECT_EQ(analysed.cols, 188);
    EXPECT_EQ(analysed.rows, 250);
    // At 200 × 120 the picture is too small for a reduced decode, so no bitmap comes back.
    EXPECT_FALSE(DecodeReduced(tovy::fromUtf8(small), nullptr, 256));
    // The small one through stb_image, upright as well.
    QXFileInfoPtr smallFile = QXFileInfo::fromPath(small);
    const cv::Mat full = BitmapToAnalysisImage(LoadAnalysisImage(*smallFile));
    // Stored 200 × 120 with orientation 6, it comes out 120 × 200 upright through the full path as
    // well.
    EXPECT_EQ(full.cols, 120);
    EXPECT_EQ(full.rows, 200);
}

TEST(PictureOrientation, BitmapsAreTurnedAsExifSays) {
    // A 3 × 2 bitmap whose top-left pixel is marked; where the mark ends up, and the size.
    QXBitmap bitmap = QXBitmap::make(3, 2);
    // Only the blue byte of the top-left pixel is marked, and the check below looks for that byte
    // at markX * 3.
    bitmap.row(0)[0] = 255;
    const struct {
        int32_t orientation;
        int32_t width, height, markX, markY;
    } cases[] = {
        {1, 3, 2, 0, 0}, {2, 3, 2, 2, 0}, {3, 3, 2, 2, 1}, {4, 3, 2, 0, 1},
        {5, 2, 3, 0, 0}, {6, 2, 3, 1, 0}, {7, 2, 3, 1, 2}, {8, 2, 3, 0, 2},
    };
    for (const auto& c : cases) {
        const QXBitmap turned = OrientBitmap(bitmap, c.orientation);
        ASSERT_EQ(turned.width, c.width) << c.orientation;
        ASSERT_EQ(turned.height, c.height) << c.orientation;
        EXPECT_EQ(turned.row(c.markY)[c.markX * 3], 255) << c.orientation;
    }
}

}  // namespace
}  // namespace quenrix
