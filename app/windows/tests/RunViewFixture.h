// A clean toolkit on the virtual clock with the run views' resources, the
// default preferences, and a sync log in a sandbox folder, for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "CarbonEvents.h"
#include "EngineGlobals.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "StatusWindow.h"
#include "ToolkitDefinitions.h"
#include "Utility.h"
#include "WindowPositions.h"

// Puts the toolkit into a known state around each test. SetUp sets the clock, resources,
// preferences and screen, then points gLogFolder at a Logs folder in the sandbox; TearDown
// disposes the windows, log and preferences before it closes the resource file. A test that needs
// the log calls OpenSyncLog once SetUp has run, because the log is opened in gLogFolder, and reads
// it back with SyncLogText. A derived fixture with its own TearDown has to call this one too.
struct RunViewTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_WINDOWS_TEST_RSRC));
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    gThousandsSeparator = ',';
    gDecimalSeparator = '.';
    Str255 word;
    P("Zero KB", word);
    CopyStr31(word, gZeroSizeText);
    P("bytes", word);
    CopyStr31(word, gBytesWord);
    P("KB", word);
    CopyStr31(word, gKilobytesWord);
    P("MB", word);
    CopyStr31(word, gMegabytesWord);
    ASSERT_EQ(InitDefaultPrefs(PrefsAppInfo{}, 0), noErr);
    folder_ = sandbox_.Root() + "/Logs";
    mkdir(folder_.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr),
              noErr);
    // The log folder is known by volume and node ID, not by path, so the path has to go through an
    // FSRef and its catalog info first.
    gLogFolder = {info.volume, SInt32(info.nodeID)};
  }
  void TearDown() override {
    DisposeAllLogWindowsForTesting();
    DisposeStatusWindowForTesting();
    CloseLogFile(&gLogFile);
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // Opens the sync log for writing as the main log window does.
  void OpenSyncLog() {
    UInt32 limit = 1000;
    Str255 name;
    P("Sync Log", name);
    ASSERT_EQ(OpenLogFileForWrite(name, false, &limit), noErr);
  }
  // The sync log's lines as UTF-8 (ASCII in these tests).
  std::string SyncLogText() {
    std::ifstream in(folder_ + "/Sync Log", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    // Each unit is two bytes with the high byte first: 00 41 gives 'A' and 00 0D a newline. An odd
    // last byte is left out, since i + 1 must stay in range.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      UInt16 u = UInt16((UInt8(bytes[i]) << 8) | UInt8(bytes[i + 1]));
      text += u == 0x0D ? '\n' : u < 0x80 ? char(u) : '?';
    }
    return text;
  }

  // Writes a Pascal string: byte 0 holds the length and no zero follows the text. The length must
  // fit one byte, so s may have 255 characters at most.
  static void P(const char* s, Str255 out) {
    size_t n = std::strlen(s);
    out[0] = UInt8(n);
    std::memcpy(out + 1, s, n);
  }
  static HFSUniStr255 U(const char* s) {
    HFSUniStr255 u{};
    UTF8ToUniStr(s, &u);
    return u;
  }
  static std::string Utf8(const HFSUniStr255& u) {
    std::string out;
    for (UInt16 i = 0; i < u.length; ++i) out += u.unicode[i] < 0x80 ? char(u.unicode[i]) : '?';
    return out;
  }

  SandboxRoot sandbox_;
  std::string folder_;
};
