// Whole scans of real tree pairs in a sandbox root, every sync kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CheckFoldersRH.h"
#include "FolderPairingTestUtil.h"
#include "FolderPairing.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "ScanTotalsTestLog.h"
#include "ScriptedScanCallbacks.h"

using namespace pairing_test;

namespace {

// One item of a tree: a file "dir/name" with its content age, or a folder "dir/".
struct Item {
  std::string path;   // relative to the side's top folder; a trailing '/' makes a folder
  long seconds = 0;   // modification time offset from the base time
};

struct ScanCase {
  const char* what;
  std::vector<Item> a, b;
  void (*setup)(DocWinInfo*);
  std::map<std::string, std::string> marks;  // "A:path" / "B:path" -> "c", "d", "r", "" ...
  SInt32 filesToCopy, filesToDelete, foldersToCreate, foldersToDelete, itemsToRename;
  ScanTotals totals;
  std::vector<std::string> lines;  // diagnostic lines that must appear once
};

constexpr time_t kBase = 1700000000;

void Mirror(DocWinInfo* d) {  // sync kind 2: A to B, master, delete extras
  d->syncKind = 2;
  d->masterSide = 1;
  d->masterCopyFlag = 1;
}
void TwoWay(DocWinInfo* d) {
  d->syncKind = 1;
  d->noMaster = 1;
}

class CheckFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    volume_ = sandbox_.AddFolderVolume("Work");
    gDateSlackSeconds = 0;
    StartLogRing();
  }
  void TearDown() override {
    StopDebugLog();
    gDateSlackSeconds = 0;
  }

  void Make(const std::string& top, const std::vector<Item>& items) {
    mkdir((volume_ + "/" + top).c_str(), 0755);
    for (const Item& it : items) {
      std::string p = volume_ + "/" + top + "/" + it.path;
      if (p.back() == '/') {
        ASSERT_EQ(system(("mkdir -p '" + p + "'").c_str()), 0);
        continue;
      }
      std::string dir = p.substr(0, p.rfind('/'));
      ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
      std::ofstream(p, std::ios::binary) << "content of " << it.path;
      timespec ts[2] = {{kBase + it.seconds, 0}, {kBase + it.seconds, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
    }
  }

  using Top = SandboxFolder;
  Top TopOf(const std::string& rel) {
    Top t{};
    EXPECT_EQ(LookUpSandboxFolder(volume_ + "/" + rel, &t), noErr) << rel;
    return t;
  }

  Boolean Scan(const std::string& a, const std::string& b) {
    Top ta = TopOf(a), tb = TopOf(b);
    context_->sysVersion = 0x1068;
    context_->copyOpenFiles = 1;
    return CheckFoldersRH(context_.get(), &ta.ref, ta.vRefNum, ta.dirID, &tb.ref, tb.vRefNum,
                          tb.dirID, doc_.get());
  }

  // "A:dir/name" of a record.
  std::string FilePath(SInt32 i) {
    FolderScanContext* c = context_.get();
    FileRecord* r = GetFileRecord(c->files, i, -1);
    std::string path = Str(GetFileName(c->files, r));
    for (SInt32 f = r->chainFolder; f >= 0;) {
      FolderRecord* d = GetFolderRecord(c->folders, f, -1);
      if (d->parentIndex < 0) break;
      path = Str(GetFolderName(c->folders, d)) + "/" + path;
      f = d->parentIndex;
    }
    return std::string((r->flags & kFileSideA) ? "A:" : "B:") + path;
  }
  std::string FolderPath(SInt32 i) {
    FolderScanContext* c = context_.get();
    FolderRecord* d = GetFolderRecord(c->folders, i, -1);
    std::string side = d->aORb == 1 ? "A:" : "B:";
    std::string path;
    for (SInt32 f = i; f >= 0;) {
      FolderRecord* r = GetFolderRecord(c->folders, f, -1);
      if (r->parentIndex < 0) break;
      path = Str(GetFolderName(c->folders, r)) + "/" + path;
      f = r->parentIndex;
    }
    return side + path;
  }
  // Marks of every present item: c copy, d delete, r rename, e EA only.
  std::map<std::string, std::string> Marks() {
    std::map<std::string, std::string> m;
    FolderScanContext* c = context_.get();
    for (SInt32 i = 0; i < FileHeader(c->files)->filledFileEntries; ++i) {
      FileRecord* r = GetFileRecord(c->files, i, -1);
      if (!(r->flags & kFilePresent)) continue;
      std::string s;
      if (r->flags & kFileCopy) s += "c";
      if (r->flags & kFileDelete) s += "d";
      if (r->flags & kFileRenameCounterpart) s += "r";
      m[FilePath(i)] = s;
    }
    for (SInt32 i = 0; i < FolderHeader(c->folders)->count; ++i) {
      FolderRecord* d = GetFolderRecord(c->folders, i, -1);
      if (!d->exists || d->parentIndex < 0) continue;
      m[FolderPath(i)] = (d->flags1 & kFolder1Delete) ? "d" : "";
    }
    return m;
  }

  SandboxRoot sandbox_;
  std::string volume_;
  std::unique_ptr<DocWinInfo> doc_ = std::make_unique<DocWinInfo>();
  std::unique_ptr<FolderScanContext> context_ = std::make_unique<FolderScanContext>();
  ScriptedScanCallbacks callbacks_;
};

const std::string kNewerLine =
    "FolderSearchRH:CheckForReplacement: A newer file 'f' will be replaced by an older version.";

TEST_F(CheckFoldersTest, TreePairsGiveTheirMarksCountsAndTotals) {
  const ScanCase cases[] = {
      {"mirror replaces a newer destination file and deletes extras, keeping a filtered file",
       {{"f", 0}, {"same", 0}, {"keep/"}},
       {{"f", 100}, {"same", 0}, {"extra", 0}, {"gone/g", 0}, {"keep/inner/.hidden", 0}},
       [](DocWinInfo* d) {
         Mirror(d);
         d->fileFilterDontCopy.AnyChecked = 1;
         d->copyCriteriaB.InvisibleOn = 1;
       },
       {{"A:f", "c"}, {"B:f", ""}, {"A:same", ""}, {"B:same", ""}, {"B:extra", "d"},
        {"B:gone/", "d"}, {"B:gone/g", "d"}, {"B:keep/", ""}, {"B:keep/inner/", ""},
        {"B:keep/inner/.hidden", ""}, {"A:keep/", ""}},
       1, 2, 0, 1, 0,
       ScanTotals{2, 0, 0, 5, 2, 1, 0, 0, 0, 0, 1},
       {kNewerLine}},
      {"two-way: the newer side wins, dates within the slack are equal",
       {{"f1", 50}, {"f2", 0}, {"near", 1}, {"onlyA", 0}},
       {{"f1", 0}, {"f2", 50}, {"near", 0}, {"sub/onlyB", 0}},
       [](DocWinInfo* d) {
         TwoWay(d);
         d->compareByte8 = 1;
         d->compareLong = 2;
       },
       {{"A:f1", "c"}, {"B:f1", ""}, {"A:f2", ""}, {"B:f2", "c"}, {"A:near", ""}, {"B:near", ""},
        {"A:onlyA", "c"}, {"B:sub/", ""}, {"B:sub/onlyB", "c"}},
       4, 0, 1, 0, 0,
       ScanTotals{4, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0},
       {}},
      {"two-way with whole hours equal",
       {{"h", 3600}, {"h2", 7201}},
       {{"h", 0}, {"h2", 0}},
       [](DocWinInfo* d) {
         TwoWay(d);
         d->compareByte2 = 1;
       },
       {{"A:h", ""}, {"B:h", ""}, {"A:h2", "c"}, {"B:h2", ""}},
       1, 0, 0, 0, 0,
       ScanTotals{2, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0},
       {}},
      {"add only: existing files stay, new ones are added",
       {{"f", 99}, {"new", 0}},
       {{"f", 0}},
       [](DocWinInfo* d) {
         TwoWay(d);
         d->compareByte6 = 1;
       },
       {{"A:f", ""}, {"B:f", ""}, {"A:new", "c"}},
       1, 0, 0, 0, 0,
       ScanTotals{2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {}},
      {"existing items only: pairs decided, lone items left",
       {{"f", 99}, {"new", 0}, {"newdir/x", 0}},
       {{"f", 0}, {"extra", 0}},
       [](DocWinInfo* d) {
         Mirror(d);
         d->scanOption1 = 1;
       },
       {{"A:f", "c"}, {"B:f", ""}, {"A:new", ""}, {"A:newdir/x", ""}, {"B:extra", "d"}},
       1, 1, 1, 0, 0,
       ScanTotals{3, 0, 0, 2, 1, 1, 0, 0, 0, 0, 0},
       {}},
      {"case-only difference in a mirror renames",
       {{"Report", 0}},
       {{"report", 0}},
       Mirror,
       {{"A:Report", "r"}, {"B:report", ""}},
       0, 0, 0, 0, 1,
       ScanTotals{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {}},
  };
  int n = 0;
  for (const ScanCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::string a = "A" + std::to_string(n), b = "B" + std::to_string(n);
    ++n;
    Make(a, k.a);
    Make(b, k.b);
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    k.setup(doc_.get());
    StartLogRing();
    ASSERT_TRUE(Scan(a, b)) << context_->errType;
    std::map<std::string, std::string> marks = Marks();
    for (const auto& [item, mark] : k.marks) {
      ASSERT_TRUE(marks.count(item)) << item;
      EXPECT_EQ(marks[item], mark) << item;
    }
    FolderScanContext* c = context_.get();
    EXPECT_EQ(c->filesToCopy, k.filesToCopy);
    EXPECT_EQ(c->filesToDelete, k.filesToDelete);
    EXPECT_EQ(c->foldersToCreate, k.foldersToCreate);
    EXPECT_EQ(c->foldersToDelete, k.foldersToDelete);
    EXPECT_EQ(c->itemsToRename, k.itemsToRename);
    EXPECT_EQ(c->totalItems, k.filesToCopy + k.filesToDelete + k.foldersToCreate +
                                 k.foldersToDelete + k.itemsToRename);
    EXPECT_EQ(c->totals.filesPresentA, k.totals.filesPresentA);
    EXPECT_EQ(c->totals.filesPresentB, k.totals.filesPresentB);
    EXPECT_EQ(c->totals.filesToDeleteA, k.totals.filesToDeleteA);
    EXPECT_EQ(c->totals.filesToDeleteB, k.totals.filesToDeleteB);
    EXPECT_EQ(c->totals.filesReplacedOnA, k.totals.filesReplacedOnA);
    EXPECT_EQ(c->totals.filesReplacedOnB, k.totals.filesReplacedOnB);
    EXPECT_EQ(c->totals.newerReplaced, k.totals.newerReplaced);
    UInt64 bytesA = c->totals.bytesPresentA;  // packed field: copy before comparing
    EXPECT_GT(bytesA, 0u);
    std::vector<std::string> lines = LogRingLines();
    for (const std::string& l : k.lines) EXPECT_EQ(CountLines(lines, l), 1) << l;
    if (k.lines.empty()) {
      for (const std::string& l : lines)
        EXPECT_EQ(l.find("CheckForReplacement"), std::string::npos) << l;
    }
    DisposeFolderArray(&c->folders);
    DisposeFileArray(&c->files);
    DisposeScanContextLists(c);
  }
}

TEST_F(CheckFoldersTest, OneFolderInsideTheOtherStops) {
  struct Case {
    const char* a;
    const char* b;
    SInt16 errType;
  } cases[] = {{"Outer", "Outer/in", kScanTopBInsideA}, {"Outer/in", "Outer", kScanTopAInsideB}};
  Make("Outer", {{"f", 0}, {"in/g", 0}});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.a);
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    TwoWay(doc_.get());
    StartLogRing();
    EXPECT_FALSE(Scan(k.a, k.b));
    EXPECT_EQ(context_->errType, k.errType);
    EXPECT_EQ(context_->errNo, 0);
    EXPECT_EQ(context_->folders, nullptr);
    EXPECT_EQ(context_->files, nullptr);
    std::string line = "FolderSearchRH:CheckFoldersRH: ERROR TYPE " + std::to_string(k.errType) +
                       ", ERROR # 0 encountered, stopping folder scan.";
    EXPECT_EQ(CountLines(LogRingLines(), line), 1);
    EXPECT_EQ(context_->totalItems, context_->filesToCopy + context_->filesToDelete +
                                        context_->foldersToCreate + context_->foldersToDelete +
                                        context_->itemsToRename);
  }
}

TEST_F(CheckFoldersTest, VerifyDocumentComputesNoTotals) {
  Make("VA", {{"f", 0}, {"g", 5}, {"d/h", 0}});
  Make("VB", {{"f", 0}, {"g", 0}, {"extra/x", 0}});
  doc_->syncKind = kSyncKindVerify;
  doc_->masterSide = 1;
  doc_->masterCopyFlag = 1;
  doc_->permissionOptions[0] = 0x3;
  ASSERT_TRUE(Scan("VA", "VB"));
  FolderScanContext* c = context_.get();
  const ScanTotals zero{};
  EXPECT_EQ(std::memcmp(&c->totals, &zero, sizeof zero), 0);
  EXPECT_EQ(c->filesToCopy, 4);  // files to compare
  EXPECT_EQ(c->foldersToDelete, 0);
  for (SInt32 i = 0; i < FolderHeader(c->folders)->count; ++i)
    EXPECT_EQ(GetFolderRecord(c->folders, i, -1)->flags1 & kFolder1Delete, 0);
  EXPECT_EQ(c->filesToDelete, 0);
  EXPECT_EQ(c->folderPermsToCopy, 0);
  EXPECT_EQ(c->filePermsToCopy, 0);
  for (SInt32 i = 0; i < FileHeader(c->files)->filledFileEntries; ++i)
    EXPECT_EQ(GetFileRecord(c->files, i, -1)->flags & (kFileCopy | kFileDelete), 0u);
  DisposeFolderArray(&c->folders);
  DisposeFileArray(&c->files);
  DisposeScanContextLists(c);
}

TEST_F(CheckFoldersTest, RecountAfterWithdrawnCopyMarksLeavesRenamesOut) {
  Make("RA", {{"f", 10}, {"g", 10}, {"Case", 0}});
  Make("RB", {{"f", 0}, {"g", 0}, {"case", 0}});
  Mirror(doc_.get());
  ASSERT_TRUE(Scan("RA", "RB"));
  FolderScanContext* c = context_.get();
  ASSERT_EQ(c->filesToCopy, 2);
  ASSERT_EQ(c->itemsToRename, 1);
  ASSERT_EQ(c->totalItems, 3);
  for (SInt32 i = 0; i < FileHeader(c->files)->filledFileEntries; ++i) {
    FileRecord* r = GetFileRecord(c->files, i, -1);
    if (Str(GetFileName(c->files, r)) == "g") r->flags &= ~kFileCopy;  // withdrawn by the conflict check
  }
  RecountScanResults(c);
  EXPECT_EQ(c->filesToCopy, 1);
  EXPECT_EQ(c->totalItems, 1);
  DisposeFolderArray(&c->folders);
  DisposeFileArray(&c->files);
  DisposeScanContextLists(c);
}

// Gives the file a resource fork holding 'ckid' 128 with `bytes`.
void AddCkid(const std::string& path, const std::string& bytes) {
  FSRef parent, file;
  std::string dir = path.substr(0, path.rfind('/'));
  HFSUniStr255 name = Name(path.substr(path.rfind('/') + 1));
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.c_str()), &parent, nullptr), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                             nullptr),
            noErr);
  Str255 pname;
  std::string leaf = Str(&name);
  pname[0] = UInt8(leaf.size());
  std::memcpy(pname + 1, leaf.data(), leaf.size());
  HCreateResFile(info.volume, SInt32(info.nodeID), pname);
  ASSERT_EQ(ResError(), noErr);
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr), noErr);
  ResFileRefNum saved = CurResFile();
  ResFileRefNum ref = FSOpenResFile(&file, fsRdWrPerm);
  ASSERT_GT(ref, 0);
  UseResFile(ref);
  Handle h = NewHandle(Size(bytes.size()));
  std::memcpy(*h, bytes.data(), bytes.size());
  AddResource(h, FourCC("ckid"), 128, reinterpret_cast<ConstStr255Param>("\0"));
  CloseResFile(ref);
  UseResFile(saved);
}

