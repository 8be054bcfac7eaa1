/*
 * Builds options through chained setters, keeps the texts given for them and turns those into
 * typed values. give() only records a text; store() later reads it and writes through the target
 * pointer, whose type selects the parser. The variable behind that pointer must outlive the
 * option's use, and its initial value stands as the default when nothing is given.
 */
#include "cli/Option.h"

#include "cli/Errors.h"
#include "cli/Numbers.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace kestavo::map {
namespace {

// "land or sea", "one of nearest, bilinear, cubic".
std::string wordList(const std::vector<std::string>& words) {
    if (words.size() == 2) {
        return words[0] + " or " + words[1];
    }
    std::string text = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : ", ") + words[i];
    }
    return text;
}

} // namespace

Option::Option(const char* name, char shortName, const char* help, Target target)
    : longName(name), letter(shortName), helpText(help), target(target) {}

Option& Option::valueName(const char* text) {
    valueText = text;
    return *this;
}

Option& Option::required() {
    mandatory = true;
    return *this;
}

// Without this call both bounds stay 0, so an int option needs it to accept a useful span.
Option& Option::range(int lo, int hi) {
    lowest = lo;
    highest = hi;
    return *this;
}

// Shares limit and the positive flag with positiveUpTo(), so the later of the two calls decides
// which parser store() uses.
Option& Option::within(double most) {
    limit = most;
    positive = false;
    return *this;
}

Option& Option::positiveUpTo(double most) {
    limit = most;
    positive = true;
    return *this;
}

Option& Option::choices(std::vector<std::string> allowed) {
    words = std::move(allowed);
    return *this;
}

Option& Option::check(std::function<void(const std::string& text)> further) {
    test = std::move(further);
    return *this;
}

Option& Option::sharesHelpLine() {
    joined = true;
    return *this;
}

Option& Option::conflictsWith(const char* other) {
    conflicting.emplace_back(other);
    return *this;
}

Option& Option::needs(const char* other) {
    neededName = other;
    return *this;
}

Option& Option::below(const char* other) {
    if (!std::holds_alternative<double*>(target)) {
        throw std::logic_error("--" + longName + " is no number to compare");
    }
    belowName = other;
    return *this;
}

Option& Option::appliesTo(InputKind kind) {
    onlyFor = kind;
    return *this;
}

// Reads through the target, not the recorded text, so it yields the variable's default when the
// option was not given; a given value shows only after store().
double Option::number() const {
    if (!std::holds_alternative<double*>(target)) {
        throw std::logic_error("--" + longName + " is no number");
    }
    return *std::get<double*>(target);
}

std::string Option::label(bool preferShort) const {
    // A letter of 0 means there is no short name, so "seed" with value name "S" gives "--seed S"
    // even when the short form is preferred.
    const std::string text =
        preferShort && letter != 0 ? std::string{'-', letter} : "--" + longName;
    return valueText.empty() ? text : text + " " + valueText;
}

void Option::give(const std::string& value) {
    values.push_back(value);
}

void Option::store(const std::string& command) const {
    if (values.empty()) {
        if (mandatory) {
            throw UsageError(command + ": --" + longName + " is required");
        }
        return;
    }
    const std::string& text = values.front();
    const std::string option = "--" + longName;
    std::visit(
        [&](auto* into) {
            using Type = std::remove_pointer_t<decltype(into)>;
            // Each branch is compiled only for its own type, since the assignments do not fit the
            // others. The final else serves the pair of doubles, so a type added to Target needs
            // its own branch above it.
            if constexpr (std::is_same_v<Type, bool>) {
                *into = true;
            } else if constexpr (std::is_same_v<Type, std::vector<std::string>>) {
                *into = values;
            } else if constexpr (std::is_same_v<Type, std::string>) {
                if (!words.empty() && std::find(words.begin(), words.end(), text) == words.end()) {
                    throw UsageError(option + " must be " + wordList(words) + ", not '" + text +
                                     "'");
                }
                *into = text;
            } else if constexpr (std::is_same_v<Type, int>) {
                *into = parseIntInRange(option, text, lowest, highest);
            } else if constexpr (std::is_same_v<Type, std::uint64_t>) {
                *into = parseSeed(option, text);
            } else if constexpr (std::is_same_v<Type, double>) {
                *into = positive ? parsePositiveNumber(option, text, limit)
                                 : parseFiniteNumber(option, text, limit);
            } else {
                *into = parseNumberPair(option, text, valueText);
            }
        },
        target);
    // Runs after the target is written, so the test can look at the stored value; if it throws,
    // the target keeps that value.
    if (test) {
        test(text);
    }
}

} // namespace kestavo::map
