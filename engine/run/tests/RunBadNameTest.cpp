// A destination volume that refuses a file's name: the copy is put in place
// under a 31-unit name made from the name and the new file's node ID.
#include <cerrno>
#include <cstring>

#include "RunTreeFixture.h"
#include "SysCalls.h"

namespace {

const std::string kLongName = std::string(40, 'L') + ".txt";

// Refuses, as too long, a rename whose new name is kLongName.
int RefuseLongName(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                   unsigned int flags) {
  const char* leaf = std::strrchr(newpath, '/');
  if (kLongName == (leaf ? leaf + 1 : newpath)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return kRealSysCalls.renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

TEST_F(RunTreeTest, RefusedLongNameIsReplacedByAThirtyOneUnitName) {
  PutFile(a, kLongName, "content", 1700000000);
  gSysCalls.renameat2 = RefuseLongName;
  const SyncResult result = Run(SyncRunKind::kMirror);
  gSysCalls.renameat2 = kRealSysCalls.renameat2;
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  EXPECT_TRUE(result.issues.empty()) << FormatSyncResult(result);
  const TreeSnapshot b1 = Snapshot(b);
  ASSERT_EQ(1u, b1.size());
  // The name's start, '#' and the node ID in hexadecimal, the extension.
  const std::string copied = b1.begin()->first;
  EXPECT_EQ(31u, copied.size());
  const size_t hash = copied.find('#');
  ASSERT_NE(std::string::npos, hash);
  EXPECT_EQ(std::string(hash, 'L'), copied.substr(0, hash));
  EXPECT_EQ(".txt", copied.substr(27));
  EXPECT_EQ("content", b1.begin()->second.content);
  EXPECT_TRUE(TempFiles(b).empty());
}

}  // namespace
