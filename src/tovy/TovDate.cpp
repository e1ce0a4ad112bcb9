/*
 * Parses four fixed-layout date texts into FILETIME values. Each parser first checks the separator
 * positions and that the number positions hold digits, then reads the fields with number(). It
 * passes them to toFileTime(), which checks the ranges and the days of the month before converting
 * local time through the platform layer. truncateToMinute() round-trips a time through a local
 * SYSTEMTIME to zero its seconds.
 */
#include "tovy/TovDate.h"

#include <initializer_list>

#include "platform/Times.h"

namespace tovy {
namespace {

int digit(wchar_t c) {
    // Meaningful only for an ASCII digit; the callers check with isDigit() or digitsExcept()
    // first.
    return int(c) - 48;
}

int number(std::wstring_view text, size_t pos, size_t count) {
    int value = 0;
    // Reads count digits starting at pos: "2024/03/05" at 5 with count 2 gives 3.
    for (size_t i = 0; i < count; ++i) value = value * 10 + digit(text[pos + i]);
    return value;
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Digits everywhere in the first `length` characters except at the separator positions.
bool digitsExcept(std::wstring_view text, size_t length, std::initializer_list<size_t> seps) {
    for (size_t i = 0; i < length; ++i) {
        bool sep = false;
        // An index is exempt when it equals any listed separator; with no separators every
        // position must be a digit.
        for (size_t s : seps) sep = sep || s == i;
        if (!sep && !isDigit(text[i])) return false;
    }
    return true;
}

bool daysFit(int year, int month, int day) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // Gregorian rule: 2000 is a leap year and 1900 is not, so 1900/02/29 is refused.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= days;
}

bool toFileTime(int year, int month, int day, int hour, int minute, int second,
                platform::FILETIME& out) {
    // Years outside 1601..30827 are refused before any conversion, and second 60 is refused too.
    if (year < 1601 || year > 30827 || !daysFit(year, month, day)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    platform::SYSTEMTIME st;
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wHour = uint16_t(hour);
    st.wMinute = uint16_t(minute);
    st.wSecond = uint16_t(second);
    platform::FILETIME ft;
    // The conversion writes into a local, so out is assigned only after it succeeded.
    if (!platform::localSystemTimeToFileTime(st, ft)) return false;
    out = ft;
    return true;
}

}  // namespace

bool parseSlashDate(std::wstring_view text, platform::FILETIME& out) {
    if (text.size() < 10 || text[4] != L'/' || text[7] != L'/' || !digitsExcept(text, 10, {4, 7}))
        return false;
    int year = number(text, 0, 4);
    int month = number(text, 5, 2);
    int day = number(text, 8, 2);
    int hour = 0, minute = 0, second = 0;
    // Each part of the time that is there is two digits; "2+" is no hour.
    const auto part = [&](size_t pos, int& value) {
        // A part that is not there leaves its value at 0, and a text ending before pos+2 counts as
        // not there: "2024/03/05 7" gives hour 0.
        if (text.size() <= pos + 1) return true;
        if (!isDigit(text[pos]) || !isDigit(text[pos + 1])) return false;
        value = number(text, pos, 2);
        return true;
    };
    // Anything after the date other than a space is ignored, so "2024/03/05X" reads as midnight.
    if (text.size() > 10 && text[10] == L' ') {
        if (!part(11, hour) || !part(14, minute) || !part(17, second)) return false;
    }
    return toFileTime(year, month, day, hour, minute, second, out);
}

bool parseExifDate(std::wstring_view text, platform::FILETIME& out) {
    // Characters after the 19th, such as a fraction or a zone, are ignored.
    if (text.size() < 19 || text[4] != L':' || text[7] != L':' || text[10] != L' ' ||
        text[13] != L':' || text[16] != L':' || !digitsExcept(text, 19, {4, 7, 10, 13, 16}))
        return false;
    return toFileTime(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2),
                      number(text, 11, 2), number(text, 14, 2), number(text, 17, 2), out);
}

bool parseIsoDate(std::wstring_view text, platform::FILETIME& out) {
    if (text.size() < 19 || text[4] != L'-' || text[7] != L'-' || text[10] != L'T' ||
        text[13] != L':' || text[16] != L':' || !digitsExcept(text, 19, {4, 7, 10, 13, 16}))
        return false;
    return toFileTime(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2),
                      number(text, 11, 2), number(text, 14, 2), number(text, 17, 2), out);
}

bool parseRfcDate(std::wstring_view text, platform::FILETIME& out) {
    // Fixed positions: weekday 0-2, day 5-6, month name 8-10, year 12-15, time 17-24. The weekday
    // letters are not checked.
    if (text.size() < 25 || text[3] != L',' || text[4] != L' ' || text[7] != L' ' ||
        text[11] != L' ' || text[16] != L' ' || text[19] != L':' || text[22] != L':')
        return false;
    // Day, year and time are digits ("202N" is no year); the names are compared below.
    if (!digitsExcept(text.substr(5), 2, {}) || !digitsExcept(text.substr(12), 4, {}) ||
        !digitsExcept(text.substr(17), 8, {2, 5}))
        return false;
    static const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                             L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    std::wstring_view name = text.substr(8, 3);
    int month = 0;
    // The comparison is case-sensitive, so "jan" is refused.
    for (int i = 0; i < 12; ++i)
        if (name == kMonths[i]) month = i + 1;
    if (month == 0) return false;
    return toFileTime(number(text, 12, 4), month, number(text, 5, 2), number(text, 17, 2),
                      number(text, 20, 2), number(text, 23, 2), out);
}

platform::FILETIME truncateToMinute(platform::FILETIME time) {
    platform::SYSTEMTIME local;
    // Any conversion failure returns the input unchanged rather than a half-converted time.
    if (!platform::fileTimeToLocalSystemTime(time, local)) return time;
    local.wSecond = 0;
    local.wMilliseconds = 0;
    platform::FILETIME out;
    if (!platform::localSystemTimeToFileTime(local, out)) return time;
    return out;
}

}  // namespace tovy
