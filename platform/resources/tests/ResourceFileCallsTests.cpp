// The open and create calls that name files by FSRef, FSSpec or folder ID,
// in a sandbox machine root.
#include <gtest/gtest.h>

#include "FilesClassic.h"
#include "MacMemory.h"
#include "ResourceTestSupport.h"
#include "Resources.h"
#include "SandboxRoot.h"

namespace {

// Widens one char to one UniChar, which is right for ASCII alone: a UTF-8 accent is two bytes and
// would become two units.
std::vector<UniChar> Units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Gives each test the same home folder under two names, an FSRef and a volume and folder ID,
// because the calls tested take one or the other.
class ResourceFileCalls : public ::testing::Test {
 protected:
  // The path yields the FSRef, and the FSRef yields the IDs, so the order of the two lookups
  // matters.
  void SetUp() override {
    Boolean isDir = false;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(root_.Home().c_str()), &home_, &isDir),
              noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&home_, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                               nullptr, nullptr),
              noErr);
    vRefNum_ = info.volume;
    dirID_ = SInt32(info.nodeID);
  }

  // Adds one resource to the current file and closes it.
  void AddAndClose(ResFileRefNum ref, const std::string& text) {
    // AddResource takes no file argument, so `ref` must still be current, as it is just after
    // opening. Once the add succeeds the handle belongs to the file and is not disposed here.
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(text.data(), &h, long(text.size())), noErr);
    AddResource(h, FourCC("SYNC"), 1457, nullptr);
    ASSERT_EQ(ResError(), noErr);
    // No UpdateResFile comes first: the close itself must write the new resource, which the
    // callers then look for in the file.
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
  }

  SandboxRoot root_;
  FSRef home_{};
  FSVolumeRefNum vRefNum_ = 0;
  SInt32 dirID_ = 0;
};

TEST_F(ResourceFileCalls, DataForkResourceFileByFSRef) {
  std::vector<UniChar> name = Units("syncRsrc");
  FSRef file{};
  // The fork name has length 0 and is null, which selects the data fork, so a plain read of the
  // path must show the empty resource file.
  ASSERT_EQ(FSCreateResourceFile(&home_, name.size(), name.data(), kFSCatInfoNone, nullptr, 0,
                                 nullptr, &file, nullptr),
            noErr);
  std::string path = root_.Home() + "/syncRsrc";
  EXPECT_EQ(ReadBytes(path), EmptyResourceFileBytes());
  EXPECT_EQ(FSCreateResourceFile(&home_, name.size(), name.data(), kFSCatInfoNone, nullptr, 0,
                                 nullptr, nullptr, nullptr),
            dupFNErr);

  ResFileRefNum ref = kResFileNotOpened;
  ASSERT_EQ(FSOpenResourceFile(&file, 0, nullptr, kResPermReadWrite, &ref), noErr);
  AddAndClose(ref, "when");
  std::vector<UInt8> bytes = ReadBytes(path);
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  ASSERT_EQ(image.types.size(), 1u);
  EXPECT_EQ(image.types[0].type, FourCC("SYNC"));
}

TEST_F(ResourceFileCalls, ResourceForkByFolderIDAndFSSpec) {
  Str255 name = {3, 'D', 'o', 'c'};
  HCreateResFile(vRefNum_, dirID_, name);
  ASSERT_EQ(ResError(), noErr);
  HCreateResFile(vRefNum_, dirID_, name);
  EXPECT_EQ(ResError(), dupFNErr);
  ResFileRefNum ref = HOpenResFile(vRefNum_, dirID_, name, kResPermReadWrite);
  ASSERT_EQ(ResError(), noErr);
  AddAndClose(ref, "next start");
  EXPECT_TRUE(ReadBytes(root_.Home() + "/Doc").empty());  // the data fork stays empty

  FSSpec spec{};
  ASSERT_EQ(FSMakeFSSpec(vRefNum_, dirID_, name, &spec), noErr);
  // Opens the same fork through the other naming scheme and read-only, so the text can only come
  // from what the earlier close wrote.
  ref = FSpOpenResFile(&spec, kResPermRead);
  ASSERT_EQ(ResError(), noErr);
  Handle h = Get1Resource(FourCC("SYNC"), 1457);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(*h, *h + GetHandleSize(h)), "next start");
  CloseResFile(ref);

  Str255 missing = {4, 'N', 'o', 'n', 'e'};
  EXPECT_EQ(HOpenResFile(vRefNum_, dirID_, missing, kResPermRead), kResFileNotOpened);
  EXPECT_EQ(ResError(), fnfErr);
}

TEST_F(ResourceFileCalls, FSpCreateResFileSetsTypeAndCreatorOfANewFile) {
  FSSpec spec{};
  Str255 name = {5, 'A', 'l', 'i', 'a', 's'};
  // fnfErr is expected here: the folder exists and the leaf does not, and the spec is still filled
  // in well enough to create the file from it.
  ASSERT_EQ(FSMakeFSSpec(vRefNum_, dirID_, name, &spec), fnfErr);
  // The creator comes before the type in this call. The two codes differ, so swapped arguments
  // would show in the FInfo.
  FSpCreateResFile(&spec, FourCC("Krev"), FourCC("fapa"), 0);
  ASSERT_EQ(ResError(), noErr);
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdType, FourCC("fapa"));
  EXPECT_EQ(info.fdCreator, FourCC("Krev"));
  ResFileRefNum ref = FSpOpenResFile(&spec, kResPermReadWrite);
  ASSERT_EQ(ResError(), noErr);
  // Opening succeeds and finds nothing, so creation must have left a valid empty map as well as
  // the Finder information.
  EXPECT_EQ(Count1Resources(FourCC("alis")), 0);
  CloseResFile(ref);
}

}  // namespace
