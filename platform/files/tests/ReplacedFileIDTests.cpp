// A file replaced by a link hands its ID to the link; the inode it leaves
// free may go to the next new object, which then needs an ID of the store's
// own. That ID must be one no object of the volume holds already.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

UInt32 NodeIDOfRef(const FSRef& ref) {
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr) return 0;
  return info.nodeID;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Makes the file `name` in `parent` through the layer, holding `content`.
OSErr MakeFile(const FSRef& parent, const std::string& dir, const std::string& name,
               const std::string& content, FSRef* ref) {
  const HFSUniStr255 u = Uni(name);
  if (OSErr err = FSCreateFileUnicode(&parent, u.length, u.unicode, 0, nullptr, ref, nullptr))
    return err;
  WriteFile(dir + "/" + name, content);
  return noErr;
}

TEST(ReplacedFileID, NewObjectOnTheFreedInodeTakesNoIDAnotherObjectHolds) {
  SandboxRoot sandbox;
  const std::string dir = sandbox.AddFolderVolume("Work") + "/B";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const FSRef dirRef = RefOf(dir);

  // What a run makes before its link: a folder and some files, each handed
  // out by reference, then the file the link is made from (the last, so its
  // neighbours' inodes are just below its own).
  std::map<std::string, FSRef> made;  // path -> reference handed out
  {
    const HFSUniStr255 u = Uni("sub");
    FSRef sub;
    ASSERT_EQ(FSCreateDirectoryUnicode(&dirRef, u.length, u.unicode, 0, nullptr, &sub, nullptr,
                                       nullptr),
              noErr);
    made[dir + "/sub"] = sub;
  }
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    ASSERT_EQ(MakeFile(dirRef, dir, name, "file " + name, &made[dir + "/" + name]), noErr);
  }
  FSRef linkRef;
  ASSERT_EQ(MakeFile(dirRef, dir, "link", "nowhere/at/all", &linkRef), noErr);
  const ino_t freed = InodeOf(dir + "/link");
  const UInt32 linkID = NodeIDOfRef(linkRef);
  ASSERT_EQ(FSMakeSymbolicLinkFromFile(&linkRef), noErr);
  ASSERT_TRUE(S_ISLNK([&] { struct stat st{}; lstat((dir + "/link").c_str(), &st); return st.st_mode; }()));
  EXPECT_EQ(NodeIDOfRef(linkRef), linkID) << "the link keeps the file's ID";

  std::map<std::string, UInt32> ids;  // path -> ID, as the layer reported it
  for (const auto& [path, ref] : made) {
    ids[path] = NodeIDOfRef(ref);
    ASSERT_NE(ids[path], 0u) << path;
  }
  ids[dir + "/link"] = linkID;

  // New files until one gets the inode the replaced file left (file systems
  // that never reuse an inode at once have no such object to test).
  std::string reused;
  for (int i = 0; i < 32 && reused.empty(); ++i) {
    const std::string name = "new" + std::to_string(i) + ".txt";
    FSRef ref;
    ASSERT_EQ(MakeFile(dirRef, dir, name, "new " + name, &ref), noErr);
    const UInt32 id = NodeIDOfRef(ref);
    ASSERT_NE(id, 0u) << name;
    for (const auto& [path, other] : ids) EXPECT_NE(id, other) << name << " took the ID of " << path;
    ids[dir + "/" + name] = id;
    made[dir + "/" + name] = ref;
    if (InodeOf(dir + "/" + name) == freed) reused = name;
  }
  if (reused.empty()) GTEST_SKIP() << "this file system did not give the freed inode again";
  EXPECT_NE(ids[dir + "/" + reused], UInt32(freed)) << "the link holds that ID";

  // Every reference handed out still names its own object, with its ID.
  for (const auto& [path, ref] : made) {
    EXPECT_EQ(PathOf(ref), path);
    EXPECT_EQ(NodeIDOfRef(ref), ids[path]) << path;
  }
  EXPECT_EQ(PathOf(linkRef), dir + "/link");
}

}  // namespace
