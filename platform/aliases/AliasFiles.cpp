// Alias files: the kIsAlias Finder flag and the 'alis' resource in the
// file's resource fork, read straight from the metadata store (the open
// resource chain is left as it is).
#include <cstring>
#include <string>
#include <vector>

#include "Aliases.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"

namespace {

// Tells whether a file is an alias and follows aliases to their target. FSIsAliasFile decides from
// the catalog and Finder flags; the resolving loop calls it on the current item, loads the alias
// record with ReadAliasResource, resolves it and repeats on the result. FSResolveAliasFile is the
// same loop with fixed mount flags.
OSErr PathOf(const FSRef* ref, std::string* path) {
  std::vector<UInt8> buf(4097);
  if (OSErr err = FSRefMakePath(ref, buf.data(), UInt32(buf.size()))) return err;
  *path = reinterpret_cast<const char*>(buf.data());
  return noErr;
}

// The alias record kept in the alias file's resource fork: 'alis' ID 0, else
// the first 'alis'. resFNotFound without a resource fork, resNotFound without
// an 'alis' resource, mapReadErr for a damaged fork.
OSErr ReadAliasResource(const FSRef* file, AliasHandle* alias) {
  std::string path;
  if (OSErr err = PathOf(file, &path)) return err;
  std::vector<UInt8> fork;
  if (OSErr err = MetaReadWholeResourceFork(path.c_str(), &fork)) return err;
  if (fork.empty()) return resFNotFound;
  ResourceFileImage image;
  if (OSErr err = ParseResourceFile(fork.data(), fork.size(), &image)) return err;
  const ResourceFileEntry* chosen = nullptr;
  for (const ResourceFileType& type : image.types) {
    if (type.type != kAliasResourceType) continue;
    for (const ResourceFileEntry& entry : type.entries) {
      // ID 0 wins wherever it stands: with IDs 5, 0, 7 the 5 is taken first and then replaced,
      // while 5, 7 gives 5.
      if (entry.id == kAliasResourceID) {
        chosen = &entry;
        break;
      }
      if (chosen == nullptr) chosen = &entry;
    }
  }
  if (chosen == nullptr) return resNotFound;
  Handle h = nullptr;
  // The data is copied into a new handle because the parsed image ends with this function. The
  // caller must dispose of it.
  if (OSErr err = PtrToHand(chosen->data.data(), &h, long(chosen->data.size()))) return err;
  *alias = reinterpret_cast<AliasHandle>(h);
  return noErr;
}

}  // namespace

OSErr FSIsAliasFile(const FSRef* fileRef, Boolean* aliasFileFlag, Boolean* folderFlag) {
  // Cleared before anything can fail, so the caller never reads stale flags after an error.
  if (aliasFileFlag != nullptr) *aliasFileFlag = false;
  if (folderFlag != nullptr) *folderFlag = false;
  if (fileRef == nullptr) return paramErr;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(fileRef, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info,
                                   nullptr, nullptr, nullptr)) {
    return err;
  }
  // A folder is answered before the Finder flags are read, so it is never reported as an alias.
  if (info.nodeFlags & kFSNodeIsDirectoryMask) {
    if (folderFlag != nullptr) *folderFlag = true;
    return noErr;
  }
  FileInfo finder;
  std::memcpy(&finder, info.finderInfo, sizeof finder);
  if (aliasFileFlag != nullptr) *aliasFileFlag = (finder.finderFlags & kIsAlias) != 0;
  return noErr;
}

OSErr FSResolveAliasFileWithMountFlags(FSRef* theRef, Boolean resolveAliasChains,
                                       Boolean* targetIsFolder, Boolean* wasAliased,
                                       unsigned long mountFlags) {
  if (targetIsFolder != nullptr) *targetIsFolder = false;
  if (wasAliased != nullptr) *wasAliased = false;
  if (theRef == nullptr) return paramErr;
  // The walk uses a copy, and theRef changes only on success.
  FSRef current = *theRef;
  bool aliased = false;
  for (int followed = 0;; ++followed) {
    Boolean isAlias = false, isFolder = false;
    if (OSErr err = FSIsAliasFile(&current, &isAlias, &isFolder)) return err;
    // For alias A to alias B to file C, chains on ends at C; chains off stops at B, with
    // wasAliased true.
    if (!isAlias || (aliased && !resolveAliasChains)) {
      *theRef = current;
      if (targetIsFolder != nullptr) *targetIsFolder = isFolder;
      if (wasAliased != nullptr) *wasAliased = aliased;
      return noErr;
    }
    // Ends aliases that lead back to each other, which would otherwise loop forever.
    if (followed >= kMaxAliasChainLength) return fnfErr;
    AliasHandle alias = nullptr;
    if (OSErr err = ReadAliasResource(&current, &alias)) return err;
    FSRef target;
    Boolean changed = false;
    const OSErr err = FSResolveAliasWithMountFlags(&current, alias, &target, &changed, mountFlags);
    // Disposed of before the error check, so a failed resolve doesn't leak the record.
    DisposeHandle(reinterpret_cast<Handle>(alias));
    if (err != noErr) return err;
    current = target;
    aliased = true;
  }
}

OSErr FSResolveAliasFile(FSRef* theRef, Boolean resolveAliasChains, Boolean* targetIsFolder,
                         Boolean* wasAliased) {
  return FSResolveAliasFileWithMountFlags(theRef, resolveAliasChains, targetIsFolder, wasAliased,
                                          kResolveAliasFileNoUI);
}
