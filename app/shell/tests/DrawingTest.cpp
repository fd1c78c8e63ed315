#include "DrawingUtils.h"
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

MouseSample At(SInt16 v, SInt16 h, bool down = true) { return MouseSample{{SInt16(v + 100), SInt16(h + 100)}, down}; }

TEST_F(DrawingTest, ButtonTrackingRedrawsOncePerCrossing) {
  Rect button{10, 10, 42, 42};
  struct Case { std::vector<MouseSample> path; bool result; const char* faces; };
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

TEST_F(DrawingTest, PictureHandleFaceBelow257DrawsNothing) {
  Rect r{0, 0, 10, 10};
  DrawButtonFace(&r, 200, 4, false);
  EXPECT_TRUE(GetWindowDisplayList(w).empty());
}

TEST_F(DrawingTest, BusyCursorChangesAtMostOnceInFourTicks) {
  ResetBusyCursor();
  int before = GetCursorChangeCount();
  SpinBusyCursor();
  SpinBusyCursor();
  EXPECT_EQ(before + 1, GetCursorChangeCount());
  EXPECT_EQ(1028 + 2, GetCursorID());
  AdvanceVirtualClock(4.0 / 60);
  SpinBusyCursor();
  EXPECT_EQ(1028 + 3, GetCursorID());
}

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
