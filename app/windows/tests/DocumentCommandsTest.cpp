// The document window with the document commands: a document file opened
// into the window shows its stored settings, and a change made in the
// window is saved by the document's Save and shown when it opens again.
#include "Aliases.h"
#include "DocWindowFixture.h"
#include "FileIO.h"
#include "FileM.h"
#include "SampleDocument.h"

namespace {

struct DocumentCommandsTest : DocWindowTest {
  void SetUp() override {
    DocWindowTest::SetUp();
    InstallDocumentWindowsUI(MainDocumentWindowsUI());
  }
  void TearDown() override {
    ResetAppInterfaces();
    DocWindowTest::TearDown();
  }
  // Opens the package `name`.talvane of the sandbox's "Docs" folder without starting it.
  DocWinInfo* Open(const char* name) {
    FSRef folder = RefOf(sandbox_.Root() + "/Docs");
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&folder, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
    HFSUniStr255 package{};
    UTF8ToUniStr((std::string(name) + ".talvane").c_str(), &package);
    gCurrentDoc = nullptr;
    OpenDocument(&package, info.volume, SInt32(info.nodeID), false, false, 0, true);
    return gCurrentDoc != nullptr && gCurrentDoc->recordSignature == kMainWindowTag ? gCurrentDoc : nullptr;
  }
};

TEST_F(DocumentCommandsTest, ChangeMadeInTheWindowIsSavedAndShownAgain) {
  const std::string a = Folder("Disk/Source"), b = Folder("Disk/Copy");
  Folder("Docs");
  ASSERT_FALSE(MakeSampleDocument(sandbox_.Root() + "/Docs", "Backup", 2, a, b, false).empty());

  DocWinInfo* doc = Open("Backup");
  ASSERT_NE(nullptr, doc);
  // The stored settings are in the window, not the new document's.
  EXPECT_EQ(2, GetControl32BitValue(Control(doc, kSyncKindItem)));
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterAItem)));
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kPreviewItem)));
  EXPECT_EQ("Copy Now", GetControlTextUTF8(Control(doc, kStartItem)));
  EXPECT_EQ("Source", Text(GetMainWindowState(doc)->namesLinesA[0]));
  EXPECT_EQ("Copy", Text(GetMainWindowState(doc)->namesLinesB[0]));
  EXPECT_EQ(0, doc->docModified);
  EXPECT_EQ(1, doc->inPackage);

  UIDriver driver;
  driver.When("Change Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Change Master", 1)); });
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kMasterBItem}));
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kPreviewItem}));
  EXPECT_EQ(1, doc->docModified);
  EXPECT_EQ(noErr, SaveDocument(doc));
  EXPECT_EQ(0, doc->docModified);
  (void)SetCurrentDocument(WindowOf(doc));
  MainWindowClose();

  DocWinInfo* again = Open("Backup");
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(2, again->masterSide);
  EXPECT_EQ(1, GetControl32BitValue(Control(again, kMasterBItem)));
  EXPECT_EQ(0, GetControl32BitValue(Control(again, kMasterAItem)));
  EXPECT_EQ(1, GetControl32BitValue(Control(again, kPreviewItem)));
  EXPECT_EQ("Copy...", GetControlTextUTF8(Control(again, kStartItem)));
}

}  // namespace

namespace {

TEST_F(DocumentCommandsTest, TheWindowsProxyIsTheDocumentsPackageOrTheKindOfDocument) {
  // A new document has no file: the icon of the kind of document.
  DocWinInfo* untitled = NewDocument(1);
  OSType creator = 0, type = 0;
  ASSERT_EQ(noErr, GetWindowProxyCreatorAndType(WindowOf(untitled), &creator, &type));
  EXPECT_EQ(FourCC("Krev"), creator);
  EXPECT_EQ(FourCC("Tlvd"), type);
  FSSpec none{};
  EXPECT_EQ(errWindowDoesNotHaveProxy, GetWindowProxyFSSpec(WindowOf(untitled), &none));
  EXPECT_EQ(nullptr, untitled->docAliasH);

  // A document read from its package: the package, and the alias of it.
  const std::string a = Folder("Disk/Source"), b = Folder("Disk/Copy");
  Folder("Docs");
  const std::string package = MakeSampleDocument(sandbox_.Root() + "/Docs", "Backup", 2, a, b, false);
  ASSERT_FALSE(package.empty());
  DocWinInfo* doc = Open("Backup");
  ASSERT_NE(nullptr, doc);
  FSSpec proxy{};
  ASSERT_EQ(noErr, GetWindowProxyFSSpec(WindowOf(doc), &proxy));
  FSRef proxyRef;
  ASSERT_EQ(noErr, FSpMakeFSRef(&proxy, &proxyRef));
  char path[1024] = {};
  ASSERT_EQ(noErr, FSRefMakePath(&proxyRef, reinterpret_cast<UInt8*>(path), sizeof path));
  EXPECT_EQ(std::filesystem::canonical(package), std::filesystem::canonical(path));
  ASSERT_EQ(noErr, GetWindowProxyCreatorAndType(WindowOf(doc), &creator, &type));
  EXPECT_EQ(0u, creator);
  ASSERT_NE(nullptr, doc->docAliasH);
  FSRef resolved;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(doc->docAliasH), &resolved, &changed));
  ASSERT_EQ(noErr, FSRefMakePath(&resolved, reinterpret_cast<UInt8*>(path), sizeof path));
  EXPECT_EQ(std::filesystem::canonical(package), std::filesystem::canonical(path));
}

}  // namespace
