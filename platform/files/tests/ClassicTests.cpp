// FSSpec and parameter-block calls.
#include <gtest/gtest.h>

#include "Files.h"
#include "FilesClassic.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

// Runs the calls against files under a sandbox root and checks the outcome both through the API
// and by looking at the disk directly. SetUp turns the path of one folder into the volume number
// and directory ID by which the tests address items, and Block packs that pair with a name.
// Parameter blocks carry input and output in the same fields, so a block must have its inputs set
// again, or be rebuilt, before it is reused.
class ClassicTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  FSVolumeRefNum vRef = 0;
  SInt32 dirID = 0;
  void SetUp() override {
    mkdir(sandbox.Path("/folder").c_str(), 0755);
    const FSRef dir = RefOf(sandbox.Path("/folder"));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&dir, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    vRef = info.volume;
    dirID = SInt32(info.nodeID);
  }
  // Clearing the whole record first leaves every field not set here at zero. Only the name's
  // pointer is stored, so the string must stay intact until the last call that uses the block.
  HParamBlockRec Block(StringPtr name) {
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.fileParam.ioVRefNum = vRef;
    pb.fileParam.ioDirID = dirID;
    pb.fileParam.ioNamePtr = name;
    return pb;
  }
};

// Builds a length-prefixed string without a terminator: "one" becomes 3, 'o', 'n', 'e'. Four
// buffers per thread are used in rotation, so a result is overwritten by the fourth call after it.
// The length has to fit in one byte, which limits input to 255 characters.
unsigned char* P(const char* s) {
  static thread_local unsigned char buf[4][256];
  static thread_local int next = 0;
  unsigned char* b = buf[next++ % 4];
  b[0] = UInt8(std::strlen(s));
  std::memcpy(b + 1, s, b[0]);
  return b;
}

TEST_F(ClassicTest, MakeFSSpecForMissingItemFillsTheSpec) {
  FSSpec spec;
  // The error reports the missing item, yet the spec must still be usable, for example to create
  // the file afterwards.
  EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P("new file"), &spec), fnfErr);
  EXPECT_EQ(spec.vRefNum, vRef);
  EXPECT_EQ(spec.parID, dirID);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(spec.name + 1), spec.name[0]), "new file");
  // Here the parent itself does not exist, which has to be told apart from a missing item in a
  // valid folder.
  EXPECT_EQ(FSMakeFSSpec(vRef, 999999, P("x"), &spec), dirNFErr);
}

TEST_F(ClassicTest, CreateSetInfoRenameLockAndDelete) {
  HParamBlockRec pb = Block(P("Report"));
  ASSERT_EQ(PBHCreateSync(&pb), noErr);
  EXPECT_EQ(PBHCreateSync(&pb), dupFNErr);
  ASSERT_EQ(PBHGetFInfoSync(&pb), noErr);
  EXPECT_NE(pb.fileParam.ioDirID, dirID);  // out: the file's own ID
  pb.fileParam.ioDirID = dirID;             // so it is set again before the next call
  pb.fileParam.ioFlFndrInfo.fdType = FourCC("Quue");
  pb.fileParam.ioFlFndrInfo.fdCreator = FourCC("Krev");
  ASSERT_EQ(PBHSetFInfoSync(&pb), noErr);
  FSSpec spec;
  ASSERT_EQ(FSMakeFSSpec(vRef, dirID, P("report"), &spec), noErr);  // HFS+ case folding
  FInfo fi;
  ASSERT_EQ(FSpGetFInfo(&spec, &fi), noErr);
  EXPECT_EQ(fi.fdType, FourCC("Quue"));
  EXPECT_EQ(fi.fdCreator, FourCC("Krev"));

  // A new block discards the output of the earlier calls and restores the folder's ID.
  pb = Block(P("Report"));
  ASSERT_EQ(PBHSetFLockSync(&pb), noErr);
  EXPECT_EQ(PBHDeleteSync(&pb), fLckdErr);
  // The result is delivered twice, as the return value and in the block.
  EXPECT_EQ(pb.fileParam.ioResult, fLckdErr);
  ASSERT_EQ(PBHRstFLockSync(&pb), noErr);
  // For a rename ioMisc carries the new name, while ioNamePtr still holds the old one. That is why
  // a block for "Final" is built before the delete.
  pb.ioParam.ioMisc = reinterpret_cast<Ptr>(P("Final"));
  ASSERT_EQ(PBHRenameSync(&pb), noErr);
  EXPECT_TRUE(Exists(sandbox.Path("/folder/Final")));
  pb = Block(P("Final"));
  EXPECT_EQ(PBHDeleteSync(&pb), noErr);
  EXPECT_FALSE(Exists(sandbox.Path("/folder/Final")));
}

