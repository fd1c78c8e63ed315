// Files of the shared temp folder "/.talvane_tmp" (under the machine root), as
// both the application and the root helper make and open them.
//
// The folder is sticky and writable by everyone, so a name in it proves
// nothing: every file either side makes there is created with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, and every file it opens is opened
// with O_NOFOLLOW and checked with fstat (a regular file, of the expected
// owner, with one link). Only a direct child of the folder is accepted.
// Every change to the disk goes through gSysCalls.
#pragma once

#include <sys/types.h>

#include <string>

#include "MacTypes.h"

// The host path of the temp folder: MachinePath("/.talvane_tmp").
std::string TempFolderHostPath();

// The finder each program installs at start-up: makes sure the temp folder
// exists (the application's may ask for administrator rights; the root
// helper's makes it itself) and returns true when it is there.
using TempFolderFinder = bool (*)();
void SetTempFolderFinder(TempFolderFinder finder);
// Runs the installed finder; without one, true when the folder exists.
bool FindShmTempFolder();

// The name of `path` when it is a direct child of the temp folder (a host
// path "<temp folder>/<name>", name without '/', not "." or ".."); else "".
std::string TempChildName(const std::string& path);

// Creates the new file `name` in the temp folder (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600) open read/write; -1 with errno on failure (EEXIST when the name
// is taken).
int CreateTempChild(const std::string& name);

// Opens the temp-folder file at `path` with `flags` (O_RDONLY, O_RDWR, ...;
// O_NOFOLLOW is always added) and checks it: a direct child, a regular file,
// owned by `owner`, one link. -1 with errno on failure (ELOOP for a link,
// EPERM for a file of another owner or with more links, EINVAL for a path
// outside the folder, EBADF for something not a regular file).
int OpenTempChildChecked(const std::string& path, uid_t owner, int flags);

// Removes the temp-folder file at `path` (a direct child only); 0 or -1 with errno.
int UnlinkTempChild(const std::string& path);
