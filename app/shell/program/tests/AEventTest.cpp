// The Apple-event handlers queue deferred work, answered at once; the
// heartbeat carries out one entry a second, in order.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ProgramSupport.h"

namespace {

// Test doubles of the parts the dispatcher reaches.
std::vector<std::string> gCalls;

struct AEventTest : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    gCalls.clear();
    InstallAppleEventHandlers();
    DocumentWindowsUI windows{};
    windows.newDocument = [](UInt16 kind) { gCalls.push_back("new " + std::to_string(kind)); };
    InstallDocumentWindowsUI(windows);
    CompanionUI companion{};
    companion.readWendralConfig = [](SInt16 how) { gCalls.push_back("config " + std::to_string(how)); };
    companion.updateNextStartTimes = []() { gCalls.push_back("next times"); };
    InstallCompanionUI(companion);
  }
  void TearDown() override {
    for (AEEventID id : {kAEOpenApplication, kAEOpenDocuments, kAEPrintDocuments, kAEQuitApplication,
                         kAEStartDocuments, kAEAutoStart, kAEPeriodicStart, kAEReconfigure})
      (void)AERemoveEventHandler(kCoreEventClass, id, nullptr, false);
    AppTest::TearDown();
  }
  // A file in the sandbox and its FSSpec.
  FSSpec File(const std::string& name) {
    const std::string path = sandbox.Root() + "/" + name;
    std::ofstream(path) << "x";
    FSSpec spec{};
    EXPECT_EQ(noErr, FSSpecFromHostPath(path, &spec));
    return spec;
  }
  // Sends 'aevt'/id to this process; the handler's answer.
  static OSErr Send(AEEventID id, const std::vector<FSSpec>& files, const SInt32* noStart = nullptr,
                    AEKeyword extraKey = 0, const FSSpec* extraSpec = nullptr) {
    AppleEvent event, reply;
    AEInitializeDesc(&reply);
    EXPECT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, id, nullptr, kAutoGenerateReturnID, 0, &event));
    if (!files.empty()) {
      AEDescList list;
      EXPECT_EQ(noErr, AECreateList(nullptr, 0, false, &list));
      for (const FSSpec& f : files) {
        UInt8 wire[kFSSpecWireSize];
        PackFSSpec(f, wire);
        EXPECT_EQ(noErr, AEPutPtr(&list, 0, typeFSS, wire, kFSSpecWireSize));
      }
      EXPECT_EQ(noErr, AEPutParamDesc(&event, keyDirectObject, &list));
      AEDisposeDesc(&list);
    }
    if (noStart != nullptr) {
      EXPECT_EQ(noErr, AEPutParamPtr(&event, keyNoStart, typeSInt32, noStart, 4));
    }
    if (extraSpec != nullptr) {
      UInt8 wire[kFSSpecWireSize];
      PackFSSpec(*extraSpec, wire);
      EXPECT_EQ(noErr, AEPutParamPtr(&event, extraKey, typeFSS, wire, kFSSpecWireSize));
    }
    const OSErr err = AEDispatchAppleEvent(&event, &reply);
    AEDisposeDesc(&reply);
    AEDisposeDesc(&event);
    return err;
  }
  static std::vector<SInt16> QueuedKinds() {
    std::vector<SInt16> kinds;
    for (DeferredEvent e = GetNextQueuedEvent(); e.kind != kNoQueuedEvent; e = GetNextQueuedEvent())
      kinds.push_back(e.kind);
    return kinds;
  }
};

TEST_F(AEventTest, PrintDocumentsIsRefusedAndQueuesNothing) {
  EXPECT_EQ(errAEEventNotHandled, Send(kAEPrintDocuments, {}));
  EXPECT_EQ(0u, CountQueuedEvents());
}

TEST_F(AEventTest, AnUnreadParameterIsAnsweredAsNotHandled) {
  AppleEvent event;
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID, 0, &event));
  const SInt32 stray = 5;
  ASSERT_EQ(noErr, AEPutParamPtr(&event, FourCC("xtra"), typeSInt32, &stray, 4));
  EXPECT_EQ(errAEEventNotHandled, AEDispatchAppleEvent(&event, nullptr));
  AEDisposeDesc(&event);
  EXPECT_EQ(0u, CountQueuedEvents());
}

