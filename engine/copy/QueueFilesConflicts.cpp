// Conflict moves: a file about to be overwritten although it changed too is
// first moved into a conflicts folder (created through the queue when missing).
#include "DebugLog.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "MacErrors.h"
#include "QueueFilesInternal.h"

using namespace queuefiles;

// Finds files marked as in conflict and queues a move of each one's counterpart into a conflicts
// folder. MoveConflictsFiles drives the walk, and QueueMoveConflictingFile first obtains the
// target folder, which is either one per side or, when the job syncs multiple items, one chosen
// for each file. An existing folder is found by walking the child chains; otherwise a folder
// record is added and its creation is queued ahead of the move. This has to happen before
// QueueCopyFiles, which clears those chains and reads the archive flag that is cleared here.
SInt32 FindConflictsFolderIn(FolderArray* folders, FileArray* files, SInt32 folder) {
  if (folder < 0) return -1;
  // No sound chain can be longer than all records together, so this bound ends the walk if the
  // links form a loop. With 3 folders and 10 files it allows 14 steps.
  SInt32 guard = FolderCount(folders) + FileCount(files) + 1;
  for (SInt32 entry = FolderAt(folders, folder)->firstChild; entry >= 0 && guard-- > 0;
       entry = NextInChain(folders, files, entry)) {
    // Files and folders share one chain, and the tag bit tells them apart. Masking it off gives
    // the folder index, so 0x40000005 stands for folder 5.
    if (!(entry & kFolderChainTag)) continue;
    SInt32 index = entry & ~kFolderChainTag;
    const HFSUniStr255* name = GetFolderName(folders, FolderAt(folders, index));
    if (EqualUniStr(name, &gConflictsFolderName, false)) return index;
  }
  return -1;
}

SInt32 SearchForConflictsFolder(FolderArray* folders, FileArray* files, SInt32 side) {
  // Folder 0 is the top of side 1, and its counterpart is the top of side 2. The result is -1 both
  // when that counterpart is invalid and when no conflicts folder is found, so a caller that must
  // know which has to check the top itself.
  SInt32 top = 0;
  if (side == 2) {
    top = FolderAt(folders, 0)->counterpart;
    if (top < 0) {
      LogMessage(kLogClassError,
                 "QueueFiles:SearchForConflictsFolder: ERROR - clone of folder at index = 0 is ^1 "
                 "- invalid!",
                 top);
      return -1;
    }
  }
  return FindConflictsFolderIn(folders, files, top);
}

// Returns the folder directly below the top that contains the given one. With parents 9 to 7, 7 to
// 3, 3 to 0 and folder 0 as the top, folder 9 climbs to 7 and then to 3, where it stops because
// the parent of 3 has no parent. A negative folder gives null and an index of -1.
FolderRecord* FindPairFolder(FolderArray* folders, SInt32 folder, SInt32* outIndex) {
  *outIndex = -1;
  if (folder < 0) return nullptr;
  SInt32 index = folder;
  // Limits the climb to the number of folders, in case the parent links form a loop.
  SInt32 guard = FolderCount(folders);
  FolderRecord* r = FolderAt(folders, index);
  // Climb to the ancestor whose parent is a top folder (a top folder is its own pair folder).
  while (r->parentIndex >= 0 && FolderAt(folders, r->parentIndex)->parentIndex >= 0 &&
         guard-- > 0) {
    index = r->parentIndex;
    r = FolderAt(folders, index);
  }
  *outIndex = index;
  return r;
}

OSErr QueueCreateConflictFolder2(QueueBuildContext* ctx, SInt32 parent, SInt32* newIndex) {
  FolderRecord* p = FolderAt(ctx->folders, parent);
  // The new folder takes its parent's side, so it lies on the same side as the files to be moved
  // into it.
  UInt32 flags = (p->aORb & kAddFolderSideMask) | kAddFolderSkip;
  *newIndex = AddNewFolder(ctx->folders, ctx->files, nullptr, &gConflictsFolderName, p->vRefNum,
                           0, static_cast<SInt16>(p->depth + 1), nullptr, parent, flags, 0);
  if (gConflictsFolderName.length == 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCreateConflictFolder2: Queuing folder to copy with ZERO LENGTH "
               "NAME!");
    return fnfErr;
  }
  // A negative index from AddNewFolder is reported as lack of memory, and no operation is queued
  // for it.
  if (*newIndex < 0) return memFullErr;
  // The operation gives the parent as source and the new record as destination, so the record must
  // exist before this point.
  FileToCopy op = MakeOp(CREATE_FOLDER, &gConflictsFolderName, parent, nullptr, *newIndex, 0);
  OSErr err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCreateConflictFolder2: ERROR ^1 saving folder to create !", err);
    return err;
  }
  if (gLoggingFlags.load() & kLogFileCopyingDetails) {
    LogUniStrings(GetFolderName(ctx->folders, FolderAt(ctx->folders, parent)), nullptr, nullptr);
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:QueueCreateConflictFolder2: Queued creation of conflict folder inside "
               "the folder '^v1', parent folder index = ^1. !",
               parent);
  }
  return noErr;
}

OSErr QueueCreateConflictFolder(QueueBuildContext* ctx, SInt32 side, SInt32* index) {
  // The caller's index works as a cache: once it is zero or more, neither the search nor the
  // creation runs again for that side.
  if (*index >= 0) return noErr;
  *index = SearchForConflictsFolder(ctx->folders, ctx->files, side);
  if (*index >= 0) return noErr;
  // The top is worked out a second time because the search above returns -1 for an invalid top as
  // well as for a missing folder.
  SInt32 top = 0;
  if (side == 2) {
    top = FolderAt(ctx->folders, 0)->counterpart;
    if (top < 0) {
      LogMessage(kLogClassError,
                 "QueueFiles:QueueCreateConflictFolder: ERROR - clone of folder at index = 0 is "
                 "^1 - invalid!",
                 top);
      return -1;
    }
  }
  return QueueCreateConflictFolder2(ctx, top, index);
}

