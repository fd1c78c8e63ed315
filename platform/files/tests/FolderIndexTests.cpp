// The folded-name index behind case-insensitive lookups: every change to a
// folder, by this layer or by anyone else, is seen by the next lookup.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "FilesInternal.h"
#include "FilesTestUtil.h"
#include "KeptFolders.h"
#include "ProcessClock.h"
#include "SandboxRoot.h"

namespace {

class FolderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirPath = sandbox.Path("/Folder");
    mkdir(dirPath.c_str(), 0755);
    dir = RefOf(dirPath);
  }

  // The leaf name a lookup of `name` lands on, or "" when it finds nothing.
  std::string Found(const std::string& name) {
    FSRef ref;
    if (Child(dir, name, &ref) != noErr) return "";
    const std::string path = PathOf(ref);
    return path.substr(path.rfind('/') + 1);
  }

  OSErr Create(const std::string& name) {
    const HFSUniStr255 u = Uni(name);
    return FSCreateFileUnicode(&dir, u.length, u.unicode, kFSCatInfoNone, nullptr, nullptr, nullptr);
  }

  OSErr Rename(const std::string& from, const std::string& to) {
    FSRef ref;
    if (OSErr err = Child(dir, from, &ref)) return err;
    const HFSUniStr255 u = Uni(to);
    return FSRenameUnicode(&ref, u.length, u.unicode, 0, nullptr);
  }

  OSErr Delete(const std::string& name) {
    FSRef ref;
    if (OSErr err = Child(dir, name, &ref)) return err;
    return FSDeleteObject(&ref);
  }

  void CheckChangesAreSeenAtOnce();

  SandboxRoot sandbox;
  std::string dirPath;
  FSRef dir;
};

TEST_F(FolderIndexTest, CaseOnlyRenameIsSeenAtOnce) {
  ASSERT_EQ(Create("Report.txt"), noErr);
  EXPECT_EQ(Found("REPORT.TXT"), "Report.txt");  // the index is read here
  ASSERT_EQ(Rename("Report.txt", "REPORT.txt"), noErr);
  EXPECT_EQ(Found("report.txt"), "REPORT.txt");
  EXPECT_EQ(Found("Report.txt"), "REPORT.txt");
  EXPECT_FALSE(Exists(dirPath + "/Report.txt"));
  // A reference made before the rename still finds the file.
  ASSERT_EQ(Rename("report.txt", "Other.txt"), noErr);
  EXPECT_EQ(Found("OTHER.TXT"), "Other.txt");
  EXPECT_EQ(Found("report.txt"), "");
}

TEST_F(FolderIndexTest, OldReferenceFindsAFileRenamedInItsFolder) {
  ASSERT_EQ(Create("Before"), noErr);
  FSRef old;
  ASSERT_EQ(Child(dir, "Before", &old), noErr);
  const HFSUniStr255 u = Uni("After");
  ASSERT_EQ(FSRenameUnicode(&old, u.length, u.unicode, 0, nullptr), noErr);
  ASSERT_EQ(Create("Before"), noErr);  // the old name now holds another file
  EXPECT_EQ(PathOf(old), dirPath + "/After");
}

