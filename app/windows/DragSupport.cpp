// Folders and disks dropped on document windows, and folder icons dragged
// out of them.
#include "DragSupport.h"

#include <cstring>
#include <string>

#include "CarbonEvents.h"
#include "DebugLog.h"
#include "DocWindowServices.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "Appearance.h"
#include "Icons.h"
#include "KPPrefs.h"
#include "MacMemory.h"
#include "MainWindow.h"
#include "QuickDraw.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"
#include "VolumeInfo.h"
#include "WindowsM.h"

namespace {

// Moves a folder choice into a document window by drag and drop. DragFolderIcon starts a drag that
// carries a document's unique ID and side; OurDragTrackingHandler lights the box a drop would
// fill; DragReceiveHandler turns the drop into a FolderSideDescription, which StoreFolderSide
// moves into the document. gDragState is shared by all of them: entering fills it, later messages
// read it, and DragFolderIcon marks the source so that an icon is not dropped on its own side. The
// document's dropBoxB remembers which side the next drop fills.
DragState gDragState{};
bool gHandlersInstalled = false;

// Other windows keep records in the same refCon, the run-complete window for one, so the signature
// has to match before the record counts as a document.
DocWinInfo* DocumentOf(WindowRef window) {
  if (window == nullptr) return nullptr;
  DocWinInfo* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
  return doc && doc->recordSignature == kMainWindowTag ? doc : nullptr;
}

// Left and top belong to the box, right and bottom do not, so boxes that share an edge never both
// hold the same point.
Boolean In(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Takes off the corner of the content area: with the content at v 100, h 50, the global point v
// 130, h 70 becomes v 30, h 20.
Point ToLocal(WindowRef window, Point global) {
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  return Point{SInt16(global.v - content.top), SInt16(global.h - content.left)};
}

// HandToHand overwrites the variable it is given with the new handle, so it works on a second
// variable and h stays the original. A failed copy gives null, the same as nothing to copy.
Handle CopyHandle(Handle h) {
  if (h == nullptr) return nullptr;
  Handle copy = h;
  return HandToHand(&copy) == noErr ? copy : nullptr;
}

// The field takes over value and its former handle is disposed of, except when both are the same
// handle, which would otherwise be freed while still in use. A null value empties the field.
void Replace(Handle& field, Handle value) {
  if (field && field != value) DisposeHandle(field);
  field = value;
}

// "file://" URL bytes as a path, %XX sequences decoded.
std::string PathOfFileURL(const char* bytes, size_t length) {
  std::string url(bytes, length);
  const std::string prefixes[] = {"file://localhost", "file://"};
  for (const std::string& prefix : prefixes) {
    if (url.rfind(prefix, 0) == 0) {
      url.erase(0, prefix.size());
      break;
    }
  }
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

}  // namespace

DragState* GetDragState() { return &gDragState; }

// Clears the drag state on each call but installs the handlers once. The null window makes them
// serve all the application's windows, and the state's address is static, so it stays valid for
// them.
void InstallDragHandlers() {
  gDragState = DragState{};
  if (gHandlersInstalled) return;
  (void)InstallTrackingHandler(OurDragTrackingHandler, nullptr, &gDragState);
  (void)InstallReceiveHandler(DragReceiveHandler, nullptr, &gDragState);
  gHandlersInstalled = true;
}

void RemoveDragHandlers() {
  if (!gHandlersInstalled) return;
  (void)RemoveTrackingHandler(OurDragTrackingHandler, nullptr);
  (void)RemoveReceiveHandler(DragReceiveHandler, nullptr);
  gHandlersInstalled = false;
}

Boolean IsFolderOrDiskFlavor(DragState*, DragRef drag, DragItemRef item) {
  HFSFlavor flavor{};
  Size size = sizeof flavor;
  // Data shorter than an HFSFlavor is refused, since its type and creator might be incomplete.
  if (GetFlavorData(drag, item, kHFSFlavorType, &flavor, &size, 0) != noErr || size < Size(sizeof flavor))
    return false;
  return flavor.fileCreator == FourCC("MACS") &&
         (flavor.fileType == FourCC("fold") || flavor.fileType == FourCC("disk") || flavor.fileType == FourCC("srvr"));
}

// One suitable item is enough to accept the whole drag. Items are numbered from 1, and one whose
// reference can't be had is passed over.
Boolean CanAcceptDrag(DragState* state, DragRef drag) {
  UInt16 count = 0;
  if (CountDragItems(drag, &count) != noErr) return false;
  for (UInt16 i = 1; i <= count; ++i) {
    DragItemRef item;
    if (GetDragItemReferenceNumber(drag, i, &item) != noErr) continue;
    FlavorFlags flags = 0;
    // A sender-only flavour is visible just to the application that started the drag, so this
    // finds only icons dragged from our own windows.
    if (GetFlavorFlags(drag, item, kFolderIconFlavorType, &flags) == noErr && (flags & flavorSenderOnly)) return true;
    if (IsFolderOrDiskFlavor(state, drag, item)) return true;
  }
  return false;
}

Handle GetFileURLFlavor(DragRef drag, DragItemRef item) {
  Size size = 0;
  if (GetFlavorDataSize(drag, item, kFileURLFlavorType, &size) != noErr || size <= 0) return nullptr;
  // Four bytes of length go before the URL, the layout DescribeDroppedItem reads back: a URL of 20
  // bytes gives a handle of 24. The caller owns the handle.
  Handle h = NewHandle(size + 4);
  if (h == nullptr) return nullptr;
  const UInt32 length = UInt32(size);
  std::memcpy(*h, &length, 4);
  if (GetFlavorData(drag, item, kFileURLFlavorType, *h + 4, &size, 0) != noErr) {
    DisposeHandle(h);
    return nullptr;
  }
  return h;
}

void DrawGenericFolderIcon(Boolean selected, const Rect* rect) {
  EraseRect(rect);
  IconRef icon = nullptr;
  if (GetIconRef(kOnSystemDisk, FourCC("macs"), FourCC("fldr"), &icon) != noErr || icon == nullptr) return;
  (void)PlotIconRef(rect, kAlignNone, selected ? kTransformSelected : kTransformNone, kIconServicesNormalUsageFlag,
                    icon);
  (void)ReleaseIconRef(icon);
}

// Draws one side's icon and records the state in hiliteA or hiliteB, by which the tracking handler
// knows what is lit already.
static void HiliteFolder(Boolean on, DocWinInfo* doc, SInt16 side) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  const bool a = side == 1;
  Handle normal = a ? doc->FolderAPictH : doc->FolderBPictH;
  Handle selected = a ? doc->selectedFolderAPictH : doc->selectedFolderBPictH;
  // Both pictures are needed, so that a box does not change between its own picture and the
  // generic icon as it lights up.
  const bool usePictures = normal != nullptr && selected != nullptr;
  if (!a)
    LogMessage(0x100, "DragSupport:HiliteFolderB: FolderBPictH = ^x1, selectedFolderBPictH = ^x2, usePICTs = ^3",
               SInt32(normal != nullptr), SInt32(selected != nullptr), SInt32(usePictures));
  const Rect& box = a ? s->iconA : s->iconB;
  Rect frame{};
  PicHandle picture = reinterpret_cast<PicHandle>(on ? selected : normal);
  if (usePictures && GetPictureFrame(picture, &frame)) {
    // The picture keeps its own size and starts at the box's corner: a frame from 10 to 42 in a
    // box whose top is 100 covers 100 to 132.
    const Rect at{box.top, box.left, SInt16(box.top + frame.bottom - frame.top),
                  SInt16(box.left + frame.right - frame.left)};
    DrawPicture(picture, &at);
  } else {
    DrawGenericFolderIcon(on, &box);
  }
  (a ? s->hiliteA : s->hiliteB) = on;
}

void HiliteFolderA(Boolean on, DocWinInfo* doc) { HiliteFolder(on, doc, 1); }
void HiliteFolderB(Boolean on, DocWinInfo* doc) { HiliteFolder(on, doc, 2); }

void UnhiliteDrag(DragState* state, DragRef drag) {
  // The window frame is hidden only where it was shown, which is never over the source window.
  if (state->canAccept && state->hiliteShown && state->currentWindow != state->sourceWindow) {
    (void)HideDragHilite(drag);
    state->hiliteShown = 0;
  }
  MainWindowState* s = GetMainWindowState(state->currentDoc);
  if (s == nullptr) return;
  // The tracking handler puts out one box before it lights the other, so one at most needs
  // restoring.
  if (s->hiliteA) HiliteFolderA(false, state->currentDoc);
  else if (s->hiliteB) HiliteFolderB(false, state->currentDoc);
}

OSErr OurDragTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
  DragState* state = static_cast<DragState*>(refCon);
  if (state == nullptr) {
    LogMessage(kLogClassError, "DragSupport:OurDragTrackingHandler: 'handlerRefCon' is NULL - it shouldn't be!");
    return noErr;
  }
  switch (message) {
    // Settled once when the drag comes in and kept for all windows it crosses, so the items are
    // not examined again at each move of the mouse.
    case kDragTrackingEnterHandler: state->canAccept = CanAcceptDrag(state, drag); break;
    case kDragTrackingEnterWindow:
      // The document is looked up once for each window entered. A window that is no document
      // leaves null here, and the moves inside it are then ignored.
      state->hiliteShown = 0;
      state->currentWindow = window;
      state->currentDoc = DocumentOf(window);
      break;
    case kDragTrackingInWindow: {
      DocWinInfo* doc = state->currentDoc;
      MainWindowState* s = GetMainWindowState(doc);
      if (state->currentWindow == nullptr || doc == nullptr || s == nullptr || !state->canAccept) break;
      Point global{}, pinned{};
      (void)GetDragMouse(drag, &global, &pinned);
      const Point mouse = ToLocal(window, global);
      Rect port{};
      (void)GetWindowBounds(window, kWindowContentRgn, &port);
      // The content area moved to the origin, so that it can be compared with the local mouse
      // position.
      const Rect local{0, 0, SInt16(port.bottom - port.top), SInt16(port.right - port.left)};
      // Over a window other than the source, a drop anywhere in the content counts, so the side
      // named by dropBoxB lights up even before the mouse reaches a box. In the source window only
      // the boxes themselves respond.
      if (window != state->sourceWindow) {
        if (In(mouse, local) && !state->hiliteShown) {
          (void)ShowDragHilite(drag, nullptr, true);
          state->hiliteShown = 1;
          if (doc->dropBoxB) HiliteFolderB(true, doc);
          else HiliteFolderA(true, doc);
        } else if (!In(mouse, local) && state->hiliteShown) {
          UnhiliteDrag(state, drag);
          state->hiliteShown = 0;
        }
      }
      // The box an icon was dragged from is no target for it and does not light up.
      const bool ownA = window == state->sourceWindow && state->fromSideA;
      const bool ownB = window == state->sourceWindow && state->fromSideB;
      // Testing hiliteA keeps a lit box from being redrawn at each move. dropBoxB follows the
      // mouse, so a drop beside the boxes goes to the one touched last.
      if (In(mouse, s->iconA) && !s->hiliteA && !ownA) {
        HiliteFolderB(false, doc);
        HiliteFolderA(true, doc);
        doc->dropBoxB = 0;
      } else if (In(mouse, s->iconB) && !s->hiliteB && !ownB) {
        HiliteFolderA(false, doc);
        HiliteFolderB(true, doc);
        doc->dropBoxB = 1;
      }
      break;
    }
    case kDragTrackingLeaveWindow: UnhiliteDrag(state, drag); break;
    default: break;
  }
  return noErr;
}

