// The shared catalog store: IDs kept with names, and only a store nobody else could write is read.
#include <gtest/gtest.h>

#include <cstring>

#include "Files.h"
#include "FilesTestUtil.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"

namespace {

// One ID-assignment record in the store's layout (host order).
std::string AssignmentRecord(UInt32 nodeID, UInt64 dev, UInt64 ino) {
  UInt8 rec[32] = {};
  const UInt32 magic = 0x54764331;
  std::memcpy(rec, &magic, 4);
  rec[4] = 2;
  std::memcpy(rec + 8, &nodeID, 4);
  std::memcpy(rec + 16, &dev, 8);
  std::memcpy(rec + 24, &ino, 8);
  return std::string(reinterpret_cast<char*>(rec), sizeof rec);
}

UInt32 NodeIDOf(const std::string& path) {
  const FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr) return 0;
  return info.nodeID;
}

struct TrustCase {
  mode_t mode;     // the store file's mode
  bool honoured;   // whether its records count
};

TEST(CatalogStore, OnlyAStoreWritableByItsOwnerAloneIsRead) {
  const TrustCase cases[] = {{0644, true}, {0666, false}, {0620, false}};
  for (const TrustCase& c : cases) {
    SandboxRoot sandbox;
    const std::string file = sandbox.Path("/victim");
    WriteFile(file, "x");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    const std::string store = sandbox.Root() + "/.talvane_catalog";
    WriteFile(store, AssignmentRecord(0x00ABCDEF, st.st_dev, st.st_ino));
    chmod(store.c_str(), c.mode);
    SetMachineRoot(sandbox.Root());  // forget what was loaded
    EXPECT_EQ(NodeIDOf(file), c.honoured ? 0x00ABCDEFu : UInt32(st.st_ino)) << std::oct << c.mode;
  }
}

TEST(CatalogStore, ExchangeKeepsIDsWithNamesAcrossReloads) {
  SandboxRoot sandbox;
  WriteFile(sandbox.Path("/a"), "A");
  WriteFile(sandbox.Path("/b"), "B");
  const UInt32 idA = NodeIDOf(sandbox.Path("/a")), idB = NodeIDOf(sandbox.Path("/b"));
  FSRef a = RefOf(sandbox.Path("/a")), b = RefOf(sandbox.Path("/b"));
  ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);
  SetMachineRoot(sandbox.Root());
  EXPECT_EQ(NodeIDOf(sandbox.Path("/a")), idA);
  EXPECT_EQ(NodeIDOf(sandbox.Path("/b")), idB);
  EXPECT_EQ(ReadFile(PathOf(a)), "B");
  // A new file that reuses a freed inode number never takes an ID in use.
  ASSERT_EQ(FSDeleteObject(&b), noErr);
  WriteFile(sandbox.Path("/c"), "C");
  const UInt32 idC = NodeIDOf(sandbox.Path("/c"));
  EXPECT_NE(idC, idA);
  EXPECT_GE(idC, 16u);
}

}  // namespace
