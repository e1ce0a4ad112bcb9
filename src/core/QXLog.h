// The process-wide log. Any thread writes with QXLog::Write, which takes a wide
// printf-style format ("%s" takes a const wchar_t*, "%c" a wchar_t, as on Windows).
// Text the caller did not compose (a path, a user string) goes in as the argument of
// "%s", never as the format: every "%s" and "%c" argument is written through escapeText,
// so a name can neither break the line nor carry a terminal control sequence, and the
// line is valid UTF-8 (the search and the actions still use the name's own bytes). The
// format itself is written as it is; a "\n" in it starts a new line in the file.
//
// Each line is "Mon DD HH:MM:SS> message" in local time with English month names. It is
// appended to the window queue (bounded: the newest kQueueLimit lines are kept) and at
// once to the log file: opened, appended with every LF as CR LF and a final CR LF, in
// UTF-8 without a byte-order mark, and closed. Messages are cut at kBufferUnits units. A
// line that cannot be written (the file cannot be opened, the disk is full) is counted
// (lostLines); it still reached the window queue.
//
// Thread-safe: one recursive lock for each Write; the queue has a lock of its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenrix {

class QXLog {
public:
    static constexpr size_t kBufferUnits = 8192;
    static constexpr size_t kQueueLimit = 100000;

    static QXLog& instance();

    // Formats and writes one line (nothing when the log is disabled or format is null).
    static void Write(const wchar_t* format, ...);
    static void WriteV(const wchar_t* format, va_list args);
    // Appends the pending text to the log file.
    static void Flush();

    // The log file; empty: no file is written. Resets the count of lost lines.
    static void setFilePath(const std::string& path);
    static std::string filePath();
    static void setEnabled(bool enabled);
    static bool enabled();
    // While set, lines only collect in the pending text (nothing sets it in the program).
    static void setDeferred(bool deferred);

    // Moves every queued line, oldest first, out of the window queue.
    static std::vector<std::wstring> takeQueued();
    // Drops the queued lines (tests).
    static void clearQueue();

    // "%" doubled, for text passed as a format.
    static std::wstring escapePercent(std::wstring_view text);
    // The text as it is written into a line: LF, CR and TAB as "\n", "\r", "\t"; the
    // other C0 controls, DEL and each byte that is not UTF-8 (U+DC80 + byte, see
    // tovy/TovUtf8.h) as "\x" and two lower-case hex digits ("\x1b", "\xff"); the C1
    // controls and U+2028, U+2029 as "\u" and four. Anything else, Japanese text
    // included, stays as it is; a backslash stays one backslash.
    static std::wstring escapeText(std::wstring_view text);

    // The lines lost since the file path was last set (the file could not be opened or
    // written); firstError, when given, receives the errno of the first loss.
    static uint64_t lostLines(int* firstError = nullptr);
    // True when the file at path can be opened for appending (it is created when
    // missing); error, when given, receives the errno otherwise.
    static bool canOpenFile(const std::string& path, int* error = nullptr);

    // The per-user log file: "Quenrix.log" in "Talvor software/Quenrixx" under the data
    // folder; creates the folders. Empty when they cannot be had.
    static std::string defaultFilePath();

private:
    QXLog() = default;
    void writeLine(const std::wstring& line);
    void flushLocked();
    void closeFile();

    std::recursive_mutex m_lock;
    std::string m_filePath;
    int m_fd = -1;  // m_filePath, open for appending once a line was written
    std::wstring m_pending;
    bool m_enabled = true;
    bool m_deferred = false;
    uint64_t m_lostLines = 0;
    int m_firstLossError = 0;

    std::mutex m_queueLock;
    std::deque<std::string> m_queue;  // UTF-8: a search queues two lines a folder
};

}  // namespace quenrix
