// Document saves made again and again from the same folder, each time with
// the Nth call through gSysCalls failing, for every N the save makes: a save
// in place into a package, and a converting save of a flat document. Whatever
// call fails, the document file is the old one or the new one and reads
// back, a failure is reported and leaves the document marked modified, and
// the next save without a fault succeeds and keeps the sync database.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "AppHooks.h"
#include "FileIO.h"
#include "PasswordSlots.h"
#include "SyncDBTestUtil.h"
#include "SysCalls.h"
#include "TwoSidedScan.h"

namespace fs = std::filesystem;

namespace {

// Copies the tree at `from` to `to` (which must not exist): folders, files
// with their bytes, modes and user attributes (the resource fork among them).
void CopyTree(const std::string& from, const std::string& to) {
  auto copyAttributes = [](const std::string& src, const std::string& dst) {
    char names[4096];
    const ssize_t size = llistxattr(src.c_str(), names, sizeof names);
    for (ssize_t i = 0; i < size; i += ssize_t(std::strlen(names + i)) + 1) {
      std::vector<char> value(65536);
      const ssize_t n = lgetxattr(src.c_str(), names + i, value.data(), value.size());
      ASSERT_GE(n, 0) << src << " " << (names + i);
      ASSERT_EQ(0, lsetxattr(dst.c_str(), names + i, value.data(), size_t(n), 0)) << dst;
    }
  };
  fs::create_directory(to);
  copyAttributes(from, to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const std::string dst = to + e.path().string().substr(from.size());
    if (e.is_directory()) {
      fs::create_directory(dst);
    } else {
      fs::copy_file(e.path(), dst);
    }
    fs::permissions(dst, fs::status(e.path()).permissions());
    copyAttributes(e.path().string(), dst);
  }
}

class DocSaveFaultSweep : public SyncDBTest {
 protected:
  std::string folder;  // where the documents lie
  std::string saved;   // a copy of it as every save starts from

  void SetUp() override {
    SyncDBTest::SetUp();
    SetPasswordKeyFolder(sandbox_.Path("/Users").c_str());
    folder = sandbox_.Path("/Users/docs");
    saved = sandbox_.Path("/Users/saved");
    fs::create_directories(folder);
  }
  void TearDown() override { SetPasswordKeyFolder(""); }

  SyncDocPtr NewDoc() {
    SyncDocPtr d(NewDocWinInfoRecord());
    static const unsigned char kA[] = "\x01" "A";
    static const unsigned char kB[] = "\x01" "B";
    EXPECT_EQ(InitNewDocWinInfo(d.get(), 1, 4, 3800000000ULL, {kA, kB}), noErr);
    d->noMaster = 1;
    return d;
  }
  // Points `d` at the file `name` of `dir`, outside a package.
  void Locate(DocWinInfo* d, const std::string& dir, const char* name) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.c_str()), &ref, nullptr), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    d->docVRefNum = info.volume;
    d->docDirID = SInt32(info.nodeID);
    d->docName = Uni(name);
    d->inPackage = 0;
  }
  // Stores a small sync database with the document.
  static void StoreDatabase(DocWinInfo* d) {
    TwoSidedScan scan;
    scan.AddFilePair("kept", scan.topA, true, 10, true, 20);
    FolderArray* folders = scan.folders;
    scan.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, scan.files, d);
  }
  // The sync database of `d` as it reads now: its entry count, -1 without one.
  static SInt32 DatabaseEntries(DocWinInfo* d) {
    ReleaseSyncDBResources(d);
    if (!ReadLArrayHandles(d) || d->syncFileInfoH == nullptr) return -1;
    const SInt32 n = SyncHeader(d->syncFileInfoH)->eTotalRecordCount;
    ReleaseSyncDBResources(d);
    return n;
  }
  // The compareLong of the data file at `path`; 0 when it does not read.
  static UInt32 StoredValue(const std::string& path) {
    SyncDocPtr back(NewDocWinInfoRecord());
    if (ReadAppFileWErr(back.get(), path.c_str()) != noErr) return 0;
    return back->compareLong;
  }

  // Once per N from 1 on: the folder as saved, a document record made by
  // `open`, the save with its Nth call failing with `err`, and `check` of
  // the outcome; then a save without a fault. Ends after a save its fault
  // never reached; returns how many saves were made.
  int Sweep(int err, const std::function<SyncDocPtr()>& open,
            const std::function<void(DocWinInfo*, OSErr)>& check) {
    int n = 1;
    for (;; ++n) {
      fs::remove_all(folder);
      CopyTree(saved, folder);
      if (HasFatalFailure()) return n;
      SyncDocPtr d = open();
      if (HasFatalFailure()) return n;
      d->compareLong = 92;
      d->docModified = 1;
      OSErr result;
      std::string failed;
      {
        ScopedSysCallFault fault("*", err, n, /*sticky=*/false);
        result = SaveDocument(d.get());
        failed = fault.Failed();
      }
      SCOPED_TRACE("call " + std::to_string(n) + " (" + failed + ") failed; the save gave " +
                   std::to_string(result));
      if (result != noErr) {
        EXPECT_EQ(d->docModified, 1) << "a failed save cleared the mark";
      }
      check(d.get(), result);
      // The next save mends what the failed one left.
      EXPECT_EQ(SaveDocument(d.get()), noErr) << "the save after";
      check(d.get(), noErr);
      if (HasFailure() || failed.empty()) break;
    }
    return n;
  }
};

