// The shared catalog store: IDs kept with names, only a store nobody else
// could write is read, looking writes nothing, and the store stays bounded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "Files.h"
#include "FilesClassic.h"
#include "FilesInternal.h"
#include "FilesTestUtil.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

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

// The one look at the store that tells a found object's ID and whether the
// store gave it a wanted ID says what the two looks it stands for say: for
// the root, a file whose ID is its inode, and two files whose IDs an
// exchange swapped.
TEST(CatalogStore, OneLookTellsAnObjectsIDAndAssignmentAsTwoDo) {
  SandboxRoot sandbox;
  WriteFile(sandbox.Path("/a"), "A");
  WriteFile(sandbox.Path("/b"), "B");
  WriteFile(sandbox.Path("/c"), "C");
  FSRef a = RefOf(sandbox.Path("/a")), b = RefOf(sandbox.Path("/b"));
  ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);
  const auto vol = FindVolume(kStartupVRefNum);
  ASSERT_TRUE(vol);
  std::vector<struct stat> objects;
  for (const char* path : {"", "/a", "/b", "/c"}) {
    struct stat st {};
    ASSERT_EQ(0, lstat(sandbox.Path(path).c_str(), &st)) << path;
    objects.push_back(st);
  }
  std::vector<UInt32> ids{fsRtDirID};
  for (size_t i = 1; i < objects.size(); ++i)
    ids.push_back(NodeIDFor(*vol, objects[i].st_dev, objects[i].st_ino));
  EXPECT_NE(ids[1], UInt32(objects[1].st_ino));  // the exchange swapped them
  for (const struct stat& st : objects) {
    for (const UInt32 wanted : ids) {
      UInt32 id = 0;
      bool assigned = false;
      ASSERT_TRUE(StoredIDOf(*vol, st.st_dev, st.st_ino, wanted, &id, &assigned));
      dev_t dev = 0;
      ino_t ino = 0;
      const bool twoSay = AssignedObjectForID(*vol, wanted, &dev, &ino) && dev == st.st_dev &&
                          ino == st.st_ino;
      EXPECT_EQ(NodeIDFor(*vol, st.st_dev, st.st_ino), id) << st.st_ino << " " << wanted;
      EXPECT_EQ(twoSay, assigned) << st.st_ino << " " << wanted;
    }
  }
}

TEST(CatalogStore, AnAssignedIDIsNeverTakenFromTheInodeNumbers) {
  // An exchange records IDs that are inode numbers; an ID assigned later must
  // still come from the top of the range, never from a neighbour's inode.
  SandboxRoot sandbox;
  std::vector<std::string> paths;
  for (const char* n : {"/n0", "/a", "/b", "/n1", "/victim"}) {
    paths.push_back(sandbox.Path(n));
    WriteFile(paths.back(), n);
  }
  std::vector<UInt32> ids;
  for (const std::string& p : paths) ids.push_back(NodeIDOf(p));
  FSRef a = RefOf(paths[1]), b = RefOf(paths[2]);
  ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);
  // Another object recorded under the victim's inode number: it needs an ID.
  struct stat st;
  ASSERT_EQ(lstat(paths[4].c_str(), &st), 0);
  std::ofstream(sandbox.Root() + "/.talvane_catalog", std::ios::binary | std::ios::app)
      << AssignmentRecord(UInt32(st.st_ino), st.st_dev, 1);
  SetMachineRoot(sandbox.Root());
  const UInt32 victimID = NodeIDOf(paths[4]);
  EXPECT_GE(victimID, 0x80000000u);
  for (size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_EQ(NodeIDOf(paths[i]), ids[i]) << paths[i];
  SetMachineRoot(sandbox.Root());
  EXPECT_EQ(NodeIDOf(paths[4]), victimID);
}

// ---- looking writes nothing; what is written stays bounded ---------------------

constexpr off_t kRewriteAt = 64 * 1024;  // the store's size at which dead records are looked for

// Size of the store file in a volume root, -1 when there is none.
off_t StoreSize(const std::string& volumeRoot) {
  struct stat st;
  return lstat((volumeRoot + "/.talvane_catalog").c_str(), &st) == 0 ? st.st_size : -1;
}

OSErr Rename(FSRef* ref, const std::string& name) {
  const HFSUniStr255 u = Uni(name);
  return FSRenameUnicode(ref, u.length, u.unicode, 0, ref);
}

