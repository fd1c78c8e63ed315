// Failures map to the Mac codes the engine tests for, and lose nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

// Makes File Manager calls fail, either by having ScopedSysCallFault fail a system call with a
// chosen errno or by laying out files the call must refuse, then checks the OSErr and often the
// disk as well. Each test starts from a fresh tree: /d with existing, which holds "keep me", and
// the non-empty folder full, with dir referring to /d. Folders are made before what goes in them
// and RefOf comes last, because neither WriteFile nor RefOf reports a failure.
class ErrorTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  FSRef dir;
  void SetUp() override {
    mkdir(sandbox.Path("/d").c_str(), 0755);
    WriteFile(sandbox.Path("/d/existing"), "keep me");
    mkdir(sandbox.Path("/d/full").c_str(), 0755);
    WriteFile(sandbox.Path("/d/full/item"), "x");
    dir = RefOf(sandbox.Path("/d"));
  }
};

struct FaultCase {
  const char* what;     // the operation
  const char* call;     // the system call made to fail ("" for none)
  int err;              // its errno
  OSErr expected;       // what the caller sees
};

// The rows share one tree, so a row that wrongly succeeded would spoil later ones: both rename and
// delete act on existing.
TEST_F(ErrorTest, FailuresMapToMacCodes) {
  const FaultCase cases[] = {
      {"create", "open", ENOSPC, dskFulErr},
      {"create", "open", EIO, ioErr},
      {"create", "open", EDQUOT, errFSQuotaExceeded},
      {"create", "", 0, dupFNErr},  // the name exists
      {"mkdir", "mkdirat", ENOSPC, dskFulErr},
      {"mkdir", "mkdirat", EROFS, wPrErr},
      {"rename", "renameat2", EACCES, afpAccessDenied},
      {"delete", "unlinkat", EPERM, afpAccessDenied},
      {"delete full folder", "", 0, fBsyErr},
  };
  for (const FaultCase& c : cases) {
    std::unique_ptr<ScopedSysCallFault> fault;
    if (*c.call) fault = std::make_unique<ScopedSysCallFault>(c.call, c.err);
    const std::string what = c.what;
    OSErr got;
    if (what == "create") {
      // With a fault the name is free, so only the injected errno can stop the create; without
      // one, the clash with existing must give dupFNErr.
      const HFSUniStr255 n = Uni(*c.call ? "new" : "existing");
      got = FSCreateFileUnicode(&dir, n.length, n.unicode, 0, nullptr, nullptr, nullptr);
    } else if (what == "mkdir") {
      const HFSUniStr255 n = Uni("newdir");
      got = FSCreateDirectoryUnicode(&dir, n.length, n.unicode, 0, nullptr, nullptr, nullptr, nullptr);
    } else if (what == "rename") {
      FSRef f = RefOf(sandbox.Path("/d/existing"));
      const HFSUniStr255 n = Uni("other");
      got = FSRenameUnicode(&f, n.length, n.unicode, 0, nullptr);
    } else if (what == "delete") {
      FSRef f = RefOf(sandbox.Path("/d/existing"));
      got = FSDeleteObject(&f);
    } else {
      FSRef f = RefOf(sandbox.Path("/d/full"));
      got = FSDeleteObject(&f);
    }
    EXPECT_EQ(got, c.expected) << c.what << " " << c.call;
    // The fault ends here so that the disk checks run on working system calls.
    fault.reset();
    EXPECT_EQ(ReadFile(sandbox.Path("/d/existing")), "keep me") << c.what;
    EXPECT_FALSE(Exists(sandbox.Path("/d/new"))) << c.what;
  }
}

// A create that fails at any call after its item was made (its catalog
// information set through the new item's descriptor) takes the item away
// again: a failed create leaves nothing behind.
TEST_F(ErrorTest, CreateThatFailsAtAnyCallLeavesNothing) {
  FSCatalogInfo info{};
  std::memcpy(info.finderInfo, "TEXTttxt", 8);
  for (const bool folder : {false, true}) {
    int failures = 0;
    // Round n fails the nth system call alone, so calls after it, such as those that remove the
    // item, still work. If a create made five calls, rounds 1 to 5 would each fail one, and round
    // 6 would fail none and end the loop.
    for (int n = 1;; ++n) {
      const HFSUniStr255 name = Uni("made");
      std::string failed;
      OSErr got;
      {
        ScopedSysCallFault fault("*", ENOSPC, n, /*sticky=*/false);
        got = folder ? FSCreateDirectoryUnicode(&dir, name.length, name.unicode, kFSCatInfoFinderInfo,
                                                &info, nullptr, nullptr, nullptr)
                     : FSCreateFileUnicode(&dir, name.length, name.unicode, kFSCatInfoFinderInfo, &info,
                                           nullptr, nullptr);
        failed = fault.Failed();
      }
      if (failed.empty()) {
        EXPECT_EQ(got, noErr) << (folder ? "folder" : "file");
        EXPECT_TRUE(Exists(sandbox.Path("/d/made")));
        break;
      }
      if (got == noErr) {
        // A call the layer may do without (a flag it only reads): the item is made.
        FSRef made = RefOf(sandbox.Path("/d/made"));
        ASSERT_EQ(FSDeleteObject(&made), noErr) << "call " << n << " (" << failed << ")";
        continue;
      }
      ++failures;
      EXPECT_FALSE(Exists(sandbox.Path("/d/made"))) << "call " << n << " (" << failed << ") left the item";
      EXPECT_FALSE(Exists(sandbox.Path("/d/._made"))) << "call " << n << " (" << failed << ") left a sidecar";
    }
    // Had no fault ever struck, the loop would have ended in round 1 with failures at 0 and proved
    // nothing.
    EXPECT_GT(failures, 1) << (folder ? "folder" : "file");
    // The last round left its item in place. Both passes use the same name, so the file must go
    // before the folder pass starts.
    FSRef made = RefOf(sandbox.Path("/d/made"));
    ASSERT_EQ(FSDeleteObject(&made), noErr);
  }
}