TEST_F(ClassicTest, CatInfoByIndexByNameAndOfTheFolder) {
  WriteFile(sandbox.Path("/folder/b"), "bb");
  WriteFile(sandbox.Path("/folder/A"), "a");
  mkdir(sandbox.Path("/folder/c").c_str(), 0755);
  Str63 name;
  CInfoPBRec pb;
  // The items are created as b, A, c, so this order shows that indexing goes by name and not by
  // creation.
  const char* expected[] = {"A", "b", "c"};
  for (SInt16 i = 1; i <= 3; ++i) {
    // Each lookup writes its results into the block, including over ioDirID, so the inputs are
    // rebuilt on every pass.
    std::memset(&pb, 0, sizeof pb);
    pb.hFileInfo.ioVRefNum = vRef;
    pb.hFileInfo.ioDirID = dirID;
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioFDirIndex = i;
    ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), expected[i - 1]);
    EXPECT_EQ(bool(pb.hFileInfo.ioFlAttrib & ioDirMask), i == 3);
  }
  // The block still describes the third item, folder c, whose parent is the test folder.
  EXPECT_EQ(pb.dirInfo.ioDrParID, dirID);
  // One past the last of the three items, which is how an indexed walk finds its end.
  pb.hFileInfo.ioFDirIndex = 4;
  pb.hFileInfo.ioDirID = dirID;
  EXPECT_EQ(PBGetCatInfoSync(&pb), fnfErr);
  std::memset(&pb, 0, sizeof pb);
  pb.hFileInfo.ioVRefNum = vRef;
  pb.hFileInfo.ioDirID = dirID;
  // A negative index asks about the folder given by ioDirID itself; the name buffer is then output
  // only.
  pb.hFileInfo.ioFDirIndex = -1;
  pb.hFileInfo.ioNamePtr = name;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_EQ(pb.dirInfo.ioDrDirID, dirID);
  // Directory ID 2 is the volume's root, and the folder sits directly in it.
  EXPECT_EQ(pb.dirInfo.ioDrParID, 2);
  EXPECT_EQ(pb.dirInfo.ioDrNmFls, 3);
}

TEST_F(ClassicTest, SetCatInfoWithSlnkMakesALink) {
  WriteFile(sandbox.Path("/folder/l"), "target/path");
  CInfoPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  pb.hFileInfo.ioVRefNum = vRef;
  pb.hFileInfo.ioDirID = dirID;
  pb.hFileInfo.ioNamePtr = P("l");
  // Reading first fills the block with the file's current values, so the set call below changes
  // just the type and creator.
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  pb.hFileInfo.ioDirID = dirID;
  pb.hFileInfo.ioFlFndrInfo.fdType = kSymLinkFileType;
  pb.hFileInfo.ioFlFndrInfo.fdCreator = kSymLinkCreator;
  ASSERT_EQ(PBSetCatInfoSync(&pb), noErr);
  char buf[64] = {};
  // readlink returns -1 for a regular file, so 11, the length of "target/path", shows that the
  // file's former contents became the link's target.
  EXPECT_EQ(readlink(sandbox.Path("/folder/l").c_str(), buf, sizeof buf), 11);
}

