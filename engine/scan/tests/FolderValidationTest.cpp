/*
 * Checks how lists of chosen folders and files are matched against real trees on a sandbox volume.
 * A test appends entries, runs the validation with TopA and TopB as the two sides, and then reads
 * the levels, IDs and collected parents back from the same handles. Both lists are plain blocks of
 * FolderSpec whose length follows from the handle size, and each entry's path handle is freed with
 * its list. Missing folders lead to a question that a scripted user answers, so the tests also
 * check what was asked.
 */
#include "FolderValidation.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include "ScriptedScanCallbacks.h"

namespace {

// A path that can't be resolved fails the test but still returns, so the reference starts out
// zeroed.
FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr) << path;
  return ref;
}

struct Node {
  UInt32 id;
  FSVolumeRefNum volume;
};

// IDs and volume numbers differ from run to run, so expected values are read from the file system
// instead of being written into the tests.
Node NodeOf(const std::string& path) {
  FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr),
            noErr);
  return {info.nodeID, info.volume};
}

std::string NameOf(const FolderSpec& e) {
  char buf[256];
  ByteCount n = UniStrToUTF8Bytes(&e.Name, buf, 255);
  return std::string(buf, n);
}

class FolderValidationTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  // The initializer uses the sandbox, so it must stay declared below it.
  std::string vol = sandbox.AddFolderVolume("Disk");
  ScriptedScanCallbacks user;
  Handle list = nullptr;
  Handle parents = nullptr;
  UInt8 modified = 0;

  void SetUp() override {
    // Each parent stands before its children, because mkdir makes only one level.
    for (const char* d : {"TopA", "TopA/x", "TopA/x/y", "TopA/x/y/z", "TopA/x/w", "TopB", "Else",
                          "Else/deep"})
      ASSERT_EQ(::mkdir((vol + "/" + d).c_str(), 0755), 0) << d;
  }
  void TearDown() override {
    for (Handle h : {list, parents}) {
      if (!h) continue;
      // The path handles are reachable only through the entries, so they go before the block that
      // holds them. The members are not reset here, which matters to a test that calls this
      // itself.
      for (size_t i = 0; i < size_t(GetHandleSize(h)) / sizeof(FolderSpec); ++i)
        DisposeHandle(reinterpret_cast<FolderSpec*>(*h)[i].pathH);
      DisposeHandle(h);
    }
  }
  // Appends an entry made the way the folder chooser makes one.
  void AddEntry(const std::string& rel) {
    // VRefNum and PathLevel stay zero, so any other value a test finds there was filled in by the
    // validation.
    FolderSpec e{};
    FSRef ref = RefOf(vol + "/" + rel);
    ASSERT_EQ(MakeFolderPathFSRef(&e.pathH, &ref), noErr);
    HFSUniStr255 volName;
    GetFolderPathNames(e.pathH, &volName, &e.Name);
    e.DirID = NodeOf(vol + "/" + rel).id;
    e.SpecFlags = 0;
    if (!list) list = NewHandle(0);
    // The bytes are copied, path handle included, so from here on the list owns that handle and
    // TearDown frees it.
    ASSERT_EQ(PtrAndHand(&e, list, sizeof e), noErr);
  }
  // The reference points into a block that may move when it grows, so don't hold it across
  // AddEntry or Validate.
  FolderSpec& At(Handle h, size_t i) { return reinterpret_cast<FolderSpec*>(*h)[i]; }
  size_t Count(Handle h) { return h ? size_t(GetHandleSize(h)) / sizeof(FolderSpec) : 0; }
  bool Validate(bool copyList) {
    Node a = NodeOf(vol + "/TopA"), b = NodeOf(vol + "/TopB");
    return ValidateFolderList(list, &parents, a.id, b.id, a.volume, b.volume, copyList, &modified);
  }
};

TEST_F(FolderValidationTest, ANestedCopyOnlyFolderGetsItsLevelsAndParents) {
  AddEntry("TopA/x/y/z");
  AddEntry("TopA/x/w");
  ASSERT_TRUE(Validate(true));
  // Levels count down from the side's top folder: TopA is 0, x is 1, y is 2 and z is 3.
  EXPECT_EQ(At(list, 0).PathLevel, 3);
  EXPECT_EQ(At(list, 0).DirID, NodeOf(vol + "/TopA/x/y/z").id);
  EXPECT_EQ(At(list, 0).VRefNum, NodeOf(vol + "/TopA").volume);
  EXPECT_EQ(At(list, 1).PathLevel, 2);
  // y, x and TopA, each once although both listed folders share x and TopA.
  struct Expected {
    const char* name;
    UInt16 level;
  } expected[] = {{"y", 2}, {"x", 1}, {"TopA", 0}};
  ASSERT_EQ(Count(parents), 3u);
  EXPECT_EQ(size_t(GetHandleSize(parents)), 3 * sizeof(FolderSpec));
  // Parents are listed from the nearest one upwards: z brings y, x and TopA, and w then adds
  // nothing new.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(NameOf(At(parents, i)), expected[i].name);
    EXPECT_EQ(At(parents, i).PathLevel, expected[i].level) << expected[i].name;
    EXPECT_EQ(At(parents, i).SpecFlags, 1);
    EXPECT_NE(At(parents, i).pathH, nullptr);
  }
  EXPECT_EQ(modified, 0);
  EXPECT_TRUE(user.questions.empty());
}