// Each change is made either through the File Manager or behind its back;
// a lookup right after it must see it either way.
void FolderIndexTest::CheckChangesAreSeenAtOnce() {
  struct Case {
    const char* what;
    bool byLayer;
  } cases[] = {{"through the layer", true}, {"outside the layer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.byLayer ? "alpha" : "beta";
    const std::string upper = c.byLayer ? "ALPHA" : "BETA";
    EXPECT_EQ(Found("no such name"), "");  // the index exists before each change
    if (c.byLayer) ASSERT_EQ(Create(name), noErr);
    else WriteFile(dirPath + "/" + name, "x");
    EXPECT_EQ(Found(upper), name);
    const std::string renamed = name + "-2";
    if (c.byLayer) ASSERT_EQ(Rename(name, renamed), noErr);
    else ASSERT_EQ(rename((dirPath + "/" + name).c_str(), (dirPath + "/" + renamed).c_str()), 0);
    EXPECT_EQ(Found(upper), "");
    EXPECT_EQ(Found(upper + "-2"), renamed);
    if (c.byLayer) ASSERT_EQ(Delete(renamed), noErr);
    else ASSERT_EQ(unlink((dirPath + "/" + renamed).c_str()), 0);
    EXPECT_EQ(Found(upper + "-2"), "");
  }
}

TEST_F(FolderIndexTest, CreatesDeletesAndRenamesAreSeenAtOnce) { CheckChangesAreSeenAtOnce(); }

// With the folders' descriptors kept, the index is read through the folder's
// descriptor: what it answers is the same.
TEST_F(FolderIndexTest, CreatesDeletesAndRenamesAreSeenAtOnceWithKeptDescriptors) {
  FSKeepFolderDescriptors keep;
  CheckChangesAreSeenAtOnce();
}

// The index read through a kept descriptor is that of the folder the caller
// looked at, wherever it is now; the folder then at the old path is read anew.
TEST_F(FolderIndexTest, AKeptFolderMovedAndReplacedIsEachReadAsItself) {
  FSKeepFolderDescriptors keep;
  ASSERT_EQ(Create("Mine"), noErr);
  EXPECT_EQ(Found("MINE"), "Mine");  // kept and indexed here
  ASSERT_EQ(rename(dirPath.c_str(), sandbox.Path("/Moved").c_str()), 0);
  ASSERT_EQ(mkdir(dirPath.c_str(), 0755), 0);
  WriteFile(dirPath + "/Theirs", "x");
  FSRef fresh = RefOf(dirPath), found;
  EXPECT_EQ(Child(fresh, "THEIRS", &found), noErr);
  EXPECT_EQ(PathOf(found), dirPath + "/Theirs");
  EXPECT_NE(Child(fresh, "MINE", &found), noErr);
  EXPECT_EQ(Found("MINE"), "Mine");  // the moved folder keeps its name
  EXPECT_EQ(PathOf(dir), sandbox.Path("/Moved"));
}

// The layer's own creates, renames and deletes bring the folder's index up to
// date with the folder's new stamp (read through the folder's descriptor), so
// the next lookup answers from it without reading the folder again; a change
// by another program after them is still seen.
TEST_F(FolderIndexTest, OwnChangesKeepTheIndexTrusted) {
  const auto trusted = [&](const std::string& name, std::string* found) {
    struct stat st {};
    EXPECT_EQ(lstat(dirPath.c_str(), &st), 0);
    OSErr answer = paramErr;
    if (!FindNameInTrustedIndex(dirPath, name, st, found, &answer)) return false;
    if (answer != noErr) found->clear();
    return true;
  };
  ASSERT_EQ(Create("first"), noErr);
  EXPECT_EQ(Found("FIRST"), "first");  // the index is read here
  struct Step {
    const char* what;
    const char* lookFor;
    const char* expected;
  } steps[] = {{"create", "SECOND", "second"}, {"rename", "THIRD", "third"}, {"delete", "THIRD", ""}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string what = step.what;
    const OSErr err = what == "create"   ? Create("second")
                      : what == "rename" ? Rename("second", "third")
                                         : Delete("third");
    ASSERT_EQ(err, noErr);
    std::string found = "?";
    EXPECT_TRUE(trusted(step.lookFor, &found));
    EXPECT_EQ(found, step.expected);
    EXPECT_EQ(Found(step.lookFor), step.expected);
  }
  WriteFile(dirPath + "/fourth", "x");
  std::string found;
  EXPECT_FALSE(trusted("FOURTH", &found) && found.empty());
  EXPECT_EQ(Found("FOURTH"), "fourth");
}

// A resource fork lives in a sidecar beside its file: writing it changes the
// folder, but not the names a lookup can find.
TEST_F(FolderIndexTest, SidecarWritesKeepLookupsRight) {
  ASSERT_EQ(Create("Forked"), noErr);
  EXPECT_EQ(Found("FORKED"), "Forked");
  FSRef file;
  ASSERT_EQ(Child(dir, "Forked", &file), noErr);
  HFSUniStr255 rsrc;
  ASSERT_EQ(FSGetResourceForkName(&rsrc), noErr);
  FSIORefNum fork = 0;
  ASSERT_EQ(FSOpenFork(&file, rsrc.length, rsrc.unicode, fsWrPerm, &fork), noErr);
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 4, "rsrc", nullptr), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);
  ASSERT_TRUE(Exists(dirPath + "/._Forked"));
  EXPECT_EQ(Found("._FORKED"), "");  // sidecars are never found
  EXPECT_EQ(Found("forked"), "Forked");
  WriteFile(dirPath + "/Late", "x");  // and a change behind the layer's back still shows
  EXPECT_EQ(Found("LATE"), "Late");
}

