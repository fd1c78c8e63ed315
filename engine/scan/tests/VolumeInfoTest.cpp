/*
 * Checks how a volume is found or asked for, how aliases to volumes and folders are made, how a
 * volume record is stored, and how many disk blocks a copy needs. The fixture combines a sandbox
 * with folder-backed volumes, a virtual clock and a scripted user interface that it installs
 * through the application hooks. AskVolume reaches that interface, whose dialog loop moves the
 * clock and runs the caller's filter, so deadlines pass without real waiting. The last two suites
 * need no fixture and work on records in memory.
 */
#include "VolumeInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "Aliases.h"
#include "AppHooks.h"
#include "FileArray.h"
#include "Files.h"
#include "MacMemory.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "ProcessClock.h"
#include "SandboxRoot.h"
#include "VolumeID.h"

namespace {

// Walks the mounted volumes by their index, which starts at 1, until the name matches or
// FSGetVolumeInfo fails past the last one. It returns 0 for a name that is not mounted, which the
// tests use as the sign of a missing volume.
FSVolumeRefNum VolumeNamed(const char* name) {
  HFSUniStr255 wanted;
  UTF8ToUniStr(name, &wanted);
  for (ItemCount i = 1;; ++i) {
    FSVolumeRefNum v = 0;
    HFSUniStr255 n{};
    if (FSGetVolumeInfo(0, i, &v, kFSVolInfoNone, nullptr, &n, nullptr) != noErr) return 0;
    if (EqualUniStr(&n, &wanted, true)) return v;
  }
}

// A user and a shell that answer from a script; the dialog advances the
// virtual clock by a quarter second per pass and can mount a volume on a pass.
class ScriptedVolumeUI : public VolumeAskUI {
 public:
  SandboxRoot* sandbox = nullptr;
  const char* mountOnPass = nullptr;  // volume to add at pass `mountPass`
  // Passes count from 0, so -1 never matches and no volume is mounted.
  int mountPass = -1;
  Boolean mountWindowResult = false;
  Boolean mountWindowCancels = false;
  int dialogs = 0, mountWindows = 0, passes = 0;
  Boolean AliasManagerPresent() override { return true; }
  Boolean RunRemoteMountWindow(VolumeRecord*, Boolean* cancelled) override {
    ++mountWindows;
    *cancelled = mountWindowCancels;
    return mountWindowResult;
  }
  OSErr ResolveRootAlias(VolumeRecord*) override { return fnfErr; }
  SInt16 RunCantFindDiskDialog(const HFSUniStr255*, Boolean, SInt16 (*filter)(void*),
                               void* context) override {
    ++dialogs;
    // 4 * 600 passes of a quarter second make 600 virtual seconds, a bound that keeps a filter
    // which never answers from hanging the test. The counter is a member so that tests can read
    // how far the dialog got.
    for (passes = 0; passes < 4 * 600; ++passes) {
      // The volume is added before the filter runs, so the filter can already notice it in the
      // same pass.
      if (passes == mountPass && mountOnPass) sandbox->AddFolderVolume(mountOnPass);
      AdvanceVirtualClock(0.25);
      // Any item other than 0 ends the dialog at once. The counter is not advanced on this path,
      // so it holds the number, from 0, of the pass that ended it.
      if (SInt16 item = filter(context)) return item;
    }
    return kVolumeDialogCancel;
  }
};

class VolumeInfoTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  ScriptedVolumeUI ui;
  // The installed hooks hold a plain pointer to ui, a member of the fixture, so they must be in
  // place before a test calls AskVolume and gone before the fixture is destroyed.
  void SetUp() override {
    UseVirtualClock(1.9e9);
    ui.sandbox = &sandbox;
    AppHooks hooks;
    hooks.volumeAskUI = &ui;
    InstallAppHooks(hooks);
  }
  void TearDown() override {
    // GoogleTest runs TearDown before it destroys the fixture, so empty hooks replace the pointer
    // to ui while ui still exists.
    InstallAppHooks(AppHooks{});
    UseRealClock();
  }
  // The record carries a name and a creation date but no volume ID, reference number or alias,
  // like one for a disk that is not mounted.
  VolumeRecord Missing(const char* name) {
    VolumeRecord r{};
    UTF8ToUniStr(name, &r.name);
    r.createDate = 12345;
    return r;
  }
};