TEST_F(CheckFoldersTest, DifferentCkidResourcesAreCopied) {
  struct Case {
    const char* a;
    const char* b;
    bool copied;
  } cases[] = {{"project 1", "project 2", true}, {"same", "same", false}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.a);
    std::string a = "KA" + std::to_string(n), b = "KB" + std::to_string(n);
    ++n;
    Make(a, {{"f", 0}});
    Make(b, {{"f", 0}});
    AddCkid(volume_ + "/" + a + "/f", k.a);
    AddCkid(volume_ + "/" + b + "/f", k.b);
    timespec ts[2] = {{kBase, 0}, {kBase, 0}};
    for (const std::string& top : {a, b})
      ASSERT_EQ(utimensat(AT_FDCWD, (volume_ + "/" + top + "/f").c_str(), ts, 0), 0);
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    Mirror(doc_.get());
    doc_->compareByte4 = 1;
    ASSERT_TRUE(Scan(a, b));
    EXPECT_EQ(Marks()["A:f"], k.copied ? "c" : "");
    EXPECT_EQ(context_->filesToCopy, k.copied ? 1 : 0);
    DisposeFolderArray(&context_->folders);
    DisposeFileArray(&context_->files);
    DisposeScanContextLists(context_.get());
  }
}

TEST_F(CheckFoldersTest, CancelDuringTheScanDisposesTheArrays) {
  Make("CA", {{"f", 0}, {"d/g", 0}});
  Make("CB", {{"f", 0}});
  TwoWay(doc_.get());
  callbacks_.cancelAtTest = 3;
  EXPECT_FALSE(Scan("CA", "CB"));
  EXPECT_EQ(context_->errType, kScanCancelled);
  EXPECT_EQ(context_->folders, nullptr);
  EXPECT_EQ(context_->files, nullptr);
}

