/*
 * Tests the log that exists once per process. Each Write formats a wide printf-style message by
 * the Windows conventions and escapes control characters and bytes that are not UTF-8. It then
 * stamps the line with the time, appends it with CR LF to a UTF-8 file, and also queues it for a
 * window to take. The fixture resets this shared log before and after every test, so no test sees
 * another's lines or settings. The tests cover formatting, escaping, lost-line counting, cutting
 * long messages, the queue limit, concurrent writers, deferred writing with a later Flush, and the
 * default path built from XDG_DATA_HOME.
 */
#include "core/QXLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/TestEnv.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::pathExists;
using test::readFile;
using test::TempDir;

// The time stamp as the log writes it: a month abbreviation, two-digit day, hh:mm:ss, then "> ",
// for example "Mar 07 14:05:09> ". It has no anchors, so each test adds "^" and its own expected
// message.
const char kLinePattern[] =
    "(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d \\d\\d:\\d\\d:\\d\\d> ";

// The message part of a queued line (after the time stamp); the whole line when it has
// none.
std::wstring messageOf(const std::wstring& line) {
    // Splits at the first "> ", so a message that itself holds "> " stays whole: "Jan 01 00:00:00>
    // a> b" gives "a> b".
    const size_t start = line.find(L"> ");
    return start == std::wstring::npos ? line : line.substr(start + 2);
}

// The file's lines, split at CR LF; the last line must end with one.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each pass takes the text up to the next CR LF. start ends equal to the text's size only when
    // the text ends with CR LF. For "a\r\nb" the result is {"a"} and start is 3, not 4, so the
    // EXPECT reports the stray "b". A lone LF never splits a line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

// Sets an environment variable for one scope.
class EnvOverride {
public:
    // The old value is saved before it is overwritten. The last argument 1 makes setenv replace an
    // existing value.
    EnvOverride(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts back the saved value, or unsets the variable when there was none, so later tests see
    // the environment as it was.
    ~EnvOverride() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // nullopt means the variable was unset before the override, which is a different case from
    // being set to an empty string.
    std::optional<std::string> m_old;
};

// The log is one per process: every test starts with it enabled, writing at once to a
// fresh file, with an empty queue.
class QXLogTest : public ::testing::Test {
protected:
    void SetUp() override { reset(m_path); }
    // The empty path, which the queue-limit test also uses, points the shared log at no file, so
    // nothing written after this test lands in its folder.
    void TearDown() override { reset(""); }

    static void reset(const std::string& path) {
        QXLog::setFilePath(path);
        QXLog::setEnabled(true);
        QXLog::setDeferred(false);
        // The queue is cleared last, so a line from an earlier test cannot survive into this one.
        QXLog::clearQueue();
    }

    std::string fileText() const { return readFile(m_path); }
    std::vector<std::string> fileLines() const { return splitLines(fileText()); }

