// The preview window driven headless on real scans of sandbox trees: clicks
// in the list, keys, the buttons and their confirmations, the size limit,
// and the copy that follows.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DocWinInfo.h"
#include "FilesToCopyWindow.h"
#include "FilterLists.h"
#include "GtkDisplay.h"
#include "QuickDraw.h"
#include "RunViewFixture.h"
#include "SyncRunSteps.h"
#include "UIDriver.h"

// The snapshots' drawing libraries (Pango, cairo, fontconfig) keep caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libfreetype\n"
         "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libpixman\n";
}

// Their font and text caches are filled without locks the sanitizer knows.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig\nrace:libglib-2.0\nrace:libpango\nrace:libcairo\nrace:libharfbuzz\n"
         "race:libfreetype\nrace:libgobject-2.0\n";
}

namespace {

const char kTitle[] = "Files to Copy";

// The display library is linked for its snapshots; these tests stay
// headless whatever the environment offers.
class HeadlessDisplay : public ::testing::Environment {
 public:
  void SetUp() override { SetToolkitDisplay(nullptr); }
};
::testing::Environment* const kHeadlessDisplay = ::testing::AddGlobalTestEnvironment(new HeadlessDisplay);

void PutText(const std::string& path, const std::string& text, time_t when = 1700000000) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  utimbuf t{when, when};
  utime(path.c_str(), &t);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PreviewWindowTest : public RunViewTest {
 protected:
  std::string a, b;
  RunState run;
  SyncRunOptions options;

  void SetUp() override {
    RunViewTest::SetUp();
    const std::string volume = sandbox_.AddFolderVolume("Work");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
  }
  void TearDown() override {
    if (run.doc) {
      DisposeFolderSpecList(run.doc->dontCopyFolders);
      DisposeFolderSpecList(run.doc->dontCopySpecificFiles);
    }
    ReleaseRun(&run);
    RunViewTest::TearDown();
  }

  void Scan() {
    options.kind = SyncRunKind::kMirror;
    ASSERT_EQ(noErr, MakeRunDocument(options, &run));
    MakeRunCopyJob(&run);
    SyncResult result;
    ASSERT_TRUE(FindRunFolders(a, b, &run, &result));
    ASSERT_TRUE(ScanRunFolders(&run, &result));
  }

  Boolean Show() {
    const HFSUniStr255 nameA = U("A"), nameB = U("B"), volume = U("Work");
    return ShowFilesToCopy2(run.doc.get(), run.scan->files, run.scan->folders, &nameA, &volume, &nameB, &volume,
                            false, false, true, 1);
  }

  void Copy() {
    ASSERT_EQ(noErr, BuildRunQueue(options, &run));
    SyncPlan plan;
    DescribeRunPlan(options, &run, &plan);
    SyncResult result;
    ASSERT_EQ(noErr, CopyUntilDone(options, &run, &result));
    EXPECT_TRUE(result.finished);
  }

  static WindowRef Window() { return UIDriver::FindWindowNamed(kTitle); }
  static FilesToCopyState* State() { return GetFilesToCopyState(Window()); }

  // The visible index of the row that shows `name`; -1 when none.
  static SInt32 Row(const std::string& name) {
    FilesToCopyState* st = State();
    for (SInt32 v = 0; v < SInt32(st->visible.size()); ++v) {
      const RowDisplayInfo d = DescribeRow(st, *VisibleRow(st, v));
      if (d.half[0].name == name || d.half[1].name == name) return v;
    }
    return -1;
  }

  // A click on visible row v of the list, `dx` pixels in from its left.
  static void ClickListRow(UIDriver& d, SInt32 v, SInt16 dx = 60) {
    ControlRef list = nullptr;
    ControlID id{FourCC("fcp2"), 21};
    ASSERT_EQ(noErr, GetControlByID(Window(), &id, &list));
    Rect bounds, content;
    GetControlBounds(list, &bounds);
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    const FilesToCopyState* st = State();
    const Point where{SInt16(content.top + bounds.top + 2 + (v - st->topRow) * st->rowHeight + 4),
                      SInt16(content.left + bounds.left + dx)};
    PushMouseSamples({{where, true}, {where, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
  }

  static ControlID Button(SInt32 n) { return ControlID{FourCC("fcp2"), n}; }
};

TEST_F(PreviewWindowTest, DontCopyInTheWindowAndRunCopiesWhatIsLeft) {
  PutText(a + "/keep.txt", "kept");
  PutText(a + "/leave.txt", "left out");
  Scan();
  UIDriver driver;
  bool checked = false;
  driver.When(kTitle, [&](UIDriver& d) {
    const SInt32 v = Row("leave.txt");
    ASSERT_GT(v, 0);
    ClickListRow(d, v);
    EXPECT_NE(0u, VisibleRow(State(), v)->flags & kRowSelected);
    EXPECT_TRUE(State()->dontCopyEnabled);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(4)));
    EXPECT_EQ(-1, Row("leave.txt"));
    checked = true;
    EXPECT_EQ(noErr, d.Click(kTitle, Button(1)));
  });
  EXPECT_TRUE(Show());
  EXPECT_TRUE(checked);
  Copy();
  EXPECT_EQ("kept", ReadText(b + "/keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/leave.txt"));
}

TEST_F(PreviewWindowTest, CancelEndsThePreviewAndTheCloseBoxDoesNot) {
  PutText(a + "/f.txt", "f");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    (void)d.CloseWindow(kTitle);
    EXPECT_NE(nullptr, Window());
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  EXPECT_EQ(nullptr, Window());
}

TEST_F(PreviewWindowTest, TheWindowRefusesToShrinkBelowItsSmallestSize) {
  PutText(a + "/f.txt", "f");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    // The user drags the size box smaller than the window may be.
    Rect content;
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    const Rect smaller{content.top, content.left, SInt16(content.top + 200), SInt16(content.left + 400)};
    ASSERT_EQ(noErr, SetWindowBounds(Window(), kWindowContentRgn, &smaller));
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    EXPECT_EQ(475, content.right - content.left);
    EXPECT_EQ(240, content.bottom - content.top);
    EXPECT_EQ(475, GetPrefsRecord()->pPreviewWindowWidth);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

TEST_F(PreviewWindowTest, DownArrowWithNoSelectionSelectsTheLastRowAndDoubleClickReverses) {
  PutText(a + "/f.txt", "A's", 1700000100);
  PutText(b + "/f.txt", "B's", 1700000000);
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    FilesToCopyState* st = State();
    DeselectAllRows(st);
    d.PressKey(31);
    const SInt32 last = SInt32(st->visible.size()) - 1;
    EXPECT_NE(0u, VisibleRow(st, last)->flags & kRowSelected);
    const SInt32 v = Row("f.txt");
    ClickListRow(d, v);
    ClickListRow(d, v);
    EXPECT_EQ(kActionToANewer, DescribeRow(st, *VisibleRow(st, v)).action);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(1)));
  });
  EXPECT_TRUE(Show());
  Copy();
  EXPECT_EQ("B's", ReadText(a + "/f.txt"));
}

