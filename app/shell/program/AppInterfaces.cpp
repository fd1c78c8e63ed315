// The tables of the parts that plug into the application.
#include "AppInterfaces.h"

namespace {

// Keeps one table of function pointers for each part that plugs into the application. An install
// call copies the caller's table over the one held here, and the accessors return references to
// these same objects, so a later install or reset shows through a reference taken earlier. The
// tables start zeroed, which is why a pointer has to be tested before it is called.
DocumentWindowsUI gDocumentWindowsUI{};
SettingsDialogsUI gSettingsDialogsUI{};
RunControllerUI gRunControllerUI{};
CompanionUI gCompanionUI{};
RootHelperLinkUI gRootHelperLinkUI{};
RunViewsUI gRunViewsUI{};
// One slot, not a list: setting another adder replaces the first.
void (*gProgramHookAdder)(AppHooks* hooks) = nullptr;

}  // namespace

void InstallDocumentWindowsUI(const DocumentWindowsUI& ui) { gDocumentWindowsUI = ui; }
void InstallSettingsDialogsUI(const SettingsDialogsUI& ui) { gSettingsDialogsUI = ui; }
void InstallRunControllerUI(const RunControllerUI& ui) { gRunControllerUI = ui; }
void InstallCompanionUI(const CompanionUI& ui) { gCompanionUI = ui; }
void InstallRootHelperLinkUI(const RootHelperLinkUI& ui) { gRootHelperLinkUI = ui; }

const DocumentWindowsUI& DocumentWindows() { return gDocumentWindowsUI; }
const SettingsDialogsUI& SettingsDialogs() { return gSettingsDialogsUI; }
const RunControllerUI& RunController() { return gRunControllerUI; }
const CompanionUI& Companion() { return gCompanionUI; }
const RootHelperLinkUI& RootHelperLink() { return gRootHelperLinkUI; }
void InstallRunViewsUI(const RunViewsUI& ui) { gRunViewsUI = ui; }
const RunViewsUI& RunViews() { return gRunViewsUI; }
void SetProgramHookAdder(void (*add)(AppHooks* hooks)) { gProgramHookAdder = add; }
void AddProgramHooks(AppHooks* hooks) {
  if (gProgramHookAdder != nullptr) gProgramHookAdder(hooks);
}

// A non-null result means only that the kind has a table. Its functions may all be unset, so each
// pointer still needs its own test. The result points at the live table.
const WindowKindHandlers* HandlersForKind(SInt32 windowKind) {
  switch (windowKind) {
    case kDocumentWindowKind: return &gDocumentWindowsUI.documentWindow;
    case kWaitingListWindowKind: return &gRunControllerUI.waitingListWindow;
    case kScheduleListWindowKind: return &gCompanionUI.scheduleListWindow;
    case kScanProgressWindowKind: return &gDocumentWindowsUI.scanWindow;
    case kLogWindowKind: return &gDocumentWindowsUI.logWindow;
    default: return nullptr;
  }
}

void ResetAppInterfaces() {
  gDocumentWindowsUI = {};
  gSettingsDialogsUI = {};
  gRunControllerUI = {};
  gRunViewsUI = {};
  gProgramHookAdder = nullptr;
  gCompanionUI = {};
  gRootHelperLinkUI = {};
}
