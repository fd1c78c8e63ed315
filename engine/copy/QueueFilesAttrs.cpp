// Attribute passes: permissions, extended attributes, ACLs and Finder labels
// that differ between a master-side item and its counterpart when the item
// itself is not copied. The scan's counters (ScanAttrCounts.h) apply the same tests.
#include "DebugLog.h"
#include "MacErrors.h"
#include "QueueFilesInternal.h"

using namespace queuefiles;

namespace {

// Turns attribute differences between paired items into single queue operations, without changing
// the records. Each pass walks the records by index, keeps those on the requested side that have a
// counterpart, and hands every hit through MakeOp to SaveOp. Permissions, locks and labels are
// compared here, while the extended attribute and ACL passes trust marks already set on the
// records, so those marks and the copy flags must be final before a pass starts. The first failed
// save ends the pass with its error, and nothing here takes back what was saved before it.
bool Present(const FileRecord* r) { return (r->flags & kFilePresent) != 0; }

// A master-side file that is not copied, present, with a present counterpart.
bool AttributeCandidate(FileArray* files, const FileRecord* r, SInt32 side) {
  // A file with kFileCopy is left out because the file pass queues a copy for it. The counterpart
  // index is tested last but still before the lookup below, which needs it to be zero or more.
  if ((r->flags & kFileCopy) || !Present(r) || FileSide(r) != side || r->counterpart < 0)
    return false;
  return Present(FileAt(files, r->counterpart));
}

struct FileSwitches {
  bool copyPerms = false;   // compare modes (and owners with ownerCheck)
  bool ownerCheck = false;  // compare 12 mode bits, owner and group
};

// Works out which comparisons apply, with kPermCopyNone overriding all other flags. The result
// keeps one rule: ownerCheck is never true without copyPerms. With only kPermCopyOwner set and
// copyOwner = 1, euid 0 gives both switches true, while euid 501 gives both false.
FileSwitches FilePermSwitches(const PermissionSettings* p, UInt8 copyOwner, uid_t euid) {
  FileSwitches s;
  if (p->flags & kPermCopyNone) return s;
  s.copyPerms = (p->flags & kPermCopyFilePerms) != 0;
  // Giving a file to another owner needs root, so without euid 0 an owner difference must not lead
  // to an operation.
  if ((p->flags & kPermCopyOwner) && copyOwner && euid == 0) s.ownerCheck = s.copyPerms = true;
  return s;
}

bool FileModeOrOwnerChanged(const FileRecord* r, const FileRecord* c, const PermissionSettings* p,
                            const FileSwitches& s) {
  if (FileModeDiffers(FileMode(r), FileMode(c), p, s.ownerCheck)) return true;
  // Owner and group count only under ownerCheck. Two files with equal modes and owners 501 and 0
  // are therefore unchanged for an ordinary user but changed for a root run that copies owners.
  return s.ownerCheck && (r->ownerID != c->ownerID || r->groupID != c->groupID);
}

bool LockChanged(const FileRecord* r, const FileRecord* c) {
  // The XOR keeps just the bits that differ, so the result is true when exactly one of the two
  // files is locked, whichever one it is.
  return ((r->flags ^ c->flags) & kFileLocked) != 0;
}

// A folder on `side` with an existing counterpart, itself existing and not delete-marked.
bool FolderLabelCandidate(FolderArray* folders, const FolderRecord* f, SInt32 side) {
  // The counterpart index is checked here so that the lookup in the return statement gets a valid
  // one.
  if (f->counterpart < 0 || f->aORb != side || (f->flags1 & kFolder1Delete) || !f->exists)
    return false;
  return FolderAt(folders, f->counterpart)->exists != 0;
}

// The error code is the single value passed to the log, so errorLine has to show it as ^1.
OSErr SaveOp(MPQueue* queue, FileToCopy op, const char* errorLine) {
  OSErr err = SaveFileToCopy(queue, &op);
  if (err != noErr) LogMessage(kLogClassError, errorLine, err);
  return err;
}

// The folder then file halves of the EA and ACL passes.
OSErr QueueAttrPass(MPQueue* queue, FolderArray* folders, FileArray* files, SInt32 side,
                    UInt8 folderBit, UInt32 fileMark, SInt16 folderCode, SInt16 fileCode,
                    const char* zeroLine, const char* folderError, const char* fileError) {
  SInt32 nFolders = FolderCount(folders);
  for (SInt32 i = 0; i < nFolders; ++i) {
    FolderRecord* f = FolderAt(folders, i);
    // The folder mark alone decides; unlike the file half, this does not test whether either
    // folder exists.
    if (!(f->flags1 & folderBit) || f->aORb != side || f->counterpart < 0) continue;
    const HFSUniStr255* name = GetFolderName(folders, f);
    if (name->length == 0) LogMessage(kLogClassError, zeroLine);
    // A folder is addressed by its own index i and its counterpart's index, with no second name.
    // The file operations below give the containing folder and the name for each side instead.
    OSErr err = SaveOp(queue, MakeOp(folderCode, name, i, nullptr, f->counterpart, 0), folderError);
    if (err != noErr) return err;
  }
  SInt32 nFiles = FileCount(files);
  for (SInt32 i = 0; i < nFiles; ++i) {
    FileRecord* r = FileAt(files, i);
    // The mark is tested first, and AttributeCandidate then drops marked files that are also
    // copied, or that are missing on either side.
    if (!(r->flags & fileMark) || !AttributeCandidate(files, r, side)) continue;
    FileRecord* c = FileAt(files, r->counterpart);
    OSErr err = SaveOp(queue,
                       MakeOp(fileCode, GetFileName(files, r), r->folder, GetFileName(files, c),
                              c->folder, 0),
                       fileError);
    if (err != noErr) return err;
  }
  return noErr;
}

}  // namespace