TEST_F(VolumeInfoTest, AMountedVolumeIsFoundWithoutAsking) {
  sandbox.AddFolderVolume("Here");
  VolumeRecord r{};
  MakeVolumeRecord(VolumeNamed("Here"), &r);
  EXPECT_NE(r.volumeID, 0u);
  // With the reference number cleared, AskVolume has to find the volume again from the rest of the
  // record.
  r.vRefNum = 0;
  EXPECT_TRUE(AskVolume(&r, 0, 1));
  EXPECT_EQ(r.vRefNum, VolumeNamed("Here"));
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(ui.dialogs, 0);
  DisposeVolumeRecord(&r);
}

TEST_F(VolumeInfoTest, AFailedAutomaticMountCanEndTheSearch) {
  VolumeRecord r = Missing("Away");
  r.autoMount = 1;
  // The scripted mount window reports failure by default. This retry mode then ends the search
  // after that one attempt, so no dialog may follow.
  r.retryMode = kRetryQuitAfterAutoMount;
  EXPECT_FALSE(AskVolume(&r, 0, 1));
  EXPECT_EQ(ui.mountWindows, 1);
  EXPECT_EQ(ui.dialogs, 0);
}

TEST_F(VolumeInfoTest, TheDialogEndsAtTheDeadline) {
  VolumeRecord r = Missing("Never");
  EXPECT_FALSE(AskVolume(&r, 60, 1));
  EXPECT_EQ(ui.dialogs, 1);
  // A deadline of 60 seconds at four passes per second is about 240 passes; the limits of 236 and
  // 244 allow one second either way.
  EXPECT_GE(ui.passes, 4 * 60 - 4);
  EXPECT_LE(ui.passes, 4 * 61);
  EXPECT_EQ(r.vRefNum, 0);
}

TEST_F(VolumeInfoTest, AVolumeMountedWhileAskingEndsTheDialog) {
  VolumeRecord r = Missing("Late");
  ui.mountOnPass = "Late";
  // Pass 10 comes about 2.5 virtual seconds into the dialog, long before the deadline of 60, so
  // success must come from the new volume.
  ui.mountPass = 10;
  EXPECT_TRUE(AskVolume(&r, 60, 1));
  EXPECT_LE(ui.passes, 10 + 4);  // found within about a second
  EXPECT_EQ(r.vRefNum, VolumeNamed("Late"));
}

// The root alias of a volume record resolves back to the volume's root
// folder; a folder's alias to that folder, with its name copied out.
TEST_F(VolumeInfoTest, TheRootAliasResolvesToTheVolumesRoot) {
  sandbox.AddFolderVolume("Aliased");
  FSVolumeRefNum v = VolumeNamed("Aliased");
  ASSERT_NE(v, 0);
  VolumeRecord r{};
  MakeVolumeRecord(v, &r);
  ASSERT_NE(r.rootAlias, nullptr);
  FSRef root;
  ASSERT_EQ(ResolveVolumeRootAlias(&r, &root), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr),
            noErr);
  // A volume's root folder has a fixed node ID, so this check and the volume number together
  // identify the right root.
  EXPECT_EQ(info.nodeID, UInt32(fsRtDirID));
  EXPECT_EQ(info.volume, v);
  DisposeVolumeRecord(&r);
  EXPECT_EQ(r.rootAlias, nullptr);
  // Disposing of the record also clears its alias, and resolving without one is a parameter error
  // rather than a lookup that fails.
  EXPECT_EQ(ResolveVolumeRootAlias(&r, &root), paramErr);
}

