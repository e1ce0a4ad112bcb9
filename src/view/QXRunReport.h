// The report of an unattended run (--report): the result list with its ticks, every
// row, as CSV or as JSON Lines. Both read nothing from the files: only the columns that
// the records already hold.
//
// CSV: the export format (formatCsv) in UTF-8 with the columns below and exactText, so a
// path with a line break or with bytes that are not UTF-8 is written escaped inside its
// quotes and the window's CSV import reads it back to its exact bytes.
//
// JSON Lines: one object a file, in list order:
//   {"group":0,"ticked":true,"size":1234,"created":"…","modified":"…",
//    "accessed":"…","digest":"…","path":"/a/b"}
// Times in UTC ("2026-12-13T14:49:31Z"); "digest" only when a digest of the file is
// known. A path that is valid UTF-8 is "path" itself; any other has "path" escaped as
// the log escapes it ("\xff" for each byte that is not UTF-8) and "path_bytes" with its
// exact bytes in base64.
//
// Pure functions; thread-safe over records nobody changes meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/QXFileInfo.h"

namespace quenrix {

// The CSV columns of the report, in order.
std::vector<int32_t> reportColumns();
// The whole report file.
std::string formatReportCsv(const QXFileList& files);
std::string formatReportJson(const QXFileList& files);
// One object of the JSON Lines report, without its line break.
std::string reportJsonLine(const QXFileInfo& file);

// Standard base64 (RFC 4648) with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace quenrix
