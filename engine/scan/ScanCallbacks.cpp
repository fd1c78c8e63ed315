/*
 * Routes the scan's progress counts, cancel checks and questions to one installed ScanCallbacks
 * object. The free functions forward to it, and until one is installed a built-in object answers
 * without a user. The pointer is shared by the whole process and has no lock, so installing and
 * calling belong on the scanning thread.
 */
#include "ScanCallbacks.h"

#include "FolderSearchRH.h"

namespace {

// Answers when nobody was installed: count nothing, never cancel, and stop
// at every question, since no user can be asked.
class NoUserCallbacks final : public ScanCallbacks {
 public:
  Boolean IsScanCancelled() override { return false; }
  void CountScannedFolder() override {}
  void CountScannedFile() override {}
  void CountMatchedFolder() override {}
  SInt16 AskAliasResolveError(const FSRef*, OSErr) override { return kCantFindStop; }
  SInt16 AskAliasWithinTopFolder(const FSRef*) override { return kAliasStop; }
  // True is the stopping answer here, in line with the stop codes the other questions return.
  Boolean AskFolderAlreadyScanned(const FSRef*) override { return true; }
  SInt16 HandleCantFindFolder(Boolean, SInt16, const FolderSpec*) override { return kCantFindStop; }
};

NoUserCallbacks gNoUser;
ScanCallbacks* gInstalled = &gNoUser;  // the process's answerer; scanning thread only

}  // namespace

// NULL brings back the built-in answers, so gInstalled always points to an object. The caller
// keeps ownership and must keep its object alive while installed.
void InstallScanCallbacks(ScanCallbacks* callbacks) { gInstalled = callbacks ? callbacks : &gNoUser; }

Boolean IsScanCancelled() {
  // A cancel is also recorded in gScanCancelled; a false answer does not reset that flag.
  if (!gInstalled->IsScanCancelled()) return false;
  gScanCancelled = true;
  return true;
}
void CountScannedFolder() { gInstalled->CountScannedFolder(); }
void CountScannedFile() { gInstalled->CountScannedFile(); }
void CountMatchedFolder() { gInstalled->CountMatchedFolder(); }
SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) {
  return gInstalled->AskAliasResolveError(alias, error);
}
SInt16 AskAliasWithinTopFolder(const FSRef* alias) { return gInstalled->AskAliasWithinTopFolder(alias); }
Boolean AskFolderAlreadyScanned(const FSRef* folder) {
  return gInstalled->AskFolderAlreadyScanned(folder);
}
SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) {
  return gInstalled->HandleCantFindFolder(isCopyList, listKind, entry);
}
