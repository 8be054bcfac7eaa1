#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "cli/Errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kestavo::map;

namespace {

// A command of every kind of option, declared as the tool's commands are.
class SampleCommand : public Command {
public:
    SampleCommand() : Command("sample", "\n      Does nothing.\n") {
        addOption("input", 'i', "", &inputs).valueName("FILE").required();
        addOption("quiet", 0, "", &quiet);
        addOption("count", 0, "", &count).valueName("N").range(2, 9);
        addOption("seed", 0, "", &seed).valueName("S");
        addOption("scale", 0, "above 0, up to 3", &scale).valueName("S").positiveUpTo(3);
        addOption("mode", 0, "fast or\nslow", &mode).valueName("M").choices({"fast", "slow"});
        addText("      Pairs:\n");
        addOption("low", 0, "the range", &low).valueName("H").within(10);
        addOption("high", 0, "", &high).valueName("H").within(10).sharesHelpLine();
        addOption("at", 0, "a point", &at).valueName("X,Y");
    }
    int run() override { return 0; }

    std::vector<std::string> inputs;
    bool quiet = false;
    int count = 5;
    std::uint64_t seed = 1;
    double scale = 1.0;
    std::string mode = "fast";
    double low = -1.0;
    double high = 1.0;
    std::pair<double, double> at;
};

// "sample" with args, parsed and its values stored: the first fault's message, if any.
struct Parsed {
    std::string fault;
    std::unique_ptr<Command> command;

    const SampleCommand& sample() const { return static_cast<const SampleCommand&>(*command); }
};

Parsed parse(std::vector<std::string> args) {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<SampleCommand>());
    args.insert(args.begin(), "sample");
    try {
        const CommandLine line = parseCommandLine(commands, args);
        line.command->storeValues(line.arguments);
    } catch (const UsageError& e) {
        return {e.what(), nullptr};
    }
    return {"", std::move(commands.front())};
}

} // namespace

TEST(Command, UsageAndHelpComeFromTheDeclarations) {
    const SampleCommand command;
    EXPECT_EQ(command.synopsis(),
              "-i FILE [-i FILE...] [--quiet] [--count N] [--seed S] [options]");
    EXPECT_EQ(command.helpText(), "      Does nothing.\n"
                                  "        --scale S            above 0, up to 3\n"
                                  "        --mode M             fast or\n"
                                  "                             slow\n"
                                  "      Pairs:\n"
                                  "        --low H, --high H    the range\n"
                                  "        --at X,Y             a point\n");
}

TEST(Command, ValuesGoToTheirTargetsTyped) {
    const Parsed all =
        parse({"-i", "a", "--input=b", "--count", "3", "--seed", "18446744073709551615", "--scale",
               "0.5", "--mode", "slow", "--low", "-2", "--high=4", "--at", "1.5,-2", "--quiet"});
    ASSERT_EQ(all.fault, "");
    const SampleCommand& command = all.sample();
    EXPECT_EQ(command.inputs, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(command.quiet);
    EXPECT_EQ(command.count, 3);
    EXPECT_EQ(command.seed, 18446744073709551615u);
    EXPECT_EQ(command.scale, 0.5);
    EXPECT_EQ(command.mode, "slow");
    EXPECT_EQ(command.low, -2.0);
    EXPECT_EQ(command.high, 4.0);
    EXPECT_EQ(command.at, (std::pair<double, double>{1.5, -2.0}));

    const Parsed defaults = parse({"-i", "a"});
    ASSERT_EQ(defaults.fault, "");
    EXPECT_FALSE(defaults.sample().quiet);
    EXPECT_EQ(defaults.sample().count, 5);
    EXPECT_EQ(defaults.sample().mode, "fast");
}

TEST(Command, TheFirstFaultInDeclarationOrderIsReported) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "sample: --input is required"},
        {{"--count", "1", "--mode", "x"}, "sample: --input is required"},
        {{"-i", "a", "--mode", "x", "--count", "1"},
         "--count must be a whole number from 2 to 9, not '1'"},
        {{"-i", "a", "--seed", "-1"},
         "--seed must be a whole number from 0 to 18446744073709551615, not '-1'"},
        {{"-i", "a", "--mode", "medium"}, "--mode must be fast or slow, not 'medium'"},
        {{"-i", "a", "--scale", "0"}, "--scale must be a number above 0 and at most 3, not '0'"},
        {{"-i", "a", "--low", "11"}, "--low must be a number between -10 and 10, not '11'"},
        {{"-i", "a", "--at", "1"}, "--at must be X,Y, two numbers and a comma, not '1'"},
        {{"-i", "a", "--quiet=1"}, "sample: --quiet takes no value"},
        {{"-i", "a", "--count", "3", "--count", "4"}, "sample: --count is given twice"},
        {{"-i", "a", "--colour"}, "sample: unknown option --colour"},
        {{"-i", "a", "file"}, "sample: unexpected argument 'file'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.args).fault, c.message) << c.message;
    }
}
