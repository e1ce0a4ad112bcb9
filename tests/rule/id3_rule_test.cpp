// The ID3 rule over audio files made here with ffmpeg (MP3, FLAC, Ogg Vorbis, each with
// tags), read through the tag module built beside the program; and without the module,
// where every test is false and each examined file logs one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/QXFileExtras.h"
#include "rule/QXID3Rule.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"
#include "tovy/support_tag/TovTagLibHost.h"
#include "view/QXColumns.h"

#ifndef QUENRIX_TAG_MODULE_DIR
// The build passes in the folder that holds the tag module; this empty fallback only keeps the
// file compiling when no folder is defined.
#define QUENRIX_TAG_MODULE_DIR ""
#endif

namespace quenrix {
namespace {

using tovy::support_tag::ITagLib;
using tovy::support_tag::TovTagLibHost;
using Op = QXEvalRule;

// A rule host that never cancels and drops progress and file display, so a pass runs every file to
// the end and the tests see only verdicts and log lines.
class SilentHost : public QXRuleHost {
public:
    bool cancelled() const override { return false; }
    void showFile(const QXFileInfo&) override {}
    void report(int) override {}
};

bool haveFfmpeg() {
    // The shell lookup runs once per process and the static keeps its result, so each fixture
    // SetUp after the first asks nothing; `command -v` exits with zero only when ffmpeg is on the
    // PATH.
    static const bool found = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    return found;
}

// Three seconds of a stereo tone at 44.1 kHz with every tag the rule reads.
bool makeAudio(const std::string& path, const std::string& codec) {
    // Every property the cases test gets a known value here: track 7 and date 2009 for the numeric
    // cases, the Japanese title for the contains case. The output path is single-quoted for the
    // shell, and all output goes to /dev/null so only the exit status counts.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100"
        " -ac 2 " +
        codec +
        " -metadata artist='Test Artist' -metadata title='夜のタイトル' -metadata album='Album'"
        " -metadata genre='Jazz' -metadata comment='Nice tune' -metadata date=2009"
        " -metadata track=7 '" +
        path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// One output file name with the ffmpeg codec arguments that produce it.
struct Format {
    const char* name;
    const char* codec;
};
// Three containers, so every case is checked against each tag format; a format whose encoder is
// missing is skipped in SetUp rather than failing the run.
const Format kFormats[] = {
    {"song.mp3", "-c:a libmp3lame -b:a 128k"},
    {"song.flac", "-c:a flac"},
    {"song.ogg", "-c:a libvorbis"},
};

// Builds a new rule for one property, operator and value, runs it over a one-file list and returns
// the verdict at index 0; a failed apply is reported without stopping the test.
bool verdict(int32_t property, int32_t op, const std::wstring& value, const QXFileInfoPtr& file) {
    QXID3Rule rule;
    rule.setProperty(property);
    rule.setOperator(op);
    rule.setValue(value);
    SilentHost host;
    EXPECT_TRUE(rule.apply({file}, host));
    return rule.verdict(0);
}

// Counts exact matches, so a line logged twice for one file shows up as 2 rather than passing a
// simple presence check.
size_t count(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

class Id3Rule : public testing::Test {
protected:
    void SetUp() override {
        // The whole fixture is skipped without ffmpeg; otherwise only files ffmpeg actually made
        // are kept, and the assertion below makes sure the tests never pass over an empty list.
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed; no audio files to read";
        for (const Format& f : kFormats) {
            if (makeAudio(dir / f.name, f.codec)) {
                songs.push_back(QXFileInfo::fromPath(dir / f.name));
            } else {
                std::fprintf(stderr, "ffmpeg could not make %s; skipped\n", f.name);
            }
        }
        ASSERT_FALSE(songs.empty());
    }
    // The module host is a process-wide singleton, so each test unloads it and no loaded module
    // carries over into the next test.
    void TearDown() override { TovTagLibHost::instance().unload(); }

    // Declared before songs, so the records are destroyed before the folder they point into.
    test::TempDir dir;
    QXFileList songs;
};

TEST_F(Id3Rule, ReadsTagsAndPropertiesThroughTheModule) {
    // The message names the library file expected in the folder, so a missing build output is easy
    // to tell from a failing rule.
    ASSERT_TRUE(TovTagLibHost::instance().load(QUENRIX_TAG_MODULE_DIR))
        << "no libtagutils.so in '" << QUENRIX_TAG_MODULE_DIR << "'";
    using R = QXID3Rule;
    const struct {
        int32_t property;
        int32_t op;
        const wchar_t* value;
        bool expected;
    } cases[] = {
        {R::kChannels, Op::kEqual, L"2", true},
        {R::kBitRate, Op::kGreater, L"0", true},
        {R::kSampleRate, Op::kEqual, L"44100", true},
        {R::kTrack, Op::kEqual, L"7", true},
        {R::kYear, Op::kEqual, L"2009", true},
        {R::kYear, Op::kBefore, L"2010", false},  // numbers have no before
        {R::kLength, Op::kEqual, L"3", true},     // seconds
        {R::kArtist, Op::kEqual, L"test artist", true},
        {R::kTitle, Op::kContains, L"タイトル", true},
        {R::kAlbum, Op::kNotContains, L"album", false},
        {R::kGenre, Op::kEqual, L"JAZZ", true},
        {R::kComment, Op::kEqual, L"nice tune", true},
        {R::kComment, Op::kGreater, L"nice", true},
        {R::kPropertyCount, Op::kEqual, L"0", false},
    };
    // Every case runs against every file that was made, and the message names the file, so a
    // format that reads one tag differently fails on its own.
    for (const auto& song : songs) {
        for (const auto& c : cases) {
            EXPECT_EQ(verdict(c.property, c.op, c.value, song), c.expected)
                << song->nativeName() << ": property " << c.property << " op " << c.op;
        }
        // The rule passes above have filled the file's tag record, which is read here directly; it
        // keeps the artist in its original case, while the kEqual case matched it in lower case.
        const QXId3Holder& id3 = *song->extrasIfAny()->id3;
        EXPECT_TRUE(id3.ready);
        EXPECT_EQ(id3.artist, L"Test Artist") << song->nativeName();
        // The three-second tone appears in the length column as minutes and seconds, the same
        // length the kLength case compared as whole seconds.
        EXPECT_EQ(formatColumnText(kColId3Length, *song), L"0:03");
    }
}

TEST_F(Id3Rule, FilesTheModuleCannotReadFailWithTheirLine) {
    ASSERT_TRUE(TovTagLibHost::instance().load(QUENRIX_TAG_MODULE_DIR));
    test::LogCapture log(dir);
    auto text = QXFileInfo::fromPath(dir.createFile("notes.mp3", "just some text"));
    // A symbolic link to the first format's file; symlink returns 0 on success.
    ASSERT_EQ(::symlink((dir / kFormats[0].name).c_str(), (dir / "link.mp3").c_str()), 0);
    auto link = QXFileInfo::fromPath(dir / "link.mp3");
    // The link must give a record, so the failure checked below comes from reading its tags, not
    // from making the record.
    ASSERT_NE(link, nullptr);
    for (const auto& file : {text, link}) {
        // An empty artist does not contain "x" and would make kNotContains true, so false here
        // shows that a file that cannot be read fails every test instead of being compared as
        // empty.
        EXPECT_FALSE(verdict(QXID3Rule::kArtist, Op::kNotContains, L"x", file))
            << file->nativeName();
        // Exactly one log line per file, carrying that file's full path.
        EXPECT_EQ(count(log.messages(),
                        L"TagLib: ファイルを開けませんでした. [" + file->fullPath() + L"]"),
                  1u)
            << file->nativeName();
    }
    // A column of a file already examined asks nothing again.
    EXPECT_EQ(formatColumnText(kColId3Artist, *text), L"");
    // The count is still one after the column was formatted, so the failed read is not tried
    // again.
    EXPECT_EQ(
        count(log.messages(), L"TagLib: ファイルを開けませんでした. [" + text->fullPath() + L"]"),
        1u);
}

TEST_F(Id3Rule, TheModuleIsLoadedWhenTheFirstReaderIsAskedFor) {
    TovTagLibHost& host = TovTagLibHost::instance();
    // Starting from an unloaded host, so the deferred load can be observed.
    host.unload();
    host.loadOnFirstUse(QUENRIX_TAG_MODULE_DIR);
    EXPECT_FALSE(host.loaded());
    // The first request for a reader loads the module from the folder remembered by
    // loadOnFirstUse.
    ITagLib* reader = host.createInstance();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(host.loaded());
    // The reader goes back to the host that created it.
    host.deleteInstance(reader);
    // Unloading forgets the folder: no reader without a new load.
    host.unload();
    EXPECT_EQ(host.createInstance(), nullptr);
}

TEST_F(Id3Rule, WithoutTheModuleEveryTestIsFalseWithOneLinePerFile) {
    TovTagLibHost::instance().unload();
    test::LogCapture log(dir);
    // A decided record is never examined, so it adds no log line, and the expected count below is
    // songs.size() alone.
    auto decided = QXFileInfo::fromPath(dir.createFile("decided.mp3", ""));
    decided->addFlags(QXFileInfo::kDecided);
    QXFileList files = songs;
    files.push_back(decided);
    // Every property and operator pair, each with value "1"; with the module unloaded none may
    // give a true verdict.
    for (int32_t property = 0; property < QXID3Rule::kPropertyCount; ++property) {
        for (int32_t op = 0; op < QXEvalRule::kOperatorCount; ++op) {
            QXID3Rule rule;
            rule.setProperty(property);
            rule.setOperator(op);
            rule.setValue(L"1");
            SilentHost host;
            ASSERT_TRUE(rule.apply(files, host));
            EXPECT_EQ(std::count(rule.verdicts().begin(), rule.verdicts().end(), true), 0)
                << property << " " << op;
        }
    }
    // A pass ran for every property and operator, yet each song logged only once in all, so a
    // file's failed attempt is remembered across passes.
    EXPECT_EQ(count(log.messages(), L"ITagLib インターフェイスの取得に失敗しました"), songs.size());
}

TEST(TagModuleHost, RefusesAFolderWithoutAUsableModule) {
    test::TempDir dir;
    TovTagLibHost& host = TovTagLibHost::instance();
    // A folder without the library file is refused.
    EXPECT_FALSE(host.load(dir.path()));
    // A file with the expected name that is not a shared object is refused too, and the host is
    // left unloaded with no reader to give.
    dir.createFile("libtagutils.so", "not a shared object");
    EXPECT_FALSE(host.load(dir.path()));
    EXPECT_FALSE(host.loaded());
    EXPECT_EQ(host.createInstance(), nullptr);
}

}  // namespace
}  // namespace quenrix
