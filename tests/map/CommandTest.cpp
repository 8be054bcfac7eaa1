/*
 * Checks how a command's declared options turn into a synopsis, help text, typed values and fault
 * messages. Two small commands bind options to their own fields, and parse() runs a list of
 * arguments through parseCommandLine and then storeValues on a fresh command. It hands back either
 * the command with its fields set or the message of the UsageError thrown on the way, so a test
 * looks at the fault before it reads a field. Expected strings are compared whole, so a change in
 * wording, spacing or declaration order shows up here.
 */
#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "cli/Errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace kestavo::map;

namespace {

// A command of every kind of option, declared as the tool's commands are.
class SampleCommand : public Command {
public:
    // Options are given the address of the field they fill, so a command has to stay where it was
    // built. The help text decides where an option is shown: with an empty one it goes into the
    // synopsis, with some text into the option list.
    SampleCommand() : Command("sample", "\n      Does nothing.\n") {
        addOption("input", 'i', "", &inputs).valueName("FILE").required();
        addOption("quiet", 0, "", &quiet);
        // Both ends belong to the range: 2 and 9 are accepted, 1 is refused.
        addOption("count", 0, "", &count).valueName("N").range(2, 9);
        addOption("seed", 0, "", &seed).valueName("S");
        // The lower end is open and the upper one closed: 0 is refused, 3 is accepted.
        addOption("scale", 0, "above 0, up to 3", &scale).valueName("S").positiveUpTo(3);
        // The line break in the help text must come out as a second line indented to the help
        // column.
        addOption("mode", 0, "fast or\nslow", &mode).valueName("M").choices({"fast", "slow"});
        addText("      Pairs:\n");
        addOption("low", 0, "the range", &low).valueName("H").within(10);
        // Has no help text of its own but stays out of the synopsis: it is listed on the line of
        // --low, the option declared just before it, so the order of the two matters.
        addOption("high", 0, "", &high).valueName("H").within(10).sharesHelpLine();
        addOption("at", 0, "a point", &at).valueName("X,Y");
    }
    int run() override { return 0; }

    std::vector<std::string> inputs;
    bool quiet = false;
    int count = 5;
    // 64 bits unsigned, so that the largest seed, 18446744073709551615, is stored exactly; a
    // double would round it.
    std::uint64_t seed = 1;
    double scale = 1.0;
    std::string mode = "fast";
    double low = -1.0;
    double high = 1.0;
    std::pair<double, double> at;
};

// A command whose options carry every kind of rule between them.
class RuledCommand : public Command {
public:
    RuledCommand() : Command("ruled", "") {
        // Names an option declared further down, so the name cannot be resolved while addOption
        // runs. As the help text is empty, this rule does not show in the help either.
        addOption("quiet", 0, "", &quiet).needs("at");
        // Declared on this side alone, yet it binds both: the help notes it at --at and at --near.
        addOption("at", 0, "a point", &at).valueName("X,Y").conflictsWith("near");
        // Long enough that the note about the conflict no longer fits behind it and moves to a
        // line of its own.
        addOption("near", 0, "another point, to be told apart from the first one", &near)
            .valueName("X,Y");
        addOption("force", 0, "force it", &force).needs("at");
        addOption("low", 0, "the range", &low).valueName("H").within(10).below("high");
        addOption("high", 0, "", &high).valueName("H").within(10).sharesHelpLine();
        addOption("grid", 0, "", &grid).appliesTo(InputKind::Georeferenced);
        addOption("tone", 0, "a tone", &tone)
            .valueName("T")
            .within(10)
            .appliesTo(InputKind::Picture);
    }
    int run() override { return 0; }

    bool quiet = false;
    std::pair<double, double> at;
    std::pair<double, double> near;
    bool force = false;
    // The defaults take part in the low-below-high rule: --low 5 alone fails because 5 is not
    // below the default 5, and --high -1 alone fails because 0 is not below -1.
    double low = 0.0;
    double high = 5.0;
    bool grid = false;
    double tone = 0.0;
};

// "sample" with args, parsed and its values stored: the first fault's message, if any.
struct Parsed {
    std::string fault;
    std::unique_ptr<Command> command;

    // The cast is unchecked: call this only on the result of parse() without a template argument,
    // and only when fault is empty, since command is null otherwise.
    const SampleCommand& sample() const { return static_cast<const SampleCommand&>(*command); }
};

// Takes args by value because it puts the command's name in front, where the parser expects it.
template <typename Declared = SampleCommand> Parsed parse(std::vector<std::string> args) {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<Declared>());
    args.insert(args.begin(), commands.front()->name());
    try {
        const CommandLine line = parseCommandLine(commands, args);
        // Stays inside the try block because value and rule faults are thrown here, after the line
        // itself has been parsed.
        line.command->storeValues(line.arguments);
    } catch (const UsageError& e) {
        return {e.what(), nullptr};
    }
    // Moving the pointer leaves the command at its address, so the fields just filled are the ones
    // the test reads.
    return {"", std::move(commands.front())};
}

} // namespace

