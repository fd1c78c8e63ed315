// The "Can't find the disk" dialog driven as a user would: its texts, icon
// and notification, Cancel, the once-a-second poll that notices a volume
// appearing and the deadline, on the virtual clock.
#include <algorithm>
#include <memory>
#include <string>

#include "FindVolumes.h"
#include "HFSUniUtils.h"
#include "Icons.h"
#include "SandboxRoot.h"
#include "Scrap.h"
#include "ShellFixture.h"
#include "VolumeAskDialog.h"

namespace {

constexpr const char* kTitle = "Can't Find the Disk";
constexpr UInt64 kSecond = 1000000000u;

// What the dialog's poll sees and answers, as the volume search would.
struct PollScript {
  HFSUniStr255 name{};        // the volume sought
  UInt64 deadlineNanos = 0;   // 0: none; else the poll answers 11 from then on
  int calls = 0;              // how many times the dialog polled
  UInt64 lastCallSecond = 0;  // the clock's second at the last poll
  bool twiceInASecond = false;  // two polls within one second of the clock
};

SInt16 Poll(void* context) {
  auto* s = static_cast<PollScript*>(context);
  UInt64 second = ProcessMonotonicNanos() / kSecond;
  if (s->calls > 0 && second == s->lastCallSecond) s->twiceInASecond = true;
  s->lastCallSecond = second;
  ++s->calls;
  FSVolumeRefNum v = 0;
  if (FindUniVolume(&s->name, 0, 0, &v)) return kCantFindDiskFoundItem;
  if (s->deadlineNanos != 0 && ProcessMonotonicNanos() >= s->deadlineNanos) return kCantFindDiskDeadlineItem;
  return 0;
}

struct CantFindDiskTest : ShellTest {
  SandboxRoot sandbox;
  PollScript script;
  std::unique_ptr<UIDriver> ui;  // made after the event loop is reset
  void SetUp() override {
    ShellTest::SetUp();
    ui = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    ui.reset();
    ShellTest::TearDown();
  }
  void Seek(const char* name) { UTF8ToUniStr(name, &script.name); }
};

// What the user sees while the dialog is up.
struct Seen {
  std::string message;                       // item 2 as shown
  std::string icon;                          // the icon drawn in item 3
  size_t notifications = 0;                  // installed while shown
  bool centred = false;                      // centred on the main screen
};

void Look(Seen* seen) {
  WindowRef w = UIDriver::FindWindowNamed(kTitle);
  ASSERT_NE(w, nullptr);
  DialogRef d = GetDialogFromWindow(w);
  seen->message = GetDialogItemShownText(d, kCantFindDiskMessageItem);
  for (const DrawOp& op : GetWindowDisplayList(w))
    if (op.kind == DrawOp::kIcon) seen->icon = op.text;
  seen->notifications = GetInstalledNotifications().size();
  Rect bounds;
  (void)GetWindowBounds(w, kWindowContentRgn, &bounds);
  seen->centred = std::abs((bounds.left + bounds.right) / 2 - 720) <= 1;
}

TEST_F(CantFindDiskTest, ShowsTheVolumeAndItsKindOfIconUntilCancelled) {
  struct Case {
    const char* volume;
    Boolean isServer;
    const char* icon;
  } cases[] = {{"Backup Disk", false, "macs hdsk"}, {"Équipe ÷ Archives", true, "macs ilaf"}};
  for (const Case& c : cases) {
    Seek(c.volume);
    Seen seen;
    ui->When(kTitle, [&](UIDriver& d) {
      Look(&seen);
      EXPECT_EQ(d.ClickItem(kTitle, kCantFindDiskCancelItem), noErr);
    });
    EXPECT_EQ(RunCantFindDiskDialog(&script.name, c.isServer, Poll, &script), kCantFindDiskCancelItem);
    EXPECT_NE(seen.message.find("\"" + std::string(c.volume) + "\""), std::string::npos) << seen.message;
    EXPECT_EQ(seen.message.find('^'), std::string::npos) << seen.message;
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.notifications, 1u);
    EXPECT_TRUE(seen.centred);
    // The dialog, its icon and the notification are gone.
    EXPECT_EQ(UIDriver::FindWindowNamed(kTitle), nullptr);
    EXPECT_EQ(CountLiveIconRefs(), 0);
    EXPECT_TRUE(GetInstalledNotifications().empty());
  }
}

TEST_F(CantFindDiskTest, EscapeCancels) {
  Seek("Backup Disk");
  ui->When(kTitle, [](UIDriver& d) { d.PressKey(27); });
  EXPECT_EQ(RunCantFindDiskDialog(&script.name, false, Poll, &script), kCantFindDiskCancelItem);
}

// The volume appears some time after the dialog is shown; the dialog ends by
// itself within about a second, polling no more than once a second.
TEST_F(CantFindDiskTest, AVolumeThatAppearsEndsTheDialog) {
  for (double after : {0.0, 2.5, 7.2}) {
    std::string name = "Late " + std::to_string(int(after * 10));
    Seek(name.c_str());
    script.calls = 0;
    script.twiceInASecond = false;
    UInt64 mountedAt = 0;
    ui->When(kTitle, [&](UIDriver& d) {
      if (after > 0) d.Advance(after);
      sandbox.AddFolderVolume(name);
      mountedAt = ProcessMonotonicNanos();
    });
    EXPECT_EQ(RunCantFindDiskDialog(&script.name, false, Poll, &script), kCantFindDiskFoundItem) << after;
    EXPECT_LE(ProcessMonotonicNanos() - mountedAt, kSecond + kSecond / 2) << after;
    EXPECT_FALSE(script.twiceInASecond) << after;
    EXPECT_EQ(UIDriver::FindWindowNamed(kTitle), nullptr);
  }
}

// Nobody answers and the volume never comes: the poll's deadline ends it.
TEST_F(CantFindDiskTest, TheDeadlineEndsTheDialog) {
  Seek("Never");
  UInt64 start = ProcessMonotonicNanos();
  script.deadlineNanos = start + 60 * kSecond;
  EXPECT_EQ(RunCantFindDiskDialog(&script.name, false, Poll, &script), kCantFindDiskDeadlineItem);
  UInt64 waited = ProcessMonotonicNanos() - start;
  EXPECT_GE(waited, 60 * kSecond);
  EXPECT_LE(waited, 62 * kSecond);
  EXPECT_GE(script.calls, 58);
  EXPECT_LE(script.calls, 62);
  EXPECT_FALSE(script.twiceInASecond);
  EXPECT_TRUE(GetInstalledNotifications().empty());
}

}  // namespace
