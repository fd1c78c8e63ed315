// Real trees for scan-driven tests: dated files written under a sandbox
// volume, the refs of its two top folders "A" and "B", a fixture holding
// the volume with the document, scan context and copy job of one scan, and
// one that runs the copy engine over the scanned trees to the end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CheckFoldersRH.h"
#include "CopyRunSupport.h"
#include "DocWinInfo.h"
#include "EngineGlobals.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "Files.h"
#include "FolderSearchRH.h"
#include "MPCopy.h"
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
  // Scans A against B as `doc` describes the job; false, with errType and
  // errNo left in `scan`, when the scan fails.
  bool ScanTopFolders() {
    FSRef refs[2];
    FSCatalogInfo info[2]{};
    GetTopFolders(volume, refs, info);
    if (HasFatalFailure()) return false;
    scan->sysVersion = 0x1068;
    scan->copyOpenFiles = 1;
    return CheckFoldersRH(scan.get(), &refs[0], info[0].volume, info[0].nodeID, &refs[1], info[1].volume,
                          info[1].nodeID, doc.get());
  }
  // Scans A and B as an A-to-B mirror (A the master, extras on B deleted)
  // and sets the copy job the same way.
  void ScanMirrorAToB() {
    doc->syncKind = 2;
    doc->masterSide = 1;
    doc->masterCopyFlag = 1;
    ASSERT_TRUE(ScanTopFolders()) << scan->errType << " " << scan->errNo;
    job->masterSide = 1;
    job->syncKind = 2;
    job->extAttrMode = 1;
  }
  // Frees the arrays and lists the scan made; call once the engine no
  // longer uses them.
  void DisposeScan() {
    DisposeFolderArray(&scan->folders);
    DisposeFileArray(&scan->files);
    DisposeScanContextLists(scan.get());
  }
};

// A copy run over the scanned trees: the engine `run` started by the test
// is disposed of before the scan's arrays it uses. The write task skips its
// free-space check for the length of the test.
class CopyRunTest : public ScanTreeTest {
 protected:
  MPCopyContext* run = nullptr;
  UInt8 savedSkipSpace = 0;

  void SetUp() override {
    ScanTreeTest::SetUp();
    savedSkipSpace = gSkipSpaceCheck;
    gSkipSpaceCheck = 1;
  }
  void TearDown() override {
    if (run) {
      EXPECT_EQ(noErr, DisposeMPCopy(run));
    }
    DisposeScan();
    gSkipSpaceCheck = savedSkipSpace;
  }
  // Polls as the run controller does until a flag of `mask` shows; the
  // flags of that poll (0 if it never came).
  UInt32 PollFor(UInt32 mask) {
    CopyStatus status{};
    return PollCopyUntil(run, &status, mask);
  }
  // Polls until the run finishes, stops or posts an error.
  UInt32 PollToEnd() {
    return PollFor(kCopyFinished | kCopyStopped | kCopyReadErrorPosted | kCopyWriteErrorPosted);
  }
 public:
  // The whole data fork of `path` ("" when it cannot be read).
  static std::string Contents(const std::string& path) { return copy_test::ReadFile(path); }
  // Whether anything, a symbolic link included, is at `path`.
  static bool Exists(const std::string& path) { return copy_test::Exists(path); }
};