TEST_F(CheckFoldersTest, AttributeCountsOnlyWhenNothingElseIsToDo) {
  struct Case {
    bool extraFile;
    SInt32 filePerms;
  } cases[] = {{false, 1}, {true, 0}};
  int n = 0;
  for (const Case& k : cases) {
    std::string a = "PA" + std::to_string(n), b = "PB" + std::to_string(n);
    ++n;
    std::vector<Item> items = {{"f", 0}};
    if (k.extraFile) items.push_back({"new", 0});
    Make(a, items);
    Make(b, {{"f", 0}});
    ASSERT_EQ(chmod((volume_ + "/" + a + "/f").c_str(), 0600), 0);
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    Mirror(doc_.get());
    doc_->permissionOptions[0] = 0x1;
    ASSERT_TRUE(Scan(a, b));
    EXPECT_EQ(context_->filePermsToCopy, k.filePerms) << k.extraFile;
    DisposeFolderArray(&context_->folders);
    DisposeFileArray(&context_->files);
    DisposeScanContextLists(context_.get());
  }
}

// The sync log's lines, as ASCII (UTF-16 big-endian, a carriage return after each).
std::vector<std::string> SyncLogLines(FILE* log) {
  fflush(log);
  rewind(log);
  std::vector<std::string> lines(1);
  for (int hi, lo; (hi = fgetc(log)) != EOF && (lo = fgetc(log)) != EOF;) {
    const unsigned u = unsigned(hi) << 8 | unsigned(lo);
    if (u == 0x0D) lines.emplace_back();
    else lines.back() += char(u < 0x80 ? u : '?');
  }
  lines.pop_back();
  return lines;
}

