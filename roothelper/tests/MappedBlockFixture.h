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
  // Makes the block file `name` in the sandbox's temporary folder, maps it
  // here (view_) and in the helper (gSharedMemPtr).
  void MapBlock(const std::string& name) {
    ResetHelperStateForTesting();
    const std::string path = sandbox_.Path("/.talvane_tmp/" + name);
    const int fd = CreateTempChild(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, kSharedMemLength));
    view_ = static_cast<SharedMemBlock*>(mmap(nullptr, kSharedMemLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(MAP_FAILED, static_cast<void*>(view_));
    ZeroNewSharedMem(view_, kSharedMemLength);
    ASSERT_NE(nullptr, MapSharedMemoryFile(path, getpid(), getuid()));
    ASSERT_NE(nullptr, gSharedMemPtr);
  }
  // Lets go of the helper's streams and state, and of this view.
  void UnmapBlock() {
    ResetShmStreams();
    ResetHelperStateForTesting();
    if (view_ != nullptr && view_ != MAP_FAILED) munmap(view_, kSharedMemLength);
    view_ = nullptr;
  }

  SandboxRoot sandbox_;
  SharedMemBlock* view_ = nullptr;
};
