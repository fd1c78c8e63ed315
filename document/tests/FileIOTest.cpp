// The document package on disk: new packages, conversion of flat documents,
// finding and repairing the data file, writability, deletion, the displayed
// path and the resource-file records.
#include <gtest/gtest.h>

#include <filesystem>

#include "DocResources.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "LogRingUtil.h"
#include "MachineRoot.h"
#include "Metadata.h"
#include "PasswordSlots.h"
#include "SyncDBTestUtil.h"
#include "TwoSidedScan.h"

namespace fs = std::filesystem;

namespace {

// Runs the document code against a sandboxed folder tree and checks what is on disk as well as the
// record in memory. A saved document is a folder named with '.talvane' that holds data/<name>,
// db/syncDB and rsrc/syncRsrc, while an older one is a single flat file. Records are located by
// volume, folder ID and name, so the helpers turn host paths into those before the code under test
// is called. Tests either create a package of their own or use doc_ and package_, which the base
// fixture provides.
class FileIOTest : public SyncDBTest {
 protected:
  void SetUp() override {
    // The base class has to run first, because the paths below are taken from its sandbox.
    SyncDBTest::SetUp();
    SetPasswordKeyFolder(sandbox_.Path("/Users").c_str());
    fs::create_directories(sandbox_.Path("/Users/docs"));
  }
  // The key folder is set through a free function and outlives the fixture, so it is cleared to
  // keep later tests from using a sandbox that is gone.
  void TearDown() override { SetPasswordKeyFolder(""); }

  // The path must exist, since a file reference can be made only for an existing item. The check
  // is an EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  FSRef Ref(const std::string& hostPath) {
    FSRef ref;
    Boolean dir;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, &dir), noErr)
        << hostPath;
    return ref;
  }
  // Points the record at an item called name inside folder. The folder's own node ID becomes the
  // document's directory ID, and the item itself need not exist yet. A failed ASSERT leaves this
  // helper but not the calling test.
  void Locate(DocWinInfo* d, const std::string& folder, const char* name) {
    FSRef ref = Ref(folder);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    d->docVRefNum = info.volume;
    d->docDirID = SInt32(info.nodeID);
    d->docName = Uni(name);
    d->inPackage = 0;
  }
  SyncDocPtr NewDoc() {
    SyncDocPtr d(NewDocWinInfoRecord());
    // The names start with a length byte. The literals are split because "\x01A" would be read as
    // the single hex number 0x1A.
    static const unsigned char kA[] = "\x01" "A";
    static const unsigned char kB[] = "\x01" "B";
    // The creation time is fixed to keep runs repeatable. At 3,800,000,000 it is above the signed
    // 32-bit maximum of 2,147,483,647, so code that treats it as signed would see a negative time.
    EXPECT_EQ(InitNewDocWinInfo(d.get(), 1, 4, 3800000000ULL, {kA, kB}), noErr);
    d->noMaster = 1;
    return d;
  }
  // Gives the document a held database made from a small scan.
  static void HoldDatabase(DocWinInfo* d) {
    TwoSidedScan scan;
    scan.AddFilePair("kept", scan.topA, true, 10, true, 20);
    FolderArray* folders = scan.folders;
    // The folder list is handed over by address in the call below. Clearing the scan's pointer
    // keeps the scan from using or freeing it a second time.
    scan.folders = nullptr;
    UInt8 saved = d->inPackage;
    SInt32 dir = d->docDirID;
    UInt16 nameLength = d->docName.length;
    d->docDirID = 0;  // as a document never saved: the database is held
    // Only the length is cleared; the characters stay in the array, so putting the length back
    // restores the name.
    d->docName.length = 0;
    SaveFileInfoFromFileArray(&folders, scan.files, d);
    d->docDirID = dir;
    d->docName.length = nameLength;
    d->inPackage = saved;
  }
};

}  // namespace