// The foundation's compiled texts, next to this program's folder.
std::string FoundationResources() {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? size_t(n) : 0);
  return path.substr(0, path.rfind('/')) + "/../foundation/talvane_foundation.rsrc";
}

TEST_F(CheckFoldersTest, EachNameClashIsOneLineOfTheSyncLog) {
  ASSERT_EQ(OpenApplicationResources(FoundationResources().c_str()), noErr)
      << "build talvane_foundation_resources";
  const SInt16 savedResFile = gMessageResFile;
  gMessageResFile = CurResFile();
  FILE* saved = gLogFile;
  gLogFile = tmpfile();
  ASSERT_NE(gLogFile, nullptr);
  Make("CA", {{"X.txt"}, {"x.txt"}, {"dir/SUB"}, {"dir/Sub/f"}, {"dir/sub/"}});
  Make("CB", {{"x.txt"}, {"y"}, {"Y"}});
  Mirror(doc_.get());
  EXPECT_TRUE(Scan("CA", "CB"));
  const std::string end = " count as one name; no item of that name is synchronized on either side.";
  EXPECT_EQ(SyncLogLines(gLogFile),
            (std::vector<std::string>{
                "Name clash: 'X.txt' and 'x.txt' in the folder 'Work:CA'" + end,
                "Name clash: 'SUB' and 'Sub' in the folder 'Work:CA:dir'" + end,
                "Name clash: 'SUB' and 'sub' in the folder 'Work:CA:dir'" + end,
                "Name clash: 'Y' and 'y' in the folder 'Work:CB'" + end,
            }));
  fclose(gLogFile);
  gLogFile = saved;
  gMessageResFile = savedResFile;
  CloseResFile(ApplicationResFile());
  DisposeFolderArray(&context_->folders);
  DisposeFileArray(&context_->files);
  DisposeScanContextLists(context_.get());
}

