/*
 * Writes a result list as two reports: a CSV and a JSON Lines file. formatReportCsv sends every
 * record to formatCsv with a fixed column set, UTF-8 and exactText, so every path reads back as
 * its exact bytes. formatReportJson writes one object per non-null record: group, tick, size,
 * three UTC times, the digest when there is one, and the path. A path that is not valid UTF-8 is
 * written in its log-escaped form, plus its raw bytes in base64 under "path_bytes".
 */
#include "view/QXRunReport.h"

#include <ctime>

#include "core/QXLog.h"
#include "tovy/TovUtf8.h"
#include "view/QXColumns.h"
#include "view/QXCsv.h"

namespace quenrix {

namespace {

// Text as a JSON string: `"`, `\`, the controls and the line separators escaped.
void appendJsonString(std::string& out, std::wstring_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::wstring plain;
    // Plain characters are collected and converted to UTF-8 in runs; flushing before each escape
    // keeps the output in text order.
    auto flush = [&] {
        out += tovy::toUtf8(plain);
        plain.clear();
    };
    for (wchar_t c : text) {
        const char* escape = nullptr;
        if (c == L'"') escape = "\\\"";
        if (c == L'\\') escape = "\\\\";
        if (c == L'\n') escape = "\\n";
        if (c == L'\r') escape = "\\r";
        if (c == L'\t') escape = "\\t";
        if (escape) {
            flush();
            out += escape;
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            flush();
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unsigned(c) >> shift) & 15];
        } else {
            plain.push_back(c);
        }
    }
    flush();
    out.push_back('"');
}

std::string utcTime(int64_t ns) {
    // Rounds toward minus infinity so that times before the epoch still fall in the right second:
    // ns = -1 gives (0)/1e9 - 1 = -1, which is 1969-12-31T23:59:59Z.
    const std::time_t seconds = std::time_t(ns >= 0 ? ns / 1000000000 : (ns + 1) / 1000000000 - 1);
    std::tm tm{};
    // When gmtime_r fails the result is an empty string, so the JSON field becomes "".
    if (!::gmtime_r(&seconds, &tm)) return {};
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

bool isUtf8(std::wstring_view text) {
    for (wchar_t c : text) {
        // An undecodable byte decodes to an escaped-byte unit; one such unit means the path is not
        // valid UTF-8.
        if (tovy::isEscapedByte(c)) return false;
    }
    return true;
}

}  // namespace

std::vector<int32_t> reportColumns() {
    return {kColFileName,   kColPath,      kColFileSize, kColCreateTime, kColUpdateTime,
            kColAccessTime, kColImageSize, kColCrc32,    kColMd5,        kColSha1,
            kColSha256,     kColSha512,    kColHash,     kColGroup,      kColFlags};
}

std::string formatReportCsv(const QXFileList& files) {
    QXCsvExportSettings settings;
    // Rows 2 writes every record, ticked or not.
    settings.rows = 2;
    settings.encoding = QXCsvEncoding::kUtf8;
    settings.exactText = true;
    settings.columns = reportColumns();
    std::string out;
    formatCsv(files, settings, out);  // cannot refuse: UTF-8 holds every escaped cell
    return out;
}

std::string reportJsonLine(const QXFileInfo& file) {
    const platform::FileStat& st = file.stat();
    std::string out = "{\"group\":" + std::to_string(file.groupNumber);
    out += ",\"ticked\":";
    out += file.hasFlag(QXFileInfo::kCheck) ? "true" : "false";
    out += ",\"size\":" + std::to_string(file.size());
    out += ",\"created\":\"" + utcTime(st.createNs) + "\"";
    out += ",\"modified\":\"" + utcTime(st.writeNs) + "\"";
    out += ",\"accessed\":\"" + utcTime(st.accessNs) + "\"";
    const std::wstring digest = formatColumnText(kColHash, file);
    if (!digest.empty()) {
        out += ",\"digest\":";
        appendJsonString(out, digest);
    }
    const std::wstring path = file.fullPath();
    out += ",\"path\":";
    if (isUtf8(path)) {
        appendJsonString(out, path);
    } else {
        // The escaped text keeps the line readable, while path_bytes carries the exact native
        // bytes.
        appendJsonString(out, QXLog::escapeText(path));
        out += ",\"path_bytes\":\"" + base64Encode(file.nativePath()) + "\"";
    }
    out.push_back('}');
    return out;
}

std::string formatReportJson(const QXFileList& files) {
    std::string out;
    for (const QXFileInfoPtr& file : files) {
        if (!file) continue;
        out += reportJsonLine(*file);
        out.push_back('\n');
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                           uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    // Pads the last one or two bytes: "a" (0x61) gives "YQ==" and "ab" gives "YWI=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace quenrix
