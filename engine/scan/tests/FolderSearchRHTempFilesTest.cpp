// The walk and the copy engine's temporary files: a file of a temporary name
// is no item of its folder and is listed on the folder array for removal
// instead; names that only look alike are user files as any other.
#include <algorithm>

#include "FolderSearchRHTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// User files whose names only look like the engine's temporary names.
const char* const kLookAlikes[] = {"SyncTemplates.txt", "SyncTemp", "SyncTemp0", "SyncTemp01",
                                   "SyncTemp51",        "SyncTemp1.txt", "synctemp1"};

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

class FolderSearchRHTempFilesTest : public WalkFixture {
 protected:
  // "folder/name" of every leftover the walks listed.
  Names Leftovers() {
    Names out;
    for (const LeftoverTempFile& t : folders_->leftoverTempFiles) {
      FolderRecord* d = GetFolderRecord(folders_, t.folderIndex, -1);
      out.push_back(Utf8(GetFolderName(folders_, d)) + "/" + Utf8(&t.name));
    }
    return out;
  }
};

TEST_F(FolderSearchRHTempFilesTest, TemporaryFilesAreListedAndNeverRecordedOrCounted) {
  Dir("Top");
  Dir("Top/sub");
  Dir("Top/SyncTemp2");  // a folder is never one of the engine's temporaries
  File("Top/SyncTemp1", "half a file");
  File("Top/SyncTemp50");
  // The write task makes a link's copy under its temporary name too.
  ASSERT_EQ(0, symlink("SyncTemp1", P("Top/SyncTemp3").c_str()));
  File("Top/sub/SyncTemp7");
  File("Top/sub/kept.txt");
  File("Top/SyncTemp2/inside.txt");
  Names users = {"SyncTemp2/inside.txt", "sub/kept.txt"};
  for (const char* name : kLookAlikes) {
    File(std::string("Top/") + name);
    users.push_back(std::string("Top/") + name);
  }
  ASSERT_TRUE(Walk("Top"));
  EXPECT_EQ(context_->errType, 0);
  EXPECT_EQ(Sorted(FileNames()), Sorted(users));
  EXPECT_EQ(Sorted(Leftovers()),
            (Names{"Top/SyncTemp1", "Top/SyncTemp3", "Top/SyncTemp50", "sub/SyncTemp7"}));
  EXPECT_EQ(Sorted(FolderNames()), (Names{"SyncTemp2@1", "Top@0", "sub@1"}));
  EXPECT_EQ(callbacks_.scannedFiles, SInt32(users.size()));
}

TEST(TempFileNameTest, OnlyTheNamesTheWriteTaskGives) {
  HFSUniStr255 base;
  GetTempFileBaseName(&base);
  EXPECT_EQ(Utf8(&base), "SyncTemp");  // built in, or the string list's own

  const HFSUniStr255 appBase = Uni("Vizatemp");  // an application's own base
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"SyncTemp1", true},        {"SyncTemp9", true},          {"SyncTemp10", true},
      {"SyncTemp50", true},       {"Vizatemp1", true},          {"Vizatemp50", true},
      {"SyncTemp", false},        {"SyncTemp0", false},         {"SyncTemp01", false},
      {"SyncTemp51", false},      {"SyncTemp100", false},       {"SyncTemp-1", false},
      {"SyncTemp1.txt", false},   {"SyncTemplates.txt", false}, {"SyncTemp1 ", false},
      {"xSyncTemp1", false},      {"synctemp1", false},         {"SYNCTEMP1", false},
      {"SyncTemp\xEF\xBC\x91", false},  // a full-width digit one
      {"Vizatemp", false},        {"Vizatemp0", false},         {"Vizatemp51", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const HFSUniStr255 name = Uni(c.name);
    EXPECT_EQ(IsTempFileName(&name, &appBase), c.temporary) << c.name;
  }
  // Without an application base (or an empty one) only the built-in names.
  const HFSUniStr255 empty{};
  for (const HFSUniStr255* given : {static_cast<const HFSUniStr255*>(nullptr), &empty}) {
    const HFSUniStr255 app = Uni("Vizatemp1");
    const HFSUniStr255 builtIn = Uni("SyncTemp1");
    const HFSUniStr255 one = Uni("1");
    EXPECT_FALSE(IsTempFileName(&app, given));
    EXPECT_TRUE(IsTempFileName(&builtIn, given));
    EXPECT_FALSE(IsTempFileName(&one, given));
  }
}

}  // namespace
