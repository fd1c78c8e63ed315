// Opening and starting documents.
#include "FileM.h"

#include "AEvent.h"
#include "AppInterfaces.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocUpkeep.h"
#include "DocWindows.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "ListedDocsOpen.h"
#include "WindowsM.h"

namespace {

Boolean OptionKeyDown() { return (GetCurrentKeyModifiers() & optionKey) != 0; }

// Does nothing when no document-window part has installed a Start.
void PressStart(DocWinInfo* doc) {
  if (DocumentWindows().doStartButton) DocumentWindows().doStartButton(doc);
}

void SelectAndShow(WindowRef window) {
  ShowWindow(window);
  SelectWindow(window);
  (void)SetCurrentDocument(window);
}

// A start while another is prepared or a run is under way waits in line.
bool MustWait() {
  // An entry missing from either table counts as nothing going on. The run controller is not idle
  // while documents merely wait, so a new start lines up behind them.
  const bool preparing = DocumentWindows().startInProgress && DocumentWindows().startInProgress();
  const bool busy = RunController().isCopyIdle && !RunController().isCopyIdle();
  return preparing || busy;
}

void QueueForStart(DocWinInfo* doc) {
  if (RunController().queueDocument) RunController().queueDocument(doc, 0, 1);
}

}  // namespace

WindowRef FindOpenDocumentWindow(const HFSUniStr255* nameIn, SInt16 vRefNumIn, SInt32 dirIDIn) {
  // Volume 0 ends the search at once, so it never matches a record whose docVRefNum is 0.
  if (vRefNumIn == 0) return nullptr;
  HFSUniStr255 dataName = *nameIn;
  FSVolumeRefNum vRefNum = vRefNumIn;
  SInt32 dirID = dirIDIn;
  // Rewrites the three copies in place, which is why the caller's name is copied first. The open
  // records are then compared with the data file's location.
  GetDataFileLocation(&dataName, &vRefNum, &dirID);
  const HFSUniStr255* name = &dataName;
  for (SInt16 i = 1; i <= CountDocumentWindows(); ++i) {
    WindowRef window = GetDocumentWindow(i);
    const DocWinInfo* doc = window == nullptr ? nullptr : static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
    // Volume, folder and name must all agree: a file of the same name in another folder is another
    // document.
    if (doc != nullptr && doc->docVRefNum == vRefNum && doc->docDirID == dirID &&
        EqualUniStr(&doc->docName, name, false))
      return window;
  }
  return nullptr;
}

Boolean SelectOpenDocumentWindow(const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID) {
  WindowRef window = FindOpenDocumentWindow(name, vRefNum, dirID);
  if (window == nullptr) return false;
  SelectWindow(window);
  (void)SetCurrentDocument(window);
  return true;
}

// Two paths: a document already open is queued, or selected and perhaps started; otherwise the
// file is opened, given a window, read, shown and perhaps started. The two timing arguments have
// no effect.
void OpenDocument(const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID, Boolean startNow, Boolean timedStart,
                  UInt32 startTime, Boolean noStart) {
  (void)timedStart;
  (void)startTime;
  HFSUniStr255 fileName = *name;
  FSVolumeRefNum volume = vRefNum;
  SInt32 folder = dirID;
  if (TranslatePackageSpec(&fileName, &volume, &folder) != noErr) return;
  if (!HasMemoryForDocument()) return;

  // Looked up before the file is opened, so that a second request does not make a second window
  // for the same document.
  if (WindowRef open = FindOpenDocumentWindow(&fileName, volume, folder)) {
    DocWinInfo* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(open));
    // A start that has to wait leaves the window where it is, and the Option key is not consulted.
    if ((startNow || doc->startWhenOpened) && !noStart && MustWait()) {
      QueueForStart(doc);
      return;
    }
    if (OptionKeyDown() || noStart) return;
    SelectAndShow(open);
    if (doc->startWhenOpened || startNow) PressStart(doc);
    return;
  }

  // A document that is not there is not reported.
  FSRef folderRef, fileRef;
  if (GetDirFSRef(volume, folder, &folderRef) != noErr ||
      FSMakeFSRefUnicode(&folderRef, fileName.length, fileName.unicode, 0, &fileRef) != noErr)
    return;
  FSIORefNum forkRef = 0;
  if (!OpenAppFile(&fileName, volume, folder, &forkRef)) return;
  gOdocArrivedFlag = true;
  if (SettingsDialogs().addRecentDocument) SettingsDialogs().addRecentDocument(&fileName, volume, folder);

  WindowRef window = OpenDocWindow(&fileName, volume, folder, forkRef);
  // Without a window nobody else holds the fork, so it is closed here. Once there is a window, its
  // close handler gives the fork back, as on the failed read below.
  if (window == nullptr) {
    // Supplies the text for ^v1 in the next message, so it has to come first.
    LogUniStrings(&fileName, nullptr, nullptr);
    LogMessage(kLogClassError, "FileM:OpenDocument: no window for document '^v1'.");
    CloseAppFile(forkRef);
    return;
  }
  DocWinInfo* doc = SetCurrentDocument(window);
  if (ReadAppFile(doc) != noErr) {
    if (DocumentWindows().documentWindow.close) DocumentWindows().documentWindow.close(window);
    return;
  }
  if (DocumentWindows().documentRead) DocumentWindows().documentRead(doc);
  if (Companion().getNextStartTime) Companion().getNextStartTime(doc);
  SelectAndShow(window);
  // Option holds back only the document's own startWhenOpened; an explicit startNow starts even
  // with the key down. noStart overrides both.
  if (!noStart && (startNow || (!OptionKeyDown() && doc->startWhenOpened))) {
    if (MustWait()) QueueForStart(doc);
    else PressStart(doc);
  }
  if (Companion().noteWendralDocOpened) Companion().noteWendralDocOpened(doc);
}

// Goes through the waiting list even when nothing is running, so the run begins on a later tick
// and not inside this call.
void StartDoc(UInt32 uniqueID, UInt32 startTime) {
  (void)startTime;
  DocWinInfo* doc = FindDocumentByUniqueID(uniqueID);
  if (doc == nullptr) {
    LogMessage(kLogClassError, "FileM:StartDoc: Can't start document with unique ID = ^1", uniqueID);
    return;
  }
  SelectAndShow(static_cast<WindowRef>(doc->docWindow));
  QueueForStart(doc);
}

void NewDocument(UInt16 syncKind) {
  if (DocumentWindows().newDocument) DocumentWindows().newDocument(syncKind);
  gDocumentOpenedFlag = true;
}

// The listed documents are opened first so that the queueing step can find them among the open
// ones. The result of opening them is dropped: the quit goes on either way.
Boolean OpenQuitTimeDocuments() {
  (void)OpenQuitTimeListedDocuments();
  QueueQuitTimeDocuments();
  return true;
}
