// Date-time text, list deselection and composite dialog item lists.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "DialogHelpers.h"
#include "Files.h"
#include "ResourceFile.h"
#include "RezCompiler.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"

namespace {

using ListAndTextHelpersTest = ShellTest;

// Each record is turned into seconds first and only the seconds reach DateTimeToPStr, so the
// weekday in the text has to be worked out from the date itself.
TEST_F(ListAndTextHelpersTest, DateTimeToPStrUsesTheInternationalForms) {
  struct Case {
    LongDateRec date;
    const char* text;
  };
  // The record starts zeroed, so the fields not set here, the day of the week among them, stay 0.
  auto at = [](SInt16 y, SInt16 mo, SInt16 d, SInt16 h, SInt16 mi) {
    LongDateRec r{};
    r.ld.year = y;
    r.ld.month = mo;
    r.ld.day = d;
    r.ld.hour = h;
    r.ld.minute = mi;
    return r;
  };
  // The hours sit on the edges of the 12-hour clock: 0 reads 12 AM, 12 reads 12 PM and 14 reads 2
  // PM. Minute 5 is padded to "05", while the day 4 is not padded.
  const Case cases[] = {
      {at(2026, 12, 17, 14, 5), "Thursday, December 17, 2026 2:05 PM"},
      {at(2024, 2, 29, 0, 0), "Thursday, February 29, 2024 12:00 AM"},
      {at(1999, 7, 4, 12, 30), "Sunday, July 4, 1999 12:30 PM"},
      {at(2000, 1, 1, 9, 59), "Saturday, January 1, 2000 9:59 AM"},
  };
  for (const Case& c : cases) {
    LongDateTime secs;
    LongDateToSeconds(&c.date, &secs);
    Str255 text;
    DateTimeToPStr(secs, text);
    EXPECT_EQ(c.text, S(text));
  }
}

TEST_F(ListAndTextHelpersTest, DeselectAllCellsLeavesNoneSelected) {
  WindowRef w;
  Rect r{100, 100, 300, 400};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  Rect view{0, 0, 100, 200};
  // Bounds run top, left, bottom, right with the far edges excluded: rows 0 to 4 and columns 0 to
  // 1.
  ListBounds data{0, 0, 5, 2};
  ListHandle list = LNew(&view, &data, Point{16, 0}, 0, w, false, false, false, true);
  ASSERT_NE(nullptr, list);
  // Cells are given row first. The picks leave gaps and include the last row, so clearing that
  // stops at the first unselected cell would be noticed.
  for (Cell c : {Cell{0, 1}, Cell{2, 0}, Cell{2, 1}, Cell{4, 0}}) LSetSelect(true, c, list);
  DeselectAllCells(list);
  Cell c{0, 0};
  // With true, LGetSelect searches onward from the given cell, so one call from {0, 0} covers the
  // whole list.
  EXPECT_FALSE(LGetSelect(true, &c, list));
  DeselectAllCells(list);  // nothing selected: nothing happens
  LDispose(list);
  DisposeWindow(w);
}

// A writable resource file in a fresh folder.
struct CompositeDITLTest : ShellTest {
  std::unique_ptr<SandboxRoot> sandbox;
  std::string folder, path;
  // Stays -1 until Open succeeds, which lets TearDown skip the close when SetUp stops early.
  ResFileRefNum file = -1;
  void SetUp() override {
    ShellTest::SetUp();
    sandbox = std::make_unique<SandboxRoot>();
    folder = sandbox->Path("/shell-ditl");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    path = folder + "/Dialogs.rsrc";
    // The leading int16 is the item count minus one. ID 702 is left out on purpose, and 704 has
    // one byte, too short to hold a count.
    const char* defs =
        "resource 'DITL' 700 { int16 1 hex \"AA AA\" hex \"BB BB\" }\n"  // two items
        "resource 'DITL' 701 { int16 0 hex \"CC CC\" }\n"                // one item
        "resource 'DITL' 703 { int16 0 hex \"DD DD\" }\n"
        "resource 'DITL' 704 { hex \"01\" }\n";                         // damaged
    ResourceFileImage image;
    std::string message;
    ASSERT_EQ(noErr, CompileResourceDefinitions(defs, "test", &image, &message)) << message;
    std::vector<UInt8> bytes;
    ASSERT_EQ(noErr, SerializeResourceFile(image, &bytes));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    Open();
  }
  void Open() {
    FSRef ref;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    ASSERT_EQ(noErr, FSOpenResourceFile(&ref, 0, nullptr, fsRdWrPerm, &file));
  }
  void TearDown() override {
    if (file > 0) CloseResFile(file);
    sandbox.reset();
    ShellTest::TearDown();
  }
  std::vector<UInt8> Bytes(SInt16 id) {
    Handle h = Get1Resource(FourCC("DITL"), id);
    return h == nullptr ? std::vector<UInt8>{} : std::vector<UInt8>(*h, *h + GetHandleSize(h));
  }
};

TEST_F(CompositeDITLTest, ListsAreJoinedOnceAndWrittenBack) {
  ASSERT_EQ(noErr, MakeCompositeDITL(699, 700, 705));
  // Two, one and one items make four, stored as 3. The bodies follow in ID order, and the absent
  // 702 and 705 and the damaged 704 add nothing.
  const std::vector<UInt8> joined = {0x00, 0x03, 0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC, 0xDD, 0xDD};
  EXPECT_EQ(joined, Bytes(699));
  // Closing drops the resource map in memory, so the next read can only find what reached the
  // disk.
  CloseResFile(file);
  Open();  // written to the file
  EXPECT_EQ(joined, Bytes(699));
  // An existing list is kept as it is.
  ASSERT_EQ(noErr, MakeCompositeDITL(699, 701, 701));
  // A rebuild from 701 alone would have given 00 00 CC CC.
  EXPECT_EQ(joined, Bytes(699));
  // With no list in the whole range, the call fails and leaves no empty 799 behind.
  EXPECT_EQ(resNotFound, MakeCompositeDITL(799, 800, 808));
  EXPECT_TRUE(Bytes(799).empty());
}

}  // namespace
