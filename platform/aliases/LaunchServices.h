// Launch Services, as far as the engine asks it: what kind of item an FSRef
// names, above all whether a folder is a package (shown and copied as one
// item).
//
// A folder is a package when its Finder flags carry kHasBundle or its name
// ends in one of the package extensions (IsPackageExtension; compared without
// regard to case). Only the flags are answered; the type and creator are
// filled in on request, the extension, icon and kind are never given.
// All calls may be made from any thread.
#pragma once

#include <string_view>

#include "CFBase.h"
#include "Files.h"
#include "MacTypes.h"

using LSRequestedInfo = UInt32;
using LSItemInfoFlags = UInt32;
using LSKinds = UInt32;

enum : LSRequestedInfo {
  kLSRequestExtension = 0x00000001,
  kLSRequestTypeCreator = 0x00000002,
  kLSRequestBasicFlagsOnly = 0x00000004,
  kLSRequestAppTypeFlags = 0x00000008,
  kLSRequestAllFlags = 0x00000010,
  kLSRequestIconAndKind = 0x00000020,
  kLSRequestExtensionFlagsOnly = 0x00000040,
  kLSRequestAllInfo = 0xFFFFFFFF,
};

enum : LSItemInfoFlags {
  kLSItemInfoIsPlainFile = 0x00000001,
  kLSItemInfoIsPackage = 0x00000002,
  kLSItemInfoIsApplication = 0x00000004,
  kLSItemInfoIsContainer = 0x00000008,
  kLSItemInfoIsAliasFile = 0x00000010,
  kLSItemInfoIsSymlink = 0x00000020,
  kLSItemInfoIsInvisible = 0x00000040,
  kLSItemInfoIsVolume = 0x00001000,
};

// What LSCopyItemInfoForRef answers.
struct LSItemInfoRecord {
  LSItemInfoFlags flags;   // kLSItemInfo* bits
  OSType filetype;         // file type, with kLSRequestTypeCreator (0 for folders)
  OSType creator;          // file creator, with kLSRequestTypeCreator (0 for folders)
  CFStringRef extension;   // always NULL here
  CFStringRef iconFileName;// always NULL here
  LSKinds kindID;          // always 0 here
};

// True when `name` (UTF-8, the leaf name) ends in a package extension
// (".app", ".bundle", ".framework", ...), case ignored. The one list of them.
[[nodiscard]] bool IsPackageExtension(std::string_view name);

// Fills *outItemInfo for the item. Errors are the File Manager's.
[[nodiscard]] OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo,
                                            LSItemInfoRecord* outItemInfo);
