// The scan window's state as the scan and the conflict check use it.
#include "ScanWindowHooks.h"
#include "ShellFixture.h"

namespace {

using ScanWindowHooksTest = ShellTest;

void PressStop(EventLoopTimerRef, void*) { ScanWindowClose(); }

TEST_F(ScanWindowHooksTest, StopPressedWhileTheCheckRunsIsSeenAtTheNextIdle) {
  StartScanProgress(30, 1000, kScanMessageScanning);
  SetScanMessage(kScanMessageConflicts);
  EXPECT_EQ(kScanMessageConflicts, GetScanMessage());
  EXPECT_FALSE(IsScanWindowCancelled());
  // The Stop button's handler runs inside the event pass of an idle call.
  EventLoopTimerRef timer = nullptr;
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, NewEventLoopTimerUPP(PressStop),
                                         nullptr, &timer));
  int idles = 0;
  while (!IdleScanProgress() && idles < 100) {
    ++idles;
    AdvanceVirtualClock(0.1);
  }
  EXPECT_TRUE(IsScanWindowCancelled());
  EXPECT_GE(idles, 4);   // not before the button was pressed
  EXPECT_LE(idles, 10);  // and at the first pass after it
  // The next scan starts clean.
  StartScanProgress(0, 0, kScanMessageScanning);
  EXPECT_FALSE(IdleScanProgress());
  EXPECT_EQ(kScanMessageScanning, GetScanMessage());
}

}  // namespace