TEST_F(VolumeInfoTest, AFolderAliasNamesTheFolder) {
  std::string host = sandbox.AddFolderVolume("Folders");
  FSVolumeRefNum v = VolumeNamed("Folders");
  ASSERT_NE(v, 0);
  // Forty characters exceed the 31 that a Str31 can hold, which forces the shortened form. Its
  // first 20 bytes are compared with the real name; of the rest only the total length is checked.
  const std::string longName(40, 'n');
  struct Case {
    const char* what;
    std::string folder;
    size_t nameLength;  // of the name copied out
    size_t keptLength;  // leading bytes of the name kept as they stand
  } cases[] = {{"a short name", "Docs", 4, 4},
               {"a long name in its 31-byte classic form", longName, 31, 20}};
  for (const Case& c : cases) {
    ASSERT_EQ(mkdir((host + "/" + c.folder).c_str(), 0755), 0) << c.what;
    FSRef folder;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((host + "/" + c.folder).c_str()), &folder, nullptr),
              noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    Str31 name;
    Handle alias = NewHandle(4);  // an old alias is replaced
    // Starting from 9 shows that the call itself writes the 0 expected for a local volume.
    UInt8 server = 9;
    Handle mountInfo = nullptr;
    MakeFolderAliasAndMountInfo(v, SInt32(info.nodeID), name, &alias, &server, &mountInfo);
    // The first byte of a Pascal string is its length, and the characters start at name + 1.
    EXPECT_EQ(name[0], c.nameLength) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), c.keptLength), c.folder.substr(0, c.keptLength))
        << c.what;
    EXPECT_EQ(server, 0) << c.what;
    EXPECT_EQ(mountInfo, nullptr) << c.what;
    ASSERT_NE(alias, nullptr) << c.what;
    FSRef target;
    Boolean changed = false;
    ASSERT_EQ(FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed), noErr) << c.what;
    // FSCompareFSRefs returns noErr when both references mean the same file system object.
    EXPECT_EQ(FSCompareFSRefs(&target, &folder), noErr) << c.what;
    DisposeHandle(alias);
  }
}

TEST_F(VolumeInfoTest, NoAliasForAFolderThatIsGone) {
  sandbox.AddFolderVolume("Gone");
  FSVolumeRefNum v = VolumeNamed("Gone");
  // The call receives an existing handle and must leave null in its place, so that a caller cannot
  // mistake an old alias for one to the missing folder. Null for the server flag and the mount
  // information means they are not wanted.
  Handle alias = NewHandle(4);
  Str31 name;
  MakeFolderAliasAndMountInfo(v, 987654, name, &alias, nullptr, nullptr);
  EXPECT_EQ(alias, nullptr);
  EXPECT_EQ(name[0], 0);
}

// Fixed offsets pin the stored form. The volume ID starts at byte 520 with its high byte first, so
// 0x01020304 gives 1 at 520 and 4 at 523. The account's length byte is at 532, the password field
// covers 564 to 595, and the retry mode of 3 shows at 603.
TEST(VolumeRecordForm, ThePasswordLeavesOnlyWhenAsked) {
  VolumeRecord r{};
  UTF8ToUniStr("Server", &r.name);
  r.volumeID = 0x01020304;
  std::memcpy(r.account, "\x04user", 5);
  std::memcpy(r.password, "\x06secret", 7);
  r.retryMode = 3;
  UInt8 stored[kVolumeRecordStoredSize];
  PackVolumeRecord(r, stored, StoredOrder::kBigEndian, false);
  EXPECT_EQ(stored[520], 1);
  EXPECT_EQ(stored[523], 4);
  EXPECT_EQ(stored[532], 4);
  // Packed without the password, the whole field must be zero, its length byte included.
  for (size_t i = 564; i < 596; ++i) EXPECT_EQ(stored[i], 0) << i;
  EXPECT_EQ(stored[603], 3);
  PackVolumeRecord(r, stored, StoredOrder::kBigEndian, true);
  VolumeRecord back;
  UnpackVolumeRecord(stored, &back, StoredOrder::kBigEndian);
  EXPECT_EQ(back.volumeID, r.volumeID);
  EXPECT_EQ(std::memcmp(back.password, r.password, 7), 0);
  DisposeVolumeRecord(&back);
  // Disposal wipes the credentials in memory too, which the caller can rely on when a record is no
  // longer needed.
  for (UInt8 b : back.password) EXPECT_EQ(b, 0);
  for (UInt8 b : back.account) EXPECT_EQ(b, 0);
}

