#include "tool/QXJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/SpecialFolders.h"
#include "tool/QXActionModes.h"
#include "tool/QXActionPlan.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Guards g_lastRun, since lastOpenedRun() may be called from a thread other than the one that
// called open().
std::mutex g_lastRunMutex;
std::string g_lastRun;  // the run the last open() made

// Maps the mode's plan operation to the journal's op text. All three link modes share one plan
// operation, so the mode constant picks the name. Any value outside the switch falls through to
// "delete".
const char* opName(int32_t mode) {
    switch (QXActionPlan::opOf(mode)) {
        case QXPlanOp::kDelete:
            return "delete";
        case QXPlanOp::kTrash:
            return "trash";
        case QXPlanOp::kOverwrite:
            return "overwrite";
        case QXPlanOp::kCopy:
            return "copy";
        case QXPlanOp::kMove:
            return "move";
        case QXPlanOp::kLink:
            return mode == kModeHardLink  ? "hardlink"
                   : mode == kModeReflink ? "reflink"
                                          : "symlink";
    }
    return "delete";
}

// Formats in UTC through gmtime_r; 40 bytes holds the two formats used here with room to spare.
std::string utcTime(std::chrono::system_clock::time_point at, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[40];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string nowText() {
    return utcTime(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%SZ");
}

// Each field starts with its own comma, so the first member of every line is written by hand
// before the first field() call.
std::string field(const char* name, const std::string& jsonValue) {
    return std::string(",\"") + name + "\":" + jsonValue;
}

std::string number(uint64_t value) {
    return std::to_string(value);
}

std::string number(int64_t value) {
    return std::to_string(value);
}

// Encodes one code point by sending a one-character wide string through tovy::toUtf8.
void appendUtf8(std::string& out, uint32_t cp) {
    out += tovy::toUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs four hex digits of either case starting at `at`; a short or non-hex run fails without
// touching *value.
bool readHex4(std::string_view text, size_t at, uint32_t* value) {
    if (at + 4 > text.size()) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int h = hexValue(text[at + i]);
        if (h < 0) return false;
        v = v * 16 + uint32_t(h);
    }
    *value = v;
    return true;
}

// Reads the JSON string that starts at text[*at] (the opening quote) into bytes.
bool readString(std::string_view text, size_t* at, std::string* out) {
    // Starts past the opening quote; *at moves only on success, to just after the closing quote.
    size_t i = *at + 1;
    out->clear();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        // Raw control bytes must be escaped inside a JSON string, so an unescaped one rejects the
        // line.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            *out += c;
            ++i;
            continue;
        }
        if (++i >= text.size()) return false;
        const char e = text[i++];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                *out += e;
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!readHex4(text, i, &cp)) return false;
                i += 4;
                if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    *out += static_cast<char>(cp - 0xDC00);
                } else if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u' ||
                        !readHex4(text, i + 2, &low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    i += 6;
                    appendUtf8(*out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                } else if (cp == 0) {
                    return false;  // no path holds a zero byte
                } else {
                    appendUtf8(*out, cp);
                }
                break;
            }
            default:
                return false;
        }
    }
    // Reaching the end of the line with no closing quote is a failure.
    return false;
}

// Only spaces and tabs count as space, so a line ending in a carriage return is refused.
void skipSpace(std::string_view text, size_t* at) {
    while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
}

// A missing field gives 0, and so does text that strtoull cannot read. Sequence number 0 is
// therefore never a real entry.
uint64_t toU64(const std::map<std::string, std::string>& f, const char* name) {
    auto at = f.find(name);
    if (at == f.end()) return 0;
    return std::strtoull(at->second.c_str(), nullptr, 10);
}

int64_t toI64(const std::map<std::string, std::string>& f, const char* name) {
    auto at = f.find(name);
    if (at == f.end()) return 0;
    return std::strtoll(at->second.c_str(), nullptr, 10);
}

std::string text(const std::map<std::string, std::string>& f, const char* name) {
    auto at = f.find(name);
    return at == f.end() ? std::string() : at->second;
}

}  // namespace