TEST_F(AEventTest, OpenDocumentsQueuesOneEntryPerFileOpeningOrNeverStarting) {
  const FSSpec a = File("a.doc"), b = File("b.doc");
  const SInt32 zero = 0, one = 1;
  EXPECT_EQ(noErr, Send(kAEOpenDocuments, {a, b}));
  EXPECT_EQ(noErr, Send(kAEOpenDocuments, {a}, &zero));
  EXPECT_EQ(noErr, Send(kAEOpenDocuments, {b}, &one));
  EXPECT_TRUE(gOdocArrivedFlag);
  EXPECT_EQ((std::vector<SInt16>{kOpenDocEvent, kOpenDocEvent, kOpenDocEvent, kOpenNoStartEvent}), QueuedKinds());
}

TEST_F(AEventTest, TwoAutoStartsOfOneFileQueueOnceButTwoStartsBothRun) {
  const FSSpec doc = File("auto.doc");
  EXPECT_EQ(noErr, Send(kAEAutoStart, {}, nullptr, keyStartDocument, &doc));
  EXPECT_EQ(noErr, Send(kAEPeriodicStart, {}, nullptr, keyStartDocument, &doc));
  EXPECT_EQ(noErr, Send(kAEStartDocuments, {doc}));
  EXPECT_EQ(noErr, Send(kAEStartDocuments, {doc}));
  EXPECT_EQ((std::vector<SInt16>{kTimedStartByFileEvent, kOpenAndStartEvent, kOpenAndStartEvent}), QueuedKinds());
}

TEST_F(AEventTest, AnAutoStartWithoutDocumentOrIDIsAnsweredWithTheMissingDocumentsError) {
  EXPECT_EQ(errAEDescNotFound, Send(kAEAutoStart, {}));
  EXPECT_EQ(0u, CountQueuedEvents());
}

TEST_F(AEventTest, EntriesAreCarriedOutOneASecondAndWaitWhileASettingsDialogIsUp) {
  EXPECT_EQ(noErr, Send(kAEReconfigure, {}));
  EXPECT_EQ(noErr, Send(kAEOpenApplication, {}));
  gBusyFlags = kSettingsDialogBusy;
  ProcessQueuedEvents();
  EXPECT_TRUE(gCalls.empty());
  gBusyFlags = 0;
  ProcessQueuedEvents();
  EXPECT_EQ((std::vector<std::string>{"config 1", "next times"}), gCalls);
  ProcessQueuedEvents();
  EXPECT_EQ((std::vector<std::string>{"config 1", "next times", "new 2"}), gCalls);
}

TEST_F(AEventTest, OpenApplicationAfterAnOpenDocumentsMakesNoUntitledWindowEvenWhenTheOpenFailed) {
  const FSSpec gone = File("gone.doc");
  EXPECT_EQ(noErr, Send(kAEOpenDocuments, {gone}));
  EXPECT_EQ(noErr, Send(kAEOpenApplication, {}));
  std::remove((sandbox.Root() + "/gone.doc").c_str());
  ProcessQueuedEvents();
  ProcessQueuedEvents();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(0, CountDocumentWindows());
}

TEST_F(AEventTest, QuitAsksForAQuitThroughTheLoopNotAtOnce) {
  EXPECT_EQ(noErr, Send(kAEQuitApplication, {}));
  EXPECT_FALSE(QuitPending);
  ProcessQueuedEvents();
  EXPECT_TRUE(QuitPending);
  EXPECT_FALSE(quittingTime);
}

TEST_F(AEventTest, TheHeartbeatCarriesOutTheFirstEntryAboutThreeSecondsAfterTheLoopStarts) {
  EXPECT_EQ(noErr, Send(kAEOpenApplication, {}));
  ASSERT_EQ(noErr, SetupPeriodicTasks());
  AdvanceEventLoopClock(2.85);
  EXPECT_TRUE(gCalls.empty());
  AdvanceEventLoopClock(0.1);
  EXPECT_EQ(std::vector<std::string>{"new 2"}, gCalls);
}

}  // namespace

namespace {

TEST(FSSpecWire, AShortOrOverlongSpecIsCutToWhatCame) {
  FSSpec spec{3, 77, {5, 'a', 'b', 'c', 'd', 'e'}};
  UInt8 wire[kFSSpecWireSize];
  PackFSSpec(spec, wire);
  FSSpec back;
  UnpackFSSpec(wire, kFSSpecWireSize, &back);
  EXPECT_EQ(3, back.vRefNum);
  EXPECT_EQ(77, back.parID);
  EXPECT_EQ(0, std::memcmp(spec.name, back.name, 6));
  UnpackFSSpec(wire, 9, &back);  // the name's length says 5, 3 bytes came
  EXPECT_EQ(2, back.name[0]);
  UnpackFSSpec(wire, 4, &back);  // not even the folder
  EXPECT_EQ(0, back.vRefNum);
  EXPECT_EQ(0, back.parID);
  EXPECT_EQ(0, back.name[0]);
}

}  // namespace
