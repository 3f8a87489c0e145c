// Number texts built from the exact decimal expansion of the double
// (std::to_chars), so the result never depends on the C locale.
#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace nv::numbertext {

namespace {

// magnitude (not negative) with decimals digits after the point, a tie
// rounded away from zero. Works on the exact decimal expansion of the
// double, so only true ties count as ties.
std::string ToFixed(double magnitude, int decimals) {
    char buf[1600];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 1100);
    if (r.ec != std::errc()) return "0";
    std::string exact(buf, r.ptr);
    const std::size_t dot = exact.find('.');
    std::string digits =
        exact.substr(0, dot) + exact.substr(dot + 1, static_cast<std::size_t>(decimals));
    const char next = exact[dot + 1 + static_cast<std::size_t>(decimals)];
    if (next >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t intLen = digits.size() - static_cast<std::size_t>(decimals);
    std::string out = digits.substr(0, intLen);
    if (decimals > 0) out += "." + digits.substr(intLen);
    return out;
}

std::string Trimmed(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

std::string Group(const std::string& digits, char separator) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Looks at how many digits are still to come, so groups form from the right: in "1234567"
        // six remain at i = 1 and three at i = 4. The text must hold no sign or point.
        if (i && (n - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// Splits "123.4500" into "123" and "4500".
void Split(const std::string& fixed, std::string* intPart, std::string* fracPart) {
    const std::size_t dot = fixed.find('.');
    *intPart = fixed.substr(0, dot);
    *fracPart = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
}

// Lets callers drop the minus from a value that rounded to zero. Only '.' is known as a point, and
// empty text counts as zero.
bool IsZeroText(const std::string& digits) {
    for (char c : digits)
        if (c != '0' && c != '.') return false;
    return true;
}

std::string NotFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string General(double value, int precision, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NotFinite(value);
    if (value == 0) return "0";
    if (precision < 1) precision = 1;
    char buf[128];
    // Rounding happens here, before the layout is chosen, so the exponent already reflects a
    // carry: 999.9996 at precision 6 comes back as 1.00000e+03 and prints as 1000.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, precision - 1);
    std::string sci(buf, r.ptr);  // d.ddde+XX
    const std::size_t epos = sci.find('e');
    int exponent = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent + 1 <= precision && std::fabs(value) >= 0.00001) {
        if (exponent >= 0) {
            const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intLen) {
                // Trailing zeros were stripped above, so the integer part gets them back: 1500 has
                // digits "15" and intLen 4, and two zeros are added.
                out += digits + std::string(intLen - digits.size(), '0');
            } else {
                out += digits.substr(0, intLen);
                out += fs.decimalSeparator;
                out += digits.substr(intLen);
            }
        } else {
            out += '0';
            out += fs.decimalSeparator;
            // 0.00125 has exponent -3 and digits "125", so two zeros go in front of the digits.
            out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += fs.decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        if (exponent < 0) out += '-';
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

std::string Fixed(double value, int decimals, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NotFinite(value);
    std::string text = ToFixed(std::fabs(value), decimals);
    // Tested before the separator is swapped in, since IsZeroText accepts only '.' besides zeros.
    // -0.004 at 2 decimals becomes 0.00 without a minus.
    const bool negative = value < 0 && !IsZeroText(text);
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) text[dot] = fs.decimalSeparator;
    return negative ? "-" + text : text;
}

std::string Currency(double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NotFinite(value);
    std::string intPart;
    std::string fracPart;
    Split(ToFixed(std::fabs(value), fs.currencyDecimals), &intPart, &fracPart);
    std::string number = Group(intPart, fs.thousandSeparator);
    if (!fracPart.empty()) number += fs.decimalSeparator + fracPart;
    const bool negative = value < 0 && !IsZeroText(intPart + fracPart);

    static const char* const kPositive[] = {"$1", "1$", "$ 1", "1 $"};
    static const char* const kNegative[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                            "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                            "$ -1", "1- $", "($ 1)", "(1 $)"};
    const int p = fs.currencyFormat >= 0 && fs.currencyFormat < 4 ? fs.currencyFormat : 0;
    const int n = fs.negCurrFormat >= 0 && fs.negCurrFormat < 16 ? fs.negCurrFormat : 1;
    const std::string pattern = negative ? kNegative[n] : kPositive[p];
    std::string out;
    for (char c : pattern) {
        if (c == '$')
            out += fs.currencyString;
        else if (c == '1')
            out += number;
        else
            out += c;
    }
    return out;
}

std::string Mask(double value, const std::string& mask, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NotFinite(value);
    // Only the first section of a mask counts.
    std::string prefix;
    std::string suffix;
    int intZeros = 0;
    int fracZeros = 0;
    int fracMax = 0;
    bool inDigits = false;
    bool afterPoint = false;
    bool thousands = false;
    bool seenPlaceholder = false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == ';') break;
        if (c == '"' || c == '\'') {
            const std::size_t close = mask.find(c, i + 1);
            const std::string literal =
                mask.substr(i + 1, (close == std::string::npos ? mask.size() : close) - i - 1);
            (seenPlaceholder ? suffix : prefix) += literal;
            if (close == std::string::npos) break;
            i = close;
            continue;
        }
        const bool placeholder = c == '0' || c == '#' || c == '.' || c == ',';
        if (placeholder && (!seenPlaceholder || inDigits)) {
            seenPlaceholder = inDigits = true;
            if (c == '.') {
                afterPoint = true;
            } else if (c == ',') {
                if (!afterPoint) thousands = true;
            } else if (afterPoint) {
                ++fracMax;
                if (c == '0') fracZeros = fracMax;
            } else if (c == '0') {
                ++intZeros;
            }
            continue;
        }
        if (seenPlaceholder) {
            inDigits = false;
            suffix += c;
        } else {
            prefix += c;
        }
    }

    std::string intPart;
    std::string fracPart;
    Split(ToFixed(std::fabs(value), fracMax), &intPart, &fracPart);
    while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() &&
           fracPart.back() == '0')
        fracPart.pop_back();
    const bool negative = value < 0 && !IsZeroText(intPart + fracPart);
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
    if (thousands) intPart = Group(intPart, fs.thousandSeparator);
    std::string number = intPart;
    if (!fracPart.empty()) number += fs.decimalSeparator + fracPart;
    if (number.empty()) number = "0";
    return (negative ? "-" : "") + prefix + number + suffix;
}

// Copies the text into a plain form with '.' as the point, checking its grammar on the way, and
// lets from_chars convert it, which ignores the locale. Grouped digits such as 1,234,567 are
// refused, and *out is written only on success.
bool ParseFloat(const std::string& raw, const TFormatSettings& fs, double* out) {
    const std::string text = Trimmed(raw);
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        plain += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == fs.decimalSeparator) {
        plain += '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            plain += text[i++];
            digits = true;
        }
    }
    // One digit on either side of the separator is enough, so with '.' as separator both .5 and 5.
    // pass.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        bool expDigits = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            plain += text[i++];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    if (i != text.size()) return false;
    const char* first = plain.c_str();
    if (*first == '+') ++first;
    double value = 0;
    const auto r = std::from_chars(first, plain.c_str() + plain.size(), value);
    if (r.ec != std::errc() || r.ptr != plain.c_str() + plain.size()) return false;
    if (!std::isfinite(value)) return false;
    *out = value;
    return true;
}

bool ParseInteger(const std::string& raw, std::int64_t* out) {
    const std::string text = Trimmed(raw);
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    // The '+' was skipped by hand because from_chars takes only '-'. This test then keeps +-5 from
    // passing, along with blank text and a lone '+'.
    if (first == last || (first != text.c_str() && *first == '-')) return false;
    std::int64_t value = 0;
    const auto r = std::from_chars(first, last, value);
    // Refuses numbers beyond 64 bits as well as leftovers, such as the letter in 12a.
    if (r.ec != std::errc() || r.ptr != last) return false;
    *out = value;
    return true;
}

}  // namespace nv::numbertext
