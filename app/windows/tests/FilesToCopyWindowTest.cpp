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
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "Menus.h"
#include "PathPopUps.h"
#include "QuickDraw.h"
#include "RunViewFixture.h"
#include "SyncRunSteps.h"
#include "UIDriver.h"

// The snapshots' drawing libraries (Pango, cairo, fontconfig) keep caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // Adjacent literals join into one string with a suppression on each line. LeakSanitizer drops a
  // leak when the pattern after "leak:" matches part of a function, source file or module name in
  // its allocation stack. The runtime finds this hook by its exact unmangled name, hence the
  // extern "C".
  return "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libfreetype\n"
         "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libpixman\n";
}

// Their font and text caches are filled without locks the sanitizer knows.
extern "C" const char* __tsan_default_suppressions() {
  // The same format for ThreadSanitizer: "race:" hides a data race report when either stack
  // touches a matching library, so races between the program's own functions are still reported.
  return "race:libfontconfig\nrace:libglib-2.0\nrace:libpango\nrace:libcairo\nrace:libharfbuzz\n"
         "race:libfreetype\nrace:libgobject-2.0\n";
}

namespace {

// The driver finds the window by this title, so it must match the title the window opens with;
// otherwise the handlers below don't run and Window() is null.
const char kTitle[] = "Files to Copy";

// The display library is linked for its snapshots; these tests stay
// headless whatever the environment offers.
class HeadlessDisplay : public ::testing::Environment {
 public:
  // googletest calls this once before the first test. The registration below happens in a static
  // initialiser, ahead of RUN_ALL_TESTS, and googletest owns the object from then on.
  void SetUp() override { SetToolkitDisplay(nullptr); }
};
::testing::Environment* const kHeadlessDisplay = ::testing::AddGlobalTestEnvironment(new HeadlessDisplay);

// Writes a file with a chosen modification time, making its parent folders first. Files written
// without a time share one date, so two sides differ in age just where a test passes its own
// values.
void PutText(const std::string& path, const std::string& text, time_t when = 1700000000) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, closed at the end of this statement. The time is set after that,
  // because a later flush would replace it with the current time.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  utimbuf t{when, when};
  utime(path.c_str(), &t);
}

