// The front ends' alerts and gates, and the copy wrappers without a run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppHooks.h"
#include "CopyFrontEnd.h"
#include "DateTimeUtils.h"
#include "FolderScanContext.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include <fstream>
#include "RHComm.h"
#include "ScanFrontEnd.h"

namespace {

// The functions below take the place of the application's dialogs: each one that stands for an
// alert appends a line of text to gShown instead of drawing. The fixture installs them, sets up
// default preferences and clears the recorded alerts, then takes them out again. A test sets the
// error-answer mode, calls a front-end function, and compares gShown with the alerts it expects,
// often together with gModalDefaultDeadline, which must not stay set once an alert is over.
std::vector<std::string> gShown;  // what the application was asked to show
std::string gErrorPath;          // the path text the copy-error dialog was given
// SetUp does not reset this, so a test that depends on the answer sets it first.
UInt8 gCopyErrorAnswer = 5;

UInt8 RecordCopyError(SInt32 error, SInt32 message, Handle path, Boolean isFile) {
  gShown.push_back("copyerror " + std::to_string(error) + " " + std::to_string(message) + (isFile ? " file" : ""));
  gErrorPath.clear();
  // The handle holds a 16-bit count and then that many 16-bit units, in the host's byte order.
  // Fewer than 2 bytes cannot even hold the count, and the path text then stays empty.
  if (path != nullptr && GetHandleSize(path) >= 2) {
    UInt16 count = 0;
    std::memcpy(&count, *path, 2);
    for (UInt16 i = 0; i < count; ++i) {
      UInt16 unit = 0;
      // Unit i starts at byte 2 + 2 * i, so unit 3 is at byte 8.
      std::memcpy(&unit, *path + 2 + 2 * i, 2);
      // Keeps the low byte alone, which is enough for the ASCII paths used here.
      gErrorPath.push_back(char(unit));
    }
  }
  return gCopyErrorAnswer;
}
std::string gParam0;

void RecordParamText(ConstStr255Param p0, ConstStr255Param, ConstStr255Param, ConstStr255Param) {
  // A Pascal string: byte 0 is the length and the text follows without a terminator, so it can
  // hold 255 characters at most.
  gParam0 = p0 != nullptr ? std::string(reinterpret_cast<const char*>(p0 + 1), p0[0]) : std::string();
}
SInt16 RecordErrorDlog(SInt16 list, SInt16 index) {
  gShown.push_back("error " + std::to_string(list) + "/" + std::to_string(index));
  return 1;
}
SInt16 RecordModalDlog(SInt16 id) {
  gShown.push_back("modal " + std::to_string(id));
  return 1;
}
void RecordUniText(const HFSUniStr255* message) {
  gShown.push_back("unitext " + std::to_string(message->length));
}
void RecordExplained(const HFSUniStr255*, const HFSUniStr255*) { gShown.push_back("explained"); }
void RecordMessageText(SInt16 list, SInt16 index, SInt16 text) {
  gShown.push_back("message " + std::to_string(list) + "/" + std::to_string(index) + " " + std::to_string(text));
}

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gShown.clear();
    gParam0.clear();
    AppHooks hooks;
    hooks.paramText = RecordParamText;
    hooks.errorDlog = RecordErrorDlog;
    hooks.modalDlog = RecordModalDlog;
    hooks.copyErrorDialog = RecordCopyError;
    InstallAppHooks(hooks);
    FrontEndDialogs dialogs;
    dialogs.uniTextDlog = RecordUniText;
    dialogs.errorDlogWithExplanation = RecordExplained;
    dialogs.messageTextDlog = RecordMessageText;
    InstallFrontEndDialogs(dialogs);
    // SetMode writes through GetPrefsRecord, so the record has to exist before a test body runs.
    ASSERT_EQ(noErr, InitDefaultPrefs(PrefsAppInfo{}, 3900000000u));
    gModalDefaultDeadline = 0;
  }
  void TearDown() override {
    // Empty hooks go in so that later tests in the same program do not call these recorders.
    InstallAppHooks(AppHooks{});
    InstallFrontEndDialogs(FrontEndDialogs{});
    gModalDefaultDeadline = 0;
  }
  void SetMode(SInt16 mode, SInt16 minutes) {
    GetPrefsRecord()->pCopyErrorMode = mode;
    GetPrefsRecord()->pCopyErrorTimeout = minutes;
  }
};

