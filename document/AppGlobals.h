// The application's start-up of the document module's globals, the
// location of the application's own resource file, the current time as a
// long date and record clearing.
//
// Main thread only.
#pragma once

#include "MacTypes.h"

// Where the application's resource file lies (GetAppFileLocation).
struct AppFileLocation {
  HFSUniStr255 name;          // the file's name; empty when not found
  FSVolumeRefNum vRefNum;     // its volume
  SInt32 dirID;               // its folder
  UInt32 volumeCreateDate;    // its volume's creation date; 0 when not known
};
extern AppFileLocation gAppFileLocation;
// The boot volume's reference number (the volume of "/").
extern FSVolumeRefNum gBootVRefNum;
// The temporary-item name ('STR#' 670 item 1), the conflicts folder's name.
extern HFSUniStr255 gTempItemName;

// The globals of the document module: the volume-ID module's GMT offset and
// creator, the current-record machinery (InitDocumentGlobals), the boot
// volume, the engine's globals, the sorting resource and the temporary-item
// name. Once, before any window exists; needs the application's resources open.
void InitAppGlobals();
// Records the name, volume, folder and volume creation date of the current
// resource file (the application's at start-up). On failure the name is left
// empty and the volume and folder unchanged; the date is 0.
void GetAppFileLocation();
// The current local time, seconds since 1904.
void GetCurrentLongDateTime(SInt64* out);
void ZeroBytes(void* buffer, Size count);