// Every item below `folder` with its reference, walked as a scan walks:
// iteration with references and IDs, then each folder's own items.
void Walk(const FSRef& folder, std::vector<std::pair<FSRef, UInt32>>* out) {
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);
  std::vector<FSRef> refs(64);
  std::vector<FSCatalogInfo> infos(64);
  ItemCount n = 0;
  const OSErr err = FSGetCatalogInfoBulk(it, 64, &n, nullptr, kFSCatInfoNodeID | kFSCatInfoNodeFlags,
                                         infos.data(), refs.data(), nullptr, nullptr);
  (void)FSCloseIterator(it);
  ASSERT_TRUE(err == noErr || err == errFSNoMoreItems) << err;
  for (ItemCount i = 0; i < n; ++i) {
    out->emplace_back(refs[i], infos[i].nodeID);
    if (infos[i].nodeFlags & kFSNodeIsDirectoryMask) Walk(refs[i], out);
  }
}

struct ReadCase {
  const char* what;
  bool onFolderVolume;  // else on the startup volume, in the home folder
};

TEST(CatalogStore, LookingAtAVolumeWritesNothingThere) {
  // A scan's walk, catalog information, paths and lookups by ID; then another
  // process (the layer's memory forgotten) finds every item again by its
  // reference, the deep folders by a search since nothing was recorded.
  const ReadCase cases[] = {{"folder volume", true}, {"startup volume", false}};
  for (const ReadCase& c : cases) {
    SandboxRoot sandbox;
    const std::string volume = c.onFolderVolume ? sandbox.AddFolderVolume("Data") : sandbox.Root();
    const std::string top = (c.onFolderVolume ? volume : sandbox.Home()) + "/Top";
    for (const char* d : {"", "/a", "/a/b", "/a/b/c", "/x", "/x/y"})
      ASSERT_EQ(mkdir((top + d).c_str(), 0755), 0);
    WriteFile(top + "/a/b/c/deep.txt", "deep");
    WriteFile(top + "/x/y/other.txt", "other");
    std::vector<std::pair<FSRef, UInt32>> items;
    Walk(RefOf(top), &items);
    ASSERT_EQ(items.size(), 7u) << c.what;
    std::vector<std::string> paths;
    for (const auto& [ref, id] : items) {
      paths.push_back(PathOf(ref));
      EXPECT_EQ(NodeIDOf(paths.back()), id) << paths.back();
    }
    FSRef child;
    EXPECT_EQ(Child(RefOf(top + "/a/b"), "c", &child), noErr);
    SetMachineRoot(sandbox.Root());  // another process
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(PathOf(items[i].first), paths[i]) << c.what;
      FSCatalogInfo info{};
      EXPECT_EQ(FSGetCatalogInfo(&items[i].first, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
      EXPECT_EQ(info.nodeID, items[i].second) << paths[i];
    }
    EXPECT_EQ(StoreSize(volume), -1) << c.what;
    EXPECT_EQ(StoreSize(sandbox.Root()), -1) << c.what;
  }
}

// The folder with this ID on a volume, by a classic lookup: its path, or the error.
OSErr FolderByID(FSVolumeRefNum vRefNum, UInt32 id, std::string* path) {
  const unsigned char noName[1] = {0};
  FSSpec spec;
  if (OSErr err = FSMakeFSSpec(vRefNum, SInt32(id), noName, &spec)) return err;
  FSRef ref;
  if (OSErr err = FSpMakeFSRef(&spec, &ref)) return err;
  *path = PathOf(ref);
  return noErr;
}

TEST(CatalogStore, AFolderIsSearchedForOnItsOwnVolumeOnly) {
  // A folder of <root>/Volumes has an inode of the startup volume's file
  // system, but it is no folder of the startup volume.
  SandboxRoot sandbox;
  const std::string inner = sandbox.AddFolderVolume("Inner") + "/sub";
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  const FSRef ref = RefOf(inner);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  ASSERT_GE(info.nodeID, 16u);
  SetMachineRoot(sandbox.Root());
  std::string path;
  EXPECT_EQ(FolderByID(-100, info.nodeID, &path), dirNFErr);
  ASSERT_EQ(FolderByID(info.volume, info.nodeID, &path), noErr);
  EXPECT_EQ(path, inner);
  EXPECT_EQ(StoreSize(sandbox.Root()), -1);
  EXPECT_EQ(StoreSize(sandbox.Path("/Volumes/Inner")), -1);
}

// What a churn of changes made through the layer leaves behind.
struct ChurnCase {
  const char* what;
  int cycles;
  void (*cycle)(SandboxRoot& sandbox, int i);
};

// Folder names of 201 bytes: each place recorded is large, so that a few
// hundred renames fill a store as far as many more short ones would.
std::string LongName(int which) { return std::string(200, 'f') + char('0' + which); }

// Folder F0 renamed to F1 and back: each rename supersedes the last place.
void RenameFolder(SandboxRoot& sandbox, int i) {
  FSRef ref = RefOf(sandbox.Path("/" + LongName(i % 2)));
  ASSERT_EQ(Rename(&ref, LongName(1 - i % 2)), noErr);
}

// A file replaced the way the copy engine replaces one: a new file exchanged
// with it, then the old contents deleted.
void ReplaceFile(SandboxRoot& sandbox, int i) {
  FSRef target = RefOf(sandbox.Path("/target")), root = RefOf(sandbox.Root()), temp;
  const HFSUniStr255 name = Uni("temp");
  ASSERT_EQ(FSCreateFileUnicode(&root, name.length, name.unicode, kFSCatInfoNone, nullptr, &temp, nullptr), noErr);
  ASSERT_EQ(FSExchangeObjects(&temp, &target), noErr);
  ASSERT_EQ(FSDeleteObject(&temp), noErr);
}

// A folder renamed through the layer, then deleted by another program.
void RenameThenDeleteOutside(SandboxRoot& sandbox, int i) {
  const std::string made = sandbox.Path("/made" + std::to_string(i));
  ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
  FSRef ref = RefOf(made);
  const std::string gone = LongName(2) + std::to_string(i);
  ASSERT_EQ(Rename(&ref, gone), noErr);
  ASSERT_EQ(rmdir(sandbox.Path("/" + gone).c_str()), 0);
}

TEST(CatalogStore, DeadRecordsAreDroppedSoTheStoreStaysBounded) {
  // Each writes at least twice what the store may hold. Even counts: F0
  // ends where it began.
  const ChurnCase cases[] = {
      {"renamed folder", 600, RenameFolder},
      {"replaced file", 1600, ReplaceFile},
      {"renamed folder deleted outside", 600, RenameThenDeleteOutside},
  };
  for (const ChurnCase& c : cases) {
    SandboxRoot sandbox;
    const std::string folderPath = sandbox.Path("/" + LongName(0));
    ASSERT_EQ(mkdir(folderPath.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folderPath + "/inside").c_str(), 0755), 0);
    WriteFile(sandbox.Path("/target"), "first");
    const FSRef folder = RefOf(folderPath), inside = RefOf(folderPath + "/inside");
    const FSRef target = RefOf(sandbox.Path("/target"));
    const UInt32 folderID = NodeIDOf(folderPath), targetID = NodeIDOf(sandbox.Path("/target"));
    off_t peak = 0;
    for (int i = 0; i < c.cycles; ++i) {
      ASSERT_NO_FATAL_FAILURE(c.cycle(sandbox, i)) << c.what << " " << i;
      peak = std::max(peak, StoreSize(sandbox.Root()));
    }
    EXPECT_GT(peak, 0) << c.what;
    EXPECT_LT(peak, kRewriteAt + 4096) << c.what;
    // What is live survived every rewrite, here and in another process.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(PathOf(folder), folderPath) << c.what;
      EXPECT_EQ(PathOf(inside), folderPath + "/inside") << c.what;
      EXPECT_EQ(NodeIDOf(folderPath), folderID) << c.what;
      EXPECT_EQ(PathOf(target), sandbox.Path("/target")) << c.what;
      EXPECT_EQ(NodeIDOf(sandbox.Path("/target")), targetID) << c.what;
      SetMachineRoot(sandbox.Root());
    }
    EXPECT_FALSE(Exists(sandbox.Path("/.talvane_catalog.new")));
  }
}

