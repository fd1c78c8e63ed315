// A new file kept open from its creation until the thread makes the next.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "CreatedFiles.h"
#include "Files.h"
#include "FilesTestUtil.h"
#include "KeptFolders.h"
#include "Metadata.h"
#include "SandboxRoot.h"

namespace {

// Descriptors this process has open on files' contents: the layer's folder
// descriptors (opened with O_PATH, kept by its cache) are not counted.
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
      std::string key;
      unsigned long flags = 0;
      while (info >> key)
        if (key == "flags:" && info >> std::oct >> flags) break;
      if (!(flags & O_PATH)) ++count;
    }
    closedir(d);
  }
  return count;
}

struct stat LstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

class CreatedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirPath = sandbox.Path("/Folder");
    mkdir(dirPath.c_str(), 0755);
    dir = RefOf(dirPath);
  }

  FSRef Create(const std::string& name) {
    const HFSUniStr255 u = Uni(name);
    FSRef ref{};
    EXPECT_EQ(noErr, FSCreateFileUnicode(&dir, u.length, u.unicode, kFSCatInfoNone, nullptr, &ref,
                                         nullptr));
    return ref;
  }

  OSErr Write(const FSRef& ref, const std::string& text) {
    FSIORefNum fork = 0;
    if (OSErr err = FSOpenFork(&ref, 0, nullptr, fsWrPerm, &fork)) return err;
    OSErr err = FSWriteFork(fork, fsFromStart, 0, text.size(), text.data(), nullptr);
    if (OSErr closeErr = FSCloseFork(fork); err == noErr) err = closeErr;
    return err;
  }

  SandboxRoot sandbox;
  std::string dirPath;
  FSRef dir;
};

TEST_F(CreatedFileTest, EachFileGetsItsOwnBytesAndNoDescriptorOutlivesTheScope) {
  const int before = OpenDescriptors();
  {
    FSKeepCreatedFileOpen keep;
    const FSRef first = Create("First");
    const FSRef second = Create("Second");  // the first one's descriptor goes
    EXPECT_EQ(noErr, Write(second, "two"));
    EXPECT_EQ(noErr, Write(first, "one"));
    const FSRef unused = Create("Unused");
    (void)unused;
    EXPECT_EQ(before + 1, OpenDescriptors());  // the last one, kept
  }
  EXPECT_EQ(before, OpenDescriptors());
  EXPECT_EQ("one", ReadFile(dirPath + "/First"));
  EXPECT_EQ("two", ReadFile(dirPath + "/Second"));
}

// The kept descriptor is the file itself: a new object given the file's name
// since is never written through it, and a file locked after its creation
// (behind the layer's back) is refused like any other.
TEST_F(CreatedFileTest, ReplacedOrLockedFileIsNotWrittenThroughTheKeptDescriptor) {
  FSKeepCreatedFileOpen keep;
  const FSRef replaced = Create("Replaced");
  ASSERT_EQ(0, rename((dirPath + "/Replaced").c_str(), (dirPath + "/Aside").c_str()));
  WriteFile(dirPath + "/Replaced", "other");
  EXPECT_EQ(noErr, Write(replaced, "new"));  // the reference follows its file
  EXPECT_EQ("new", ReadFile(dirPath + "/Aside"));
  EXPECT_EQ("other", ReadFile(dirPath + "/Replaced"));

  Create("Locked");
  FSRef locked;
  ASSERT_EQ(noErr, Child(dir, "Locked", &locked));
  Create("Later");  // the descriptor kept is now Later's
  ASSERT_EQ(noErr, MetaSetLocked((dirPath + "/Locked").c_str(), 1));
  EXPECT_EQ(permErr, Write(locked, "no"));
  ASSERT_EQ(noErr, MetaSetLocked((dirPath + "/Locked").c_str(), 0));
}

