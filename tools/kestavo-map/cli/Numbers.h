#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestavo::map {

// Strict parsers for option values: the whole text must be the number, no spaces, no
// suffixes. Failures throw a UsageError naming the option.
int parseIntInRange(const std::string& option, const std::string& text, int lo, int hi);
std::uint64_t parseSeed(const std::string& option, const std::string& text);
double parseFiniteNumber(const std::string& option, const std::string& text, double limit);
// A number above 0 and at most `limit`.
double parsePositiveNumber(const std::string& option, const std::string& text, double limit);
// Two finite numbers separated by a comma, "A,B", blanks allowed around each.
std::pair<double, double> parseNumberPair(const std::string& option, const std::string& text,
                                          const std::string& form);

// A number as --help writes it: 15, 61440, 0.5.
std::string formatNumber(double value);
// A sample's value as a person writes it: the fewest digits that read back as the same 32-bit
// float, with a plain exponent (-9999, 1e30, -3.4028235e38).
std::string formatSampleValue(double value);

} // namespace kestavo::map