// Follows a new document from memory to disk and back. The package must be created before the
// write, because that step gives the record the location that WriteAppFile saves to.
TEST_F(FileIOTest, NewDocumentSavedBecomesAPackageWithItsDatabase) {
  SyncDocPtr d = NewDoc();
  HoldDatabase(d.get());
  ASSERT_NE(d->syncFileInfoH, nullptr);
  FSRef parent = Ref(sandbox_.Path("/Users/docs"));
  HFSUniStr255 name = Uni("Trip");
  ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr);
  d->nextStartTime = 4242;
  ASSERT_EQ(WriteAppFile(d.get()), noErr);
  std::string pkg = sandbox_.Path("/Users/docs/Trip.talvane");
  EXPECT_TRUE(IsAppFile((pkg + "/data/Trip").c_str()));
  EXPECT_TRUE(fs::exists(pkg + "/db/syncDB"));
  EXPECT_TRUE(fs::exists(pkg + "/rsrc/syncRsrc"));  // the next start time went there
  // Once the database is in the package the record no longer holds it, so code that needs it after
  // a save must load it again with ReadLArrayHandles.
  EXPECT_EQ(d->syncFileInfoH, nullptr);  // stored and let go
  EXPECT_EQ(d->inPackage, 1);
  ASSERT_NE(d->filePathH, nullptr);
  // The path begins with the name of the startup volume, which differs between machines, so the
  // comparison starts at ":Users".
  EXPECT_EQ(std::string(*d->filePathH).substr(std::string(*d->filePathH).find(":Users")),
            ":Users:docs:Trip.talvane");
  // The flag is cleared on purpose: CheckDocInPackage has to find out from the location alone that
  // the document is in a package.
  d->inPackage = 0;
  CheckDocInPackage(d.get());
  EXPECT_EQ(d->inPackage, 1);
  ASSERT_TRUE(ReadLArrayHandles(d.get()));
  // The count of 1 is the one file pair that HoldDatabase put into its scan, now read back from
  // disk.
  EXPECT_EQ(SyncHeader(d->syncFileInfoH)->eTotalRecordCount, 1);

  // Opened again: the package is recognised and the next start comes from its resource file.
  SyncDocPtr back(NewDocWinInfoRecord());
  // Creating the package updated the location in d. Copying it gives a fresh record everything it
  // needs to find the file.
  back->docVRefNum = d->docVRefNum;
  back->docDirID = d->docDirID;
  back->docName = d->docName;
  ASSERT_EQ(ReadAppFile(back.get()), noErr);
  EXPECT_EQ(back->inPackage, 1);
  EXPECT_EQ(back->nextStartTime, 4242u);
}

// A name holds at most 255 characters and the extension takes 8, which leaves 247. The cut is made
// in the caller's name, so the caller sees the name that was really used.
TEST_F(FileIOTest, LongNameIsCutSoThePackageNameFits) {
  SyncDocPtr d = NewDoc();
  std::string longName(250, 'x');
  HFSUniStr255 name = Uni(longName.c_str());
  FSRef parent = Ref(sandbox_.Path("/Users/docs"));
  ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr);
  EXPECT_EQ(name.length, 247);
  EXPECT_TRUE(fs::is_directory(sandbox_.Path("/Users/docs/" + std::string(247, 'x') + ".talvane/data")));
}

// A name may fit as a file name and still leave too little room for a temporary name made from it
// during the save. At 247 characters just 8 remain below the limit of 255.
TEST_F(FileIOTest, DocumentsNamedUpToTheLimitSave) {
  for (size_t length : {size_t(234), size_t(247)}) {
    SyncDocPtr d = NewDoc();
    std::string longName(length, 'n');
    HFSUniStr255 name = Uni(longName.c_str());
    FSRef parent = Ref(sandbox_.Path("/Users/docs"));
    ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr) << length;
    ASSERT_EQ(WriteAppFile(d.get()), noErr) << length;
    std::string data = sandbox_.Path("/Users/docs/" + longName + ".talvane/data");
    EXPECT_TRUE(IsAppFile((data + "/" + longName).c_str())) << length;
    // Nothing but the data file is left in the "data" folder.
    size_t entries = 0;
    // Names that begin with a dot are not counted, as the system may add such files by itself. A
    // leftover of the save with an ordinary name raises the count above 1.
    for (const auto& e : fs::directory_iterator(data)) entries += e.path().filename().string()[0] != '.' ? 1 : 0;
    EXPECT_EQ(entries, 1u) << length;
  }
}

