// Alias fix-up after copying: an alias file copied byte for byte still
// points at its target on the source side. While the copy queue is built,
// DoCopyAliasFile records where each alias's target will be on the
// destination side; after the read and write tasks have stopped, the alias
// pass rewrites each copied alias record to point there and gives the copy
// back its source's modification date.
//
// Threads: DoCopyAliasFile runs on the thread that builds the queue, the
// pass on the thread that polls the copy status after both tasks stopped;
// neither runs while a task touches the list. Both change the current
// resource file and restore it before they return.
#pragma once

#include "Files.h"
#include "MacTypes.h"

struct FolderArray;
struct FileArray;
struct FolderRecord;
struct FileToCopy;
struct MPCopyContext;

// aliasTargetFlags values.
enum : SInt32 {
  kAliasTargetFileInFolder = 0,  // a file, by name inside folder targetFolderIndex
  kAliasTargetFolder = 1,        // the folder targetFolderIndex itself
  kAliasTargetRef = 2,           // an item outside the run's folders, by FSRef
};

inline constexpr OSErr kAliasNoAliasResourceErr = -2333;  // no 'alis' 0 or 'ALIS' 128

// One alias to retarget; a zero-filled block owned by the alias list.
struct AliasUpdateEntry {
  AliasUpdateEntry* next;      // next entry of the list; NULL at the end
  UTCDateTime aliasModDate;    // content modification date of the source alias file
  SInt32 aliasFolderIndex;     // FolderArray index of the destination folder of the copy
  SInt32 targetFolderIndex;    // the destination-side folder that is (1) or holds (0) the target; -1 for 2
  SInt32 aliasTargetFlags;     // kind of target (kAliasTarget*)
  const void* targetData;      // &targetName (kind 0), &targetRef (kind 2), NULL (kind 1)
  HFSUniStr255 aliasName;      // the alias file's name
  HFSUniStr255 targetName;     // kind 0: the target's name
  FSRef targetRef;             // kind 2: the target
};

// The answers of the alias error question.
enum : SInt32 {
  kAliasAnswerStop = 4,   // end the pass
  kAliasAnswerSkip = 5,   // go on with the next entry
  kAliasAnswerRetry = 6,  // try the same entry again
};

// Asks the user about a failed entry (the copy error dialog): the error,
// the destination folder and the alias name; returns one of the answers.
using AliasErrorProc = SInt32 (*)(void* refCon, OSErr err, const FSRef* folder,
                                  const HFSUniStr255* aliasName);
// Reports the number of entries done so far.
using AliasProgressProc = void (*)(void* refCon, SInt32 count);

// Resolves the source alias `fileIndex` and appends an entry to the list
// when its target has a place on the destination side (then op->opWord
// gets OP_ALIAS_FIXUP). The result is not looked at by the caller.
OSErr DoCopyAliasFile(AliasUpdateEntry** aliasUpdateList, SInt32 fileIndex, SInt32 destFolder,
                      FolderArray* folders, FileArray* files, FileToCopy* op);
// A new entry holding the names and target; kind 0 with a target name,
// else 2 with an FSRef, else 1. NULL when memory is short.
[[nodiscard]] AliasUpdateEntry* NewAliasUpdateEntry(const HFSUniStr255* aliasName,
                                                    const HFSUniStr255* targetName,
                                                    const FSRef* targetRef);
// Index of the first folder record of the given side bits whose directory ID
// and own vRefNum field equal the ones given; -1 when none.
[[nodiscard]] SInt32 FindAliasTargetFolder(FolderArray* folders, FSVolumeRefNum vRefNum,
                                           UInt32 dirID, UInt16 sideBits);
// The item at the same path below the root of volume `vRefNum` as `path`
// describes; false when the path cannot be followed.
[[nodiscard]] Boolean ResolvePathOnVolume(Handle path, FSVolumeRefNum vRefNum, FSRef* outRef);
// True when the list is not empty.
[[nodiscard]] Boolean HasAliasesToUpdate(AliasUpdateEntry* const* aliasUpdateList);
// Works the list through from its head: 0 when done, 4 when the user
// answered stop (the rest of the list stays).
[[nodiscard]] SInt32 UpdateAliasList(AliasUpdateEntry** aliasUpdateList, FolderArray* folders,
                                     AliasErrorProc askUser, AliasProgressProc progress,
                                     void* refCon);
// Retargets one copied alias; 0, -50 for an unknown kind, -2333 without an
// alias resource, else the failing step's error. A locked alias file is
// locked again on every path.
[[nodiscard]] OSErr UpdateAnAlias(AliasUpdateEntry* entry, FolderArray* folders,
                                  FolderRecord* record);
// Frees every entry of the list.
void DisposeAliasUpdateList(AliasUpdateEntry** aliasUpdateList);
