// The application's start-up of the document module's globals.
#include "AppGlobals.h"

#include <cstring>
#include <string>

#include "DateTimeUtils.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "EngineGlobals.h"
#include "Files.h"
#include "MachineRoot.h"
#include "ToolboxFiles.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "VolumeID.h"

// Start-up runs through InitAppGlobals, which fills the globals in sequence: volume-ID settings,
// document record, boot volume, engine, and last the temporary-item name from a string list.
// GetAppFileLocation works apart from it and turns the current resource file into a name, volume
// and folder. Neither returns an error, so a failed lookup shows only in the values left behind.
AppFileLocation gAppFileLocation{};
FSVolumeRefNum gBootVRefNum = 0;
HFSUniStr255 gTempItemName{};

namespace {

constexpr SInt16 kItemNames = 670;  // 'STR#' of the engine's item names; item 1 the temporary-item name

}  // namespace

void InitAppGlobals() {
  MachineLocation location{};
  ReadLocation(&location);
  SetVolumeIDGlobals(kVolumeIDDefaultCreator, GMTDeltaSeconds(location));
  InitDocumentGlobals();
  FSRef root;
  FSCatalogInfo info{};
  // If either call fails, gBootVRefNum keeps its earlier value, 0 at launch.
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(GetMachineRoot().c_str()), &root, nullptr) == noErr &&
      FSGetCatalogInfo(&root, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) == noErr)
    gBootVRefNum = info.volume;
  InitEngineGlobals();
  LoadItl2Resource();
  Str255 name{};
  GetIndString(name, kItemNames, 1);
  ZeroBytes(&gTempItemName, sizeof gTempItemName);
  PStringToUniStr(name, &gTempItemName);
}

void GetAppFileLocation() {
  // Cleared before the first early return, so a failure cannot leave an earlier call's name or
  // date behind.
  gAppFileLocation.name.length = 0;
  gAppFileLocation.volumeCreateDate = 0;
  std::string path;
  bool dataFork = false;
  if (GetResourceFilePath(CurResFile(), &path, &dataFork) != noErr) return;
  FSRef ref, parent;
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, &name, nullptr, &parent) != noErr)
    return;
  gAppFileLocation.name = name;
  gAppFileLocation.vRefNum = info.volume;
  gAppFileLocation.dirID = SInt32(info.parentDirID);
  gAppFileLocation.volumeCreateDate = GetVolumeCreationDate(info.volume);
}

void GetCurrentLongDateTime(SInt64* out) {
  // Unsigned seconds widen without a sign, so values of 2^31 and above (from 1972 on) stay
  // positive.
  UInt32 secs = 0;
  GetDateTime(&secs);
  *out = SInt64(secs);
}

void ZeroBytes(void* buffer, Size count) {
  // The sign test precedes the cast because a negative count would become a huge size_t.
  if (buffer != nullptr && count > 0) std::memset(buffer, 0, size_t(count));
}
