// Date and time texts for TDateTimeField: the engine's ISO text, the
// display built from the short date and long time formats, the parsing of
// typed text, and the day count used as a floating-point value (days since
// 1899-12-30, the time of day as the fraction).
#pragma once

#include "data/formatsettings.h"

#include <string>

namespace nv::datetimetext {

struct Parts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool hasDate = false;
    bool hasTime = false;
    bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }
};

// "YYYY-MM-DD", "HH:MM[:SS[.fff]]", "YYYY-MM-DD[ T]HH:MM[:SS[.fff]]".
bool ParseIso(const std::string& text, Parts* out);
// ISO text with what the parts hold ("YYYY-MM-DD HH:MM:SS[.fff]").
std::string ToIso(const Parts& parts);
std::string FormatDate(const Parts& parts, const std::string& format);
std::string FormatTime(const Parts& parts, const std::string& format);
// Typed text: a date in the short date format or ISO form, optionally
// followed by a blank and a time h:n[:s]; or a time alone.
bool ParseUser(const std::string& text, const TFormatSettings& fs, Parts* out);

double ToDays(const Parts& parts);
Parts FromDays(double days);

}  // namespace nv::datetimetext
