// The copy engine's sync-log lines: the run's header with its totals, one
// line per copied, moved, deleted or moved-aside item, the path follow-up
// line, and the item path text those lines carry with full paths. Also the
// small services the handlers share to name an item.
//
// Threads: LogCopyTotals runs on the caller's thread before the tasks start.
// The item lines run in the read and write tasks and write inside
// logRegion. Each task builds its lines' paths in its own buffer:
// itemPathText is the write task's (copied files), readItemPathText the
// read task's (deleted items), since the two tasks log at the same time.
#pragma once

#include "Files.h"
#include "MPCopy.h"
#include "MacTypes.h"

// Sync-log phrase numbers ('STR ' 2000 + N) of the item lines.
enum : SInt16 {
  kPhraseFileCopied = 12,
  kPhraseFileMoved = 13,
  kPhraseFileDeleted = 14,
  kPhraseFolderDeleted = 15,
  kPhraseMovedInConflict = 148,
  kPhraseItemPath = 149,
  kPhraseChangedKept = 154,
  kPhraseChangedSkippedAfterTries = 155,
  kPhraseChangedSkipped = 156,
};

// Writes the run's header line (gSyncHeaderLine) with the operation count as
// number 1 and the kilobytes, (bytes + 1023) / 1024, as number 2; nothing
// when the run has no header line.
void LogCopyTotals(SInt32 syncKind, SInt32 operations, UInt64 bytes);

// itemPathText := the colon path of `folder` (volume name first), which
// stays as the folder part for AppendNameToPathText.
void SetPathTextParent(MPCopyContext* ctx, const FSRef* folder);
// itemPathText := the folder part + ':' + name, as much as fits.
void AppendNameToPathText(MPCopyContext* ctx, const HFSUniStr255* name);
// readItemPathText := the path of an existing item (a volume root: its
// name); its address, or NULL when the item cannot be read. Read task.
const UniLine* MakeItemPathTextFromRef(MPCopyContext* ctx, const FSRef* item);

// Phrase 13 in move mode, else 12: date, item, size. With gLogFullPaths the
// item is the path: the caller set the folder part with SetPathTextParent.
void MPLogCopiedFile(MPCopyContext* ctx, const HFSUniStr255* name, UInt64 size,
                     UTCDateTime modDate);
// Phrase 14: date, item, size; with gLogFullPaths readItemPathText as the
// caller built it (MakeItemPathTextFromRef).
void MPLogDeletedFile(MPCopyContext* ctx, const HFSUniStr255* name, UInt64 size,
                      UTCDateTime modDate);
// Phrase 15: the folder's name, or readItemPathText with gLogFullPaths.
void MPLogDeletedFolder(MPCopyContext* ctx, const HFSUniStr255* name);
// Phrase 148: the file's name and the path of the folder it went to.
void MPLogMovedFileInConflict(MPCopyContext* ctx, const HFSUniStr255* name, const FSRef* folder);
// Phrase 149: the path of `item`.
void LogItemPathLine(const FSRef* item);
// The same inside logRegion, for the tasks.
void MPLogItemPathLine(MPCopyContext* ctx, const FSRef* item);
// One phrase with its values inside logRegion (the read task's lines of a
// source that changed while it was read).
void MPLogPhrase(MPCopyContext* ctx, SInt16 phrase, UInt64 number1, UInt64 number2,
                 const HFSUniStr255* s1, const HFSUniStr255* s2);

// The path text of an error's item: `ref` the item's folder (or the item
// itself when `name` is empty), valid when `useRef`. A new handle of a unit
// count and UTF-16 units, or NULL; *isFile tells whether the item is a file.
[[nodiscard]] Handle MakeItemPathText(Boolean useRef, const FSRef* ref, const HFSUniStr255* name,
                                      Boolean* isFile);

// The FSRef of the folder with directory ID `dirID` on volume `vRefNum`.
[[nodiscard]] OSErr MakeFolderFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, FSRef* out);
// True for the three system files whose I/O errors are ignored:
// private/tmp/slp_ipc, private/var/run/ppcconfd and private/var/run/syslog.
[[nodiscard]] Boolean CheckReadIOError(const HFSUniStr255* name, const FSRef* file);