// Collects the data first, then settles the side, then asks for rights, and only after that
// changes the document's folders, so a refusal leaves them as they were. Once data has been read,
// each way out calls dispose.
OSErr DragReceiveHandler(WindowRef window, void* refCon, DragRef drag) {
  DragState* state = static_cast<DragState*>(refCon);
  DocWinInfo* doc = DocumentOf(window);
  MainWindowState* s = GetMainWindowState(doc);
  if (doc == nullptr || s == nullptr) return dragNotAcceptedErr;
  Point global{}, pinned{};
  (void)GetDragMouse(drag, &global, &pinned);
  const Point where = ToLocal(window, global);

  UInt16 count = 0;
  (void)CountDragItems(drag, &count);
  Handle hfsData = nullptr, urlData = nullptr;
  UInt8 fold[8]{};
  bool haveFold = false;
  // Our own icon flavour ends the loop and takes precedence, even over a folder read from an
  // earlier item. Of several folders or disks only the first that is read is used.
  for (UInt16 i = 1; i <= count && !haveFold; ++i) {
    DragItemRef item;
    if (GetDragItemReferenceNumber(drag, i, &item) != noErr) continue;
    Size size = 0;
    if (GetFlavorDataSize(drag, item, kFolderIconFlavorType, &size) == noErr && size == 8) {
      if (GetFlavorData(drag, item, kFolderIconFlavorType, fold, &size, 0) == noErr) haveFold = true;
      continue;
    }
    if (hfsData == nullptr && IsFolderOrDiskFlavor(state, drag, item)) {
      HFSFlavor flavor{};
      Size hfsSize = sizeof flavor;
      if (GetFlavorData(drag, item, kHFSFlavorType, &flavor, &hfsSize, 0) == noErr &&
          PtrToHand(&flavor, &hfsData, sizeof flavor) != noErr)
        hfsData = nullptr;
      if (hfsData) urlData = GetFileURLFlavor(drag, item);
    }
  }
  auto dispose = [&] {
    if (hfsData) DisposeHandle(hfsData);
    if (urlData) DisposeHandle(urlData);
  };
  if (!haveFold && hfsData == nullptr) return dragNotAcceptedErr;

  const bool inA = In(where, s->iconA), inB = In(where, s->iconB);
  // A drop on a box chooses that side; one beside both boxes keeps the side dropBoxB already
  // names.
  if (inA) doc->dropBoxB = 0;
  if (inB) doc->dropBoxB = 1;
  const SInt16 side = doc->dropBoxB ? 2 : 1;
  if (haveFold && window == state->sourceWindow) {
    // This window's own icon: only onto the other box.
    if ((!inA && !inB) || (inA && state->fromSideA) || (inB && state->fromSideB)) {
      dispose();
      return dragNotAcceptedErr;
    }
  }
  // A document that runs as root changes its folders only after rights are granted.
  if (doc->runAsRoot && !AskAuthority()) {
    dispose();
    return dragNotAcceptedErr;
  }
  if (haveFold) CopyFolderSideFromDocument(fold, doc, side);
  else DescribeDroppedItem(hfsData, urlData, doc, side);
  RedrawNamesBoxes(doc);
  PostDiskDropEvent(doc, side);
  // Taken after the new side is stored, so that it is made from the changed document.
  if (doc->runAsRoot) doc->settingsHash = DocSettingsHash(doc);
  // Turns to the other side for the next drop: after A is filled the value goes from 0 to 1, so
  // two drops beside the boxes fill both sides.
  doc->dropBoxB = doc->dropBoxB ? 0 : 1;
  dispose();
  return noErr;
}

