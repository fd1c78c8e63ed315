// The Scrap Manager (clipboard) and the Notification Manager recorder of the
// headless toolkit. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"

struct OpaqueScrapRef;
using ScrapRef = OpaqueScrapRef*;
using ScrapFlavorType = OSType;
using ScrapFlavorFlags = UInt32;
constexpr ScrapFlavorFlags kScrapFlavorMaskNone = 0;
constexpr OSStatus noScrapErr = -100;
constexpr OSStatus noTypeErr = -102;

OSStatus ClearCurrentScrap();
OSStatus GetCurrentScrap(ScrapRef* scrap);
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags flags, Size size,
                        const void* data);
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType type, Size* size);
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType type, Size* size, void* data);
// Flavor types on the clipboard now, in the order put.
std::vector<ScrapFlavorType> GetScrapFlavorTypes();

// Notification Manager: installed requests are recorded; nothing is shown.
struct NMRec {
  SInt16 nmMark;          // item to mark in the application menu
  Handle nmIcon;          // icon to flash, or null
  Handle nmSound;         // sound to play, or null (-1 the system sound)
  StringPtr nmStr;        // text of an alert, or null
  void* nmResp;           // response procedure, or null
  long nmRefCon;          // the caller's data
};
using NMRecPtr = NMRec*;
OSErr NMInstall(NMRecPtr request);
OSErr NMRemove(NMRecPtr request);
// Requests installed and not removed.
std::vector<NMRecPtr> GetInstalledNotifications();
