// A folder ID no place is known for is searched for on its volume; a search
// that missed is not made again at once, but only until a folder with that
// ID is seen again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

// One location record in the catalog store's layout (host order): `nodeID`
// is at parentID/name.
std::string StoreLocationRecord(UInt32 nodeID, UInt32 parentID, const std::string& name) {
  UInt8 rec[32] = {};
  const UInt32 magic = 0x54764331;
  std::memcpy(rec, &magic, 4);
  rec[4] = 1;
  rec[5] = UInt8(name.size());
  std::memcpy(rec + 8, &nodeID, 4);
  std::memcpy(rec + 12, &parentID, 4);
  return std::string(reinterpret_cast<char*>(rec), sizeof rec) + name;
}

UInt32 ParentIDOf(const FSRef& ref, OSErr* err) {
  FSCatalogInfo info{};
  *err = FSGetCatalogInfo(&ref, kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr);
  return info.parentDirID;
}

// The folder of a reference goes where no search of its volume finds it (a
// search misses it), comes back elsewhere and is looked up there; then the
// place another process recorded for its ID turns out stale. The reference
// is still found: the folder was seen, so the miss no longer answers.
TEST(FolderSearch, AFolderSeenAgainIsFoundThoughASearchMissedItLately) {
  SandboxRoot sandbox;
  ASSERT_EQ(mkdir(sandbox.Path("/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sandbox.Path("/other").c_str(), 0755), 0);
  WriteFile(sandbox.Path("/folder/file"), "f");
  struct stat folder;
  ASSERT_EQ(lstat(sandbox.Path("/folder").c_str(), &folder), 0);
  const UInt32 folderID = UInt32(folder.st_ino);
  const FSRef file = RefOf(sandbox.Path("/folder/file"));

  // Moved outside the layer into <root>/Volumes, which a search of the
  // startup volume never enters: the search misses it.
  ASSERT_EQ(std::rename(sandbox.Path("/folder").c_str(), sandbox.Path("/Volumes/aside").c_str()), 0);
  OSErr err;
  (void)ParentIDOf(file, &err);
  ASSERT_EQ(err, fnfErr);

  // Back on the volume under another name, and looked up there.
  ASSERT_EQ(std::rename(sandbox.Path("/Volumes/aside").c_str(), sandbox.Path("/other/back").c_str()), 0);
  FSRef back = RefOf(sandbox.Path("/other/back"));
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&back, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  ASSERT_EQ(info.nodeID, folderID);

  // Another process records a place for the ID where the folder is not.
  WriteFile(sandbox.Root() + "/.talvane_catalog", StoreLocationRecord(folderID, fsRtDirID, "folder"));

  EXPECT_EQ(ParentIDOf(file, &err), folderID);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(PathOf(file), sandbox.Path("/other/back/file"));
}

// A folder that is gone stays not found, however often it is asked for.
TEST(FolderSearch, AFolderThatIsGoneStaysNotFound) {
  SandboxRoot sandbox;
  ASSERT_EQ(mkdir(sandbox.Path("/folder").c_str(), 0755), 0);
  WriteFile(sandbox.Path("/folder/file"), "f");
  const FSRef file = RefOf(sandbox.Path("/folder/file"));
  ASSERT_EQ(std::remove(sandbox.Path("/folder/file").c_str()), 0);
  ASSERT_EQ(rmdir(sandbox.Path("/folder").c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    OSErr err;
    (void)ParentIDOf(file, &err);
    EXPECT_EQ(err, fnfErr) << "asked " << i + 1 << " times";
  }
}

}  // namespace
