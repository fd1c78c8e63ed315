// The volume search of the scanning engine asking the user through the
// application's answerer: the "Can't find the disk" dialog shown and
// answered as a user would, on the virtual clock. Built where the shell is
// linked with the scanning engine.
#if __has_include("VolumeInfo.h")

#include <memory>
#include <string>

#include "HFSUniUtils.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"
#include "VolumeAskShellUI.h"

namespace {

constexpr const char* kTitle = "Can't Find the Disk";
constexpr UInt64 kSecond = 1000000000u;

// A remote-mount window the user cancels.
Boolean CancelledMountWindow(VolumeRecord*, Boolean* cancelled) {
  *cancelled = true;
  return false;
}

struct AskVolumeThroughShellTest : ShellTest {
  SandboxRoot sandbox;
  std::unique_ptr<UIDriver> ui;  // made after the event loop is reset
  std::unique_ptr<VolumeAskShellUI> answerer;
  void SetUp() override {
    ShellTest::SetUp();
    ui = std::make_unique<UIDriver>();
    Use(nullptr);
  }
  void TearDown() override {
    ui.reset();
    ShellTest::TearDown();
  }
  void Use(VolumeAskShellUI::MountWindowProc mountWindow) {
    answerer = std::make_unique<VolumeAskShellUI>(mountWindow);
    AppHooks hooks = ShellAppHooks();
    hooks.volumeAskUI = answerer.get();
    InstallAppHooks(hooks);
  }
  static VolumeRecord Missing(const char* name) {
    VolumeRecord r{};
    UTF8ToUniStr(name, &r.name);
    r.createDate = 12345;
    return r;
  }
  static FSVolumeRefNum VolumeNamed(const char* name) {
    HFSUniStr255 wanted;
    UTF8ToUniStr(name, &wanted);
    for (ItemCount i = 1;; ++i) {
      FSVolumeRefNum v = 0;
      HFSUniStr255 n{};
      if (FSGetVolumeInfo(0, i, &v, kFSVolInfoNone, nullptr, &n, nullptr) != noErr) return 0;
      if (EqualUniStr(&n, &wanted, true)) return v;
    }
  }
};

TEST_F(AskVolumeThroughShellTest, AVolumeMountedWhileTheDialogIsUpIsFound) {
  VolumeRecord r = Missing("Travel Disk");
  std::string shown;
  UInt64 mountedAt = 0;
  ui->When(kTitle, [&](UIDriver& d) {
    shown = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed(kTitle)), 2);
    d.Advance(3.3);
    sandbox.AddFolderVolume("Travel Disk");
    mountedAt = ProcessMonotonicNanos();
  });
  EXPECT_TRUE(AskVolume(&r, 60, 1));
  EXPECT_LE(ProcessMonotonicNanos() - mountedAt, kSecond + kSecond / 2);
  EXPECT_NE(shown.find("Travel Disk"), std::string::npos) << shown;
  EXPECT_NE(r.vRefNum, 0);
  EXPECT_EQ(r.vRefNum, VolumeNamed("Travel Disk"));
  EXPECT_EQ(UIDriver::FindWindowNamed(kTitle), nullptr);
}

// How the search ends without the volume: the user's Cancel, the wait
// limit, and a cancelled mount window (which shows no dialog).
TEST_F(AskVolumeThroughShellTest, EndsWithoutTheVolume) {
  struct Case {
    const char* what;
    bool clickCancel;                     // the user clicks Cancel at once
    UInt32 waitLimit;                     // seconds, 0 none
    bool autoMountCancelled;              // the mount window is cancelled
    UInt64 minWait, maxWait;              // virtual seconds the call takes
  } cases[] = {
      {"Cancel clicked", true, 0, false, 0, 1},
      {"the wait limit passes", false, 60, false, 60, 62},
      {"the mount window is cancelled", false, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    Use(c.autoMountCancelled ? CancelledMountWindow : nullptr);
    VolumeRecord r = Missing("Absent");
    r.autoMount = c.autoMountCancelled ? 1 : 0;
    if (c.clickCancel)
      ui->When(kTitle, [](UIDriver& d) { EXPECT_EQ(d.ClickItem(kTitle, kCantFindDiskCancelItem), noErr); });
    UInt64 start = ProcessMonotonicNanos();
    EXPECT_FALSE(AskVolume(&r, c.waitLimit, 1)) << c.what;
    UInt64 waited = ProcessMonotonicNanos() - start;
    EXPECT_GE(waited, c.minWait * kSecond) << c.what;
    EXPECT_LE(waited, c.maxWait * kSecond) << c.what;
    EXPECT_EQ(r.vRefNum, 0) << c.what;
    EXPECT_FALSE(ui->HasPendingActions()) << c.what;
    EXPECT_EQ(UIDriver::FindWindowNamed(kTitle), nullptr) << c.what;
  }
}

}  // namespace

#endif
