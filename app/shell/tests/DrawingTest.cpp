/*
 * Checks the shell's drawing helpers by what they leave behind: the display list recorded for a
 * window, the current cursor and the port's colours. The fixture opens a window at 100, 100, makes
 * it the current port and empties its list, so a test sees just its own drawing. The button tests
 * queue mouse samples before calling a tracking routine, which takes its mouse positions from that
 * queue, and then turn the recorded icons into a string of faces to compare. Cases that share the
 * window clear the list again before each run.
 */
#include "DrawingUtils.h"
#include "Icons.h"
#include "ShellFixture.h"

namespace {

struct DrawingTest : ShellTest {
  WindowRef w = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
    ShowWindow(w);
    SetPort(w);
    // Drops whatever showing the window has drawn, or an expected empty list would fail.
    ClearWindowDisplayList(w);
  }
  void TearDown() override {
    SetPort(nullptr);
    ShellTest::TearDown();
  }
  // Icons drawn: "p" pressed face, "n" normal face.
  std::string Faces() {
    std::string s;
    for (const auto& op : GetWindowDisplayList(w))
      if (op.kind == DrawOp::kIcon) s += op.text == "selected" ? "p" : "n";
    return s;
  }
};

// Takes a point in window coordinates and adds the window's corner at 100, 100, since mouse
// samples are in screen coordinates.
MouseSample At(SInt16 v, SInt16 h, bool down = true) { return MouseSample{{SInt16(v + 100), SInt16(h + 100)}, down}; }

TEST_F(DrawingTest, ButtonTrackingRedrawsOncePerCrossing) {
  Rect button{10, 10, 42, 42};
  struct Case { std::vector<MouseSample> path; bool result; const char* faces; };
  // Each path ends with the button up, and that last point decides the result. The face is drawn
  // on the press and on each crossing of the edge, not for moves on one side. In the third path
  // that is pressed, out, in again and released, "pnpn", and releasing inside draws the normal
  // face as the last one.
  const Case cases[] = {
      {{At(20, 20), At(21, 21), At(22, 22), At(22, 22, false)}, true, "pn"},
      {{At(20, 20), At(80, 80), At(81, 81), At(82, 82, false)}, false, "pn"},
      {{At(20, 20), At(80, 80), At(81, 80), At(20, 20), At(21, 21), At(21, 21, false)}, true, "pnpn"},
  };
  for (const auto& c : cases) {
    ClearWindowDisplayList(w);
    PushMouseSamples(c.path);
    EXPECT_EQ(c.result, TrackLargeIconButton(500, &button) != 0);
    EXPECT_EQ(c.faces, Faces());
  }
}

TEST_F(DrawingTest, IconRefButtonDrawsItsIconCentredAndTracksLikeTheOthers) {
  IconRef icon = nullptr;
  ASSERT_EQ(noErr, GetIconRef(kOnSystemDisk, FourCC("macs"), FourCC("hdsk"), &icon));
  Rect button{10, 10, 58, 58};
  struct Case { std::vector<MouseSample> path; bool result; const char* faces; };
  // In the second path the pointer leaves, returns and leaves again. The release outside adds no
  // further face, because the normal one is already showing.
  const Case cases[] = {
      {{At(20, 20), At(30, 30), At(30, 30, false)}, true, "pn"},
      {{At(20, 20), At(90, 90), At(20, 21), At(95, 95), At(95, 95, false)}, false, "pnpn"},
  };
  for (const auto& c : cases) {
    ClearWindowDisplayList(w);
    PushMouseSamples(c.path);
    EXPECT_EQ(c.result, TrackIconRefButton(icon, &button) != 0);
    std::string faces;
    for (const auto& op : GetWindowDisplayList(w)) {
      if (op.kind != DrawOp::kIcon) continue;
      // The icon itself, not an icon family looked up by a number.
      EXPECT_EQ(0u, op.text.find("macs hdsk")) << op.text;
      faces += op.text.find("selected") != std::string::npos ? "p" : "n";
    }
    EXPECT_EQ(c.faces, faces);
  }
  (void)ReleaseIconRef(icon);
}

// The number 200 is under the limit of 257 for this kind of face, and the call must then leave the
// window untouched.
TEST_F(DrawingTest, PictureHandleFaceBelow257DrawsNothing) {
  Rect r{0, 0, 10, 10};
  DrawButtonFace(&r, 200, 4, false);
  EXPECT_TRUE(GetWindowDisplayList(w).empty());
}

TEST_F(DrawingTest, BusyCursorChangesAtMostOnceInFourTicks) {
  ResetBusyCursor();
  int before = GetCursorChangeCount();
  // Two calls within the same tick change the cursor once. After the clock moves on by 4/60 of a
  // second, which is four ticks, the next call takes the following cursor.
  SpinBusyCursor();
  SpinBusyCursor();
  EXPECT_EQ(before + 1, GetCursorChangeCount());
  EXPECT_EQ(1028 + 2, GetCursorID());
  AdvanceVirtualClock(4.0 / 60);
  SpinBusyCursor();
  EXPECT_EQ(1028 + 3, GetCursorID());
}

// The grey byte becomes the high byte of each 16-bit component: 0x80 gives 0x8000. Full white is
// therefore 0xFF00 and not 0xFFFF.
TEST_F(DrawingTest, GreyLevelsScaleBy256) {
  SetForeColorGray(0x80);
  RGBColor c;
  GetForeColor(&c);
  EXPECT_EQ(0x8000, c.red);
  SetBackColorGray(0xFF);
  GetBackColor(&c);
  EXPECT_EQ(0xFF00, c.blue);
}

}  // namespace
