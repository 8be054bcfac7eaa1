#include "cli/Command.h"

#include <algorithm>

namespace kestavo::map {
namespace {

// Option lines: the label from column 8, the help from column 29, its further lines below it.
constexpr std::size_t labelIndent = 8;
constexpr std::size_t helpColumn = 29;

std::string withoutLeadingNewline(const std::string& text) {
    return !text.empty() && text[0] == '\n' ? text.substr(1) : text;
}

std::string optionLine(const std::string& label, const std::string& help) {
    std::string line = std::string(labelIndent, ' ') + label;
    line += std::string(std::max<std::size_t>(helpColumn, line.size() + 2) - line.size(), ' ');
    for (const char c : help) {
        line += c;
        if (c == '\n') {
            line += std::string(helpColumn, ' ');
        }
    }
    return line + "\n";
}

} // namespace

Command::Command(const char* name, std::string help) : commandName(name), help(std::move(help)) {}

Option& Command::addOption(const char* name, char shortName, const char* help,
                           Option::Target target) {
    declared.push_back(std::make_unique<Option>(name, shortName, help, target));
    return *declared.back();
}

void Command::addText(const char* text) {
    paragraphs.push_back({declared.size(), withoutLeadingNewline(text)});
}

void Command::addArgument(const char* valueName, std::string& target) {
    arguments.push_back({valueName, &target});
}

Option* Command::findOption(const std::string& arg) const {
    for (const auto& option : declared) {
        if (arg == "--" + option->name() ||
            (option->shortName() != 0 && arg == std::string{'-', option->shortName()})) {
            return option.get();
        }
    }
    return nullptr;
}

std::string Command::synopsis() const {
    std::string text;
    bool more = false;
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    for (const auto& option : declared) {
        if (!option->help().empty() || option->joinsPreviousLine()) {
            more = true;
        } else if (option->isRequired()) {
            add(option->label(true));
            if (option->repeatable()) {
                add("[" + option->label(true) + "...]");
            }
        } else {
            add("[" + option->label(true) + "]");
        }
    }
    if (more) {
        add("[options]");
    }
    for (const Argument& argument : arguments) {
        add(argument.valueName);
    }
    return text;
}

std::string Command::helpText() const {
    std::string text = withoutLeadingNewline(help);
    auto paragraph = paragraphs.begin();
    std::string label;
    std::string lineHelp;
    for (std::size_t i = 0; i <= declared.size(); ++i) {
        const Option* option = i < declared.size() ? declared[i].get() : nullptr;
        if (!label.empty() && (option == nullptr || !option->joinsPreviousLine())) {
            text += optionLine(label, lineHelp);
            label.clear();
        }
        for (; paragraph != paragraphs.end() && paragraph->before == i; ++paragraph) {
            text += paragraph->text;
        }
        if (option == nullptr) {
            break;
        }
        if (option->joinsPreviousLine()) {
            label += ", " + option->label(false);
        } else if (!option->help().empty()) {
            label = option->label(false);
            lineHelp = option->help();
        }
    }
    return text;
}

void Command::storeValues(const std::vector<std::string>& plainArguments) const {
    for (const auto& option : declared) {
        option->store(commandName);
    }
    for (std::size_t i = 0; i < arguments.size() && i < plainArguments.size(); ++i) {
        *arguments[i].target = plainArguments[i];
    }
}

} // namespace kestavo::map
