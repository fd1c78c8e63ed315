// The tables of the parts that plug into the application.
#include "AppInterfaces.h"

namespace {

DocumentWindowsUI gDocumentWindowsUI{};
SettingsDialogsUI gSettingsDialogsUI{};
RunControllerUI gRunControllerUI{};
CompanionUI gCompanionUI{};
RootHelperLinkUI gRootHelperLinkUI{};
RunViewsUI gRunViewsUI{};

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
  gCompanionUI = {};
  gRootHelperLinkUI = {};
}