// A document saved in place into its package.
TEST_F(DocSaveFaultSweep, SaveIntoAPackageKeepsTheOldOrTheNewDocument) {
  {
    SyncDocPtr d = NewDoc();
    FSRef parent;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &parent, nullptr), noErr);
    HFSUniStr255 name = Uni("Doc");
    ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr);
    d->docName = name;
    d->compareLong = 91;
    ASSERT_EQ(WriteAppFile(d.get()), noErr);
    StoreDatabase(d.get());
  }
  CopyTree(folder, saved);
  const std::string data = folder + "/Doc.talvane/data/Doc";
  const auto open = [&] {
    SyncDocPtr d = NewDoc();
    EXPECT_EQ(ReadAppFileWErr(d.get(), data.c_str()), noErr);
    Locate(d.get(), folder + "/Doc.talvane/data", "Doc");
    CheckDocInPackage(d.get());
    return d;
  };
  const auto check = [&](DocWinInfo* d, OSErr result) {
    const UInt32 value = StoredValue(data);
    EXPECT_TRUE(value == 91 || value == 92) << "the data file reads " << value;
    if (result == noErr) {
      EXPECT_EQ(value, 92u) << "success reported, the old document stays";
      EXPECT_EQ(d->docModified, 0);
    }
    EXPECT_EQ(DatabaseEntries(d), 1) << "the sync database is lost";
  };
  EXPECT_GT(Sweep(EIO, open, check), 5);
}

// A flat document of an earlier version, converted into a package by the
// save.
TEST_F(DocSaveFaultSweep, ConvertingSaveKeepsTheDocumentWholeAndTriesAgain) {
  {
    SyncDocPtr d = NewDoc();
    Locate(d.get(), folder, "Flat");
    d->compareLong = 91;
    ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Flat").c_str()), noErr);
    StoreDatabase(d.get());  // kept in the flat file's resource fork
    ASSERT_EQ(DatabaseEntries(d.get()), 1);
  }
  CopyTree(folder, saved);
  const auto open = [&] {
    SyncDocPtr d = NewDoc();
    EXPECT_EQ(ReadAppFileWErr(d.get(), (folder + "/Flat").c_str()), noErr);
    Locate(d.get(), folder, "Flat");
    return d;
  };
  const auto check = [&](DocWinInfo* d, OSErr result) {
    // The record names where the document is, and it reads there.
    const std::string where = d->inPackage ? folder + "/Flat.talvane/data/Flat" : folder + "/Flat";
    const UInt32 value = StoredValue(where);
    EXPECT_TRUE(value == 91 || value == 92) << where << " reads " << value;
    if (result == noErr) {
      EXPECT_EQ(d->inPackage, 1);
      EXPECT_EQ(value, 92u) << "success reported, the old document stays";
    }
    EXPECT_EQ(DatabaseEntries(d), 1) << "the sync database is lost";
  };
  EXPECT_GT(Sweep(EIO, open, check), 5);
}

}  // namespace

