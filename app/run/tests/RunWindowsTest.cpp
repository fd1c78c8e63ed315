/*
 * Drives the windows shown around a run, the disk-gone dialog, the waiting list and the
 * wake-on-LAN dialogs, through the toolkit's event loop on a virtual clock. RunWindowsTest puts
 * the toolkit, services and run control into a known state before and after each test, and the
 * derived fixtures add documents or a record to edit. A modal dialog does not return until it is
 * answered, so its answers are registered with UIDriver::When before the call that opens it and
 * are used in turn. Hooks and services find the documents through globals, because they capture
 * nothing.
 */
#include "RunWindows.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DateTimeUtils.h"
#include "DocDefaults.h"
#include "DocWinInfo.h"
#include "Files.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "RunControl.h"
#include "SandboxRoot.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Volumes.h"
#include "WakeOnLan.h"

namespace {

class RunWindowsTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  void SetUp() override {
    // Time passes only as a test moves it, so waits of many seconds take none in reality.
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_APPRUN_TEST_RSRC));
    InstallRunWindowServices({});
  }
  void TearDown() override {
    // The windows go while their services, hooks and resource file are still in place, and the
    // clock is given back last.
    CloseDiskGoneDialog();
    DisposeWaitingListWindow();
    InstallRunWindowServices({});
    InstallRunControlHooks({});
    InitRunControl();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }
  static std::string ItemText(DialogRef dialog, DialogItemIndex item) {
    return GetDialogItemShownText(dialog, item);
  }
};

TEST_F(RunWindowsTest, TheDiskGoneDialogShowsItsTextsAndAnEmptyCount) {
  OpenDiskGoneDialog();
  DialogRef dialog = DiskGoneDialogRef();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDialogWindow(dialog)));
  SetDiskGoneMessage(kDiskGoneWaitMessage);
  EXPECT_EQ(ItemText(dialog, 1), "Ejecting disks");
  EXPECT_EQ(ItemText(dialog, 4), "Waiting for the ejected disk to go away...");
  EXPECT_EQ(ItemText(dialog, 16), "");
  // The wait never sets expectations: the bar keeps its first state.
  UIDriver driver;
  driver.Advance(2);
  EXPECT_FALSE(PollDiskGoneDialogNow());
  EXPECT_EQ(DiskGoneDialogProgress().value, 0);
  EXPECT_FALSE(DiskGoneDialogProgress().indeterminate);
  CloseDiskGoneDialog();
  EXPECT_EQ(DiskGoneDialogRef(), nullptr);
  // With no dialog open there is nothing to cancel, so the poll gives false.
  EXPECT_FALSE(PollDiskGoneDialog());
}