// Renames folder F0 to F1 and back until the store is one rename short of
// being looked at for dead records; the next rename crosses.
void FillToTheRewrite(SandboxRoot& sandbox, FSRef* folder, int* renames) {
  const off_t record = off_t(32 + LongName(0).size());
  while (StoreSize(sandbox.Root()) + 2 * record < kRewriteAt) {
    ASSERT_EQ(Rename(folder, LongName(1 - *renames % 2)), noErr);
    ++*renames;
  }
  while (StoreSize(sandbox.Root()) + record < kRewriteAt) {
    ASSERT_EQ(Rename(folder, LongName(1 - *renames % 2)), noErr);
    ++*renames;
  }
}

struct FaultCase {
  const char* call;  // the call that fails during the rewrite
  int nth;           // which use of it (the rename itself comes first)
};

TEST(CatalogStore, ARewriteThatFailsLeavesTheStoreWhole) {
  const FaultCase cases[] = {{"write", 2}, {"fsync", 1}, {"renameat2", 2}};
  for (const FaultCase& c : cases) {
    SandboxRoot sandbox;
    ASSERT_EQ(mkdir(sandbox.Path("/" + LongName(0)).c_str(), 0755), 0);
    WriteFile(sandbox.Path("/a"), "A");
    WriteFile(sandbox.Path("/b"), "B");
    const UInt32 idA = NodeIDOf(sandbox.Path("/a")), idB = NodeIDOf(sandbox.Path("/b"));
    FSRef a = RefOf(sandbox.Path("/a")), b = RefOf(sandbox.Path("/b"));
    ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);  // two assignments to keep
    FSRef folder = RefOf(sandbox.Path("/" + LongName(0)));
    int renames = 0;
    ASSERT_NO_FATAL_FAILURE(FillToTheRewrite(sandbox, &folder, &renames));
    const off_t before = StoreSize(sandbox.Root());
    {
      ScopedSysCallFault fault(c.call, ENOSPC, c.nth, false);
      ASSERT_EQ(Rename(&folder, LongName(1 - renames % 2)), noErr) << c.call;
      ++renames;
      EXPECT_EQ(fault.Calls(), c.nth) << c.call;
    }
    EXPECT_GT(StoreSize(sandbox.Root()), before) << c.call;  // the record went in; no rewrite
    EXPECT_FALSE(Exists(sandbox.Path("/.talvane_catalog.new"))) << c.call;
    const std::string folderNow = sandbox.Path("/" + LongName(renames % 2));
    SetMachineRoot(sandbox.Root());
    EXPECT_EQ(NodeIDOf(sandbox.Path("/a")), idA) << c.call;
    EXPECT_EQ(NodeIDOf(sandbox.Path("/b")), idB) << c.call;
    EXPECT_EQ(PathOf(folder), folderNow) << c.call;
    // The next record the store takes brings the rewrite.
    ASSERT_EQ(Rename(&folder, LongName(1 - renames % 2)), noErr);
    ++renames;
    EXPECT_LT(StoreSize(sandbox.Root()), 1024) << c.call;
    SetMachineRoot(sandbox.Root());
    EXPECT_EQ(NodeIDOf(sandbox.Path("/a")), idA) << c.call;
    EXPECT_EQ(NodeIDOf(sandbox.Path("/b")), idB) << c.call;
    EXPECT_EQ(PathOf(folder), sandbox.Path("/" + LongName(renames % 2))) << c.call;
  }
}