TEST_F(FileIOTest, FlatDocumentIsConvertedBesideItselfAndKeepsItsSettings) {
  SyncDocPtr d = NewDoc();
  d->syncKind = kSyncKindNoMaster;
  d->compareLong = 77;
  std::string folder = sandbox_.Path("/Users/docs");
  Locate(d.get(), folder, "Old");
  ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Old").c_str()), noErr);
  // Its database as an older version kept it: resources of its resource fork.
  TwoSidedScan scan;
  scan.AddFilePair("kept", scan.topA, true, 10, true, 20);
  FolderArray* folders = scan.folders;
  scan.folders = nullptr;
  // Unlike in HoldDatabase, the record has a location here, so the database is written to disk.
  // The next check shows that it did not go into a separate "Old DB" file.
  SaveFileInfoFromFileArray(&folders, scan.files, d.get());
  EXPECT_FALSE(fs::exists(folder + "/Old DB"));
  ASSERT_TRUE(ReadLArrayHandles(d.get()));
  ASSERT_NE(d->syncFileInfoH, nullptr);
  // The loaded copy is let go so that the conversion has to take the database from the old file
  // and not from memory.
  ReleaseSyncDBResources(d.get());
  d->lastSyncTime = 12345;
  WriteLastSyncTime(d.get());

  // One call converts: the settings, the database and the resource records move into the new
  // package, and the flat file goes away. A user who had both afterwards could go on editing the
  // stale one.
  ASSERT_EQ(WriteAppFile(d.get()), noErr);
  EXPECT_FALSE(fs::exists(folder + "/Old"));
  EXPECT_FALSE(fs::exists(folder + "/Old DB"));
  EXPECT_TRUE(IsAppFile((folder + "/Old.talvane/data/Old").c_str()));
  EXPECT_TRUE(fs::exists(folder + "/Old.talvane/db/syncDB"));
  ASSERT_TRUE(ReadLArrayHandles(d.get()));
  ASSERT_NE(d->syncFileInfoH, nullptr);
  EXPECT_EQ(SyncHeader(d->syncFileInfoH)->eTotalRecordCount, 1);
  EXPECT_TRUE(fs::exists(folder + "/Old.talvane/rsrc/syncRsrc"));
  EXPECT_EQ(d->inPackage, 1);

  SyncDocPtr back(NewDocWinInfoRecord());
  ASSERT_EQ(ReadAppFileWErr(back.get(), (folder + "/Old.talvane/data/Old").c_str()), noErr);
  EXPECT_EQ(back->compareLong, 77u);
  // The field is cleared after the settings are read, so the 12345 checked at the end can come
  // only from the resource file.
  back->lastSyncTime = 0;
  // The record now has to point into the package's data folder. From there CheckDocInPackage
  // recognises the package, which tells the reader where the resource file is.
  Locate(back.get(), folder + "/Old.talvane/data", "Old");
  CheckDocInPackage(back.get());
  ReadLastSyncTime(back.get());
  EXPECT_EQ(back->lastSyncTime, 12345u);
}

