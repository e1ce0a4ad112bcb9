/*
 * Tests the date parsers for slash, EXIF ("2018:01:02 03:04:05"), ISO and RFC-style text, as well
 * as truncateToMinute. Each parser accepts only its own layout with in-range fields and leaves the
 * output untouched on rejection. Every expected time is built by local() from local calendar
 * fields, including the RFC cases that carry "+0000" or "GMT", so those zones do not shift the
 * expected result.
 */
#include "tovy/TovDate.h"

#include <gtest/gtest.h>

#include "platform/Times.h"

namespace tovy {
namespace {

// Builds the expected FILETIME from local calendar fields. EXPECT_TRUE records a failure if the
// platform cannot convert them.
platform::FILETIME local(int y, int mo, int d, int h, int mi, int s) {
    platform::SYSTEMTIME st;
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(d);
    st.wHour = uint16_t(h);
    st.wMinute = uint16_t(mi);
    st.wSecond = uint16_t(s);
    platform::FILETIME ft;
    EXPECT_TRUE(platform::localSystemTimeToFileTime(st, ft));
    return ft;
}

using Parser = bool (*)(std::wstring_view, platform::FILETIME&);

TEST(TovDate, ParsersAcceptTheirFormOnly) {
    struct {
        const char* name;
        Parser parse;
        const wchar_t* text;
        bool ok;
        // Cases that are expected to fail leave these fields zero, and they are never read.
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"slash date", parseSlashDate, L"2018/01/02", true, 2018, 1, 2, 0, 0, 0},
        {"slash hour", parseSlashDate, L"2018/01/02 03", true, 2018, 1, 2, 3, 0, 0},
        {"slash minute", parseSlashDate, L"2018/01/02 03:04", true, 2018, 1, 2, 3, 4, 0},
        {"slash second", parseSlashDate, L"2018/01/02 03:04:05", true, 2018, 1, 2, 3, 4, 5},
        {"slash too short", parseSlashDate, L"2018/01/2", false},
        {"slash wrong separator", parseSlashDate, L"2018-01-02", false},
        {"slash month 13", parseSlashDate, L"2018/13/02", false},
        {"slash letter in month", parseSlashDate, L"2018/1a/02", false},
        // Characters next to the digits would count as numbers 10 or -5 ("0:" is ten,
        // "2+" fifteen), giving a date in range.
        {"slash colon in month", parseSlashDate, L"2018/0:/02", false},
        {"slash space in year", parseSlashDate, L"20 8/01/02", false},
        {"slash sign in hour", parseSlashDate, L"9999/12/31 2+:59:59", false},
        {"slash colon in second", parseSlashDate, L"2018/01/02 03:04:0:", false},
        {"exif", parseExifDate, L"2018:01:02 03:04:05", true, 2018, 1, 2, 3, 4, 5},
        {"exif trailing text", parseExifDate, L"2018:01:02 03:04:05+09", true, 2018, 1, 2, 3, 4, 5},
        {"exif with dashes", parseExifDate, L"2018-01-02 03:04:05", false},
        {"exif letter", parseExifDate, L"2018:01:0a 03:04:05", false},
        {"exif day 0", parseExifDate, L"2018:01:00 03:04:05", false},
        {"exif feb 29 leap", parseExifDate, L"2020:02:29 00:00:00", true, 2020, 2, 29, 0, 0, 0},
        {"exif feb 29 not leap", parseExifDate, L"2019:02:29 00:00:00", false},
        {"iso", parseIsoDate, L"2018-01-02T03:04:05", true, 2018, 1, 2, 3, 4, 5},
        {"iso without T", parseIsoDate, L"2018-01-02 03:04:05", false},
        {"iso hour 24", parseIsoDate, L"2018-01-02T24:00:00", false},
        {"rfc", parseRfcDate, L"Tue, 02 Jan 2018 03:04:05 +0000", true, 2018, 1, 2, 3, 4, 5},
        {"rfc december", parseRfcDate, L"Sun, 31 Dec 2017 23:59:59 GMT", true, 2017, 12, 31, 23, 59,
         59},
        {"rfc unknown month", parseRfcDate, L"Tue, 02 Foo 2018 03:04:05 +0000", false},
        {"rfc letter in year", parseRfcDate, L"Sun, 02 Apr 202N 00:30:00 +0000", false},
        {"rfc colon in day", parseRfcDate, L"Sun, 0: Apr 2023 00:30:00 +0000", false},
        {"rfc sign in second", parseRfcDate, L"Sun, 02 Apr 2023 00:30:1- +0000", false},
        {"rfc without zone", parseRfcDate, L"Tue, 02 Jan 2018 03:04:05", true, 2018, 1, 2, 3, 4, 5},
        {"rfc too short", parseRfcDate, L"Tue, 02 Jan 2018 03:04:0", false},
        {"rfc empty", parseRfcDate, L"", false},
    };
    // The output starts at 7 ticks, so a rejected parse can be shown to leave it unchanged.
    for (const auto& c : cases) {
        platform::FILETIME ft = platform::fileTimeFromTicks(7);
        EXPECT_EQ(c.parse(c.text, ft), c.ok) << c.name;
        // On success the parsed time must equal the local conversion of the listed fields. The
        // 2020 leap day passes, and 2019-02-29, day 0 and hour 24 are rejected.
        if (c.ok)
            EXPECT_TRUE(ft == local(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.name;
        else
            EXPECT_EQ(platform::fileTimeTicks(ft), 7u) << c.name;
    }
}

TEST(TovDate, TruncateToMinute) {
    platform::FILETIME t = local(2018, 1, 2, 3, 4, 5);
    // Adds 1234567 ticks to a time with 5 seconds. Truncation must drop both the seconds and the
    // added ticks.
    platform::FILETIME withFraction =
        platform::fileTimeFromTicks(platform::fileTimeTicks(t) + 1234567);
    EXPECT_TRUE(truncateToMinute(withFraction) == local(2018, 1, 2, 3, 4, 0));
    platform::FILETIME exact = local(2018, 1, 2, 3, 4, 0);
    // A time already on a whole minute comes back unchanged.
    EXPECT_TRUE(truncateToMinute(exact) == exact);
}

}  // namespace
}  // namespace tovy
