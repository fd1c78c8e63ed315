// The write task's end-of-run jobs and its bootable-copy clean-up steps.
//
// Everything under the destination root is reached from a descriptor of the
// root, one component at a time, never through a symbolic link; nothing
// here posts a write error (failures are logged and the run goes on).
// Write task only.
#pragma once

#include <cstddef>

#include "MPCopy.h"
#include "MacTypes.h"

// Files a bootable copy removes from the destination, below its root.
inline constexpr const char* kExtraneousFiles[] = {
    "/Library/Caches/com.apple.LaunchServices.5B.csstore",
    "/Library/Caches/com.apple.LaunchServices.LocalCache.csstore",
    "/Library/Preferences/SystemConfiguration/NetworkInterfaces.plist",
    "/System/Library/Extensions.kextcache",
    "/private/var/db/BootCache.playlist",
    "/private/var/db/NetworkInterfaces.xml",
    "/private/var/db/SystemConfiguration/com.apple.PowerManagement.xml",
    "/private/var/db/volinfo.database",
};
// Folder whose "swapfile*" files are removed.
inline constexpr const char kSwapFolder[] = "/private/var/vm";
// Folders made on the destination as they are on the source.
inline constexpr const char* kSpecialFolders[] = {"/Network", "/Volumes", "/.vol", "/private/Network",
                                                  "/private/automount"};
// The running system's dyld cache tool: the copied volume's own is never run.
inline constexpr const char kUpdateDyldProgram[] = "/usr/bin/update_dyld_shared_cache";

// Gives each folder marked kFolder2RestoreDates its counterpart's dates.
void DoSetFolderDates(MPCopyContext* ctx);
// Move mode: deletes the source folders left empty (or holding only
// ".DS_Store"), deepest first.
void DeleteEmptySourceFolders(MPCopyContext* ctx);
// Removes the extraneous files and swap files of the destination volume
// whose top folder record is `index`, and makes its special folders.
void DoDeleteExtraneousFiles(MPCopyContext* ctx, SInt32 index);
// Makes each special folder the source root has on the destination root
// (both open descriptors) with the source's owner, group and mode.
void CopySpecialFolders(int srcRootFD, int destRootFD);
// Rebuilds the dyld shared cache of the destination volume at `index` with
// the running system's tool.
void WriteTaskUpdateDyldCache(MPCopyContext* ctx, SInt32 index);
// Tells the Finder that the two top folders and the archive folders of the
// archived sides changed. Caller's thread, when the run has ended.
void NotifyTopLevelFoldersChanged(MPCopyContext* ctx);
// Registers the stand-in for the dyld cache tool, which Linux lacks (this
// platform has no such cache: it accepts and does nothing).
void RegisterEndOfRunCommandStandIns();

// Opens the folder `relPath` ("/a/b" or "a/b") below `rootFD`, component by
// component, without following any link; -1 with errno otherwise.
[[nodiscard]] int OpenFolderBelow(int rootFD, const char* relPath);