// TranslatePackageSpec gets the name and folder of the item the user chose and changes them in
// place to those of the data file. A data file whose name no longer matches the package is renamed
// to match: "Other name" in Moved.talvane becomes "Moved".
TEST_F(FileIOTest, OpeningAFolderFindsRepairsOrRefusesTheDataFile) {
  std::string folder = sandbox_.Path("/Users/docs");
  SyncDocPtr d = NewDoc();
  struct Case {
    const char* what;
    const char* item;
    // Builds the item on disk for the case. It is a plain function pointer, so the lambdas cannot
    // capture and get the path and the document as arguments.
    void (*prepare)(const std::string& item, DocWinInfo* d);
    OSErr expected;
    const char* dataFile;  // the data file's name afterwards, when found
    const char* logged;    // the line a refusal logs
  };
  const Case cases[] = {
      {"well-formed package", "Good.talvane",
       [](const std::string& p, DocWinInfo* d) {
         fs::create_directories(p + "/data");
         ASSERT_EQ(WriteAppFileWErr(d, (p + "/data/Good").c_str()), noErr);
       },
       noErr, "Good", nullptr},
      {"data file renamed by the user", "Moved.talvane",
       [](const std::string& p, DocWinInfo* d) {
         fs::create_directories(p + "/data");
         ASSERT_EQ(WriteAppFileWErr(d, (p + "/data/Other name").c_str()), noErr);
       },
       noErr, "Moved", nullptr},
      {"folder without the extension", "Plain",
       [](const std::string& p, DocWinInfo*) { fs::create_directories(p + "/data"); }, fnfErr,
       nullptr,
       "FileM:TranslatePackageSpec: We got a folder, but its name ('Plain') doesn't end in "
       "'.talvane'!"},
      {"package without data folder", "Empty.talvane",
       [](const std::string& p, DocWinInfo*) { fs::create_directories(p); }, fnfErr, nullptr,
       "FileM:TranslatePackageSpec: Couldn't find a 'data' folder inside the document package "
       "named 'Empty.talvane'!"},
      {".DS_Store met before the document", "Finder.talvane",
       [](const std::string& p, DocWinInfo* d) {
         fs::create_directories(p + "/data");
         WriteBytes(p + "/data/.DS_Store", {1});
         ASSERT_EQ(WriteAppFileWErr(d, (p + "/data/zz").c_str()), noErr);
       },
       fnfErr, nullptr,
       "FileM:TranslatePackageSpec: Couldn't find the data file 'Finder.talvane' folder inside "
       "the 'data' folder!"},
  };
  for (const Case& c : cases) {
    // The log is started anew for each case, so a line logged by an earlier case cannot satisfy
    // this one.
    StartDocLogRing();
    c.prepare(folder + "/" + c.item, d.get());
    HFSUniStr255 name = Uni(c.item);
    SyncDocPtr probe = NewDoc();
    Locate(probe.get(), folder, c.item);
    // Copies are passed because the call overwrites its arguments; probe itself serves just to
    // look up the parent folder's numbers.
    FSVolumeRefNum vRefNum = probe->docVRefNum;
    SInt32 dirID = probe->docDirID;
    EXPECT_EQ(TranslatePackageSpec(&name, &vRefNum, &dirID), c.expected) << c.what;
    if (c.logged != nullptr) {
      EXPECT_NE(DocLogRingText().find(c.logged), std::string::npos) << c.what << "\n"
                                                                    << DocLogRingText();
    }
    if (c.dataFile != nullptr) {
      HFSUniStr255 expected = Uni(c.dataFile);
      EXPECT_TRUE(EqualUniStr(&name, &expected, true)) << c.what;
      EXPECT_TRUE(IsAppFile((folder + "/" + c.item + "/data/" + c.dataFile).c_str())) << c.what;
      FSRef data;
      // On success the returned ID has to name a real folder, as the caller opens the data file by
      // this ID and the new name.
      EXPECT_EQ(GetDirFSRef(vRefNum, dirID, &data), noErr);
    }
  }
  // A flat file passes unchanged.
  ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Flat").c_str()), noErr);
  HFSUniStr255 name = Uni("Flat");
  SyncDocPtr probe = NewDoc();
  Locate(probe.get(), folder, "Flat");
  SInt32 dirID = probe->docDirID;
  FSVolumeRefNum vRefNum = probe->docVRefNum;
  EXPECT_EQ(TranslatePackageSpec(&name, &vRefNum, &dirID), noErr);
  // For a flat file the folder stays the same, so callers can pass whatever was chosen without
  // first asking whether it is a package.
  EXPECT_EQ(dirID, probe->docDirID);
}

TEST_F(FileIOTest, LockedPackageIsNotWritable) {
  EXPECT_TRUE(PackageIsWritable(doc_.get()));
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(FSSetCatalogInfo(&doc_->packageRef, kFSCatInfoNodeFlags, &info), noErr);
  EXPECT_FALSE(PackageIsWritable(doc_.get()));
  info.nodeFlags = 0;
  // The lock is taken off again before the test ends, since a locked folder cannot be removed with
  // the sandbox.
  ASSERT_EQ(FSSetCatalogInfo(&doc_->packageRef, kFSCatInfoNodeFlags, &info), noErr);
  // The check for writability may try to create a file of this name, and nothing of it must remain
  // in the user's package.
  EXPECT_FALSE(fs::exists(package_ + "/TalvaneTempWriteFile"));
}

