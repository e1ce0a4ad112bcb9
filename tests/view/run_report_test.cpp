// The report of an unattended run: the CSV form read back by the window's import to the
// exact path bytes and ticks, the JSON Lines form, and base64.
#include "view/QXRunReport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"
#include "view/QXCsv.h"

namespace quenrix {
namespace {

using test::TempDir;

// Names a report must carry through: a line break, a tab, a byte that is not UTF-8, a
// backslash before what looks like an escape, quotes and commas, Japanese.
const std::vector<std::string> kHostileNames = {
    "line\nbreak.txt",   "tab\there.txt", "latin1-\xe9t\xe9.txt", "back\\x41slash\\n.txt",
    "quote\"comma,.txt", "写真.jpg",      "cr\rname.txt",         "plain.txt",
};

QXFileList hostileFiles(const TempDir& dir) {
    QXFileList files;
    int32_t group = 0;
    for (size_t i = 0; i < kHostileNames.size(); ++i) {
        const std::string path = dir.createFile(kHostileNames[i], "same");
        QXFileInfoPtr file = QXFileInfo::fromPath(path);
        EXPECT_TRUE(file) << path;
        if (!file) continue;
        file->setFlags(QXFileInfo::kInGroup | (i % 2 ? QXFileInfo::kCheck : 0));
        file->groupNumber = group;
        if (i % 2) ++group;
        files.push_back(file);
    }
    return files;
}

bool validUtf8(const std::string& bytes) {
    std::wstring wide = tovy::fromUtf8(bytes);
    for (wchar_t c : wide)
        if (tovy::isEscapedByte(c)) return false;
    return true;
}

TEST(RunReport, CsvReadsBackToTheExactPathsAndTicks) {
    TempDir dir;
    const QXFileList files = hostileFiles(dir);
    const std::string csv = formatReportCsv(files);
    EXPECT_TRUE(validUtf8(csv));
    // One header and one line a file: no line break of a name reaches the file.
    size_t lines = 0;
    for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, files.size() + 1);
    EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1);

    const QXCsvImportResult read = parseCsv(csv, QXCsvEncoding::kUtf8);
    ASSERT_EQ(read.status, QXCsvImportResult::kOk);
    ASSERT_EQ(read.records.size(), files.size());
    std::map<std::string, QXFileInfoPtr> byPath;
    for (const QXFileInfoPtr& f : read.records) byPath[f->nativePath()] = f;
    for (const QXFileInfoPtr& before : files) {
        const std::string& path = before->nativePath();
        ASSERT_EQ(byPath.count(path), 1u) << path;
        EXPECT_EQ(byPath[path]->hasFlag(QXFileInfo::kCheck), before->hasFlag(QXFileInfo::kCheck))
            << path;
        EXPECT_EQ(byPath[path]->groupNumber, before->groupNumber) << path;
    }
}

TEST(RunReport, JsonLinesHoldEveryFileWithExactPaths) {
    TempDir dir;
    const QXFileList files = hostileFiles(dir);
    const std::string json = formatReportJson(files);
    EXPECT_TRUE(validUtf8(json));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = json.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(json.substr(start, end - start));
    ASSERT_EQ(lines.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const QXFileInfo& file = *files[i];
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find("{\"group\":" + std::to_string(file.groupNumber) +
                            ",\"ticked\":" + (file.hasFlag(QXFileInfo::kCheck) ? "true" : "false") +
                            ",\"size\":4,\"created\":\""),
                  0u);
        const bool utf8 = validUtf8(file.nativePath());
        EXPECT_EQ(line.find("\"path_bytes\":\"" + base64Encode(file.nativePath()) + "\"") !=
                      std::string::npos,
                  !utf8);
    }
    // The escapes of the JSON strings themselves.
    EXPECT_NE(json.find("/line\\nbreak.txt\""), std::string::npos);
    EXPECT_NE(json.find("/back\\\\x41slash\\\\n.txt\""), std::string::npos);
    EXPECT_NE(json.find("/quote\\\"comma,.txt\""), std::string::npos);
    // The path that is not UTF-8, escaped as in the log.
    EXPECT_NE(json.find("/latin1-\\\\xe9t\\\\xe9.txt\""), std::string::npos);
}

TEST(RunReport, Base64) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\n", "//4K"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace quenrix
