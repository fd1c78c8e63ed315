// The preferences record, its files, the second copy and the listed documents.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "Aliases.h"
#include "DocTestUtil.h"
#include "EngineGlobals.h"
#include "FileBasics.h"
#include "FileSupport.h"
#include "KPPrefsCore.h"
#include "ListedDocs.h"
#include "PathSwap.h"
#include "SysCalls.h"

namespace {

// A fixed time lets the tests compare fields derived from it exactly, such as the default at byte
// 296, which is kNow + 300.
constexpr UInt32 kNow = 3800000000u;

// Gives each test its own folder for the preference files and a made-up application identity. The
// preferences themselves live in globals, which would carry over into the next test if TearDown
// did not clear them.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(app_.appName, "\x07" "Talvane", 8);
    app_.appDirID = 1234;
    app_.appVolCreateDate = 0xCAFE0001;
    std::memcpy(app_.appFontName, "\x06" "Geneva", 7);
  }
  void TearDown() override {
    // The record must be disposed before the global is cleared, because the global is what refers
    // to it.
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    gPrefsChanged = false;
  }
  // Stands for a launch of the application: it loads the files if they are there and falls back to
  // defaults otherwise. To imitate a relaunch, a test disposes the record, clears PrefsArrayH and
  // calls this again.
  void Start() { InitPrefs(folder_.path().c_str(), folder_.path().c_str(), app_, kNow); }
  std::string MainFile() { return folder_.path() + "/Velmar/Velmar Preferences"; }
  std::string CopyFile() { return folder_.path() + "/Velmar/talvane_Prefs"; }

  // An entry naming a document; a lookup entry (withPath false) owns no path.
  ListedDocEntry Entry(const char* name, UInt32 dirID, bool withPath = true) {
    ListedDocEntry e{};
    e.volumeID = 77;
    e.volCreateDate = 0x1000;
    e.dirID = dirID;
    e.name = Uni(name);
    e.pathH = withPath ? MakePath({"Docs", "Vol"}) : nullptr;
    return e;
  }

  TempFolder folder_;
  PrefsAppInfo app_{};
};

// Flattens the default record to its stored big-endian form and checks chosen bytes of it. With no
// listed documents the stored form is just the fixed part of 896 bytes.
TEST_F(PrefsTest, DefaultRecordHoldsTheDefaultsAtTheirStoredOffsets) {
  ASSERT_EQ(InitDefaultPrefs(app_, kNow), noErr);
  Handle stored = FlattenPrefs(PrefsArrayH);
  ASSERT_NE(stored, nullptr);
  std::vector<UInt8> b = HandleBytes(stored);
  DisposeHandle(stored);
  ASSERT_EQ(b.size(), 896u);
  // Each row gives an offset, a width in bytes and the expected value. Bytes 192 and 193, for
  // instance, are the length 6 and first letter of "Geneva", and the four bytes at 180 repeat the
  // volume creation date from SetUp.
  struct { size_t offset; int width; UInt32 value; } cases[] = {
      {0, 2, 0},    {8, 1, 1},    {41, 1, 1},   {180, 4, 0xCAFE0001}, {192, 1, 6},  {193, 1, 'G'},
      {224, 2, 9},  {230, 2, 1},  {232, 2, 5},  {234, 2, 2},          {274, 2, 1},  {276, 2, 10},
      {280, 2, 1},  {290, 2, 30}, {292, 2, 10}, {296, 4, kNow + 300}, {301, 1, 1},  {302, 1, 1},
      {303, 1, 1},  {304, 2, 50}, {306, 2, 50}, {308, 2, 50},         {310, 2, 1},  {312, 2, 5},
      {324, 4, 128}, {338, 1, 1}, {340, 1, 6},  {372, 2, 12},         {380, 4, 0x0C000003},
      {400, 4, 4},  {404, 1, 1},  {406, 1, 1},  {408, 1, 0},
  };
  for (auto& c : cases) {
    UInt32 got = c.width == 1 ? b[c.offset] : c.width == 2 ? GetBE16(b.data(), c.offset) : GetBE32(b.data(), c.offset);
    EXPECT_EQ(got, c.value) << "byte " << c.offset;
  }
}

