/*
 * Runs the map tool as a process of its own and judges it from outside: by its exit code, by what
 * it prints, and by the files it leaves in a temporary folder. Many tests are a table of cases run
 * through one loop, with SCOPED_TRACE naming the case that failed. Exit code 2 goes with a faulty
 * command line, 1 with an input or output that cannot be used. Two places fork for themselves
 * instead of calling runTool, one to interrupt the tool while it works, the other to give it a
 * terminal. Where the umask is touched it is put back, since the whole test process shares it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <png.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace maptest;

TEST(Cli, HelpGoesToStdout) {
    // Help that was asked for is a success, so it belongs on stdout with exit code 0 and an empty
    // stderr. Asking after a command's name must still list all four commands.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"generate", "-h"}}) {
        const RunResult run = runTool(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        for (const char* word : {"generate", "import", "preview", "inspect"}) {
            EXPECT_NE(run.out.find(word), std::string::npos) << word;
        }
    }
}

TEST(Cli, BadCommandLinesAndInputsFailCleanly) {
    TempDir dir;
    // The cases share this output name, and it must never come to exist. A case that did create it
    // would make the checks of the cases after it fail too.
    const std::string out = dir.path("out.raw");
    writeBytes(dir.path("rgb.png"),
               makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint16_t>(12, 90)));
    // Three bytes do not make up one 4-byte sample, so as a map this file has side 0 and preview
    // has to refuse it.
    writeBytes(dir.path("three.raw"), {1, 2, 3});
    // Faults in the command line give 2 and faults met in the file system or in a file's contents
    // give 1. The x.png of the --min and --max cases is not made here: those cases expect 2, so
    // the values must be refused before the input is missed. /proc takes no new files, not even
    // from root, which makes that case fail for any user.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string mentions;
    } cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--size", "3"}, 2, "unknown option --size"},
        {{"generate"}, 2, "--output is required"},
        {{"generate", "-o"}, 2, "-o needs a value"},
        {{"generate", "-o", out, "--size", "1"}, 2, "--size must be a whole number from 2"},
        {{"generate", "-o", out, "--size", "abc"}, 2, "not 'abc'"},
        {{"generate", "-o", out, "--size", "100000"}, 2, "not '100000'"},
        {{"generate", "-o", out, "--size", "12x"}, 2, "not '12x'"},
        {{"generate", "-o", out, "--size", ""}, 2, "--size"},
        {{"generate", "-o", out, "--seed", "-1"}, 2, "--seed"},
        {{"generate", "-o", out, "--seed", "99999999999999999999"}, 2, "--seed"},
        {{"generate", "-o", out, "--color", "red"}, 2, "unknown option --color"},
        {{"generate", "-o", out, "--output", out}, 2, "given twice"},
        {{"generate", "-o", out, "stray"}, 2, "unexpected argument 'stray'"},
        {{"import", "-o", out}, 2, "--input is required"},
        {{"import", "-i", "x.png", "-o", out, "--min", "5", "--max", "5"},
         2,
         "--min must be below"},
        {{"import", "-i", "x.png", "-o", out, "--max", "nan"}, 2, "--max"},
        {{"import", "-i", dir.path("none.png"), "-o", out}, 1, "none.png"},
        {{"import", "-i", dir.path("rgb.png"), "-o", out}, 1, "colour picture (RGB)"},
        {{"import", "-i", dir.dir(), "-o", out}, 1, "not a regular file"},
        {{"preview", "-i", dir.path("three.raw"), "-o", out, "--width", "-3"}, 2, "--width"},
        {{"preview", "-i", dir.path("three.raw"), "-o", out, "--width", "0"}, 2, "--width"},
        {{"preview", "-i", dir.path("three.raw"), "-o", out}, 1, "fewer than 2 x 2"},
        {{"preview", "-i", dir.path("none.raw"), "-o", out}, 1, "none.raw"},
        {{"inspect"}, 2, "file name is required"},
        {{"inspect", "a", "b"}, 2, "unexpected argument 'b'"},
        {{"inspect", dir.path("none.raw")}, 1, "No such file"},
        {{"generate", "--size", "9", "-o", "/proc/kestavo.raw"}, 1, "/proc/kestavo.raw"},
        {{"generate", "--size", "9", "-o", dir.path("no/such/dir.raw")}, 1, "No such file"},
        {{"generate", "--size", "9", "-o", dir.path("three.raw/x.raw")}, 1, "Not a directory"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const RunResult run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        expectOneErrorLine(run, c.mentions);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(exists(out));
        // The full listing also catches a temporary file left under another name, which the check
        // on the output alone would miss. The names are compared by position, so they have to
        // stand here in the order list() gives them.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"rgb.png", "three.raw"}));
    }
}

TEST(Cli, FailedWritesLeaveTheExistingFileAlone) {
    TempDir dir;
    const std::string out = dir.path("dat.raw");
    // Four floats are 16 bytes, a valid 2 by 2 map. Its exact bytes are compared after each failed
    // run, so a file that was cut short or rewritten in part would show.
    const std::vector<unsigned char> precious = encodeFloatsLE({1, 2, 3, 4});
    writeBytes(out, precious);
    writeBytes(dir.path("rgb.png"), makePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}));
    writeBytes(dir.path("tiny.raw"), {1, 2, 3});
    ::mkdir(dir.path("folder").c_str(), 0755);
    // A side of 257 needs 4 * 257 * 257 = 264196 bytes, so the limit of 100000 strikes after
    // writing has begun. The next two cases fail on their input, and the last one on an output
    // name that a folder already holds.
    const struct {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
    } cases[] = {
        // The disk fills up halfway through the write.
        {"disk full", {"generate", "-o", out, "--size", "257"}, {100000}},
        {"bad input", {"import", "-i", dir.path("rgb.png"), "-o", out}, {}},
        {"bad source", {"preview", "-i", dir.path("tiny.raw"), "-o", out}, {}},
        // A folder stands where the file should go.
        {"folder in the way", {"generate", "-o", dir.path("folder"), "--size", "9"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runTool(c.args, c.options);
        EXPECT_EQ(run.exitCode, 1);
        expectOneErrorLine(run, "kestavo-map: ");
        EXPECT_EQ(readBytes(out), precious);
        // A failed run may leave no temporary file behind, and the folder in the way must still be
        // there.
        EXPECT_EQ(dir.list(),
                  (std::vector<std::string>{"dat.raw", "folder", "rgb.png", "tiny.raw"}));
    }
    // And a successful run does replace it.
    ASSERT_EQ(runTool({"generate", "-o", out, "--size", "9"}).exitCode, 0);
    // 4 * 9 * 9 = 324 bytes instead of the 16 from before, so the old contents are really gone.
    // Without this the checks above would also hold for a tool that never replaces a file.
    EXPECT_EQ(readBytes(out).size(), 4u * 9 * 9);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"dat.raw", "folder", "rgb.png", "tiny.raw"}));
}

TEST(Cli, TheOutputHasTheModeOfAPlainNewFile) {
    TempDir dir;
    writeBytes(dir.path("map.raw"), encodeFloatsLE(std::vector<float>(81, 5.0f)));
    // The temporary file it is written to starts private; the umask decides what it ends as.
    const struct {
        // A plain new file gets 0666 without the bits of the umask: 0666 with 022 taken away is
        // 0644, with 027 it is 0640 and with 002 it is 0664.
        mode_t mask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {002, 0664}};
    // The umask can only be read by setting it, so this call both fetches the old value and puts 0
    // in its place until the loop sets its own. The tool inherits the mask of this process.
    const mode_t previous = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ::umask(c.mask);
        // The output name has to stay the last argument, because the loop finds the file to check
        // and remove through args.back(). Each file is removed after its check, so that the next
        // mask is tried on a new file and not on one that already has a mode.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"generate", "--size", "9", "-o", dir.path("made.raw")},
              std::vector<std::string>{"preview", "-i", dir.path("map.raw"), "--width", "8", "-o",
                                       dir.path("made.png")}}) {
            // No ASSERT: the umask must be put back whatever happens.
            EXPECT_EQ(runTool(args).exitCode, 0);
            struct stat info = {};
            EXPECT_EQ(::stat(args.back().c_str(), &info), 0);
            // st_mode also holds the file type; 07777 keeps the permission bits together with
            // set-user-ID, set-group-ID and sticky, so that none of those may be set either.
            EXPECT_EQ(info.st_mode & 07777, c.mode) << args.front();
            ::unlink(args.back().c_str());
        }
    }
    ::umask(previous);
}

TEST(Cli, ParentsMakesTheMissingFoldersOfTheOutput) {
    TempDir dir;
    writeBytes(dir.path("gray.png"), makePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 80, 160, 255}));
    writeBytes(dir.path("map.raw"), encodeFloatsLE(std::vector<float>(81, 5.0f)));
    // Four levels are missing here, one of them with a space in its name. The first case has to
    // make them all, and the second relies on them being there already, so the order of these two
    // matters.
    const std::string deep = dir.path("new/my data/kestavo/data");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    } made[] = {
        {"generate",
         {"generate", "--size", "9", "--parents", "-o", deep + "/dat.raw"},
         deep + "/dat.raw"},
        {"folders already there",
         {"generate", "--size", "9", "--parents", "-o", deep + "/b.raw"},
         deep + "/b.raw"},
        {"import",
         {"import", "-i", dir.path("gray.png"), "--size", "9", "--parents", "-o",
          dir.path("imported/x.raw")},
         dir.path("imported/x.raw")},
        {"preview",
         {"preview", "-i", dir.path("map.raw"), "--width", "8", "--parents", "-o",
          dir.path("looks/x.png")},
         dir.path("looks/x.png")},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.name);
        const RunResult run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Only the prefix of the tool's own error messages is ruled out, so other text on stderr
        // does not fail a run that succeeded.
        EXPECT_EQ(run.err.find("kestavo-map:"), std::string::npos) << run.err;
        EXPECT_TRUE(exists(c.output));
    }
    EXPECT_EQ(readBytes(deep + "/dat.raw").size(), 4u * 81);
    // As mkdir -p makes them: the umask decides the mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info = {};
    ASSERT_EQ(::stat(dir.path("new/my data").c_str(), &info), 0);
    // With the common umask 022 this expects 0777 without 022, which is 0755. The folder looked at
    // is one in the middle of the path, so the folders made on the way are held to the rule and
    // not just the last one.
    EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask);

    // The first two are failures of the file system and give 1; a value for an option that takes
    // none is a fault of the command line and gives 2.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string mentions;
    } refused[] = {
        {"without --parents",
         {"generate", "--size", "9", "-o", dir.path("missing/x.raw")},
         1,
         "(--parents makes the missing folders)"},
        {"a file in the way",
         {"generate", "--size", "9", "--parents", "-o", dir.path("gray.png/sub/x.raw")},
         1,
         "cannot make the folder " + dir.path("gray.png/sub") + ": Not a directory"},
        {"a value",
         {"generate", "--parents=yes", "-o", dir.path("missing/x.raw")},
         2,
         "--parents takes no value"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const RunResult run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        expectOneErrorLine(run, c.mentions);
    }
    // There is no "missing" in the list: neither the run without --parents nor the one with the
    // faulty option may have made the folder. The folders of the successful cases are expected, as
    // nothing removes them.
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"gray.png", "imported", "looks", "map.raw", "new"}));
}

TEST(Cli, AnOutputThatIsAnInputIsRefused) {
    TempDir dir;
    writeBytes(dir.path("gray.png"), makePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 80, 160, 255}));
    writeBytes(dir.path("map.raw"), encodeFloatsLE(std::vector<float>(81, 5.0f)));
    const std::string grid = "ncols 2\nnrows 2\nxllcorner 7\nyllcorner 46\ncellsize 0.01\n"
                             "1 2\n3 4\n";
    writeBytes(dir.path("dem.asc"), std::vector<unsigned char>(grid.begin(), grid.end()));
    const std::string wkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                            "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                            "0.0174532925199433]]";
    // The coordinate system lies beside dem.asc under the same base name. The user names only
    // dem.asc as input, yet writing over dem.prj would destroy part of what is read, so it counts
    // as an input too.
    writeBytes(dir.path("dem.prj"), std::vector<unsigned char>(wkt.begin(), wkt.end()));
    // The target is relative and so is looked up from the link's own folder, which leads to the
    // gray.png beside it. The hard link below has no target to follow: it is a second name for the
    // same file, and comparing resolved paths would not find it out.
    ASSERT_EQ(::symlink("gray.png", dir.path("link.png").c_str()), 0);
    ASSERT_EQ(::link(dir.path("map.raw").c_str(), dir.path("hard.raw").c_str()), 0);
    // Taken before the folder is made, because each of these names is read back as a file. The
    // folder is needed all the same, as sub/../gray.png can only be resolved if sub exists. Its
    // name sorts after the others, so adding it at the end keeps the order of the listing.
    const std::vector<std::string> names = dir.list();
    ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0755), 0);
    std::vector<std::string> namesAndFolder = names;
    namesAndFolder.emplace_back("sub");
    // Runs parallel to names: contents[i] holds the bytes of names[i] from before the first run.
    std::vector<std::vector<unsigned char>> contents;
    contents.reserve(names.size());
    for (const std::string& name : names) {
        contents.push_back(readBytes(dir.path(name)));
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"the same name", {"import", "-i", dir.path("gray.png"), "-o", dir.path("gray.png")}},
        {"another spelling",
         {"import", "-i", dir.path("gray.png"), "-o", dir.path("sub/../gray.png")}},
        {"a symbolic link", {"import", "-i", dir.path("gray.png"), "-o", dir.path("link.png")}},
        {"the second input",
         {"import", "-i", dir.path("dem.asc"), "-i", dir.path("gray.png"), "-o",
          dir.path("link.png")}},
        {"a side file of the input",
         {"import", "-i", dir.path("dem.asc"), "-o", dir.path("dem.prj")}},
        {"preview", {"preview", "-i", dir.path("map.raw"), "-o", dir.path("map.raw")}},
        {"a hard link", {"preview", "-i", dir.path("map.raw"), "-o", dir.path("hard.raw")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 1);
        expectOneErrorLine(run, "(the same file); writing it would destroy the input");
        EXPECT_EQ(dir.list(), namesAndFolder);
        // All files are compared, not just the one named as output, since a write through a link
        // would change the file under its other name.
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(readBytes(dir.path(names[i])), contents[i]) << names[i];
        }
    }
}

TEST(Cli, TheOutputFolderIsCheckedBeforeAnyWork) {
    TempDir dir;
    // Nobody may write the folder, but everybody may read the inputs.
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
    writeBytes(dir.path("junk.tif"), {'I', 'I', 42, 0, 8, 0, 0, 0});
    writeBytes(dir.path("three.raw"), {1, 2, 3});
    // Mode 0555 lets everybody enter and read the folder but nobody create a file in it.
    ASSERT_EQ(::mkdir(dir.path("locked").c_str(), 0555), 0);
    // A folder that was moved away, or a drive not mounted: --parents cannot make it.
    ASSERT_EQ(::symlink(dir.path("gone").c_str(), dir.path("link").c_str()), 0);
    // The end of the message expected wherever the path runs through the dangling link. It names
    // both the link and its target, and the cases with --parents expect it too, because making
    // folders does not make the target of a link.
    const std::string dangling = "(" + dir.path("link") + " is a symbolic link to " +
                                 dir.path("gone") +
                                 ", which does not exist; make that folder or give another)";
    // Each input is broken, so a message about the output shows that it came first.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {"import, missing folder",
         {"import", "-i", dir.path("junk.tif"), "-o", dir.path("missing/x.raw")},
         "cannot create " + dir.path("missing/x.raw") +
             ": No such file or directory (--parents makes the missing folders)"},
        {"preview, missing folder",
         {"preview", "-i", dir.path("three.raw"), "-o", dir.path("missing/x.png")},
         "(--parents makes the missing folders)"},
        {"import, read-only folder",
         {"import", "-i", dir.path("junk.tif"), "-o", dir.path("locked/x.raw")},
         "cannot create " + dir.path("locked/x.raw") + ": Permission denied"},
        {"preview, read-only folder",
         {"preview", "-i", dir.path("three.raw"), "-o", dir.path("locked/x.png")},
         "cannot create " + dir.path("locked/x.png") + ": Permission denied"},
        {"import, a file for a folder",
         {"import", "-i", dir.path("junk.tif"), "--parents", "-o", dir.path("three.raw/x.raw")},
         "Not a directory"},
        {"import, a link to no folder",
         {"import", "-i", dir.path("junk.tif"), "-o", dir.path("link/x.raw")},
         "cannot create " + dir.path("link/x.raw") + ": No such file or directory " + dangling},
        {"import, a link to no folder, with --parents",
         {"import", "-i", dir.path("junk.tif"), "--parents", "-o", dir.path("link/x.raw")},
         dangling},
        {"preview, below a link to no folder, with --parents",
         {"preview", "-i", dir.path("three.raw"), "--parents", "-o", dir.path("link/a/x.png")},
         "cannot make the folder " + dir.path("link/a") + ": No such file or directory " +
             dangling},
    };
    RunOptions options;
    // Permission bits do not hold root back. If the tests run as root, the cases with the
    // read-only folder would get past the output check without this.
    options.unprivileged = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runTool(c.args, options);
        EXPECT_EQ(run.exitCode, 1);
        expectOneErrorLine(run, c.mentions);
        // Neither "missing" nor "gone" may turn up, so a refused run has made no folder, not even
        // with --parents.
        EXPECT_EQ(dir.list(),
                  (std::vector<std::string>{"junk.tif", "link", "locked", "three.raw"}));
    }
}

TEST(Cli, InspectReportsOnAnyFile) {
    TempDir dir;
    // 1001 bytes hold 250 whole samples, and the largest square in 250 is 15 * 15 = 225. That
    // takes 900 bytes and leaves the 101 trailing bytes the case expects.
    std::vector<unsigned char> garbage(1001);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    std::vector<unsigned char> withTail = encodeFloatsLE({0, 1, 2, 3, 4, 5, 6, 7, 8});
    withTail.push_back(7);
    withTail.push_back(7);
    // The expected lines are only part of the report. With NaN and infinities in the file, minimum
    // and maximum come from the one finite sample, 1.00. An even side has no sample in the middle:
    // for -10, 0, 0, 30 the centre is the average of the four around it, 20 / 4 = 5.00.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty",
         {},
         1,
         {"size N:         0", "samples:        0", "min height:     n/a", "centre height:  n/a",
          "verdict:        NOT usable"}},
        {"three bytes", {1, 2, 3}, 1, {"size N:         0", "trailing bytes: 3"}},
        {"garbage",
         garbage,
         1,
         {"bytes:          1001", "size N:         15", "trailing bytes: 101"}},
        {"non-finite",
         encodeFloatsLE({1.0f, NAN, INFINITY, -INFINITY}),
         1,
         {"non-finite:     1 NaN, 2 infinite", "min height:     1.00", "max height:     1.00"}},
        {"beyond the game's limit",
         encodeFloatsLE({1.0f, 2e6f, -3e6f, 4.0f}),
         1,
         {"beyond +-1e6:   2", "verdict:        NOT usable: heights beyond +-1e6"}},
        {"trailing bytes",
         withTail,
         1,
         {"size N:         3", "trailing bytes: 2", "centre height:  4.00",
          "verdict:        NOT usable: length is not 4 * N * N"}},
        {"good even map",
         encodeFloatsLE({-10, 0, 0, 30}),
         0,
         {"size N:         2", "samples:        4", "min height:     -10.00",
          "max height:     30.00", "mean height:    5.00", "centre height:  5.00",
          "non-finite:     0 NaN, 0 infinite", "beyond +-1e6:   0", "verdict:        ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.path("f"), c.bytes);
        const RunResult run = runTool({"inspect", dir.path("f")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.signal, 0);
        // The report is looked for on stdout even when the exit code is 1: an unusable map is
        // still described in full, and stderr only adds the verdict.
        for (const std::string& line : c.lines) {
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            expectOneErrorLine(run, "not a usable height map");
        }
    }
}

TEST(Cli, InterruptedRunLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string out = dir.path("dat.raw");
    // Forked here because runTool hands back a result only after the run, while this test needs
    // the process id during it. No --size is given, so the tool makes its default map, which takes
    // longest to write of the sizes used here.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* args[] = {KESTAVO_MAP_BIN, "generate", "-o", out.c_str(), nullptr};
        ::execv(args[0], const_cast<char**>(args));
        ::_exit(127);
    }
    // Wait for the temporary file to appear, then interrupt as Ctrl-C would.
    bool sawTemp = false;
    // Gives up after 100000 looks, at least 20 seconds of sleep at 200 microseconds each, so that
    // a tool that never makes the file cannot hang the test.
    for (int i = 0; i < 100000 && !sawTemp; ++i) {
        for (const std::string& name : dir.list()) {
            sawTemp |= name.rfind("dat.raw.tmp-", 0) == 0;
        }
        if (!sawTemp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ::kill(pid, SIGINT);
    // The child is waited for before the first ASSERT, which would leave the test at once and the
    // child unreaped.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(sawTemp);
    if (WIFSIGNALED(status)) {
        // The tool has to die of the signal itself and not exit with a code of its own, so that a
        // calling shell can see that it was interrupted. By then both the temporary file and the
        // output must be absent.
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        EXPECT_EQ(dir.list(), std::vector<std::string>{});
    } else {
        // Finished just before the signal: then the output must be whole.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"dat.raw"});
        // 4 * 4097 * 4097 = 67141636, the size of the default map.
        EXPECT_EQ(readBytes(out).size(), 67141636u);
    }
}

namespace {

// Everything the tool writes to a pseudo-terminal of this size, its only stdout and stderr.
std::string runOnTerminal(const std::vector<std::string>& args, unsigned short columns) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = columns;
    // Zero columns also mean zero rows, which makes the terminal one without a size.
    size.ws_row = columns > 0 ? 24 : 0;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        // The failure has to be recorded here: a caller that expects silence would take the empty
        // string for a pass.
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    // Built before the fork, so that the child has nothing left to do but arrange its descriptors
    // and start the tool.
    const ToolCommand command(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execv(command.argv()[0], command.argv());
        ::_exit(127);
    }
    ::close(slave);
    // The parent's copy of the slave end has to be closed by now. As long as any copy is open,
    // read waits for more instead of failing, and the loop would never end.
    std::string seen;
    char buffer[4096];
    // Reading fails (EIO) once the tool has closed its end.
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    // Waiting comes after the reading: a tool that had filled the terminal's buffer would block in
    // its write and never exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    return seen;
}

} // namespace

TEST(Cli, ProgressIsDrawnOnlyOnAScreen) {
    TempDir dir;
    const std::vector<std::string> args = {"generate", "-o", dir.path("m.raw"), "--size", "513"};
    // A file, or the unsized pseudo-terminal apt gives package scripts when its output goes
    // to a log: not a word.
    const RunResult toFile = runTool(args);
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.err, "");
    EXPECT_EQ(runOnTerminal(args, 0), "");
    // A screen: the line is redrawn in place as the work goes on, and wiped at the end.
    const std::string screen = runOnTerminal(args, 80);
    // Each redraw begins with a carriage return and the command's name, so counting these counts
    // the redraws. The search goes on one character after the last match to find the next.
    int redraws = 0;
    for (std::size_t at = screen.find("\rgenerate: "); at != std::string::npos;
         at = screen.find("\rgenerate: ", at + 1)) {
        ++redraws;
    }
    EXPECT_GT(redraws, 2) << screen;
    EXPECT_NE(screen.find("\rgenerate: 100%"), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\n'), std::string::npos) << screen;
    // The last four characters are a carriage return and the escape sequence that erases to the
    // end of the line, so the shell's prompt starts on a clean line.
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << screen;
}