TEST_F(FolderIndexTest, NamesDifferingOnlyByCaseInACaseSensitiveFolder) {
  WriteFile(dirPath + "/abc", "lower");
  WriteFile(dirPath + "/ABC", "upper");
  EXPECT_EQ(Found("abc"), "abc");  // the exact name wins
  EXPECT_EQ(Found("ABC"), "ABC");
  EXPECT_EQ(Found("Abc"), "ABC");  // else always the lowest of the two
  ASSERT_EQ(Create("other"), noErr);
  EXPECT_EQ(Rename("other", "aBC"), dupFNErr);
  ASSERT_EQ(Delete("ABC"), noErr);
  EXPECT_EQ(Found("Abc"), "abc");
  ASSERT_EQ(Delete("abc"), noErr);
  EXPECT_EQ(Found("Abc"), "");
  EXPECT_EQ(Rename("other", "aBC"), noErr);
  EXPECT_EQ(Found("abc"), "aBC");
}

// Names of every length, one after the other, each a prefix or an extension
// of the one before: what each change adds or removes is that name alone, and
// each lookup folds only the name it is given.
TEST_F(FolderIndexTest, NamesOfEveryLengthOneAfterAnother) {
  const std::string longName(200, 'n');
  struct Case {
    std::string name;    // made through the layer, then looked up in capitals
    std::string prefix;  // a shorter name in capitals, found only when made too
  } cases[] = {
      {longName, "NNN"},
      {"nnn", ""},
      {longName + "\xc3\xa9", longName},  // an accented letter at the end
      {"n", ""},
      {"Temp 1 \xe6\x97\xa5\xe6\x9c\xac", "TEMP 1"},
  };
  EXPECT_EQ(Found("no such name"), "");  // a trusted index from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ASSERT_EQ(Create(c.name), noErr);
    std::string upper = c.name;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    }
    EXPECT_EQ(Found(upper), c.name);
    if (!c.prefix.empty()) {
      EXPECT_EQ(Found(c.prefix), "");
    }
    ASSERT_EQ(Rename(c.name, c.name + "-done"), noErr);
    EXPECT_EQ(Found(upper), "");
    EXPECT_EQ(Found(upper + "-DONE"), c.name + "-done");
    ASSERT_EQ(Delete(c.name + "-done"), noErr);
    EXPECT_EQ(Found(upper + "-DONE"), "");
  }
}