struct SpaceCase {
  const char* what;
  bool shared;
  UInt64 newSize, oldSize;  // file copied from A over its counterpart on B
  UInt64 freeBlocks;
  // Expected net blocks per side. When both sides share a volume, the whole need is booked on side
  // A and side B stays at 0.
  UInt64 neededA, neededB;
  UInt8 notEnough;
};

// With blocks of 4096 bytes, 10000 bytes take 3 blocks, 5000 take 2 and 8192 take exactly 2.
// Replacing 5000 or 8192 bytes by 10000 therefore needs 3 - 2 = 1 block. That fits in 1 free
// block, while a need of 3 with 2 free sets notEnough.
TEST(EstimateSpace, BlocksPerSide) {
  SpaceCase cases[] = {
      {"one volume: 3 added, 2 removed", true, 10000, 5000, 100, 1, 0, 0},
      {"two volumes: the destination gains the difference", false, 10000, 5000, 100, 0, 1, 0},
      {"an empty fork adds no block", false, 0, 0, 100, 0, 0, 0},
      {"a replacement that fits once the old file goes", false, 10000, 8192, 1, 0, 1, 0},
      {"a copy that does not fit", false, 10000, 0, 2, 0, 3, 1},
  };
  for (const SpaceCase& c : cases) {
    FileArray* files = NewFileArray();
    FolderArray* folders = NewFolderArray();
    FolderArrayHeader* h = FolderHeader(folders);
    for (int s = 0; s < 2; ++s) {
      h->sides[s].blockSize = 4096;
      h->sides[s].freeBlocks = c.freeBlocks;
      // Equal reference numbers, -5 and -5, stand for one shared volume; -5 and -6 stand for two.
      h->sides[s].vRefNum = SInt16(c.shared ? -5 : -5 - s);
    }
    HFSUniStr255 n;
    UTF8ToUniStr("f", &n);
    SInt32 a = AddNewFile(nullptr, files, &n, -1, -1, nullptr, kFileSideA);
    SInt32 b = AddNewFile(nullptr, files, &n, -1, -1, nullptr, kFileSideB);
    FileRecord* ra = GetFileRecord(files, a, -1);
    ra->flags |= kFileCopy | kFilePresent;
    ra->dataSize = c.newSize;
    ra->counterpart = b;
    FileRecord* rb = GetFileRecord(files, b, -1);
    rb->flags |= kFilePresent;
    rb->dataSize = c.oldSize;
    EstimateSpaceNeeded(files, folders);
    EXPECT_EQ(UInt64(FolderHeader(folders)->sides[0].neededBlocks), c.neededA) << c.what;
    EXPECT_EQ(UInt64(FolderHeader(folders)->sides[1].neededBlocks), c.neededB) << c.what;
    EXPECT_EQ(FolderHeader(folders)->notEnoughSpace, c.notEnough) << c.what;
    EXPECT_EQ(FileHeader(files)->filesToCopy, 1) << c.what;
    // The bytes to copy are the full size of the new file. The old file's size lowers the block
    // need but not this sum.
    EXPECT_EQ(UInt64(FileHeader(files)->bytesToCopy), c.newSize) << c.what;
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }
}

}  // namespace