std::string QXJournal::jsonString(std::string_view bytes) {
    std::string out = "\"";
    const std::wstring wide = tovy::fromUtf8(bytes);
    char buffer[8];
    for (const wchar_t c : wide) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == L'\n') {
            out += "\\n";
        } else if (c == L'\t') {
            out += "\\t";
        } else if (c == L'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || tovy::isEscapedByte(c)) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
            out += buffer;
        } else {
            appendUtf8(out, uint32_t(c));
        }
    }
    out += '"';
    return out;
}

// Accepts only a flat object whose values are strings or optionally negative integers. Floats,
// true, false, null, arrays and nested objects all fail. A repeated name keeps its last value.
bool parseJournalLine(std::string_view line, std::map<std::string, std::string>* fields) {
    fields->clear();
    size_t at = 0;
    skipSpace(line, &at);
    if (at >= line.size() || line[at] != '{') return false;
    ++at;
    skipSpace(line, &at);
    // An empty object is accepted only when it ends the line exactly.
    if (at < line.size() && line[at] == '}') return at + 1 == line.size();
    while (at < line.size()) {
        skipSpace(line, &at);
        if (at >= line.size() || line[at] != '"') return false;
        std::string name, value;
        if (!readString(line, &at, &name)) return false;
        skipSpace(line, &at);
        if (at >= line.size() || line[at] != ':') return false;
        ++at;
        skipSpace(line, &at);
        if (at >= line.size()) return false;
        if (line[at] == '"') {
            if (!readString(line, &at, &value)) return false;
        } else {
            const size_t start = at;
            if (line[at] == '-') ++at;
            while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
            // Catches a value with no digits, including a lone minus sign.
            if (at == start || (at == start + 1 && line[start] == '-')) return false;
            value.assign(line.substr(start, at - start));
        }
        (*fields)[name] = std::move(value);
        skipSpace(line, &at);
        if (at >= line.size()) return false;
        if (line[at] == '}') {
            ++at;
            skipSpace(line, &at);
            // Any text after the closing brace other than spaces or tabs rejects the line.
            return at == line.size();
        }
        if (line[at] != ',') return false;
        ++at;
    }
    // Reached after a trailing comma or when the line ends inside the object.
    return false;
}

// Closing syncs any outcome line still waiting, so a destroyed journal leaves nothing unsynced.
QXJournal::~QXJournal() {
    close();
}

std::string QXJournal::folder() {
    return platform::stateFolder() + "/quenrix/journal";
}

bool QXJournal::makeFolder() {
    const std::string path = folder();
    // Makes each prefix in turn, skipping the leading slash. For "/a/b" it makes "/a" and then
    // "/a/b"; the last pass has slash == npos, takes the whole path and leaves the loop. An
    // existing part is fine.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // The path might already exist as something other than a writable folder; only a folder with
    // write and search access passes.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) return false;
    return true;
}

bool QXJournal::open(int32_t mode, const std::string& destination) {
    close();
    if (!makeFolder()) return false;
    const auto now = std::chrono::system_clock::now();
    // Only the millisecond part of the current second goes into the suffix, so 7 ms gives "-007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%03d", int(millis));
    const std::string base = utcTime(now, "%Y%m%d-%H%M%S") + suffix;
    const std::string dir = folder();
    // O_EXCL makes each try claim a name no other run holds. EEXIST moves on to "-2", "-3" and so
    // on up to 999; any other error ends open() with errno set.
    for (int n = 1; n < 1000 && m_fd < 0; ++n) {
        const std::string id = n == 1 ? base : base + "-" + std::to_string(n);
        const std::string path = dir + "/" + id + ".jsonl";
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_runId = id;
            m_path = path;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (m_fd < 0) return false;
    // The new name itself must survive a crash.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // A fresh run numbers its files from 1 again.
    m_op = opName(mode);
    m_next = 1;
    {
        std::lock_guard<std::mutex> lock(g_lastRunMutex);
        g_lastRun = m_runId;
    }
    std::string line = "{\"journal\":1" + field("run", jsonString(m_runId)) +
                       field("time", jsonString(nowText())) + field("mode", std::to_string(mode)) +
                       field("op", jsonString(m_op));
    if (!destination.empty()) line += field("destination", jsonString(destination));
    line += "}";
    // If the first line cannot be written, the run must not act. close() may change errno, so the
    // write's errno is saved and restored around it.
    if (writeLine(line)) return true;
    const int err = errno;
    close();
    errno = err;
    return false;
}

bool QXJournal::reopen(const std::string& runId) {
    close();
    const std::string path = folder() + "/" + runId + ".jsonl";
    // No O_CREAT, so only an existing run file opens. m_op and m_next stay as they were, because
    // restored() is given its sequence number.
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) return false;
    m_runId = runId;
    m_path = path;
    return true;
}

