#include "core/QXLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <type_traits>

#include "platform/SpecialFolders.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// One conversion of a format, as read from it.
struct Conversion {
    std::wstring spec;    // "%", flags, width and precision ("*" already replaced)
    std::wstring length;  // the length modifier, in glibc's spelling
    bool leftAlign = false;
    int width = 0;
    int precision = -1;  // -1: none
    wchar_t conversion = 0;
};

// Formats one number or pointer with the conversion's flags; empty when swprintf fails.
template <typename T>
std::wstring formatPiece(const std::wstring& format, T value) {
    std::wstring out(256, L'\0');
    for (int tries = 0; tries < 10; ++tries) {
        const int n = std::swprintf(out.data(), out.size(), format.c_str(), value);
        if (n >= 0) {
            out.resize(size_t(n));
            return out;
        }
        out.resize(out.size() * 4);
    }
    return {};
}

// Text with the conversion's precision (a cut, in units) and width (padding spaces).
std::wstring padded(std::wstring text, const Conversion& c) {
    if (c.precision >= 0 && text.size() > size_t(c.precision)) text.resize(size_t(c.precision));
    if (c.width > 0 && text.size() < size_t(c.width)) {
        const std::wstring pad(size_t(c.width) - text.size(), L' ');
        text = c.leftAlign ? text + pad : pad + text;
    }
    return text;
}

// Reads a number from the format, or takes it from the arguments for "*".
int numberOrStar(const wchar_t*& p, va_list& args) {
    if (*p == L'*') {
        ++p;
        return va_arg(args, int);
    }
    int value = 0;
    while (*p >= L'0' && *p <= L'9') value = std::min(value * 10 + (*p++ - L'0'), 1 << 20);
    return value;
}

// The integer argument of a conversion with the length modifier len, widened to long
// long (signed) or unsigned long long, after the cut that "hh" and "h" ask for.
template <bool Signed>
auto integerArg(const std::wstring& len, va_list& args) {
    using Wide = std::conditional_t<Signed, long long, unsigned long long>;
    using Long = std::conditional_t<Signed, long, unsigned long>;
    using Size = std::conditional_t<Signed, ssize_t, size_t>;
    using Max = std::conditional_t<Signed, intmax_t, uintmax_t>;
    using Char = std::conditional_t<Signed, signed char, unsigned char>;
    using Short = std::conditional_t<Signed, short, unsigned short>;
    using Int = std::conditional_t<Signed, int, unsigned int>;
    if (len == L"ll" || len == L"q") return static_cast<Wide>(va_arg(args, Wide));
    if (len == L"l") return static_cast<Wide>(va_arg(args, Long));
    if (len == L"z") return static_cast<Wide>(va_arg(args, Size));
    if (len == L"j") return static_cast<Wide>(va_arg(args, Max));
    if (len == L"t") return static_cast<Wide>(va_arg(args, ptrdiff_t));
    if (len == L"hh") return static_cast<Wide>(static_cast<Char>(va_arg(args, Int)));
    if (len == L"h") return static_cast<Wide>(static_cast<Short>(va_arg(args, Int)));
    return static_cast<Wide>(va_arg(args, Int));
}