    TempDir m_dir;
    // m_path is built from m_dir, so m_dir must stay declared first: members are initialised in
    // declaration order.
    const std::string m_path = m_dir / "Quenrix.log";
};

TEST_F(QXLogTest, WritesOneTimestampedLine) {
    // In a wide format %s takes a wide string here. The file must then hold exactly one line: time
    // stamp, message, CR LF.
    QXLog::Write(L"copied %d files to %s", 3, L"/home/a");
    const std::string text = fileText();
    EXPECT_TRUE(std::regex_match(
        text, std::regex(std::string("^") + kLinePattern + "copied 3 files to /home/a\r\n$")))
        << text;

    std::vector<std::wstring> queued = QXLog::takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    // The queued line is the file's line without its CR LF, time stamp included. takeQueued also
    // empties the queue, which the next check shows.
    EXPECT_EQ(tovy::toUtf8(queued[0]) + "\r\n", text);
    EXPECT_TRUE(QXLog::takeQueued().empty());
}

// In these formats %s and %c take wide arguments and %hs and %S take narrow UTF-8 ones. %I64 marks
// 64-bit integers and * takes a width from the argument list. Widths count characters after
// escaping: "a\tb" becomes the four characters a\tb, so %6s adds two spaces. An argument is never
// read as a format, so the %d%s%n inside a path is printed as it stands.
TEST_F(QXLogTest, FormatsTheWindowsWay) {
    struct {
        const char* name;
        std::function<void()> write;
        std::wstring message;
    } cases[] = {
        {"wide string", [] { QXLog::Write(L"[%s]", L"wide"); }, L"[wide]"},
        {"wide chars", [] { QXLog::Write(L"%c%c", L'o', L'k'); }, L"ok"},
        {"width and flag", [] { QXLog::Write(L"[%-6s|%4s]", L"ab", L"c"); }, L"[ab    |   c]"},
        {"precision", [] { QXLog::Write(L"%.2s", L"abcdef"); }, L"ab"},
        {"explicit wide", [] { QXLog::Write(L"%ls%lc", L"x", L'y'); }, L"xy"},
        {"narrow string", [] { QXLog::Write(L"%hs", "narrow"); }, L"narrow"},
        {"percent", [] { QXLog::Write(L"100%% done"); }, L"100% done"},
        {"numbers", [] { QXLog::Write(L"%d %u %08X", -4, 4u, 0xBEEFu); }, L"-4 4 0000BEEF"},
        {"64-bit", [] { QXLog::Write(L"%I64d %I64u", int64_t(-5000000000), UINT64_MAX); },
         L"-5000000000 18446744073709551615"},
        {"percent in an argument", [] { QXLog::Write(L"deleted %s", L"/tmp/100%d%s%n"); },
         L"deleted /tmp/100%d%s%n"},
        {"escaped text as format",
         [] { QXLog::Write(QXLog::escapePercent(L"/tmp/50%s off%").c_str()); }, L"/tmp/50%s off%"},
        {"undecodable bytes", [] { QXLog::Write(L"%s", tovy::fromUtf8("\x8E\xCA").c_str()); },
         L"\\x8e\\xca"},
        {"narrow UTF-8", [] { QXLog::Write(L"%hs|%S", "写真\n", "\xff"); }, L"写真\\n|\\xff"},
        {"padded escape", [] { QXLog::Write(L"[%6s]", L"a\tb"); }, L"[  a\\tb]"},
        {"star width", [] { QXLog::Write(L"[%*d|%-*s]", 4, 7, 3, L"x"); }, L"[   7|x  ]"},
        {"wide char", [] { QXLog::Write(L"%c", L'\x1b'); }, L"\\x1b"},
    };
    // The queue is cleared in each pass, so the single queued line belongs to this case alone.
    for (const auto& c : cases) {
        QXLog::clearQueue();
        c.write();
        std::vector<std::wstring> queued = QXLog::takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.name;
        EXPECT_EQ(messageOf(queued[0]), c.message) << c.name;
    }
    // escapePercent doubles every %, so text used as a format prints as itself: "a%b%%" becomes
    // "a%%b%%%%".
    EXPECT_EQ(QXLog::escapePercent(L"a%b%%"), L"a%%b%%%%");
}

TEST_F(QXLogTest, FileIsUtf8WithoutByteOrderMark) {
    QXLog::Write(L"%s", L"写真フォルダ");
    QXLog::Write(L"%s", tovy::fromUtf8("\x8E\xCA.jpg").c_str());
    const std::string text = fileText();
    ASSERT_GE(text.size(), 3u);
    // EF BB BF would be the UTF-8 byte order mark, which the file must not start with.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

    std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(tovy::fromUtf8(lines[0])), L"写真フォルダ");
    // A byte that is not UTF-8 is written as its escape: the file stays valid UTF-8.
    EXPECT_TRUE(lines[1].ends_with("> \\x8e\\xca.jpg")) << lines[1];
}

// The path arguments here hold CR LF, C0 and C1 controls, DEL, the line separator and bytes that
// are not UTF-8. Each must come out as a visible escape, so no argument can end a line or add one
// with its own time stamp. Japanese text and backslashes pass through unchanged.
TEST_F(QXLogTest, NamesCannotBreakOrForgeALine) {
    // A folder named to look like the end of a line and a whole forged line after it.
    const std::string forged = "/tmp/fake\r\nDec 13 00:00:00> /etc/passwd";
    const struct {
        const char* name;
        std::string bytes;
        std::string written;
    } cases[] = {
        {"CR LF and a forged line", forged, "/tmp/fake\\r\\nDec 13 00:00:00> /etc/passwd"},
        {"tab, escape sequence, DEL, NUL-free C0", std::string("a\tb\x1b[31mc\x7f\x01"),
         "a\\tb\\x1b[31mc\\x7f\\x01"},
        {"bytes that are not UTF-8", "\xff\xfe/\x8E\xCA\xE6\x97",
         "\\xff\\xfe/\\x8e\\xca\\xe6\\x97"},
        {"C1 control and line separator",
         "a\xC2\x9B"
         "b\xE2\x80\xA8"
         "c",
         "a\\u009bb\\u2028c"},
        {"Japanese and a backslash stay", "写真\\フォルダ ①.jpg", "写真\\フォルダ ①.jpg"},
    };
    for (const auto& c : cases) {
        QXLog::Write(L"%s を削除しました", tovy::fromUtf8(c.bytes).c_str());
        const std::string expected = c.written + " を削除しました";
        std::vector<std::wstring> queued = QXLog::takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.name;
        EXPECT_EQ(tovy::toUtf8(messageOf(queued[0])), expected) << c.name;
    }
    std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    // After the time stamp, the message part of each line may hold no C0 control and no DEL.
    const std::regex line(std::string("^") + kLinePattern + "[^\\x01-\\x1f\\x7f]* を削除しました$");
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line)) << cases[i].name << ": " << lines[i];
        // Valid UTF-8: decoding and encoding again gives the same bytes, with no
        // undecodable unit.
        const std::wstring wide = tovy::fromUtf8(lines[i]);
        // isEscapedByte marks the units that fromUtf8 makes from bytes it cannot decode. If a line
        // has none of them, it is valid UTF-8.
        EXPECT_TRUE(std::none_of(wide.begin(), wide.end(), tovy::isEscapedByte)) << cases[i].name;
        EXPECT_TRUE(lines[i].ends_with("> " + cases[i].written + " を削除しました")) << lines[i];
    }
    // The program's own line breaks in a format still start new lines.
    QXLog::Write(L"one\ntwo %s", L"x\ny");
    // An LF in the format itself becomes CR LF and starts a new line, but an LF inside an argument
    // is escaped as \n.
    EXPECT_TRUE(fileText().ends_with("> one\r\ntwo x\\ny\r\n"));
}

