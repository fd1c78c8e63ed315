// A run with the settings an option window stored: the engine's steps, in
// the order a run takes them, on the document the window wrote, on real
// trees in a sandbox root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "DocDefaults.h"
#include "FileBasics.h"
#include "OptionSettings.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "SyncRunSteps.h"

namespace options_run_test {

struct OptionsRunTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_OPTIONS_RUN_RSRC));
    volume_ = sandbox_.AddFolderVolume("Work");
    a_ = volume_ + "/A";
    b_ = volume_ + "/B";
    std::filesystem::create_directories(a_);
    std::filesystem::create_directories(b_);
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
    ASSERT_EQ(noErr, InitNewDocWinInfo(doc_, kSyncKindMasterCopy, 0, 3'800'000'000ull,
                                       NewDocumentTexts{reinterpret_cast<const UInt8*>("\x01" "A"),
                                                        reinterpret_cast<const UInt8*>("\x01" "B")}));
  }
  void TearDown() override {
    DisposeDocHandles(doc_);
    DisposeDocWinInfoRecord(doc_);
    CloseResFile(ApplicationResFile());
  }

  // A mirror of A onto B with the document's permission and verify settings.
  SyncResult RunWithDocument() {
    SyncRunOptions options;
    options.kind = SyncRunKind::kMirror;
    options.copyPermissions = false;  // the document's own settings instead
    SyncResult result;
    SyncPlan plan;
    RunState run;
    (void)InitSyncRunProcess();
    OSErr err = MakeRunDocument(options, &run);
    if (err == noErr) {
      std::memcpy(run.doc->permissionOptions, doc_->permissionOptions, sizeof doc_->permissionOptions);
      run.doc->verifyFlags = doc_->verifyFlags;
      run.doc->verifyLong = doc_->verifyLong;
      MakeRunCopyJob(&run);
      run.job->verifyFlags = run.doc->verifyFlags;
      run.job->verifyLong = run.doc->verifyLong;
      if (!FindRunFolders(a_, b_, &run, &result)) err = result.err;
    }
    if (err == noErr) err = FindRunDatabase(options, &run, &plan);
    if (err == noErr && !ScanRunFolders(&run, &result)) err = result.err;
    if (err == noErr) err = CheckRunConflicts(&run, &plan);
    if (err == noErr) err = BuildRunQueue(options, &run);
    if (err == noErr) err = CopyUntilDone(options, &run, &result);
    EndRunEngine(&run);
    ReleaseRun(&run);
    if (result.err == noErr) result.err = err;
    return result;
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
  }
  static void Put(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }

  SandboxRoot sandbox_;
  std::string volume_, a_, b_;
  DocWinInfo* doc_ = nullptr;
};

}  // namespace options_run_test
using namespace options_run_test;

// File permissions set to 0600 with the execute bits cleared: a copied
// file gets exactly those bits; a folder keeps its own mode.
TEST_F(OptionsRunTest, ARunAppliesTheFilePermissionsTheDialogStored) {
  std::filesystem::create_directories(a_ + "/sub");
  ASSERT_EQ(0, chmod((a_ + "/sub").c_str(), 0750));
  Put(a_ + "/sub/tool", "#!/bin/sh\n", 0775);
  PermissionOptions o = LoadPermissions(doc_, false);
  o.flags = kPermDlgFileBox;
  o.fileMode = 2;
  o.fileBits = 0600;
  o.execMode = 1;
  StorePermissions(o, doc_);
  const SyncResult result = RunWithDocument();
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(0600u, ModeOf(b_ + "/sub/tool"));
  EXPECT_EQ(0750u, ModeOf(b_ + "/sub"));
}

// The verify options a never-set dialog stores (verify after copying on)
// give a run that copies and verifies without a difference.
TEST_F(OptionsRunTest, ARunVerifiesWithTheStoredVerifyOptions) {
  Put(a_ + "/data", std::string(100'000, 'x'), 0644);
  VerifyOptions v = LoadVerifyOptions(doc_);
  v.box3 = 1;  // verify the copied files
  StoreVerifyOptions(v, doc_);
  ASSERT_EQ(1u, doc_->verifyFlags & 1);
  const SyncResult result = RunWithDocument();
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  EXPECT_TRUE(result.finished);
  EXPECT_TRUE(result.issues.empty());
  std::ifstream in(b_ + "/data", std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(100'000, 'x'), copied);
}