TEST_F(RunWindowsTest, EscapeCommandPeriodAndTheCloseBoxEachCancelAtOnce) {
  struct Case {
    const char* what;
    void (*act)(UIDriver& driver);
  } cases[] = {
      {"escape", [](UIDriver& d) { d.PressKey(27); }},
      {"command-period",
       [](UIDriver& d) {
         d.Hold(cmdKey);
         d.PressKey('.');
         d.Release();
       }},
      {"close box", [](UIDriver& d) { EXPECT_EQ(noErr, d.CloseWindow("Ejecting")); }},
      {"cancel button", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Ejecting", 2)); }},
  };
  for (const Case& c : cases) {
    OpenDiskGoneDialog();
    ASSERT_NE(DiskGoneDialogRef(), nullptr);
    UIDriver driver;
    // False here shows that opening the dialog cleared the cancel left by the case before.
    EXPECT_FALSE(PollDiskGoneDialogNow()) << c.what;
    c.act(driver);
    bool cancelled = false;
    // The event may need more than one pass of the loop, so up to five polls are allowed.
    for (int i = 0; i < 5 && !cancelled; ++i) cancelled = PollDiskGoneDialogNow();
    EXPECT_TRUE(cancelled) << c.what;
    EXPECT_TRUE(PollDiskGoneDialog()) << c.what;  // stays cancelled until the next open
    CloseDiskGoneDialog();
  }
  OpenDiskGoneDialog();
  EXPECT_FALSE(PollDiskGoneDialogNow());
}

TEST_F(RunWindowsTest, ADraggedDiskGoneDialogKeepsItsPlaceInThePreferences) {
  // The dialog's place is kept in this record, which starts zeroed.
  PrefsArrayH = NewHandleClear(sizeof(PrefsRecord));
  // Stands in for the end of a user's drag: the window is moved by MoveWindow, and this event then
  // tells the dialog's handler that the drag is over.
  auto dragged = [] {
    EventRef event = nullptr;
    ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassWindow, kEventWindowDragCompleted, 0, 0, &event));
    (void)SendEventToEventTarget(event, GetWindowEventTarget(GetDialogWindow(DiskGoneDialogRef())));
    ReleaseEvent(event);
  };
  OpenDiskGoneDialog();
  ASSERT_NE(DiskGoneDialogRef(), nullptr);
  gPrefsChanged = false;
  dragged();  // ends where it started
  EXPECT_FALSE(gPrefsChanged);
  // MoveWindow takes the horizontal position first, so 300 becomes the left edge and 200 the top.
  MoveWindow(GetDialogWindow(DiskGoneDialogRef()), 300, 200, false);
  dragged();
  EXPECT_TRUE(gPrefsChanged);
  EXPECT_EQ(GetPrefsRecord()->pDiskGoneDialogTop, 200);
  EXPECT_EQ(GetPrefsRecord()->pDiskGoneDialogLeft, 300);
  CloseDiskGoneDialog();
  // The next dialog opens where this one was left.
  OpenDiskGoneDialog();
  Rect bounds;
  (void)GetWindowBounds(GetDialogWindow(DiskGoneDialogRef()), kWindowContentRgn, &bounds);
  EXPECT_EQ(bounds.top, 200);
  EXPECT_EQ(bounds.left, 300);
  CloseDiskGoneDialog();
  DisposeHandle(PrefsArrayH);
  // Later code must not find the disposed handle in this global.
  PrefsArrayH = nullptr;
  gPrefsChanged = false;
}

TEST_F(RunWindowsTest, ExpectationsSetTheBarsMaximumOrMakeItIndeterminate) {
  OpenDiskGoneDialog();
  // Ten seconds and no items: time alone fills the bar, with 1024 for the full time, so 5 seconds
  // give 512.
  SetDiskGoneExpectations(10, 0);
  EXPECT_EQ(DiskGoneDialogProgress().maximum, 1024);
  UIDriver driver;
  driver.Advance(5);
  (void)PollDiskGoneDialogNow();
  EXPECT_EQ(DiskGoneDialogProgress().value, 512);
  // Items add a second part of 1024, and the time starts again. After 1 of 10 seconds and 2 of 4
  // items the value is 1024 / 10, cut to 102, plus 512.
  SetDiskGoneExpectations(10, 4);
  EXPECT_EQ(DiskGoneDialogProgress().maximum, 2048);
  SetDiskGoneCount(2);
  driver.Advance(1);
  (void)PollDiskGoneDialogNow();
  EXPECT_EQ(DiskGoneDialogProgress().value, 102 + 512);
  EXPECT_EQ(ItemText(DiskGoneDialogRef(), 16), "2 items");
  // Both parts full and the time past by more than 5 seconds: indeterminate.
  SetDiskGoneCount(4);
  // 18 seconds have now passed, 8 more than the 10 expected.
  driver.Advance(17);
  (void)PollDiskGoneDialogNow();
  EXPECT_TRUE(DiskGoneDialogProgress().indeterminate);
  SetDiskGoneExpectations(0, 0);
  EXPECT_TRUE(DiskGoneDialogProgress().indeterminate);
}