// An ID handed out while the store could take no record (a full disk),
// its object deleted meanwhile: once the store takes records again and is
// rewritten, no other object gets that ID, here or in another process.
TEST(CatalogStore, AnIDHandedOutWhileTheStoreWasFullIsNeverHandedOutAgain) {
  SandboxRoot sandbox;
  ASSERT_EQ(mkdir(sandbox.Path("/" + LongName(0)).c_str(), 0755), 0);
  // Objects recorded under the victims' inode numbers: each victim needs an
  // assigned ID.
  std::vector<std::string> victims;
  std::string records;
  for (const char* n : {"/v1", "/v2", "/v3"}) {
    victims.push_back(sandbox.Path(n));
    WriteFile(victims.back(), n);
    struct stat st;
    ASSERT_EQ(lstat(victims.back().c_str(), &st), 0);
    records += AssignmentRecord(UInt32(st.st_ino), st.st_dev, victims.size());
  }
  WriteFile(sandbox.Root() + "/.talvane_catalog", records);
  chmod((sandbox.Root() + "/.talvane_catalog").c_str(), 0644);
  SetMachineRoot(sandbox.Root());
  FSRef folder = RefOf(sandbox.Path("/" + LongName(0)));
  UInt32 firstID = 0;
  {
    ScopedSysCallFault fault("write", ENOSPC, 1, true);
    firstID = NodeIDOf(victims[0]);
    FSRef victim = RefOf(victims[0]);
    ASSERT_EQ(FSDeleteObject(&victim), noErr);
    EXPECT_GT(fault.Calls(), 0);
  }
  EXPECT_GE(firstID, 0x80000000u);
  // Space again: the store is filled up to its rewrite and crosses it.
  int renames = 0;
  ASSERT_NO_FATAL_FAILURE(FillToTheRewrite(sandbox, &folder, &renames));
  ASSERT_EQ(Rename(&folder, LongName(1 - renames % 2)), noErr);
  EXPECT_LT(StoreSize(sandbox.Root()), 1024);  // rewritten
  const UInt32 secondID = NodeIDOf(victims[1]);
  EXPECT_GE(secondID, 0x80000000u);
  EXPECT_NE(secondID, firstID);
  SetMachineRoot(sandbox.Root());  // as another process reads the store
  const UInt32 thirdID = NodeIDOf(victims[2]);
  EXPECT_NE(thirdID, firstID);
  EXPECT_NE(thirdID, secondID);
}

