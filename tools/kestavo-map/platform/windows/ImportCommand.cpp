#include "cli/Command.h"
#include "cli/Errors.h"
#include "import/ImportSettings.h"

#include <memory>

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
        declareImportOptions(*this, settings);
    }

    int run() override {
        throw MapError("import is not in the Windows build: it needs GDAL; import on Linux and "
                       "copy the dat.raw it makes");
    }

private:
    ImportSettings settings;
};

} // namespace

std::unique_ptr<Command> makeImportCommand() {
    return std::make_unique<WindowsImportCommand>();
}

} // namespace kestavo::map
