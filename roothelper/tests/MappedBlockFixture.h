// A sandbox root whose temporary folder holds a shared memory block that the
// helper has mapped as it maps the application's, and the test's own view of
// that block (what the application sees).
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "RHSupport.h"
#include "SandboxRoot.h"
#include "ShmSupport.h"
#include "ShmTempFiles.h"

class MappedBlockTest : public ::testing::Test {
 protected:
  // Makes the block file `name` in the sandbox's temporary folder and maps
  // it here (view_), as the application does.
  void MakeBlock(const std::string& name) {
    ResetHelperStateForTesting();
    path_ = sandbox_.Path("/.talvane_tmp/" + name);
    const int fd = CreateTempChild(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, kSharedMemLength));
    view_ = static_cast<SharedMemBlock*>(mmap(nullptr, kSharedMemLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(MAP_FAILED, static_cast<void*>(view_));
    ZeroNewSharedMem(view_, kSharedMemLength);
  }
  // The helper maps the block made (gSharedMemPtr).
  void AttachHelper() {
    ASSERT_NE(nullptr, MapSharedMemoryFile(path_, getpid(), getuid()));
    ASSERT_NE(nullptr, gSharedMemPtr);
  }
  // Both at once.
  void MapBlock(const std::string& name) {
    MakeBlock(name);
    if (!HasFatalFailure()) AttachHelper();
  }
  // Lets go of the helper's streams and state, and of this view.
  void UnmapBlock() {
    ResetShmStreams();
    ResetHelperStateForTesting();
    if (view_ != nullptr && view_ != MAP_FAILED) munmap(view_, kSharedMemLength);
    view_ = nullptr;
  }

  SandboxRoot sandbox_;
  std::string path_;                // the block file
  SharedMemBlock* view_ = nullptr;  // the application's view of it
};