// The descriptor outlives the data fork written through it, for the thread's
// own calls on the file, until the thread makes another file; a fork still
// open then, or when the scope ends, keeps it until it closes.
TEST_F(CreatedFileTest, TheDescriptorOutlivesItsForkUntilTheNextFile) {
  const int before = OpenDescriptors();
  FSIORefNum open = 0;
  {
    FSKeepCreatedFileOpen keep;
    const FSRef first = Create("First");
    ASSERT_EQ(noErr, Write(first, "one"));
    char path[1024];
    const int fd = FSCreatedFileDescriptor(&first, path, sizeof path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dirPath + "/First", path);
    struct stat viaFd{}, viaPath{};
    ASSERT_EQ(0, fstat(fd, &viaFd));
    ASSERT_EQ(0, lstat(path, &viaPath));
    EXPECT_EQ(viaPath.st_ino, viaFd.st_ino);
    EXPECT_EQ(3, viaFd.st_size);
    EXPECT_EQ(-1, FSCreatedFileDescriptor(&first, path, 4));  // the path doesn't fit
    EXPECT_EQ(noErr, Write(first, "again"));                  // lent a second time
    EXPECT_EQ(fd, FSCreatedFileDescriptor(&first, nullptr, 0));
    EXPECT_EQ(before + 1, OpenDescriptors());

    const FSRef second = Create("Second");
    EXPECT_EQ(-1, FSCreatedFileDescriptor(&first, nullptr, 0));
    EXPECT_GE(FSCreatedFileDescriptor(&second, nullptr, 0), 0);
    EXPECT_EQ(before + 1, OpenDescriptors());
    ASSERT_EQ(noErr, FSOpenFork(&second, 0, nullptr, fsWrPerm, &open));
    const FSRef third = Create("Third");  // the fork keeps Second's descriptor
    (void)third;
    EXPECT_EQ(before + 2, OpenDescriptors());
    ASSERT_EQ(noErr, FSWriteFork(open, fsFromStart, 0, 3, "two", nullptr));
  }
  EXPECT_EQ(before + 1, OpenDescriptors());  // Second's fork, still open
  EXPECT_EQ(noErr, FSCloseFork(open));
  EXPECT_EQ(before, OpenDescriptors());
  EXPECT_EQ("again", ReadFile(dirPath + "/First"));
  EXPECT_EQ("two", ReadFile(dirPath + "/Second"));
}

// An exchange leaves each reference naming its place: the one the thread
// made now names the old contents, and is no longer served by its
// descriptor.
TEST_F(CreatedFileTest, AfterAnExchangeTheReferenceNamesItsPlace) {
  FSKeepCreatedFileOpen keep;
  WriteFile(dirPath + "/Old", "old");
  FSRef old;
  ASSERT_EQ(noErr, Child(dir, "Old", &old));
  const FSRef made = Create("Made");
  ASSERT_EQ(noErr, Write(made, "new"));
  ASSERT_EQ(noErr, FSExchangeObjects(&made, &old));
  EXPECT_EQ(-1, FSCreatedFileDescriptor(&made, nullptr, 0));
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&made, 0, nullptr, fsRdPerm, &fork));
  char text[8] = {};
  ByteCount got = 0;
  EXPECT_EQ(eofErr, FSReadFork(fork, fsFromStart, 0, sizeof text, text, &got));
  EXPECT_EQ("old", std::string(text, got));
  EXPECT_EQ(noErr, FSCloseFork(fork));
  EXPECT_EQ("new", ReadFile(dirPath + "/Old"));
}

// Once the layer moves, deletes, locks or replaces the file, its reference
// is resolved like any other: a deleted file is not written through the old
// descriptor, a locked one is refused, a link made in its place is a link.
TEST_F(CreatedFileTest, ChangesThroughTheLayerEndTheShortcut) {
  struct Case {
    const char* what;
    OSErr (*change)(const FSRef& file);
    OSErr write;  // a write through the file's reference afterwards
  } cases[] = {
      {"renamed",
       [](const FSRef& file) {
         const HFSUniStr255 u = Uni("Renamed");
         return FSRenameUnicode(&file, u.length, u.unicode, 0, nullptr);
       },
       noErr},
      {"deleted", [](const FSRef& file) { return FSDeleteObject(&file); }, fnfErr},
      {"locked",
       [](const FSRef& file) {
         FSCatalogInfo info{};
         info.nodeFlags = kFSNodeLockedMask;
         return FSSetCatalogInfo(&file, kFSCatInfoNodeFlags, &info);
       },
       permErr},
  };
  FSKeepCreatedFileOpen keep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FSRef file = Create(c.what);
    ASSERT_EQ(noErr, c.change(file));
    EXPECT_EQ(-1, FSCreatedFileDescriptor(&file, nullptr, 0));
    EXPECT_EQ(c.write, Write(file, "text"));
  }
  EXPECT_EQ("text", ReadFile(dirPath + "/Renamed"));
  FSRef locked;
  ASSERT_EQ(noErr, Child(dir, "locked", &locked));
  FSCatalogInfo info{};
  EXPECT_EQ(noErr, FSSetCatalogInfo(&locked, kFSCatInfoNodeFlags, &info));
}