OSErr QueueCopyFilePrivs(MPQueue* queue, FileArray* files, SInt32 side,
                         const PermissionSettings* perms, UInt8 copyOwner,
                         Boolean copyLockedState, uid_t euid) {
  FileSwitches s = FilePermSwitches(perms, copyOwner, euid);
  // With no permission switch on and no lock copying there is nothing to compare, so the whole
  // walk is saved.
  if (!s.copyPerms && !copyLockedState) return noErr;
  LogMessage(kLogPermissions,
             "QueueFiles:QueueCopyFilePrivs: 'copyPerms' = ^1, 'copyLockedState' = ^2.",
             s.copyPerms, copyLockedState);
  SInt32 n = FileCount(files);
  for (SInt32 i = 0; i < n; ++i) {
    FileRecord* r = FileAt(files, i);
    if (!AttributeCandidate(files, r, side)) continue;
    FileRecord* c = FileAt(files, r->counterpart);
    // The test looks at the counterpart, the item the operation would change, so a symbolic link
    // there never gets one.
    if (IsSymlink(c)) continue;
    // Either difference leads to the same operation, and one file gets at most one of them even
    // when mode and lock both differ. The operation itself does not record which of the two it
    // was.
    bool changed = (s.copyPerms && FileModeOrOwnerChanged(r, c, perms, s)) ||
                   (copyLockedState && LockChanged(r, c));
    if (!changed) continue;
    // The flag is checked before the names are fetched, so a run without permission logging does
    // no string work for each file.
    if (gLoggingFlags.load() & kLogPermissions) {
      LogUniStrings(GetFileName(files, r), nullptr, nullptr);
      LogMessage(kLogPermissions,
                 "QueueFiles:QueueCopyFilePrivs: copying perms for '^v1', 'copyPerms' = ^1, "
                 "'copyLockedState' = ^2.",
                 s.copyPerms, copyLockedState);
    }
    OSErr err = SaveOp(queue,
                       MakeOp(COPY_FILE_PERMS, GetFileName(files, r), r->folder,
                              GetFileName(files, c), c->folder, 0),
                       "QueueFiles:QueueCopyFilePrivs: ERROR ^1 saving file perms to copy !");
    if (err != noErr) return err;
  }
  return noErr;
}

