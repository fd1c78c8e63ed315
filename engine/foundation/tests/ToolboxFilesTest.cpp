// The name-based File Manager wrappers and the name lookups, on a real tree
// in a sandbox root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Files.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "TestText.h"
#include "ToolboxFiles.h"

namespace {

// Holds the same work folder in two forms, as an FSRef and as a volume with a directory ID,
// because the functions under test take one or the other.
class ToolboxFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = sandbox_.Root() + "/Work";
    mkdir(dir_.c_str(), 0755);
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.c_str()), &folder_, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&folder_, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                               nullptr, nullptr),
              noErr);
    vRefNum_ = info.volume;
    dirID_ = SInt32(info.nodeID);
  }
  void Touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
  // Asks the host system directly, so the check does not depend on the wrappers under test. lstat
  // does not follow links, so a link with a missing target counts as present.
  bool Exists(const std::string& name) {
    struct stat st;
    return lstat((dir_ + "/" + name).c_str(), &st) == 0;
  }

  SandboxRoot sandbox_;
  std::string dir_;        // host path of the work folder
  FSRef folder_;           // the work folder
  FSVolumeRefNum vRefNum_;  // its volume
  SInt32 dirID_;           // its directory ID
};

// Names are kept to 31 bytes. A "~" is tried first, then a number before it: with "name~" and
// "name1~" taken, the result is "name2~". Thirty-one L's leave no room, so they are cut to 29 and
// "1~" is added. Thirty M's and "~" just fit, but that name is taken, so they are cut too.
TEST_F(ToolboxFilesTest, UniqueFileNames) {
  struct Case {
    std::string name;
    std::vector<std::string> present;
    std::string expect;
  };
  const Case cases[] = {
      {"name", {}, "name~"},
      {"name", {"name~", "name1~"}, "name2~"},
      {std::string(31, 'L'), {}, std::string(29, 'L') + "1~"},
      {std::string(30, 'M'), {std::string(30, 'M') + "~"}, std::string(29, 'M') + "1~"},
  };
  for (const Case& c : cases) {
    for (const auto& p : c.present) Touch(p);
    // The new name replaces the old one in the same buffer, so the caller's string must be
    // writable.
    PStr name(c.name);
    ASSERT_TRUE(MakeUniqueFileName(name, vRefNum_, dirID_)) << c.name;
    EXPECT_EQ(Text(name), c.expect);
    // Clears the folder so that names left from one case can't change the result of the next.
    for (const auto& p : c.present) unlink((dir_ + "/" + p).c_str());
  }
}

