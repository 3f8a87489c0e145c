// Date and time texts: ISO in and out, display formats, typed input and
// the day count.
#include "datetimetext.h"

#include <cmath>
#include <cstdio>

namespace nv::datetimetext {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidDate(const Parts& p) {
    // The month is tested before the day because DaysInMonth would read outside its table for
    // month 0 or 13.
    return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
           p.day <= DaysInMonth(p.year, p.month);
}

bool ValidTime(const Parts& p) {
    return p.hour >= 0 && p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 &&
           p.second <= 59 && p.millisecond >= 0 && p.millisecond <= 999;
}

// Reads between minDigits and maxDigits digits at pos.
bool Number(const std::string& s, std::size_t& pos, int minDigits, int maxDigits, int* out) {
    int value = 0;
    int n = 0;
    // Stopping at maxDigits leaves further digits for the caller to accept or reject, and at the
    // four digits used here the value cannot overflow. On failure pos may have moved while *out is
    // untouched.
    while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    if (n < minDigits) return false;
    *out = value;
    return true;
}

bool Expect(const std::string& s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// h:n[:s[.fff]] at pos.
bool ParseTimeAt(const std::string& s, std::size_t& pos, Parts* p) {
    if (!Number(s, pos, 1, 2, &p->hour) || !Expect(s, pos, ':') ||
        !Number(s, pos, 1, 2, &p->minute))
        return false;
    if (Expect(s, pos, ':')) {
        if (!Number(s, pos, 1, 2, &p->second)) return false;
        if (Expect(s, pos, '.')) {
            int ms = 0;
            const std::size_t start = pos;
            if (!Number(s, pos, 1, 3, &ms)) return false;
            for (std::size_t d = pos - start; d < 3; ++d) ms *= 10;
            p->millisecond = ms;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;  // finer digits
        }
    }
    p->hasTime = true;
    return ValidTime(*p);
}

bool ParseIsoDateAt(const std::string& s, std::size_t& pos, Parts* p) {
    if (!Number(s, pos, 4, 4, &p->year) || !Expect(s, pos, '-') ||
        !Number(s, pos, 2, 2, &p->month) || !Expect(s, pos, '-') || !Number(s, pos, 2, 2, &p->day))
        return false;
    p->hasDate = true;
    return ValidDate(*p);
}

// A date by the short date format at pos.
bool ParseFormatDateAt(const std::string& s, std::size_t& pos, const std::string& format,
                       Parts* p) {
    bool y = false, m = false, d = false;
    for (std::size_t i = 0; i < format.size();) {
        const char c = static_cast<char>(format[i] | 0x20);
        std::size_t run = 1;
        while (i + run < format.size() && static_cast<char>(format[i + run] | 0x20) == c) ++run;
        if (c == 'y') {
            int v = 0;
            if (!Number(s, pos, 1, 4, &v)) return false;
            p->year = v < 100 && run <= 2 ? 2000 + v : v;
            y = true;
        } else if (c == 'm') {
            if (!Number(s, pos, 1, 2, &p->month)) return false;
            m = true;
        } else if (c == 'd') {
            if (!Number(s, pos, 1, 2, &p->day)) return false;
            d = true;
        } else {
            for (std::size_t k = 0; k < run; ++k)
                if (!Expect(s, pos, format[i])) return false;
        }
        i += run;
    }
    p->hasDate = y && m && d;
    return p->hasDate && ValidDate(*p);
}

std::string Pad(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// Days from 0001-01-01 style civil date (proleptic Gregorian), after
// Howard Hinnant's days_from_civil.
long long DaysFromCivil(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last. 2024-02-29 becomes day 365 of year 2023, with days counted from 0.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The year is lowered by 399 when negative because
    // integer division cuts toward zero, and yoe must stay within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2024-03-05 the era is 5, yoe 24, doy 4 and doe 8770, which gives 730485 + 8770 - 719468
    // = 19787.
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

void CivilFromDays(long long z, int* y, int* m, int* d) {
    // The inverse of DaysFromCivil, with the same shift to a year that starts in March: 19787
    // gives era 5 and doe 8770, then yoe 24 and doy 4, so 2024-03-05.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // The leap days are taken out before dividing by 365, otherwise the last days of a long era
    // would count as a further year.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yy + (*m <= 2));
}

// Day 0 of the day count is 1899-12-30, which is -25569 in days since 1970. ToDays subtracts this
// and FromDays adds it, so 19787 corresponds to 45356.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

}  // namespace

bool ParseIso(const std::string& text, Parts* out) {
    Parts p;
    std::size_t pos = 0;
    // A colon at index 2 marks a time alone, since an ISO date has a year digit there. "9:30" is
    // not taken here, but ParseUser accepts it later.
    if (text.size() >= 5 && text[2] == ':') {
        if (!ParseTimeAt(text, pos, &p)) return false;
    } else {
        if (!ParseIsoDateAt(text, pos, &p)) return false;
        if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
            ++pos;
            if (!ParseTimeAt(text, pos, &p)) return false;
        }
    }
    // Leftover text makes the whole value unreadable, and *out is written only after this test.
    if (pos != text.size()) return false;
    *out = p;
    return true;
}

std::string ToIso(const Parts& p) {
    std::string out;
    // The fixed widths are required by ParseIsoDateAt, which takes exactly four, two and two
    // digits.
    if (p.hasDate) out = Pad(p.year, 4) + "-" + Pad(p.month, 2) + "-" + Pad(p.day, 2);
    if (p.hasTime) {
        if (!out.empty()) out += ' ';
        out += Pad(p.hour, 2) + ":" + Pad(p.minute, 2) + ":" + Pad(p.second, 2);
        // Milliseconds appear only when they are not zero, padded so that 50 is written ".050" and
        // reads back as 50.
        if (p.millisecond) out += "." + Pad(p.millisecond, 3);
    }
    return out;
}

std::string FormatDate(const Parts& p, const std::string& format) {
    std::string out;
    // Each run of one letter is a single field: for March "m" gives "3" and "mm" gives "03". Other
    // runs are copied as they stand, which lets FormatTime work on the result.
    for (std::size_t i = 0; i < format.size();) {
        const char c = static_cast<char>(format[i] | 0x20);
        std::size_t run = 1;
        while (i + run < format.size() && static_cast<char>(format[i + run] | 0x20) == c) ++run;
        if (c == 'y')
            out += run <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
        else if (c == 'm')
            out += run == 1 ? std::to_string(p.month) : Pad(p.month, 2);
        else if (c == 'd')
            out += run == 1 ? std::to_string(p.day) : Pad(p.day, 2);
        else
            out += format.substr(i, run);
        i += run;
    }
    return out;
}

std::string FormatTime(const Parts& p, const std::string& format) {
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const char c = static_cast<char>(format[i] | 0x20);
        std::size_t run = 1;
        while (i + run < format.size() && static_cast<char>(format[i + run] | 0x20) == c) ++run;
        // The value -1 means the run is not a time letter and is copied. Minutes are 'n' because
        // 'm' is the month in FormatDate.
        int value = -1;
        if (c == 'h') value = p.hour;
        if (c == 'n') value = p.minute;
        if (c == 's') value = p.second;
        if (value >= 0)
            out += run == 1 ? std::to_string(value) : Pad(value, 2);
        else
            out += format.substr(i, run);
        i += run;
    }
    return out;
}

bool ParseUser(const std::string& raw, const TFormatSettings& fs, Parts* out) {
    std::size_t b = 0;
    std::size_t e = raw.size();
    while (b < e && raw[b] == ' ') ++b;
    while (e > b && raw[e - 1] == ' ') --e;
    const std::string text = raw.substr(b, e - b);
    // ISO is tried before the locale format, so a stored text typed back is read the same under
    // each locale.
    if (ParseIso(text, out)) return true;
    Parts p;
    std::size_t pos = 0;
    if (!ParseFormatDateAt(text, pos, fs.shortDateFormat, &p)) {
        // The failed date attempt may have left parts behind, such as a day of 12 from "12:30", so
        // the time alone starts from fresh parts and from the first character.
        p = Parts();
        pos = 0;
        if (!ParseTimeAt(text, pos, &p) || pos != text.size()) return false;
        *out = p;
        return true;
    }
    if (pos < text.size()) {
        // At least one space must part the date from the time, so a date followed directly by more
        // digits is refused.
        if (!Expect(text, pos, ' ')) return false;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (!ParseTimeAt(text, pos, &p)) return false;
    }
    if (pos != text.size()) return false;
    *out = p;
    return true;
}

double ToDays(const Parts& p) {
    double days = 0;
    // Without a date the count stays 0 and only the fraction remains: 06:00 gives 0.25.
    if (p.hasDate) days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpochOffset);
    const double fraction =
        (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

Parts FromDays(double value) {
    Parts p;
    // The sign belongs to the day and the fraction is taken as a size, matching ToDays: -1.25 is
    // day -1, 1899-12-29, at 06:00.
    const double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
    long long day = static_cast<long long>(whole);
    // Rounding can reach a full day, which would give hour 24, so it is carried: 2.9999999999
    // becomes day 3 at 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += value < 0 ? -1 : 1;
    }
    CivilFromDays(day + kEpochOffset, &p.year, &p.month, &p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    p.hasDate = true;
    p.hasTime = true;
    return p;
}

}  // namespace nv::datetimetext
