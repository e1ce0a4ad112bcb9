// Feeds arbitrary texts to the date parsers (slash, Exif, ISO and RFC forms), to the
// date-time comparison of the metadata rules and to the stored reference time of the file
// time rules, in one of several time zones. None may crash or hang, and the parsers must
// keep their promises:
// - a refused text leaves the output as it was; an accepted one has digits where its
//   numbers are read;
// - a time accepted and written back in any of the four forms reads back to a time that
//   is written the same way (a wall-clock time that is ambiguous may read back as its
//   other instant, never as another text);
// - truncateToMinute gives the start of the time's local minute;
// - a time compares equal with the date alone of its own local day.
//
// Input: one byte choosing the zone, one byte choosing the comparison operator, then
// UTF-8 lines: the file's text, the given text, then "key=value" settings of a file time
// rule ("time=2020,1,2,3,4,5,0", "func=4", ...).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Times.h"
#include "rule/QXEvalRule.h"
#include "rule/QXFileTimeRule.h"
#include "rule/QXRuleRegistry.h"
#include "tovy/TovDate.h"
#include "tovy/TovUtf8.h"

namespace {

using platform::FILETIME;
using platform::SYSTEMTIME;
using Parser = bool (*)(std::wstring_view, FILETIME&);

void fail(const char* what) {
    std::fprintf(stderr, "date_text_fuzz: %s\n", what);
    std::abort();
}

// Zones with daylight saving (also at midnight and by half an hour), odd offsets and the
// date line.
const char* const kZones[] = {
    "Etc/UTC",          "Asia/Tokyo",       "Europe/Berlin",       "America/New_York",
    "America/Santiago", "Atlantic/Azores",  "Australia/Lord_Howe", "Pacific/Chatham",
    "Asia/Kathmandu",   "America/St_Johns", "Pacific/Kiritimati",  "Pacific/Pago_Pago",
};

void useZone(size_t index) {
    static size_t current = SIZE_MAX;
    if (index == current) return;
    current = index;
    ::setenv("TZ", kZones[index], 1);
    ::tzset();
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool digitsAt(std::wstring_view text, size_t pos, size_t count) {
    for (size_t i = pos; i < pos + count; ++i)
        if (i >= text.size() || !isDigit(text[i])) return false;
    return true;
}

// The positions of the numbers a parser reads, as (position, count) pairs.
bool numbersAreDigits(int form, std::wstring_view text) {
    switch (form) {
        case 0: {  // slash: the date, then the parts of the time that are there
            if (!digitsAt(text, 0, 4) || !digitsAt(text, 5, 2) || !digitsAt(text, 8, 2))
                return false;
            if (text.size() > 10 && text[10] == L' ') {
                if (text.size() > 12 && !digitsAt(text, 11, 2)) return false;
                if (text.size() > 15 && !digitsAt(text, 14, 2)) return false;
                if (text.size() > 18 && !digitsAt(text, 17, 2)) return false;
            }
            return true;
        }
        case 1:
        case 2:
            return digitsAt(text, 0, 4) && digitsAt(text, 5, 2) && digitsAt(text, 8, 2) &&
                   digitsAt(text, 11, 2) && digitsAt(text, 14, 2) && digitsAt(text, 17, 2);
        default:  // RFC: day, year, time
            return digitsAt(text, 5, 2) && digitsAt(text, 12, 4) && digitsAt(text, 17, 2) &&
                   digitsAt(text, 20, 2) && digitsAt(text, 23, 2);
    }
}

const Parser kParsers[] = {tovy::parseSlashDate, tovy::parseExifDate, tovy::parseIsoDate,
                           tovy::parseRfcDate};

// The time written in a form as the program and cameras write it; empty when it has no
// local time.
std::wstring written(int form, FILETIME time) {
    SYSTEMTIME t;
    if (!platform::fileTimeToLocalSystemTime(time, t)) return {};
    static const wchar_t* const kDays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
    static const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                             L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    wchar_t buffer[64];
    switch (form) {
        case 0:
            std::swprintf(buffer, 64, L"%04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                          t.wHour, t.wMinute, t.wSecond);
            break;
        case 1:
            std::swprintf(buffer, 64, L"%04d:%02d:%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                          t.wHour, t.wMinute, t.wSecond);
            break;
        case 2:
            std::swprintf(buffer, 64, L"%04d-%02d-%02dT%02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                          t.wHour, t.wMinute, t.wSecond);
            break;
        default:
            std::swprintf(buffer, 64, L"%ls, %02d %ls %04d %02d:%02d:%02d +0000",
                          kDays[t.wDayOfWeek % 7], t.wDay, kMonths[(t.wMonth + 11) % 12], t.wYear,
                          t.wHour, t.wMinute, t.wSecond);
            break;
    }
    return buffer;
}

constexpr uint64_t kSentinel = 7;
constexpr uint64_t kTicksPerMinute = 600000000;

// Parses the text in every form and checks the promises; the time of the first form that
// accepts it, if any.
bool checkParsers(std::wstring_view text, FILETIME& first) {
    bool any = false;
    for (int form = 0; form < 4; ++form) {
        FILETIME time = platform::fileTimeFromTicks(kSentinel);
        if (!kParsers[form](text, time)) {
            if (platform::fileTimeTicks(time) != kSentinel) fail("a refused text changed the time");
            continue;
        }
        if (!numbersAreDigits(form, text)) fail("a number with a character that is no digit");
        if (!any) first = time;
        any = true;
        for (int to = 0; to < 4; ++to) {
            const std::wstring once = written(to, time);
            if (once.empty()) fail("an accepted time without a local time");
            FILETIME again = platform::fileTimeFromTicks(kSentinel);
            if (!kParsers[to](once, again)) fail("a written time refused");
            if (written(to, again) != once) fail("a written time read back differently");
        }
        const uint64_t ticks = platform::fileTimeTicks(time);
        const uint64_t minute = platform::fileTimeTicks(tovy::truncateToMinute(time));
        if (minute > ticks || ticks - minute >= kTicksPerMinute) fail("not the time's minute");
    }
    return any;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    useZone(data[0] % (sizeof kZones / sizeof kZones[0]));
    const int32_t op = int32_t(data[1] % 14) - 1;  // -1 and 12 lie outside the operators
    const std::wstring input =
        tovy::fromUtf8(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == L'\n') {
            lines.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::wstring& fileText = lines[0];
    const std::wstring given = lines.size() > 1 ? lines[1] : std::wstring();

    FILETIME fileTime{};
    const bool fileParsed = checkParsers(fileText, fileTime);
    FILETIME givenTime{};
    checkParsers(given, givenTime);

    (void)quenrix::QXEvalRule::compareDateTime(fileText, op, given);
    // The start of the day lies before 1601 in UTC for a time on 1601/01/01 east of UTC:
    // such a day is no time and compares with nothing.
    FILETIME dayStart;
    const std::wstring day = fileParsed ? written(0, fileTime).substr(0, 10) : std::wstring();
    if (fileParsed && tovy::parseSlashDate(day, dayStart) &&
        !quenrix::QXEvalRule::compareDateTime(fileText, quenrix::QXEvalRule::kEqual, day))
        fail("a time not on its own day");

    // The file time rules read their reference as "time=y,m,d,h,mi,s,ms" and the rest as
    // numbers; a rule pass compares the file's time with it.
    static const int32_t kKinds[] = {quenrix::ruletype::kCreateTime, quenrix::ruletype::kUpdateTime,
                                     quenrix::ruletype::kAccessTime};
    auto rule = std::dynamic_pointer_cast<quenrix::QXFileTimeRule>(
        quenrix::createRule(kKinds[data[1] % 3]));
    if (!rule) fail("no file time rule");
    for (size_t n = 2; n < lines.size(); ++n) {
        const size_t eq = lines[n].find(L'=');
        if (eq == std::wstring::npos) continue;
        rule->readOwnPair(lines[n].substr(0, eq), lines[n].substr(eq + 1));
    }
    (void)rule->description();
    uint64_t reference = 0;
    if (rule->referenceValue(rule->referenceTime(), reference)) {
        (void)rule->matchTime(fileParsed ? fileTime : platform::fileTimeFromTicks(0), reference);
        (void)rule->matchTime(platform::fileTimeFromTicks(reference), reference);
    }
    return 0;
}