// A file that can't be opened reads as an empty string, so the tests check absence with exists()
// instead.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tests write files under a and b, then call Scan, register their handlers, call Show, and call
// Copy if the preview was accepted. All the steps share `run`: the window marks the scan's own
// records, and the copy queue is then built from those same records.
class PreviewWindowTest : public RunViewTest {
 protected:
  std::string a, b;
  // Filled by Scan, marked through the window, carried out by Copy and released in TearDown.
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
    // The document is null when Scan wasn't reached or failed early. The two lists are reached
    // through it, so they are disposed of before ReleaseRun takes the run apart.
    if (run.doc) {
      DisposeFolderSpecList(run.doc->dontCopyFolders);
      DisposeFolderSpecList(run.doc->dontCopySpecificFiles);
    }
    ReleaseRun(&run);
    RunViewTest::TearDown();
  }

  // The files must be on disk before this call. An ASSERT here ends just this helper, not the
  // calling test, though the test is still marked as failed.
  void Scan() {
    options.kind = SyncRunKind::kMirror;
    ASSERT_EQ(noErr, MakeRunDocument(options, &run));
    MakeRunCopyJob(&run);
    SyncResult result;
    ASSERT_TRUE(FindRunFolders(a, b, &run, &result));
    ASSERT_TRUE(ScanRunFolders(&run, &result));
  }

  // Opens the preview on the live arrays of the scan, so its changes stay in `run` after the
  // window closes. It returns true when the window ends through button 1 and false through button
  // 2. Handlers have to be registered before the call, since they do their work while it runs.
  Boolean Show() {
    const HFSUniStr255 nameA = U("A"), nameB = U("B"), volume = U("Work");
    return ShowFilesToCopy2(run.doc.get(), run.scan->files, run.scan->folders, &nameA, &volume, &nameB, &volume,
                            false, false, true, 1);
  }

  void Copy() {
    // The queue is built here and not in Scan, so that it takes in the marks the preview left.
    // CopyUntilDone then works through it.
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
    // Searches just the rows now visible, so a file taken out of the preview and a file inside a
    // closed folder both give -1. Either half may match, because an item can exist on one side
    // alone. The first match wins, so names within a test should be unique.
    FilesToCopyState* st = State();
    for (SInt32 v = 0; v < SInt32(st->visible.size()); ++v) {
      const RowDisplayInfo d = DescribeRow(st, *VisibleRow(st, v));
      if (d.half[0].name == name || d.half[1].name == name) return v;
    }
    return -1;
  }

  // A click on visible row v of the list, `dx` pixels in from its left.
  static void ClickListRow(UIDriver& d, SInt32 v, SInt16 dx = 60) {
    // The control ID tells the driver which control to click, but not where in it. The exact spot
    // comes from the mouse samples pushed just before the click.
    ControlRef list = nullptr;
    ControlID id{FourCC("fcp2"), 21};
    ASSERT_EQ(noErr, GetControlByID(Window(), &id, &list));
    Rect bounds, content;
    GetControlBounds(list, &bounds);
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    const FilesToCopyState* st = State();
    // A Point takes v first, then h. Control bounds are relative to the window's content, so its
    // global origin is added. The list has a 2-pixel inset, and 4 more pixels reach into the row:
    // with topRow 0, rowHeight 20 and v 3, the click lands 2 + 60 + 4 = 66 pixels below the list's
    // top. The row must already be scrolled into view.
    const Point where{SInt16(content.top + bounds.top + 2 + (v - st->topRow) * st->rowHeight + 4),
                      SInt16(content.left + bounds.left + dx)};
    // Pressed and released at the same point, so this is a click and not a drag.
    PushMouseSamples({{where, true}, {where, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
  }

  // In these tests 1 accepts the preview, 2 cancels it, 3 deletes, 4 is Don't copy and 5 is Don't
  // copy plus list. The scroll bar, 22, and the list, 21, share the same signature.
  static ControlID Button(SInt32 n) { return ControlID{FourCC("fcp2"), n}; }
};

TEST_F(PreviewWindowTest, DontCopyInTheWindowAndRunCopiesWhatIsLeft) {
  PutText(a + "/keep.txt", "kept");
  PutText(a + "/leave.txt", "left out");
  Scan();
  UIDriver driver;
  // Set inside the handler and tested after Show, so the test can't pass if the handler never ran.
  bool checked = false;
  driver.When(kTitle, [&](UIDriver& d) {
    const SInt32 v = Row("leave.txt");
    ASSERT_GT(v, 0);
    ClickListRow(d, v);
    EXPECT_NE(0u, VisibleRow(State(), v)->flags & kRowSelected);
    EXPECT_TRUE(State()->dontCopyEnabled);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(4)));
    // Leaving a file out removes its row at once, while the window is still open.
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
    // The window is still there after the close request, so it takes the Cancel click below to end
    // Show with false.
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
    // A Rect is top, left, bottom, right, so this asks for 400 by 200. Both sides are under the
    // limit and come back as 475 by 240.
    const Rect smaller{content.top, content.left, SInt16(content.top + 200), SInt16(content.left + 400)};
    ASSERT_EQ(noErr, SetWindowBounds(Window(), kWindowContentRgn, &smaller));
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    EXPECT_EQ(475, content.right - content.left);
    EXPECT_EQ(240, content.bottom - content.top);
    // The preference receives the corrected width, not the 400 that was asked for.
    EXPECT_EQ(475, GetPrefsRecord()->pPreviewWindowWidth);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

TEST_F(PreviewWindowTest, DownArrowWithNoSelectionSelectsTheLastRowAndDoubleClickReverses) {
  // A's copy is 100 seconds newer, so the scan proposes copying from A to B; the double click has
  // to turn that round.
  PutText(a + "/f.txt", "A's", 1700000100);
  PutText(b + "/f.txt", "B's", 1700000000);
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    FilesToCopyState* st = State();
    DeselectAllRows(st);
    // 31 is the character code of the down arrow. With no row selected to move on from, the key
    // picks the last row.
    d.PressKey(31);
    const SInt32 last = SInt32(st->visible.size()) - 1;
    EXPECT_NE(0u, VisibleRow(st, last)->flags & kRowSelected);
    const SInt32 v = Row("f.txt");
    // Two clicks at the same spot in a row count as a double click. The older B file will now
    // replace the newer one on A, which the copy at the end confirms on disk.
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
    // Registered before the button click below, because that click opens the dialog and has to
    // find a handler waiting.
    d.When("Don't Copy", [&](UIDriver& dd) {
      asked = true;
      Str255 p1;
      GetParamText(1, p1);
      // A Str255 holds its length in byte 0 and its text from byte 1, with no terminator needed.
      // The expected text is 21 characters long, so p1[0] must be 21.
      EXPECT_EQ("2 files and 0 folders", std::string(reinterpret_cast<const char*>(p1 + 1), p1[0]));
      EXPECT_EQ(noErr, dd.ClickItem("Don't Copy", 1));
    });
    EXPECT_EQ(noErr, d.Click(kTitle, Button(4)));
  });
  // A second handler for the same window. The first one leaves the window open, so this one
  // accepts the preview after the folder has been excluded.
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
  // The tree gives the picture a file on both sides with different dates, files found just on A,
  // and a folder found just on B.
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
    // Taken while the window is still open and with a row selected, since Show has disposed of the
    // window by the time it returns.
    ASSERT_EQ(noErr, WriteWindowSnapshot(Window(), png));
    if (const char* keep = std::getenv("TALVANE_SNAPSHOT_DIR")) {
      EXPECT_EQ(noErr, WriteWindowSnapshot(Window(), std::string(keep) + "/FilesToCopy.png"));
    }
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  std::ifstream in(png, std::ios::binary);
  // Zeroed first, so a missing or short file fails the comparison below instead of matching
  // leftover bytes.
  char signature[8] = {};
  in.read(signature, 8);
  // The eight-byte signature that starts a PNG file. The size check after it rules out a file with
  // little more than a header.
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
    // 8 is the backspace character, which the Mac's Delete key sends. A file needs no confirmation
    // here, so no dialog handler is registered.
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

namespace {

// The file record named `name` on side 1 (A) or 2 (B) of the scan.
FileRecord* FileNamed(RunState& run, const std::string& name, UInt16 side) {
  FileArray* files = run.scan->files;
  FolderArray* folders = run.scan->folders;
  // The records lie packed in one block straight after the header, so entry i is found by pointer
  // arithmetic, and filledFileEntries is the bound. The returned pointer points into that block:
  // writing through it changes what the preview will show.
  for (SInt32 i = 0; i < FileHeader(files)->filledFileEntries; ++i) {
    FileRecord* f = reinterpret_cast<FileRecord*>(files->block + sizeof(FileArrayHeader)) + i;
    // A file record holds no side of its own in this lookup. Its folder field is an index into the
    // folder array, and the low two bits of that folder's aORb give the side.
    const FolderRecord* folder = reinterpret_cast<FolderRecord*>(folders->block + sizeof(FolderArrayHeader)) + f->folder;
    if (RunViewTest::Utf8(*GetFileName(files, f)) == name && (folder->aORb & 3) == side) return f;
  }
  return nullptr;
}

// Where the pointer goes in visible row v, `dx` pixels in from the list's
// left, in global coordinates.
Point RowPoint(WindowRef window, SInt32 v, SInt16 dx) {
  ControlRef list = nullptr;
  ControlID id{FourCC("fcp2"), 21};
  (void)GetControlByID(window, &id, &list);
  Rect bounds, content;
  GetControlBounds(list, &bounds);
  GetWindowBounds(window, kWindowContentRgn, &content);
  const FilesToCopyState* st = GetFilesToCopyState(window);
  // The same arithmetic as ClickListRow, for tests that push their own samples to drag or to
  // release somewhere else.
  return Point{SInt16(content.top + bounds.top + 2 + (v - st->topRow) * st->rowHeight + 4),
               SInt16(content.left + bounds.left + dx)};
}

// The left edge of a row's side-A or side-B item icon, and of its note
// icon, as the list lays a row of `depth` out (relative to the list's left).
SInt16 IconDx(WindowRef window, int side, SInt32 depth) {
  ControlRef list = nullptr;
  ControlID id{FourCC("fcp2"), 21};
  (void)GetControlByID(window, &id, &list);
  Rect b;
  GetControlBounds(list, &b);
  // Repeats the list's own layout, so a change there must be made here too. For a list running
  // from 0 to 475, width is 475 - 1 - 2 - 17 = 455 and mid is 2 + 17 + 227 = 246.
  const SInt16 width = SInt16(b.right - 1 - (b.left + 2) - 17);
  const SInt16 mid = SInt16(2 + 17 + width / 2);
  // Indentation grows by 14 pixels a level and stops at level 3, so deeper rows are all indented
  // by 42.
  const SInt16 inside = SInt16((depth < 3 ? depth : 3) * 14);
  // The last 4 pixels move the point from the icon's edge into it. With the 475-pixel list and
  // depth 2, side A gives 19 + 28 + 4 = 51 and side B gives 254 + 28 + 4 = 286.
  return SInt16((side == 0 ? 2 + 17 : mid + 8) + inside + 4);
}
SInt16 NoteDx(WindowRef window) {
  ControlRef list = nullptr;
  ControlID id{FourCC("fcp2"), 21};
  (void)GetControlByID(window, &id, &list);
  Rect b;
  GetControlBounds(list, &b);
  const SInt16 width = SInt16(b.right - 1 - (b.left + 2) - 17);
  // The note icon sits left of the middle whatever the row's depth. In the same 475-pixel list
  // this gives 19 + 227 - 10 - 18 + 4 = 222.
  return SInt16(2 + 17 + width / 2 - 10 - 18 + 4);
}

// Reports where the latest pop-up menu was placed and, when the caller passes `item`, which entry
// was preselected.
Point LastMenuPlace(SInt16* item = nullptr) {
  Point place{};
  SInt16 preselected = 0;
  GetLastPopUpMenuPlace(&place, &preselected);
  if (item != nullptr) *item = preselected;
  return place;
}

// Global because the reveal action below is a lambda without captures and has nowhere else to
// leave its result.
std::vector<std::string> gRevealed;

TEST_F(PreviewWindowTest, CommandClickOnAnItemIconShowsItsPathAndOptionClickItsCopyMenu) {
  PutText(a + "/docs/f.txt", "only on A");
  Scan();
  SetRevealItemAction([](const FSRef* item) {
    char path[1024] = {};
    if (FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path) == noErr) gRevealed.push_back(path);
  });
  gRevealed.clear();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    const SInt32 v = Row("f.txt");
    ASSERT_GT(v, 0);
    const SInt32 depth = DescribeRow(State(), *VisibleRow(State(), v)).depth;
    const UInt32 selected = VisibleRow(State(), v)->flags & kRowSelected;
    // Side B has no file yet: its icon's menu is side A's file. The reveal
    // entry follows the file's folders and a separator.
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      gRevealed.clear();
      // The reveal entry's position depends on how many folders the sandbox path has, so the loop
      // tries one entry after another, with a fresh Command-click each time, until the action
      // fires. The bound of 40 keeps a missing entry from looping for ever.
      for (MenuItemIndex reveal = 3; reveal < 40 && gRevealed.empty(); ++reveal) {
        d.Hold(cmdKey);
        // The choice is queued before the click, because the menu opens and is answered inside it.
        SetNextMenuChoice(kPathMenuID, reveal);
        ClickListRow(d, v, IconDx(Window(), side, depth));
        d.Release();
      }
      ASSERT_EQ(1u, gRevealed.size());
      // Both paths are resolved, so a symbolic link on the way to the sandbox can't make the same
      // file look different.
      EXPECT_EQ(std::filesystem::canonical(a + "/docs/f.txt"), std::filesystem::canonical(gRevealed[0]));
    }
    // The last Command-click of the loop was on side B, so that is the place to compare.
    EXPECT_EQ(RowPoint(Window(), v, IconDx(Window(), 1, depth)).v, LastMenuPlace().v);
    EXPECT_EQ(selected, VisibleRow(State(), v)->flags & kRowSelected) << "a menu click selects nothing";
    // Option: the copy menu at the click.
    d.Hold(optionKey);
    // Two pixels further in, and on side A, so the h checked next can't be left over from the
    // Command-clicks.
    ClickListRow(d, v, SInt16(IconDx(Window(), 0, depth) + 2));
    d.Release();
    EXPECT_EQ(RowPoint(Window(), v, SInt16(IconDx(Window(), 0, depth) + 2)).h, LastMenuPlace().h);
    EXPECT_EQ(gRevealed.size(), 1u) << "the copy menu is not the path menu";
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  SetRevealItemAction(nullptr);
}

TEST_F(PreviewWindowTest, TheNoteIconOfAFileRowExplainsItsNote) {
  PutText(a + "/both.txt", "A's", 1700000100);
  PutText(b + "/both.txt", "B's", 1700000000);
  PutText(a + "/kinds.txt", "A's", 1700000100);
  PutText(b + "/kinds.txt", "B's", 1700000000);
  Scan();
  FileRecord* both = FileNamed(run, "both.txt", 1);
  ASSERT_NE(nullptr, both);
  // The scan wouldn't set this for files that merely differ in date, so the note is forced by
  // marking the record before the window opens. The second file gets its note from two different
  // file types.
  both->flags |= kFileEditConflict;
  FileRecord* kinds = FileNamed(run, "kinds.txt", 1);
  ASSERT_NE(nullptr, kinds);
  kinds->fileType = FourCC("TEXT");
  FileNamed(run, "kinds.txt", 2)->fileType = FourCC("PDF ");
  UIDriver driver;
  std::vector<std::string> shown;
  driver.When(kTitle, [&](UIDriver& d) {
    for (const char* name : {"both.txt", "kinds.txt"}) {
      const SInt32 v = Row(name);
      ASSERT_GE(v, 0);
      // Takes whichever dialog opens, and is registered anew for each file. Recording the title
      // before dismissing it lets the final check prove that each note opened its own dialog once,
      // in this order.
      d.When("*", [&](UIDriver& dd) {
        for (const char* title : {"Changed on Both Sides", "Different Kinds"})
          if (UIDriver::FindWindowNamed(title) != nullptr) {
            shown.push_back(title);
            EXPECT_EQ(noErr, dd.ClickItem(title, 1));
          }
      });
      ClickListRow(d, v, NoteDx(Window()));
    }
    // A row without a note takes the click as a selection.
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  EXPECT_EQ((std::vector<std::string>{"Changed on Both Sides", "Different Kinds"}), shown);
}

Boolean gFolderFilterAsked = false;
Boolean gDontCopySetAsked = false;

TEST_F(PreviewWindowTest, CommandClickOnDontCopyPlusListPopsUpTheFiltersWithTheLastListPreselected) {
  PutText(a + "/pics/p.jpg", "p");
  PutText(a + "/other.txt", "o");
  Scan();
  PreviewFilterDialogs dialogs{};
  dialogs.editFileFilter = [](DocWinInfo*, Boolean) -> Boolean { return false; };
  dialogs.editFolderFilter = [](DocWinInfo*, Boolean dontCopySet) -> Boolean {
    gFolderFilterAsked = true;
    gDontCopySetAsked = dontCopySet;
    return true;
  };
  SetPreviewFilterDialogs(dialogs);
  gFolderFilterAsked = gDontCopySetAsked = false;
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    // Skips the confirmation that excluding a folder would otherwise ask for; this test has no
    // handler for that dialog.
    State()->dontAsk = true;
    ClickListRow(d, Row("other.txt"));
    // At first the file lists' item is preselected; nothing is chosen.
    d.Hold(cmdKey);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(5)));
    d.Release();
    SInt16 item = 0;
    (void)LastMenuPlace(&item);
    // Before anything has been put on a list, the second item is preselected.
    EXPECT_EQ(2, item);
    EXPECT_GE(Row("other.txt"), 0) << "the pop-up took the file out";
    EXPECT_FALSE(gFolderFilterAsked);
    // A folder put on the list: its item next time, and choosing it opens
    // the folder filter on the don't-copy set.
    ClickListRow(d, Row("pics"));
    EXPECT_EQ(noErr, d.Click(kTitle, Button(5)));
    EXPECT_EQ(-1, Row("pics"));
    // Putting the folder on the list removed the selected row. The button needs a selection again
    // to be enabled and take the next click.
    ClickListRow(d, Row("other.txt"));
    // Listing the folder had already marked the document, so the mark is cleared to show that the
    // filter dialog sets it again.
    run.doc->docModified = 0;
    d.Hold(optionKey);
    // Option opens the same pop-up as Command did. The pick is queued ahead of the click that
    // opens the menu.
    d.PickMenuItem(1115, 5);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(5)));
    d.Release();
    (void)LastMenuPlace(&item);
    EXPECT_EQ(5, item);
    EXPECT_TRUE(gFolderFilterAsked);
    EXPECT_TRUE(gDontCopySetAsked);
    EXPECT_EQ(1, run.doc->docModified);
    EXPECT_GE(Row("other.txt"), 0);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  // The dialogs are shared by the whole process, so empty ones go back for the tests that follow.
  SetPreviewFilterDialogs(PreviewFilterDialogs{});
}