TEST_F(RunWindowsTest, TheDiskGoneWaitShowsTheDialogForSixtySecondsAtMost) {
  // A volume that stays, so that the wait can end only at its time limit.
  const std::string volume = sandbox_.AddFolderVolume("Stays");
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(volume.c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  // Static so that the lambdas, which capture nothing, can set it.
  static bool shown;
  shown = false;
  const DiskGoneDialog dialog{[] {
                                OpenDiskGoneDialog();
                                SetDiskGoneMessage(kDiskGoneWaitMessage);
                              },
                              [] {
                                shown = shown || (DiskGoneDialogRef() != nullptr &&
                                                  IsWindowVisible(GetDialogWindow(DiskGoneDialogRef())));
                                return PollDiskGoneDialog();
                              },
                              CloseDiskGoneDialog};
  // Each pause of the wait moves the virtual clock by half a second instead of sleeping.
  const DiskGoneClock clock{nullptr, [] { AdvanceEventLoopClock(0.5); }};
  const UInt32 start = TickCount();
  EXPECT_FALSE(WaitForDiskGone(info.volume, dialog, clock));
  EXPECT_TRUE(shown);
  EXPECT_GE(TickCount() - start, kDiskGoneTimeLimitTicks);
  // Sixty ticks are one second, the most the wait may run past its limit.
  EXPECT_LT(TickCount() - start, kDiskGoneTimeLimitTicks + 60);
  EXPECT_EQ(DiskGoneDialogRef(), nullptr);
}

}  // namespace

namespace {

// Open documents of these tests, by unique ID 1 to 4.
DocWinInfo* gDocs[4] = {};
std::vector<std::pair<UInt32, bool>> gStartButtons;

// IDs start at 1 and the array at 0; any other ID, 0 included, gives null.
DocWinInfo* FindDoc(UInt32 id) { return id >= 1 && id <= 4 ? gDocs[id - 1] : nullptr; }

class WaitingListTest : public RunWindowsTest {
 protected:
  void SetUp() override {
    RunWindowsTest::SetUp();
    for (UInt32 i = 0; i < 4; ++i) {
      gDocs[i] = NewDocWinInfoRecord();
      ASSERT_NE(gDocs[i], nullptr);
      gDocs[i]->uniqueID = i + 1;
      gDocs[i]->windowKind = kDocumentWindowKind;
      const std::string name = "Doc " + std::to_string(i + 1);
      gDocs[i]->docName.length = static_cast<UInt16>(name.size());
      for (size_t c = 0; c < name.size(); ++c) gDocs[i]->docName.unicode[c] = static_cast<UniChar>(name[c]);
    }
    gStartButtons.clear();
    RunControlHooks hooks{};
    hooks.findDocument = FindDoc;
    hooks.enableStartButton = [](UInt32 id, Boolean on) { gStartButtons.emplace_back(id, on != 0); };
    hooks.showWaitingList = ShowWaitingListWindow;
    InstallRunControlHooks(hooks);
    RunWindowServices services{};
    // Positions count from 1, as the unique IDs do, so here position n is document n.
    services.documentAt = [](SInt16 n) { return n >= 1 && n <= 4 ? gDocs[n - 1] : nullptr; };
    InstallRunWindowServices(services);
    // The window is created hidden; queueing the first document shows it through the
    // showWaitingList hook.
    CreateWaitingListWindow();
    ASSERT_NE(WaitingListWindow(), nullptr);
  }
  void TearDown() override {
    // The base closes the windows and removes the hooks first, since both can lead to the records
    // disposed below.
    RunWindowsTest::TearDown();
    for (DocWinInfo*& doc : gDocs) {
      DisposeDocWinInfoRecord(doc);
      doc = nullptr;
    }
  }
  // Reads the document IDs from the list cells themselves, top to bottom, so tests compare what
  // the window holds and not only the controller's list.
  static std::vector<UInt32> Rows() {
    std::vector<UInt32> ids;
    ListBounds bounds;
    GetListDataBounds(WaitingListList(), &bounds);
    for (SInt16 row = 0; row < bounds.bottom; ++row) {
      UInt32 id = 0;
      // LGetCell takes the buffer's size here and returns the length it read, so it is set anew
      // for each row.
      SInt16 length = sizeof id;
      LGetCell(&id, &length, Cell{row, 0}, WaitingListList());
      ids.push_back(id);
    }
    return ids;
  }
  // Setting the selection directly bypasses the click handling, so the buttons have to be updated
  // by hand.
  static void SelectOnly(SInt16 row) {
    ListBounds bounds;
    GetListDataBounds(WaitingListList(), &bounds);
    for (SInt16 r = 0; r < bounds.bottom; ++r) LSetSelect(r == row, Cell{r, 0}, WaitingListList());
    UpdateWaitingListButtons();
  }
  // True when controls 1 to 3 are all enabled; false when at least one is not.
  static bool ButtonsEnabled() {
    bool all = true;
    for (SInt32 n = 1; n <= 3; ++n) {
      const ControlID id{FourCC("WLst"), n};
      ControlRef button = nullptr;
      EXPECT_EQ(noErr, GetControlByID(WaitingListWindow(), &id, &button));
      all = all && IsControlEnabled(button);
    }
    return all;
  }
};

TEST_F(WaitingListTest, TheWindowShowsTheWaitingDocumentsInStartOrder) {
  EXPECT_FALSE(IsWindowVisible(WaitingListWindow()));
  // The window's reference value points at a record whose kind tells it apart from a document
  // window.
  const auto* record = static_cast<const DocWinInfo*>(GetWindowRefConPtr(WaitingListWindow()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->windowKind, kWaitingListWindowKind);
  QueueDocument(2, 7, 8);
  QueueDocument(1, 0, 0);
  QueueDocument(3, 0, 0);
  QueueDocument(2, 1, 1);  // already waiting: nothing changes
  EXPECT_TRUE(IsWindowVisible(WaitingListWindow()));
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 1, 3}));
  // gDocs[1] is document 2, which keeps the options of its first queueing, 7 and 8, and not the
  // later 1 and 1.
  EXPECT_EQ(gDocs[1]->queuedFlag, 1);
  EXPECT_EQ(gDocs[1]->queuedStartOption1, 7);
  EXPECT_EQ(gDocs[1]->queuedStartOption2, 8);
  // No row is selected, so there is nothing for the buttons to act on.
  EXPECT_FALSE(ButtonsEnabled());
  // The first turn takes the first row.
  WaitingDocument first{};
  ASSERT_TRUE(DequeueFirstDocument(&first));
  EXPECT_EQ(first.uniqueID, 2u);
  EXPECT_EQ(gDocs[1]->queuedFlag, 0);
  EXPECT_EQ(Rows(), (std::vector<UInt32>{1, 3}));
}

