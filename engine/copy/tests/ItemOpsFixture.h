// A sandbox with a source and a destination folder and an engine context
// loaded as the read task loads an element, for calling item handlers
// directly.
#pragma once

#include <sys/stat.h>

#include <string>

#include "ItemOps.h"
#include "MPCopyEngineFixture.h"
#include "MPCopyInternal.h"

struct ItemOpsFixture : EngineFixture {
  void SetUp() override {
    EngineFixture::SetUp();
    Init();
    ctx->folderArrayH = folders;
  }

  static FSRef RefOf(const std::string& path) {
    FSRef ref{};
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) << path;
    return ref;
  }

  // The volume the item at `path` is on.
  static FSVolumeRefNum VolOf(const std::string& path) {
    FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
    return info.volume;
  }

  static void SetLocked(const std::string& path, bool locked) {
    FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr));
    info.nodeFlags = locked ? UInt16(info.nodeFlags | kFSNodeLockedMask)
                            : UInt16(info.nodeFlags & ~kFSNodeLockedMask);
    ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info));
  }

  static bool IsLocked(const std::string& path) {
    FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr));
    return (info.nodeFlags & kFSNodeLockedMask) != 0;
  }

  static ino_t Inode(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_ino;
  }

  // Loads the element as DoThisOperation does: the item `name` in folder
  // record `folderIndex`, destination record `destIndex`.
  void Load(SInt32 folderIndex, const std::string& name, SInt32 destIndex = -1) {
    FolderRecord* f = mpcGetFolderPtr(ctx, folderIndex, -1);
    ASSERT_NE(nullptr, f);
    ctx->readFolderIndex = folderIndex;
    ctx->readFolderFSRef = f->ref;
    ctx->readFolderParentIndex = f->parentIndex;
    ctx->readFSSName = UniName(name);
    ctx->readFileDescription.destFolderIndex = destIndex;
    ctx->readState = kReadStateThisOperation;
  }

  // A folder record below `parentIndex` for the existing folder `path`.
  SInt32 AddChildRecord(const std::string& path, const std::string& name, SInt32 parentIndex) {
    const SInt32 i = AddFolderRecord(path, name);
    if (i >= 0) mpcGetFolderPtr(ctx, i, -1)->parentIndex = parentIndex;
    return i;
  }

  bool ReadErrorPosted() const { return (ctx->copyErrorFlags & kCopyErrorIsRead) != 0; }
};
