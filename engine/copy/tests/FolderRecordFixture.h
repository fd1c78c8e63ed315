// Folder records for tests, made from real folders in a sandbox.
#pragma once

#include <string>

#include "FolderArray.h"
#include "Files.h"
#include "MacTypes.h"
#include "TestNames.h"

// Adds a record for the folder `ref` named `name` on side `side` (1 or 2)
// with its `counterpart` index (-1 none) to `folders`: the new record's
// index, or -1 when the folder's catalog info can't be read.
inline SInt32 AddFolderRecordFor(FolderArray* folders, const FSRef& ref, const std::string& name, UInt16 side,
                                 SInt32 counterpart) {
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr)) return -1;
  FolderRecord r;
  InitFolderRecord(&r);
  HFSUniStr255 n = UniName(name);
  r.dirID = info.nodeID;
  r.vRefNum = info.volume;
  r.exists = 1;
  r.aORb = side;
  r.ref = ref;
  r.counterpart = counterpart;
  r.name = AddFolderNameToPool(folders, &n);
  return AddFolder(folders, &r);
}

// The same for the folder at host path `path`; -1 when it can't be found.
inline SInt32 AddFolderRecordAt(FolderArray* folders, const std::string& path, const std::string& name,
                                UInt16 side, SInt32 counterpart) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) return -1;
  return AddFolderRecordFor(folders, ref, name, side, counterpart);
}
