// The hidden Control-key switches show their state, change the engine's
// global and the preferences byte only on OK with a changed box, and mark
// the preferences for saving.
#include <string>

#include "AppFixture.h"
#include "EngineGlobals.h"
#include "SingleCheck.h"

namespace {

struct ControlKeys : AppTest {
  UInt8 savedSpaceCheck = gSkipSpaceCheck;
  Boolean savedSkip = gSkipFolderIteratorError;

  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    UInt32 now = 0;
    GetDateTime(&now);
    InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
    gPrefsChanged = false;
  }
  void TearDown() override {
    gSkipSpaceCheck = savedSpaceCheck;
    gSkipFolderIteratorError = savedSkip;
    SaveAndClosePrefs();
    AppTest::TearDown();
  }
  // Presses Control-`key` while the driver answers the alert: ticks the box
  // when `tick`, then OK or Cancel. The box's state when the alert opened.
  bool Press(char key, bool tick, bool ok) {
    bool shown = false;
    UIDriver driver;
    driver.When("SingleCheck", [&](UIDriver& d) {
      ControlRef box = nullptr;
      const ControlID id{kSingleCheckSignature, 4};
      (void)GetControlByID(UIDriver::FindWindowNamed("SingleCheck"), &id, &box);
      shown = GetControl32BitValue(box) != 0;
      if (tick) {
        EXPECT_EQ(noErr, d.Click("SingleCheck", id));
      }
      EXPECT_EQ(noErr, d.Click("SingleCheck", ControlID{kSingleCheckSignature, ok ? 1 : 2}));
    });
    DoCommandKey(char(key - 0x40), UInt16(controlKey), false);  // the key's control code
    EXPECT_FALSE(driver.HasPendingActions());
    return shown;
  }
};

TEST_F(ControlKeys, SkipFolderErrorsChangesOnOKAndLogsEitherWay) {
  gSkipFolderIteratorError = false;
  EXPECT_FALSE(Press('F', true, true));
  EXPECT_TRUE(gSkipFolderIteratorError);
  EXPECT_EQ(1, GetPrefsRecord()->pSkipFolderIteratorError);
  EXPECT_TRUE(gPrefsChanged);
  EXPECT_NE(std::string::npos, LogText().find("'gSkipFolderIteratorError' was changed, is now = 1."));
  gPrefsChanged = false;
  EXPECT_TRUE(Press('F', true, false));  // Cancel
  EXPECT_TRUE(gSkipFolderIteratorError);
  EXPECT_FALSE(gPrefsChanged);
  EXPECT_NE(std::string::npos, LogText().find("'gSkipFolderIteratorError' is now = 1."));
}

TEST_F(ControlKeys, TheSpaceCheckBoxShowsTheSkipByteAsItIs) {
  gSkipSpaceCheck = 1;
  EXPECT_TRUE(Press('K', true, true));  // on: no check
  EXPECT_EQ(0, gSkipSpaceCheck);
  EXPECT_EQ(0, GetPrefsRecord()->pSkipDestSpaceCheck);
  EXPECT_FALSE(Press('K', false, true));  // OK without a change changes nothing
  EXPECT_EQ(0, gSkipSpaceCheck);
}

TEST_F(ControlKeys, TheHelperDaemonBoxIsTheStoredByteInverted) {
  GetPrefsRecord()->pNoHelperDaemon = 0;
  EXPECT_TRUE(Press('H', true, true));
  EXPECT_EQ(1, GetPrefsRecord()->pNoHelperDaemon);
}

TEST_F(ControlKeys, TheWarningSwitchKeepsTheOtherWarningBits) {
  GetPrefsRecord()->pDontShowWarnings = 0x3;
  EXPECT_FALSE(Press('Q', true, true));
  EXPECT_EQ(0x13u, GetPrefsRecord()->pDontShowWarnings);
}

TEST_F(ControlKeys, OtherKeysDoNothing) {
  DoCommandKey('z', UInt16(controlKey), false);
  EXPECT_FALSE(gPrefsChanged);
  EXPECT_EQ(nullptr, UIDriver::FindWindowNamed("SingleCheck"));
}

}  // namespace