struct GateCase {
  SInt16 mode, minutes;
  bool allowed;
  // In ticks of a sixtieth of a second: 5 minutes are 5 * 60 * 60 = 18000.
  UInt32 deadlineTicks;  // 0: none
};

class UnattendedGate : public FrontEnd, public ::testing::WithParamInterface<GateCase> {};

TEST_P(UnattendedGate, ModeAndMinutesDecideTheAlertAndItsDeadline) {
  SetMode(GetParam().mode, GetParam().minutes);
  // A stale value, so that the cases without a deadline prove it is cleared and not merely left
  // alone.
  gModalDefaultDeadline = 77;
  const UInt32 before = TickCount();
  EXPECT_EQ(GetParam().allowed, bool(UnattendedAlertAllowed()));
  if (GetParam().deadlineTicks == 0) {
    EXPECT_EQ(0u, gModalDefaultDeadline);
  } else {
    // The clock may move during the call, so the deadline is held between the tick counts taken
    // before and after it.
    EXPECT_GE(gModalDefaultDeadline, before + GetParam().deadlineTicks);
    EXPECT_LE(gModalDefaultDeadline, TickCount() + GetParam().deadlineTicks);
  }
}

// Modes 0 and 1 allow the alert with no deadline, even when minutes are set, and mode 3 refuses
// it. Mode 2 hangs on the minutes: 0 refuses, 5 allows with a deadline.
INSTANTIATE_TEST_SUITE_P(Modes, UnattendedGate,
                         ::testing::Values(GateCase{0, 0, true, 0}, GateCase{1, 5, true, 0},
                                           GateCase{3, 5, false, 0}, GateCase{2, 0, false, 0},
                                           GateCase{2, 5, true, 18000}));

TEST_F(FrontEnd, RootHelperErrorShowsItsNumbersUnlessTheRunIsUnattended) {
  ReportRootHelperError(2005, 5, -36, 13);
  ASSERT_EQ(std::vector<std::string>{"error 2005/5"}, gShown);
  // The third argument, -36, becomes the first parameter text.
  EXPECT_EQ("-36", gParam0);
  gShown.clear();
  SetMode(3, 0);
  ReportRootHelperError(2005, 5, -36, 13);
  EXPECT_TRUE(gShown.empty());
  // With a wait the alert is shown and the deadline cleared afterwards.
  SetMode(2, 5);
  ReportRootHelperError(2005, 1, 1, 2);
  EXPECT_EQ(std::vector<std::string>{"error 2005/1"}, gShown);
  EXPECT_EQ(0u, gModalDefaultDeadline);
}

TEST_F(FrontEnd, RootHelperAlertsNeedTheirSubject) {
  RootHelperNotRootAlert(nullptr);
  RootHelperVersionAlert(nullptr);
  EXPECT_TRUE(gShown.empty());
  RootHelperVersionAlert(std::string(300, 'v').c_str());
  EXPECT_EQ(std::vector<std::string>{"error 2005/7"}, gShown);
  // The 300 characters are cut to the 255 a length byte can express; 300 stored in one byte would
  // wrap to 44.
  EXPECT_EQ(255u, gParam0.size());
}

struct ScanErrorCase {
  SInt16 errType;
  SInt16 mode;  // error-answer mode
  std::vector<std::string> shown;
};

class ScanErrorReport : public FrontEnd, public ::testing::WithParamInterface<ScanErrorCase> {};

TEST_P(ScanErrorReport, EachErrorTypeHasItsAlert) {
  SetMode(GetParam().mode, 0);
  auto context = std::make_unique<FolderScanContext>();
  DocWinInfo doc{};
  doc.folderUniNameA.length = 1;
  doc.folderUniNameA.unicode[0] = 'A';
  doc.folderUniNameB.length = 2;
  doc.folderUniNameB.unicode[0] = 'B';
  // The context just points at doc, which lives on this stack until the test ends.
  context->docWinInfo = &doc;
  context->errType = GetParam().errType;
  context->errNo = -43;
  HandlePostSearchError(context.get());
  EXPECT_EQ(GetParam().shown, gShown);
  EXPECT_EQ(0u, gModalDefaultDeadline);
}