void DescribeDroppedItem(Handle hfsData, Handle urlData, DocWinInfo* doc, SInt16 side) {
  if (hfsData == nullptr || GetHandleSize(hfsData) < Size(sizeof(HFSFlavor))) return;
  HFSFlavor flavor;
  std::memcpy(&flavor, *hfsData, sizeof flavor);
  FSRef ref{};
  bool haveRef = false;
  // The URL is tried first. The flavour's FSSpec serves when there is no URL, when its stored
  // length exceeds the handle, or when it leads to no FSRef.
  if (urlData && GetHandleSize(urlData) >= 4) {
    UInt32 length = 0;
    std::memcpy(&length, *urlData, 4);
    if (Size(length) + 4 <= GetHandleSize(urlData)) {
      const std::string path = PathOfFileURL(*urlData + 4, length);
      haveRef = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr;
    }
  }
  if (!haveRef) haveRef = FSpMakeFSRef(&flavor.fileSpec, &ref) == noErr;
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  // Nothing has been stored yet, so an item that can't be examined leaves the side as it was.
  if (!haveRef || FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID, &info, &name,
                                   nullptr, nullptr) != noErr)
    return;
  // Starts zeroed and gets no pictures or disk mount data below, so storing it also clears those
  // of the folder that was there before.
  FolderSideDescription d{};
  d.vRefNum = info.volume;
  d.volumeID = MakeUniqueVolumeID(info.volume);
  FolderPathHandle path = nullptr;
  if (MakeFolderPath(&path, info.nodeID, info.volume) == noErr) d.folderPath = reinterpret_cast<Handle>(path);
  GetFolderPathNames(path, &d.volumeUniName, &d.folderUniName);
  UniStrToPString(&d.folderUniName, d.folderName);
  // Shortening the length byte is enough to cut a Pascal string. The Unicode name keeps its full
  // length.
  if (d.folderName[0] > 31) d.folderName[0] = 31;
  UniStrToPString(&d.volumeUniName, d.volumeName);
  if (d.volumeName[0] > 31) d.volumeName[0] = 31;
  d.volumeCreationDate = GetVolumeCreationDate(info.volume);
  // On Mac volumes directory ID 2 is the root folder, so the item is the disk itself.
  d.isWholeDisk = info.nodeID == 2;
  d.isEjectable = IsVolumeEjectable(info.volume);
  d.refreshIcon = 1;
  MakeFolderAliasAndMountInfo(info.volume, SInt32(info.nodeID), nullptr, &d.rootAlias, &d.isServerVolume,
                              &d.serverMountInfo);
  StoreFolderSide(&d, doc, side);
}