TEST_F(PreviewWindowTest, ExcludingAFolderAsksItsDialogFirst) {
  PutText(a + "/pics/p.jpg", "p");
  PutText(a + "/pics/q.jpg", "q");
  PutText(a + "/other.txt", "o");
  Scan();
  UIDriver driver;
  bool asked = false;
  driver.When(kTitle, [&](UIDriver& d) {
    ClickListRow(d, Row("pics"));
    d.When("Don't Copy", [&](UIDriver& dd) {
      asked = true;
      Str255 p1;
      GetParamText(1, p1);
      EXPECT_EQ("2 files and 0 folders", std::string(reinterpret_cast<const char*>(p1 + 1), p1[0]));
      EXPECT_EQ(noErr, dd.ClickItem("Don't Copy", 1));
    });
    EXPECT_EQ(noErr, d.Click(kTitle, Button(4)));
  });
  driver.When(kTitle, [&](UIDriver& d) { EXPECT_EQ(noErr, d.Click(kTitle, Button(1))); });
  EXPECT_TRUE(Show());
  EXPECT_TRUE(asked);
  Copy();
  EXPECT_EQ("o", ReadText(b + "/other.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/pics"));
}

}  // namespace

namespace {

// The display back end draws the window as it is: the test keeps its
// picture (in TALVANE_SNAPSHOT_DIR when set, for the README).
TEST_F(PreviewWindowTest, SnapshotShowsTheWindowAsTheDisplayDrawsIt) {
  PutText(a + "/Projects/site/index.html", "<html>new</html>", 1700000100);
  PutText(b + "/Projects/site/index.html", "<html>old</html>", 1700000000);
  PutText(a + "/Projects/site/logo.png", "png");
  PutText(a + "/Notes.txt", "notes");
  PutText(b + "/Old Stuff/draft.txt", "draft");
  Scan();
  UIDriver driver;
  std::string png = sandbox_.Root() + "/FilesToCopy.png";
  driver.When(kTitle, [&](UIDriver& d) {
    ClickListRow(d, Row("index.html"));
    ASSERT_EQ(noErr, WriteWindowSnapshot(Window(), png));
    if (const char* keep = std::getenv("TALVANE_SNAPSHOT_DIR")) {
      EXPECT_EQ(noErr, WriteWindowSnapshot(Window(), std::string(keep) + "/FilesToCopy.png"));
    }
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(0, std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace

namespace {

// The Delete key acts as the Don't copy button.
TEST_F(PreviewWindowTest, DeleteKeyLeavesTheSelectedFileOut) {
  PutText(a + "/one.txt", "1");
  PutText(a + "/two.txt", "2");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    ClickListRow(d, Row("two.txt"));
    d.PressKey(8);
    EXPECT_EQ(-1, Row("two.txt"));
    EXPECT_GE(Row("one.txt"), 0);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(1)));
  });
  EXPECT_TRUE(Show());
  Copy();
  EXPECT_EQ("1", ReadText(b + "/one.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/two.txt"));
}

}  // namespace
