// The run views' entries of the hook table: their defaults without the
// application, and the sync log lent and taken back through them.
#include "RunViewFixture.h"

#include "AppHooks.h"
#include "CopyComplete.h"
#include "MacMemory.h"
#include "RunViewHooks.h"

namespace {

class RunViewHooksTest : public RunViewTest {
 protected:
  void TearDown() override {
    InstallAppHooks(AppHooks{});
    RunViewTest::TearDown();
  }
};

TEST_F(RunViewHooksTest, WithoutTheApplicationNothingIsLentAndItemsAreSkipped) {
  InstallAppHooks(AppHooks{});
  const AppHooks& h = GetAppHooks();
  OpenSyncLog();
  EXPECT_EQ(h.borrowLogWrite(), nullptr);
  EXPECT_NE(gLogFile, nullptr);  // still the application's
  h.restoreLogWrite();
  EXPECT_EQ(h.copyErrorDialog(-36, 101, nullptr, true), kCopyErrorSkip);
}

TEST_F(RunViewHooksTest, RootHelperLinkLendsTheLogAndAsksThroughTheTable) {
  AppHooks hooks;
  AddRunViewHooks(&hooks);
  InstallAppHooks(hooks);
  OpenSyncLog();
  Str255 line;
  P("before", line);
  PutLog(line);
  Handle path = GetAppHooks().borrowLogWrite();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(gLogFile, nullptr);
  {
    std::ofstream helper(*path, std::ios::binary | std::ios::app);
    helper << std::string("\0h\0e\0l\0p\0e\0r\0\x0D", 14);
  }
  DisposeHandle(path);
  GetAppHooks().restoreLogWrite();
  P("after", line);
  PutLog(line);
  EXPECT_EQ(SyncLogText(), "before\nhelper\nafter\n");

  // The alias question of the root helper reaches the status window's dialog.
  StatusRecord* status = PrepareRunStatus(nullptr);
  ASSERT_NE(status, nullptr);
  GetPrefsRecord()->pCopyErrorMode = 3;
  gCopyErrorCount = 0;
  EXPECT_EQ(GetAppHooks().copyErrorDialog(-43, 108, nullptr, true), kCopyErrorSkip);
  EXPECT_EQ(gCopyErrorCount, 1);
}

}  // namespace
