#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Errors.h"

#include <memory>
#include <string>
#include <vector>

// The Windows build has no GDAL, which reads every elevation format the import command takes;
// the command stays in the table so that it answers with one clear line.

namespace kestavo::map {

namespace {

class WindowsImportCommand : public Command {
public:
    // The Linux command's options, so that any of its command lines gets the same answer.
    WindowsImportCommand()
        : Command("import", R"(
      Not in the Windows build, which has no GDAL: import on Linux and copy its dat.raw.
)") {
        addOption("input", 'i', "", &inputs).valueName("RASTER").required();
        addOption("output", 'o', "", &output).valueName("FILE").required();
        addParentsOption(*this, parents);
        addSizeOption(*this, size);
        for (const char* name : {"centre", "centre-xy", "vertical-scale", "resampling", "beyond",
                                 "srs", "min", "max"}) {
            values.push_back(std::make_unique<std::string>());
            addOption(name, 0, "", values.back().get()).valueName("VALUE");
        }
        addOption("keep-heights", 0, "", &keepHeights);
        addOption("override-srs", 0, "", &overrideSrs);
    }

    int run() override {
        throw MapError("import is not in the Windows build: it needs GDAL; import on Linux and "
                       "copy the dat.raw it makes");
    }

private:
    std::vector<std::string> inputs;
    std::string output;
    bool parents = false;
    int size = 0;
    bool keepHeights = false;
    bool overrideSrs = false;
    std::vector<std::unique_ptr<std::string>> values;
};

} // namespace

std::unique_ptr<Command> makeImportCommand() {
    return std::make_unique<WindowsImportCommand>();
}

} // namespace kestavo::map
