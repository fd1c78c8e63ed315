// The update files a document's life writes, and the wiring of the link into
// the program, the preferences window and the document hooks.
#include "AppHooks.h"
#include "CompanionFixture.h"

namespace {

// Drives the document notes with a real file on disk and checks the update files they leave, then
// checks which functions InstallCompanion puts into the program's tables. SavedDocument fills a
// document record from the catalog, the notes write one file each into the updates folder, and
// Update reads a file back by its name, a time in seconds that counts up when one is taken.
// ActionOf and HasRecord walk the records of such a file. The record list, the prompts and the
// hooks are global, so a test that installs hooks puts empty ones back.
class DocumentNotesTest : public CompanionTest {
 protected:
  // A saved document with a timed start, its file in the home folder.
  DocWinInfo SavedDocument(const std::string& name) {
    const std::string path = MakeDocument(name);
    FSRef ref{};
    Boolean isDir = false;
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDir));
    FSCatalogInfo info{};
    DocWinInfo doc{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, &doc.docName, nullptr, nullptr));
    doc.uniqueID = 77;
    doc.dataForkRef = 1;
    doc.docVRefNum = info.volume;
    doc.docDirID = SInt32(info.parentDirID);
    doc.startOptionFlags = 0x2;
    doc.nextStartTime = 4242;
    return doc;
  }
  // The flags word of the one block of an update file.
  static UInt32 ActionOf(const std::vector<UInt8>& file) {
    // A record is a 12-byte header, with the type at 4 and the big-endian payload size at 8, and
    // then the payload, so one with a 4-byte payload moves the walk on by 16. A tail too short for
    // a header ends it.
    for (size_t at = 0; at + 12 <= file.size();) {
      const UInt32 size = GetBE32(file.data(), at + 8);
      if (GetBE32(file.data(), at + 4) == FourCC("FLAG")) return GetBE32(file.data(), at + 12) & kWendralActionMask;
      at += 12 + size;
    }
    return 0xFFFFFFFF;
  }
  static bool HasRecord(const std::vector<UInt8>& file, OSType type) {
    for (size_t at = 0; at + 12 <= file.size(); at += 12 + GetBE32(file.data(), at + 8))
      if (GetBE32(file.data(), at + 4) == type) return true;
    return false;
  }
  std::vector<UInt8> Update(UInt32 name) { return ReadBytes(prefs_ + "/Wendral Updates/" + std::to_string(name)); }
};

TEST_F(DocumentNotesTest, OpeningSavingAndClosingASavedDocumentWriteTheirUpdates) {
  GetPrefsRecord()->pWendralNoAutoInstall = 1;  // no install offer on a timed start
  DocWinInfo doc = SavedDocument("Weekly");
  // Read once before the first note, as the three updates are expected at t, t + 1 and t + 2.
  const UInt32 t = Now();
  NoteWendralDocOpened(&doc);
  ASSERT_NE(nullptr, doc.keptWendralInfo);
  EXPECT_EQ(kWendralDocOpened, ActionOf(Update(t)));
  EXPECT_TRUE(HasRecord(Update(t), FourCC("SDOC"))) << "a saved document is named by an alias";

  // Differs from the 4242 written at opening, so the closing update shows which of the two times
  // was kept.
  doc.nextStartTime = 5000;
  KeepWendralDocInfo(&doc);  // saved in place: no update file
  EXPECT_TRUE(Update(t + 1).empty());
  // Taking t + 1 here also proves that the save in between used up no name.
  NoteWendralDocChanged(&doc);
  EXPECT_EQ(kWendralDocChanged, ActionOf(Update(t + 1)));

  NoteWendralDocClosed(&doc);
  EXPECT_EQ(nullptr, doc.keptWendralInfo);
  const std::vector<UInt8> closed = Update(t + 2);
  EXPECT_EQ(kWendralDocClosed, ActionOf(closed));
  // The closing update carries the record kept at the last save.
  ReadWendralConfigImage(closed.data(), UInt32(closed.size()), false);
  ASSERT_NE(nullptr, gWendralInfoList.head);
  EXPECT_EQ(5000u, gWendralInfoList.head->nextStartTime);
}