bool QXJournal::resume(const std::string& runId) {
    QXJournalRun run;
    // A '/' in the id could reach outside the folder. Reading the file first checks that it is a
    // journal and gives its op and its highest sequence number.
    if (runId.empty() || runId.find('/') != std::string::npos ||
        !readJournal(folder() + "/" + runId + ".jsonl", &run)) {
        errno = ENOENT;
        return false;
    }
    if (!reopen(runId)) return false;
    m_op = run.op;
    m_next = 1;
    // Intents continue after the largest sequence number read; only intent lines make entries.
    for (const QXJournalEntry& entry : run.entries) m_next = std::max(m_next, entry.seq + 1);
    return true;
}

std::string QXJournal::lastOpenedRun() {
    std::lock_guard<std::mutex> lock(g_lastRunMutex);
    return g_lastRun;
}

void QXJournal::close() {
    // Pending outcome lines are synced before the descriptor goes away.
    if (m_fd >= 0 && m_unsynced) ::fdatasync(m_fd);
    m_unsynced = false;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Partial writes are resumed and EINTR retried; a zero-byte write counts as failure. fdatasync
// covers every earlier line of the file too, which is how a synced intent also makes the outcome
// before it durable.
bool QXJournal::writeLine(const std::string& line, bool sync) {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::write(m_fd, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    m_unsynced = !sync;
    return !sync || ::fdatasync(m_fd) == 0;
}

uint64_t QXJournal::intent(const std::string& path, const platform::FileStat& identity,
                           const std::string& kept) {
    return writeIntent(path, identity, kept, m_op, /*folder=*/false);
}

uint64_t QXJournal::removalIntent(const std::string& path, const platform::FileStat& identity,
                                  bool toTrash, bool folder) {
    return writeIntent(path, identity, std::string(), toTrash ? "trash" : "delete", folder);
}

uint64_t QXJournal::writeIntent(const std::string& path, const platform::FileStat& identity,
                                const std::string& kept, const std::string& op, bool folder) {
    // m_next advances only after the line is written, so a failed intent reuses its number. The
    // return value 0 cannot clash with a real number, since numbering starts at 1.
    const uint64_t seq = m_next;
    std::string line = "{\"seq\":" + number(seq) + field("event", "\"intent\"") +
                       field("time", jsonString(nowText())) + field("op", jsonString(op)) +
                       field("path", jsonString(path));
    if (!kept.empty()) line += field("kept", jsonString(kept));
    if (folder) line += field("folder", "1");
    line += field("dev", number(identity.dev)) + field("ino", number(identity.ino)) +
            field("size", number(identity.size)) + field("mtime_ns", number(identity.writeNs)) +
            field("ctime_ns", number(identity.changeNs)) + "}";
    if (!writeLine(line)) return 0;
    ++m_next;
    return seq;
}

bool QXJournal::outcome(uint64_t seq, bool done, const std::string& to,
                        const std::string& trashInfo) {
    std::string line = "{\"seq\":" + number(seq) +
                       field("event", done ? "\"done\"" : "\"failed\"") +
                       field("time", jsonString(nowText()));
    // Where the file went is recorded only for a done outcome.
    if (done && !to.empty()) line += field("to", jsonString(to));
    if (done && !trashInfo.empty()) line += field("trashinfo", jsonString(trashInfo));
    line += "}";
    // Synced with the next intent line or when the journal closes.
    return writeLine(line, false);
}

bool QXJournal::restored(uint64_t seq) {
    return writeLine("{\"seq\":" + number(seq) + field("event", "\"restored\"") +
                     field("time", jsonString(nowText())) + "}");
}

size_t QXJournalRun::count(QXJournalEntry::State state) const {
    return size_t(std::count_if(entries.begin(), entries.end(),
                                [&](const QXJournalEntry& e) { return e.state == state; }));
}

size_t QXJournalRun::restoredCount() const {
    return size_t(std::count_if(entries.begin(), entries.end(),
                                [](const QXJournalEntry& e) { return e.restored; }));
}

// Reads the whole file, ending early at the first read error, then parses it line by line.
bool readJournal(const std::string& path, QXJournalRun* run) {
    *run = QXJournalRun();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, size_t(n));
    }
    ::close(fd);

    std::map<std::string, std::string> f;
    std::map<uint64_t, size_t> bySeq;
    bool first = true;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        // A last line without its line break was cut by a crash.
        if (end == std::string::npos) break;
        const std::string_view line(data.data() + start, end - start);
        start = end + 1;
        if (!parseJournalLine(line, &f)) {
            // The first line must parse and say "journal":1. Later lines that fail to parse are
            // skipped.
            if (first) return false;
            continue;
        }
        if (first) {
            if (text(f, "journal") != "1") return false;
            first = false;
            run->id = text(f, "run");
            run->time = text(f, "time");
            run->mode = int32_t(toI64(f, "mode"));
            run->op = text(f, "op");
            run->destination = text(f, "destination");
            continue;
        }
        const uint64_t seq = toU64(f, "seq");
        const std::string event = text(f, "event");
        // Lines without a sequence number are skipped.
        if (seq == 0) continue;
        if (event == "intent") {
            // A repeated intent for a sequence number keeps the first one.
            if (bySeq.count(seq) != 0) continue;
            QXJournalEntry entry;
            entry.seq = seq;
            entry.op = text(f, "op");
            entry.path = text(f, "path");
            entry.kept = text(f, "kept");
            entry.folder = text(f, "folder") == "1";
            entry.identity.dev = toU64(f, "dev");
            entry.identity.ino = toU64(f, "ino");
            entry.identity.size = toU64(f, "size");
            entry.identity.writeNs = toI64(f, "mtime_ns");
            entry.identity.changeNs = toI64(f, "ctime_ns");
            bySeq[seq] = run->entries.size();
            run->entries.push_back(std::move(entry));
            continue;
        }
        // Outcome lines are matched to their intent. A later "done" or "failed" overwrites an
        // earlier state, while "restored" is a separate flag.
        auto at = bySeq.find(seq);
        if (at == bySeq.end()) continue;
        QXJournalEntry& entry = run->entries[at->second];
        if (event == "done") {
            entry.state = QXJournalEntry::kDone;
            entry.to = text(f, "to");
            entry.trashInfo = text(f, "trashinfo");
        } else if (event == "failed") {
            entry.state = QXJournalEntry::kFailed;
        } else if (event == "restored") {
            entry.restored = true;
        }
    }
    // Still true when the file held no complete first line, for example an empty file.
    if (first) return false;
    run->path = path;
    if (run->id.empty()) {
        const size_t slash = path.rfind('/');
        // Drops the directory and the six-byte ".jsonl". With no slash, npos + 1 wraps to 0, so
        // "RUN.jsonl" still gives "RUN".
        run->id = path.substr(slash + 1, path.size() - slash - 1 - 6);
    }
    return true;
}

std::vector<QXJournalRun> listJournalRuns() {
    std::vector<std::string> names;
    const std::string dir = QXJournal::folder();
    // An unreadable folder gives an empty list.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // A bare ".jsonl" name is skipped.
            if (name.size() > 6 && name.ends_with(".jsonl")) names.push_back(name);
        }
        ::closedir(d);
    }
    // Ids start with the UTC start time, so sorting by name gives the oldest run first.
    std::sort(names.begin(), names.end());
    std::vector<QXJournalRun> runs;
    for (const std::string& name : names) {
        QXJournalRun run;
        if (readJournal(dir + "/" + name, &run)) {
            // The file name decides the id even when the first line carries a "run" field.
            run.id = name.substr(0, name.size() - 6);
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

}  // namespace quenrix
