// The saved window positions travel through the real preferences files to
// and from the keeper the shell registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DocTestUtil.h"
#include "FileSupport.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "WindowPositionRecords.h"

namespace {

constexpr UInt32 kNow = 3800000000u;

// A recording keeper: holds the table as the shell would, counts adoptions.
struct RecordingKeeper {
  std::vector<UInt8> table;  // the big-endian record held
  int adoptions = 0;         // records handed over by the reader
};
RecordingKeeper gRecorder;

// The keeper owns the handle it is given, so the bytes are copied out first and the handle is then
// disposed of.
void RecorderAdopt(Handle record) {
  gRecorder.table = HandleBytes(record);
  ++gRecorder.adoptions;
  DisposeHandle(record);
}

// Builds a new handle on each call and gives it to the caller. An empty table yields null, which
// the writer takes as no positions to save.
Handle RecorderCopy() {
  if (gRecorder.table.empty()) return nullptr;
  Handle h = NewHandle(Size(gRecorder.table.size()));
  if (h != nullptr) std::memcpy(*h, gRecorder.table.data(), gRecorder.table.size());
  return h;
}

class WindowPositionPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both names are Pascal strings: a length byte, then the characters. "Talvane" takes 1 + 7 = 8
    // bytes, so the literal's closing zero is not copied.
    std::memcpy(app_.appName, "\x07" "Talvane", 8);
    std::memcpy(app_.appFontName, "\x06" "Geneva", 7);
    SetWindowPositionKeeper(RecorderAdopt, RecorderCopy);
    // Cleared after registering, because registering can itself hand over a waiting record, as the
    // last test shows.
    gRecorder = RecordingKeeper{};
  }
  void TearDown() override {
    // The keeper goes first, so that it is no longer registered while the preferences are torn
    // down.
    SetWindowPositionKeeper(nullptr, nullptr);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    gPrefsChanged = false;
  }
  void Start() { Start(folder_); }
  void Start(const TempFolder& folder) { InitPrefs(folder.path().c_str(), folder.path().c_str(), app_, kNow); }
  std::vector<OSType> StoredTypes() {
    std::vector<UInt8> file = ReadBytes(folder_.path() + "/Velmar/Velmar Preferences");
    std::vector<OSType> types;
    for (auto& c : ListChunks(file, 0)) types.push_back(c.type);
    return types;
  }

  TempFolder folder_;
  PrefsAppInfo app_{};
};

// Two entries: key 'main' at (40, 60), key 'logw' at (300, -2).
const std::vector<UInt8> kTwoPositions = {'m', 'a', 'i', 'n', 0, 40, 0, 60,
                                          'l', 'o', 'g', 'w', 1, 44, 0xFF, 0xFE};

TEST_F(WindowPositionPrefsTest, PositionsRoundTripThroughBothPreferencesFiles) {
  struct Case {
    const char* what;
    bool damageMainFile;  // the second copy must carry them too
  } cases[] = {{"main file", false}, {"second copy", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder fresh;
    Start(fresh);
    gRecorder.table = kTwoPositions;
    SavePrefs();
    ASSERT_FALSE(gPrefsChanged);
    if (c.damageMainFile) WriteBytes(fresh.path() + "/Velmar/Velmar Preferences", {'x'});
    DisposePrefs(PrefsArrayH);
    // The global still holds the old handle after DisposePrefs. Clearing it makes the next Start
    // begin without preferences, as a new launch would.
    PrefsArrayH = nullptr;
    // With the recorder emptied, the table compared below can only have come from the files.
    gRecorder = RecordingKeeper{};
    Start(fresh);
    EXPECT_EQ(gRecorder.adoptions, 1);
    EXPECT_EQ(gRecorder.table, kTwoPositions);
  }
}

TEST_F(WindowPositionPrefsTest, FileWithoutPositionsLeavesTheTableAlone) {
  Start();
  SavePrefs();  // the keeper holds nothing: no 'DPOS' is written
  std::vector<OSType> types = StoredTypes();
  // Without this check a missing or unreadable file would also give a count of zero.
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(std::count(types.begin(), types.end(), FourCC("DPOS")), 0);
  // Filled after the save, so the positions exist in memory but not in the file. A reader that
  // adopted an empty record would wipe them.
  gRecorder.table = kTwoPositions;
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  Start();
  EXPECT_EQ(gRecorder.adoptions, 0);
  EXPECT_EQ(gRecorder.table, kTwoPositions);
}

TEST_F(WindowPositionPrefsTest, WrittenRecordIsTheKeepersLatestTable) {
  Start();
  gRecorder.table = kTwoPositions;
  SavePrefs();
  // Each entry is 8 bytes, so the cut from 16 to 8 keeps 'main' and drops 'logw'.
  gRecorder.table.resize(8);  // the shell forgot the second window
  // Editing the recorder does not touch the preferences, so the test marks them changed itself
  // before saving again.
  gPrefsChanged = true;
  SavePrefs();
  std::vector<UInt8> file = ReadBytes(folder_.path() + "/Velmar/Velmar Preferences");
  bool found = false;
  for (auto& c : ListChunks(file, 0)) {
    if (c.type != FourCC("DPOS")) continue;
    found = true;
    // The payload starts 12 bytes past the chunk's offset, and c.size counts the payload alone.
    std::vector<UInt8> payload(file.begin() + long(c.offset) + 12, file.begin() + long(c.offset) + 12 + 8);
    EXPECT_EQ(c.size, 8u);
    EXPECT_EQ(payload, std::vector<UInt8>(kTwoPositions.begin(), kTwoPositions.begin() + 8));
  }
  EXPECT_TRUE(found);
}

TEST_F(WindowPositionPrefsTest, RecordReadBeforeAKeeperIsHandedToTheKeeperLater) {
  Start();
  gRecorder.table = kTwoPositions;
  SavePrefs();
  // With no keeper registered, the record read by the next Start has nobody to go to and has to
  // wait.
  SetWindowPositionKeeper(nullptr, nullptr);
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  gRecorder = RecordingKeeper{};
  Start();
  EXPECT_EQ(gRecorder.adoptions, 0);
  // Registering is what delivers the waiting record. No second read of the file is involved.
  SetWindowPositionKeeper(RecorderAdopt, RecorderCopy);
  EXPECT_EQ(gRecorder.adoptions, 1);
  EXPECT_EQ(gRecorder.table, kTwoPositions);
}

}  // namespace
