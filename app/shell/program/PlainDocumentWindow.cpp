// The program's plain document window.
#include "PlainDocumentWindow.h"

#include "CFString.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "WindowsM.h"

namespace {

// Where new document windows open, each a little lower than the last.
SInt16 gNextWindowTop = 60;

WindowRef OpenPlainMainWindow(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum forkRef) {
  const Rect bounds{gNextWindowTop, 40, SInt16(gNextWindowTop + 200), 480};
  gNextWindowTop = gNextWindowTop >= 400 ? 60 : SInt16(gNextWindowTop + 22);
  WindowRef window = nullptr;
  if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window) != noErr) return nullptr;
  DocWinInfo* doc = NewDocWinInfo(window);
  if (doc == nullptr) {
    DisposeWindow(window);
    return nullptr;
  }
  doc->recordSignature = FourCC("Main");
  doc->windowKind = kDocumentWindowKind;
  doc->docWindow = window;
  doc->docName = *name;
  doc->docVRefNum = vRefNum;
  doc->docDirID = dirID;
  doc->dataForkRef = forkRef;
  MakeDocumentUniqueID(doc);
  // The title is the document's name; the registry sorts by it.
  CFStringRef title = nullptr;
  (void)UniStrToCFString(name, &title);
  if (title != nullptr) {
    (void)SetWindowTitleWithCFString(window, title);
    CFRelease(title);
  }
  RegisterDocumentWindow(doc);
  return window;
}

void ClosePlainMainWindow(WindowRef window) {
  DocWinInfo* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
  if (doc == nullptr) return;
  UnregisterDocumentWindow(doc);
  CloseAppFile(doc->dataForkRef);
  doc->dataForkRef = 0;
  DisposeDocHandles(doc);
  DisposeDocWinInfoWindow(window);
}

void PressPlainStart(DocWinInfo* doc) {
  if (RunController().startRun) RunController().startRun(doc);
}

// The File menu's Close (item 5) closes the front window; the document
// commands that need the full document window are not here.
void PlainFileMenu(MenuItemIndex item) {
  if (item == 5 && FrontWindow() != nullptr) (void)DoCloseWindow(FrontWindow());
}

}  // namespace

DocumentWindowsUI PlainDocumentWindowsUI() {
  DocumentWindowsUI ui{};
  ui.documentWindow.close = ClosePlainMainWindow;
  ui.openMainWindow = OpenPlainMainWindow;
  ui.doStartButton = PressPlainStart;
  ui.doFileMenu = PlainFileMenu;
  return ui;
}