// Catalog information set on the file the thread keeps open goes to that
// object even when its name has been given to another since.
TEST_F(CreatedFileTest, CatalogInfoGoesToTheKeptObject) {
  FSKeepCreatedFileOpen keep;
  const FSRef made = Create("Made");
  ASSERT_EQ(0, rename((dirPath + "/Made").c_str(), (dirPath + "/Aside").c_str()));
  WriteFile(dirPath + "/Made", "other");
  FSCatalogInfo info{};
  info.contentModDate = UTCDateTime{0, 3000000000u, 0};
  ASSERT_EQ(noErr, FSSetCatalogInfo(&made, kFSCatInfoContentMod, &info));
  struct stat aside{}, other{};
  ASSERT_EQ(0, lstat((dirPath + "/Aside").c_str(), &aside));
  ASSERT_EQ(0, lstat((dirPath + "/Made").c_str(), &other));
  EXPECT_EQ(aside.st_mtime, time_t(3000000000u) - 2082844800);
  EXPECT_NE(other.st_mtime, aside.st_mtime);
}

// The kept file's owner is read when permissions are set: one changed behind
// the layer since the file was made is set back, not taken as still right.
TEST_F(CreatedFileTest, PermissionsSeeTheOwnerTheKeptFileHasNow) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  FSKeepCreatedFileOpen keep;
  const FSRef made = Create("Made");
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&made, kFSCatInfoPermissions, &info, nullptr, nullptr, nullptr));
  const int fd = FSCreatedFileDescriptor(&made, nullptr, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, fchown(fd, 4321, 4321));
  auto* p = reinterpret_cast<FSPermissionInfo*>(info.permissions);
  p->mode = 0640;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&made, kFSCatInfoPermissions | kFSCatInfoContentMod, &info));
  struct stat st{};
  ASSERT_EQ(0, lstat((dirPath + "/Made").c_str(), &st));
  EXPECT_EQ(st.st_uid, p->userID);
  EXPECT_EQ(st.st_gid, p->groupID);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The owner, group and mode read when the file was made come with its
// descriptor the first time they are asked for, as the file has them; after
// that, or once the layer set its permissions, they are unknown (zero).
TEST_F(CreatedFileTest, TheOwnerAndModeAsMadeComeOnceWithTheDescriptor) {
  FSKeepCreatedFileOpen keep;
  const FSRef first = Create("First");
  ASSERT_EQ(noErr, Write(first, "data"));  // the fork's writes leave them as they were
  char path[1024];
  ASSERT_GE(FSCreatedFileDescriptor(&first, path, sizeof path), 0);  // not asked for
  struct stat made {}, now {};
  const int fd = FSCreatedFileDescriptor(&first, nullptr, 0, &made);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, fstat(fd, &now));
  EXPECT_EQ(now.st_uid, made.st_uid);
  EXPECT_EQ(now.st_gid, made.st_gid);
  EXPECT_EQ(now.st_mode, made.st_mode);
  ASSERT_EQ(0, fchmod(fd, 0600));  // the caller's own change, through the descriptor
  EXPECT_EQ(fd, FSCreatedFileDescriptor(&first, nullptr, 0, &made));
  EXPECT_EQ(0u, made.st_mode);

  // Permissions set through the layer on the kept file.
  const FSRef second = Create("Second");
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&second, kFSCatInfoPermissions, &info, nullptr, nullptr, nullptr));
  reinterpret_cast<FSPermissionInfo*>(info.permissions)->mode = 0640;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&second, kFSCatInfoPermissions, &info));
  EXPECT_GE(FSCreatedFileDescriptor(&second, nullptr, 0, &made), 0);
  EXPECT_EQ(0u, made.st_mode);
  EXPECT_EQ(0640u, LstatOf(dirPath + "/Second").st_mode & 07777);

  // Another file than the kept one: nothing.
  made.st_mode = 1;
  EXPECT_EQ(-1, FSCreatedFileDescriptor(&first, nullptr, 0, &made));
  EXPECT_EQ(0u, made.st_mode);
}

