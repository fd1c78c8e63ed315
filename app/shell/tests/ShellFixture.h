// A clean toolkit, the virtual clock, the test resources and the shell's
// hooks installed, as the application has them, for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "DateTimeUtils.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "ShellAppHooks.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

// Gives each shell test the same starting state and undoes it afterwards: virtual clock, empty
// event loop, no windows, test resources, no saved positions and one screen. That state is global
// to the process, so a derived fixture calls SetUp here before its own work and TearDown here
// after it.
struct ShellTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_SHELL_TEST_RSRC));
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    gPrefsChanged = false;
    SetWindowPositionsFromPrefs(nullptr);
    UInt8 empty[1] = {0};
    ParamText(empty, empty, empty, empty);
    // Top, left, bottom, right: a screen 1440 wide and 900 high, whose horizontal centre is 720.
    SetScreenRects({Rect{0, 0, 900, 1440}});
    InstallShellAppHooks();
  }
  void TearDown() override {
    InstallAppHooks(AppHooks{});
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }
  static void P(const char* s, Str255 out) {
    size_t n = std::strlen(s);
    // The first byte of a Pascal string is its length, so s may have at most 255 characters.
    out[0] = UInt8(n);
    std::memcpy(out + 1, s, n);
  }
  static std::string S(ConstStr255Param p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
};
