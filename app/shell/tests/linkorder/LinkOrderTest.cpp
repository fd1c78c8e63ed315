// A program that links the libraries below the shell before the shell (see
// CMakeLists.txt) still shows the shell's alerts and dialogs once the shell's
// hooks are installed: which definition runs never depends on the order in
// which the linker meets the libraries.
#include <functional>

#include "DocWinInfo.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "ShellFixture.h"
#include "SyncDBAlerts.h"

namespace {

using LinkOrderTest = ShellTest;

HFSUniStr255 Uni(const char* ascii) {
  HFSUniStr255 n{};
  while (*ascii) n.unicode[n.length++] = UInt8(*ascii++);
  return n;
}

struct Case {
  const char* hook;
  std::function<void()> ask;
};

const Case kCases[] = {
    {"errorDlog", [] { ShowWriteHandleError(dskFulErr); }},
    {"modalDlog",
     [] {
       DocWinInfo doc{};
       doc.docName = Uni("Trip");
       doc.previewBeforeCopy = 1;
       SyncDBWriteAlert(&doc, dskFulErr, 2048);
     }},
    {"fileErrorDialog", [] { (void)ReportFileError(fnfErr); }},
    {"cantSaveDocumentAlert",
     [] {
       HFSUniStr255 name = Uni("Shut");
       CantSaveDocumentAlert(kCantSaveLockedKey, &name);
     }},
};

// Answers whatever window comes up first with Return; the number of windows
// that came up.
int WindowsShownBy(const std::function<void()>& ask) {
  SetEventLoopVirtualIdleLimit(60);
  UIDriver driver;
  int shown = 0;
  driver.When("*", [&](UIDriver& d) {
    ++shown;
    d.PressKey('\r');
  });
  ask();
  return shown;
}

TEST_F(LinkOrderTest, ShellHooksShowTheShellsAlertsAndDialogs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hook);
    EXPECT_GE(WindowsShownBy(c.ask), 1);
    EXPECT_TRUE(GetWindowList().empty());
  }
}

TEST_F(LinkOrderTest, WithoutTheShellsHooksNothingIsShown) {
  InstallAppHooks(AppHooks{});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hook);
    EXPECT_EQ(0, WindowsShownBy(c.ask));
  }
}

}  // namespace
