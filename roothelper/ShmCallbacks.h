// The scan's questions and progress in the root helper: it has no windows, so
// each question goes to the application through the shared block and waits
// for its answer, and progress is counted in the block for the application
// to show.
//
// Main thread only (the scan runs inside the command poll).
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"
#include "ScanCallbacks.h"
#include "SharedMemBlock.h"

// Question kinds (request.userInteractionRequired).
enum : UInt32 {
  kAskAliasResolveError = 1,
  kAskAliasWithinTopFolder = 2,
  kAskFolderAlreadyScanned = 3,
  kAskCantFindCopyFolder = 4,   // first flag
  kAskCantFindFolder = 5,       // neither flag
  kAskCantFindCopyFile = 6,     // both flags
  kAskCantFindFile = 7,         // second flag
};

// The answer given when a question cannot be put or nobody is left to
// answer it: stop.
inline constexpr UInt16 kShmStopAnswer = 2;

// Puts question `kind` about `item` (its path, the error code) to the
// application and waits for the answer; its low 16 bits.
[[nodiscard]] UInt16 HandleAliasWithinTopFolder(SharedMemBlock* block, UInt32 kind, const FSRef* item,
                                                SInt32 error);
// The can't-find-folder question about the list entry `entry`; always 1.
SInt16 HandleCantFindFolderRH(SharedMemBlock* block, Boolean firstFlag, Boolean secondFlag,
                              const FolderSpec* entry);
// Waits every 100 ms for request.userAnswer; clears the question kind.
// When the application dies or cancels the request meanwhile the wait ends
// with the stop answer.
[[nodiscard]] UInt32 WaitForCallbackAnswer(SharedMemBlock* block);

// The copy engine's question about an alias it could not update (the item
// `name` in folder `parent`): published as a copy error with flag 0x80 and
// copyControl 100, then the application's answer (4 stop, 5 skip, 6 retry)
// is awaited; stop when nobody is left to answer.
[[nodiscard]] SInt32 ShowAliasCopyErrorRH(SharedMemBlock* block, OSErr error, const FSRef* parent,
                                          const HFSUniStr255* name);

// The scan's callbacks through `block`.
class ShmScanCallbacks : public ScanCallbacks {
 public:
  explicit ShmScanCallbacks(SharedMemBlock* block) : block_(block) {}
  Boolean IsScanCancelled() override;
  void CountScannedFolder() override;
  void CountScannedFile() override;
  void CountMatchedFolder() override;
  SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) override;
  SInt16 AskAliasWithinTopFolder(const FSRef* alias) override;
  Boolean AskFolderAlreadyScanned(const FSRef* folder) override;
  SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) override;

 private:
  SharedMemBlock* block_;
};
