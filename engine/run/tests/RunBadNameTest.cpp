// A destination volume that refuses a file's name: the copy is put in place
// under a 31-unit name made from the name and the new file's node ID.
#include <cerrno>

#include "RunTreeFixture.h"
#include "SysCalls.h"

namespace {

TEST_F(RunTreeTest, RefusedLongNameIsReplacedByAThirtyOneUnitName) {
  const std::string name = std::string(40, 'L') + ".txt";
  PutFile(a, name, "content", 1700000000);
  SyncResult result;
  {
    // The first rename of the run, the temporary file to the file's name,
    // is refused as too long.
    ScopedSysCallFault refuse("renameat2", ENAMETOOLONG, 1, false);
    result = Run(SyncRunKind::kMirror);
  }
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  EXPECT_TRUE(result.issues.empty()) << FormatSyncResult(result);
  const TreeSnapshot b1 = Snapshot(b);
  ASSERT_EQ(1u, b1.size());
  const std::string copied = b1.begin()->first;
  EXPECT_EQ(31u, copied.size());
  EXPECT_EQ(std::string(31 - 4 - 8, 'L').substr(0, 10), copied.substr(0, 10));
  EXPECT_EQ(".txt", copied.substr(27));
  EXPECT_NE(std::string::npos, copied.find('#'));
  EXPECT_EQ("content", b1.begin()->second.content);
  EXPECT_TRUE(TempFiles(b).empty());
}

}  // namespace