TEST_F(PrefsTest, OsakaApplicationFontGivesTheJapaneseLogFont) {
  // The name has to be replaced before the defaults are made, since InitDefaultPrefs takes the
  // font from app_.
  std::memcpy(app_.appFontName, "\x05" "Osaka", 6);
  ASSERT_EQ(InitDefaultPrefs(app_, kNow), noErr);
  EXPECT_EQ(GetPrefsRecord()->pLogFontSize, 10);
  // The name is checked by its length byte alone, 19.
  EXPECT_EQ(GetPrefsRecord()->pLogFontName[0], 19);
  EXPECT_EQ(GetPrefsRecord()->pPreviewFontSize, 12);
}

TEST_F(PrefsTest, DefaultPairIsWrittenInThePreferencesFolderInTheFormatsOrder) {
  Start();
  // With no files to read, the defaults count as a change, so the first save writes both files.
  EXPECT_TRUE(gPrefsChanged);
  SavePrefs();
  EXPECT_FALSE(gPrefsChanged);
  std::vector<UInt8> main = ReadBytes(MainFile());
  EXPECT_EQ(main, ReadBytes(CopyFile()));
  std::vector<ChunkInfo> chunks = ListChunks(main, 0);
  std::vector<OSType> types;
  for (auto& c : chunks) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<OSType>{FourCC("OPEN"), FourCC("APPL"), kEndChunkType}));
  EXPECT_EQ(chunks[0].size, 896);
  EXPECT_EQ(chunks[1].size, 40);
  // Each chunk has a 12-byte header before its data, so byte 102 of the record is byte 114 of the
  // file.
  EXPECT_EQ(main[12 + 102], 7);  // the application's name in the record
  EXPECT_EQ(GetBE32(main.data(), 12 + 136), 1234u);
  size_t appl = chunks[1].offset + 12;
  EXPECT_EQ(main[appl], 7);
  // The APPL data is the application's name in 32 bytes, its folder ID at 32 and the volume
  // creation date at 36, 40 bytes in all.
  EXPECT_EQ(GetBE32(main.data(), appl + 32), 1234u);
  EXPECT_EQ(GetBE32(main.data(), appl + 36), 0xCAFE0001u);
  struct stat st;
  ASSERT_EQ(::stat(MainFile().c_str(), &st), 0);
  // The octal mask covers the permissions of group and others, so only the owner may have access
  // to the file.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // A second save without a change writes nothing.
  ::unlink(CopyFile().c_str());
  // The copy was just deleted, so if it is still absent afterwards the save skipped its writing.
  SavePrefs();
  EXPECT_NE(::access(CopyFile().c_str(), F_OK), 0);
}

TEST_F(PrefsTest, ApplicationAliasIsWrittenBeforeAPPLAndDroppedWhenRead) {
  std::string appPath = folder_.path() + "/Talvane";
  WriteBytes(appPath, {'a', 'p', 'p'});
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(appPath.c_str()), &app_.appFile, nullptr), noErr);
  // Without this flag no ALIS chunk is written, as the test before this one shows. The file must
  // exist to give a reference that an alias can be made from.
  app_.appFileKnown = true;
  Start();
  SavePrefs();
  std::vector<UInt8> main = ReadBytes(MainFile());
  std::vector<ChunkInfo> chunks = ListChunks(main, 0);
  std::vector<OSType> types;
  for (auto& c : chunks) types.push_back(c.type);
  ASSERT_EQ(types, (std::vector<OSType>{FourCC("OPEN"), FourCC("ALIS"), FourCC("APPL"), kEndChunkType}));
  EXPECT_EQ(chunks[1].index, 1);
  // The record resolves to the application file.
  Handle alias = NewHandle(chunks[1].size);
  // The alias record starts after the chunk's 12-byte header.
  std::memcpy(*alias, main.data() + chunks[1].offset + 12, size_t(chunks[1].size));
  FSRef target;
  Boolean changed = false;
  ASSERT_EQ(FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed), noErr);
  EXPECT_EQ(FSCompareFSRefs(&target, &app_.appFile), noErr);
  DisposeHandle(alias);
  // Read back: the record is dropped, a new one is made at the next save.
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  Start();
  ASSERT_NE(GetPrefsRecord(), nullptr);
  SavePrefs();
  EXPECT_EQ(ReadBytes(MainFile()), main);
}

