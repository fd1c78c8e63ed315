// The application's parts in a fresh sandbox root: a clean toolkit and event
// loop, the program's resource file, no part plugged in, empty menus,
// registry and deferred queue, and the memory ring of the diagnostic log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AEvent.h"
#include "AppInterfaces.h"
#include "AppMenus.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "EngineRunController.h"
#include "KPPrefsCore.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "ShellAppHooks.h"
#include "TalvaneMain.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowsM.h"

// The whole file at `path` (empty when it cannot be read).
inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct AppTest : ::testing::Test {
  SandboxRoot sandbox;

  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_APP_RSRC));
    InitStandardModalFilter();
    ResetAll();
    InitDocumentGlobals();
    StopDebugLog();
    SetDebugBaseFolder(nullptr);  // the diagnostics folder of this sandbox's Desktop
    gLogSinkRequest = kLogMemoryRing;
    gLoggingFlags = 0;
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  }
  void TearDown() override {
    // The windows made here carry a record of their own.
    for (WindowRef w : GetWindowList())
      for (WindowRef made : made_)
        if (w == made) DisposeDocWinInfoWindow(w);
    made_.clear();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ResetAll();
    InstallAppHooks(AppHooks{});
    StopDebugLog();
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }
  static void ResetAll() {
    ResetAppInterfaces();
    ResetMenuBar();
    ResetDeferredEvents();
    ResetTalvaneMainForTesting();
    ResetSystemVersionCache();
    ResetEngineRunController();
  }

  // The facts the start-up would have read (Gestalt's system).
  static void UseGestaltSystem() { CheckSystemFeatures(); }

  // A visible window whose record has `kind` (and, for kind 1, the title).
  WindowRef MakeWindow(SInt32 kind, const std::string& title = "") {
    const Rect bounds{100, 100, 300, 400};
    WindowRef w = nullptr;
    EXPECT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &w));
    DocWinInfo* doc = NewDocWinInfo(w);
    doc->windowKind = kind;
    doc->docWindow = w;
    if (kind == kDocumentWindowKind) doc->recordSignature = FourCC("Main");
    if (!title.empty()) {
      CFStringRef t = CFStringCreateWithCString(nullptr, title.c_str(), kCFStringEncodingUTF8);
      (void)SetWindowTitleWithCFString(w, t);
      CFRelease(t);
    }
    ShowWindow(w);
    SelectWindow(w);
    made_.push_back(w);
    return w;
  }
  std::vector<WindowRef> made_;
  static DocWinInfo* Record(WindowRef w) { return static_cast<DocWinInfo*>(GetWindowRefConPtr(w)); }

  // The diagnostic ring's text.
  static std::string LogText() {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    DumpDebugLog(0, 2000, f);
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    return text;
  }

  // The texts of the Window menu's items after its own.
  static std::vector<std::string> WindowMenuDocuments() {
    std::vector<std::string> out;
    MenuRef menu = GetMenuHandle(kWindowMenuID);
    for (MenuItemIndex i = MenuItemIndex(WindowMenuFixedCount() + 1); i <= CountMenuItems(menu); ++i)
      out.push_back(GetMenuItemTextUTF8(menu, i));
    return out;
  }
};
