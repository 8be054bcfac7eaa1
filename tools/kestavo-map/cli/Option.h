#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestavo::map {

// What an input turned out to be, for options that make sense for one kind only.
enum class InputKind { Georeferenced, Picture };

// One option of a command, declared once: its names, what --help says of it and the variable its
// value goes to, whose type says how the value is read. A bool is a flag, a vector of strings
// may be given several times, an int needs a range, a double a limit, a pair of doubles is
// written as its value name says ("LAT,LON").
class Option {
public:
    using Target = std::variant<bool*, std::string*, std::vector<std::string>*, int*,
                                std::uint64_t*, double*, std::pair<double, double>*>;

    // help: the option's own line in --help, "" when the usage line names it instead.
    Option(const char* name, char shortName, const char* help, Target target);

    // What the value is called in --help ("FILE" in "-o FILE").
    Option& valueName(const char* text);
    Option& required();
    // int: a whole number from lo to hi.
    Option& range(int lo, int hi);
    // double: a number between -limit and limit.
    Option& within(double limit);
    // double: a number above 0 and at most limit.
    Option& positiveUpTo(double limit);
    // string: one of these words.
    Option& choices(std::vector<std::string> words);
    // A further check of the stored value, given the text it came from; throws UsageError.
    Option& check(std::function<void(const std::string& text)> test);
    // Told on the help line of the option declared before it ("--min H, --max H").
    Option& sharesHelpLine();

    // Rules between options, named by their long names; the command checks them once every value
    // is stored and tells them in --help.
    // Not given together with the other (told on both options' lines).
    Option& conflictsWith(const char* other);
    // Given only together with the other.
    Option& needs(const char* other);
    // double: its value, given or not, below the other's.
    Option& below(const char* other);
    // For this kind of input only; the command refuses it for another once it knows the input.
    Option& appliesTo(InputKind kind);

    const std::string& name() const { return longName; }
    char shortName() const { return letter; }
    bool flag() const { return std::holds_alternative<bool*>(target); }
    bool repeatable() const { return std::holds_alternative<std::vector<std::string>*>(target); }
    bool isRequired() const { return mandatory; }
    const std::string& help() const { return helpText; }
    bool joinsPreviousLine() const { return joined; }
    const std::vector<std::string>& conflicts() const { return conflicting; }
    const std::string& needed() const { return neededName; }
    const std::string& belowWhich() const { return belowName; }
    // The kind of input it is limited to, if any.
    std::optional<InputKind> inputKind() const { return onlyFor; }
    // The stored value of a double option.
    double number() const;
    // "--size N", or "-o FILE" with short = true when there is a short name.
    std::string label(bool preferShort) const;

    // The command line gave it (with this value; "" for a flag).
    void give(const std::string& value);
    bool given() const { return !values.empty(); }
    // Reads what was given into the target, or says a required option is missing.
    void store(const std::string& command) const;

private:
    std::string longName;
    char letter;
    std::string helpText;
    Target target;
    std::string valueText;
    bool mandatory = false;
    bool joined = false;
    int lowest = 0;
    int highest = 0;
    double limit = 0.0;
    bool positive = false;
    std::vector<std::string> words;
    std::function<void(const std::string&)> test;
    std::vector<std::string> conflicting;
    std::string neededName;
    std::string belowName;
    std::optional<InputKind> onlyFor;
    std::vector<std::string> values;
};

} // namespace kestavo::map
