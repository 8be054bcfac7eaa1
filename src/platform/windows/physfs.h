#pragma once

// The part of PhysicsFS's interface the game calls, with PhysicsFS's names, types and meanings,
// over the Windows file API (WindowsFileSystem.cpp). Debian serves no PhysicsFS source to
// cross-build, so the Windows build links this instead; every other build uses the library.
// Only plain folders can be mounted, and only for reading.

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t PHYSFS_sint64;
typedef uint64_t PHYSFS_uint64;

typedef struct PHYSFS_File {
    void* opaque;
} PHYSFS_File;

typedef enum PHYSFS_FileType {
    PHYSFS_FILETYPE_REGULAR,
    PHYSFS_FILETYPE_DIRECTORY,
    PHYSFS_FILETYPE_SYMLINK,
    PHYSFS_FILETYPE_OTHER
} PHYSFS_FileType;

typedef struct PHYSFS_Stat {
    PHYSFS_sint64 filesize;
    PHYSFS_sint64 modtime;
    PHYSFS_sint64 createtime;
    PHYSFS_sint64 accesstime;
    PHYSFS_FileType filetype;
    int readonly;
} PHYSFS_Stat;

// Nonzero on success; fails when already initialised. The program's folder comes from Windows,
// as in PhysicsFS, so argv0 is not needed.
int PHYSFS_init(const char* argv0);
int PHYSFS_deinit(void);
int PHYSFS_isInit(void);
// The folder of the running program, in UTF-8, ending in a backslash.
const char* PHYSFS_getBaseDir(void);
// Adds a folder (relative ones are taken from the working folder at each look-up) to the
// search path; fails when it is not a folder. Only a null mount point is supported.
int PHYSFS_mount(const char* newDir, const char* mountPoint, int appendToPath);
// Names are UTF-8 and use '/'; "." and ".." parts, ':' and '\\' are refused, as in PhysicsFS.
int PHYSFS_exists(const char* fname);
int PHYSFS_stat(const char* fname, PHYSFS_Stat* stat);
PHYSFS_File* PHYSFS_openRead(const char* fname);
PHYSFS_sint64 PHYSFS_fileLength(PHYSFS_File* handle);
// Bytes read, 0 at the end, -1 on an error.
PHYSFS_sint64 PHYSFS_readBytes(PHYSFS_File* handle, void* buffer, PHYSFS_uint64 len);
int PHYSFS_close(PHYSFS_File* handle);

#ifdef __cplusplus
}
#endif