TEST_F(ErrorTest, RenameOntoAnHFSEqualNameIsRefused) {
  WriteFile(sandbox.Path("/d/Other"), "other");
  FSRef f = RefOf(sandbox.Path("/d/existing"));
  // Differs from Other in case only. A case-sensitive host would accept both names, so there the
  // refusal has to come from the layer's own comparison.
  const HFSUniStr255 n = Uni("OTHER");
  EXPECT_EQ(FSRenameUnicode(&f, n.length, n.unicode, 0, nullptr), dupFNErr);
  EXPECT_EQ(ReadFile(sandbox.Path("/d/Other")), "other");
  EXPECT_EQ(ReadFile(sandbox.Path("/d/existing")), "keep me");
}

TEST_F(ErrorTest, MovingAFolderIntoItselfIsRefused) {
  FSRef full = RefOf(sandbox.Path("/d/full"));
  mkdir(sandbox.Path("/d/full/inner").c_str(), 0755);
  FSRef inner = RefOf(sandbox.Path("/d/full/inner"));
  EXPECT_EQ(FSMoveObject(&full, &inner, nullptr), badMovErr);
  EXPECT_EQ(FSMoveObject(&full, &full, nullptr), badMovErr);
}

TEST_F(ErrorTest, DamagedSidecarIsReportedAndKept) {
  const std::string sidecar = sandbox.Path("/d/._existing");
  // The explicit length keeps the zero bytes: 8 of magic and version, 7 of "garbage" and the
  // literal's final zero make 16, short of the 26 that EmptyAppleDouble builds.
  WriteFile(sidecar, std::string("\x00\x05\x16\x07\x00\x02\x00\x00garbage", 16));
  FSRef f = RefOf(sandbox.Path("/d/existing"));
  HFSUniStr255 rsrc;
  (void)FSGetResourceForkName(&rsrc);
  FSIORefNum fork;
  EXPECT_EQ(FSOpenFork(&f, rsrc.length, rsrc.unicode, fsRdPerm, &fork), ioErr);
  // Catalog reads go on (a walk must not lose the folder's other items).
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&f, 0xCC5E & ~kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(ReadFile(sidecar).size(), 16u);
  EXPECT_EQ(ReadFile(sandbox.Path("/d/existing")), "keep me");
}

TEST_F(ErrorTest, WritingAResourceForkOnAFullDiskKeepsTheOldFork) {
  FSRef f = RefOf(sandbox.Path("/d/existing"));
  HFSUniStr255 rsrc;
  (void)FSGetResourceForkName(&rsrc);
  FSIORefNum fork;
  ByteCount n;
  ASSERT_EQ(FSOpenFork(&f, rsrc.length, rsrc.unicode, fsRdWrPerm, &fork), noErr);
  ASSERT_EQ(FSWriteFork(fork, fsAtMark, 0, 3, "old", &n), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);
  ASSERT_EQ(FSOpenFork(&f, rsrc.length, rsrc.unicode, fsRdWrPerm, &fork), noErr);
  // This write succeeds before the fault is armed, so the full disk is first met in FSCloseFork,
  // which must report it.
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 5, "newer", &n), noErr);
  {
    ScopedSysCallFault fault("write", ENOSPC);
    EXPECT_EQ(FSCloseFork(fork), dskFulErr);
  }
  ASSERT_EQ(FSOpenFork(&f, rsrc.length, rsrc.unicode, fsRdPerm, &fork), noErr);
  char buf[8];
  // Asking for 8 bytes of a 3-byte fork gives eofErr with n at 3; buf has no terminator, so n
  // bounds the string.
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 0, sizeof buf, buf, &n), eofErr);
  EXPECT_EQ(std::string(buf, n), "old");
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

}  // namespace