void CopyFolderSideFromDocument(const UInt8 foldData[8], DocWinInfo* doc, SInt16 side) {
  UInt32 uniqueID = 0, fromSide = 0;
  std::memcpy(&uniqueID, foldData, 4);
  std::memcpy(&fromSide, foldData + 4, 4);
  // The source is found by its unique ID, so a closed window is never read.
  const DocWinInfo* src = FindDocumentByUniqueID(uniqueID);
  // A source document that has since gone, or a side other than 1 or 2, leaves the target
  // unchanged.
  if (src == nullptr || (fromSide != 1 && fromSide != 2)) return;
  const bool a = fromSide == 1;
  FolderSideDescription d{};
  std::memcpy(d.folderName, a ? src->folderNameA : src->folderNameB, sizeof d.folderName);
  std::memcpy(d.volumeName, a ? src->volumeNameA : src->volumeNameB, sizeof d.volumeName);
  d.folderUniName = a ? src->folderUniNameA : src->folderUniNameB;
  d.volumeUniName = a ? src->volumeUniNameA : src->volumeUniNameB;
  // Handles are copied because StoreFolderSide takes them over; sharing them would make both
  // documents dispose of the same memory.
  d.folderPath = CopyHandle(a ? src->folderPathA : src->folderPathB);
  d.rootAlias = CopyHandle(a ? src->folderAliasA : src->folderAliasB);
  d.picture = CopyHandle(a ? src->FolderAPictH : src->FolderBPictH);
  d.selectedPicture = CopyHandle(a ? src->selectedFolderAPictH : src->selectedFolderBPictH);
  d.serverMountInfo = CopyHandle(a ? src->serverMountInfoA : src->serverMountInfoB);
  d.diskArbInfo = CopyHandle(a ? src->DiskADiskArbMountH : src->DiskBDiskArbMountH);
  d.volumeCreationDate = a ? src->volCreateDateA : src->volCreateDateB;
  d.volumeID = a ? src->volumeIDA : src->volumeIDB;
  d.isWholeDisk = a ? src->folderAIsVolume : src->folderBIsVolume;
  d.isEjectable = a ? src->ejectVolumeA : src->ejectVolumeB;
  d.isServerVolume = a ? src->serverVolumeA : src->serverVolumeB;
  d.vRefNum = a ? src->vRefNumA : src->vRefNumB;
  // The pictures came along from the source, so no new icon is asked for, unlike for a dropped
  // item.
  d.refreshIcon = 0;
  StoreFolderSide(&d, doc, side);
}