TEST_F(PrefsTest, SettingsReadBackAndLoadTheEngineSwitches) {
  Start();
  // Changing fields directly does not touch gPrefsChanged. The save below still writes because the
  // first start, with no files present, has already set it.
  GetPrefsRecord()->pRecentLimit = 25;
  GetPrefsRecord()->pCheckAndRetryModDate = 1;
  GetPrefsRecord()->pFileChangeFlags = 0x11;
  GetPrefsRecord()->pAlwaysWriteDBFiles = 1;
  SavePrefs();
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  // Cleared so that the values checked below must come from the file and not from the first start.
  gCheckAndRetryModDate = 0;
  gAlwaysWriteDBFiles = 0;
  Start();
  ASSERT_NE(GetPrefsRecord(), nullptr);
  EXPECT_EQ(GetPrefsRecord()->pRecentLimit, 25);
  EXPECT_EQ(gCheckAndRetryModDate, 1);
  EXPECT_EQ(gChangedFileOptions, 0x11u);
  EXPECT_EQ(gAlwaysWriteDBFiles, 1);
}

// Damages the main file in a different way each round and expects the next start to take the
// settings from the second copy.
TEST_F(PrefsTest, SecondCopyIsUsedWhenTheMainFileIsDamaged) {
  // Each function edits the bytes of a good main file. The end chunk is 14 bytes, a 12-byte header
  // and 2 of data. Bytes 8 to 11 hold the size of the first chunk, and byte 12 starts the record
  // with its count of listed documents, so 40 claims entries that are not there.
  struct Case {
    const char* what;
    std::function<void(std::vector<UInt8>&)> damage;
  } cases[] = {
      {"truncated", [](auto& f) { f.erase(f.begin() + f.size() / 2, f.end()); }},
      {"no END.", [](auto& f) { f.erase(f.end() - 14, f.end()); }},
      {"size past the end", [](auto& f) { PutBE32(f.data(), 8, 0x00FFFFFF); }},
      {"count larger than the record", [](auto& f) { PutBE16(f.data(), 12, 40); }},
      {"empty", [](auto& f) { f.clear(); }},
  };
  for (const Case& c : cases) {
    Start();
    GetPrefsRecord()->pRecentLimit = 33;
    SavePrefs();
    std::vector<UInt8> main = ReadBytes(MainFile());
    c.damage(main);
    WriteBytes(MainFile(), main);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    Start();
    // The default limit is 10, so 33 can only have come from the second copy.
    EXPECT_EQ(GetPrefsRecord()->pRecentLimit, 33) << c.what;
    // The damaged file is kept aside, never overwritten by the next save.
    EXPECT_EQ(ReadBytes(MainFile() + ".damaged"), main) << c.what;
    ::unlink((MainFile() + ".damaged").c_str());
  }
}

// With neither file readable the start must still succeed. The limit is 10 again, and the damaged
// main file stays available under its new name.
TEST_F(PrefsTest, BothFilesDamagedGiveDefaultsAndKeepTheMainFileAside) {
  Start();
  GetPrefsRecord()->pRecentLimit = 33;
  SavePrefs();
  WriteBytes(MainFile(), {1, 2, 3});
  WriteBytes(CopyFile(), {4, 5});
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  Start();
  EXPECT_EQ(GetPrefsRecord()->pRecentLimit, 10);
  EXPECT_EQ(ReadBytes(MainFile() + ".damaged"), (std::vector<UInt8>{1, 2, 3}));
}

TEST_F(PrefsTest, FailedSaveKeepsBothFilesAndTheChangedFlag) {
  Start();
  SavePrefs();
  std::vector<UInt8> before = ReadBytes(MainFile());
  GetPrefsRecord()->pRecentLimit = 44;
  // The field was changed directly, so the flag has to be set by hand or the save would do
  // nothing.
  gPrefsChanged = true;
  {
    // Every write fails while this object exists. Its scope ends before the second save, which
    // then has to succeed.
    ScopedSysCallFault fault("write", EIO);
    SavePrefs();
  }
  // The flag must survive a failed save, otherwise the change would not be written by the next
  // one.
  EXPECT_TRUE(gPrefsChanged);
  EXPECT_EQ(ReadBytes(MainFile()), before);
  EXPECT_EQ(ReadBytes(CopyFile()), before);
  SavePrefs();
  EXPECT_FALSE(gPrefsChanged);
  EXPECT_NE(ReadBytes(MainFile()), before);
}

