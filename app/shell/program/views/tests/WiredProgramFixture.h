// The program wired as its start-up wires it, in a sandbox root: two sample
// folders on a volume "Data", a documents folder, the run controller, the run
// views and dialogs with the given document windows, the menu bar and the
// preferences. Tests derive from it and add their own tables.
#pragma once

#include <filesystem>
#include <string>

#include "AppFixture.h"
#include "AppMenus.h"
#include "FileBasics.h"
#include "KPPrefsCore.h"
#include "RunViewsAndDialogs.h"
#include "StatusWindow.h"
#include "TalvaneMain.h"
#include "VolumeID.h"

struct WiredProgramFixture : AppTest {
  std::string a, b, documents = sandbox.Home() + "/Documents";

  // Folders `nameA` and `nameB` on "Data"; the document windows `windows`;
  // `addHooks` adds the test's entries to the hook table.
  void WireProgram(const std::string& nameA, const std::string& nameB, DocumentWindowsUI windows,
                   void (*addHooks)(AppHooks*)) {
    UseRealClock();
    UseGestaltSystem();
    const std::string volume = sandbox.AddFolderVolume("Data");
    a = volume + "/" + nameA;
    b = volume + "/" + nameB;
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::filesystem::create_directories(documents);
    // The recent list gives the documents' volume an ID when it has none; one
    // given within the second the sample volume got its own would be the same.
    FSSpec home;
    ASSERT_EQ(noErr, FSSpecFromHostPath(documents, &home));
    (void)MakeUniqueVolumeID(home.vRefNum);
    // As the program's start-up does it: the tables, then the preferences.
    InstallRunControllerUI(EngineRunControllerUI(nullptr));
    InstallRunViewsAndDialogs(windows);
    AppHooks hooks = GetAppHooks();
    addHooks(&hooks);
    InstallAppHooks(hooks);
    ASSERT_TRUE(SetUpMenuBar());
    UInt32 now = 0;
    GetDateTime(&now);
    InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
    DocumentWindows().initStatus();
  }
};