// One file goes through its whole life, and each step needs the state left by the one before,
// hence the ASSERTs on the steps that change something.
TEST_F(ToolboxFilesTest, CreateRenameLockMoveDelete) {
  ASSERT_EQ(hdCreateFile(PStr("doc"), vRefNum_, dirID_, FourCC("Krev"), FourCC("utxt")), noErr);
  EXPECT_TRUE(hdFileExists(PStr("doc"), vRefNum_, dirID_));
  EXPECT_EQ(hdCreateFile(PStr("doc"), vRefNum_, dirID_, 0, 0), dupFNErr);
  ASSERT_EQ(hdRenameFile(PStr("doc"), PStr("doc2"), vRefNum_, dirID_), noErr);
  EXPECT_FALSE(hdFileExists(PStr("doc"), vRefNum_, dirID_));
  // Starts as true, so the false expected below proves that the call wrote its answer.
  Boolean locked = true;
  ASSERT_EQ(hdIsLocked(PStr("doc2"), vRefNum_, dirID_, &locked), noErr);
  EXPECT_FALSE(locked);
  ASSERT_EQ(hdSetLock(PStr("doc2"), vRefNum_, dirID_, true), noErr);
  ASSERT_EQ(hdIsLocked(PStr("doc2"), vRefNum_, dirID_, &locked), noErr);
  EXPECT_TRUE(locked);
  EXPECT_NE(hdDeleteFile(PStr("doc2"), vRefNum_, dirID_), noErr);  // a locked file stays
  ASSERT_EQ(hdSetLock(PStr("doc2"), vRefNum_, dirID_, false), noErr);
  // Goes in as the parent's ID and comes back as the new folder's ID, so dirID_ itself must not be
  // passed.
  SInt32 sub = dirID_;
  ASSERT_EQ(hdCreateFolder(PStr("sub"), vRefNum_, &sub), noErr);
  EXPECT_NE(sub, dirID_);
  EXPECT_EQ(hdGetFolderDirID(PStr("sub"), vRefNum_, dirID_), sub);
  // A missing folder is reported as ID 0, not by an error code.
  EXPECT_EQ(hdGetFolderDirID(PStr("none"), vRefNum_, dirID_), 0);
  ASSERT_EQ(hdMoveItem(PStr("doc2"), vRefNum_, dirID_, sub), noErr);
  EXPECT_TRUE(Exists("sub/doc2"));
  SInt32 parent = 0;
  ASSERT_EQ(hdGetParentDirID(vRefNum_, sub, &parent), noErr);
  EXPECT_EQ(parent, dirID_);
  Str255 folderName;
  ASSERT_EQ(hdGetFolderName(vRefNum_, sub, folderName), noErr);
  EXPECT_EQ(Text(folderName), "sub");
  // The volume and directory are read as the starting place and written with the place found. The
  // file lies right in sub, so the directory stays the same.
  FSVolumeRefNum v = vRefNum_;
  SInt32 d = sub;
  ASSERT_TRUE(hdGetItemLocation(PStr("doc2"), &v, &d));
  EXPECT_EQ(d, sub);
  EXPECT_EQ(hdDeleteFile(PStr("doc2"), vRefNum_, sub), noErr);
  // hdDeleteFile removes folders too. The file inside goes first, so sub is empty by now.
  EXPECT_EQ(hdDeleteFile(PStr("sub"), vRefNum_, dirID_), noErr);
  EXPECT_FALSE(hdItemExists(PStr("sub"), vRefNum_, dirID_));
}

// The file b has another type and must survive. Deleting while walking a folder by index moves
// later items down, and a walk that then steps on would pass over d after deleting c.
TEST_F(ToolboxFilesTest, DeleteFilesOfType) {
  for (const char* n : {"a", "b", "c", "d"})
    ASSERT_EQ(hdCreateFile(PStr(n), vRefNum_, dirID_, 0,
                           n[0] == 'b' ? FourCC("keep") : FourCC("gone")),
              noErr);
  EXPECT_EQ(hdDeleteFilesOfType(FourCC("gone"), vRefNum_, dirID_, false), noErr);
  EXPECT_FALSE(Exists("a"));
  EXPECT_TRUE(Exists("b"));
  EXPECT_FALSE(Exists("c"));
  EXPECT_FALSE(Exists("d"));
}

TEST_F(ToolboxFilesTest, PrefsSubfolderIsMadeOnce) {
  FSVolumeRefNum v = 0;
  SInt32 d = 0;
  ASSERT_TRUE(FindPrefsSubfolder(PStr("Velmar"), &v, &d));
  EXPECT_NE(d, 0);
  struct stat st;
  EXPECT_EQ(stat((sandbox_.Home() + "/.config/Velmar").c_str(), &st), 0);
  // The second call must find the folder made by the first and return the same ID, not fail
  // because the name is taken.
  FSVolumeRefNum v2 = 0;
  SInt32 d2 = 0;
  ASSERT_TRUE(FindPrefsSubfolder(PStr("Velmar"), &v2, &d2));
  EXPECT_EQ(d2, d);
}

