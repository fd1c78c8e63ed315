// The fork-run tests' common ground: a source and a destination file in a
// sandbox, a fork open on each, and the buffer runs go through.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "ForkRuns.h"
#include "SandboxRoot.h"

// Bytes that differ from offset to offset and from seed to seed.
inline std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 167 + size_t(seed) * 13) >> 2);
  return s;
}

class ForkRunFixture : public ::testing::Test {
 public:
  // Writes the source (`sourceSize` bytes of pattern 1, read once so that
  // its pages are in memory) and an empty destination, opens the source for
  // reading and the destination for writing, and fills the buffer.
  void OpenFiles(size_t sourceSize, size_t bufferSize, char fill) {
    WriteFile(Src(), Pattern(sourceSize, 1));
    WriteFile(Dst(), "");
    (void)ReadFile(Src());
    src = Open(Src(), fsRdPerm);
    dst = Open(Dst(), fsWrPerm);
    buffer.assign(bufferSize, fill);
  }
  void TearDown() override {
    if (src) {
      EXPECT_EQ(FSCloseFork(src), noErr);
    }
    if (dst) {
      EXPECT_EQ(FSCloseFork(dst), noErr);
    }
    FSForgetForkRuns(buffer.data(), buffer.size());
  }
  std::string Src() { return sandbox.Path("/src"); }
  std::string Dst() { return sandbox.Path("/dst"); }
  static FSIORefNum Open(const std::string& path, SInt8 perm, UniCharCount nameLength = 0,
                         const UniChar* name = nullptr) {
    const FSRef ref = RefOf(path);
    FSIORefNum r = 0;
    EXPECT_EQ(FSOpenFork(&ref, nameLength, name, perm, &r), noErr);
    return r;
  }
  // What the destination holds from offset 10, where the tests write runs.
  std::string Written() { return ReadFile(Dst()).substr(10); }

  SandboxRoot sandbox;
  FSIORefNum src = 0;
  FSIORefNum dst = 0;
  std::vector<char> buffer;
};
