// The window and control utilities, and closing the documents' files at quit.
#include "AppFixture.h"
#include "Lists.h"
#include "WindowUtils.h"

namespace {

// Exercises the window helpers against real controls, lists, resources and file forks, then checks
// drawing by reading back the operations recorded in a window's display list. The drawing tests
// clear that list before each case, so the counts belong to one call. Those that use local
// coordinates or draw text make their window the current port first. The last test plugs in a
// table with one function to see that the arguments for opening a document window pass through
// unchanged.
struct WindowUtils : AppTest {};

TEST_F(WindowUtils, ACheckBoxTracksItsFlagAndShowsIt) {
  WindowRef w = MakeWindow(0);
  // A Rect is given as top, left, bottom, right, so the point (20, 20) used for the clicks lies
  // inside the box.
  const Rect bounds{10, 10, 30, 200};
  ControlRef box = nullptr;
  ASSERT_EQ(noErr, CreateControl(w, &bounds, kControlKindCheckBox, nullptr, 0, 0, 1, &box));
  UInt8 flag = 0;
  TrackCheckBox(box, Point{20, 20}, &flag);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(1, GetControl32BitValue(box));
  // Any nonzero flag shows as 1, so 7 does not reach the control as a value.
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
  // The bounds start with no rows and one column; the rows are added below.
  const ListBounds cells{0, 0, 0, 1};
  ListHandle list = LNew(&view, &cells, Point{0, 0}, 0, w, false, false, false, true);
  ASSERT_NE(nullptr, list);
  (void)LAddRow(4, 0, list);
  // The 9 is a marker: finding -1 afterwards shows that the call writes the row even when it
  // answers false.
  SInt16 row = 9;
  EXPECT_FALSE(GetFirstSelectedCell(&row, list));
  EXPECT_EQ(-1, row);
  SelectListRow(2, list);
  EXPECT_TRUE(GetFirstSelectedCell(&row, list));
  EXPECT_EQ(2, row);
  LDispose(list);
}

TEST_F(WindowUtils, AMissingTextResourceIsAnEmptyString) {
  // A Pascal string whose first byte is its length. Setting that byte to 0 is enough to empty it,
  // whatever characters remain behind.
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
  // The record now holds the open fork's number, which is how the quit code finds the file to
  // close.
  Record(w)->dataForkRef = fork;
  RegisterDocumentWindow(Record(w));
  CloseAllDocumentFiles();
  // The number is reset to 0, so the record no longer refers to a closed fork.
  EXPECT_EQ(0, Record(w)->dataForkRef);
  EXPECT_NE(noErr, FSCloseFork(fork));  // already closed
}

}  // namespace

namespace {

// Reads back what was drawn, by kind of operation, and fetches a resource's text to compare it
// with.
struct WindowDrawing : AppTest {
  // The display list's operations of one kind.
  static std::vector<DrawOp> Ops(WindowRef w, DrawOp::Kind kind) {
    std::vector<DrawOp> out;
    for (const DrawOp& op : GetWindowDisplayList(w))
      if (op.kind == kind) out.push_back(op);
    return out;
  }
  static std::string ResourceText(SInt16 id) {
    Handle h = GetResource(FourCC("TEXT"), id);
    if (h == nullptr) return "";
    // The text has no terminator, so its length comes from the handle. It is copied before the
    // resource is released.
    std::string text(*h, size_t(GetHandleSize(h)));
    ReleaseResource(h);
    return text;
  }
};

TEST_F(WindowDrawing, ARegionsBoundsAreInTheCurrentPortsCoordinates) {
  WindowRef w = MakeWindow(0);  // content at global (100, 100), 300 x 200
  SetPort(w);
  Rect content;
  GetLocalWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_EQ(0, content.top);
  EXPECT_EQ(0, content.left);
  EXPECT_EQ(200, content.bottom);
  EXPECT_EQ(300, content.right);
  Rect global;
  ASSERT_EQ(noErr, GetWindowBounds(w, kWindowStructureRgn, &global));
  Rect structure;
  GetLocalWindowBounds(w, kWindowStructureRgn, &structure);
  // The port's origin is at global (100, 100), so a local coordinate is the global one less 100.
  EXPECT_EQ(global.top - 100, structure.top);
  EXPECT_EQ(global.left - 100, structure.left);
  EXPECT_EQ(global.bottom - 100, structure.bottom);
  EXPECT_EQ(global.right - 100, structure.right);
}

TEST_F(WindowDrawing, ATextResourceIsDrawnWrappedAtWordsInsideItsRect) {
  const std::string text = ResourceText(751);
  // The rect below holds 3 lines of 20 characters, 60 at most, so a text of over 100 must be cut
  // off.
  ASSERT_GT(text.size(), 100u);
  WindowRef w = MakeWindow(0);
  SetPort(w);
  TextFont(0);
  TextSize(12);  // 6 pixels a character, 16 a line
  const Rect rect{10, 20, 10 + 3 * 16, 20 + 120};
  for (SInt16 just : {teFlushLeft, teCenter, teFlushRight}) {
    ClearWindowDisplayList(w);
    DrawTextResource(751, &rect, just);
    const std::vector<DrawOp> lines = Ops(w, DrawOp::kText);
    ASSERT_EQ(3u, lines.size()) << "justification " << just;  // as many lines as fit
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      const DrawOp& line = lines[i];
      EXPECT_LE(line.rect.right, rect.right);
      EXPECT_GE(line.rect.left, rect.left);
      if (just == teFlushRight) {
        EXPECT_EQ(rect.right, line.rect.right);
      }
      if (just == teFlushLeft) {
        EXPECT_EQ(rect.left, line.rect.left);
      }
      if (i > 0) {
        EXPECT_EQ(lines[i - 1].rect.top + 16, line.rect.top);
      }
      // The space at a line break is dropped from both lines, which is why one is put back when
      // the lines are joined.
      EXPECT_NE(' ', line.text.front());
      EXPECT_NE(' ', line.text.back());
      joined += (i > 0 ? " " : "") + line.text;
    }
    // Whole words, in order: the lines are the text's start.
    EXPECT_EQ(text.substr(0, joined.size()), joined);
    // The character after the last one drawn is a space, so the cut did not fall inside a word.
    EXPECT_EQ(' ', text[joined.size()]);
  }
  ClearWindowDisplayList(w);
  DrawTextResource(32000, &rect, teFlushLeft);  // no such resource
  EXPECT_TRUE(GetWindowDisplayList(w).empty());
}