// Formats the arguments of one conversion into out; false for a conversion this
// formatter does not know (the rest of the format is then written as it is).
bool formatConversion(const Conversion& c, va_list& args, std::wstring& out) {
    const std::wstring& len = c.length;
    const bool narrowText = len == L"h" || len == L"hh";
    const bool wideText = len == L"l" || len == L"ll";
    switch (c.conversion) {
        case L'd':
        case L'i':
            out += formatPiece(c.spec + L"lld", integerArg<true>(len, args));
            return true;
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            out += formatPiece(c.spec + L"ll" + c.conversion, integerArg<false>(len, args));
            return true;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (len == L"L")
                out += formatPiece(c.spec + L"L" + c.conversion, va_arg(args, long double));
            else
                out += formatPiece(c.spec + c.conversion, va_arg(args, double));
            return true;
        case L'p':
            out += formatPiece(c.spec + L"p", va_arg(args, void*));
            return true;
        case L'n':
            // Writes nothing back.
            (void)va_arg(args, void*);
            return true;
        case L'c':
        case L'C': {
            const bool narrow = c.conversion == L'c' ? narrowText : !wideText;
            std::wstring text;
            if (narrow) {
                const char byte = static_cast<char>(va_arg(args, int));
                text = tovy::fromUtf8(std::string_view(&byte, 1));
            } else {
                text = std::wstring(1, static_cast<wchar_t>(va_arg(args, wint_t)));
            }
            out += padded(QXLog::escapeText(text), c);
            return true;
        }
        case L's':
        case L'S': {
            const bool narrow = c.conversion == L's' ? narrowText : !wideText;
            std::wstring text;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                text = s ? tovy::fromUtf8(s) : L"(null)";
            } else {
                const wchar_t* s = va_arg(args, const wchar_t*);
                text = s ? s : L"(null)";
            }
            out += padded(QXLog::escapeText(text), c);
            return true;
        }
        default:
            return false;
    }
}

// Formats the message with every text argument escaped (QXLog::escapeText): the format
// is the program's own text, the arguments may hold any name. Callers write formats the
// Windows way: in a wide format "%s" and "%c" take wide text, "%hs"/"%S" narrow text
// (UTF-8), and "%I64d" a 64-bit integer. Cut to kBufferUnits - 1 units.
std::wstring formatMessage(const wchar_t* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    std::wstring out;
    const wchar_t* p = format;
    while (*p && out.size() < QXLog::kBufferUnits) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        Conversion c;
        c.spec = L"%";
        while (*p && std::wcschr(L"-+ #0'", *p)) {
            if (*p == L'-') c.leftAlign = true;
            c.spec += *p++;
        }
        if (*p == L'*' || (*p >= L'0' && *p <= L'9')) {
            c.width = numberOrStar(p, ap);
            if (c.width < 0) {
                c.leftAlign = true;
                c.width = c.width == INT_MIN ? 0 : -c.width;
                c.spec += L'-';
            }
            c.spec += std::to_wstring(c.width);
        }
        if (*p == L'.') {
            ++p;
            c.precision = numberOrStar(p, ap);
            // A negative precision taken from the arguments counts as none.
            if (c.precision >= 0)
                c.spec += L"." + std::to_wstring(c.precision);
            else
                c.precision = -1;
        }
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            c.length = L"ll";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (p[0] == L'I') {
            c.length = L"z";
            ++p;
        }
        while (*p && std::wcschr(L"hlLqjztw", *p)) {
            c.length += *p == L'w' ? L'l' : *p;
            ++p;
        }
        c.conversion = *p;
        // Argument positions ("%1$s") and unknown conversions: the rest as it stands.
        if (!c.conversion || !formatConversion(c, ap, out)) {
            out += start;
            break;
        }
        ++p;
    }
    va_end(ap);
    if (out.size() > QXLog::kBufferUnits - 1) out.resize(QXLog::kBufferUnits - 1);
    return out;
}

// "Mon DD HH:MM:SS> " in local time, English month names whatever the locale.
std::wstring linePrefix() {
    static const wchar_t* const kMonths[12] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                               L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    const time_t now = std::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    const int month = std::clamp(local.tm_mon, 0, 11);
    wchar_t prefix[64];
    std::swprintf(prefix, std::size(prefix), L"%ls %02d %02d:%02d:%02d> ", kMonths[month],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return prefix;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder when it is missing; true when it exists afterwards.
bool makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    return errno == EEXIST && isFolder(path);
}

// Makes the folder and any missing parents.
bool makeFolders(const std::string& path, mode_t mode) {
    if (isFolder(path)) return true;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (!isFolder(parent) && !makeFolder(parent, mode)) return false;
    }
    return makeFolder(path, mode);
}

}  // namespace

QXLog& QXLog::instance() {
    // Never destroyed: workers may still log while the process exits.
    static QXLog* log = new QXLog;
    return *log;
}