// lostLines counts lines that could not be written to the file and can also report the last errno.
// Every lost line still reaches the window queue.
TEST_F(QXLogTest, LinesThatCannotBeWrittenAreCounted) {
    EXPECT_EQ(QXLog::lostLines(), 0u);
    QXLog::Write(L"kept");
    EXPECT_EQ(QXLog::lostLines(), 0u);

    // A full disk: the file opens, every write fails.
    ASSERT_TRUE(QXLog::canOpenFile("/dev/full"));
    // /dev/full opens but fails every write with ENOSPC, so both lines count as lost.
    QXLog::setFilePath("/dev/full");
    QXLog::Write(L"lost 1");
    QXLog::Write(L"lost 2");
    int error = 0;
    EXPECT_EQ(QXLog::lostLines(&error), 2u);
    EXPECT_EQ(error, ENOSPC);

    // A file that cannot be opened (a folder stands in its place).
    const std::string folder = m_dir.createDir("folder.log");
    error = 0;
    EXPECT_FALSE(QXLog::canOpenFile(folder, &error));
    EXPECT_EQ(error, EISDIR);
    QXLog::setFilePath(folder);
    // Setting a new path starts the count again from 0.
    EXPECT_EQ(QXLog::lostLines(), 0u);
    QXLog::Write(L"lost 3");
    EXPECT_EQ(QXLog::lostLines(&error), 1u);
    // The folder cannot be opened as a file, so the single line is lost with EISDIR.
    EXPECT_EQ(error, EISDIR);
    // The window queue still got every line.
    EXPECT_EQ(QXLog::takeQueued().size(), 4u);
}

TEST_F(QXLogTest, LineFeedsBecomeCrLf) {
    // Each \n becomes CR LF and the line's own terminator is added after it, so a trailing \n
    // leaves an empty line: "second\r\n\r\n".
    QXLog::Write(L"first\nsecond\n");
    const std::string text = fileText();
    const std::string tail = "> first\r\nsecond\r\n\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(QXLogTest, AppendsToWhatIsThere) {
    // The file is opened for appending, so a line from an earlier run stays first.
    m_dir.createFile("Quenrix.log", "earlier run\r\n");
    QXLog::Write(L"one");
    QXLog::Write(L"two");
    std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(lines[1].ends_with("> one"));
    EXPECT_TRUE(lines[2].ends_with("> two"));
}

TEST_F(QXLogTest, UnopenableFileLosesOnlyThatLine) {
    const std::string path = m_dir / "later/Quenrix.log";
    // When a folder on the set path is missing, the write fails and nothing is created: only
    // defaultFilePath makes folders. The file is tried again on every write, so once the folder
    // exists the next line is written. The queue keeps both lines.
    QXLog::setFilePath(path);
    QXLog::Write(L"lost");
    EXPECT_FALSE(pathExists(path));

    m_dir.createDir("later");
    QXLog::Write(L"kept");
    std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("> kept"));

    std::vector<std::wstring> queued = QXLog::takeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(messageOf(queued[0]), L"lost");
    EXPECT_EQ(messageOf(queued[1]), L"kept");
}

TEST_F(QXLogTest, NothingForNullFormatOrWhileDisabled) {
    // A null format writes nothing and queues nothing. A disabled log drops a line from both the
    // file and the queue.
    QXLog::Write(nullptr);
    QXLog::setEnabled(false);
    EXPECT_FALSE(QXLog::enabled());
    QXLog::Write(L"hidden %d", 1);
    EXPECT_FALSE(pathExists(m_path));
    EXPECT_TRUE(QXLog::takeQueued().empty());

    QXLog::setEnabled(true);
    QXLog::Write(L"shown");
    EXPECT_EQ(fileLines().size(), 1u);
    EXPECT_EQ(QXLog::takeQueued().size(), 1u);
}

