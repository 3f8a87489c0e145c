// Number texts for the numeric fields: the general format, fixed decimals,
// the currency format, display masks ("#0.#%", "#,##0.00") and parsing.
// Independent of the C library's locale: the separators come from
// TFormatSettings.
#pragma once

#include "data/formatsettings.h"

#include <cstdint>
#include <string>

namespace nv::numbertext {

// Up to precision significant digits, no trailing zeros; scientific ("1E20",
// "1.5E-7") when the integer part has more digits than precision or the
// magnitude is below 0.00001.
std::string General(double value, int precision, const TFormatSettings& fs);
// Exactly decimals digits after the separator, no thousand separators.
std::string Fixed(double value, int decimals, const TFormatSettings& fs);
// The currency format with the settings' decimals and thousand separators.
std::string Currency(double value, const TFormatSettings& fs);
// A display mask: '0' a digit always shown, '#' a digit shown when
// significant, '.' the decimal separator, ',' thousand separators, text in
// quotes and every other character stand for themselves ('%' included: it
// does not scale the value).
std::string Mask(double value, const std::string& mask, const TFormatSettings& fs);

// Text typed by the user: optional sign, digits, the decimal separator,
// an exponent. Blanks around it are ignored.
bool ParseFloat(const std::string& text, const TFormatSettings& fs, double* out);
// Optional sign and digits; blanks around it are ignored.
bool ParseInteger(const std::string& text, std::int64_t* out);

}  // namespace nv::numbertext
