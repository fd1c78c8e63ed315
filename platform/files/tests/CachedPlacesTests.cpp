// What the iterator knows of its items' attributes, and references resolved
// again after their folders changed (paths the layer keeps between calls must
// never answer for a folder that moved or was replaced).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

class CachedPlacesTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string Dir() { return sandbox.Path("/tree"); }
  void SetUp() override { mkdir(Dir().c_str(), 0755); }

  // Per item name: what FSIteratorItemHasNoAttributes said in one batch of `whichInfo`.
  std::vector<std::pair<std::string, bool>> Bare(FSCatalogInfoBitmap whichInfo) {
    std::vector<std::pair<std::string, bool>> out;
    const FSRef dir = RefOf(Dir());
    FSIterator it;
    if (FSOpenIterator(&dir, kFSIterateFlat, &it) != noErr) return out;
    std::vector<FSCatalogInfo> infos(20);
    std::vector<HFSUniStr255> names(20);
    ItemCount n = 0;
    (void)FSGetCatalogInfoBulk(it, 20, &n, nullptr, whichInfo, infos.data(), nullptr, nullptr,
                               names.data());
    for (ItemCount i = 0; i < n; ++i)
      out.emplace_back(HostName(names[i]), FSIteratorItemHasNoAttributes(it, i) != 0);
    EXPECT_FALSE(FSIteratorItemHasNoAttributes(it, n));  // past the batch
    EXPECT_EQ(FSCloseIterator(it), noErr);
    return out;
  }
};

TEST_F(CachedPlacesTest, IteratorTellsItemsWithoutAttributes) {
  WriteFile(Dir() + "/bare", "x");
  WriteFile(Dir() + "/tagged", "x");
  ASSERT_EQ(lsetxattr((Dir() + "/tagged").c_str(), "user.note", "v", 1, 0), 0);
  WriteFile(Dir() + "/finder", "x");
  const UInt8 finder[32] = {'T', 'E', 'X', 'T'};
  ASSERT_EQ(lsetxattr((Dir() + "/finder").c_str(), "user.com.apple.FinderInfo", finder, 32, 0), 0);
  WriteFile(Dir() + "/sided", "x");
  WriteFile(Dir() + "/._sided", EmptyAppleDouble());  // attributes kept beside the item
  mkdir((Dir() + "/folder").c_str(), 0755);
  ASSERT_EQ(symlink("bare", (Dir() + "/link").c_str()), 0);
  // The dates the layer stores are no attributes to list.
  WriteFile(Dir() + "/dated", "x");
  FSRef dated = RefOf(Dir() + "/dated");
  FSCatalogInfo dates{};
  dates.createDate = {0, 3000000000u, 0};
  dates.backupDate = {0, 3000000001u, 0};
  ASSERT_EQ(FSSetCatalogInfo(&dated, kFSCatInfoCreateDate | kFSCatInfoBackupDate, &dates), noErr);
  ASSERT_GT(llistxattr((Dir() + "/dated").c_str(), nullptr, 0), 0);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"bare", true}, {"dated", true}, {"finder", false}, {"folder", true},
      {"link", true}, {"sided", false}, {"tagged", false}};
  EXPECT_EQ(Bare(kFSCatInfoNodeFlags | kFSCatInfoFinderInfo), expected);
  // A bitmap that reads no attributes leaves it unknown.
  for (const auto& [name, bare] : Bare(kFSCatInfoNodeID | kFSCatInfoDataSizes))
    EXPECT_FALSE(bare) << name;
  EXPECT_FALSE(FSIteratorItemHasNoAttributes(nullptr, 0));
}

// A path found for a folder is checked again at every use.
struct FolderChange {
  const char* what;        // the change
  bool byLayer;            // made through the File Manager (else rename(2) and mkdir)
  bool refillOldName;      // a new folder with a same-named file takes the old name
  const char* expectLeaf;  // where the file's reference then leads ("" for fnfErr)
};

class FolderChangeTest : public CachedPlacesTest,
                         public ::testing::WithParamInterface<FolderChange> {};

TEST_P(FolderChangeTest, FileRefFollowsItsFolder) {
  const FolderChange& p = GetParam();
  mkdir((Dir() + "/Box").c_str(), 0755);
  WriteFile(Dir() + "/Box/f", "original");
  FSRef box = RefOf(Dir() + "/Box");
  const FSRef file = RefOf(Dir() + "/Box/f");
  ASSERT_EQ(PathOf(file), Dir() + "/Box/f");  // the folder's path is now known
  if (p.byLayer) {
    const HFSUniStr255 name = Uni("box2");
    ASSERT_EQ(FSRenameUnicode(&box, name.length, name.unicode, 0, nullptr), noErr);
  } else {
    ASSERT_EQ(rename((Dir() + "/Box").c_str(), (Dir() + "/box2").c_str()), 0);
  }
  if (p.refillOldName) {
    mkdir((Dir() + "/Box").c_str(), 0755);
    WriteFile(Dir() + "/Box/f", "impostor");
  }
  const std::string path = PathOf(file);
  EXPECT_EQ(path, std::string(p.expectLeaf).empty() ? "" : Dir() + p.expectLeaf) << p.what;
  if (!path.empty()) {
    EXPECT_EQ(ReadFile(path), "original") << p.what;
  }
  EXPECT_EQ(PathOf(box), Dir() + "/box2") << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderChangeTest,
    ::testing::Values(FolderChange{"renamed by the layer", true, false, "/box2/f"},
                      FolderChange{"renamed by the layer, name refilled", true, true, "/box2/f"},
                      FolderChange{"renamed outside", false, false, "/box2/f"},
                      FolderChange{"renamed outside, name refilled", false, true, "/box2/f"}));

TEST_F(CachedPlacesTest, FolderReplacedByLinkIsGoneForItsFiles) {
  mkdir((Dir() + "/Box").c_str(), 0755);
  WriteFile(Dir() + "/Box/f", "x");
  const FSRef box = RefOf(Dir() + "/Box");
  ASSERT_EQ(PathOf(box), Dir() + "/Box");
  ASSERT_EQ(rename((Dir() + "/Box").c_str(), (Dir() + "/Gone").c_str()), 0);
  ASSERT_EQ(symlink("Gone", (Dir() + "/Box").c_str()), 0);
  // The link is not the folder: the folder is found where it went.
  EXPECT_EQ(PathOf(box), Dir() + "/Gone");
  ASSERT_EQ(rename((Dir() + "/Gone").c_str(), sandbox.Path("/moved away").c_str()), 0);
  FSCatalogInfo info;
  EXPECT_EQ(FSGetCatalogInfo(&box, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), fnfErr);
}

}  // namespace