TEST_F(WaitingListTest, MoveUpAndDownStopAtTheEnds) {
  for (UInt32 id : {1u, 2u, 3u}) QueueDocument(id, 0, 0);
  SelectOnly(0);
  EXPECT_TRUE(ButtonsEnabled());
  MoveSelectedUp();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{1, 2, 3}));
  MoveSelectedDown();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 1, 3}));
  // LGetSelect searches from this cell on and writes the cell it finds back into it.
  Cell cell{0, 0};
  ASSERT_TRUE(LGetSelect(true, &cell, WaitingListList()));
  EXPECT_EQ(cell.v, 1);  // the selection moved with the document
  SelectOnly(2);
  MoveSelectedDown();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 1, 3}));
  MoveSelectedUp();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 3, 1}));
  EXPECT_EQ(WaitingList().back().uniqueID, 1u);  // the controller's order is the window's
}

TEST_F(WaitingListTest, RemovingTheSelectionReenablesTheirStartButtons) {
  for (UInt32 id : {1u, 2u, 3u}) QueueDocument(id, 4, 0);
  ListBounds bounds;
  GetListDataBounds(WaitingListList(), &bounds);
  LSetSelect(true, Cell{0, 0}, WaitingListList());
  // Rows 0 and 2 are not neighbours, so removing one must not make the other row's number wrong.
  LSetSelect(true, Cell{2, 0}, WaitingListList());
  // Drops what queueing may have logged, so that only the removal's calls are compared.
  gStartButtons.clear();
  RemoveSelectedDocuments();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2}));
  EXPECT_EQ(gStartButtons, (std::vector<std::pair<UInt32, bool>>{{1, true}, {3, true}}));
  EXPECT_EQ(gDocs[0]->queuedFlag, 0);
  EXPECT_EQ(gDocs[0]->queuedStartOption1, 0);
  EXPECT_FALSE(ButtonsEnabled());
  // The Delete key removes the selection; another key changes nothing.
  SelectOnly(0);
  WaitingListKeyDown(WaitingListWindow(), 'x', 0);
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2}));
  // 8 is the character code the Delete key sends.
  WaitingListKeyDown(WaitingListWindow(), 8, 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(CountQueuedDocuments(), 0);
}