// The store's records of `kind` for nodeID and (dev, ino).
int CountRecords(const std::string& store, UInt8 kind, UInt32 nodeID, UInt64 dev, UInt64 ino) {
  const std::string bytes = ReadFile(store);
  int n = 0;
  for (size_t pos = 0; pos + 32 <= bytes.size(); pos += 32 + UInt8(bytes[pos + 5])) {
    UInt32 id;
    UInt64 d, i;
    std::memcpy(&id, bytes.data() + pos + 8, 4);
    std::memcpy(&d, bytes.data() + pos + 16, 8);
    std::memcpy(&i, bytes.data() + pos + 24, 8);
    n += UInt8(bytes[pos + 4]) == kind && id == nodeID && d == dev && i == ino;
  }
  return n;
}

// What the layer changed while the store could take no record reaches the
// store with the next record it takes: an ID assigned then, and the release
// of an object deleted then, so that other processes and a rewrite of the
// store know them.
TEST(CatalogStore, WhatTheStoreCouldNotTakeIsWrittenWhenItTakesRecordsAgain) {
  SandboxRoot sandbox;
  ASSERT_EQ(mkdir(sandbox.Path("/" + LongName(0)).c_str(), 0755), 0);
  const std::string store = sandbox.Root() + "/.talvane_catalog";
  struct stat kept, gone;
  WriteFile(sandbox.Path("/kept"), "k");
  WriteFile(sandbox.Path("/gone"), "g");
  ASSERT_EQ(lstat(sandbox.Path("/kept").c_str(), &kept), 0);
  ASSERT_EQ(lstat(sandbox.Path("/gone").c_str(), &gone), 0);
  WriteFile(store, AssignmentRecord(UInt32(kept.st_ino), kept.st_dev, 1) +
                       AssignmentRecord(UInt32(gone.st_ino), gone.st_dev, 2));
  SetMachineRoot(sandbox.Root());
  const UInt32 goneID = NodeIDOf(sandbox.Path("/gone"));  // assigned and written now
  ASSERT_EQ(CountRecords(store, 2, goneID, gone.st_dev, gone.st_ino), 1);
  UInt32 keptID = 0;
  {
    ScopedSysCallFault fault("write", ENOSPC, 1, true);
    keptID = NodeIDOf(sandbox.Path("/kept"));
    FSRef ref = RefOf(sandbox.Path("/gone"));
    ASSERT_EQ(FSDeleteObject(&ref), noErr);
  }
  EXPECT_EQ(CountRecords(store, 2, keptID, kept.st_dev, kept.st_ino), 0);
  EXPECT_EQ(CountRecords(store, 3, goneID, gone.st_dev, gone.st_ino), 0);
  FSRef folder = RefOf(sandbox.Path("/" + LongName(0)));
  ASSERT_EQ(Rename(&folder, LongName(1)), noErr);
  EXPECT_EQ(CountRecords(store, 2, keptID, kept.st_dev, kept.st_ino), 1);
  EXPECT_EQ(CountRecords(store, 3, goneID, gone.st_dev, gone.st_ino), 1);
  SetMachineRoot(sandbox.Root());
  EXPECT_EQ(NodeIDOf(sandbox.Path("/kept")), keptID);
}

