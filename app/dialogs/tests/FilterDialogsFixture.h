// The filter dialogs on the headless toolkit: their resources and window
// definitions, the virtual clock and a new document, for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "DataBrowser.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "FilterDialogUtils.h"
#include "FilterLists.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

struct FilterDialogsTest : ::testing::Test {
  // Reads a whole file into a string. A file that can't be opened gives an empty string and no
  // error of its own.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void SetUp() override {
    // Time stands still unless a test moves it with Advance, so delays and idles come out the same
    // on each run.
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_FILTER_TEST_RSRC));
    std::string message;
    const std::string dir = TALVANE_FILTER_NIBS;
    // The definitions are added after the clearing above, and each file must parse; the parser's
    // message is shown if one does not.
    ASSERT_EQ(noErr, AddToolkitDefinitions("SyncRsrc", ReadFile(dir + "/SyncRsrcFilters.nib"), &message))
        << message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("FileType", ReadFile(dir + "/FileType.nib"), &message)) << message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("", ReadFile(dir + "/FolderFilter.dlg"), &message)) << message;
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
    SetStoredSettingDefaults(doc_, 3'800'000'000ull);
  }
  void TearDown() override {
    // Windows a failed test left open are closed first, while the document they may show still
    // exists.
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    // The record holds the handles, so they are released before the record itself.
    DisposeDocHandles(doc_);
    DisposeDocWinInfoRecord(doc_);
    UseRealClock();
  }

  // Type and creator default to 0 for name rules; type rules pass an empty pattern instead.
  static FilterRule Rule(const char* pattern, SInt32 kind, OSType type = 0, OSType creator = 0) {
    FilterRule r{};
    UTF8ToUni(pattern, &r.Pattern);
    r.Kind = kind;
    r.FileType = type;
    r.FileCreator = creator;
    return r;
  }
  // Without rules the result is null, not an empty handle. Whoever stores the list in doc_ leaves
  // it to the teardown to release.
  static Handle RuleList(std::initializer_list<FilterRule> rules) {
    Handle h = nullptr;
    for (const FilterRule& r : rules) EXPECT_TRUE(AppendFilterRule(&h, r));
    return h;
  }
  // A snapshot for comparing later. Handles inside the records are compared as addresses, not by
  // what they lead to.
  static std::string Bytes(Handle h) {
    return h ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
  }
  // Gives null when no window of that name is open, so it is of use inside a handler only.
  static ControlRef Control(const std::string& window, OSType sig, SInt32 id) {
    WindowRef w = UIDriver::FindWindowNamed(window);
    ControlID cid{sig, id};
    ControlRef c = nullptr;
    if (w) (void)GetControlByID(w, &cid, &c);
    return c;
  }

  DocWinInfo* doc_ = nullptr;
};
