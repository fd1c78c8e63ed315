// The process set-up a run needs, as the application's start-up makes it:
// the application's resources, the engine's strings, the conflicts folder's
// name and the values the volume ID file records.
#include "DateTimeUtils.h"
#include "EngineGlobals.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "SyncRun.h"
#include "VolumeID.h"

namespace {

constexpr SInt16 kItemNames = 670;          // 'STR#' of the engine's own item names
constexpr SInt16 kConflictsFolderItem = 1;  // its item naming the conflicts folder

}  // namespace

OSErr InitSyncRunProcess() {
  // A resource file the program opened itself stays in place.
  OSErr err = noErr;
  if (ApplicationResFile() == kResFileNotOpened) err = OpenDefaultApplicationResources();
  InitEngineGlobals();
  Str255 name{};
  GetIndString(name, kItemNames, kConflictsFolderItem);
  PStringToUniStr(name, &gConflictsFolderName);
  MachineLocation location{};
  ReadLocation(&location);
  SetVolumeIDGlobals(kVolumeIDDefaultCreator, GMTDeltaSeconds(location));
  if (err == noErr && gConflictsFolderName.length == 0) err = resNotFound;
  return err;
}
