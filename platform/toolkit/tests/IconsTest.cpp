// Icon Services: icons of items, counting and display-list entries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Icons.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "SandboxRoot.h"

namespace {

// Works on real items in a sandbox directory, one folder and one empty file, because the icon
// calls ask the file system about them.
struct IconsTest : ::testing::Test {
  SandboxRoot sandbox;
  std::string root;
  void SetUp() override {
    root = sandbox.Path("/icons");
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    ASSERT_EQ(0, mkdir((root + "/Folder").c_str(), 0755));
    FILE* f = fopen((root + "/plain.txt").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
  }
  // The item must exist, or the expectation fails and a zeroed reference is returned. An empty
  // name gives the root directory itself.
  FSRef Ref(const std::string& name) {
    FSRef ref{};
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((root + "/" + name).c_str()), &ref, nullptr));
    return ref;
  }
  // Creator comes first in the pair, then type, each code spelled out from its high byte down.
  static std::pair<std::string, std::string> Owners(IconRef icon) {
    OSType creator = 0, type = 0;
    EXPECT_EQ(noErr, GetIconRefOwners(icon, &creator, &type));
    auto text = [](OSType t) {
      return std::string{char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
    };
    return {text(creator), text(type)};
  }
};

TEST_F(IconsTest, ItemsGetTheirIconsAndLabels) {
  // Counted before anything is acquired, so that references held elsewhere don't disturb the
  // comparison at the end.
  int live = CountLiveIconRefs();
  IconRef folder = nullptr, file = nullptr, typed = nullptr;
  // Starts at -1, which tells a label of 0 that was stored from one that was never written.
  SInt16 label = -1;
  FSRef folderRef = Ref("Folder");
  ASSERT_EQ(noErr, GetIconRefFromFileInfo(&folderRef, 0, nullptr, 0, nullptr, 0, &folder, &label));
  EXPECT_EQ(std::make_pair(std::string("macs"), std::string("fldr")), Owners(folder));
  EXPECT_EQ(0, label);

  FSSpec spec;
  FSRef fileRef = Ref("plain.txt");
  ASSERT_EQ(noErr, FSGetCatalogInfo(&fileRef, 0, nullptr, nullptr, &spec, nullptr));
  ASSERT_EQ(noErr, GetIconRefFromFile(&spec, &file, &label));
  EXPECT_EQ(std::make_pair(std::string("macs"), std::string("docu")), Owners(file));

  // Catalog information the caller already has is used as given.
  FSCatalogInfo info{};
  // The catalog record holds the Finder information as raw bytes, so it is filled in through a
  // cast.
  auto* fi = reinterpret_cast<FileInfo*>(info.finderInfo);
  fi->fileType = FourCC("Tlvd");
  fi->fileCreator = FourCC("Krev");
  // The label sits above bit 0 of the flags: 3 << 1 is 6, which comes back as label 3.
  fi->finderFlags = 3 << 1;  // label 3
  ASSERT_EQ(noErr, GetIconRefFromFileInfo(&fileRef, 0, nullptr, kIconServicesCatalogInfoMask, &info, 0, &typed, &label));
  // The file on disk is the same plain one as before, so these codes can only come from the record
  // passed in.
  EXPECT_EQ(std::make_pair(std::string("Krev"), std::string("Tlvd")), Owners(typed));
  EXPECT_EQ(3, label);

  // Each successful call gives the caller one reference of its own, and each needs its own
  // release.
  EXPECT_EQ(live + 3, CountLiveIconRefs());
  for (IconRef i : {folder, file, typed}) EXPECT_EQ(noErr, ReleaseIconRef(i));
  EXPECT_EQ(live, CountLiveIconRefs());
}

TEST_F(IconsTest, MissingItemGivesTheFileManagerError) {
  FSSpec spec{};
  FSRef rootRef = Ref("");
  ASSERT_EQ(noErr, FSGetCatalogInfo(&rootRef, 0, nullptr, nullptr, &spec, nullptr));
  FSSpec missing;
  Str255 name = {9, 'n', 'o', 't', '-', 't', 'h', 'e', 'r', 'e'};
  FSCatalogInfo info;
  // The node ID of the directory serves as the parent ID for the specification built next.
  ASSERT_EQ(noErr, FSGetCatalogInfo(&rootRef, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  // The error is expected, yet the specification is filled in for an item that doesn't exist; the
  // icon call below relies on that.
  EXPECT_EQ(fnfErr, FSMakeFSSpec(spec.vRefNum, SInt32(info.nodeID), name, &missing));
  // A non-null dummy, so the last check proves that a failing call clears the result.
  IconRef icon = reinterpret_cast<IconRef>(1);
  EXPECT_EQ(fnfErr, GetIconRefFromFile(&missing, &icon, nullptr));
  EXPECT_EQ(nullptr, icon);
}

TEST_F(IconsTest, PlottingRecordsTheIconAndItsTransform) {
  Rect r{100, 100, 300, 400};
  WindowRef w;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  // Plotting goes to the current port, so without this the entries wouldn't land in this window's
  // list.
  SetPort(w);
  IconRef help;
  ASSERT_EQ(noErr, GetIconRef(kOnSystemDisk, kSystemIconsCreator, kHelpIcon, &help));
  // Makes two references in all, so the icon must survive the first release and still plot.
  ASSERT_EQ(noErr, AcquireIconRef(help));
  Rect box{2, 4, 18, 20};
  EXPECT_EQ(noErr, PlotIconRef(&box, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, help));
  EXPECT_EQ(noErr, ReleaseIconRef(help));  // still held once
  EXPECT_EQ(noErr, PlotIconRef(&box, kAlignNone, kTransformSelected, kIconServicesNormalUsageFlag, help));
  EXPECT_EQ(noErr, ReleaseIconRef(help));
  ASSERT_EQ(2u, GetWindowDisplayList(w).size());
  EXPECT_EQ(DrawOp::kIcon, GetWindowDisplayList(w)[0].kind);
  // The entry holds creator and type as text, so it can be read after the last reference is gone.
  EXPECT_EQ("macs help", GetWindowDisplayList(w)[0].text);
  EXPECT_EQ("macs help selected", GetWindowDisplayList(w)[1].text);
  EXPECT_EQ(18, GetWindowDisplayList(w)[1].rect.bottom);
  EXPECT_EQ(paramErr, PlotIconRef(&box, kAlignNone, kTransformNone, 0, nullptr));
  // The port is cleared first, so that it doesn't go on naming a window that is disposed of.
  SetPort(nullptr);
  DisposeWindow(w);
}

}  // namespace
