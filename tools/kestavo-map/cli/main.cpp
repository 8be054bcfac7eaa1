#include "cli/Cli.h"

int main(int argc, char** argv) {
    return kestavo::map::runCli(argc, argv);
}