// A place the store holds for an ID whose object was deleted outside the
// layer, the inode number (and so the ID) since reused by a folder made
// elsewhere: that folder, and what is in it, are still found.
TEST(CatalogStore, AFolderWhoseIDHasAStalePlaceIsStillFound) {
  SandboxRoot sandbox;
  ASSERT_EQ(mkdir(sandbox.Path("/other").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sandbox.Path("/folder").c_str(), 0755), 0);
  WriteFile(sandbox.Path("/folder/file"), "f");
  struct stat other, folder;
  ASSERT_EQ(lstat(sandbox.Path("/other").c_str(), &other), 0);
  ASSERT_EQ(lstat(sandbox.Path("/folder").c_str(), &folder), 0);
  const FSRef file = RefOf(sandbox.Path("/folder/file"));  // made before the place is read
  // The layer once moved a file to other/both.txt; that file was deleted
  // outside it and its inode number went to the folder.
  const std::string name = "both.txt";
  UInt8 rec[32] = {};
  const UInt32 magic = 0x54764331, nodeID = UInt32(folder.st_ino), parentID = UInt32(other.st_ino);
  std::memcpy(rec, &magic, 4);
  rec[4] = 1;
  rec[5] = UInt8(name.size());
  std::memcpy(rec + 8, &nodeID, 4);
  std::memcpy(rec + 12, &parentID, 4);
  WriteFile(sandbox.Root() + "/.talvane_catalog", std::string(reinterpret_cast<char*>(rec), sizeof rec) + name);
  for (int pass = 0; pass < 2; ++pass) {  // the first lookup, and one after it
    SetMachineRoot(sandbox.Root());
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&file, kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(info.parentDirID, nodeID);
    EXPECT_EQ(PathOf(file), sandbox.Path("/folder/file"));
    FSRef again;
    EXPECT_EQ(Child(RefOf(sandbox.Path("/folder")), "file", &again), noErr);
    EXPECT_EQ(NodeIDOf(sandbox.Path("/folder/file")), NodeIDOf(PathOf(again)));
  }
}

TEST(CatalogStore, ARecordTornByACrashHidesNothingWrittenAfterIt) {
  SandboxRoot sandbox;
  WriteFile(sandbox.Path("/a"), "A");
  WriteFile(sandbox.Path("/b"), "B");
  const UInt32 idA = NodeIDOf(sandbox.Path("/a")), idB = NodeIDOf(sandbox.Path("/b"));
  // Half a record, as a writer killed in its write leaves it.
  WriteFile(sandbox.Root() + "/.talvane_catalog", AssignmentRecord(0x00ABCDEF, 1, 2).substr(0, 20));
  SetMachineRoot(sandbox.Root());
  FSRef a = RefOf(sandbox.Path("/a")), b = RefOf(sandbox.Path("/b"));
  ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);
  SetMachineRoot(sandbox.Root());
  EXPECT_EQ(NodeIDOf(sandbox.Path("/a")), idA);
  EXPECT_EQ(NodeIDOf(sandbox.Path("/b")), idB);
  EXPECT_EQ(ReadFile(PathOf(a)), "B");
}

// ---- several processes at once ---------------------------------------------------

constexpr const char* kChurnEnv = "TALVANE_STORE_CHURN";

// Runs CatalogStoreChild.Churn in a new process on `folder` (holding folder
// LongName(0) and files "a" and "b"); returns its pid.
pid_t StartChurn(const std::string& root, const std::string& folder, int cycles) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(kChurnEnv, (root + "\n" + folder + "\n" + std::to_string(cycles)).c_str(), 1);
    execl("/proc/self/exe", "churn", "--gtest_filter=CatalogStoreChild.Churn", nullptr);
    _exit(127);
  }
  return pid;
}

TEST(CatalogStoreChild, Churn) {
  const char* request = std::getenv(kChurnEnv);
  if (!request) GTEST_SKIP() << "runs only as a child of CatalogStore tests";
  std::string text = request, root, folder;
  root = text.substr(0, text.find('\n'));
  text = text.substr(root.size() + 1);
  folder = text.substr(0, text.find('\n'));
  const int cycles = std::atoi(text.substr(folder.size() + 1).c_str());
  SetMachineRoot(root);
  FSRef dir = RefOf(folder + "/" + LongName(0)), a = RefOf(folder + "/a"), b = RefOf(folder + "/b");
  for (int i = 0; i < cycles; ++i) {
    ASSERT_EQ(FSExchangeObjects(&a, &b), noErr);
    ASSERT_EQ(Rename(&dir, LongName(1 - i % 2)), noErr);
  }
}

