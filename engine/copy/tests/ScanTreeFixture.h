// Real trees for scan-driven tests: dated files written under a sandbox
// volume, the refs of its two top folders "A" and "B", and a fixture holding
// the volume with the document, scan context and copy job of one scan.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DocWinInfo.h"
#include "Files.h"
#include "FolderSearchRH.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"

// Writes `content` to `volume`/`rel`, making the folders on the way, and
// dates the file `when` (access and modification).
inline void PutDatedFile(const std::string& volume, const std::string& rel, const std::string& content,
                         time_t when) {
  std::string p = volume + "/" + rel;
  for (size_t i = volume.size() + 1; (i = p.find('/', i)) != std::string::npos; ++i)
    mkdir(p.substr(0, i).c_str(), 0755);
  std::ofstream(p, std::ios::binary) << content;
  timespec ts[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

// The refs of `volume`/A and `volume`/B with their volume and node IDs.
inline void GetTopFolders(const std::string& volume, FSRef refs[2], FSCatalogInfo info[2]) {
  const char* tops[2] = {"A", "B"};
  for (int i = 0; i < 2; ++i) {
    std::string p = volume + "/" + tops[i];
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &refs[i], nullptr));
    ASSERT_EQ(noErr, FSGetCatalogInfo(&refs[i], kFSCatInfoVolume | kFSCatInfoNodeID, &info[i], nullptr,
                                      nullptr, nullptr));
  }
}

// A sandbox volume "Work" and what one scan of its trees needs; the
// derived fixture frees what the scan made.
class ScanTreeTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string volume;
  std::unique_ptr<DocWinInfo> doc = std::make_unique<DocWinInfo>();
  std::unique_ptr<FolderScanContext> scan = std::make_unique<FolderScanContext>();
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();

  void SetUp() override {
    volume = sandbox.AddFolderVolume("Work");
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
  }
  void Put(const std::string& rel, const std::string& content, time_t when) {
    PutDatedFile(volume, rel, content, when);
  }
};