void StoreFolderSide(FolderSideDescription* d, DocWinInfo* doc, SInt16 side) {
  const bool a = side == 1;
  std::memcpy(a ? doc->folderNameA : doc->folderNameB, d->folderName, sizeof d->folderName);
  std::memcpy(a ? doc->volumeNameA : doc->volumeNameB, d->volumeName, sizeof d->volumeName);
  (a ? doc->folderUniNameA : doc->folderUniNameB) = d->folderUniName;
  (a ? doc->volumeUniNameA : doc->volumeUniNameB) = d->volumeUniName;
  (a ? doc->volCreateDateA : doc->volCreateDateB) = d->volumeCreationDate;
  (a ? doc->volumeIDA : doc->volumeIDB) = d->volumeID;
  (a ? doc->vRefNumA : doc->vRefNumB) = d->vRefNum;
  // Computed once the new volume is in place. References of mounted volumes are negative, so -3
  // and -3 are the same volume, while two sides still at 0 are not.
  doc->sameVolumeFlag = doc->vRefNumA == doc->vRefNumB && doc->vRefNumA < 0 && doc->vRefNumB < 0;
  // Here ownership passes: each old handle is disposed of, and a null in the description empties
  // the field.
  Replace(a ? doc->folderPathA : doc->folderPathB, d->folderPath);
  Replace(a ? doc->FolderAPictH : doc->FolderBPictH, d->picture);
  Replace(a ? doc->selectedFolderAPictH : doc->selectedFolderBPictH, d->selectedPicture);
  Replace(a ? doc->folderAliasA : doc->folderAliasB, d->rootAlias);
  Replace(a ? doc->serverMountInfoA : doc->serverMountInfoB, d->serverMountInfo);
  Replace(a ? doc->DiskADiskArbMountH : doc->DiskBDiskArbMountH, d->diskArbInfo);
  (a ? doc->serverVolumeA : doc->serverVolumeB) = d->isServerVolume;
  (a ? doc->folderAIsVolume : doc->folderBIsVolume) = d->isWholeDisk;
  (a ? doc->ejectVolumeA : doc->ejectVolumeB) = d->isEjectable;
  MainWindowState* s = GetMainWindowState(doc);
  if (s) (a ? s->refreshIconA : s->refreshIconB) = d->refreshIcon;
  *d = FolderSideDescription{};  // the handles are the document's now
  MarkDocumentModified(doc);
}