TEST_F(WaitingListTest, ACommandClickPopsUpTheRowsFoldersAndADoubleClickBringsItForward) {
  static std::vector<UInt32> popped, opened;
  popped.clear();
  opened.clear();
  // Starts from the installed services, so documentAt from SetUp is kept.
  RunWindowServices services = RunWindowServicesRef();
  services.popUpFolderPath = [](DocWinInfo* doc, Point) { popped.push_back(doc->uniqueID); };
  services.openDocument = [](DocWinInfo* doc) { opened.push_back(doc->uniqueID); };
  InstallRunWindowServices(services);
  // Document 3 is in row 0 and document 1 in row 1, the row clicked below.
  for (UInt32 id : {3u, 1u}) QueueDocument(id, 0, 0);
  Rect second;
  ASSERT_TRUE(LRect(&second, Cell{1, 0}, WaitingListList()));
  const Point inSecond{static_cast<SInt16>(second.top + 10), static_cast<SInt16>(second.left + 40)};
  WaitingListContentClick(WaitingListWindow(), inSecond, cmdKey);
  EXPECT_EQ(popped, (std::vector<UInt32>{1}));
  Cell cell{0, 0};
  EXPECT_FALSE(LGetSelect(true, &cell, WaitingListList()));  // the selection stays as it was
  WaitingListContentClick(WaitingListWindow(), inSecond, 0);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_TRUE(opened.empty());
  WaitingListContentClick(WaitingListWindow(), inSecond, 0);  // the second click of a double-click
  EXPECT_EQ(opened, (std::vector<UInt32>{1}));
}

TEST_F(WaitingListTest, ClosingAWaitingDocumentAsksFirst) {
  EXPECT_TRUE(ConfirmDequeueOnClose(gDocs[0]));  // not waiting: closes without a word
  QueueDocument(1, 0, 0);
  UIDriver driver;
  std::string shown;
  driver.When("Waiting Document", [&shown](UIDriver& d) {
    shown = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed("Waiting Document")), 3);
    // Item 2 keeps the document open and waiting; item 1, used further down, takes it out of the
    // list and lets it close.
    EXPECT_EQ(noErr, d.ClickItem("Waiting Document", 2));
  });
  EXPECT_FALSE(ConfirmDequeueOnClose(gDocs[0]));
  EXPECT_NE(shown.find("Doc 1"), std::string::npos) << shown;
  EXPECT_EQ(DocumentIsQueued(1), 0);
  driver.When("Waiting Document", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Waiting Document", 1)); });
  gStartButtons.clear();
  EXPECT_TRUE(ConfirmDequeueOnClose(gDocs[0]));
  EXPECT_EQ(DocumentIsQueued(1), -1);
  EXPECT_EQ(gStartButtons, (std::vector<std::pair<UInt32, bool>>{{1, true}}));
}

