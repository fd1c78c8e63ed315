// Bootable-copy steps: the read-task handlers that give the destination
// root the source root's owner and mode, make the top-level system folders
// the scan leaves out, bless the copied system folder and pass the two
// clean-up steps on to the write task; and their queueing.
//
// A volume reference of 0 is refused (nsvErr), never taken as the startup
// disk. Programs run with an argument vector through the platform's command
// runner, by fixed system path: never a program from the copied volume.
#pragma once

#include <string>
#include <vector>

#include "MPCopy.h"
#include "MPCopyQueue.h"
#include "MacTypes.h"

// Read states of the boot handlers.
enum : SInt32 {
  kReadStateCopyBootFolder = 8,     // COPY_BOOT_FOLDER
  kReadStateBlessOS9 = 17,          // BLESS_OS9_FOLDER (set by the dispatch)
  kReadStateBlessOSX = 18,          // BLESS_OSX_FOLDER (set by the dispatch)
  kReadStatePassDelete = 23,        // DELETE_EXTRANEOUS_FILES while it posts
  kReadStateBootDiskPerms = 24,     // COPY_BOOT_SRC_DISK_PERMS
  kReadStatePassUpdateDyld = 37,    // UPDATE_DYLD_CACHE while it posts
};

// The bless program, by its fixed system path.
inline constexpr const char kBlessProgram[] = "/usr/sbin/bless";
// Longest argument text of a bless command (program, options, path, label).
inline constexpr size_t kMaxBlessCommandText = 2048;
// The top-level folders a bootable copy makes when the source has them.
inline constexpr const char* kBootFolderNames[] = {"Volumes", "dev", ".vol", "automount"};

void DoCopyBootSrcDiskPerms(MPCopyContext* ctx);  // COPY_BOOT_SRC_DISK_PERMS
void DoCopyBootFolder(MPCopyContext* ctx);        // COPY_BOOT_FOLDER
// Appends '/' and `name` to the C string `path` (a buffer of `size` bytes).
// A name whose length byte is 255 (a conversion that did not fit) adds
// only the '/'. False when the name was not appended (that case, or no
// room: the path then stays as it was).
[[nodiscard]] Boolean AppendPStrToPath(char* path, size_t size, ConstStr255Param name);
void DoBlessSystemFolder(MPCopyContext* ctx);     // BLESS_OS9_FOLDER, BLESS_OSX_FOLDER
void DoPassDeleteCmd(MPCopyContext* ctx);         // DELETE_EXTRANEOUS_FILES
void DoPassUpdateDyldCmd(MPCopyContext* ctx);     // UPDATE_DYLD_CACHE

// The bless argument vector for the folder at `folderPath` on a volume named
// `volumeName` (UTF-8; empty: no label): Mac OS 9 form when `os9`, else the
// Mac OS X form of `sysVersionNo` (double dashes from 0x1050). The label is
// left off when the whole text would exceed kMaxBlessCommandText.
[[nodiscard]] std::vector<std::string> MakeBlessArgs(Boolean os9, SInt32 sysVersionNo,
                                                     const std::string& folderPath,
                                                     const std::string& volumeName);

// Registers the stand-in for the bless program, which Linux lacks: it
// accepts the command and does nothing (this platform's start-up does not
// read blessed folders).
void RegisterBootCommandStandIns();

// ---- queueing ----------------------------------------------------------------
// COPY_BOOT_SRC_DISK_PERMS, then COPY_BOOT_FOLDER for each boot folder the
// source root has and the destination root lacks. Nothing is queued (paramErr)
// unless both volume references are set and differ.
[[nodiscard]] OSErr QueueCopyBootFolders(MPQueue* queue, FSVolumeRefNum srcVRefNum,
                                         FSVolumeRefNum dstVRefNum, const HFSUniStr255* srcVolumeName,
                                         const HFSUniStr255* dstVolumeName);
struct FolderArray;
struct FileArray;
struct CopyJob;

// The folders to bless on the destination, found before the file pass (the
// child chains are gone after it). Names are copies: the record outlives
// the folder array's name pool moves.
struct BlessSlot {
  SInt32 present;      // 1 when the slot holds an operation
  SInt32 opWord;       // BLESS_OS9_FOLDER or BLESS_OSX_FOLDER
  HFSUniStr255 name;   // the folder's name
  SInt32 folderIndex;  // the folder's FolderArray index (destination -1)
};
struct BlessRecord {
  BlessSlot os9;  // "System Folder"
  BlessSlot osx;  // "System/Library/CoreServices"
};

// The destination top folder's index (the counterpart of folder 0 when A is
// the source, else folder 0) and the master's; -1 when there is none.
[[nodiscard]] SInt32 DestTopFolderIndex(const CopyJob* job, FolderArray* folders);
[[nodiscard]] SInt32 MasterTopFolderIndex(const CopyJob* job, FolderArray* folders);
// The first folder of the mixed child chain from `*position` whose name is
// HFS+-equal to `name`; *position is left at it, or -1.
[[nodiscard]] SInt32 FindChildFolderByName(SInt32* position, const HFSUniStr255* name,
                                           FolderArray* folders, FileArray* files);
// The subfolder of `folder` named exactly `name`, or -1.
[[nodiscard]] SInt32 FindSubfolderExact(FolderArray* folders, SInt32 folder, const HFSUniStr255* name);
// private/var/db/dyld below `top`, or -1.
[[nodiscard]] SInt32 FindDyldFolder(FolderArray* folders, SInt32 top);
// The newest content date of the folder's files (zero when none); with
// `clear`, the cache files ("dyld_shared_cache"...) lose their copy mark.
void NewestFileDate(FolderArray* folders, FileArray* files, SInt32 folder, UTCDateTime* newest,
                    Boolean clear);
// The system folders of the destination top to bless; NULL when neither is
// there. The caller frees it with DisposeBlessRecord.
[[nodiscard]] BlessRecord* SaveFoldersToBless(const CopyJob* job, FolderArray* folders, FileArray* files);
[[nodiscard]] OSErr QueueFoldersToBless(MPQueue* queue, const BlessRecord* record);
void DisposeBlessRecord(BlessRecord** record);
// Fills `op` with UPDATE_DYLD_CACHE for the destination top when the
// master's dyld folder has a newer file than the destination's (or the
// destination has none on disk); the master's cache files are never copied.
// `nameCopy` receives the top folder's name, which `op` points to.
void CheckForDyldCacheUpdate(const CopyJob* job, FolderArray* folders, FileArray* files, FileToCopy* op,
                             HFSUniStr255* nameCopy);
[[nodiscard]] OSErr QueueDyldCacheUpdate(MPQueue* queue, const FileToCopy* op);

// DELETE_EXTRANEOUS_FILES for the destination top folder (sync kind 4 only;
// 0 and nothing queued for another kind).
[[nodiscard]] OSErr QueueFileRemoval(MPQueue* queue, SInt32 syncKind, SInt32 destTopIndex,
                                     const HFSUniStr255* destTopName);
