// The start of a copy run as the application starts one (the scan, then
// QueueFilesToCopyLocal): the temporary files that a stopped run left on the
// side the run writes to are removed before anything is copied; those on the
// side it only reads stay, and none of them is copied.
#include <string>

#include <gtest/gtest.h>

#include "FileArray.h"
#include "FolderArray.h"
#include "QueueFiles.h"
#include "ScanTreeFixture.h"

namespace {

using LeftoverStart = CopyRunTest;

TEST_F(LeftoverStart, RunRemovesTheLeftoversOfTheSideItWritesToBeforeItCopies) {
  const time_t base = 1700000000;
  Put("A/new.txt", "new", base);
  Put("A/SyncTemp4", "a leftover in the source", base);
  Put("B/SyncTemp1", "a leftover in the destination", base);
  // A folder B alone holds, with nothing in it but a leftover: the mirror
  // deletes the folder, which the leftover must not keep.
  Put("B/gone/SyncTemp2", "another", base);
  ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
  // new.txt and the pairing's place for its copy: no record of a leftover.
  for (SInt32 i = 0; i < FileHeader(scan->files)->filledFileEntries; ++i) {
    const HFSUniStr255* name = GetFileName(scan->files, GetFileRecord(scan->files, i, -1));
    EXPECT_EQ("new.txt", std::string(name->unicode, name->unicode + name->length));
  }
  EXPECT_EQ(3u, scan->folders->leftoverTempFiles.size());
  run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
  ASSERT_NE(nullptr, run);
  EXPECT_TRUE(scan->folders->leftoverTempFiles.empty());
  ASSERT_TRUE(PollToEnd() & kCopyFinished);
  EXPECT_EQ("new", Contents(volume + "/B/new.txt"));
  EXPECT_FALSE(Exists(volume + "/B/SyncTemp1"));
  EXPECT_FALSE(Exists(volume + "/B/gone"));
  EXPECT_FALSE(Exists(volume + "/B/SyncTemp4"));
  EXPECT_EQ("a leftover in the source", Contents(volume + "/A/SyncTemp4"));
  EXPECT_EQ(1, run->itemsDone);
}

}  // namespace
