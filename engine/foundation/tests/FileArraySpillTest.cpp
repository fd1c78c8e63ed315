// Growing an array block through a temporary file, and trimming name pool
// blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileArray.h"
#include "NamePool.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

// The names in the sandbox's temp folder that are spill files.
std::vector<std::string> SpillFiles(const std::string& root) {
  // Only the fa- prefix counts, so other files in the temp folder do not disturb the checks for
  // leftovers.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(root + "/.talvane_tmp"))
    if (e.path().filename().string().rfind("fa-", 0) == 0) out.push_back(e.path().string());
  return out;
}

// The block comes from malloc because the functions under test may replace it, and the tests
// release the result with free.
UInt8* Block(size_t size, UInt8 fill) {
  auto* b = static_cast<UInt8*>(std::malloc(size));
  std::memset(b, fill, size);
  return b;
}

TEST(FileArraySpill, SavedBlockReadsBackAndItsFileIsPrivate) {
  SandboxRoot sandbox;
  std::vector<UInt8> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = UInt8(i * 7);
  char path[1024];
  ASSERT_EQ(0, SaveHandleToTempFile(bytes.data(), bytes.size(), path));
  // The 17 characters are "/.talvane_tmp/fa-"; the number after them differs from file to file and
  // is left out.
  EXPECT_EQ(sandbox.Root() + "/.talvane_tmp/fa-", std::string(path).substr(0, sandbox.Root().size() + 17));
  struct stat st;
  ASSERT_EQ(0, lstat(path, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask keeps the set-ID and sticky bits as well, so the file must have read and write for
  // its owner and nothing more.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  std::vector<UInt8> back(bytes.size());
  EXPECT_EQ(0, ReadHandleFromTempFile(back.data(), back.size(), path));
  EXPECT_EQ(bytes, back);
  // A short file is a read error, not a success.
  std::vector<UInt8> more(bytes.size() + 1);
  EXPECT_NE(0, ReadHandleFromTempFile(more.data(), more.size(), path));
  // A missing file gives -1, in contrast to the ENOSPC of a failed write further down.
  EXPECT_EQ(-1, ReadHandleFromTempFile(more.data(), 1, (std::string(path) + "x").c_str()));
}

TEST(FileArraySpill, ANameAlreadyTakenEvenByALinkIsNeverOpened) {
  SandboxRoot sandbox;
  char first[1024];
  const UInt8 byte = 1;
  ASSERT_EQ(0, SaveHandleToTempFile(&byte, 1, first));
  // Links at the next candidate names, pointing outside the temp folder.
  const std::string target = sandbox.Root() + "/victim";
  // The part after the last dash is the file's number. The names tried next are expected to count
  // up from it, so links go at n + 1 to n + 3.
  const unsigned n = unsigned(std::stoul(std::string(first).substr(std::string(first).rfind('-') + 1)));
  for (unsigned k = 1; k <= 3; ++k)
    ASSERT_EQ(0, symlink(target.c_str(), (sandbox.Root() + "/.talvane_tmp/fa-" + std::to_string(n + k)).c_str()));
  char second[1024];
  ASSERT_EQ(0, SaveHandleToTempFile(&byte, 1, second));
  EXPECT_STRNE(first, second);
  struct stat st;
  ASSERT_EQ(0, lstat(second, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The links point to a file that does not exist. Creating a file through one of them would have
  // made the target, so its absence shows that no link was followed.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(FileArraySpill, FailedWriteLeavesNoFileAndReportsItsError) {
  SandboxRoot sandbox;
  std::vector<UInt8> bytes(4096, 9);
  char path[1024];
  ScopedSysCallFault full("write", ENOSPC);
  EXPECT_EQ(ENOSPC, SaveHandleToTempFile(bytes.data(), bytes.size(), path));
  // The file had been created before the write failed, so it has to be removed again on the error
  // path.
  EXPECT_TRUE(SpillFiles(sandbox.Root()).empty());
}

TEST(FileArraySpill, ResizeThroughTheFileKeepsTheBytesAndClearsTheRest) {
  SandboxRoot sandbox;
  UInt8* block = Block(1000, 0x5A);
  // The block is passed by address because growing may move it; the old pointer is not to be used
  // afterwards.
  ASSERT_TRUE(faResizeMemThroughTempFile(&block, 1000, 3000));
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(0x5A, block[i]) << i;
  for (size_t i = 1000; i < 3000; ++i) ASSERT_EQ(0, block[i]) << i;
  EXPECT_TRUE(SpillFiles(sandbox.Root()).empty());
  std::free(block);
}

TEST(FileArraySpill, ResizeWhoseFileCannotBeWrittenLeavesTheBlockWhole) {
  SandboxRoot sandbox;
  UInt8* block = Block(1000, 0x33);
  {
    // The inner scope ends the fault before the checks, so it covers just the resize.
    ScopedSysCallFault full("write", ENOSPC);
    EXPECT_FALSE(faResizeMemThroughTempFile(&block, 1000, 3000));
  }
  ASSERT_NE(nullptr, block);
  // On failure the caller still owns the old block with its contents, and must free it.
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(0x33, block[i]) << i;
  EXPECT_TRUE(SpillFiles(sandbox.Root()).empty());
  std::free(block);
}

TEST(NamePoolTrim, BlockShrinksToItsUsedBytes) {
  EXPECT_EQ(nullptr, TrimNamePoolBlock(nullptr));
  // The header takes 12 bytes and the text 28, which makes the used size of 40 in a block of 4096.
  auto* block = static_cast<UInt8*>(std::calloc(1, 4096));
  auto* h = reinterpret_cast<NamePoolBlockHeader*>(block);
  *h = NamePoolBlockHeader{0, 4096, 40};
  std::memset(block + 12, 0x77, 28);
  block = TrimNamePoolBlock(block);
  // Trimming may move the block, so the header pointer is taken again from the result.
  h = reinterpret_cast<NamePoolBlockHeader*>(block);
  EXPECT_EQ(40, h->size);
  EXPECT_EQ(40, h->used);
  for (int i = 12; i < 40; ++i) EXPECT_EQ(0x77, block[i]);
  EXPECT_EQ(block, TrimNamePoolBlock(block));  // already trimmed
  std::free(block);
}

}  // namespace
