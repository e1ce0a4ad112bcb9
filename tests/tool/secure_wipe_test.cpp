/*
 * Tests the secure wipe: each mode's passes, in order, on several file sizes, with the bytes after
 * each pass and the file gone at the end; files refused before or changed after the search, which
 * must stay exactly as they were; failures part-way; and the seeded random generator. WatchedWipe
 * subclasses the wipe, fixes its clock and records each overridden step with the file's bytes
 * right after it. FakeHost supplies the cancel flag and counts raised errors. The log queue is
 * cleared before each ProcessFile and taken after it, so only that call's lines are matched.
 */
#include "tool/QXSecureWipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::pathExists;
using test::readFile;
using test::TempDir;
namespace fs = std::filesystem;

// Because the wipe's clock is fixed, every random pass is seeded with this value cut to 32 bits,
// and the expected random bytes can be rebuilt with randomBytes.
constexpr int64_t kNow = 1765400000;  // the fixed clock of WatchedWipe

// The wipe's host: cancelRequested reports the cancel flag, and each raiseError call adds one to
// the count the tests compare with 0 or 1.
class FakeHost : public QXSecureWipe::Host {
public:
    bool cancelRequested() const override { return cancel; }
    void raiseError() override { ++errors; }
    bool cancel = false;
    int errors = 0;
};

// A wipe with a fixed clock that notes each step and the file's bytes right after it.
class WatchedWipe : public QXSecureWipe {
public:
    struct Step {
        std::string name;
        std::string content;  // after the step
        uint32_t seed = 0;    // of a random pass
    };
    using QXSecureWipe::QXSecureWipe;

    std::vector<Step> steps;
    // Runs after every random pass, before its bytes are noted.
    std::function<void(const std::string& path)> afterRandomPass;

protected:
    // Each override calls the base step first and then reads the whole file, so the recorded
    // content is what that step left.
    bool FillPass(const std::string& path, uint8_t value) override {
        bool ok = QXSecureWipe::FillPass(path, value);
        char name[16];
        std::snprintf(name, sizeof name, "fill %02x", value);
        steps.push_back({name, readFile(path)});
        return ok;
    }
    // The base gets a local seed slot, so the seed is recorded even when the caller passes no
    // pointer, and is still copied out when it does.
    bool RandomPass(const std::string& path, uint32_t* seed) override {
        uint32_t used = 0;
        bool ok = QXSecureWipe::RandomPass(path, &used);
        if (seed) *seed = used;
        // The hook runs before the read below, so any tampering it does shows in the recorded
        // content and is what the next verification sees.
        if (afterRandomPass) afterRandomPass(path);
        steps.push_back({"random", readFile(path), used});
        return ok;
    }
    bool VerifyRandomPass(const std::string& path, uint32_t seed) override {
        // Recorded before the base runs and without content, since a verification only reads; its
        // seed must match the random pass before it.
        steps.push_back({"verify", {}, seed});
        return QXSecureWipe::VerifyRandomPass(path, seed);
    }
    bool RenameAndDelete(const std::string& path) override {
        // Read before the base renames and removes the file, so this is the final state of the
        // wiped bytes.
        steps.push_back({"rename", readFile(path)});
        return QXSecureWipe::RenameAndDelete(path);
    }
    int64_t currentSeconds() const override { return kNow; }
};

// Rebuilds a random pass on its own from the same generator, for comparison with the recorded
// bytes.
std::string randomBytes(uint32_t seed, size_t size) {
    QXWipeRandom random;
    random.seed(seed);
    std::string out(size, '\0');
    random.fill(reinterpret_cast<uint8_t*>(out.data()), size);
    return out;
}

// Bytes that no pass writes, so a pass that missed a part shows.
std::string original(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char('a' + i % 26);
    return s;
}

// Takes and empties the queued log lines.
std::vector<std::wstring> takeLog() {
    return QXLog::takeQueued();
}

bool logHas(const std::vector<std::wstring>& lines, const std::wstring& text) {
    for (const auto& l : lines) {
        if (l.find(text) != std::wstring::npos) return true;
    }
    return false;
}

// Joins the lines and converts them to UTF-8 so the log can be printed in a failure message.
std::string joinedLog(const std::vector<std::wstring>& lines) {
    std::wstring all;
    for (const auto& l : lines) all += l + L"\n";
    return tovy::toUtf8(all);
}

// The exact line expected for an errno and a step number; the step number is matched as a literal,
// so a changed number in the wipe fails the test.
std::wstring errorLine(int err, int step) {
    return platform::errorText(err) + L" (tool\\QXToolDeleteThread," + std::to_wstring(step) + L")";
}