// The event is queued and not sent directly, so whoever handles it runs after the drop has been
// completed.
void PostDiskDropEvent(DocWinInfo* doc, SInt16 side) {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kDiskDropEventClass, side == 1 ? kDiskDropEventA : kDiskDropEventB, GetCurrentEventTime(),
                  0, &event) != noErr)
    return;
  EventTargetRef target = GetWindowEventTarget(static_cast<WindowRef>(doc->docWindow));
  // This parameter tells the dispatcher which window a queued event is for, so an event that lacks
  // it is not posted.
  if (SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof target, &target) == noErr)
    (void)PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
  // Gives up our own reference; a posted event is retained by the queue.
  ReleaseEvent(event);
}

Boolean DragFolderIcon(DocWinInfo* doc, SInt16 side) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return false;
  // Set before TrackDrag, which calls the handlers while it runs and returns when the drag has
  // ended. Both sides and the window are cleared afterwards, so that a later drag from elsewhere
  // has no source here.
  gDragState.fromSideA = side == 1;
  gDragState.fromSideB = side == 2;
  gDragState.sourceWindow = static_cast<WindowRef>(doc->docWindow);
  DragRef drag = nullptr;
  OSErr err = NewDrag(&drag);
  if (err == noErr) {
    // Four bytes of unique ID, then four of side, as CopyFolderSideFromDocument reads them: side B
    // of document 7 is 7 followed by 2. An ID and not a pointer travels, as the document may be
    // gone by the time of the drop.
    UInt8 data[8];
    const UInt32 id = doc->uniqueID, fromSide = UInt32(side);
    std::memcpy(data, &id, 4);
    std::memcpy(data + 4, &fromSide, 4);
    err = AddDragItemFlavor(drag, 1, kFolderIconFlavorType, data, sizeof data, flavorSenderOnly);
    if (err == noErr) err = TrackDrag(drag, nullptr, nullptr);
    (void)DisposeDrag(drag);
  }
  gDragState.sourceWindow = nullptr;
  gDragState.fromSideA = gDragState.fromSideB = 0;
  return err != userCanceledErr;
}