TEST_F(FileIOTest, DeletingAReplacedPackageNeverFollowsALink) {
  std::string outside = sandbox_.Path("/Users/precious");
  WriteBytes(outside, {1, 2, 3});
  fs::create_directories(package_ + "/db");
  fs::create_symlink(outside, package_ + "/db/link");
  // Two links lead out of the package, one to a file and one to a folder. Deleting recursively
  // through either would destroy data that does not belong to the document; the links themselves
  // must go with the package.
  fs::create_directory_symlink(sandbox_.Path("/Users/docs"), package_ + "/data/dirlink");
  SyncDocPtr probe = NewDoc();
  Locate(probe.get(), sandbox_.Path("/Users"), "Doc.talvane");
  HFSUniStr255 name = Uni("Doc.talvane");
  EXPECT_EQ(DeleteOldFile(&name, probe->docVRefNum, probe->docDirID), noErr);
  EXPECT_FALSE(fs::exists(package_));
  EXPECT_EQ(ReadBytes(outside), (std::vector<UInt8>{1, 2, 3}));
  EXPECT_TRUE(fs::is_directory(sandbox_.Path("/Users/docs")));
}

// A shown path uses ':' between names, so a ':' inside a name appears as '/': "/Users/a:b/x" ends
// in "a/b:x". Paths on the startup volume get its name in front, while those under /Volumes start
// with the volume's own name.
TEST(FileIONames, DisplayPathAndPackageNames) {
  HFSUniStr255 boot = Uni("Macintosh HD");
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"/Users/me/Trip.talvane", "Macintosh HD:Users:me:Trip.talvane"},
      {"/Volumes/Backup/Trip.talvane", "Backup:Trip.talvane"},
      {"/Users/a:b/x", "Macintosh HD:Users:a/b:x"},
  };
  for (const Case& c : cases) {
    std::string shown;
    MakeDisplayPath(c.path, &boot, &shown);
    EXPECT_EQ(shown, c.shown) << c.path;
  }
  HFSUniStr255 name = Uni("Trip.talvane"), package;
  MakePackageName(&name, &package);
  // The name already has the extension, so it must not be added twice: the length stays at 12.
  EXPECT_EQ(package.length, name.length);
  HFSUniStr255 upper = Uni("Trip.TALVANE");
  EXPECT_FALSE(HasPackageExtension(&upper));  // the extension compares exactly
}

TEST_F(FileIOTest, UnsavedDocumentShowsItsTitleNotSaved) {
  SyncDocPtr d = NewDoc();
  SetDocFilePath(d.get(), "untitled 1");
  ASSERT_NE(d->filePathH, nullptr);
  // The text is compared as a C string, so the handle has to include a terminating zero.
  EXPECT_STREQ(*d->filePathH, "untitled 1 (not saved)");
}

// --- resource-file records ----------------------------------------------------------------