TEST_F(ToolboxFilesTest, NameLookups) {
  Touch("file");
  mkdir((dir_ + "/folder").c_str(), 0755);
  struct Case {
    const char* name;
    OSErr err;
    bool isFile;
  };
  // Case is ignored, so "FOLDER" finds "folder", and an empty name stands for the parent folder
  // itself. For a missing item isFile comes back true although it started false, so callers must
  // look at the error before they use it.
  const Case cases[] = {{"file", noErr, true}, {"FOLDER", noErr, false}, {"", noErr, false},
                        {"missing", fnfErr, true}};
  for (const Case& c : cases) {
    HFSUniStr255 name = U(c.name);
    Boolean isFile = false;
    EXPECT_EQ(IsItemAFile(&folder_, &name, &isFile), c.err) << c.name;
    EXPECT_EQ(bool(isFile), c.isFile) << c.name;
  }
  Boolean isFile = false;
  HFSUniStr255 file = U("file");
  EXPECT_EQ(IsItemAFile(nullptr, &file, &isFile), fnfErr);
  EXPECT_TRUE(UniFileExists(&file, vRefNum_, dirID_));
  EXPECT_TRUE(UniItemExists(&file, &folder_));
  HFSUniStr255 name;
  ASSERT_TRUE(GetDirUniName(vRefNum_, dirID_, &name, nullptr));
  EXPECT_EQ(Utf8(name), "Work");
  FSSpec spec;
  ASSERT_EQ(GetUniFileFSS(&file, vRefNum_, dirID_, &spec), noErr);
  EXPECT_EQ(Text(spec.name), "file");
  ASSERT_EQ(GetFSSpecUniName(&spec, &name), noErr);
  EXPECT_EQ(Utf8(name), "file");
  char path[1024];
  ASSERT_EQ(hdMakePath(PStr("file"), vRefNum_, dirID_, path, sizeof path), noErr);
  EXPECT_EQ(std::string(path), dir_ + "/file");
  ASSERT_EQ(hdChmodFile(PStr("file"), vRefNum_, dirID_, 0600), noErr);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ToolboxFilesTest, AliasFileTakesTypeCreatorAndFlag) {
  ASSERT_EQ(hdCreateFile(PStr("doc"), vRefNum_, dirID_, FourCC("Krev"), FourCC("utxt")), noErr);
  FSSpec target;
  ASSERT_EQ(FSMakeFSSpec(vRefNum_, dirID_, PStr("doc"), &target), noErr);
  // The last argument is a suffix, not a full name: " alias" added to the target's "doc" gives
  // "doc alias".
  ASSERT_EQ(MakeAliasFile(&target, vRefNum_, dirID_, PStr(" alias")), noErr);
  CInfoPBRec info;
  ASSERT_EQ(hdGetCatInfo(PStr("doc alias"), vRefNum_, dirID_, &info), noErr);
  EXPECT_EQ(info.hFileInfo.ioFlFndrInfo.fdType, FourCC("utxt"));
  EXPECT_EQ(info.hFileInfo.ioFlFndrInfo.fdCreator, FourCC("Krev"));
  // 0x8000 is the Finder flag that marks a file as an alias.
  EXPECT_NE(info.hFileInfo.ioFlFndrInfo.fdFlags & 0x8000, 0);
  SInt16 ref = -1;
  ASSERT_EQ(hdOpenResFile(PStr("doc alias"), vRefNum_, dirID_, &ref), noErr);
  // Get1Resource looks in the current resource file alone, so the alias record must lie in the
  // file just opened and can't come from another open one.
  EXPECT_NE(Get1Resource(FourCC("alis"), 0), nullptr);
  CloseResFile(ref);
}

TEST(HFSUniCF, Conversions) {
  HFSUniStr255 name = U("Caf\xC3\xA9"), back;
  CFStringRef s = UniStrToCFString(&name, nullptr);
  CFStringToUniStr(s, &back);
  EXPECT_TRUE(EqualUniStr(&name, &back, true));
  char utf8[16];
  CFStringToUTF8CString(s, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "Caf\xC3\xA9");
  // "Café" needs five bytes and a zero. In a buffer of 3 the result is an empty string, not a cut
  // one, so a character is never split.
  CFStringToUTF8CString(s, utf8, 3);  // does not fit
  EXPECT_STREQ(utf8, "");
  CFRelease(s);
  CFStringToUniStr(nullptr, &back);
  EXPECT_EQ(back.length, 0);
  CFStringRef tmpl = UTF8CStringToCFString("Copy ^1 to ^2 (^9)", nullptr);
  CFStringRef a = PStringToCFString(PStr("A"), nullptr);
  // The null given for ^2 leaves nothing, hence the two spaces in the result. The unknown ^9 stays
  // as it is, unlike in log templates, where FormatLogTemplate drops it.
  CFStringRef out = SubstituteCaretParamsCF(tmpl, nullptr, a, nullptr, nullptr);
  CFStringToUniStr(out, &back);
  EXPECT_EQ(Utf8(back), "Copy A to  (^9)");
  // The strings made here belong to the caller, so each is released once, and only after its last
  // use.
  CFRelease(out);
  CFRelease(a);
  CFRelease(tmpl);
}

}  // namespace
