// The attribute counters.
#include "ScanAttrCounts.h"

#include "DebugLog.h"

namespace {

constexpr OSType kTypeSymLink = FourCC("slnk");
constexpr OSType kCreatorRhapsody = FourCC("rhap");

// Every side other than 1 is taken as B, so callers must pass 1 or 2.
UInt32 SideBit(SInt16 side) { return side == 1 ? kFileSideA : kFileSideB; }

// A master-side file that is not copied, with a present counterpart.
const FileRecord* AttrCounterpart(FileArray* files, const FileRecord* r, SInt16 side) {
  // The counterpart index is tested before the lookup below, since a negative one means the file
  // is unpaired. NULL tells the counters to pass over this file.
  if ((r->flags & kFileCopy) || !(r->flags & kFilePresent) || !(r->flags & SideBit(side)) ||
      r->counterpart < 0)
    return nullptr;
  const FileRecord* cp = GetFileRecord(files, r->counterpart, -331);
  return (cp->flags & kFilePresent) ? cp : nullptr;
}

UInt16 FileMode(const FileRecord* r) { return UInt16((r->flags & kFileModeMask) >> 16); }

}  // namespace

// 0x1B6 is octal 0666, the read and write bits. Without rule 2 the mode comes back whole, special
// bits included.
UInt16 EffectiveFileMode(UInt16 mode, const PermissionSettings* p) {
  if (p->fileModeRule != 2) return mode;
  // For mode 0755 and forced bits 0600, this branch clears all nine permission bits first and
  // gives 0600. The line below keeps the execute bits (0x49 is octal 0111) and gives 0711. Both
  // keep the bits above the nine.
  if (p->fileModeOption & 1) return UInt16((mode & 0xFE00) | (p->fileModeBits & 0x1B6));
  return UInt16((mode & 0xFE49) | (p->fileModeBits & 0x1B6));
}

// Returns permission bits only, so FolderModeDiffers has to add the special bits back. Execute
// bits survive forcing because a folder cannot be entered without them: 0750 with forced bits 0664
// gives 0774.
UInt16 EffectiveFolderMode(UInt16 mode, const PermissionSettings* p) {
  if (p->folderModeRule != 2) return UInt16(mode & 0x1FF);
  return UInt16((mode & 0x49) | (p->folderModeBits & 0x1B6));
}

Boolean FileModeDiffers(UInt16 mode, UInt16 counterpartMode, const PermissionSettings* perms,
                        Boolean ownerCheck) {
  UInt16 source = EffectiveFileMode(mode, perms);
  if (ownerCheck) return (source & 07777) != (counterpartMode & 07777);
  // Without owners, source 0755 against counterpart 04755 differs, as the counterpart's
  // set-user-ID bit is to be cleared. Source 04755 against 0755 does not, as that bit would not be
  // carried over.
  return (source & 0777) != (counterpartMode & 0777) ||
         (counterpartMode & 07000 & ~source) != 0;
}

Boolean FolderModeDiffers(UInt16 mode, UInt16 counterpartMode, const PermissionSettings* perms) {
  // The special bits come from the original mode, so source 01777 against counterpart 0777 counts
  // as a difference.
  UInt16 source = UInt16(EffectiveFolderMode(mode, perms) | (mode & 07000));
  return source != (counterpartMode & 07777);
}

// Returns folders and files in one sum. Any side other than 1 or 2 gives 0.
SInt32 CountLabelsToCopy(FolderArray* folders, FileArray* files, SInt16 side) {
  if (side != 1 && side != 2) return 0;
  SInt32 n = 0;
  SInt32 count = FolderHeader(folders)->count;
  for (SInt32 i = 0; i < count; ++i) {
    const FolderRecord* f = GetFolderRecord(folders, i, -332);
    if (f->counterpart < 0 || f->aORb != UInt16(side) || (f->flags1 & kFolder1Delete) ||
        !f->exists)
      continue;
    const FolderRecord* cp = GetFolderRecord(folders, f->counterpart, -332);
    // The XOR leaves the differing bits and the mask keeps those of the label, so removing a label
    // counts just like setting one.
    if (cp->exists && ((f->flags1 ^ cp->flags1) & kFolder1LabelMask)) ++n;
  }
  SInt32 fileCount = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < fileCount; ++i) {
    const FileRecord* r = GetFileRecord(files, i, -333);
    const FileRecord* cp = AttrCounterpart(files, r, side);
    if (cp && ((r->flags ^ cp->flags) & kFileLabelMask)) ++n;
  }
  return n;
}