// An index too old to be trusted is dropped once another is read, so a long
// copy holds the names of the folders it worked in lately only; a lookup in
// a folder whose index went reads the folder again and sees what it holds.
TEST_F(FolderIndexTest, IndexesTooOldToBeTrustedAreDropped) {
  UseVirtualClock(1.7e9);
  const auto lookUp = [](const std::string& folder, const std::string& name) {
    FSRef found;
    if (Child(RefOf(folder), name, &found) != noErr) return std::string();
    const std::string path = PathOf(found);
    return path.substr(path.rfind('/') + 1);
  };
  const std::string folders[] = {dirPath + "/A", dirPath + "/B", dirPath + "/C"};
  for (const std::string& f : folders) {
    ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
    WriteFile(f + "/Item", "x");
  }
  EXPECT_EQ(lookUp(folders[0], "ITEM"), "Item");  // each read into an index
  EXPECT_EQ(lookUp(folders[1], "ITEM"), "Item");
  EXPECT_EQ(FolderIndexCount(), 2u);
  AdvanceVirtualClock(2.0);
  EXPECT_EQ(lookUp(folders[2], "ITEM"), "Item");  // the two older ones go
  EXPECT_EQ(FolderIndexCount(), 1u);
  WriteFile(folders[0] + "/Later", "x");
  EXPECT_EQ(lookUp(folders[0], "LATER"), "Later");
  EXPECT_EQ(lookUp(folders[0], "ITEM"), "Item");
  EXPECT_EQ(FolderIndexCount(), 2u);
  UseRealClock();
}

// Only a volume's root hides the store's file name; the index, which leaves
// it out everywhere, never answers for it.
TEST_F(FolderIndexTest, TheStoreFileNameIsAnOrdinaryNameBelowTheRoot) {
  EXPECT_EQ(Found("no such name"), "");  // a trusted index from here on
  ASSERT_EQ(Create(".talvane_catalog"), noErr);
  EXPECT_EQ(Found(".talvane_catalog"), ".talvane_catalog");
}

TEST_F(FolderIndexTest, DeletedFolderLeavesNoIndexBehind) {
  FSRef sub;
  const HFSUniStr255 u = Uni("Sub");
  ASSERT_EQ(FSCreateDirectoryUnicode(&dir, u.length, u.unicode, kFSCatInfoNone, nullptr, &sub,
                                     nullptr, nullptr),
            noErr);
  const HFSUniStr255 f = Uni("Inside");
  ASSERT_EQ(FSCreateFileUnicode(&sub, f.length, f.unicode, kFSCatInfoNone, nullptr, nullptr, nullptr),
            noErr);
  FSRef inside;
  ASSERT_EQ(Child(sub, "INSIDE", &inside), noErr);
  ASSERT_EQ(FSDeleteObject(&inside), noErr);
  ASSERT_EQ(FSDeleteObject(&sub), noErr);
  EXPECT_EQ(Found("sub"), "");
  // A new folder of that name starts empty, whatever inode it gets.
  ASSERT_EQ(mkdir((dirPath + "/Sub").c_str(), 0755), 0);
  const FSRef again = RefOf(dirPath + "/Sub");
  FSRef none;
  EXPECT_EQ(Child(again, "inside", &none), fnfErr);
}

// Two threads change the same folder and look names up in it at once, as the
// copy engine's read and write tasks do: each must always see its own names.
TEST_F(FolderIndexTest, TwoThreadsChangingOneFolder) {
  constexpr int kRounds = 60;
  std::mutex mutex;
  std::vector<std::string> failures;  // guarded by mutex
  auto check = [&](bool ok, const std::string& what) {
    if (ok) return;
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(what);
  };
  auto work = [&](const std::string& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = prefix + std::to_string(i);
      std::string upper = name;
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      check(Create(name) == noErr, "create " + name);
      check(Found(upper) == name, "find " + name + " after its create: " + Found(upper));
      check(Rename(name, name + "x") == noErr, "rename " + name);
      check(Found(upper) == "", "find " + name + " after its rename: " + Found(upper));
      check(Found(upper + "X") == name + "x", "find " + name + "x: " + Found(upper + "X"));
      if (i % 2 == 0) {
        check(Delete(name + "x") == noErr, "delete " + name + "x");
        check(Found(upper + "X") == "", "find " + name + "x after its delete: " + Found(upper + "X"));
      }
    }
  };
  std::thread a(work, "left");
  std::thread b(work, "right");
  a.join();
  b.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  for (const char* prefix : {"LEFT", "RIGHT"}) {
    for (int i = 0; i < kRounds; ++i) {
      std::string lower = prefix;
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      const std::string expect = i % 2 ? lower + std::to_string(i) + "x" : "";
      EXPECT_EQ(Found(prefix + std::to_string(i) + "X"), expect);
    }
  }
}

}  // namespace

