// The name matcher, the file exclusions and the folder decision.
#include "FolderFilterRules.h"
#include "FolderSearchRHTestSupport.h"
#include "MacMemory.h"
#include "MultipleItemsSearch.h"
#include "ScanTotalsTestLog.h"

namespace {

TEST(FolderFilterRulesTest, NameRuleKinds) {
  struct Case {
    const char* name;
    const char* pattern;
    SInt16 kind;
    bool match;
  };
  // The short names test the length check: "df" has two characters against four in ".pdf", so an
  // end match would have to start before the name does. "pro" and "report.PDF" show that case is
  // ignored at either end.
  const Case cases[] = {
      {"Projects", "Pro", kRuleBeginsWith, true},
      {"pro", "Pro", kRuleBeginsWith, true},         // HFS+ equality ignores case
      {"Myproject", "Pro", kRuleBeginsWith, false},
      {"Pr", "Pro", kRuleBeginsWith, false},         // shorter than the pattern
      {"Myproject", "Pro", kRuleContains, true},
      {"Myproject", "xyz", kRuleContains, false},
      {"report.PDF", ".pdf", kRuleEndsWith, true},
      {"df", ".pdf", kRuleEndsWith, false},
      {"Cache", "cache", kRuleEquals, true},
      {"Caches", "cache", kRuleEquals, false},
      {"anything", "", kRuleContains, false},        // an empty pattern never matches
      {"Projects", "Pro", 9, false},                 // an unknown kind never matches
  };
  for (const Case& c : cases) {
    HFSUniStr255 name = Uni(c.name);
    HFSUniStr255 pattern = Uni(c.pattern);
    EXPECT_EQ(MatchNameFilter(&name, &pattern, c.kind), c.match)
        << c.name << " " << c.pattern << " " << c.kind;
  }
}

// Builds the bare array of rules that the filter code reads. No count is stored, so the number of
// rules follows from the handle's size alone. Kind 0 leaves the choice to the list's default. The
// caller owns the handle and must dispose of it.
Handle RuleList(std::initializer_list<std::pair<const char*, SInt32>> rules) {
  Handle h = NewHandleClear(Size(rules.size() * sizeof(FilterRule)));
  // r points straight into the relocatable block, so nothing in the loop may resize the handle.
  FilterRule* r = reinterpret_cast<FilterRule*>(*h);
  for (const auto& [pattern, kind] : rules) {
    r->Pattern = Uni(pattern);
    r->Kind = kind;
    ++r;
  }
  return h;
}

// The same two rules give different answers for "Old stuff": as a folder list the unknown kind 7
// drops the rule, as a file list it becomes the default, begins-with, and matches. A null list
// matches nothing.
TEST(FolderFilterRulesTest, ListsUseTheirDefaultKind) {
  Handle list = RuleList({{"tmp", 0}, {"Old", 7}});
  HFSUniStr255 a = Uni("mytmpdir");
  HFSUniStr255 b = Uni("Old stuff");
  // Folder lists: kind 0 takes the default (contains); 7 matches nothing.
  EXPECT_TRUE(MatchFolderNameList(&a, list, kRuleContains));
  EXPECT_FALSE(MatchFolderNameList(&b, list, kRuleBeginsWith));
  // File lists: every kind outside 1..4 takes the default.
  EXPECT_TRUE(MatchFileNameList(&b, list, kRuleBeginsWith));
  EXPECT_FALSE(MatchFolderNameList(&a, nullptr, kRuleContains));
  DisposeHandle(list);
}

// The label number sits one bit up in the Finder flags and selects a bit of the mask. Label 2
// selects 0x04 and matches; label 3 selects 0x08 and does not; label 0, meaning no label, has its
// own bit 0x01.
TEST(FolderFilterRulesTest, LabelInMask) {
  EXPECT_TRUE(LabelInMask(0x04, 2 << 1));
  EXPECT_FALSE(LabelInMask(0x04, 3 << 1));
  EXPECT_TRUE(LabelInMask(0x01, 0));
}

class FileRulesTest : public WalkFixture {
 protected:
  // Builds just enough of a catalog record for the exclusion checks. Type and creator are copied
  // as bytes because finderInfo is an untyped byte array. The defaults, parent 77 on volume -5,
  // match the pair entry used further down, so a test changes only the value it is about.
  Boolean Included(const char* name, UInt32 parentDirID = 77, OSType type = FourCC("TEXT"),
                   OSType creator = FourCC("ttxt"), UInt64 dataSize = 10) {
    FSCatalogInfo info{};
    info.parentDirID = parentDirID;
    info.volume = -5;
    info.dataLogicalSize = dataSize;
    FileInfo fi{};
    fi.fileType = type;
    fi.fileCreator = creator;
    std::memcpy(info.finderInfo, &fi, sizeof fi);
    HFSUniStr255 n = Uni(name);
    return CheckIfFileIncluded(&n, &info, context_.get());
  }
};

TEST_F(FileRulesTest, FixedFileExclusions) {
  EXPECT_FALSE(Included(".vol"));
  EXPECT_FALSE(Included("Talvane Volume ID"));
  EXPECT_FALSE(Included(".journal", fsRtDirID));
  EXPECT_TRUE(Included(".journal", 77));  // only at a volume root
  EXPECT_FALSE(Included("x", 77, FourCC("TEXT"), FourCC("PNfx")));
  // For creator Krev the type Wupd is enough to leave a file out, whatever its name, but type Auto
  // also needs the exact name: "Other" with the same two codes stays in.
  EXPECT_FALSE(Included("x", 77, FourCC("Wupd"), FourCC("Krev")));
  EXPECT_FALSE(Included("New Wendral Config", 77, FourCC("Auto"), FourCC("Krev")));
  EXPECT_TRUE(Included("Other", 77, FourCC("Auto"), FourCC("Krev")));
  // The desktop database depends on the kind of run: it is left out for kind 1 but kept in a
  // backup.
  doc_->syncKind = 1;
  EXPECT_FALSE(Included("Desktop DB"));
  doc_->syncKind = kSyncKindBackup;
  EXPECT_TRUE(Included("Desktop DB"));
}

// The two flags work independently: keeping .DS_Store files does not bring the FBC files back.
TEST_F(FileRulesTest, DSStoreAndFBCFilesFollowTheInclusionFlags) {
  context_->fileInclusionFlags = 0;
  EXPECT_FALSE(Included(".DS_Store"));
  EXPECT_FALSE(Included(".FBCIndex"));
  context_->fileInclusionFlags = kKeepDSStoreFiles;
  EXPECT_TRUE(Included(".DS_Store"));
  EXPECT_FALSE(Included(".FBCSemaphoreFile"));
  // This folder name overrides the keep flag for .DS_Store. It stays set for the last check, which
  // shows that it has no such effect on .FBCIndex.
  context_->currentFolderName = Uni("Stuffit.Framework");
  EXPECT_FALSE(Included(".DS_Store"));
  context_->fileInclusionFlags = kKeepDSStoreFiles | kKeepFBCFiles;
  EXPECT_TRUE(Included(".FBCIndex"));
}

// The text of a symbolic link is its data fork, so the limit is tested on dataSize: 2047 is still
// accepted, 2048 is not. With the link creator but another type, even 10 bytes are refused.
TEST_F(FileRulesTest, SymbolicLinksUpTo2047Bytes) {
  EXPECT_TRUE(Included("link", 77, kSymLinkFileType, kSymLinkCreator, 2047));
  EXPECT_FALSE(Included("link", 77, kSymLinkFileType, kSymLinkCreator, 2048));
  EXPECT_FALSE(Included("other", 77, FourCC("TEXT"), kSymLinkCreator, 10));  // any other FourCC("rhap") item
}

TEST_F(FileRulesTest, SkippedSymbolicLinkIsLoggedWhateverTheCategories) {
  // The line is written whenever the diagnostic log is up, with the
  // include-and-exclude category off as well as on.
  const std::string line = "* FolderSearchRH:CheckIfFileIncluded: Skipped sym link 'long' - size is 4096, > 2047 bytes!";
  for (UInt32 flags : {UInt32(0), UInt32(kLogFolderIncludeExclude)}) {
    // Each round opens its own log, so the line from the first round cannot be counted in the
    // second.
    pairing_test::StartLogRing();
    gLoggingFlags = flags;
    EXPECT_FALSE(Included("long", 77, kSymLinkFileType, kSymLinkCreator, 4096));
    EXPECT_EQ(1, pairing_test::CountLines(pairing_test::LogRingLines(), line)) << flags;
    StopDebugLog();
  }
}

TEST_F(FileRulesTest, FilesOfThePairsAreSkipped) {
  HFSUniStr255 pairName = Uni("Pair File");
  // The list ends at the entry with a null name. An entry applies when parent ID, volume and name
  // all agree, with case ignored in the name: "pair file" in folder 77 is skipped, while the exact
  // name in folder 78 is not.
  MultItemsSkipEntry skip[2] = {{77, -5, &pairName}, {0, 0, nullptr}};
  context_->multItemsSkip = skip;
  EXPECT_FALSE(Included("pair file"));
  EXPECT_TRUE(Included("Pair File", 78));
  // skip lives on this function's stack, so the context must let go of it before the fixture's
  // TearDown runs.
  context_->multItemsSkip = nullptr;
}

class FolderRulesTest : public WalkFixture {
 protected:
  void SetUp() override {
    WalkFixture::SetUp();
    set_ = FolderFilterSet{};
  }
  void TearDown() override {
    // Just these two handles are released here; a test that fills another list of the set has to
    // dispose of it itself.
    for (Handle h : {set_.copyOnlyNames, set_.dontCopyNames})
      if (h != nullptr) DisposeHandle(h);
    WalkFixture::TearDown();
  }
  bool Decide(const char* name, Boolean inherited, Boolean* sub, Boolean* parentOnly,
              UInt16 finderFlags = 0) {
    FSCatalogInfo info{};
    info.parentDirID = 50;
    info.nodeID = 60;
    info.volume = -5;
    // In a folder's Finder info the flags follow the 8-byte window rectangle, hence the offset of
    // 8.
    std::memcpy(info.finderInfo + 8, &finderFlags, 2);
    HFSUniStr255 n = Uni(name);
    return CheckIfFolderIncluded(&set_, nullptr, &n, &info, 40, -5, inherited, sub, parentOnly);
  }
  FolderFilterSet set_{};
};

// An inherited inclusion replaces the copy-only test but not the don't-copy test: "Other" passes
// with inherited set, "Old" fails in spite of it. "ProjectsOld" begins with Pro and ends with Old,
// and the exclusion has the last word.
TEST_F(FolderRulesTest, CopyOnlyAndDontCopyRules) {
  set_.copyOnly.AnyChecked = 1;
  set_.copyOnly.NameRulesOn = 1;
  set_.copyOnly.DefaultRuleKind = kRuleBeginsWith;
  set_.copyOnlyNames = RuleList({{"Pro", 0}});
  set_.dontCopy.AnyChecked = 1;
  set_.dontCopy.NameRulesOn = 1;
  set_.dontCopy.DefaultRuleKind = kRuleEndsWith;
  set_.dontCopyNames = RuleList({{"Old", 0}});
  struct Case {
    const char* name;
    Boolean inherited;
    bool included;
    bool sub;
  };
  const Case cases[] = {
      {"Projects", 0, true, true},     // copy-only match
      {"Myproject", 0, false, false},  // no copy-only match
      {"Other", 1, true, true},        // inherited from an included parent
      {"ProjectsOld", 0, false, false},  // don't-copy wins
      {"Old", 1, false, false},
  };
  for (const Case& c : cases) {
    // Both start as true, so a false result shows that the call wrote the value.
    Boolean sub = true;
    Boolean parentOnly = true;
    EXPECT_EQ(Decide(c.name, c.inherited, &sub, &parentOnly), c.included) << c.name;
    EXPECT_EQ(bool(sub), c.sub) << c.name;
    EXPECT_FALSE(parentOnly) << c.name;
  }
}

// Although AllCriteria is set, the folder list that matches nothing does not veto "keep": the name
// rule comes first and settles it. The null argument shows that a caller may leave parentOnly out.
TEST_F(FolderRulesTest, AllCriteriaLetsTheFirstEnabledCriterionDecide) {
  set_.copyOnly.AnyChecked = 1;
  set_.copyOnly.AllCriteria = 1;
  set_.copyOnly.NameRulesOn = 1;
  set_.copyOnly.FolderListOn = 1;  // an empty folder list that matches nothing
  set_.copyOnlyNames = RuleList({{"Keep", kRuleEquals}});
  Boolean sub = false;
  EXPECT_TRUE(Decide("keep", 0, &sub, nullptr));
  EXPECT_FALSE(Decide("other", 0, &sub, nullptr));
}

// A leading dot and the Finder's invisible flag each count as invisible, and the inherited
// inclusion passed here does not save such a folder.
TEST_F(FolderRulesTest, InvisibleFoldersAsADontCopyRule) {
  set_.dontCopy.AnyChecked = 1;
  set_.dontCopy.InvisibleOn = 1;
  Boolean sub = false;
  EXPECT_FALSE(Decide(".hidden", 1, &sub, nullptr));
  EXPECT_FALSE(Decide("Flagged", 1, &sub, nullptr, kIsInvisible));
  EXPECT_TRUE(Decide("Shown", 1, &sub, nullptr));
}

// The folders really exist on disk because the decision needs the path behind the FSRef. The name
// handed over is "tmp" in all three cases and cannot tell them apart.
TEST_F(FolderRulesTest, TmpIsLeftOutOnlyAtItsSystemPaths) {
  Dir("private");
  Dir("private/tmp");
  Dir("private/var");
  Dir("private/var/tmp");
  Dir("Project");
  Dir("Project/tmp");
  struct Case {
    const char* rel;
    bool excluded;
  };
  const Case cases[] = {{"private/tmp", true}, {"private/var/tmp", true}, {"Project/tmp", false}};
  for (const Case& c : cases) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P(c.rel).c_str()), &ref, nullptr),
              noErr);
    HFSUniStr255 name = Uni("tmp");
    EXPECT_EQ(bool(ExcludeFixedFolderSet(&ref, &name, 99)), c.excluded) << c.rel;
  }
}

}  // namespace