TEST_F(WaitingListTest, TheQueueDialogListsOnlyDocumentsNotWaitingAndQueuesThoseLeft) {
  QueueDocument(2, 0, 0);
  UIDriver driver;
  std::vector<SInt32> listed;
  // The three answers run in this order on one dialog: take a row out, tick the option box,
  // accept. The cells hold positions counted from 0, so with document 2 waiting they are 0, 2 and
  // 3, and row 1 is Doc 3.
  driver.When("Queue Documents", [&listed](UIDriver& d) {
    ListHandle list = QueueDocumentsDialogList();
    ASSERT_NE(list, nullptr);
    ListBounds bounds;
    GetListDataBounds(list, &bounds);
    for (SInt16 row = 0; row < bounds.bottom; ++row) {
      SInt32 index = -1;
      SInt16 length = sizeof index;
      LGetCell(&index, &length, Cell{row, 0}, list);
      listed.push_back(index);
    }
    LSetSelect(true, Cell{1, 0}, list);  // Doc 3
    EXPECT_EQ(noErr, d.ClickItem("Queue Documents", 3));
  });
  driver.When("Queue Documents", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Queue Documents", 6)); });
  driver.When("Queue Documents", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Queue Documents", 1)); });
  gPrefsChanged = false;
  QueueDocumentsDialog();
  EXPECT_EQ(listed, (std::vector<SInt32>{0, 2, 3}));
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 1, 4}));
  EXPECT_EQ(gDocs[0]->queuedStartOption1, 1);  // the option box was ticked
  EXPECT_TRUE(gPrefsChanged);
  EXPECT_EQ(QueueDocumentsDialogList(), nullptr);

  // With every other document waiting, the list is empty and OK queues nothing.
  QueueDocument(3, 0, 0);
  driver.When("Queue Documents", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Queue Documents", 1)); });
  QueueDocumentsDialog();
  EXPECT_EQ(Rows(), (std::vector<UInt32>{2, 1, 4, 3}));
}

}  // namespace

namespace {

// Types text into a field of an open dialog as a Pascal string, so text may hold 255 characters at
// most.
void SetItemText(const char* window, DialogItemIndex item, const std::string& text) {
  DialogRef dialog = GetDialogFromWindow(UIDriver::FindWindowNamed(window));
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  Str255 p;
  p[0] = static_cast<UInt8>(text.size());
  std::memcpy(p + 1, text.data(), text.size());
  SetDialogItemText(handle, p);
}

std::string ItemTextOf(const char* window, DialogItemIndex item) {
  return GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed(window)), item);
}

class WakeupDialogTest : public RunWindowsTest {
 protected:
  DocWinInfo* doc_ = nullptr;
  void SetUp() override {
    RunWindowsTest::SetUp();
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
  }
  void TearDown() override {
    DisposeDocWinInfoRecord(doc_);
    RunWindowsTest::TearDown();
  }
};

TEST_F(WakeupDialogTest, ANewDocumentShowsBothSidesOffAndCancelKeepsTheRecords) {
  UIDriver driver;
  driver.When("Wake-on-LAN", [](UIDriver& d) {
    EXPECT_EQ(ItemTextOf("Wake-on-LAN", 5), "00:00:00:00:00:00");
    EXPECT_EQ(ItemTextOf("Wake-on-LAN", 8), "00:00:00:00:00:00");
    // The lookup fails because Option was not held when the dialog opened.
    EXPECT_EQ(errControlNotFound, d.ClickItem("Wake-on-LAN", 9));  // advanced only with Option
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 3));
    // Cancel throws away the change made by item 3 just before.
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 2));
  });
  EXPECT_FALSE(GetWakeupOptions(doc_));
  EXPECT_EQ(doc_->wakeupA.flags, 0);
  EXPECT_EQ(doc_->wakeupA.address, 0u);
}