// Creates and renames skip looking for a sidecar while the folder's index
// shows none. A sidecar that came since, through the layer or behind its
// back, must still go with its file, and a stale one must never attach to a
// new file of its name.
TEST_F(FolderIndexTest, SidecarsAreFoundWhereverTheyCameFrom) {
  HFSUniStr255 rsrc;
  ASSERT_EQ(FSGetResourceForkName(&rsrc), noErr);
  auto writeFork = [&](const FSRef& file) {
    FSIORefNum fork = 0;
    ASSERT_EQ(FSOpenFork(&file, rsrc.length, rsrc.unicode, fsWrPerm, &fork), noErr);
    ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 4, "rsrc", nullptr), noErr);
    ASSERT_EQ(FSCloseFork(fork), noErr);
  };
  auto forkSize = [&](const std::string& name) -> UInt64 {
    FSRef ref;
    FSCatalogInfo info{};
    if (Child(dir, name, &ref) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr) != noErr)
      return ~UInt64(0);
    return info.rsrcLogicalSize;
  };
  // A stale sidecar of ours, made in another folder and moved in behind the
  // layer's back once the index was read.
  const std::string elsewhere = sandbox.Path("/Elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  const FSRef other = RefOf(elsewhere);
  const HFSUniStr255 staleName = Uni("Stale");
  FSRef staleFile;
  ASSERT_EQ(FSCreateFileUnicode(&other, staleName.length, staleName.unicode, kFSCatInfoNone, nullptr,
                                &staleFile, nullptr),
            noErr);
  writeFork(staleFile);
  ASSERT_TRUE(Exists(elsewhere + "/._Stale"));

  EXPECT_EQ(Found("no such name"), "");  // the index is read: no sidecar here
  ASSERT_EQ(rename((elsewhere + "/._Stale").c_str(), (dirPath + "/._Stale").c_str()), 0);
  ASSERT_EQ(Create("Stale"), noErr);
  EXPECT_EQ(forkSize("Stale"), 0u) << "a stale sidecar attached to a new file";

  ASSERT_EQ(rename((dirPath + "/Stale").c_str(), (elsewhere + "/Gone").c_str()), 0);
  ASSERT_EQ(Create("Moved"), noErr);
  EXPECT_EQ(Found("no such name"), "");
  FSRef moved;
  ASSERT_EQ(Child(dir, "Moved", &moved), noErr);
  writeFork(moved);  // the layer writes a sidecar into the folder
  ASSERT_EQ(Rename("Moved", "Renamed"), noErr);
  EXPECT_EQ(forkSize("Renamed"), 4u);
  EXPECT_FALSE(Exists(dirPath + "/._Moved"));

  // And a sidecar moved in behind the layer's back goes with its file too.
  const HFSUniStr255 outsideName = Uni("Outside");
  FSRef outside;
  ASSERT_EQ(FSCreateFileUnicode(&other, outsideName.length, outsideName.unicode, kFSCatInfoNone,
                                nullptr, &outside, nullptr),
            noErr);
  writeFork(outside);
  const std::string plain = sandbox.Path("/Plain");
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  dir = RefOf(plain);
  dirPath = plain;
  EXPECT_EQ(Found("no such name"), "");
  ASSERT_EQ(rename((elsewhere + "/Outside").c_str(), (plain + "/Outside").c_str()), 0);
  ASSERT_EQ(rename((elsewhere + "/._Outside").c_str(), (plain + "/._Outside").c_str()), 0);
  ASSERT_EQ(Rename("Outside", "Inside"), noErr);
  EXPECT_EQ(forkSize("Inside"), 4u);
}