// A file made with its permissions set comes with the owner and mode it has
// after them, not those it was made with.
TEST_F(CreatedFileTest, AFileMadeWithPermissionsComesWithThoseItHas) {
  FSKeepCreatedFileOpen keep;
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&dir, kFSCatInfoPermissions, &info, nullptr, nullptr, nullptr));
  auto* perm = reinterpret_cast<FSPermissionInfo*>(info.permissions);
  perm->userID = getuid();
  perm->groupID = getgid();
  for (const UInt16 mode : {UInt16(0600), UInt16(0751)}) {
    perm->mode = mode;
    const std::string name = "Made" + std::to_string(mode);
    const HFSUniStr255 u = Uni(name);
    FSRef ref{};
    ASSERT_EQ(noErr, FSCreateFileUnicode(&dir, u.length, u.unicode, kFSCatInfoPermissions, &info,
                                         &ref, nullptr));
    struct stat made {};
    ASSERT_GE(FSCreatedFileDescriptor(&ref, nullptr, 0, &made), 0);
    EXPECT_EQ(LstatOf(dirPath + "/" + name).st_mode, made.st_mode) << name;
    EXPECT_EQ(mode, made.st_mode & 07777) << name;
  }
}

// What a copy does with each file (made under a temporary name, written,
// renamed to its own) while folder descriptors are kept, with a change made
// outside the layer at each point in between: the change is seen.
class CopyStepsTest : public CreatedFileTest {
 protected:
  OSErr Rename(const FSRef& ref, const std::string& name, FSRef* newRef = nullptr) {
    const HFSUniStr255 u = Uni(name);
    return FSRenameUnicode(&ref, u.length, u.unicode, 0, newRef);
  }

  FSKeepFolderDescriptors folders;
  FSKeepCreatedFileOpen keep;
};

