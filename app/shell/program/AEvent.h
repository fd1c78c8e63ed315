// The Apple events the application answers, turned into deferred work: each
// handler only queues entries, and the heartbeat carries out at most one
// entry a second, while no start is being prepared and no settings dialog is
// up (ProcessQueuedEvents).
//
// Main thread only.
#pragma once

#include <deque>

#include "AppleEvents.h"
#include "Files.h"
#include "MacTypes.h"

// The kinds of deferred work; 0 means no entry when reading.
enum : SInt16 {
  kNoQueuedEvent = 0,
  kOpenDocEvent = 1,           // 'odoc' without a non-zero 'noSt': open
  kOpenAndStartEvent = 2,      // 'strt', the after-run open: open and start
  kTimedStartByFileEvent = 3,  // 'Auto'/'Peri' with 'SDOC': open and start automatically
  kTimedStartByIDEvent = 4,    // 'Auto'/'Peri' with 'UQID': start an open document
  kOpenAppEvent = 5,           // 'oapp': an untitled document, under conditions
  kQuitEvent = 6,              // 'quit'
  kReconfigureEvent = 7,       // 'Rcfg': the companion's configuration read again
  kOpenNoStartEvent = 8,       // 'odoc' with a non-zero 'noSt': open, never start
};

// The application's own events and parameters.
constexpr AEEventID kAEStartDocuments = FourCC("strt");
constexpr AEEventID kAEAutoStart = FourCC("Auto");
constexpr AEEventID kAEPeriodicStart = FourCC("Peri");
constexpr AEEventID kAEReconfigure = FourCC("Rcfg");
constexpr AEKeyword keyNoStart = FourCC("noSt");
constexpr AEKeyword keyNextStart = FourCC("NEXT");
constexpr AEKeyword keyUniqueID = FourCC("UQID");
constexpr AEKeyword keyStartDocument = FourCC("SDOC");

// The wire form of an FSSpec in an event ('fss '): volume (16 bits), parent
// folder ID (32 bits) and the 64-byte name, in the host's order, 70 bytes.
constexpr Size kFSSpecWireSize = 70;
void PackFSSpec(const FSSpec& spec, UInt8 out[kFSSpecWireSize]);
void UnpackFSSpec(const UInt8* wire, Size size, FSSpec* spec);

// One queue entry.
struct DeferredEvent {
  SInt16 kind = kNoQueuedEvent;  // the kinds above
  SInt16 vRefNum = 0;            // volume of the document's folder
  SInt32 dirID = 0;              // its folder; for kind 4 the document's unique ID
  SInt32 value = 0;              // the next start time for kinds 3 and 4, else 0
  HFSUniStr255 name{};           // the document's name; length 0 for none
};

// Flags kept with the dispatcher.
extern Boolean gDocumentOpenedFlag;  // a document was opened or made
extern Boolean gOdocArrivedFlag;     // an 'odoc' named a document, or one was opened

// Empties the queue and installs the handlers (when Apple events are available).
void InstallAppleEventHandlers();
// Appends an entry; a kind-3 entry equal to one queued (kind, volume,
// folder, name under the file system's comparison) is not added again.
void AddEventToQueue(SInt16 kind, const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID, SInt32 value);
// Appends an entry for the item an FSSpec names; logged and dropped when
// its name cannot be had.
void AddEventToQueueWithFSSpec(SInt16 kind, const FSSpec* spec, SInt32 value);
void QueueOpenAndStart(const FSSpec* spec);
// The queued entry of that kind and item, or null.
const DeferredEvent* FindQueuedEvent(SInt16 kind, const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID);
// Takes the head entry (kind 0 when the queue is empty).
DeferredEvent GetNextQueuedEvent();
size_t CountQueuedEvents();
// noErr when the handler read every parameter; errAEEventNotHandled when one
// was left unread; any other error unchanged.
OSErr CheckRequiredParams(const AppleEvent* event);
// The once-a-second dispatcher.
void ProcessQueuedEvents();

// The handlers (installed on class 'aevt').
OSErr HandleOApp(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleODoc(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleStrt(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleAuto(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandlePDoc(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleQuit(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleRcfg(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);

// Empties the queue and clears the flags (tests).
void ResetDeferredEvents();
