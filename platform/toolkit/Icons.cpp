// Icon Services: counted icon references and their display-list entries.
#include "Icons.h"

#include <string>

#include "ToolboxInternals.h"

struct OpaqueIconRef {
  OSType creator;  // owner of the icon ('macs' for the system's)
  OSType type;     // which icon
  int uses;        // references held; freed at 0
};

namespace {

// Counts icon objects, not references: NewIconRef raises it and the release that brings `uses` to
// 0 lowers it, so AcquireIconRef leaves it alone.
int gLiveIconRefs = 0;  // main thread only

// The new object starts with one use, which belongs to the caller; ReleaseIconRef gives it back.
IconRef NewIconRef(OSType creator, OSType type) {
  ++gLiveIconRefs;
  return new OpaqueIconRef{creator, type, 1};
}

// Reads the high byte first, with shifts of 24, 16, 8 and 0, so 0x6D616373 becomes "macs".
std::string FourCharText(OSType t) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((t >> (24 - 8 * i)) & 0xFF);
  return s;
}

// The icon and label of an item from its catalog information.
OSErr IconFromCatalogInfo(FSCatalogInfoBitmap which, const FSCatalogInfo& info, IconRef* out, SInt16* label) {
  // A field of `info` counts only when its bit is set in `which`; without the node flags bit the
  // item is treated as a file.
  const bool isFolder = (which & kFSCatInfoNodeFlags) != 0 && (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  UInt16 flags = 0;
  OSType creator = kSystemIconsCreator, type = kGenericDocumentIcon;
  if (isFolder) {
    // Node ID 2 is the root directory of an HFS volume, hence the disk icon.
    type = (which & kFSCatInfoNodeID) != 0 && info.nodeID == 2 ? kGenericHardDiskIcon : kGenericFolderIcon;
    // The same finderInfo bytes hold a FolderInfo for a folder and a FileInfo for a file, so the
    // cast has to follow isFolder.
    if ((which & kFSCatInfoFinderInfo) != 0) flags = reinterpret_cast<const FolderInfo*>(info.finderInfo)->finderFlags;
  } else if ((which & kFSCatInfoFinderInfo) != 0) {
    const auto* fi = reinterpret_cast<const FileInfo*>(info.finderInfo);
    flags = fi->finderFlags;
    // One nonzero code is enough to keep the file's own pair; the generic document icon stays only
    // when both are 0.
    if (fi->fileType != 0 || fi->fileCreator != 0) {
      creator = fi->fileCreator;
      type = fi->fileType;
    }
  }
  // The label sits in bits 1 to 3 of the Finder flags: flags 0x000C give (12 >> 1) & 7 = 6.
  if (label) *label = SInt16((flags >> 1) & 7);
  *out = NewIconRef(creator, type);
  return noErr;
}

}  // namespace

OSErr GetIconRef(SInt16, OSType creator, OSType iconType, IconRef* theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  *theIconRef = NewIconRef(creator, iconType);
  return noErr;
}

// On failure the icon is null and `theLabel` is left unwritten; `theLabel` may be null.
OSErr GetIconRefFromFile(const FSSpec* theFile, IconRef* theIconRef, SInt16* theLabel) {
  if (theIconRef == nullptr || theFile == nullptr) return paramErr;
  *theIconRef = nullptr;
  FSRef ref;
  if (OSErr err = FSpMakeFSRef(theFile, &ref); err != noErr) return err;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(&ref, kIconServicesCatalogInfoMask, &info, nullptr, nullptr, nullptr); err != noErr)
    return err;
  return IconFromCatalogInfo(kIconServicesCatalogInfoMask, info, theIconRef, theLabel);
}

OSStatus GetIconRefFromFileInfo(const FSRef* inRef, UniCharCount, const UniChar*, FSCatalogInfoBitmap inWhichInfo,
                                const FSCatalogInfo* inCatalogInfo, IconRefLookupFlags, IconRef* outIconRef,
                                SInt16* outLabel) {
  if (outIconRef == nullptr) return paramErr;
  *outIconRef = nullptr;
  FSCatalogInfo info{};
  FSCatalogInfoBitmap which = inWhichInfo;
  // The caller's information is used only if it has every field of the mask; with one bit missing,
  // all of it is read afresh from `inRef`.
  if (inCatalogInfo != nullptr && (inWhichInfo & kIconServicesCatalogInfoMask) == kIconServicesCatalogInfoMask) {
    info = *inCatalogInfo;
  } else {
    // What the caller did not give is read from the item.
    if (inRef == nullptr) return paramErr;
    if (OSErr err = FSGetCatalogInfo(inRef, kIconServicesCatalogInfoMask, &info, nullptr, nullptr, nullptr); err != noErr)
      return err;
    // The read filled every field of the mask, so the caller's smaller set of bits must not hide
    // them from IconFromCatalogInfo.
    which = kIconServicesCatalogInfoMask;
  }
  return IconFromCatalogInfo(which, info, outIconRef, outLabel);
}

OSErr AcquireIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  ++theIconRef->uses;
  return noErr;
}

// The caller must hold a reference; after the last one is released the pointer is dangling.
OSErr ReleaseIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  if (--theIconRef->uses == 0) {
    --gLiveIconRefs;
    delete theIconRef;
  }
  return noErr;
}

OSErr PlotIconRef(const Rect* theRect, IconAlignmentType, IconTransformType transform, IconServicesUsageFlags,
                  IconRef theIconRef) {
  if (theRect == nullptr || theIconRef == nullptr) return paramErr;
  std::string text = FourCharText(theIconRef->creator) + " " + FourCharText(theIconRef->type);
  // Tested as a bit, so a combined transform such as 0x4001 also counts as selected.
  if ((transform & kTransformSelected) != 0) text += " selected";
  ToolboxRecordInPort(DrawOp::kIcon, *theRect, text, 0);
  return noErr;
}

// Either output may be null when the caller wants only the other.
OSErr GetIconRefOwners(IconRef theIconRef, OSType* creator, OSType* iconType) {
  if (theIconRef == nullptr) return paramErr;
  if (creator) *creator = theIconRef->creator;
  if (iconType) *iconType = theIconRef->type;
  return noErr;
}

int CountLiveIconRefs() { return gLiveIconRefs; }
