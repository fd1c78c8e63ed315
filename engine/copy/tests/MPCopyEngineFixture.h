// A sandbox with a source and a destination folder, a folder array naming
// both, and an engine context whose queue the test fills by hand.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>

#include "CopyRunSupport.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "FolderRecordFixture.h"
#include "MPCopy.h"
#include "MacErrors.h"
#include "SandboxRoot.h"

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

using copy_test::Exists;
using copy_test::ReadFile;

// Deterministic bytes of a given size.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  UInt32 x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// A queue element `op` for the item called `*name` (which the caller keeps
// alive until the element is saved), from folder `srcFolder` to `dstFolder`,
// with no extra data.
inline FileToCopy MakeFileToCopy(SInt32 op, const HFSUniStr255* name, SInt32 srcFolder = 0,
                                 SInt32 dstFolder = 1) {
  FileToCopy f{};
  f.opWord = op;
  f.extra = 0xFFFFFFFFu;
  f.name = name;
  f.srcDirID = srcFolder;
  f.dstDirID = dstFolder;
  return f;
}

struct EngineFixture : ::testing::Test {
  SandboxRoot sandbox;
  std::string src, dst;
  FolderArray* folders = nullptr;
  MPCopyContext* ctx = nullptr;
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();
  CopyStatus status{};
  UInt8 savedSkipSpace = 0;

  void SetUp() override {
    src = sandbox.Path("/src");
    dst = sandbox.Path("/dst");
    ASSERT_EQ(0, mkdir(src.c_str(), 0755));
    ASSERT_EQ(0, mkdir(dst.c_str(), 0755));
    folders = NewFolderArray();
    ASSERT_NE(nullptr, folders);
    ASSERT_EQ(0, AddFolderRecord(src, "src"));
    ASSERT_EQ(1, AddFolderRecord(dst, "dst"));
    std::memset(job.get(), 0, sizeof(CopyJob));
    job->syncKind = 1;
    job->masterSide = 1;
    savedSkipSpace = gSkipSpaceCheck;
    gSkipSpaceCheck = 1;
  }

  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(noErr, DisposeMPCopy(ctx));
    }
    DisposeFolderArray(&folders);
    gSkipSpaceCheck = savedSkipSpace;
  }

  SInt32 AddFolderRecord(const std::string& path, const std::string& name) {
    return AddFolderRecordAt(folders, path, name, 1, -1);
  }

  void Init(UInt32 ringSize = 256 * 1024) {
    ASSERT_EQ(noErr, InitMPCopy(&ctx, ringSize, nullptr));
    ASSERT_NE(nullptr, ctx);
  }

  void Queue(SInt32 op, const std::string& name, SInt32 srcFolder = 0, SInt32 dstFolder = 1) {
    HFSUniStr255 n = UniName(name);
    FileToCopy f = MakeFileToCopy(op, &n, srcFolder, dstFolder);
    ASSERT_EQ(noErr, SaveFileToCopy(GetMPCopyQueue(ctx), &f));
  }

  // Disposes of the last run's context and clears its status, for a test
  // that runs the engine again.
  void ResetRun() {
    if (ctx) {
      ASSERT_EQ(noErr, DisposeMPCopy(ctx));
      ctx = nullptr;
    }
    status = CopyStatus{};
  }

  void Start() { ASSERT_EQ(noErr, StartMPCopy(ctx, folders, nullptr, job.get())); }

  // Polls as the run controller does until a flag of `mask` shows; the
  // flags of that poll (0 if it never came).
  UInt32 PollUntil(UInt32 mask) { return PollCopyUntil(ctx, &status, mask); }

  UInt32 RunToEnd() { return PollUntil(kCopyFinished | kCopyStopped | kCopyReadErrorPosted | kCopyWriteErrorPosted); }

  std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    }
    if (d) closedir(d);
    return out;
  }

  bool HasTempFiles(const std::string& dir) {
    for (const std::string& e : Entries(dir))
      if (e.rfind("SyncTemp", 0) == 0) return true;
    return false;
  }
};