TEST_F(WakeupDialogTest, OKStoresBothSidesWithTheirDefaults) {
  doc_->wakeupB.reserved = 0x1234;
  UIDriver driver;
  // Each click is one answer of the dialog's loop.
  driver.When("Wake-on-LAN", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 3)); });
  driver.When("Wake-on-LAN", [](UIDriver& d) {
    // Dashes and mixed case are accepted as well as colons.
    SetItemText("Wake-on-LAN", 5, "00-1A-2b-3c-4d-5e");
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 1));
  });
  EXPECT_TRUE(GetWakeupOptions(doc_));
  EXPECT_EQ(doc_->wakeupA.flags, kWakeupEnabled | kWakeupBroadcast | kWakeupDefaultPort);
  const UInt8 mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(0, std::memcmp(doc_->wakeupA.macAddr, mac, 6));
  // Side B was left off and still gets the broadcast address and default port on OK.
  EXPECT_EQ(doc_->wakeupB.flags, kWakeupBroadcast | kWakeupDefaultPort);
  EXPECT_EQ(doc_->wakeupB.address, kWakeupBroadcastAddress);
  EXPECT_EQ(doc_->wakeupB.port, kWakeupPort);
  EXPECT_EQ(doc_->wakeupB.reserved, 0x1234);  // written back as read
}

TEST_F(WakeupDialogTest, TheAdvancedSettingsWithOptionChooseTheAddressAndPort) {
  UIDriver driver;
  driver.Hold(optionKey);
  driver.When("Wake-on-LAN", [](UIDriver& d) {
    // Option counts only as the dialog opens, so the button stays usable after the key is
    // released.
    d.Release();
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 9));
  });
  // The settings dialog runs inside the first one, so the outer dialog needs its own OK
  // afterwards.
  driver.When("Wake-on-LAN Settings", [](UIDriver& d) {
    EXPECT_EQ(ItemTextOf("Wake-on-LAN Settings", 4), "255.255.255.255");
    EXPECT_EQ(ItemTextOf("Wake-on-LAN Settings", 6), "60000");
    // Clicks on items 9 and 11 clear the broadcast and default port flags, so that the typed
    // address and port are the ones stored.
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN Settings", 9));
  });
  driver.When("Wake-on-LAN Settings", [](UIDriver& d) {
    SetItemText("Wake-on-LAN Settings", 4, "10.0.0.7");
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN Settings", 11));
  });
  driver.When("Wake-on-LAN Settings", [](UIDriver& d) {
    SetItemText("Wake-on-LAN Settings", 6, "70009");  // the low 16 bits are kept
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN Settings", 1));
  });
  driver.When("Wake-on-LAN", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 1)); });
  EXPECT_TRUE(GetWakeupOptions(doc_));
  EXPECT_EQ(doc_->wakeupA.flags, 0);
  EXPECT_EQ(doc_->wakeupA.address, 0x0A000007u);
  // 70009 less 65536 is 4473.
  EXPECT_EQ(doc_->wakeupA.port, static_cast<UInt16>(70009));
}

TEST_F(WakeupDialogTest, TheTestButtonSendsTheMagicPacketAtOnce) {
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // No port is set, so bind picks a free one, and getsockname then reads it into at.
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at));
  socklen_t length = sizeof at;
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length));
  doc_->wakeupB = WakeupInfo{kWakeupEnabled, 0, {}, ntohs(at.sin_port), 0x7F000001};
  UIDriver driver;
  driver.When("Wake-on-LAN", [](UIDriver& d) {
    SetItemText("Wake-on-LAN", 8, "0:1:2:3:4:5");
    EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 16));
  });
  driver.When("Wake-on-LAN", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Wake-on-LAN", 2)); });
  EXPECT_FALSE(GetWakeupOptions(doc_));
  UInt8 packet[200];
  // A packet that does not come within 2 seconds fails the test here; recv would block.
  pollfd ready{listener, POLLIN, 0};
  ASSERT_EQ(1, poll(&ready, 1, 2000));
  // Six leading bytes and 16 copies of the six-byte address make 102; the compare below checks the
  // last copy, at offset 96.
  EXPECT_EQ(recv(listener, packet, sizeof packet, 0), 102);
  const UInt8 mac[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(0, std::memcmp(packet + 6 + 15 * 6, mac, 6));
  close(listener);
  EXPECT_EQ(doc_->wakeupB.macAddr[5], 0);  // Cancel: the record stays
}

}  // namespace