void QXLog::Write(const wchar_t* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void QXLog::WriteV(const wchar_t* format, va_list args) {
    if (!format) return;
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    if (!log.m_enabled) return;
    log.writeLine(linePrefix() + formatMessage(format, args));
}

void QXLog::writeLine(const std::wstring& line) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(tovy::toUtf8(line));
        while (m_queue.size() > kQueueLimit) m_queue.pop_front();
    }
    if (m_deferred) {
        if (!m_pending.empty()) m_pending += L'\n';
        m_pending += line;
    } else {
        m_pending = line;
        flushLocked();
    }
}

void QXLog::Flush() {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    log.flushLocked();
}

void QXLog::flushLocked() {
    if (m_filePath.empty() || m_pending.empty()) return;
    std::wstring text;
    text.reserve(m_pending.size() + 16);
    for (wchar_t c : m_pending) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    m_pending.clear();
    text += L"\r\n";

    // The file stays open between lines (a search writes two lines a folder); a file that
    // was removed or renamed away meanwhile (a log rotation) is made again.
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || st.st_nlink == 0)) closeFile();
    if (m_fd < 0)
        m_fd = ::open(m_filePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool written = m_fd >= 0 && writeAll(m_fd, tovy::toUtf8(text));
    if (!written) {
        if (m_lostLines == 0) m_firstLossError = errno;
        ++m_lostLines;
        closeFile();  // opened again for the next line
    }
}

void QXLog::closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void QXLog::setFilePath(const std::string& path) {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    log.closeFile();
    log.m_filePath = path;
    log.m_lostLines = 0;
    log.m_firstLossError = 0;
}

bool QXLog::canOpenFile(const std::string& path, int* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

uint64_t QXLog::lostLines(int* firstError) {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    if (firstError) *firstError = log.m_firstLossError;
    return log.m_lostLines;
}

std::string QXLog::filePath() {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    return log.m_filePath;
}

void QXLog::setEnabled(bool enabled) {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    log.m_enabled = enabled;
}

bool QXLog::enabled() {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    return log.m_enabled;
}

void QXLog::setDeferred(bool deferred) {
    QXLog& log = instance();
    std::lock_guard<std::recursive_mutex> guard(log.m_lock);
    log.m_deferred = deferred;
}

std::vector<std::wstring> QXLog::takeQueued() {
    QXLog& log = instance();
    std::deque<std::string> taken;
    {
        std::lock_guard<std::mutex> guard(log.m_queueLock);
        taken.swap(log.m_queue);
    }
    std::vector<std::wstring> lines;
    lines.reserve(taken.size());
    for (const std::string& line : taken) lines.push_back(tovy::fromUtf8(line));
    return lines;
}

void QXLog::clearQueue() {
    QXLog& log = instance();
    std::lock_guard<std::mutex> guard(log.m_queueLock);
    log.m_queue.clear();
}

std::wstring QXLog::escapePercent(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'%') out += L'%';
        out += c;
    }
    return out;
}

std::wstring QXLog::escapeText(std::wstring_view text) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        unsigned byte = 0;
        if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\t') {
            out += L"\\t";
        } else if ((c >= 0 && c < 0x20) || c == 0x7F || tovy::isEscapedByte(c)) {
            byte = tovy::isEscapedByte(c) ? unsigned(c - 0xDC00) : unsigned(c);
            out += L"\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            // C1 controls and the Unicode line and paragraph separators: a terminal or a
            // text view would break the line or take a control sequence.
            out += L"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unsigned(c) >> shift) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string QXLog::defaultFilePath() {
    std::string folder = platform::dataFolder();
    // The data folder may not exist yet on a new account; it is made private, as the
    // desktop does.
    if (folder.empty() || !makeFolders(folder, 0700)) return {};
    folder += "/Talvor software";
    if (!makeFolder(folder, 0777)) return {};
    folder += "/Quenrixx";
    if (!makeFolder(folder, 0777)) return {};
    return folder + "/Quenrix.log";
}

}  // namespace quenrix
