/*
 * Turns option texts into numbers and numbers into text for messages. The parsers share
 * parseWhole, which accepts a text only if all of it is one number, and each adds its own range; a
 * refusal is a UsageError that quotes the option and the text. The formatters work the other way
 * and aim at short output.
 */
#include "cli/Numbers.h"

#include "cli/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestavo::map {
namespace {

// std::from_chars ignores the locale and accepts neither leading blanks nor a plus sign. It stops
// at the first character that does not fit, so for "12x" ptr is not at the end and the text is
// refused; a number too large for T comes back as an error in ec.
template <typename T> bool parseWhole(const std::string& text, T& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto result = std::from_chars(begin, end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// A pair is often written as a coordinate is, "36.6, -84.2": blanks around a number are no error.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

int parseIntInRange(const std::string& option, const std::string& text, int lo, int hi) {
    // Wider than the result, so that a number beyond int is still read and refused by the range.
    // One beyond long long fails in parseWhole and gets the same message.
    long long value = 0;
    if (!parseWhole(text, value) || value < lo || value > hi) {
        throw UsageError(option + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + text + "'");
    }
    return static_cast<int>(value);
}

std::uint64_t parseSeed(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    // For an unsigned type from_chars takes no minus sign, so "-1" is refused instead of wrapping
    // round.
    if (!parseWhole(text, value)) {
        throw UsageError(option + " must be a whole number from 0 to 18446744073709551615, not '" +
                         text + "'");
    }
    return value;
}

double parseFiniteNumber(const std::string& option, const std::string& text, double limit) {
    double value = 0.0;
    // from_chars also reads "nan" and "inf". A NaN would slip past the limit, since every
    // comparison with it is false, so it needs the isfinite test.
    if (!parseWhole(text, value) || !std::isfinite(value) || std::fabs(value) > limit) {
        throw UsageError(option + " must be a number between -" + std::to_string(long(limit)) +
                         " and " + std::to_string(long(limit)) + ", not '" + text + "'");
    }
    return value;
}

double parsePositiveNumber(const std::string& option, const std::string& text, double limit) {
    double value = 0.0;
    // Written as what must hold, so a NaN, which makes both comparisons false, is refused.
    if (!parseWhole(text, value) || !(value > 0.0 && value <= limit)) {
        throw UsageError(option + " must be a number above 0 and at most " +
                         std::to_string(long(limit)) + ", not '" + text + "'");
    }
    return value;
}

std::pair<double, double> parseNumberPair(const std::string& option, const std::string& text,
                                          const std::string& form) {
    const auto comma = text.find(',');
    double first = 0.0;
    double second = 0.0;
    // Splits at the first comma. In "1,2,3" the second part is "2,3", which is not one whole
    // number, so a third value is refused.
    if (comma == std::string::npos || !parseWhole(trimmed(text.substr(0, comma)), first) ||
        !parseWhole(trimmed(text.substr(comma + 1)), second) || !std::isfinite(first) ||
        !std::isfinite(second)) {
        throw UsageError(option + " must be " + form + ", two numbers and a comma, not '" + text +
                         "'");
    }
    return {first, second};
}

// %g keeps six significant digits: 4097 stays "4097", but 1234567 becomes "1.23457e+06".
std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Looks for the fewest significant digits that read back as the same float, then lays them out. A
// float 0.1 held as a double is 0.100000001490116..., but one digit already gives the float back,
// so it prints as "0.1".
std::string formatSampleValue(double value) {
    char text[48];
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (static_cast<float>(std::strtod(text, nullptr)) == static_cast<float>(value)) {
            break;
        }
    }
    // Zero has no logarithm, so its exponent is set by hand.
    const int exponent =
        value != 0.0 ? static_cast<int>(std::floor(std::log10(std::fabs(value)))) : 0;
    // Whole numbers and ordinary fractions as written out (30000, 0.5); only the far ends of
    // the range with an exponent, and that without padding (1e30, -3.4028235e38).
    if (exponent > -5 && exponent < 16) {
        // Turns significant digits into decimals. 2500.5 needs 5 digits and has exponent 3, so 5 -
        // 1 - 3 = 1 decimal; 30000 needs 1 digit with exponent 4, which gives -4 and is raised to
        // 0.
        std::snprintf(text, sizeof text, "%.*f", std::max(0, digits - 1 - exponent), value);
        return text;
    }
    std::string plain = text;
    const std::size_t e = plain.find('e');
    if (e != std::string::npos) {
        std::size_t digit = e + 1;
        std::string sign;
        if (plain[digit] == '+' || plain[digit] == '-') {
            sign = plain[digit] == '-' ? "-" : "";
            ++digit;
        }
        // Stops before the last digit, so the exponent is never left empty. "1.5e-07" becomes
        // "1.5e-7", and "1e+30" loses only its plus sign.
        while (digit + 1 < plain.size() && plain[digit] == '0') {
            ++digit;
        }
        plain = plain.substr(0, e + 1) + sign + plain.substr(digit);
    }
    return plain;
}

} // namespace kestavo::map
