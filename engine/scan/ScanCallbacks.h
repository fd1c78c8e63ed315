// The calls through which the scan counts its progress, tests for
// cancellation and asks the user what to do. The application answers them
// with its scan window and dialogs, the root helper through the shared-memory
// block, and tests with ScriptedScanCallbacks.
//
// The process installs one ScanCallbacks object (InstallScanCallbacks) before
// it scans; the free functions below forward to it. Without one installed,
// nothing is counted, no scan is cancelled and every question is answered by
// stopping (the safe answer when nobody can be asked). Called only on the
// scanning thread.
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"

// Answers of HandleCantFindFolder.
enum : SInt16 {
  kCantFindStop = 1,       // stop the scan
  kCantFindLookAgain = 2,  // look for the item again
  kCantFindDrop = 3,       // drop the entry and go on
};
// Answers of AskAliasWithinTopFolder and AskAliasResolveError.
enum : SInt16 {
  kAliasStop = 2,          // stop the scan (AskAliasWithinTopFolder)
  kAliasSkip = 3,          // skip the alias and go on
  kAliasSkipAndStopAsking = 4,  // skip it and do not ask again during this walk
};
// List kinds of HandleCantFindFolder.
enum : SInt16 {
  kFolderListKind = 0,
  kFileListKind = 1,
};

class ScanCallbacks {
 public:
  virtual ~ScanCallbacks() = default;
  // True when the user has cancelled the scan.
  virtual Boolean IsScanCancelled() = 0;
  // A folder or a file met by the walk (or an FSEvents event handled).
  virtual void CountScannedFolder() = 0;
  virtual void CountScannedFile() = 0;
  // A folder paired or a file handled by the pairing.
  virtual void CountMatchedFolder() = 0;
  // An alias that cannot be resolved: 3 skips it, anything else stops.
  virtual SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) = 0;
  // An alias whose target lies inside the top folder: 2 stop, 3 skip, 4 skip and stop asking.
  virtual SInt16 AskAliasWithinTopFolder(const FSRef* alias) = 0;
  // A folder reached again through an alias: true stops the scan.
  virtual Boolean AskFolderAlreadyScanned(const FSRef* folder) = 0;
  // A list entry that cannot be found: 2 look again, 3 drop it, 1 stop.
  virtual SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind,
                                      const FolderSpec* entry) = 0;
};

// Makes `callbacks` the process's answerer (NULL: the default one). The
// caller keeps ownership and keeps it alive while scans run.
void InstallScanCallbacks(ScanCallbacks* callbacks);

// Also sets gScanCancelled when it answers true.
[[nodiscard]] Boolean IsScanCancelled();
void CountScannedFolder();
void CountScannedFile();
void CountMatchedFolder();
[[nodiscard]] SInt16 AskAliasResolveError(const FSRef* alias, OSErr error);
[[nodiscard]] SInt16 AskAliasWithinTopFolder(const FSRef* alias);
[[nodiscard]] Boolean AskFolderAlreadyScanned(const FSRef* folder);
[[nodiscard]] SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind,
                                          const FolderSpec* entry);
