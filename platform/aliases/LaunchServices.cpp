/*
 * Describes a file or folder by a set of flags, worked out from its catalog entry, its Finder info
 * and its name. LSCopyItemInfoForRef fetches all three in one catalog call, then takes a separate
 * path for folders and for files, because the same Finder bytes have a different layout for each.
 * The name tests ignore ASCII case and supply the package and application flags of folders.
 */
#include "LaunchServices.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "MacErrors.h"
#include "TextUtils.h"

namespace {

// Folder name endings that make a folder a package.
constexpr std::string_view kPackageExtensions[] = {
    ".app",    ".bundle", ".framework", ".plugin", ".kext",  ".pkg",      ".mpkg",
    ".rtfd",   ".talvane", ".wdgt",     ".component", ".prefPane", ".saver", ".qlgenerator",
    ".mdimporter", ".scptd", ".sparsebundle",
};

// Maps ASCII letters only and ignores the locale; bytes of multi-byte UTF-8 characters pass
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size()) return false;  // ".app" alone is no package
  // The size test above keeps this subtraction from wrapping. For "Notes.APP" it is 9 - 4 = 5, and
  // the tail ".APP" matches ".app".
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (Lower(tail[i]) != Lower(suffix[i])) return false;
  }
  return true;
}

}  // namespace

bool IsPackageExtension(std::string_view name) {
  for (std::string_view ext : kPackageExtensions) {
    if (EndsWithNoCase(name, ext)) return true;
  }
  return false;
}

OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo,
                              LSItemInfoRecord* outItemInfo) {
  if (inItemRef == nullptr || outItemInfo == nullptr) return paramErr;
  // Clearing first means a later error leaves zeros, and type and creator stay 0 for folders or
  // when not requested.
  std::memset(outItemInfo, 0, sizeof *outItemInfo);
  FSCatalogInfo info;
  HFSUniStr255 name;
  if (OSErr err = FSGetCatalogInfo(inItemRef,
                                   kFSCatInfoNodeFlags | kFSCatInfoNodeID | kFSCatInfoFinderInfo |
                                       kFSCatInfoPermissions,
                                   &info, &name, nullptr, nullptr)) {
    return err;
  }
  std::string hostName;
  if (OSErr err = HFSUniStr255ToHostName(name, &hostName)) return err;
  const bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  FSPermissionInfo perms;
  // The catalog info keeps permissions as raw bytes, so they are copied into the typed struct
  // before mode is read.
  std::memcpy(&perms, info.permissions, sizeof perms);
  LSItemInfoFlags flags = 0;
  if (isFolder) {
    FolderInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    flags |= kLSItemInfoIsContainer;
    // Each volume's root folder has the fixed ID fsRtDirID, so the ID alone identifies a volume.
    if (info.nodeID == fsRtDirID) flags |= kLSItemInfoIsVolume;
    if ((finder.finderFlags & kHasBundle) || IsPackageExtension(hostName)) {
      flags |= kLSItemInfoIsPackage;
      // The bundle bit alone makes a package, but only the ".app" ending makes a folder an
      // application.
      if (EndsWithNoCase(hostName, ".app")) flags |= kLSItemInfoIsApplication;
    }
    if (finder.finderFlags & kIsInvisible) flags |= kLSItemInfoIsInvisible;
  } else {
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    flags |= kLSItemInfoIsPlainFile;
    // Symlinks and alias files keep the plain file flag, so a caller must test the more specific
    // flags too.
    if (S_ISLNK(perms.mode)) flags |= kLSItemInfoIsSymlink;
    if (finder.finderFlags & kIsAlias) flags |= kLSItemInfoIsAliasFile;
    if (finder.finderFlags & kIsInvisible) flags |= kLSItemInfoIsInvisible;
    // A single-file application is known by its file type; its name is not considered.
    if (finder.fileType == FourCC("APPL")) flags |= kLSItemInfoIsApplication;
    if (inWhichInfo & kLSRequestTypeCreator) {
      outItemInfo->filetype = finder.fileType;
      outItemInfo->creator = finder.fileCreator;
    }
  }
  // Applies to files and folders alike, in addition to the Finder's own invisible bit.
  if (!hostName.empty() && hostName[0] == '.') flags |= kLSItemInfoIsInvisible;
  outItemInfo->flags = flags;
  return noErr;
}