OSErr QueueConflictFolderForPair(QueueBuildContext* ctx, SInt32 file, SInt32* index) {
  FileRecord* r = FileAt(ctx->files, file);
  SInt32 parent = r->folder;
  // Only a file whose chainFolder equals its folder uses the pair folder as parent. Otherwise the
  // conflicts folder is looked for, and if need be created, right inside the file's own folder.
  if (r->chainFolder == r->folder) (void)FindPairFolder(ctx->folders, r->folder, &parent);
  *index = FindConflictsFolderIn(ctx->folders, ctx->files, parent);
  if (*index >= 0) return noErr;
  return QueueCreateConflictFolder2(ctx, parent, index);
}

OSErr QueueMoveConflictingFile(QueueBuildContext* ctx, SInt32 file, SInt32 side,
                               SInt32* conflictsFolder) {
  OSErr err = noErr;
  // With multiple items the target depends on the file, so the index is worked out anew each time
  // and the cached value is overwritten. Without them the first index found for a side serves its
  // later files too.
  if (ctx->job->syncMultipleItems) {
    err = QueueConflictFolderForPair(ctx, file, conflictsFolder);
  } else if (*conflictsFolder < 0) {
    err = QueueCreateConflictFolder(ctx, side, conflictsFolder);
  }
  // The index becomes the destination of the move, so a negative one is turned into an error even
  // if no call failed.
  if (err == noErr && *conflictsFolder < 0) err = fnfErr;
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueMoveConflictingFile: ERROR ^1 queuing creation of Conflicts "
               "folder !",
               err);
    return err;
  }
  FileRecord* r = FileAt(ctx->files, file);
  // QueueCopyOfFile tests this flag on the file it replaces; left set, the same file would be
  // queued for the archive after its move.
  r->flags &= ~kFileArchive;  // moved aside, so not archived as well
  FileToCopy op = MakeOp(MOVE_FILE_TO_CONFLICTS, GetFileName(ctx->files, r), r->folder, nullptr,
                         *conflictsFolder, ForkBytes(r));
  // The same value that QueueCopyOfFile leaves in an operation without a sync-info entry.
  op.extra = 0xFFFFFFFFu;
  err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr) {
    LogMessage(kLogClassError, "QueueFiles:QueueMoveConflictingFile: ERROR ^1 saving file to move !",
               err);
  } else if (gLoggingFlags.load() & kLogFileCopyingDetails) {
    LogUniStrings(GetFileName(ctx->files, r), nullptr, nullptr);
    LogMessage(kLogFileCopyingDetails,
               "QueueFiles:QueueMoveConflictingFile: Queued move of conflicting file named '^v1' "
               "inside the folder at index = ^1 to a Conflict Folder at index = ^2.",
               r->folder, *conflictsFolder);
  }
  return err;
}

OSErr MoveConflictsFiles(QueueBuildContext* ctx) {
  const FileArrayHeader* h = FileHeader(ctx->files);
  // Both numbers count down the conflicts still to be met, so the walk can stop early. A kind
  // whose switch is off starts at 0 and is ignored.
  SInt32 n = h->moveEditConflicts ? h->editConflictCount : 0;
  SInt32 m = h->moveTypeConflicts ? h->typeConflictCount : 0;
  if (n == 0 && m == 0) return noErr;
  // Indexed by side, so that each side remembers its own conflicts folder; slot 0 keeps the value
  // 0 from FileSide within the array.
  SInt32 folderOfSide[3] = {-1, -1, -1};
  OSErr err = noErr;
  SInt32 count = FileCount(ctx->files);
  for (SInt32 i = 0; i < count && err == noErr && (n > 0 || m > 0); ++i) {
    FileRecord* r = FileAt(ctx->files, i);
    bool edit = n > 0 && (r->flags & kFileEditConflict);
    // A file carrying both marks is handled as an edit conflict alone, so its counterpart is moved
    // once and not twice.
    bool second = !edit && m > 0 && (r->flags & kFilePackageMember);
    if (!edit && !second) continue;
    if (r->counterpart >= 0) {
      FileRecord* c = FileAt(ctx->files, r->counterpart);
      // A counterpart that is itself to be copied is the source and will not be overwritten, so it
      // stays where it is. The conflict is still counted off below.
      if (c->flags & kFileCopy) {
        LogUniStrings(GetFileName(ctx->files, c), nullptr, nullptr);
        LogMessage(kLogClassProgress,
                   edit ? "QueueFiles:MoveConflictsFiles: Skipped move of file 'v1' to Conflicts "
                          "Folder because it the file in conflict was marked 'Master'"
                        : "QueueFiles:MoveConflictsFiles2: Skipped move of file 'v1' to Conflicts "
                          "Folder because the file in conflict was marked 'Master'.");
      } else {
        SInt32 side = FileSide(c);
        err = QueueMoveConflictingFile(ctx, r->counterpart, side, &folderOfSide[side]);
      }
    }
    r = FileAt(ctx->files, i);
    if (edit) {
      n -= 1;
      // A file with both marks uses up both counts. Starting from n = 2 and m = 1, such a file
      // leaves n = 1 and m = 0. If m was already 0 it turns negative, which the tests for m > 0
      // treat like 0.
      if (r->flags & kFilePackageMember) m -= 1;
    } else {
      m -= 1;
    }
  }
  return err;
}