TEST_F(FileIOTest, ResourceRecordsRoundTripAndReadsNeverCreateTheFile) {
  // The reads come first, while the file is missing. They must leave the field at 99 and create
  // nothing, so merely opening a document does not alter its package.
  std::string rsrc = package_ + "/rsrc/syncRsrc";
  doc_->nextStartTime = 99;
  ReadNextStartTime(doc_.get());
  ReadScanEstimates(doc_.get());
  EXPECT_FALSE(fs::exists(rsrc));
  EXPECT_EQ(doc_->nextStartTime, 99u);

  // Four different bytes make the stored order visible: high byte first puts 1 at the start and 4
  // at the end, which is checked on the raw resource below.
  doc_->nextStartTime = 0x01020304;
  WriteNextStartTime(doc_.get());
  ASSERT_TRUE(fs::exists(rsrc));
  doc_->lastScanSeconds = 5;
  doc_->lastScanItems = 600;
  doc_->lastEstimateSeconds = 7;
  WriteScanEstimates(doc_.get());
  doc_->lastFileArrayAllocSize = 10;
  doc_->lastFolderArrayAllocSize = 20;
  WriteArrayAllocSizes(doc_.get());

  doc_->nextStartTime = 0;
  ReadNextStartTime(doc_.get());
  EXPECT_EQ(doc_->nextStartTime, 0x01020304u);
  ReadScanEstimates(doc_.get());
  EXPECT_EQ(doc_->lastScanItems, 600u);
  ReadArrayAllocSizes(doc_.get());
  EXPECT_EQ(doc_->lastFolderArrayAllocSize, 20u);
  // The file is opened and closed within each call, so no access depends on an earlier one having
  // left it open.
  EXPECT_EQ(doc_->resRefNum, 0);  // closed after every access

  // Both sizes 0 remove the record instead of storing zeros.
  doc_->lastFileArrayAllocSize = doc_->lastFolderArrayAllocSize = 0;
  WriteArrayAllocSizes(doc_.get());
  ASSERT_TRUE(OpenDocResourceFork(doc_.get(), false));
  // Get1Resource looks in the current resource file only, so the document's file is made current
  // for the two lookups. The previous one is put back before the file is closed.
  ResFileRefNum previous = CurResFile();
  UseResFile(doc_->resRefNum);
  EXPECT_EQ(Get1Resource(FourCC("Arry"), 1000), nullptr);
  // The values are stored big-endian.
  Handle next = Get1Resource(FourCC("SYNC"), 1457);
  // The resource belongs to the open file, so the handle must not be disposed of here and is not
  // valid after the file is closed.
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(UInt8((*next)[0]), 1);
  EXPECT_EQ(UInt8((*next)[3]), 4);
  UseResFile(previous);
  CloseDocResourceFile(doc_.get());
}

TEST_F(FileIOTest, ScanEstimatesOfAWrongSizeReadAsZeros) {
  // One record is too short and one too long. Either must be rejected as a whole: if its first
  // word were taken, the seconds would read as 9.
  for (Size size : {8, 16}) {
    ASSERT_TRUE(OpenDocResourceFork(doc_.get(), true));
    Handle h = NewHandleClear(size);
    (*h)[3] = 9;
    ASSERT_TRUE(PutDocResource(doc_.get(), FourCC("SYNC"), 2010, h));
    CloseDocResourceFile(doc_.get());
    // A value other than 0 is set first, so the result shows that the read really reset the field
    // and did not simply leave it alone.
    doc_->lastScanSeconds = 1;
    ReadScanEstimates(doc_.get());
    EXPECT_EQ(doc_->lastScanSeconds, 0u) << size;
  }
}

TEST_F(FileIOTest, FastScanStateNullRemovesTheRecord) {
  Handle state = NewHandle(4);
  std::memcpy(*state, "FAST", 4);
  WriteFastScanState(doc_.get(), state);
  // The record now holds this very handle, not a copy. That is why the field is cleared before the
  // handle is disposed of; otherwise the next read would find a dangling one.
  EXPECT_EQ(doc_->fastScanInfoH, state);
  doc_->fastScanInfoH = nullptr;
  DisposeHandle(state);
  ReadFastScanState(doc_.get());
  ASSERT_NE(doc_->fastScanInfoH, nullptr);
  EXPECT_EQ(std::memcmp(*doc_->fastScanInfoH, "FAST", 4), 0);
  WriteFastScanState(doc_.get(), nullptr);
  EXPECT_EQ(doc_->fastScanInfoH, nullptr);
  // Clearing the field alone would pass the check above. Reading again shows that the stored
  // record is gone as well.
  ReadFastScanState(doc_.get());
  EXPECT_EQ(doc_->fastScanInfoH, nullptr);
}