TEST_F(QXLogTest, LongMessagesAreCut) {
    // Messages are cut to kBufferUnits - 1 units, whether the length comes from an argument or
    // from the format. In the third case the %d after the cut argument adds nothing. The file
    // check of 8191 x's matches kBufferUnits - 1 for a buffer of 8192 units.
    const std::wstring longText(20000, L'x');
    struct {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"long argument", [&] { QXLog::Write(L"%s", longText.c_str()); }},
        {"long format", [&] { QXLog::Write(longText.c_str()); }},
        {"long argument then more", [&] { QXLog::Write(L"%s%d", longText.c_str(), 5); }},
    };
    for (const auto& c : cases) {
        c.write();
        std::vector<std::wstring> queued = QXLog::takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.name;
        const std::wstring message = messageOf(queued[0]);
        EXPECT_EQ(message, longText.substr(0, QXLog::kBufferUnits - 1)) << c.name;
    }
    std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.ends_with("> " + std::string(8191, 'x')));
}

TEST_F(QXLogTest, QueueKeepsTheNewestLines) {
    // With no file, only the queue is checked. Writing kQueueLimit + 5 lines drops the oldest five
    // (0 to 4), so the first one kept is "5".
    QXLog::setFilePath("");
    const int total = int(QXLog::kQueueLimit) + 5;
    for (int i = 0; i < total; ++i) QXLog::Write(L"%d", i);
    std::vector<std::wstring> queued = QXLog::takeQueued();
    ASSERT_EQ(queued.size(), QXLog::kQueueLimit);
    EXPECT_EQ(messageOf(queued.front()), L"5");
    EXPECT_EQ(messageOf(queued.back()), std::to_wstring(total - 1));
}

TEST_F(QXLogTest, ConcurrentWritersProduceWholeLines) {
    // Four threads each write 100 lines padded to 200 dots. Every file line must match whole, and
    // 400 distinct (thread, line) pairs must appear, so no line is lost, split or run into
    // another.
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 100;
    const std::wstring padding(200, L'.');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) QXLog::Write(L"w%d l%d %s", t, i, padding.c_str());
        });
    }
    for (std::thread& w : writers) w.join();

    const std::regex line(std::string("^") + kLinePattern + "w(\\d) l(\\d+) \\.{200}$");
    std::set<std::pair<int, int>> seen;
    for (const std::string& text : fileLines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        seen.insert({std::stoi(m[1]), std::stoi(m[2])});
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLinesEach));
    EXPECT_EQ(QXLog::takeQueued().size(), size_t(kThreads * kLinesEach));
}

// While the log is deferred, lines go to the queue at once but not to the file. A Flush after
// deferral is turned off appends the held lines in their order.
TEST_F(QXLogTest, DeferredLinesWaitForFlush) {
    QXLog::Write(L"before");
    QXLog::setDeferred(true);
    QXLog::Write(L"held 1");
    QXLog::Write(L"held 2");
    EXPECT_EQ(fileLines().size(), 1u);
    EXPECT_EQ(QXLog::takeQueued().size(), 3u);

    QXLog::setDeferred(false);
    QXLog::Flush();
    std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with("> held 1"));
    EXPECT_TRUE(lines[2].ends_with("> held 2"));
}

TEST_F(QXLogTest, DefaultFilePathMakesItsFolders) {
    const std::string data = m_dir / "data";
    {
        // defaultFilePath creates the program's folder under XDG_DATA_HOME and returns the log
        // file inside it. When a file stands where the data folder should be, it returns "". With
        // the override gone, it falls back to .local/share under the test home.
        EnvOverride env("XDG_DATA_HOME", data);
        const std::string folder = data + "/Talvor software/Quenrixx";
        EXPECT_EQ(QXLog::defaultFilePath(), folder + "/Quenrix.log");
        EXPECT_TRUE(pathExists(folder));
        // Asking again finds the folders there.
        EXPECT_EQ(QXLog::defaultFilePath(), folder + "/Quenrix.log");
    }
    {
        EnvOverride env("XDG_DATA_HOME", m_dir.createFile("not-a-folder"));
        EXPECT_EQ(QXLog::defaultFilePath(), "");
    }
    // The test environment's own data folder.
    const std::string expected =
        test::testHome() + "/.local/share/Talvor software/Quenrixx/Quenrix.log";
    EXPECT_EQ(QXLog::defaultFilePath(), expected);
}

}  // namespace
}  // namespace quenrix
