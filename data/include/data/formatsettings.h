// TFormatSettings: the locale model that number, currency and date texts
// follow. One process-wide instance; its defaults are fixed so that the
// program shows the same texts on every machine:
//   decimal separator ".", thousand separator ",",
//   currency "$" before the amount ("$1,234.50"), negative "-$1,234.50",
//   2 currency decimals, short date "yyyy-mm-dd", long time "hh:nn:ss".
// Tests and a future settings page may change it.
#pragma once

#include <string>

namespace nv {

struct TFormatSettings {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    std::string currencyString = "$";
    // Positive amounts: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int currencyFormat = 0;
    // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)",
    // 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-",
    // 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
    int negCurrFormat = 1;
    int currencyDecimals = 2;
    // Tokens: d dd m mm yy yyyy; other characters stand for themselves.
    std::string shortDateFormat = "yyyy-mm-dd";
    // Tokens: h hh n nn s ss; other characters stand for themselves.
    std::string longTimeFormat = "hh:nn:ss";
};

// The process-wide settings.
TFormatSettings& FormatSettings();

}  // namespace nv