// Every entry of a folder: "name" -> its bytes, or "-> target" for a link.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        // A link is noted by its target text rather than followed, so swapping a file for a link,
        // or a link's target, shows as a difference.
        if (e.is_symlink()) {
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        } else {
            out[name] = readFile(e.path().string());
        }
    }
    return out;
}

// The names and sizes of a snapshot, for a failure message.
std::string describe(const std::map<std::string, std::string>& entries) {
    std::string out;
    for (const auto& [name, content] : entries) {
        out += name + " (" + std::to_string(content.size()) + " bytes) ";
    }
    return out;
}

// --- the passes of each mode, on the sizes that matter ---

struct ModeCase {
    int32_t mode;
    std::vector<std::string> steps;  // before "rename"
};

// Lets gtest print a case as its mode number instead of dumping the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

const std::vector<std::string> kShort = {"fill 00", "fill ff", "random", "verify"};

// Nine steps: fill f6, then the four short steps twice.
std::vector<std::string> dodSteps() {
    std::vector<std::string> s = {"fill f6"};
    s.insert(s.end(), kShort.begin(), kShort.end());
    s.insert(s.end(), kShort.begin(), kShort.end());
    return s;
}

// Five modes times four sizes make twenty instantiated tests.
const ModeCase kModes[] = {
    {3, {"fill 00"}}, {4, {"fill ff"}}, {5, {"random"}}, {6, kShort}, {7, dodSteps()},
};

// Empty; one full block and a remainder, whole blocks only (in the old 4 KiB blocks), and
// several of our blocks with a remainder.
const size_t kSizes[] = {0, 5000, 8192, 2 * QXSecureWipe::kBlockSize + 904};

class SecureWipeModeTest : public testing::TestWithParam<std::tuple<ModeCase, size_t>> {};