// Builds a preferences image by hand with a mix of chunk types, reads it and looks at which ones a
// newly built image still contains.
TEST_F(PrefsTest, CarriedRecordsAreKeptAndOthersDropped) {
  ASSERT_EQ(InitDefaultPrefs(app_, kNow), noErr);
  Handle open = FlattenPrefs(PrefsArrayH);
  Handle image = NewHandle(0);
  ASSERT_EQ(WriteFileChunk(image, 1, FourCC("OPEN"), open), noErr);
  // The record lists no documents, so index 3 belongs to none of them and this path is dropped.
  ASSERT_EQ(WriteFileChunkBytes(image, 3, FourCC("PATH"), "xx", 2), noErr);  // outside the list
  ASSERT_EQ(WriteFileChunkBytes(image, 1, FourCC("LGPA"), "lgpa", 4), noErr);
  ASSERT_EQ(WriteFileChunkBytes(image, 1, FourCC("CLoc"), "cloc", 4), noErr);
  ASSERT_EQ(WriteFileChunkBytes(image, 1, FourCC("DPOS"), "dpos", 4), noErr);
  ASSERT_EQ(WriteFileChunkBytes(image, 1, FourCC("RCN2"), "r", 1), noErr);
  ASSERT_EQ(WriteFileChunkBytes(image, 0, FourCC("RCNA"), "a", 1), noErr);
  ASSERT_EQ(WriteFileChunkBytes(image, 1, FourCC("XTRA"), "later", 5), noErr);
  ASSERT_EQ(WriteEndChunk(image), noErr);
  std::vector<UInt8> file = HandleBytes(image);
  DisposeHandle(open);
  DisposeHandle(image);
  // A chunk of an unfamiliar type such as XTRA is no reason to refuse the file; it is just not
  // written again.
  ASSERT_TRUE(ReadPrefsImage(file.data(), UInt32(file.size())));
  Handle out;
  ASSERT_EQ(BuildPrefsImage(&out), noErr);
  std::vector<UInt8> written = HandleBytes(out);
  DisposeHandle(out);
  std::vector<OSType> types;
  for (auto& c : ListChunks(written, 0)) types.push_back(c.type);
  // LGPA, PATH and XTRA are gone, and APPL is there although the image that was read had none.
  EXPECT_EQ(types, (std::vector<OSType>{FourCC("OPEN"), FourCC("APPL"), FourCC("CLoc"), FourCC("DPOS"),
                                        FourCC("RCN2"), FourCC("RCNA"), kEndChunkType}));
  std::vector<ChunkInfo> chunks = ListChunks(written, 0);
  EXPECT_EQ(written[chunks[2].offset + 12 + 3], 0);  // 'CLoc' gets its last byte cleared
}

TEST_F(PrefsTest, ListedDocumentsKeepTheirLayoutAndOrderAcrossSaveAndReload) {
  Start();
  // Stored in the order beta, alpha, gamma. The two open-at-launch entries end up sorted as alpha
  // and beta, while gamma has no flags and stays in slot 3.
  ListedDocEntry b = Entry("beta", 20), a = Entry("alpha", 10), c = Entry("gamma", 30);
  StoreListedDocument(b, kListedOpenAtLaunch);
  StoreListedDocument(a, kListedOpenAtLaunch);
  StoreListedDocument(c, 0);  // listed by a start option only: a free slot
  ASSERT_EQ(GetPrefsRecord()->listedDocCount, 3);
  EXPECT_EQ(GetListedDocEntry(1)->dirID, 10u);  // sorted by name
  EXPECT_EQ(GetListedDocEntry(2)->dirID, 20u);
  SavePrefs();
  std::vector<UInt8> file = ReadBytes(MainFile());
  std::vector<ChunkInfo> chunks = ListChunks(file, 0);
  ASSERT_GE(chunks.size(), 5u);
  // Each listed document adds 532 bytes: 20 for flags, IDs and path field, and 512 for a name of
  // one count and 255 units.
  EXPECT_EQ(chunks[0].size, 896 + 3 * 532);
  // The first entry follows the chunk header and the fixed part, at 12 + 896 = 908.
  const UInt8* entry1 = file.data() + 12 + 896;
  EXPECT_EQ(GetBE32(entry1, 0), 0x100u);
  EXPECT_EQ(GetBE32(entry1, 4), 77u);
  EXPECT_EQ(GetBE32(entry1, 8), 0x1000u);
  EXPECT_EQ(GetBE32(entry1, 12), 10u);
  EXPECT_EQ(GetBE32(entry1, 16), 0u);  // the path travels on its own
  EXPECT_EQ(GetBE16(entry1, 20), 5);
  EXPECT_EQ(GetBE16(entry1, 22), 'a');
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(chunks[1 + n].type, FourCC("PATH"));
    // Path chunks are numbered from 0, while the slots that GetListedDocEntry takes start at 1.
    EXPECT_EQ(chunks[1 + n].index, n);
  }
  Handle before = FlattenPrefs(PrefsArrayH);
  std::vector<UInt8> layout = HandleBytes(before);
  DisposeHandle(before);
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  Start();
  Handle after = FlattenPrefs(PrefsArrayH);
  // Comparing the flattened records covers every stored field and the order of the slots at once.
  EXPECT_EQ(HandleBytes(after), layout);
  DisposeHandle(after);
  ASSERT_NE(GetListedDocEntry(3)->pathH, nullptr);
  Handle expected = MakePath({"Docs", "Vol"});
  // Slot 3 is the one without flags, so this also shows that its path is kept across the reload.
  EXPECT_EQ(HandleBytes(GetListedDocEntry(3)->pathH), HandleBytes(expected));
  DisposeHandle(expected);
}

