// Icon Services of the headless toolkit: icon references named by creator
// and type (the system's are creator 'macs'), found for a file or folder
// from its catalog information, plotted into the current port's display
// list as an icon entry whose text is "<creator> <type>" (with " selected"
// for the selected transform). References are counted. Main thread only.
#pragma once

#include "Files.h"
#include "FilesClassic.h"
#include "MacTypes.h"

struct OpaqueIconRef;
using IconRef = OpaqueIconRef*;
using IconAlignmentType = SInt16;
using IconTransformType = SInt16;
using IconServicesUsageFlags = UInt32;
using IconRefLookupFlags = UInt32;

constexpr SInt16 kOnSystemDisk = -32768;
constexpr OSType kSystemIconsCreator = FourCC("macs");
constexpr OSType kGenericDocumentIcon = FourCC("docu");
constexpr OSType kGenericFolderIcon = FourCC("fldr");
constexpr OSType kGenericHardDiskIcon = FourCC("hdsk");
constexpr OSType kHelpIcon = FourCC("help");
constexpr IconAlignmentType kAlignNone = 0;
constexpr IconAlignmentType kAlignAbsoluteCenter = 5;
constexpr IconTransformType kTransformNone = 0;
constexpr IconTransformType kTransformDisabled = 1;
constexpr IconTransformType kTransformSelected = 0x4000;
constexpr IconServicesUsageFlags kIconServicesNormalUsageFlag = 0;
constexpr IconRefLookupFlags kIconServicesCatalogInfoMask = kFSCatInfoNodeID | kFSCatInfoParentDirID |
                                                           kFSCatInfoVolume | kFSCatInfoNodeFlags |
                                                           kFSCatInfoFinderInfo;

// The icon of `creator`/`iconType` (any pair: the model draws it by name).
[[nodiscard]] OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef);
// The icon of a file or folder: a volume's root is 'macs' 'hdsk', a folder
// 'macs' 'fldr', a file its creator and type, or 'macs' 'docu' when both
// are zero. The label (0..7) comes from the Finder flags. The File
// Manager's error when the item cannot be read.
[[nodiscard]] OSErr GetIconRefFromFile(const FSSpec* theFile, IconRef* theIconRef, SInt16* theLabel);
[[nodiscard]] OSStatus GetIconRefFromFileInfo(const FSRef* inRef, UniCharCount inFileNameLength,
                                              const UniChar* inFileName, FSCatalogInfoBitmap inWhichInfo,
                                              const FSCatalogInfo* inCatalogInfo, IconRefLookupFlags inUsageFlags,
                                              IconRef* outIconRef, SInt16* outLabel);
OSErr AcquireIconRef(IconRef theIconRef);
OSErr ReleaseIconRef(IconRef theIconRef);
// Records the icon in `theRect` of the current port.
OSErr PlotIconRef(const Rect* theRect, IconAlignmentType align, IconTransformType transform,
                  IconServicesUsageFlags usage, IconRef theIconRef);
// The creator and type an icon reference names (for tests and drawing).
[[nodiscard]] OSErr GetIconRefOwners(IconRef theIconRef, OSType* creator, OSType* iconType);
// Icon references not yet released (for leak tests).
int CountLiveIconRefs();