TEST_P(SecureWipeModeTest, OverwritesEveryPassThenRemovesTheFile) {
    const auto& [mc, size] = GetParam();
    TempDir dir;
    std::string path = dir.createFile("victim.dat", original(size));
    auto record = QXFileInfo::fromPath(path);
    ASSERT_TRUE(record);
    FakeHost host;
    WatchedWipe wipe(mc.mode, host);
    QXLog::clearQueue();

    // On failure the whole log is printed, which usually names the step that failed.
    EXPECT_TRUE(wipe.ProcessFile(*record)) << joinedLog(takeLog());

    std::vector<std::string> names;
    for (const auto& s : wipe.steps) names.push_back(s.name);
    std::vector<std::string> expected = mc.steps;
    expected.push_back("rename");
    // Every mode ends with exactly one rename, after all of its passes.
    EXPECT_EQ(names, expected);

    for (const auto& s : wipe.steps) {
        if (s.name == "verify") {
            // A verification notes no content, only the seed it checked, which must be the clock
            // value.
            EXPECT_EQ(s.seed, uint32_t(kNow));
            continue;
        }
        // A pass must keep the size: e.g. 2 * kBlockSize + 904 bytes stay that many, so the
        // partial last block is written but nothing is appended.
        ASSERT_EQ(s.content.size(), size) << s.name;
        if (s.name == "random") {
            EXPECT_EQ(s.seed, uint32_t(kNow));
            EXPECT_TRUE(s.content == randomBytes(s.seed, size)) << "random pass differs";
            EXPECT_EQ(s.content.find('\xFF'), std::string::npos) << "0xFF in a random pass";
        } else if (s.name != "rename") {
            unsigned value = 0;
            // The fill byte is parsed back from the step's name, e.g. "fill f6" gives 0xF6.
            std::sscanf(s.name.c_str(), "fill %x", &value);
            EXPECT_TRUE(s.content == std::string(size, char(value))) << s.name;
        }
    }
    // The verifications changed nothing: the file was renamed holding the last pass.
    const WatchedWipe::Step* lastPass = nullptr;
    for (const auto& s : wipe.steps) {
        // The last step that wrote bytes; verifications and the rename are skipped.
        if (s.name != "verify" && s.name != "rename") lastPass = &s;
    }
    ASSERT_TRUE(lastPass);
    // The rename step read the file just before removal, so equal bytes show the verifications
    // left the last pass untouched.
    EXPECT_TRUE(wipe.steps.back().content == lastPass->content);

    EXPECT_FALSE(pathExists(path));
    auto left = snapshot(dir.path());
    // An empty folder also shows that no temporary name was left behind.
    EXPECT_TRUE(left.empty()) << "left in the folder: " << describe(left);
    EXPECT_EQ(host.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(ModesAndSizes, SecureWipeModeTest,
                         testing::Combine(testing::ValuesIn(kModes), testing::ValuesIn(kSizes)),
                         [](const testing::TestParamInfo<SecureWipeModeTest::ParamType>& info) {
                             // Names each test, e.g. mode6_size5000, so a failing combination can
                             // be read off directly.
                             return "mode" + std::to_string(std::get<0>(info.param).mode) +
                                    "_size" + std::to_string(std::get<1>(info.param));
                         });

// --- files that must not be overwritten ---

struct RefusalCase {
    // The label shown by SCOPED_TRACE.
    const char* name;
    // Runs before the record is taken (what the search saw) ...
    std::function<void(const TempDir& dir, const std::string& path)> beforeSearch;
    // ... and after it (what happened meanwhile).
    std::function<void(const TempDir& dir, const std::string& path)> afterSearch;
    // Whether a refusal also calls raiseError; a change found after the search only logs a line.
    bool errorRaised;
    std::wstring logText;  // a line holding this is logged
};

// The full line for a changed file, ending with the path as wide text.
std::wstring changedLine(const std::string& path) {
    return L"DeleteSecureThread : The file has changed since the search and is left alone: " +
           tovy::fromUtf8(path);
}

TEST(SecureWipeTest, RefusedFilesAreLeftUntouched) {
    auto none = [](const TempDir&, const std::string&) {};
    // Each refusal appears twice: set up before the search, it is refused with an error; set up
    // after, it counts as changed and raises none.
    const RefusalCase cases[] = {
        {"read-only", [](const TempDir&, const std::string& p) { ::chmod(p.c_str(), 0444); }, none,
         true, errorLine(EACCES, 2)},
        // A permission or link change after the search moves the change time: the file
        // counts as changed before the refusals are even asked.
        {"made read-only after the search", none,
         [](const TempDir&, const std::string& p) { ::chmod(p.c_str(), 0444); }, false,
         L"DeleteSecureThread : The file has changed"},
        {"two hard links",
         [](const TempDir& d, const std::string& p) { ::link(p.c_str(), (d / "other").c_str()); },
         none, true, errorLine(EMLINK, 3)},
        {"hard link made after the search", none,
         [](const TempDir& d, const std::string& p) { ::link(p.c_str(), (d / "other").c_str()); },
         false, L"DeleteSecureThread : The file has changed"},
        {"a symbolic link",
         [](const TempDir& d, const std::string& p) {
             ::rename(p.c_str(), (d / "real").c_str());
             ::symlink("real", p.c_str());
         },
         none, true, errorLine(ELOOP, 1)},
        {"replaced by a link to itself", none,
         [](const TempDir& d, const std::string& p) {
             ::rename(p.c_str(), (d / "real").c_str());
             ::symlink("real", p.c_str());
         },
         false, L"DeleteSecureThread : The file has changed"},
        {"grown after the search", none,
         [](const TempDir& d, const std::string& p) { d.createFile("victim.dat", original(5001)); },
         false, L"DeleteSecureThread : The file has changed"},
        {"replaced by a file of the same size and time", none,
         [](const TempDir& d, const std::string& p) {
             struct stat st;
             ::stat(p.c_str(), &st);
             // Beyond the whole seconds given here, utimensat copies both times with nanoseconds,
             // so size and times match the old file; the test still expects a refusal, so those
             // alone cannot mark a file unchanged.
             std::string other = d.createFile("new", original(5000), st.st_mtim.tv_sec);
             struct timespec ts[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, other.c_str(), ts, 0);
             ::rename(other.c_str(), p.c_str());
         },
         false, L"DeleteSecureThread : The file has changed"},
        {"gone", none, [](const TempDir&, const std::string& p) { ::unlink(p.c_str()); }, false,
         L"DeleteSecureThread : The file has changed"},
    };
    // Each case gets a fresh folder and a fresh wipe in the DoD mode, whose first pass would write
    // 0xF6 over the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.createFile("victim.dat", original(5000));
        c.beforeSearch(dir, path);
        auto record = QXFileInfo::fromPath(path);
        ASSERT_TRUE(record);
        c.afterSearch(dir, path);
        auto before = snapshot(dir.path());
        FakeHost host;
        WatchedWipe wipe(QXSecureWipe::kModeDoD, host);
        QXLog::clearQueue();

        EXPECT_FALSE(wipe.ProcessFile(*record));

        auto log = takeLog();
        EXPECT_TRUE(logHas(log, c.logText)) << joinedLog(log);
        EXPECT_EQ(host.errors, c.errorRaised ? 1 : 0);
        // The message is built only on failure, so front() is called only when the list is not
        // empty.
        EXPECT_TRUE(wipe.steps.empty()) << "a pass ran: " << wipe.steps.front().name;
        auto after = snapshot(dir.path());
        // The whole folder must compare equal, so a half-done rename or a created temporary file
        // fails the case too.
        EXPECT_TRUE(after == before) << "the folder changed; now: " << describe(after);
    }
}

TEST(SecureWipeTest, ChangedFileLineNamesTheFile) {
    TempDir dir;
    // The non-ASCII name checks that the logged path survives the conversion to wide text.
    std::string path = dir.createFile("名前.txt", "old");
    auto record = QXFileInfo::fromPath(path);
    // Rewriting with a different length changes the file after the record was taken.
    dir.createFile("名前.txt", "changed");
    FakeHost host;
    QXSecureWipe wipe(QXSecureWipe::kModeFill00, host);
    QXLog::clearQueue();
    EXPECT_FALSE(wipe.ProcessFile(*record));
    auto log = takeLog();
    EXPECT_TRUE(logHas(log, changedLine(path))) << joinedLog(log);
    EXPECT_EQ(readFile(path), "changed");
}

// --- failures part-way ---

TEST(SecureWipeTest, VerificationDifferenceKeepsTheFileWithoutRaisingTheError) {
    TempDir dir;
    std::string path = dir.createFile("victim.dat", original(5000));
    auto record = QXFileInfo::fromPath(path);
    FakeHost host;
    WatchedWipe wipe(QXSecureWipe::kModeDoDShort, host);
    // Flips one bit of byte 4321 after the random pass, so that byte differs from what the
    // generator gives for the seed.
    wipe.afterRandomPass = [](const std::string& p) {
        FILE* f = std::fopen(p.c_str(), "r+b");
        std::fseek(f, 4321, SEEK_SET);
        int c = std::fgetc(f);
        std::fseek(f, 4321, SEEK_SET);
        std::fputc(c ^ 1, f);
        std::fclose(f);
    };
    QXLog::clearQueue();

    EXPECT_FALSE(wipe.ProcessFile(*record));

    auto log = takeLog();
    EXPECT_TRUE(logHas(log, L"DeleteSecureThread : Failed to verifyRand.")) << joinedLog(log);
    EXPECT_EQ(host.errors, 0);
    // After the failed verification no later step runs, so the file is not renamed.
    EXPECT_EQ(wipe.steps.back().name, "verify");
    ASSERT_TRUE(pathExists(path));
    // The file keeps the random pass with the flipped bit: it is neither refilled nor removed.
    std::string expected = randomBytes(uint32_t(kNow), 5000);
    expected[4321] ^= 1;
    EXPECT_TRUE(readFile(path) == expected);
}

TEST(SecureWipeTest, TakenTemporaryNameFailsTheMoveAndReplacesNothing) {
    TempDir dir;
    std::string path = dir.createFile("victim.dat", original(5000));
    char name[16];
    // The name is derived from the fixed clock in the form the test expects the wipe to pick;
    // creating it first makes the wipe's move collide with an existing file.
    std::snprintf(name, sizeof name, "___%04X.TMP", unsigned(((kNow % 4294967294) + 1) & 0xFFFF));
    std::string taken = dir.createFile(name, "someone else's");
    auto record = QXFileInfo::fromPath(path);
    FakeHost host;
    WatchedWipe wipe(QXSecureWipe::kModeFill00, host);
    QXLog::clearQueue();

    EXPECT_FALSE(wipe.ProcessFile(*record));

    auto log = takeLog();
    EXPECT_TRUE(logHas(log, errorLine(EEXIST, 40))) << joinedLog(log);
    EXPECT_EQ(host.errors, 1);
    EXPECT_EQ(readFile(taken), "someone else's");
    // The zero fill finished before the move failed, so the old bytes are gone although the file
    // remains.
    EXPECT_TRUE(readFile(path) == std::string(5000, '\0'));
}

// On a file system with neither a rename that refuses to replace nor hard links (vfat),
// the file is still renamed, not copied: nothing overwritten stays behind, and a taken
// temporary name is still never replaced.
TEST(SecureWipeTest, WithoutNoReplaceRenameAndHardLinksTheFileIsStillRenamed) {
    // The destructor turns the faults off again even when an assertion ends the test early, so
    // later tests see normal renames.
    struct Reset {
        ~Reset() { platform::setRenameFaultsForTests(false, false); }
    } reset;
    platform::setRenameFaultsForTests(true, true);
    TempDir dir;
    const std::string path = dir.createFile("victim.dat", original(5000));
    auto record = QXFileInfo::fromPath(path);
    FakeHost host;
    WatchedWipe wipe(QXSecureWipe::kModeFill00, host);
    EXPECT_TRUE(wipe.ProcessFile(*record));
    EXPECT_EQ(host.errors, 0);
    // Nothing is left in the folder: no copy of the file and no temporary name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              0);

    const std::string second = dir.createFile("second.dat", original(100));
    char name[16];
    // The clock is fixed, so the same temporary name comes up again; the first wipe removed it, so
    // this one is created fresh for the second file.
    std::snprintf(name, sizeof name, "___%04X.TMP", unsigned(((kNow % 4294967294) + 1) & 0xFFFF));
    const std::string taken = dir.createFile(name, "someone else's");
    auto other = QXFileInfo::fromPath(second);
    // The same wipe object is reused; without a no-replace rename the taken name must still make
    // it fail.
    EXPECT_FALSE(wipe.ProcessFile(*other));
    EXPECT_EQ(readFile(taken), "someone else's");
    EXPECT_TRUE(pathExists(second));
}

TEST(SecureWipeTest, CancelStopsBetweenBlocks) {
    TempDir dir;
    const size_t size = QXSecureWipe::kBlockSize + 10;
    std::string path = dir.createFile("victim.dat", original(size));
    auto record = QXFileInfo::fromPath(path);
    FakeHost host;
    // Cancel is set before the call, yet the first block is still written, so cancel is checked
    // between blocks, not before the first.
    host.cancel = true;
    WatchedWipe wipe(QXSecureWipe::kModeDoD, host);
    QXLog::clearQueue();

    EXPECT_FALSE(wipe.ProcessFile(*record));

    auto log = takeLog();
    EXPECT_TRUE(logHas(log, L"DeleteSecureThread : Cancelled")) << joinedLog(log);
    EXPECT_EQ(host.errors, 0);
    std::string expected = original(size);
    // With kBlockSize + 10 bytes, the first block holds 0xF6 from the first pass and the last 10
    // bytes keep their letters.
    expected.replace(0, QXSecureWipe::kBlockSize, QXSecureWipe::kBlockSize, '\xF6');
    EXPECT_TRUE(readFile(path) == expected);
}

// --- the generator ---

TEST(WipeRandomTest, SequenceDependsOnTheSeedOnlyNotOnThePieces) {
    const size_t size = 100000;
    std::string whole = randomBytes(7, size);
    EXPECT_EQ(whole, randomBytes(7, size));
    EXPECT_NE(whole, randomBytes(8, size));

    // Filling in pieces of 1, 903, 4096 or 65536 bytes must give the same stream as one call, so
    // the generator's state carries across fill calls.
    const size_t pieces[] = {1, 903, 4096, 65536};
    for (size_t piece : pieces) {
        QXWipeRandom random;
        random.seed(7);
        std::string parts(size, '\0');
        for (size_t at = 0; at < size; at += piece) {
            random.fill(reinterpret_cast<uint8_t*>(parts.data()) + at, std::min(piece, size - at));
        }
        EXPECT_TRUE(parts == whole) << "pieces of " << piece;
    }

    // Re-seeding starts over.
    QXWipeRandom random;
    random.seed(7);
    uint8_t skip[10];
    random.fill(skip, sizeof skip);
    // A second seed(7) after drawing ten bytes must give the same 100000 bytes as a fresh
    // generator.
    random.seed(7);
    std::string again(size, '\0');
    random.fill(reinterpret_cast<uint8_t*>(again.data()), size);
    EXPECT_TRUE(again == whole);
}

TEST(WipeRandomTest, BytesCoverZeroTo254Evenly) {
    const size_t perValue = 2000;
    // 255 * 2000 = 510000 bytes, so each value from 0 to 254 is expected about 2000 times.
    std::string bytes = randomBytes(12345, 255 * perValue);
    size_t counts[256] = {};
    for (unsigned char c : bytes) ++counts[c];
    // 0xFF never appears, matching the check on every random pass above.
    EXPECT_EQ(counts[255], 0u);
    for (int v = 0; v < 255; ++v) {
        // About nine standard deviations of slack around 2000: only a broken reduction fails.
        EXPECT_GT(counts[v], perValue * 8 / 10) << v;
        // The bounds are 1600 and 2400.
        EXPECT_LT(counts[v], perValue * 12 / 10) << v;
    }
}

}  // namespace
}  // namespace quenrix