TEST_F(DocumentNotesTest, ATimedStartWithTheCompanionMissingLeavesTheNotLoginMarker) {
  static int offers;
  // The prompt captures nothing, so its counter has to be static, and is set back in case the test
  // runs again.
  offers = 0;
  WendralPrompts prompts;
  prompts.askInstall = []() {
    ++offers;
    return Boolean(false);
  };
  SetWendralPrompts(prompts);
  DocWinInfo doc = SavedDocument("Daily");
  // The preference against the install offer is not set here, so the timed start asks once, and
  // the refusal still leaves the marker folder.
  NoteWendralDocChanged(&doc);
  EXPECT_TRUE(std::filesystem::is_directory(prefs_ + "/Not Login"));
  EXPECT_EQ(1, offers);
}

TEST_F(DocumentNotesTest, AStaleStartTimeIsTakenFromTheCompanionsRecord) {
  DocWinInfo doc = SavedDocument("Stale");
  WendralInfo* info = NewWendralInfo();
  info->uniqueID = 1;  // another run's ID; found by its place and name
  info->docName = doc.docName;
  info->parentDirID = UInt32(doc.docDirID);
  info->vRefNum = doc.docVRefNum;
  info->nextStartTime = 9000;
  AppendWendralInfo(info);
  // The document has ID 77 and the record ID 1, so only volume, folder and name can match them and
  // turn 4242 into 9000.
  GetNextStartTime(&doc);
  EXPECT_EQ(9000u, doc.nextStartTime);
}

// The hooks below capture nothing and reach the test's document and its redraw list through these
// two.
DocWinInfo* gListedDoc = nullptr;
std::vector<UInt32> gDateRedraws;

TEST_F(DocumentNotesTest, UpdateNextStartTimesGivesEachOpenDocumentItsRecordsTime) {
  DocWinInfo doc = SavedDocument("Listed");
  doc.nextStartTime = 9500;
  WendralInfo* info = NewWendralInfo();
  info->uniqueID = doc.uniqueID;
  info->nextStartTime = 9000;  // earlier than the document's: taken all the same
  AppendWendralInfo(info);
  gListedDoc = &doc;
  gDateRedraws.clear();
  AppHooks hooks;
  hooks.copyDocumentList = []() {
    // Room for one pointer, so the list holds a single document.
    Handle h = NewHandle(Size(sizeof(DocWinInfo*)));
    *reinterpret_cast<DocWinInfo**>(*h) = gListedDoc;
    return h;
  };
  hooks.documentWindowChange = [](DocWinInfo* d, UInt32 change) {
    if (change == kDocWindowDates) gDateRedraws.push_back(d->uniqueID);
  };
  InstallAppHooks(hooks);
  UpdateNextStartTimes();
  EXPECT_EQ(9000u, doc.nextStartTime);
  EXPECT_EQ(std::vector<UInt32>{77}, gDateRedraws);
  UpdateNextStartTimes();  // the same time again: nothing to redraw
  EXPECT_EQ(1u, gDateRedraws.size());
  // The hook hands out a pointer to a local document, so it must be gone before the test returns.
  InstallAppHooks(AppHooks{});
}

TEST_F(DocumentNotesTest, InstallingTheCompanionWiresTheProgramAndTheDocumentHook) {
  // Both tables are emptied first, so the pointers found below can only come from
  // InstallCompanion.
  ResetAppInterfaces();
  InstallAppHooks(AppHooks{});
  InstallCompanion();
  EXPECT_EQ(&InitWendralLink, Companion().initWendralLink);
  EXPECT_EQ(&WendralPeriodicTask, Companion().wendralPeriodicTask);
  EXPECT_EQ(&NoteWendralDocClosed, Companion().noteWendralDocClosed);
  EXPECT_EQ(&GetNextStartTime, Companion().getNextStartTime);
  EXPECT_EQ(&UpdateNextStartTimes, Companion().updateNextStartTimes);
  EXPECT_EQ(&UninstallAll, Companion().uninstallAll);
  EXPECT_EQ(&KeepWendralDocInfo, GetAppHooks().keepWendralDocInfo);
  EXPECT_NE(nullptr, GetWendralPrompts().askUpdate);
  ResetAppInterfaces();
  InstallAppHooks(AppHooks{});
}

}  // namespace