TEST_F(FolderValidationTest, AFolderOnNeitherSideListsItsParentsUpToTheRoot) {
  AddEntry("Else/deep");
  ASSERT_TRUE(Validate(true));
  // The level is 0 as for a side's top folder, so it alone doesn't show that the entry lies
  // outside both sides.
  EXPECT_EQ(At(list, 0).PathLevel, 0);
  ASSERT_EQ(Count(parents), 2u);  // Else and the volume root
  EXPECT_EQ(NameOf(At(parents, 0)), "Else");
  EXPECT_EQ(NameOf(At(parents, 1)), "Disk");
}

TEST_F(FolderValidationTest, ADontCopyListCollectsNoParents) {
  AddEntry("TopA/x/y/z");
  ASSERT_TRUE(Validate(false));
  // The handle is never made, rather than made empty, while the level is still worked out.
  EXPECT_EQ(parents, nullptr);
  EXPECT_EQ(At(list, 0).PathLevel, 3);
}

TEST_F(FolderValidationTest, MissingEntriesFollowTheUsersAnswer) {
  struct Case {
    SInt16 answer;
    bool result;
    bool dropped;
    UInt8 modified;
  } cases[] = {{kCantFindDrop, true, true, 1},
               {kCantFindStop, false, false, 0},
               {kCantFindLookAgain, false, false, 1}};
  for (const Case& c : cases) {
    AddEntry("TopA/x/w");
    // The folder is still on the disk, but the path recorded in the entry no longer leads to it.
    ASSERT_EQ(::rename((vol + "/TopA/x/w").c_str(), (vol + "/TopA/x/gone").c_str()), 0);
    modified = 0;
    user.cantFindAnswers = {c.answer};
    EXPECT_EQ(Validate(true), c.result) << c.answer;
    // A dropped entry keeps its place in the list; an empty name together with a null path marks
    // it.
    EXPECT_EQ(At(list, 0).Name.length == 0, c.dropped) << c.answer;
    EXPECT_EQ(At(list, 0).pathH == nullptr, c.dropped) << c.answer;
    EXPECT_EQ(modified, c.modified) << c.answer;
    // The old name must be back before the next round, which makes its entry from that path.
    ASSERT_EQ(::rename((vol + "/TopA/x/gone").c_str(), (vol + "/TopA/x/w").c_str()), 0);
    TearDown();
    // TearDown has just freed both lists. Without this the next AddEntry would append to a freed
    // handle, and the fixture's own TearDown would free it again.
    list = parents = nullptr;
  }
  EXPECT_EQ(user.questions.size(), 3u);
  EXPECT_EQ(user.questions[0], "can't find folder w (copy list)");
}

TEST_F(FolderValidationTest, NameOnlyEntriesAreNotLookedUp) {
  FolderSpec e{};
  UTF8ToUniStr("anything", &e.Name);
  // The entry has neither a path nor an ID, so an attempted look-up would have nothing to find.
  e.SpecFlags = 4;
  list = NewHandle(0);
  ASSERT_EQ(PtrAndHand(&e, list, sizeof e), noErr);
  ASSERT_TRUE(Validate(true));
  EXPECT_TRUE(user.questions.empty());
  EXPECT_EQ(At(list, 0).SpecFlags, 4);
}

TEST_F(FolderValidationTest, ManyParentsGrowTheListInSteps) {
  std::string deep = "TopA";
  for (int i = 0; i < 11; ++i) {
    deep += "/d" + std::to_string(i);
    ASSERT_EQ(::mkdir((vol + "/" + deep).c_str(), 0755), 0);
  }
  AddEntry(deep);
  ASSERT_TRUE(Validate(true));
  // d0 is level 1, so d10, the listed folder, is level 11.
  EXPECT_EQ(At(list, 0).PathLevel, 11);
  EXPECT_EQ(Count(parents), 11u);  // d0..d9 and TopA
  // No spare entries may remain from the growth, since readers take the count from the handle
  // size.
  EXPECT_EQ(size_t(GetHandleSize(parents)), 11 * sizeof(FolderSpec));
}

TEST_F(FolderValidationTest, FileEntriesEndUpNamingTheirFolder) {
  std::string file = vol + "/TopA/x/note";
  // If creat fails, close gets -1 and fails too, so one assertion covers both calls.
  ASSERT_EQ(::close(::creat(file.c_str(), 0644)), 0);
  FolderSpec e{};
  FSRef ref = RefOf(file);
  ASSERT_EQ(MakeFolderPathFSRef(&e.pathH, &ref), noErr);
  UTF8ToUniStr("note", &e.Name);
  list = NewHandle(0);
  ASSERT_EQ(PtrAndHand(&e, list, sizeof e), noErr);
  ASSERT_TRUE(ValidateFileList(list, true, &modified));
  // The path leads to the file itself, but the ID filled in is that of x, its parent folder.
  EXPECT_EQ(At(list, 0).DirID, NodeOf(vol + "/TopA/x").id);
}

}  // namespace
