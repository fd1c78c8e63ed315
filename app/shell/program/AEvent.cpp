// The deferred Apple-event queue and the handlers that fill it.
#include "AEvent.h"

#include <cstring>
#include <new>

#include "AppInterfaces.h"
#include "DebugLog.h"
#include "FileM.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "TalvaneMain.h"
#include "WindowsM.h"

// Apple events become entries in one queue, and ProcessQueuedEvents later takes the head entry and
// carries it out, one per call. Handlers read their parameters and then call AddEventToQueue,
// going through UnpackFSSpec and AddEventToQueueWithFSSpec when the event names files.
// InstallAppleEventHandlers empties the queue, so it has to run before anything is queued. The two
// flags tell a waiting open-application entry that a document has come, so that it makes no
// untitled window beside it.
Boolean gDocumentOpenedFlag = false;
Boolean gOdocArrivedFlag = false;

namespace {

std::deque<DeferredEvent> gDeferredQueue;  // FIFO: appended at the back, taken from the front
Boolean gDispatcherRunning = false;        // ProcessQueuedEvents re-entrancy

// The value field is left out of the comparison: two entries for one item with different start
// times count as the same. A null name compares as an empty one, which is also how AddEventToQueue
// stores it.
bool SameItem(const DeferredEvent& e, SInt16 kind, const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID) {
  if (e.kind != kind || e.vRefNum != vRefNum || e.dirID != dirID) return false;
  const HFSUniStr255 none{};
  return EqualUniStr(&e.name, name != nullptr ? name : &none, false);
}

// Queues one entry per FSSpec of the direct object; 'odoc' also reads 'noSt'.
OSErr QueueDocumentList(const AppleEvent* event, SInt16 kind, bool isOdoc) {
  AEDescList list;
  // Asking for a list makes the Apple Event Manager turn a single item into a list of one, so the
  // loop below serves both forms.
  OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
  if (err != noErr) return err;
  SInt32 noStart = 0;
  if (isOdoc) {
    // Optional: read before the check, so that it never counts as missed.
    if (AEGetParamPtr(event, keyNoStart, typeSInt32, nullptr, &noStart, sizeof noStart, nullptr) != noErr)
      noStart = 0;
    if (noStart != 0) kind = kOpenNoStartEvent;
  }
  // Comes after the reads above, since a parameter counts as missed until it is read, and before
  // the loop, so that a refused event queues nothing.
  err = CheckRequiredParams(event);
  if (err != noErr) {
    AEDisposeDesc(&list);
    return err;
  }
  // Stays 0 when counting fails, so the loop is skipped and the counting error is returned.
  long count = 0;
  err = AECountItems(&list, &count);
  for (long i = 1; i <= count; ++i) {
    UInt8 wire[kFSSpecWireSize];
    Size size = 0;
    err = AEGetNthPtr(&list, i, typeFSS, nullptr, nullptr, wire, sizeof wire, &size);
    if (err != noErr) continue;  // an item that cannot be read is skipped
    FSSpec spec;
    UnpackFSSpec(wire, size, &spec);
    AddEventToQueueWithFSSpec(kind, &spec, 0);
    // Set on arrival, not when the entry is carried out: an 'oapp' entry already ahead of this one
    // in the queue then sees it and makes no untitled document.
    if (isOdoc) gOdocArrivedFlag = true;
  }
  AEDisposeDesc(&list);
  return err;
}

// The handlers answer only these one-entry events once their parameters are in order.
OSErr QueueAfterCheck(const AppleEvent* event, SInt16 kind) {
  const OSErr err = CheckRequiredParams(event);
  if (err == noErr) AddEventToQueue(kind, nullptr, 0, 0, 0);
  return err;
}

}  // namespace

// Fields go to fixed offsets 0, 2 and 6, because the struct itself may have padding between the
// 16-bit and the 32-bit field.
void PackFSSpec(const FSSpec& spec, UInt8 out[kFSSpecWireSize]) {
  std::memcpy(out, &spec.vRefNum, 2);
  std::memcpy(out + 2, &spec.parID, 4);
  std::memcpy(out + 6, spec.name, 64);
}

