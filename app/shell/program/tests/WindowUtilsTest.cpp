// The window and control utilities, and closing the documents' files at quit.
#include "AppFixture.h"
#include "Lists.h"
#include "WindowUtils.h"

namespace {

struct WindowUtils : AppTest {};

TEST_F(WindowUtils, ACheckBoxTracksItsFlagAndShowsIt) {
  WindowRef w = MakeWindow(0);
  const Rect bounds{10, 10, 30, 200};
  ControlRef box = nullptr;
  ASSERT_EQ(noErr, CreateControl(w, &bounds, kControlKindCheckBox, nullptr, 0, 0, 1, &box));
  UInt8 flag = 0;
  TrackCheckBox(box, Point{20, 20}, &flag);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(1, GetControl32BitValue(box));
  SetCheckBox(box, 7);
  EXPECT_EQ(1, GetControl32BitValue(box));
  SetCheckBox(box, 0);
  EXPECT_EQ(0, GetControl32BitValue(box));
  DeactivateControl(box);
  TrackCheckBox(box, Point{20, 20}, &flag);  // an inactive box takes no click
  EXPECT_EQ(1, flag);
  Rect port;
  GetWindowPortRect(w, &port);
  EXPECT_EQ(0, port.top);
  EXPECT_EQ(0, port.left);
  EXPECT_EQ(200, port.bottom);
  EXPECT_EQ(300, port.right);
}

TEST_F(WindowUtils, TheFirstSelectedRowOrNone) {
  WindowRef w = MakeWindow(0);
  const Rect view{0, 0, 100, 100};
  const ListBounds cells{0, 0, 0, 1};
  ListHandle list = LNew(&view, &cells, Point{0, 0}, 0, w, false, false, false, true);
  ASSERT_NE(nullptr, list);
  (void)LAddRow(4, 0, list);
  SInt16 row = 9;
  EXPECT_FALSE(GetFirstSelectedCell(&row, list));
  EXPECT_EQ(-1, row);
  SelectListRow(2, list);
  EXPECT_TRUE(GetFirstSelectedCell(&row, list));
  EXPECT_EQ(2, row);
  LDispose(list);
}

TEST_F(WindowUtils, AMissingTextResourceIsAnEmptyString) {
  Str255 text = {3, 'o', 'l', 'd'};
  GetTextResourceString(text, 32000);
  EXPECT_EQ(0, text[0]);
}

TEST_F(WindowUtils, QuitClosesEveryDocumentsOpenFile) {
  UseGestaltSystem();
  ASSERT_TRUE(SetUpMenuBar());
  const std::string path = sandbox.Root() + "/doc";
  std::ofstream(path) << "data";
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  FSIORefNum fork = 0;
  HFSUniStr255 dataFork;
  ASSERT_EQ(noErr, FSGetDataForkName(&dataFork));
  ASSERT_EQ(noErr, FSOpenFork(&ref, dataFork.length, dataFork.unicode, fsRdWrPerm, &fork));
  WindowRef w = MakeWindow(kDocumentWindowKind, "Open");
  Record(w)->dataForkRef = fork;
  RegisterDocumentWindow(Record(w));
  CloseAllDocumentFiles();
  EXPECT_EQ(0, Record(w)->dataForkRef);
  EXPECT_NE(noErr, FSCloseFork(fork));  // already closed
}

}  // namespace