TEST_F(PreviewWindowTest, DraggingOverTheRowsMovesExtendsOrPaintsTheSelection) {
  for (const char* name : {"a1.txt", "a2.txt", "a3.txt", "a4.txt"}) PutText(a + "/" + name, name);
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    const SInt32 r1 = Row("a1.txt"), r3 = Row("a3.txt");
    // The expected selections below assume that the four files occupy neighbouring rows in name
    // order.
    ASSERT_EQ(r1 + 2, r3);
    auto drag = [&](SInt32 from, SInt32 to) {
      // The middle sample is the row just after the start, so a drag from r1 to r3 passes over the
      // row between them. For a drag to the next row, mid and end are the same point.
      const Point start = RowPoint(Window(), from, 60), mid = RowPoint(Window(), from + 1, 60),
                  end = RowPoint(Window(), to, 60);
      PushMouseSamples({{start, true}, {mid, true}, {end, true}, {end, false}});
      ControlID id{FourCC("fcp2"), 21};
      ASSERT_EQ(noErr, d.Click(kTitle, id));
    };
    auto selected = [&] {
      std::vector<SInt32> rows;
      for (SInt32 v = 0; v < SInt32(State()->visible.size()); ++v)
        if (VisibleRow(State(), v)->flags & kRowSelected) rows.push_back(v);
      return rows;
    };
    // Plain: the selection follows the pointer.
    drag(r1, r3);
    // The rows passed on the way are deselected again, leaving just the one under the pointer at
    // release.
    EXPECT_EQ((std::vector<SInt32>{r3}), selected());
    // Shift: the range grows to the rows passed over.
    d.Hold(shiftKey);
    drag(r3, r3 + 1);
    d.Release();
    EXPECT_EQ((std::vector<SInt32>{r3, r3 + 1}), selected());
    // Command: the rows passed over take the clicked row's new state.
    d.Hold(cmdKey);
    drag(r1, r1 + 1);
    d.Release();
    // The row clicked with Command was unselected, so its new state is selected, and the drag
    // gives that state to the next row as well. The two rows from the Shift drag are untouched,
    // which makes four.
    EXPECT_EQ((std::vector<SInt32>{r1, r1 + 1, r3, r3 + 1}), selected());
    // The running count must agree with the flags, which were counted separately above.
    EXPECT_EQ(4, State()->rowsSelected);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

TEST_F(PreviewWindowTest, TheFontOfThePreferencesSizesTheRowsAndTheSummaryPanes) {
  PutText(a + "/f.txt", "f");
  Scan();
  // Set before Show, because the window takes its font from the preferences when it opens.
  GetPrefsRecord()->pPreviewFontSize = 30;
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    FilesToCopyState* st = State();
    EXPECT_EQ(30, st->fontSize);
    const SInt16 line = SInt16(st->fontAscent + st->fontDescent + st->fontLeading);
    EXPECT_GT(line, 18);
    // Rows are one text line plus 2 pixels, and a summary pane has room for at least three lines
    // plus 6. With a line of 36, rows are 38 high and the pane is at least 114. The list must
    // still end above the panes.
    EXPECT_EQ(line + 2, st->rowHeight);
    ControlRef summary = nullptr, list = nullptr;
    ControlID sid{FourCC("fcp2"), 31}, lid{FourCC("fcp2"), 21};
    ASSERT_EQ(noErr, GetControlByID(Window(), &sid, &summary));
    ASSERT_EQ(noErr, GetControlByID(Window(), &lid, &list));
    Rect s, l;
    GetControlBounds(summary, &s);
    GetControlBounds(list, &l);
    EXPECT_GE(s.bottom - s.top, 3 * line + 6);
    EXPECT_LE(l.bottom, s.top);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

TEST_F(PreviewWindowTest, ASavedSizeBelowTheSmallestOpensAtTheSmallestWidth) {
  PutText(a + "/f.txt", "f");
  Scan();
  // The two sides are checked separately: 400 is under the smallest width and rises to 475, while
  // 300 is above the smallest height and is kept.
  GetPrefsRecord()->pPreviewWindowWidth = 400;
  GetPrefsRecord()->pPreviewWindowHeight = 300;
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    Rect content;
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    EXPECT_EQ(475, content.right - content.left);
    EXPECT_EQ(300, content.bottom - content.top);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

}  // namespace

namespace {

// Every command of the window on one scan, then the run: the disk ends
// exactly as the preview's marks said.
TEST_F(PreviewWindowTest, TheRunCarriesOutExactlyTheMarksThePreviewLeft) {
  PutText(a + "/plain.txt", "plain");
  PutText(a + "/skip.txt", "skipped");
  PutText(a + "/gone.txt", "deleted");
  PutText(a + "/newer.txt", "A's", 1700000100);
  PutText(b + "/newer.txt", "B's", 1700000000);
  PutText(a + "/listed/y.txt", "listed");
  // The folder exists on B beforehand, so the check at the end concerns its file y.txt and not the
  // creation of the folder.
  std::filesystem::create_directories(b + "/listed");
  Scan();
  UIDriver driver;
  bool done = false;
  driver.When(kTitle, [&](UIDriver& d) {
    // Both the deletion and the listing of a folder go ahead without a dialog, as no handler here
    // would answer one.
    State()->dontAsk = true;
    ClickListRow(d, Row("skip.txt"));
    EXPECT_EQ(noErr, d.Click(kTitle, Button(4)));  // Don't copy
    ClickListRow(d, Row("gone.txt"));
    ASSERT_TRUE(State()->deleteEnabled);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(3)));  // Delete
    // Looked up once and used for both clicks, since they must hit the same row to count as a
    // double click.
    const SInt32 newer = Row("newer.txt");
    ClickListRow(d, newer);
    ClickListRow(d, newer);  // a double click reverses the copy
    ClickListRow(d, Row("listed"));
    EXPECT_EQ(noErr, d.Click(kTitle, Button(5)));  // Don't copy + list
    done = true;
    EXPECT_EQ(noErr, d.Click(kTitle, Button(1)));
  });
  EXPECT_TRUE(Show());
  ASSERT_TRUE(done);
  Copy();
  EXPECT_EQ("plain", ReadText(b + "/plain.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/skip.txt"));
  EXPECT_EQ("skipped", ReadText(a + "/skip.txt"));
  // Delete removes the original on A as well, unlike Don't copy, which leaves skip.txt where it
  // was.
  EXPECT_FALSE(std::filesystem::exists(a + "/gone.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/gone.txt"));
  EXPECT_EQ("B's", ReadText(a + "/newer.txt"));
  EXPECT_EQ("B's", ReadText(b + "/newer.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/listed/y.txt"));
  EXPECT_EQ("listed", ReadText(a + "/listed/y.txt"));
  ASSERT_NE(nullptr, run.doc->dontCopyFolders);
  // Listing one folder leaves two FolderSpec entries in the handle.
  EXPECT_EQ(Size(2 * sizeof(FolderSpec)), GetHandleSize(run.doc->dontCopyFolders));
  EXPECT_EQ(1, run.doc->docModified);
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, ALongNameIsCutToItsHalfOfTheRow) {
  const std::string name = "a-very-long-file-name-that-cannot-fit-in-its-half-of-the-row-at-all.txt";
  PutText(a + "/" + name, "long");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    ControlRef list = nullptr;
    ControlID id{FourCC("fcp2"), 21};
    ASSERT_EQ(noErr, GetControlByID(Window(), &id, &list));
    Draw1Control(list);
    Rect b;
    GetControlBounds(list, &b);
    // The halves are judged by where a text starts: one starting left of the middle must end
    // before it, and one starting on the right must end within the list.
    const SInt16 middle = SInt16((b.left + b.right) / 2);
    int cut = 0;
    for (const DrawOp& op : GetWindowDisplayList(Window())) {
      // rfind with position 0 can match just at the start, so this is a prefix test. It matches
      // the shortened name as well as the full one.
      if (op.kind != DrawOp::kText || op.text.rfind("a-very-long", 0) != 0) continue;
      EXPECT_NE(name, op.text);
      // The three UTF-8 bytes of the ellipsis character.
      EXPECT_EQ("\xE2\x80\xA6", op.text.substr(op.text.size() - 3));
      EXPECT_LE(op.rect.right, op.rect.left < middle ? middle : b.right);
      ++cut;
    }
    EXPECT_GE(cut, 2);  // on side A, and on side B to be made, each time the list was drawn
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, EachHeaderShowsItsFoldersFinderIconAndName) {
  PutText(a + "/f.txt", "f");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    // Pane 11 is the header of side A and pane 12 that of side B.
    for (SInt32 pane : {11, 12}) {
      SCOPED_TRACE(pane);
      ControlRef header = nullptr;
      ControlID id{FourCC("fcp2"), pane};
      ASSERT_EQ(noErr, GetControlByID(Window(), &id, &header));
      Draw1Control(header);
      Rect b;
      GetControlBounds(header, &b);
      bool finderIcon = false, name = false;
      for (const DrawOp& op : GetWindowDisplayList(Window())) {
        // The display list covers the whole window, so drawing that starts outside this header is
        // skipped. Otherwise an icon in the list could pass for the header's.
        if (op.rect.left < b.left || op.rect.top < b.top || op.rect.top >= b.bottom || op.rect.left >= b.right)
          continue;
        // A Finder icon is recorded with resource ID 0 and a non-empty text, whereas the generic
        // icons have IDs from 1000 up.
        if (op.kind == DrawOp::kIcon && op.resourceID == 0 && !op.text.empty()) finderIcon = true;
        if (op.kind == DrawOp::kText && op.text == (pane == 11 ? "A" : "B")) name = true;
      }
      EXPECT_TRUE(finderIcon);
      EXPECT_TRUE(name);
    }
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, RowsShowFinderIconsUnlessThePreferencesAskForGenericOnes) {
  PutText(a + "/docs/f.txt", "f");
  Scan();
  for (const UInt8 generic : {UInt8(0), UInt8(1)}) {
    SCOPED_TRACE(int(generic));
    // Set before each Show, with a new driver and window per setting. Cancelling leaves the scan
    // as it was, so both rounds can use it.
    GetPrefsRecord()->pPreviewOptionA = generic;
    UIDriver driver;
    driver.When(kTitle, [&](UIDriver& d) {
      ControlRef list = nullptr;
      ControlID id{FourCC("fcp2"), 21};
      ASSERT_EQ(noErr, GetControlByID(Window(), &id, &list));
      Draw1Control(list);
      Rect b;
      GetControlBounds(list, &b);
      int finder = 0, families = 0;
      for (const DrawOp& op : GetWindowDisplayList(Window())) {
        if (op.kind != DrawOp::kIcon || op.rect.top < b.top || op.rect.left < b.left || op.rect.top >= b.bottom)
          continue;
        if (op.resourceID == 0) ++finder;
        if (op.resourceID == 1000 + kIconFile || op.resourceID == 1000 + kIconFolder) ++families;
      }
      if (generic) {
        // With generic icons asked for, a single Finder icon in the list is a failure, and at
        // least one generic file or folder icon must appear.
        EXPECT_EQ(0, finder);
        EXPECT_GT(families, 0);
      } else {
        EXPECT_GT(finder, 0);
      }
      EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
    });
    EXPECT_FALSE(Show());
  }
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, OneSelectedFileShowsItsIconInEachSummaryAndItsAgeCentredInTheInfoPane) {
  PutText(a + "/f.txt", "A's", 1700000100);
  PutText(b + "/f.txt", "B's", 1700000000);
  Scan();
  // The summaries show the file's Finder icon, as its row does, or the
  // generic file icon when the preferences ask for generic icons.
  for (const UInt8 generic : {UInt8(0), UInt8(1)}) {
    SCOPED_TRACE(int(generic));
    GetPrefsRecord()->pPreviewOptionA = generic;
    UIDriver driver;
    driver.When(kTitle, [&](UIDriver& d) {
      ClickListRow(d, Row("f.txt"));
      // Redraws one pane and returns its bounds, so the display list read afterwards holds its
      // current contents. It checks with EXPECT because ASSERT can't be used in a function that
      // returns a value.
      auto pane = [&](SInt32 n) {
        ControlRef c = nullptr;
        ControlID id{FourCC("fcp2"), n};
        EXPECT_EQ(noErr, GetControlByID(Window(), &id, &c));
        Draw1Control(c);
        Rect r;
        GetControlBounds(c, &r);
        return r;
      };
      auto inside = [](const DrawOp& op, const Rect& r) {
        return op.rect.top >= r.top && op.rect.top < r.bottom && op.rect.left >= r.left && op.rect.left < r.right;
      };
      // 31 and 33 are the two summaries; 32, between them, is the info pane checked further down.
      for (SInt32 n : {31, 33}) {
        SCOPED_TRACE(n);
        const Rect r = pane(n);
        bool finderIcon = false, familyIcon = false, name = false;
        for (const DrawOp& op : GetWindowDisplayList(Window())) {
          if (!inside(op, r)) continue;
          if (op.kind == DrawOp::kIcon && op.resourceID == 0 && !op.text.empty()) finderIcon = true;
          if (op.kind == DrawOp::kIcon && op.resourceID == 1000 + kIconFile) familyIcon = true;
          if (op.kind == DrawOp::kText && op.text == "f.txt") name = true;
        }
        EXPECT_EQ(generic == 0, finderIcon);
        EXPECT_EQ(generic != 0, familyIcon);
        EXPECT_TRUE(name);
      }
      const Rect info = pane(32);
      ASSERT_FALSE(State()->infoText.empty());
      int lines = 0;
      for (const DrawOp& op : GetWindowDisplayList(Window())) {
        if (op.kind != DrawOp::kText || !inside(op, info)) continue;
        // Left plus right is twice the centre, so a difference of 2 allows the text to be one
        // pixel off. In a pane from 100 to 300, whose sum is 400, a line from 151 to 251 sums to
        // 402 and still passes.
        EXPECT_LE(std::abs((op.rect.left + op.rect.right) - (info.left + info.right)), 2) << op.text;
        ++lines;
      }
      EXPECT_GT(lines, 0);
      EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
    });
    EXPECT_FALSE(Show());
  }
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, TheDisclosureTriangleActsOnlyWhenReleasedOverIt) {
  PutText(a + "/docs/sub/f.txt", "f");
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    const SInt32 docs = Row("docs");
    ASSERT_GT(docs, 0);
    ControlID id{FourCC("fcp2"), 21};
    const SInt16 triangle = 10;  // inside the 16-pixel box at the row's left
    // Both points are in the same row; they differ just in how far they are from its left edge.
    const Point on = RowPoint(Window(), docs, triangle), away = RowPoint(Window(), docs, 200);
    // Pressed, then released away from it: nothing changes.
    PushMouseSamples({{on, true}, {away, true}, {away, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    EXPECT_GE(Row("f.txt"), 0);
    // Released over it: the folder closes.
    PushMouseSamples({{on, true}, {on, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    EXPECT_EQ(-1, Row("sub"));
    EXPECT_EQ(-1, Row("f.txt"));
    // With Option it opens every level below it.
    // docs closed, and sub closed inside it.
    ToggleFolderRow(State(), Row("docs"), 0);
    // Works because docs was opened on the line before: a row has to be visible to be found and
    // toggled. Closing docs again afterwards leaves sub closed inside it.
    ToggleFolderRow(State(), Row("sub"), 0);
    ToggleFolderRow(State(), Row("docs"), 0);
    ASSERT_EQ(-1, Row("sub"));
    d.Hold(optionKey);
    PushMouseSamples({{on, true}, {on, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    d.Release();
    // An ordinary click would open docs and leave sub closed, with f.txt still hidden. Its row
    // appears just when the levels below are opened too.
    EXPECT_GE(Row("f.txt"), 0);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, TheListScrollsWhileItsScrollBarIsHeld) {
  // Enough files for the list to scroll by more than two pages, which the page click and the thumb
  // drag below rely on.
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    PutText(a + "/" + name, "f");
  }
  Scan();
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    FilesToCopyState* st = State();
    ASSERT_FALSE(st->noScrolling);
    ASSERT_GT(st->scrollMax, 2 * st->rowsPerPage);
    const ControlID id = Button(22);
    ControlRef bar = nullptr;
    ASSERT_EQ(noErr, GetControlByID(Window(), &id, &bar));
    Rect b, content;
    GetControlBounds(bar, &b);
    GetWindowBounds(Window(), kWindowContentRgn, &content);
    // Turns a height within the window's content into a global point on the centre line of the
    // scroll bar.
    auto at = [&](SInt16 v) { return Point{SInt16(content.top + v), SInt16(content.left + (b.left + b.right) / 2)}; };
    // The down arrow held: a row at once and one for each step it stays held.
    const Point down = at(SInt16(b.bottom - 4));
    // Three samples with the button down scroll one row each, so the list ends at row 3; the
    // release adds nothing.
    PushMouseSamples({{down, true}, {down, true}, {down, true}, {down, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    EXPECT_EQ(3, st->topRow);
    EXPECT_EQ(3, GetControl32BitValue(bar));
    // The up arrow held longer than needed stops at the first row.
    const Point up = at(SInt16(b.top + 4));
    // Five steps from row 3 would pass the top, so the position has to stop at 0.
    PushMouseSamples({{up, true}, {up, true}, {up, true}, {up, true}, {up, true}, {up, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    EXPECT_EQ(0, st->topRow);
    // A click in the track below the thumb: one page.
    const Point track = at(SInt16(b.bottom - 20));
    // Already released at the first sample, so the track acts once and moves by a single page.
    PushMouseSamples({{track, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    EXPECT_EQ(st->rowsPerPage, st->topRow);
    // The thumb dragged to the bar's middle and back: the list follows it
    // while it moves, and ends where the thumb was let go.
    SetControl32BitValue(bar, 0);
    // The control's value and the list's topRow are separate copies of the position and are reset
    // together. The thumb is then back at the top, where the grab point expects it.
    st->topRow = 0;
    const Point grab = at(SInt16(b.top + 24)), middle = at(SInt16((b.top + b.bottom) / 2));
    std::vector<std::string> later;  // names only a scrolled list shows
    // Starts two pages down because the page click above has already shown the rows of the second
    // page. Any of these names in the display list must therefore come from the thumb drag.
    for (SInt32 v = 2 * st->rowsPerPage; v < SInt32(st->visible.size()); ++v)
      later.push_back(DescribeRow(st, *VisibleRow(st, v)).half[0].name);
    PushMouseSamples({{grab, true}, {middle, true}, {grab, true}, {grab, false}});
    ASSERT_EQ(noErr, d.Click(kTitle, id));
    // The thumb was let go where it was grabbed, so the final position alone can't show that the
    // list moved. The search of the display list below does that, as it still holds what was drawn
    // during the drag.
    EXPECT_EQ(0, st->topRow);
    ControlRef pane = nullptr;
    const ControlID listID = Button(21);
    ASSERT_EQ(noErr, GetControlByID(Window(), &listID, &pane));
    Rect list;
    GetControlBounds(pane, &list);
    bool shownWhileHeld = false;
    for (const DrawOp& op : GetWindowDisplayList(Window()))
      if (op.kind == DrawOp::kText && op.rect.top >= list.top && op.rect.top < list.bottom &&
          std::find(later.begin(), later.end(), op.text) != later.end())
        shownWhileHeld = true;
    EXPECT_TRUE(shownWhileHeld);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
}

}  // namespace

namespace {

TEST_F(PreviewWindowTest, TheFilterPopUpOpensFromDontCopyPlusListWhileItIsDisabled) {
  PutText(a + "/other.txt", "o");
  Scan();
  PreviewFilterDialogs dialogs{};
  dialogs.editFileFilter = [](DocWinInfo*, Boolean dontCopySet) -> Boolean {
    gDontCopySetAsked = dontCopySet;
    return true;
  };
  SetPreviewFilterDialogs(dialogs);
  gDontCopySetAsked = false;
  UIDriver driver;
  driver.When(kTitle, [&](UIDriver& d) {
    ControlRef button = nullptr;
    const ControlID id = Button(5);
    ASSERT_EQ(noErr, GetControlByID(Window(), &id, &button));
    // The button must really be disabled here, or the clicks below would test the ordinary path
    // instead.
    ASSERT_FALSE(IsControlEnabled(button));  // nothing is selected
    run.doc->docModified = 0;
    // A plain click on the disabled button does nothing.
    EXPECT_EQ(errControlNotFound, d.Click(kTitle, id));
    EXPECT_EQ(0, run.doc->docModified);
    // With Command the window opens the filter pop-up all the same; its
    // second item edits the don't-copy file filter.
    d.Hold(cmdKey);
    d.PickMenuItem(1115, 2);
    EXPECT_EQ(errControlNotFound, d.Click(kTitle, id));  // the button itself takes no click
    d.Release();
    EXPECT_TRUE(gDontCopySetAsked);
    EXPECT_EQ(1, run.doc->docModified);
    // Editing the filter leaves the present rows alone.
    EXPECT_GE(Row("other.txt"), 0);
    EXPECT_EQ(noErr, d.Click(kTitle, Button(2)));
  });
  EXPECT_FALSE(Show());
  SetPreviewFilterDialogs(PreviewFilterDialogs{});
}

}  // namespace