void UnpackFSSpec(const UInt8* wire, Size size, FSSpec* spec) {
  std::memset(spec, 0, sizeof *spec);
  // Too short for the volume and folder: the spec stays all zero from the memset.
  if (size < 6) return;
  std::memcpy(&spec->vRefNum, wire, 2);
  std::memcpy(&spec->parID, wire + 2, 4);
  // The size reported by the Apple Event Manager can exceed the buffer, so the name is capped at
  // 64 bytes and no more than 70 are read. With size 10, nameBytes is 4: the length byte and three
  // characters, so a length byte of 9 is cut to 3.
  const Size nameBytes = size - 6 < 64 ? size - 6 : 64;
  std::memcpy(spec->name, wire + 6, size_t(nameBytes));
  // A length byte that runs past what came is cut to it.
  if (nameBytes == 0) spec->name[0] = 0;
  else if (spec->name[0] > nameBytes - 1) spec->name[0] = UInt8(nameBytes - 1);
}

void InstallAppleEventHandlers() {
  gDeferredQueue.clear();
  if (!gSystemInfo.hasAppleEvents) return;
  const struct {
    AEEventID id;
    AEEventHandlerProcPtr handler;
  } handlers[] = {
      {kAEOpenApplication, HandleOApp}, {kAEOpenDocuments, HandleODoc}, {kAEPrintDocuments, HandlePDoc},
      {kAEQuitApplication, HandleQuit}, {kAEStartDocuments, HandleStrt}, {kAEAutoStart, HandleAuto},
      {kAEPeriodicStart, HandleAuto},   {kAEReconfigure, HandleRcfg},
  };
  for (const auto& h : handlers)
    (void)AEInstallEventHandler(kCoreEventClass, h.id, NewAEEventHandlerUPP(h.handler), nullptr, false);
}

void AddEventToQueue(SInt16 kind, const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID, SInt32 value) {
  // On a repeat the entry already queued keeps its place and its own value: with 100 queued, the
  // same file sent again with 200 changes nothing.
  if (kind == kTimedStartByFileEvent && FindQueuedEvent(kind, name, vRefNum, dirID) != nullptr) return;
  DeferredEvent e;
  e.kind = kind;
  e.vRefNum = vRefNum;
  e.dirID = dirID;
  e.value = value;
  if (name != nullptr) e.name = *name;
  // Handlers run as callbacks of the Apple Event Manager, so the exception must not leave this
  // function. A failed push_back leaves the queue as it was.
  try {
    gDeferredQueue.push_back(e);
  } catch (const std::bad_alloc&) {
    // The event is dropped.
  }
}

void AddEventToQueueWithFSSpec(SInt16 kind, const FSSpec* spec, SInt32 value) {
  HFSUniStr255 name{};
  if (GetFSSpecUniName(spec, &name) != noErr) {
    LogPStrings(spec->name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "AEvent:AddEventToQueueWithFSSpec: Couldn't add event ^1 to event queue, name = ^v1, vRef = ^2, "
               "dir ID = ^3.",
               kind, spec->vRefNum, spec->parID);
    return;
  }
  AddEventToQueue(kind, &name, spec->vRefNum, spec->parID, value);
}

void QueueOpenAndStart(const FSSpec* spec) { AddEventToQueueWithFSSpec(kOpenAndStartEvent, spec, 0); }

// The result points into the queue: it holds until that entry is taken or the queue is cleared.
// Appending to a deque does not move its elements.
const DeferredEvent* FindQueuedEvent(SInt16 kind, const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID) {
  for (const DeferredEvent& e : gDeferredQueue)
    if (SameItem(e, kind, name, vRefNum, dirID)) return &e;
  return nullptr;
}

DeferredEvent GetNextQueuedEvent() {
  if (gDeferredQueue.empty()) return DeferredEvent{};
  DeferredEvent e = gDeferredQueue.front();
  gDeferredQueue.pop_front();
  return e;
}

size_t CountQueuedEvents() { return gDeferredQueue.size(); }

// The test reads backwards: the attribute exists only while a required parameter is unread, so not
// finding it is the success case and finding it is the refusal.
OSErr CheckRequiredParams(const AppleEvent* event) {
  DescType type = 0;
  Size size = 0;
  AEKeyword missed = 0;
  const OSErr err = AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, &type, &missed, sizeof missed, &size);
  if (err == errAEDescNotFound) return noErr;
  if (err == noErr) return errAEEventNotHandled;
  return err;
}