TEST_F(FileIOTest, DataForkOpensAndClosesAndAMissingFileIsRefused) {
  std::string folder = sandbox_.Path("/Users/docs");
  SyncDocPtr d = NewDoc();
  Locate(d.get(), folder, "Plain");
  ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Plain").c_str()), noErr);
  FSIORefNum fork = 0;
  ASSERT_TRUE(OpenAppFile(&d->docName, d->docVRefNum, d->docDirID, &fork));
  EXPECT_NE(fork, 0);
  SInt64 size = 0;
  EXPECT_EQ(FSGetForkSize(fork, &size), noErr);
  EXPECT_EQ(size, SInt64(fs::file_size(folder + "/Plain")));
  CloseAppFile(fork);
  EXPECT_NE(FSGetForkSize(fork, &size), noErr);  // closed
  CloseAppFile(0);                                // nothing open: nothing done

  HFSUniStr255 missing = Uni("Missing");
  // The start value shows that a failed open sets the number to 0 itself. CloseAppFile does
  // nothing with 0, so a caller may close without checking.
  fork = 77;
  EXPECT_FALSE(OpenAppFile(&missing, d->docVRefNum, d->docDirID, &fork));
  EXPECT_EQ(fork, 0);
}

TEST_F(FileIOTest, SavingAFlatDocumentInPlaceConvertsItAndKeepsItsSettings) {
  std::string folder = sandbox_.Path("/Users/docs");
  SyncDocPtr d = NewDoc();
  d->compareLong = 91;
  Locate(d.get(), folder, "Flat");
  ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Flat").c_str()), noErr);
  FSIORefNum fork = 0;
  ASSERT_TRUE(OpenAppFile(&d->docName, d->docVRefNum, d->docDirID, &fork));
  d->dataForkRef = fork;
  // The file on disk has 91 and the record 92. Finding 92 in the package proves that the save
  // writes the current settings and does not just move the old file.
  d->compareLong = 92;
  d->docModified = 1;
  ASSERT_EQ(SaveDocument(d.get()), noErr);
  EXPECT_EQ(d->inPackage, 1);
  EXPECT_EQ(d->docModified, 0);
  EXPECT_FALSE(fs::exists(folder + "/Flat"));
  std::string data = folder + "/Flat.talvane/data/Flat";
  ASSERT_TRUE(IsAppFile(data.c_str()));
  UInt8 finder[kMetaFinderInfoSize] = {};
  ASSERT_EQ(MetaGetFinderInfo(data.c_str(), finder), noErr);
  // The converted file must carry the creator as metadata too, at byte 4 of the Finder info,
  // behind the type.
  EXPECT_EQ(GetBE32(finder, 4), kDocFileSignature);
  SyncDocPtr back(NewDocWinInfoRecord());
  ASSERT_EQ(ReadAppFileWErr(back.get(), data.c_str()), noErr);
  EXPECT_EQ(back->compareLong, 92u);
  CloseAppFile(fork);
}

TEST_F(FileIOTest, SavingIntoALockedPackageWritesNothingAndKeepsTheEdit) {
  SyncDocPtr d = NewDoc();
  FSRef parent = Ref(sandbox_.Path("/Users/docs"));
  HFSUniStr255 name = Uni("Shut");
  ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr);
  d->docName = name;
  d->compareLong = 5;
  ASSERT_EQ(WriteAppFile(d.get()), noErr);
  std::string data = sandbox_.Path("/Users/docs/Shut.talvane/data/Shut");
  // The bytes are taken before the lock and compared after the failed save, so even a partial
  // write would be noticed.
  std::vector<UInt8> before = ReadBytes(data);
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(FSSetCatalogInfo(&d->packageRef, kFSCatInfoNodeFlags, &info), noErr);
  d->compareLong = 6;
  d->docModified = 1;
  EXPECT_EQ(SaveDocument(d.get()), permErr);
  // The document stays marked as changed, because the edit exists only in memory and the user
  // still has to be asked about it.
  EXPECT_EQ(d->docModified, 1);
  EXPECT_EQ(ReadBytes(data), before);
  info.nodeFlags = 0;
  ASSERT_EQ(FSSetCatalogInfo(&d->packageRef, kFSCatInfoNodeFlags, &info), noErr);
}

TEST(FileIOMemory, EnoughMemoryForADocument) { EXPECT_TRUE(HasMemoryForDocument()); }
