// Preloaded into the game by one end-to-end test: deletes a real file just before the game's
// Nth existence check of a name, so the file vanishes between two requests for it at start-up.
//   KESTAVO_VANISH_NAME  the name as the game asks for it ("dat.raw")
//   KESTAVO_VANISH_FILE  the file to delete
//   KESTAVO_VANISH_AT    which check of that name deletes it (1 = the first)
#include <physfs.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int PHYSFS_exists(const char* name) {
    using ExistsFunction = int (*)(const char*);
    static const auto realExists =
        reinterpret_cast<ExistsFunction>(dlsym(RTLD_NEXT, "PHYSFS_exists"));
    static int checks = 0;
    const char* watched = std::getenv("KESTAVO_VANISH_NAME");
    const char* file = std::getenv("KESTAVO_VANISH_FILE");
    const char* at = std::getenv("KESTAVO_VANISH_AT");
    if (watched && file && at && name && std::strcmp(name, watched) == 0 &&
        ++checks == std::atoi(at))
        unlink(file);
    return realExists(name);
}