// An exchange made by another process moves the IDs for this one too, as
// soon as it looks an item up by path or by name, even when it has read the
// store before (and so has no reason yet to read it again).
TEST(CatalogStore, AnExchangeInAnotherProcessKeepsIDsWithNamesHere) {
  struct LookupCase {
    const char* what;
    UInt32 (*idOf)(const FSRef& folder, const std::string& folderPath, const std::string& name);
  };
  const LookupCase cases[] = {
      {"by path", [](const FSRef&, const std::string& folderPath, const std::string& name) {
         return NodeIDOf(folderPath + "/" + name);
       }},
      {"by name in its folder", [](const FSRef& folder, const std::string&, const std::string& name) {
         const HFSUniStr255 u = Uni(name);
         FSRef ref;
         FSCatalogInfo info{};
         if (FSMakeFSRefUnicode(&folder, u.length, u.unicode, 0, &ref) != noErr ||
             FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr)
           return UInt32(0);
         return info.nodeID;
       }},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    SandboxRoot sandbox;
    const std::string folder = sandbox.Path("/side");
    for (const std::string& d : {folder, folder + "/" + LongName(0)}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    WriteFile(folder + "/a", "a");
    WriteFile(folder + "/b", "b");
    const FSRef folderRef = RefOf(folder);
    const UInt32 idA = c.idOf(folderRef, folder, "a"), idB = c.idOf(folderRef, folder, "b");
    ASSERT_NE(idA, idB);
    const pid_t pid = StartChurn(sandbox.Root(), folder, 1);  // one exchange of a and b
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ReadFile(folder + "/a"), "b");
    EXPECT_EQ(c.idOf(folderRef, folder, "a"), idA);
    EXPECT_EQ(c.idOf(folderRef, folder, "b"), idB);
  }
}

TEST(CatalogStore, ProcessesAppendingAndRewritingTogetherLoseNothing) {
  SandboxRoot sandbox;
  constexpr int kChildren = 3, kCycles = 200;  // even: each folder ends as LongName(0)
  struct Side {
    std::string folder;
    FSRef dir, inside;
    UInt32 idA, idB, dirID;
  };
  std::vector<Side> sides(kChildren);
  for (int c = 0; c < kChildren; ++c) {
    Side& s = sides[size_t(c)];
    s.folder = sandbox.Path("/side" + std::to_string(c));
    const std::string dir = s.folder + "/" + LongName(0);
    for (const std::string& d : {s.folder, dir, dir + "/inside"}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    WriteFile(s.folder + "/a", "a" + std::to_string(c));
    WriteFile(s.folder + "/b", "b" + std::to_string(c));
    s.idA = NodeIDOf(s.folder + "/a");
    s.idB = NodeIDOf(s.folder + "/b");
    s.dirID = NodeIDOf(dir);
    s.dir = RefOf(dir);
    s.inside = RefOf(dir + "/inside");
  }
  std::vector<pid_t> pids;
  for (const Side& s : sides) pids.push_back(StartChurn(sandbox.Root(), s.folder, kCycles));
  // Meanwhile this process keeps reading what they write.
  off_t peak = 0;
  for (bool running = true; running;) {
    running = false;
    for (pid_t& pid : pids) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        running = true;
      } else if (pid > 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
      }
    }
    peak = std::max(peak, StoreSize(sandbox.Root()));
    for (const Side& s : sides) (void)PathOf(s.inside);
    usleep(2000);
  }
  EXPECT_LT(peak, 2 * kRewriteAt);
  for (int pass = 0; pass < 2; ++pass) {  // with what was read while they ran, then afresh
    for (int c = 0; c < kChildren; ++c) {
      const Side& s = sides[size_t(c)];
      const std::string dir = s.folder + "/" + LongName(0);
      EXPECT_EQ(PathOf(s.dir), dir);
      EXPECT_EQ(PathOf(s.inside), dir + "/inside");
      EXPECT_EQ(NodeIDOf(dir), s.dirID);
      EXPECT_EQ(NodeIDOf(s.folder + "/a"), s.idA);
      EXPECT_EQ(NodeIDOf(s.folder + "/b"), s.idB);
      EXPECT_EQ(ReadFile(s.folder + "/a"), "a" + std::to_string(c));
    }
    SetMachineRoot(sandbox.Root());
  }
}

}  // namespace