TEST_F(WindowDrawing, TheGrowIconIsDrawnInTheCornerClippedByTheOffsets) {
  WindowRef w = MakeWindow(0);  // port 300 x 200: the grow box is (285, 185) to (300, 200)
  const struct {
    SInt16 dh, dv;
    SInt16 left, top;  // the clip's top-left
    size_t lines;      // lines left
  } cases[] = {{0, 0, 285, 185, 5}, {8, 0, 293, 185, 4}, {-8, -8, 292, 192, 3}, {15, 0, 0, 0, 0}};
  // A positive offset moves the clip's near edge inward: 285 + 8 = 293. A negative one counts back
  // from the far edge: 300 - 8 = 292. An offset of 15 reaches 300 and leaves nothing, so the zeros
  // in that case are never compared.
  for (const auto& c : cases) {
    ClearWindowDisplayList(w);
    DrawGrowIconClipped(w, c.dh, c.dv);
    const std::vector<DrawOp> lines = Ops(w, DrawOp::kLine);
    EXPECT_EQ(c.lines, lines.size()) << c.dh << "," << c.dv;
    for (const DrawOp& l : lines) {
      for (SInt16 h : {l.rect.left, l.rect.right}) {
        EXPECT_GE(h, c.left);
        EXPECT_LT(h, 300);
      }
      for (SInt16 v : {l.rect.top, l.rect.bottom}) {
        EXPECT_GE(v, c.top);
        EXPECT_LT(v, 200);
      }
    }
  }
}

// These are globals so that the function plugged in below can record its arguments without a
// capture.
FSVolumeRefNum gOpenedVolume = 0;
SInt32 gOpenedFolder = 0;
FSIORefNum gOpenedFork = 0;
WindowRef gOpenedWindow = nullptr;

TEST_F(WindowDrawing, ADocumentWindowIsOpenedByTheDocumentWindowPart) {
  HFSUniStr255 name{};
  EXPECT_EQ(nullptr, OpenDocWindow(&name, -1, 2, 3));  // no part plugged in
  gOpenedWindow = MakeWindow(kDocumentWindowKind, "Opened");
  DocumentWindowsUI ui{};
  ui.openMainWindow = [](const HFSUniStr255*, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum forkRef) {
    gOpenedVolume = vRefNum;
    gOpenedFolder = dirID;
    gOpenedFork = forkRef;
    return gOpenedWindow;
  };
  InstallDocumentWindowsUI(ui);
  // The three numbers differ from each other, so swapped arguments would show.
  EXPECT_EQ(gOpenedWindow, OpenDocWindow(&name, -7, 42, 9));
  EXPECT_EQ(-7, gOpenedVolume);
  EXPECT_EQ(42, gOpenedFolder);
  EXPECT_EQ(9, gOpenedFork);
}

}  // namespace