TEST_F(CheckFoldersTest, TheArraysStartWithRoomForTheDocumentsLastCountsUpToACeiling) {
  Make("SA", {{"f", 0}, {"d/g", 5}, {"d/e/h", 0}});
  Make("SB", {{"f", 0}, {"x", 0}});
  struct Case {
    const char* what;
    UInt32 lastFiles, lastFolders;
    SInt32 fileCapacity, folderCapacity;
  };
  const Case cases[] = {
      {"no counts", 0, 0, 100000, 1000},
      {"counts below the defaults", 50, 10, 100000, 1000},
      {"counts above the defaults", 250000, 4000, 250000, 4000},
      {"the ceilings themselves", 2000000, 200000, 2000000, 200000},
      {"damaged counts", 0xFFFFFFFFu, 0x80000000u, kMaxPresizedFileRecords, kMaxPresizedFolderRecords},
      {"one count above the ceiling", 2000001, 3000, kMaxPresizedFileRecords, 3000},
  };
  std::map<std::string, std::string> first;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    TwoWay(doc_.get());
    doc_->lastFileArrayAllocSize = k.lastFiles;
    doc_->lastFolderArrayAllocSize = k.lastFolders;
    ASSERT_TRUE(Scan("SA", "SB"));
    FolderScanContext* c = context_.get();
    EXPECT_EQ(FileHeader(c->files)->totalFileArrayEntries, k.fileCapacity);
    EXPECT_EQ(FolderHeader(c->folders)->capacity, k.folderCapacity);
    // The room changes nothing of what the scan finds.
    if (first.empty()) first = Marks();
    EXPECT_EQ(Marks(), first);
    EXPECT_EQ(c->filesToCopy, 3);
    DisposeFolderArray(&c->folders);
    DisposeFileArray(&c->files);
    DisposeScanContextLists(c);
  }
  EXPECT_EQ(first.size(), 7u);
}

}  // namespace
