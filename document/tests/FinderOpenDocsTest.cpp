// The Finder's open-documents event, received by this process registered as
// the Finder in a sandbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Aliases.h"
#include "AppleEvents.h"
#include "DocTestUtil.h"
#include "FinderOpenDocs.h"
#include "Processes.h"
#include "SandboxRoot.h"

namespace {

// What the stand-in Finder received.
struct FinderRecord {
  int events = 0;                  // 'odoc' events handled
  std::vector<std::string> paths;  // where each alias of the list leads
};
// Written by the handler and read by the tests; SetUp replaces it so that counts and paths do not
// carry over.
FinderRecord gFinder;

OSErr RecordOpenDocs(const AppleEvent* event, AppleEvent* reply, SRefCon refCon) {
  // Counted before anything can fail, so an event with an unusable list still shows in the test
  // that expects none.
  ++gFinder.events;
  AEDescList list{};
  if (AEGetParamDesc(event, keyDirectObject, typeAEList, &list) != noErr) return errAEEventNotHandled;
  long count = 0;
  (void)AECountItems(&list, &count);
  // Apple event lists are numbered from 1, so the last index is count itself.
  for (long i = 1; i <= count; ++i) {
    AEDesc item{};
    AEKeyword key;
    // An item that cannot be had as an alias is skipped and shows up as a missing path in the
    // test's comparison.
    if (AEGetNthDesc(&list, i, typeAlias, &key, &item) != noErr) continue;
    Size size = AEGetDescDataSize(&item);
    // FSResolveAlias takes a handle, not a descriptor, so the alias data is copied into one that
    // this function owns and disposes of below.
    Handle h = NewHandle(size);
    (void)AEGetDescData(&item, *h, size);
    FSRef target;
    Boolean changed = false;
    UInt8 path[1024] = {};
    if (FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &target, &changed) == noErr &&
        FSRefMakePath(&target, path, sizeof path) == noErr) {
      gFinder.paths.push_back(reinterpret_cast<char*>(path));
    }
    DisposeHandle(h);
    AEDisposeDesc(&item);
  }
  AEDisposeDesc(&list);
  return noErr;
}

class FinderOpenDocsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFinder = FinderRecord{};
    ASSERT_EQ(RegisterProcess("Finder", FourCC("MACS"), FourCC("FNDR"), "/System/Finder"), noErr);
    ASSERT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, RecordOpenDocs, 0, false), noErr);
    volume_ = sandbox_.AddFolderVolume("Work");
  }
  void TearDown() override {
    (void)AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments, RecordOpenDocs, false);
    UnregisterProcess();
  }
  // Makes the FSSpec of an item at the top of the volume, first creating a one-byte file unless
  // create is false. Without the file the spec still names a folder and a leaf, but there is
  // nothing to alias, which gives the fnfErr case below.
  FSSpec Spec(const std::string& name, bool create = true) {
    if (create) WriteBytes(volume_ + "/" + name, {'x'});
    FSRef folder;
    FSCatalogInfo info{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(volume_.c_str()), &folder, nullptr), noErr);
    EXPECT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    // A Pascal string has its length in the first byte and no terminator, so a name may be at most
    // 255 bytes long.
    Str255 pascal = {UInt8(name.size())};
    std::memcpy(pascal + 1, name.data(), name.size());
    FSSpec spec{};
    (void)FSMakeFSSpec(info.volume, SInt32(info.nodeID), pascal, &spec);
    return spec;
  }

  SandboxRoot sandbox_;
  std::string volume_;
};

TEST_F(FinderOpenDocsTest, ItemsReachTheFinderAsAliasesInOrder) {
  FSSpec specs[] = {Spec("One"), Spec("Two"), Spec("Three")};
  EXPECT_EQ(SendFinderOpenDocs(3, specs), noErr);
  EXPECT_EQ(gFinder.events, 1);
  EXPECT_EQ(gFinder.paths,
            (std::vector<std::string>{volume_ + "/One", volume_ + "/Two", volume_ + "/Three"}));
}

TEST_F(FinderOpenDocsTest, NothingIsSentWithoutItemsOrWithAnItemThatCannotBeAliased) {
  FSSpec specs[] = {Spec("One"), Spec("Missing", false)};
  struct Case {
    SInt16 count;
    const FSSpec* specs;
    OSErr expected;
  } cases[] = {{0, specs, paramErr}, {1, nullptr, paramErr}, {2, specs, fnfErr}};
  for (const Case& c : cases) {
    EXPECT_EQ(SendFinderOpenDocs(c.count, c.specs), c.expected) << c.count;
  }
  // This holds for the two-item case as well, where "One" could be aliased: a single bad item
  // withholds the whole list, and no partial event goes out.
  EXPECT_EQ(gFinder.events, 0);
}

}  // namespace