TEST(Command, UsageAndHelpComeFromTheDeclarations) {
    const SampleCommand command;
    // A required option that may be repeated is written twice, the second time in brackets;
    // "[options]" stands for those listed in the help.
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
    // Mixes "--name value" with "--name=value", and gives -2 as a separate argument, which must be
    // read as a value and not as an option.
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
    // Where two faults meet, the option declared first wins: --mode x stands before --count 1 on
    // the line, but --count is reported. A seed of -1 must be refused, not wrapped round to the
    // largest value.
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

TEST(Command, RulesBetweenOptionsAreToldInHelp) {
    EXPECT_EQ(RuledCommand().helpText(),
              "        --at X,Y             a point (not with --near)\n"
              "        --near X,Y           another point, to be told apart from the first one\n"
              "                             (not with --at)\n"
              "        --force              force it (needs --at)\n"
              "        --low H, --high H    the range (--low below --high)\n"
              "        --tone T             a tone (pictures only)\n");
}

// Values are checked first, then the rules, each in declaration order; the kind of input an
// option is for is told by givenNotFor once the command knows its input.
TEST(Command, RulesBetweenOptionsHoldOnceValuesAreStored) {
    const struct {
        std::vector<std::string> args;
        std::string fault;
        std::string notForPicture;
        // Despite its name, the option expected back for InputKind::Georeferenced. An option given
        // for the wrong kind of input is no fault while parsing, so these rows have an empty
        // fault.
        std::string notForGrid;
    } cases[] = {
        {{}, "", "", ""},
        {{"--at", "1,2", "--near", "3,4"}, "ruled: give --at or --near, not both", "", ""},
        {{"--near", "3,4", "--at", "1,2"}, "ruled: give --at or --near, not both", "", ""},
        {{"--near", "3,4"}, "", "", ""},
        {{"--force"}, "ruled: --force needs --at", "", ""},
        {{"--force", "--near", "3,4"}, "ruled: --force needs --at", "", ""},
        {{"--force", "--at", "1,2"}, "", "", ""},
        {{"--quiet", "--force"}, "ruled: --quiet needs --at", "", ""},
        {{"--low", "5"}, "ruled: --low must be below --high", "", ""},
        {{"--high", "-1"}, "ruled: --low must be below --high", "", ""},
        {{"--low", "-3", "--high", "-2"}, "", "", ""},
        {{"--low", "4.99"}, "", "", ""},
        {{"--at", "1,2", "--near", "3,4", "--low", "x"},
         "--low must be a number between -10 and 10, not 'x'",
         "",
         ""},
        {{"--force", "--at", "1,2", "--near", "3,4"},
         "ruled: give --at or --near, not both",
         "",
         ""},
        {{"--grid"}, "", "grid", ""},
        {{"--tone", "1"}, "", "", "tone"},
        {{"--tone", "1", "--grid", "--at", "1,2"}, "", "grid", "tone"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const Parsed parsed = parse<RuledCommand>(c.args);
        EXPECT_EQ(parsed.fault, c.fault);
        // After a fault there is no command left to ask about the kind of input.
        if (parsed.command == nullptr) {
            continue;
        }
        // Turns "no such option" into the empty string that the table uses for it.
        const auto name = [](const Option* option) {
            return option == nullptr ? std::string() : option->name();
        };
        EXPECT_EQ(name(parsed.command->givenNotFor(InputKind::Picture)), c.notForPicture);
        EXPECT_EQ(name(parsed.command->givenNotFor(InputKind::Georeferenced)), c.notForGrid);
    }
}

// A rule naming no option is a fault of the declarations, found on any command line and in
// --help, not only when the option is given.
TEST(Command, ARuleNamingNoOptionFailsAtOnce) {
    class Misspelt : public Command {
    public:
        Misspelt() : Command("misspelt", "") {
            // No option "at" is declared. The constructor must still succeed, as the command is
            // built outside EXPECT_THROW.
            addOption("force", 0, "force it", &force).needs("at");
        }
        int run() override { return 0; }
        bool force = false;
    };
    const Misspelt command;
    // No arguments at all: the rule is looked up although --force is not given.
    EXPECT_THROW(command.storeValues({}), std::logic_error);
    EXPECT_THROW(command.helpText(), std::logic_error);
}
