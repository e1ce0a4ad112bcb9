// The result list as CSV: export of chosen columns and rows, import back into records.
// The layout: CR LF lines, a header of column keys, every field followed by the
// separator; fields quoted on request, with `"` and `\` escaped by a backslash inside
// quotes so that every path reads back as itself. Plain functions, no Qt. Thread-safe:
// pure functions over the records they are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/QXFileInfo.h"

namespace quenrix {

enum class QXCsvEncoding { kSjis = 0, kUtf8 = 1 };

struct QXCsvExportSettings {
    int32_t rows = 0;       // 0 ticked rows, 1 unticked rows, 2 all rows
    int32_t separator = 0;  // 0 ",", 1 tab
    QXCsvEncoding encoding = QXCsvEncoding::kUtf8;
    bool quote = true;
    bool sizeWithUnit = false;
    std::vector<int32_t> columns;  // column types 0 to 47 in output order
    // Every cell quoted and escaped inside its quotes as the log escapes a name ("\n",
    // "\t", "\x1b", "\xff" for a byte that is not UTF-8, "\u2028"), besides `"` and
    // `\`: the file is then valid UTF-8, one line a record, and every path, one with a
    // line break included, reads back as its exact bytes. Overrides quote.
    bool exactText = false;

    // The dialog's defaults: every type 0 to 47 in type order.
    static QXCsvExportSettings defaults();
};

struct QXCsvExportResult {
    bool ok = false;
    // Why not: a text Shift_JIS cannot hold or a path with a line break (a Japanese
    // message naming the file), or the write error.
    std::wstring message;
};

// Whether the export writes the record's row: ticked (rows 0), unticked (1) or any (2).
bool exportsRow(const QXFileInfo& file, int32_t rows);
// The whole file's bytes, or a failure when a cell cannot be written faithfully. A line
// break inside any cell other than the name and the path becomes a space.
QXCsvExportResult formatCsv(const QXFileList& files, const QXCsvExportSettings& settings,
                            std::string& out);
// formatCsv, then writes the file (created or truncated); a write failure gives
// "ファイルの書き込みに失敗しました。" and the log line.
QXCsvExportResult exportCsv(const std::string& nativePath, const QXFileList& files,
                            const QXCsvExportSettings& settings);

struct QXCsvImportResult {
    enum Status { kOk, kEmpty, kNoMemory, kReadError };
    Status status = kOk;
    QXFileList records;            // kept records, sorted by group number then file name
    bool duplicateSearch = false;  // the file's groups make it a duplicate result
    QXCsvEncoding encoding = QXCsvEncoding::kUtf8;  // the encoding the file was read in
    // The record lines that gave no record (no such file, not a regular file, a second
    // line for one file), and the first of them: its number in the file counting the
    // header as 1 (empty lines skipped) and its text.
    size_t unusedLines = 0;
    size_t firstUnusedNumber = 0;
    std::wstring firstUnused;
};
// The encoding a file's bytes are in: UTF-8 when they start with its byte-order mark or
// decode as UTF-8 without a fault, otherwise `fallback`.
QXCsvEncoding detectCsvEncoding(std::string_view bytes, QXCsvEncoding fallback);
// Reads a whole file in the encoding detectCsvEncoding finds (a byte-order mark is
// skipped); keeps only records whose path is absolute and names a regular file now
// (their stat fresh from the file system, target index 0), and of several lines naming
// one directory entry only the first.
QXCsvImportResult importCsv(const std::string& nativePath, QXCsvEncoding fallback);
// The same from bytes already read.
QXCsvImportResult parseCsv(std::string_view bytes, QXCsvEncoding fallback);

// The fields of one line (comma separator only, quotes and backslash escapes). Inside
// quotes "\n", "\r", "\t", "\x" with two hex digits and "\u" with four are read back
// too (exactText); any other backslash pair stays as it is.
std::vector<std::wstring> splitCsvLine(std::wstring_view line);

}  // namespace quenrix