// Mode 3 silences type 10, which mode 0 shows, but types 11, 20, 21 and 22 are reported even in
// mode 3. Types 1, 3, 6, 13 and 14 show nothing in mode 0, and neither does 99, which stands for a
// type without an alert.
INSTANTIATE_TEST_SUITE_P(
    Types, ScanErrorReport,
    ::testing::Values(ScanErrorCase{1, 0, {}}, ScanErrorCase{3, 0, {}}, ScanErrorCase{2, 0, {"unitext 0"}},
                      ScanErrorCase{6, 0, {}}, ScanErrorCase{10, 0, {"error 1001/3"}}, ScanErrorCase{10, 3, {}},
                      ScanErrorCase{11, 3, {"message 1001/1 130"}}, ScanErrorCase{13, 0, {}},
                      ScanErrorCase{14, 0, {}}, ScanErrorCase{17, 0, {"error 1001/5"}},
                      ScanErrorCase{18, 3, {}}, ScanErrorCase{19, 0, {"error 1001/6"}},
                      ScanErrorCase{20, 3, {"modal 211"}}, ScanErrorCase{21, 3, {"explained"}},
                      ScanErrorCase{22, 3, {"error 1001/9"}}, ScanErrorCase{99, 0, {}}));

TEST_F(FrontEnd, CopyWrappersWithoutARunDoNothing) {
  PauseMPCopyLocal(nullptr);
  ContinueMPCopyLocal(nullptr);
  StopMPCopyLocal(nullptr);
  CancelMPCopyLocal(nullptr);
  SkipMPCopyLocal(nullptr);
  RetryMPCopyLocal(nullptr);
  DisposeMPCopyLocal(nullptr);
  // The remote reference below counts on there being no shared block, so the test stops here if
  // one exists.
  ASSERT_EQ(nullptr, GetSharedMemPtr());
  ResetRootHelperLink();
  // A remote reference whose block is gone only logs.
  auto* ref = new MPCopyRef{};
  ref->record.remote = 1;
  StopMPCopyLocal(ref);
  DisposeMPCopyLocal(ref);
  EXPECT_TRUE(gShown.empty());
}

TEST_F(FrontEnd, RootCopiesHereWhateverTheJobAsks) {
  CopyJob job{};
  job.runAsRoot = 1;
  // The expected value follows the user running the test: root copies in this process, and anyone
  // else needs the helper for such a job.
  EXPECT_EQ(getuid() != 0, CopiesInRootHelper(&job));
  job.runAsRoot = 0;
  EXPECT_FALSE(CopiesInRootHelper(&job));
}

TEST_F(FrontEnd, AliasALocalRunCouldNotUpdateIsPutToTheUserWithItsPath) {
  SandboxRoot sandbox;
  const std::string folder = sandbox.Path("/Data");
  // FSPathMakeRef gives a reference only for something that exists, so the folder is made first;
  // the alias itself is passed by name.
  std::filesystem::create_directories(folder);
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr));
  HFSUniStr255 name{};
  name.length = 5;
  for (int i = 0; i < 5; ++i) name.unicode[i] = UniChar("alias"[i]);
  // 4, 5 and 6 are the answers handed back unchanged.
  for (const UInt8 answer : {UInt8(4), UInt8(5), UInt8(6)}) {
    gCopyErrorAnswer = answer;
    EXPECT_EQ(SInt32(answer), AskAboutAliasCopyError(nullptr, -43, &ref, &name));
  }
  // An answer the engine does not know skips the alias.
  gCopyErrorAnswer = 0;
  EXPECT_EQ(5, AskAboutAliasCopyError(nullptr, -43, &ref, &name));
  EXPECT_EQ("copyerror -43 1001 file", gShown.back());
  EXPECT_GE(gErrorPath.size(), 11u);
  // The text uses the Mac's colon form. What comes before the folder depends on where the sandbox
  // lies, so just the last 11 characters, the length of ":Data:alias", are compared.
  EXPECT_EQ(":Data:alias", gErrorPath.substr(gErrorPath.size() - 11)) << gErrorPath;
}

}  // namespace