SInt32 CountFilePermsToCopy(FileArray* files, SInt16 side, const PermissionSettings* perms,
                            UInt8 copyOwner, UInt8 copyLockedState, UInt32 effectiveUID) {
  Boolean copyPerms = false, ownerCheck = false;
  if (!(perms->flags & kPermCopyNone)) {
    copyPerms = (perms->flags & kPermCopyFilePerms) != 0;
    // Changing owners needs the superuser, hence the test for user ID 0. Owner copying also turns
    // on the mode comparison, even when kPermCopyFilePerms is off.
    if ((perms->flags & kPermCopyOwner) && copyOwner && effectiveUID == 0)
      ownerCheck = copyPerms = true;
  }
  if (!copyPerms && !copyLockedState) return 0;
  SInt32 n = 0;
  SInt32 count = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    const FileRecord* r = GetFileRecord(files, i, -334);
    const FileRecord* cp = AttrCounterpart(files, r, side);
    // Symbolic links, known by the counterpart's type and creator, are left out altogether, even
    // when only the locked state differs.
    if (!cp || (cp->fileType == kTypeSymLink && cp->creator == kCreatorRhapsody)) continue;
    Boolean changed = FileModeDiffers(FileMode(r), FileMode(cp), perms, ownerCheck) ||
                      (ownerCheck && (r->ownerID != cp->ownerID || r->groupID != cp->groupID));
    Boolean lockDiff = ((r->flags ^ cp->flags) & kFileLocked) != 0;
    // A file counts once, even if its mode, owner and locked state all differ.
    if ((copyPerms && changed) || (copyLockedState && lockDiff)) ++n;
  }
  return n;
}

SInt32 CountFolderPermsToCopy(FolderArray* folders, SInt16 side, const PermissionSettings* perms,
                              UInt8 copyOwner, UInt8 copyLockedState, UInt32 effectiveUID) {
  Boolean permsOn = !(perms->flags & kPermCopyNone) && (perms->flags & kPermCopyFolderPerms);
  Boolean ownerCheck = false;
  // As with files, owner copying needs user ID 0 and switches the mode comparison on by itself.
  if ((perms->flags & kPermCopyOwner) && copyOwner && effectiveUID == 0)
    ownerCheck = permsOn = true;
  if (!permsOn && !copyLockedState) return 0;
  SInt32 n = 0;
  SInt32 count = FolderHeader(folders)->count;
  for (SInt32 i = 0; i < count; ++i) {
    const FolderRecord* f = GetFolderRecord(folders, i, -335);
    if (f->counterpart < 0 || f->aORb != UInt16(side) || (f->flags1 & kFolder1Delete) ||
        !f->exists)
      continue;
    const FolderRecord* cp = GetFolderRecord(folders, f->counterpart, -335);
    if (!cp->exists) continue;
    // Owner and group are compared only under ownerCheck; otherwise a folder differing in nothing
    // else is not counted.
    Boolean changed = FolderModeDiffers(f->mode, cp->mode, perms) ||
                      (ownerCheck && (f->ownerID != cp->ownerID || f->groupID != cp->groupID));
    Boolean lockDiff = ((f->flags1 ^ cp->flags1) & kFolder1Locked) != 0;
    if ((permsOn && changed) || (copyLockedState && lockDiff)) ++n;
  }
  return n;
}

namespace {

// Adds to the caller's counters, which must start at zero. It takes no side, so marked records of
// both sides count.
void CountMarks(FolderArray* folders, FileArray* files, UInt8 folderBit, UInt32 fileBit,
                SInt32* folderCount, SInt32* fileCount) {
  SInt32 count = FolderHeader(folders)->count;
  for (SInt32 i = 0; i < count; ++i)
    if (GetFolderRecord(folders, i, -336)->flags1 & folderBit) *folderCount += 1;
  SInt32 files_ = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < files_; ++i)
    if (GetFileRecord(files, i, -337)->flags & fileBit) *fileCount += 1;
}

}  // namespace

// Relies on marks set beforehand and compares nothing itself. The result is the number of marked
// items, not of single attributes.
SInt32 CountExtendedAttrsToCopy(FolderArray* folders, FileArray* files) {
  SInt32 folderN = 0, fileN = 0;
  CountMarks(folders, files, kFolder1CopyEA, kFileCopyEAOnly, &folderN, &fileN);
  if (gLoggingFlags.load() & kLogFileCopyingDetails) {
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:CountExtendedAttrsToCopy: Number of folder attrs to copy = ^1.", folderN);
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:CountExtendedAttrsToCopy: Number of file attrs to copy = ^1.", fileN);
  }
  return folderN + fileN;
}

// Works like CountExtendedAttrsToCopy, but on the ACL marks; an item marked for both is counted by
// each function.
SInt32 CountACLsToCopy(FolderArray* folders, FileArray* files) {
  SInt32 folderN = 0, fileN = 0;
  CountMarks(folders, files, kFolder1CopyACL, kFileCopyACLOnly, &folderN, &fileN);
  if (gLoggingFlags.load() & kLogFileCopyingDetails) {
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:CountACLsToCopy: Number of folder ACLs to copy = ^1.", folderN);
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:CountACLsToCopy: Number of file ACLs to copy = ^1.", fileN);
  }
  return folderN + fileN;
}
