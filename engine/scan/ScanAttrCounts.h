// The counters of attribute work a scan reports before a run: labels,
// permissions, extended attributes and ACLs that differ between a
// master-side item and its counterpart when the item itself is not copied.
// They apply the queue builders' tests without queueing. Scanning thread only.
#pragma once

#include "FileArray.h"
#include "FolderArray.h"
#include "MacTypes.h"

// The document's 18 bytes of permission switches.
struct PermissionSettings {
  UInt16 flags;             // 0x1 file perms, 0x2 folder perms, 0x4 owner and group, 0x8 none
  SInt16 fileModeRule;      // 2: force the read/write bits
  UInt16 fileModeBits;      // forced file mode bits (& 0x1B6)
  UInt16 fileModeOption;    // bit 0: forced files lose their execute bits
  SInt16 folderModeRule;    // 2: force the read/write bits
  UInt16 folderModeBits;    // forced folder mode bits (& 0x1B6)
  UInt8 unused[6];          // not read here
};
static_assert(sizeof(PermissionSettings) == 18);

enum : UInt16 {
  kPermCopyFilePerms = 0x1,
  kPermCopyFolderPerms = 0x2,
  kPermCopyOwner = 0x4,
  kPermCopyNone = 0x8,
};

[[nodiscard]] UInt16 EffectiveFileMode(UInt16 mode, const PermissionSettings* perms);
[[nodiscard]] UInt16 EffectiveFolderMode(UInt16 mode, const PermissionSettings* perms);

// True when copying a master-side file's permissions (mode `mode`) onto its
// counterpart (mode `counterpartMode`) changes the counterpart's mode. With
// owners copied the set-user-ID, set-group-ID and sticky bits travel, so
// all 12 bits count; without, the copy carries none of them, so the 9
// permission bits count, and so does a special bit the counterpart has and
// the source dropped (the copy clears it).
[[nodiscard]] Boolean FileModeDiffers(UInt16 mode, UInt16 counterpartMode,
                                      const PermissionSettings* perms, Boolean ownerCheck);
// The same for folders, whose special bits always travel with the mode.
[[nodiscard]] Boolean FolderModeDiffers(UInt16 mode, UInt16 counterpartMode,
                                        const PermissionSettings* perms);

[[nodiscard]] SInt32 CountLabelsToCopy(FolderArray* folders, FileArray* files, SInt16 side);
[[nodiscard]] SInt32 CountFilePermsToCopy(FileArray* files, SInt16 side,
                                          const PermissionSettings* perms, UInt8 copyOwner,
                                          UInt8 copyLockedState, UInt32 effectiveUID);
[[nodiscard]] SInt32 CountFolderPermsToCopy(FolderArray* folders, SInt16 side,
                                            const PermissionSettings* perms, UInt8 copyOwner,
                                            UInt8 copyLockedState, UInt32 effectiveUID);
[[nodiscard]] SInt32 CountExtendedAttrsToCopy(FolderArray* folders, FileArray* files);
[[nodiscard]] SInt32 CountACLsToCopy(FolderArray* folders, FileArray* files);