// Nothing is compared here: folders need kFolder1CopyEA and files kFileCopyEAOnly, set beforehand.
OSErr QueueCopyExtAttrs(MPQueue* queue, FolderArray* folders, FileArray* files, SInt32 side) {
  return QueueAttrPass(queue, folders, files, side, kFolder1CopyEA, kFileCopyEAOnly,
                       COPY_FOLDER_EXT_ATTRS, COPY_FILE_EXT_ATTRS,
                       "QueueFiles:QueueCopyExtAttrs: Queuing folder to copy with ZERO LENGTH NAME!",
                       "QueueFiles:QueueCopyExtAttrs: ERROR ^1 saving copy of folder ext attrs!",
                       "QueueFiles:QueueCopyExtAttrs: ERROR ^1 saving copy of file ext attrs!");
}

// Runs separately from the extended attribute pass with its own marks, so an item carrying both
// marks gets two operations, one from each pass.
OSErr QueueCopyACLs(MPQueue* queue, FolderArray* folders, FileArray* files, SInt32 side) {
  return QueueAttrPass(queue, folders, files, side, kFolder1CopyACL, kFileCopyACLOnly,
                       COPY_FOLDER_ACLS, COPY_FILE_ACLS,
                       "QueueFiles:QueueCopyACLs: Queuing folder to copy with ZERO LENGTH NAME!",
                       "QueueFiles:QueueCopyACLs: ERROR ^1 saving copy of folder ACLs!",
                       "QueueFiles:QueueCopyACLs: ERROR ^1 saving copy of file ACLs!");
}

OSErr QueueCopyLabels(MPQueue* queue, FolderArray* folders, FileArray* files, SInt32 side) {
  // FileSide returns 0 for a record on neither side, so a side of 0 would otherwise match such
  // records.
  if (side != 1 && side != 2) return noErr;
  SInt32 nFolders = FolderCount(folders);
  for (SInt32 i = 0; i < nFolders; ++i) {
    FolderRecord* f = FolderAt(folders, i);
    if (!FolderLabelCandidate(folders, f, side)) continue;
    // The mask drops the unrelated bits of flags1 after the XOR. A label set on just one of the
    // two folders also counts as a difference, so removing a label is carried over like setting
    // one.
    if (((f->flags1 ^ FolderAt(folders, f->counterpart)->flags1) & kFolder1LabelMask) == 0)
      continue;
    const HFSUniStr255* name = GetFolderName(folders, f);
    if (name->length == 0)
      LogMessage(kLogClassError,
                 "QueueFiles:QueueCopyLabels: Queuing folder to copy labels with ZERO LENGTH NAME!");
    OSErr err = SaveOp(queue, MakeOp(COPY_FOLDER_LABEL, name, i, nullptr, f->counterpart, 0),
                       "QueueFiles:QueueCopyLabels: ERROR ^1 saving copy of folder labels!");
    if (err != noErr) return err;
  }
  SInt32 nFiles = FileCount(files);
  for (SInt32 i = 0; i < nFiles; ++i) {
    FileRecord* r = FileAt(files, i);
    if (!AttributeCandidate(files, r, side)) continue;
    FileRecord* c = FileAt(files, r->counterpart);
    // The same test as for folders, but the label bits of a file lie in flags.
    if (((r->flags ^ c->flags) & kFileLabelMask) == 0) continue;
    OSErr err = SaveOp(queue,
                       MakeOp(COPY_FILE_LABEL, GetFileName(files, r), r->folder,
                              GetFileName(files, c), c->folder, 0),
                       "QueueFiles:QueueCopyLabels: ERROR ^1 saving copy of file labels!");
    if (err != noErr) return err;
  }
  return noErr;
}
