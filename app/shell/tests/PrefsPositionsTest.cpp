// The saved window positions as the preferences file's 'DPOS' record.
#include <cstring>

#include "ShellFixture.h"
#include "WindowPositionRecords.h"

namespace {

struct PrefsPositionsTest : ShellTest {
  void TearDown() override {
    SetWindowPositionKeeper(nullptr, nullptr);
    ShellTest::TearDown();
  }
  static Handle Record(const std::vector<UInt8>& bytes) {
    Handle h = NewHandle(Size(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return h;
  }
  static std::vector<UInt8> Bytes(Handle h) {
    return h == nullptr ? std::vector<UInt8>{} : std::vector<UInt8>(*h, *h + GetHandleSize(h));
  }
  static UInt32 Value(SInt16 first, SInt16 second) { return UInt32(UInt16(first)) | UInt32(UInt16(second)) << 16; }
};

// Entries 'Scan' top 0x0102 left 0x0304 and 'Pvsz' height 200 width 300, as stored.
const std::vector<UInt8> kStored = {'S', 'c', 'a', 'n', 0x01, 0x02, 0x03, 0x04,
                                    'P', 'v', 's', 'z', 0x00, 0xC8, 0x01, 0x2C};

TEST_F(PrefsPositionsTest, RecordReadBeforeTheShellRegistersIsAdoptedThen) {
  SetWindowPositionKeeper(nullptr, nullptr);
  AdoptWindowPositionRecord(Record(kStored));
  Handle carried = CopyWindowPositionRecord();  // carried as read while no one keeps it
  EXPECT_EQ(kStored, Bytes(carried));
  DisposeHandle(carried);
  EXPECT_EQ(nullptr, WindowPositionTable);
  KeepWindowPositionsInPrefs();
  EXPECT_EQ(Value(0x0102, 0x0304), GetSavedWindowPosition(FourCC("Scan")));
  EXPECT_EQ(Value(200, 300), GetSavedWindowSize(FourCC("Pvsz")));
}

TEST_F(PrefsPositionsTest, StoresReachTheRecordTheWriterTakes) {
  KeepWindowPositionsInPrefs();
  EXPECT_EQ(nullptr, CopyWindowPositionRecord());  // no table: no 'DPOS' record
  AdoptWindowPositionRecord(Record(kStored));
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(0x0506, 0x0708), FourCC("Scan")));
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(-1, 16), FourCC("News")));
  Handle written = CopyWindowPositionRecord();
  const std::vector<UInt8> expected = {'S', 'c', 'a', 'n', 0x05, 0x06, 0x07, 0x08,
                                       'P', 'v', 's', 'z', 0x00, 0xC8, 0x01, 0x2C,
                                       'N', 'e', 'w', 's', 0xFF, 0xFF, 0x00, 0x10};
  EXPECT_EQ(expected, Bytes(written));
  DisposeHandle(written);
  // The table itself stays in host order.
  EXPECT_EQ(Value(0x0506, 0x0708), GetSavedWindowPosition(FourCC("Scan")));
}

TEST_F(PrefsPositionsTest, ReadingAgainReplacesTheTableAndNullKeepsIt) {
  KeepWindowPositionsInPrefs();
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(5, 6), FourCC("Gone")));
  AdoptWindowPositionRecord(nullptr);  // a file without the record
  EXPECT_EQ(Value(5, 6), GetSavedWindowPosition(FourCC("Gone")));
  AdoptWindowPositionRecord(Record(kStored));
  EXPECT_EQ(0u, GetSavedWindowPosition(FourCC("Gone")));
  EXPECT_EQ(Value(0x0102, 0x0304), GetSavedWindowPosition(FourCC("Scan")));
}

// A record cut inside an entry keeps its whole entries; the next store
// appends after them instead of over the partial bytes.
TEST_F(PrefsPositionsTest, DamagedRecordKeepsItsWholeEntries) {
  KeepWindowPositionsInPrefs();
  std::vector<UInt8> cut(kStored.begin(), kStored.begin() + 12);
  AdoptWindowPositionRecord(Record(cut));
  EXPECT_EQ(8, GetHandleSize(WindowPositionTable));
  EXPECT_EQ(Value(0x0102, 0x0304), GetSavedWindowPosition(FourCC("Scan")));
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(1, 2), FourCC("Next")));
  Handle written = CopyWindowPositionRecord();
  const std::vector<UInt8> expected = {'S', 'c', 'a', 'n', 0x01, 0x02, 0x03, 0x04,
                                       'N', 'e', 'x', 't', 0x00, 0x01, 0x00, 0x02};
  EXPECT_EQ(expected, Bytes(written));
  DisposeHandle(written);
}

}  // namespace