void ProcessQueuedEvents() {
  const bool startInProgress = DocumentWindows().startInProgress && DocumentWindows().startInProgress();
  // Returning here loses nothing, as the entry is taken only further down and waits for a later
  // call.
  if (gDispatcherRunning || startInProgress || (gBusyFlags & kSettingsDialogBusy) != 0) return;
  gDispatcherRunning = true;
  // Taken out as a copy before the work starts, so entries queued meanwhile cannot disturb it and
  // it is not carried out twice.
  const DeferredEvent e = GetNextQueuedEvent();
  switch (e.kind) {
    case kTimedStartByIDEvent:
      StartDoc(UInt32(e.dirID), UInt32(e.value));
      break;
    case kTimedStartByFileEvent:
      OpenDocument(&e.name, e.vRefNum, e.dirID, true, true, UInt32(e.value), false);
      break;
    case kOpenDocEvent:
    case kOpenAndStartEvent:
    case kOpenNoStartEvent:
      // The kind selects the two start arguments: kind 2 sets the fourth, kind 8 the last, and
      // kind 1 neither.
      OpenDocument(&e.name, e.vRefNum, e.dirID, e.kind == kOpenAndStartEvent, false, 0, e.kind == kOpenNoStartEvent);
      gDocumentOpenedFlag = true;
      break;
    case kOpenAppEvent: {
      const PrefsRecord* prefs = GetPrefsRecord();
      // A missing preferences record counts as the preference being off, so the window may still
      // be made.
      const bool noNewWindow = prefs != nullptr && prefs->pNoNewWindowAtLaunch != 0;
      if (!noNewWindow && !gDocumentOpenedFlag && CountDocumentWindows() == 0 && !gOdocArrivedFlag) NewDocument(2);
      break;
    }
    case kQuitEvent:
      // Only marks the quit as pending; a false answer from OpenQuitTimeDocuments uses up the
      // entry without doing so.
      if (OpenQuitTimeDocuments()) QuitPending = true;
      break;
    case kReconfigureEvent:
      if (Companion().readWendralConfig) Companion().readWendralConfig(1);
      if (Companion().updateNextStartTimes) Companion().updateNextStartTimes();
      break;
    default:
      break;
  }
  // Each case must break and not return, or the flag would stay set and later calls would do
  // nothing.
  gDispatcherRunning = false;
}

OSErr HandleOApp(const AppleEvent* event, AppleEvent*, SRefCon) { return QueueAfterCheck(event, kOpenAppEvent); }
OSErr HandleQuit(const AppleEvent* event, AppleEvent*, SRefCon) { return QueueAfterCheck(event, kQuitEvent); }
OSErr HandleRcfg(const AppleEvent* event, AppleEvent*, SRefCon) { return QueueAfterCheck(event, kReconfigureEvent); }

OSErr HandlePDoc(const AppleEvent* event, AppleEvent*, SRefCon) {
  // Printing is not supported.
  const OSErr err = CheckRequiredParams(event);
  return err == noErr ? OSErr(errAEEventNotHandled) : err;
}

OSErr HandleODoc(const AppleEvent* event, AppleEvent*, SRefCon) {
  return QueueDocumentList(event, kOpenDocEvent, true);
}

OSErr HandleStrt(const AppleEvent* event, AppleEvent*, SRefCon) {
  return QueueDocumentList(event, kOpenAndStartEvent, false);
}

// A unique ID takes precedence over a file: 'SDOC' is read only when 'UQID' cannot be. A missing
// 'NEXT' is taken as 0, and failing to read both 'UQID' and 'SDOC' queues nothing.
OSErr HandleAuto(const AppleEvent* event, AppleEvent*, SRefCon) {
  SInt32 next = 0;
  if (AEGetParamPtr(event, keyNextStart, typeSInt32, nullptr, &next, sizeof next, nullptr) != noErr) next = 0;
  SInt32 uniqueID = 0;
  if (AEGetParamPtr(event, keyUniqueID, typeSInt32, nullptr, &uniqueID, sizeof uniqueID, nullptr) == noErr) {
    AddEventToQueue(kTimedStartByIDEvent, nullptr, 0, uniqueID, next);
  } else {
    UInt8 wire[kFSSpecWireSize];
    Size size = 0;
    const OSErr err = AEGetParamPtr(event, keyStartDocument, typeFSS, nullptr, wire, sizeof wire, &size);
    if (err != noErr) return err;
    FSSpec spec;
    UnpackFSSpec(wire, size, &spec);
    AddEventToQueueWithFSSpec(kTimedStartByFileEvent, &spec, next);
  }
  return CheckRequiredParams(event);
}

void ResetDeferredEvents() {
  gDeferredQueue.clear();
  gDispatcherRunning = false;
  gDocumentOpenedFlag = false;
  gOdocArrivedFlag = false;
}