TEST_F(ClassicTest, OpenExchangeMoveAndVolumeCalls) {
  WriteFile(sandbox.Path("/folder/one"), "first");
  WriteFile(sandbox.Path("/folder/two"), "second");
  HParamBlockRec pb = Block(P("one"));
  pb.ioParam.ioPermssn = fsRdPerm;
  ASSERT_EQ(PBHOpenDFSync(&pb), noErr);
  char buf[8];
  // Holds the requested byte count, matching the five bytes of "first". The buffer gets no
  // terminator, hence the explicit length in the comparison.
  SInt32 count = 5;
  EXPECT_EQ(FSRead(pb.ioParam.ioRefNum, &count, buf), noErr);
  EXPECT_EQ(std::string(buf, 5), "first");
  EXPECT_EQ(FSClose(pb.ioParam.ioRefNum), noErr);

  HParamBlockRec x;
  std::memset(&x, 0, sizeof x);
  x.fidParam.ioVRefNum = vRef;
  x.fidParam.ioNamePtr = P("one");
  x.fidParam.ioSrcDirID = dirID;
  x.fidParam.ioDestNamePtr = P("two");
  x.fidParam.ioDestDirID = dirID;
  ASSERT_EQ(PBExchangeFilesSync(&x), noErr);
  // The names stay in place and the contents swap, so "one" now reads as "two" did.
  EXPECT_EQ(ReadFile(sandbox.Path("/folder/one")), "second");

  CMovePBRec mv;
  std::memset(&mv, 0, sizeof mv);
  mv.ioVRefNum = vRef;
  mv.ioDirID = dirID;
  mv.ioNamePtr = P("one");
  // Moving to the root directory makes the file appear at the top of the sandbox.
  mv.ioNewDirID = 2;
  ASSERT_EQ(PBCatMoveSync(&mv), noErr);
  EXPECT_EQ(ReadFile(sandbox.Path("/one")), "second");

  HParamBlockRec v;
  std::memset(&v, 0, sizeof v);
  Str255 volName;
  v.volumeParam.ioNamePtr = volName;
  // The volume is picked by its position, with ioVRefNum left at zero on input and filled in by
  // the call.
  v.volumeParam.ioVolIndex = 1;
  ASSERT_EQ(PBHGetVInfoSync(&v), noErr);
  EXPECT_EQ(v.volumeParam.ioVRefNum, vRef);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(volName + 1), volName[0]), "System");
  GetVolParmsInfoBuffer parms;
  HParamBlockRec vp;
  std::memset(&vp, 0, sizeof vp);
  vp.ioParam.ioVRefNum = vRef;
  vp.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  vp.ioParam.ioReqCount = sizeof parms;
  ASSERT_EQ(PBHGetVolParmsSync(&vp), noErr);
  // bHasFileIDs is a bit number, not a mask, so it has to be shifted.
  EXPECT_TRUE(parms.vMAttrib & (1 << bHasFileIDs));

  HParamBlockRec id;
  std::memset(&id, 0, sizeof id);
  Str31 user;
  id.objParam.ioObjType = 1;
  id.objParam.ioObjID = 0;
  id.objParam.ioObjNamePtr = user;
  ASSERT_EQ(PBHMapIDSync(&id), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(user + 1), user[0]), "root");
}

// One name is too long at 60 characters and the other has characters outside MacRoman. Each goes
// from FSRef to FSSpec and back, and must lead to the same file through a name of at most 31
// bytes.
TEST_F(ClassicTest, LongAndNonMacRomanNamesGetReachableShortNames) {
  const std::string longName(60, 'x');
  WriteFile(sandbox.Path("/folder/" + longName), "long");
  WriteFile(sandbox.Path("/folder/\xE6\x97\xA5\xE6\x9C\xAC"), "cjk");
  for (const std::string& n : {longName, std::string("\xE6\x97\xA5\xE6\x9C\xAC")}) {
    const FSRef ref = RefOf(sandbox.Path("/folder/" + n));
    FSSpec spec;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    EXPECT_LE(spec.name[0], 31);
    FSRef back;
    ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr) << n;
    EXPECT_EQ(FSCompareFSRefs(&back, &ref), noErr) << n;
  }
}

}  // namespace