// A temporary file whose name is given to another item outside before it is
// renamed: the other item keeps that name, and the rename takes the file the
// reference names (wherever it went) or finds none.
TEST_F(CopyStepsTest, ATemporaryFileReplacedOutsideIsNotTakenForOurs) {
  struct Case {
    const char* what;
    void (*replace)(const std::string& temp, const std::string& aside);
    OSErr rename;          // what renaming the reference to "Final" answers
    const char* finalHas;  // what "Final" then holds, null: nothing there
  } cases[] = {
      {"moved aside, another made under its name",
       [](const std::string& temp, const std::string& aside) {
         ASSERT_EQ(0, rename(temp.c_str(), aside.c_str()));
         WriteFile(temp, "other");
       },
       noErr, "ours"},
      {"another renamed over it",
       [](const std::string& temp, const std::string& aside) {
         WriteFile(aside, "other");
         ASSERT_EQ(0, rename(aside.c_str(), temp.c_str()));
       },
       fnfErr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string temp = dirPath + "/Temp", final = dirPath + "/Final";
    const FSRef ours = Create("Temp");
    ASSERT_EQ(noErr, Write(ours, "ours"));
    c.replace(temp, dirPath + "/Aside");
    FSRef placed{};
    EXPECT_EQ(c.rename, Rename(ours, "Final", &placed));
    EXPECT_EQ("other", ReadFile(temp));
    if (c.finalHas) {
      EXPECT_EQ(c.finalHas, ReadFile(final));
      EXPECT_EQ(final, PathOf(placed));
    } else {
      EXPECT_FALSE(Exists(final));
    }
    unlink(temp.c_str());
    unlink(final.c_str());
    unlink((dirPath + "/Aside").c_str());
  }
}

// Without a change from outside, the file made, written and renamed is the
// one under its new name, its reference names it there, and a name that
// HFS+ holds equal to one in the folder still refuses the rename.
TEST_F(CopyStepsTest, AFileMadeAndRenamedInItsFolderIsItself) {
  FSRef none;
  ASSERT_EQ(fnfErr, Child(dir, "x", &none));
  WriteFile(dirPath + "/Taken", "taken");
  for (int i = 0; i < 3; ++i) {
    const std::string name = "File" + std::to_string(i);
    const FSRef temp = Create("Temp");
    ASSERT_EQ(noErr, Write(temp, name));
    FSRef placed{};
    ASSERT_EQ(noErr, Rename(temp, name, &placed));
    EXPECT_EQ(name, ReadFile(dirPath + "/" + name));
    EXPECT_EQ(dirPath + "/" + name, PathOf(placed));
    EXPECT_FALSE(Exists(dirPath + "/Temp"));
  }
  const FSRef temp = Create("Temp");
  EXPECT_EQ(dupFNErr, Rename(temp, "TAKEN"));
  EXPECT_EQ("taken", ReadFile(dirPath + "/Taken"));
  EXPECT_TRUE(Exists(dirPath + "/Temp"));
}

// An item made in the folder outside just before the layer makes or renames
// a file there, or between the layer's reading of the folder and its change,
// is found by the next lookup, under a name HFS+ holds equal.
TEST_F(CopyStepsTest, AnItemMadeOutsideBeforeOurChangeIsFoundNext) {
  WriteFile(dirPath + "/BeforeFirst", "");  // the folder was never looked at
  const FSRef first = Create("Temp");
  WriteFile(dirPath + "/AfterFirst", "");
  FSRef found;
  EXPECT_EQ(noErr, Child(dir, "BEFOREFIRST", &found));
  EXPECT_EQ(noErr, Child(dir, "afterfirst", &found));
  EXPECT_EQ(dirPath + "/AfterFirst", PathOf(found));
  ASSERT_EQ(noErr, Rename(first, "First"));
  WriteFile(dirPath + "/BeforeCreate", "");
  const FSRef temp = Create("Temp");
  EXPECT_EQ(noErr, Child(dir, "beforecreate", &found));
  EXPECT_EQ(dirPath + "/BeforeCreate", PathOf(found));
  WriteFile(dirPath + "/BeforeRename", "");
  ASSERT_EQ(noErr, Rename(temp, "Final"));
  EXPECT_EQ(noErr, Child(dir, "BEFORERENAME", &found));
  EXPECT_EQ(dirPath + "/BeforeRename", PathOf(found));
  // Under the name of the next file's rename: that rename is refused.
  const FSRef next = Create("Temp");
  WriteFile(dirPath + "/Next", "outside");
  EXPECT_EQ(dupFNErr, Rename(next, "NEXT"));
  EXPECT_EQ("outside", ReadFile(dirPath + "/Next"));
}

// The folder renamed outside between two creates, or between a create and
// the rename: the file is made and renamed in the folder where it is now,
// and the layer names it by its new path; an item put at the folder's old
// path is left alone.
TEST_F(CopyStepsTest, AFolderMovedOutsideIsFollowed) {
  FSRef none;
  ASSERT_EQ(fnfErr, Child(dir, "x", &none));
  const std::string moved = sandbox.Path("/Moved");
  const FSRef first = Create("First");
  ASSERT_EQ(noErr, Rename(first, "One"));
  ASSERT_EQ(0, rename(dirPath.c_str(), moved.c_str()));
  const FSRef second = Create("Second");
  char path[1024];
  ASSERT_GE(FSCreatedFileDescriptor(&second, path, sizeof path), 0);
  EXPECT_EQ(moved + "/Second", path);
  EXPECT_EQ(moved + "/Second", PathOf(second));
  ASSERT_EQ(noErr, Write(second, "two"));
  // Moved back, and another folder with a "Second" made where it was.
  ASSERT_EQ(0, rename(moved.c_str(), dirPath.c_str()));
  ASSERT_EQ(0, mkdir(moved.c_str(), 0755));
  WriteFile(moved + "/Second", "decoy");
  FSRef placed{};
  ASSERT_EQ(noErr, Rename(second, "Two", &placed));
  EXPECT_EQ("two", ReadFile(dirPath + "/Two"));
  EXPECT_EQ(dirPath + "/Two", PathOf(placed));
  EXPECT_EQ("decoy", ReadFile(moved + "/Second"));
  EXPECT_FALSE(Exists(moved + "/Two"));
}

}  // namespace