namespace {

// A conversion that stopped after making the package folder leaves it
// behind; the next save takes it over rather than failing on it for good.
// A package of that name that holds a document is never taken.
TEST_F(DocSaveFaultSweep, NextSaveTakesOverThePackageAStoppedConversionLeft) {
  SyncDocPtr d = NewDoc();
  Locate(d.get(), folder, "Flat");
  d->compareLong = 91;
  ASSERT_EQ(WriteAppFileWErr(d.get(), (folder + "/Flat").c_str()), noErr);
  d->compareLong = 92;
  d->docModified = 1;
  {
    ScopedSysCallFault fault("mkdirat", EIO, 2);  // the package's data folder
    EXPECT_NE(SaveDocument(d.get()), noErr);
  }
  EXPECT_EQ(d->inPackage, 0);
  EXPECT_TRUE(fs::is_directory(folder + "/Flat.talvane"));
  EXPECT_EQ(StoredValue(folder + "/Flat"), 91u);
  ASSERT_EQ(SaveDocument(d.get()), noErr);
  EXPECT_EQ(d->inPackage, 1);
  EXPECT_EQ(StoredValue(folder + "/Flat.talvane/data/Flat"), 92u);
  EXPECT_FALSE(fs::exists(folder + "/Flat"));

  // Another document's package under the name the conversion wants.
  SyncDocPtr other = NewDoc();
  Locate(other.get(), folder, "Twin");
  other->compareLong = 77;
  ASSERT_EQ(WriteAppFileWErr(other.get(), (folder + "/Twin").c_str()), noErr);
  fs::create_directories(folder + "/Twin.talvane/data");
  {
    std::ofstream(folder + "/Twin.talvane/data/Twin") << "another document";
  }
  other->docModified = 1;
  EXPECT_NE(SaveDocument(other.get()), noErr);
  EXPECT_EQ(other->inPackage, 0);
  EXPECT_EQ(ReadBytes(folder + "/Twin.talvane/data/Twin").size(), 16u);
  EXPECT_EQ(StoredValue(folder + "/Twin"), 77u);
}

struct RecentNote {
  std::string name;
  FSVolumeRefNum vRefNum = 0;
  UInt32 dirID = 0;
  int calls = 0;
};
RecentNote gRecentNote;

void NoteRecent(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) {
  gRecentNote.name.clear();
  for (UInt16 i = 0; i < name->length; ++i) gRecentNote.name += char(name->unicode[i]);
  gRecentNote.vRefNum = vRefNum;
  gRecentNote.dirID = dirID;
  ++gRecentNote.calls;
}

TEST_F(DocSaveFaultSweep, ASavedDocumentIsHandedToTheRecentListOnlyWhenTheSaveSucceeded) {
  gRecentNote = RecentNote{};
  AppHooks hooks;
  hooks.addRecentDocument = NoteRecent;
  InstallAppHooks(hooks);
  SyncDocPtr d = NewDoc();
  FSRef parent;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &parent, nullptr), noErr);
  HFSUniStr255 name = Uni("Listed");
  ASSERT_EQ(CreateDocPackage(d.get(), &parent, &name), noErr);
  d->docName = name;
  ASSERT_EQ(SaveDocument(d.get()), noErr);
  EXPECT_EQ(1, gRecentNote.calls);
  EXPECT_EQ("Listed", gRecentNote.name);
  EXPECT_EQ(d->docVRefNum, gRecentNote.vRefNum);
  EXPECT_EQ(UInt32(d->docDirID), gRecentNote.dirID);
  {
    ScopedSysCallFault fault("*", EIO, 1, /*sticky=*/true);
    EXPECT_NE(SaveDocument(d.get()), noErr);
  }
  EXPECT_EQ(1, gRecentNote.calls);
  InstallAppHooks(AppHooks{});
}

}  // namespace