TEST_F(PrefsTest, StoringAListedDocumentReplacesItInPlaceAndFreedSlotsAreReused) {
  Start();
  ListedDocEntry z = Entry("zeta", 1), y = Entry("ypsilon", 2);
  StoreListedDocument(z, kListedOpenAtLaunch);
  StoreListedDocument(y, kListedOpenAtLaunch);
  // ypsilon was stored last but sorts before zeta, so it takes slot 1.
  EXPECT_EQ(GetListedDocEntry(1)->dirID, 2u);
  // Stored again with other flags: replaced in place, no resorting.
  ListedDocEntry z2 = Entry("ZETA", 1);
  // The folder ID is the same and the names differ only in case, so this counts as the same
  // document and the list stays at two entries.
  StoreListedDocument(z2, kListedOpenAtQuit);
  EXPECT_EQ(GetPrefsRecord()->listedDocCount, 2);
  EXPECT_EQ(GetListedDocEntry(2)->flags, UInt32(kListedOpenAtQuit));
  RemoveListedDocument(Entry("ypsilon", 2, false), kListedAnyMask);
  // Removing clears the flags but keeps the slot, so the numbers of the other entries do not move.
  EXPECT_EQ(GetListedDocEntry(1)->flags, 0u);
  // Slots are numbered from 1, which leaves 0 to mean that nothing was found.
  EXPECT_EQ(FindListedDocument(y, kListedAnyMask), 0);
  ListedDocEntry x = Entry("xi", 3);
  StoreListedDocument(x, kListedOpenAtLaunch);
  EXPECT_EQ(GetPrefsRecord()->listedDocCount, 2);  // the free slot was reused
  EXPECT_EQ(FindListedDocument(Entry("XI", 3, false), kListedLaunchMask), 1);
}

TEST_F(PrefsTest, UpdateListedDocumentFollowsTheStartOptions) {
  Start();
  DocWinInfo* doc = new DocWinInfo{};
  doc->dataForkRef = 1;
  doc->openAtLaunch = 1;
  ListedDocEntry e = Entry("doc", 5);
  UpdateListedDocument(doc, e);
  EXPECT_EQ(FindListedDocument(Entry("doc", 5, false), kListedAnyMask), 1);
  doc->openAtLaunch = 0;
  // The second call gets a new entry, since each one carries a path handle of its own.
  ListedDocEntry e2 = Entry("doc", 5);
  UpdateListedDocument(doc, e2);
  // With the option off the document stays in its slot with its flags cleared, which makes the
  // slot free.
  EXPECT_EQ(GetListedDocEntry(1)->flags, 0u);
  delete doc;
}

}  // namespace

#include "LogRH.h"
#include "SandboxRoot.h"

namespace {

// Uses the form of InitPrefs that takes a root folder and finds the preferences folder by itself,
// where the other tests name the folder directly.
TEST(PrefsLocation, PreferencesLiveInVelmarInTheUsersPreferencesFolder) {
  SandboxRoot root;
  PrefsAppInfo app{};
  std::memcpy(app.appFontName, "\x06" "Geneva", 7);
  InitPrefs(root.Root().c_str(), app, kNow);
  SavePrefs();
  std::string folder = root.Home() + "/.config/Velmar";
  EXPECT_EQ(GetPrefsFolderPath(), folder);
  EXPECT_EQ(::access((folder + "/Velmar Preferences").c_str(), R_OK), 0);
  EXPECT_EQ(::access((folder + "/talvane_Prefs").c_str(), R_OK), 0);
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_NE(gLogFolder.dirID, 0);  // the sync log goes beside the preferences
  // This test does not use the PrefsTest fixture, so it has to release the global record on its
  // own.
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
}

}  // namespace
