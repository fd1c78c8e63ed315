// Handler table, dispatch, AESend and the classic WaitNextEvent.
#include <unistd.h>

#include <map>
#include <utility>

#include "AEInternals.h"
#include "AETransport.h"
#include "AppleEvents.h"
#include "CarbonEvents.h"
#include "EventInternals.h"
#include "Processes.h"

namespace {

struct AEHandlerEntry {
  AEEventHandlerUPP proc;  // the handler
  SRefCon refcon;          // its data
};
// Main thread only.
std::map<std::pair<AEEventClass, AEEventID>, AEHandlerEntry> gHandlers;
// Set while WaitNextEvent runs, so that AppleEventFallback leaves a received event in the queue
// for it to hand out.
bool gInWaitNextEvent = false;
// Owns the event's storage and its reply connection until AEServeReceived releases both;
// meaningful only while gHaveAnnounced is true.
AEReceived gAnnounced{0, {typeNull, nullptr}, -1};  // announced by WaitNextEvent, not yet processed
bool gHaveAnnounced = false;
EventLoopUpdateSource gUpdateSource = nullptr;

// Tries the keys from exact to general and takes the first match. For 'aevt'/'odoc' these are the
// exact pair, 'aevt' with any ID, any class with 'odoc', and the double wildcard, so a class-wide
// handler wins over an ID-wide one.
const AEHandlerEntry* FindHandler(AEEventClass c, AEEventID id) {
  for (auto key : {std::make_pair(c, id), std::make_pair(c, typeWildCardClass),
                   std::make_pair(typeWildCardClass, id),
                   std::make_pair(typeWildCardClass, typeWildCardClass)}) {
    auto it = gHandlers.find(key);
    if (it != gHandlers.end()) return &it->second;
  }
  return nullptr;
}

// Resolves the 'addr' attribute to a pid; 0 for this process.
OSErr TargetPID(const AppleEvent* event, pid_t* pid) {
  AEDesc addr;
  if (AEGetAttributeDesc(event, keyAddressAttr, typeWildCard, &addr) != noErr) {
    *pid = 0;  // no address: this process
    return noErr;
  }
  OSErr e = noErr;
  ProcessSerialNumber psn{0, kNoProcess};
  // The size is tested along with the type so that the copy fills the whole variable; a known type
  // with a wrong size ends in errAEWrongDataType.
  if (addr.descriptorType == typeProcessSerialNumber && AEGetDescDataSize(&addr) == sizeof psn) {
    (void)AEGetDescData(&addr, &psn, sizeof psn);
    e = GetProcessPID(&psn, pid);
  } else if (addr.descriptorType == typeKernelProcessID && AEGetDescDataSize(&addr) == 4) {
    SInt32 p;
    (void)AEGetDescData(&addr, &p, 4);
    *pid = p;
  } else if (addr.descriptorType == typeApplSignature && AEGetDescDataSize(&addr) == 4) {
    OSType sig;
    (void)AEGetDescData(&addr, &sig, 4);
    e = FindProcessBySignature(sig, &psn);
    if (e == noErr) e = GetProcessPID(&psn, pid);
  } else {
    e = errAEWrongDataType;
  }
  AEDisposeDesc(&addr);
  // A process that addresses itself by pid, serial number or signature also gets 0, so AESend
  // calls the handler directly. Over the socket it would block the main thread waiting for a reply
  // that only the main thread can produce.
  if (e == noErr && *pid == getpid()) *pid = 0;
  return e;
}

OSStatus AppleEventFallback(EventHandlerCallRef, EventRef event, void*) {
  if (GetEventClass(event) != kEventClassAppleEvent || GetEventKind(event) != kEventAppleEvent)
    return eventNotHandledErr;
  if (gInWaitNextEvent) return noErr;  // WaitNextEvent hands it out as a high-level event
  UInt32 serial = 0;
  (void)GetEventParameter(event, FourCC("aesn"), typeUInt32, nullptr, 4, nullptr, &serial);
  AEReceived r;
  // If WaitNextEvent has already taken the event, its serial is no longer in the queue and the
  // late announcement does nothing, so the event is not served twice.
  if (AETakeReceived(serial, &r)) AEServeReceived(&r);
  return noErr;
}

}  // namespace

// Called once the process receives events from others (RegisterProcess).
void AEInstallApplicationFallback() {
  SetEventTargetFallback(GetApplicationEventTarget(), AppleEventFallback, nullptr);
}

// The last argument is ignored here and in the two functions below: there is a single table.
OSErr AEInstallEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler,
                            SRefCon refcon, Boolean) {
  if (handler == nullptr) return paramErr;
  gHandlers[{eventClass, eventID}] = {handler, refcon};
  return noErr;
}

OSErr AERemoveEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler,
                           Boolean) {
  auto it = gHandlers.find({eventClass, eventID});
  // A null handler removes whatever is installed. Any other value must match the entry, so a
  // caller does not remove a handler that has since replaced its own.
  if (it == gHandlers.end() || (handler != nullptr && it->second.proc != handler))
    return errAEHandlerNotFound;
  gHandlers.erase(it);
  return noErr;
}

OSErr AEGetEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP* handler,
                        SRefCon* refcon, Boolean) {
  auto it = gHandlers.find({eventClass, eventID});
  // Only the exact key counts here; unlike FindHandler, this does not fall back to the wildcards.
  if (it == gHandlers.end()) return errAEHandlerNotFound;
  if (handler) *handler = it->second.proc;
  if (refcon) *refcon = it->second.refcon;
  return noErr;
}

OSErr AEDispatchAppleEvent(const AppleEvent* event, AppleEvent* reply) {
  if (event == nullptr || event->descriptorType != typeAppleEvent) return errAENotAEDesc;
  AEEventClass c = 0;
  AEEventID id = 0;
  (void)AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &c, 4, nullptr);
  (void)AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr);
  const AEHandlerEntry* h = FindHandler(c, id);
  AppleEvent scratch;
  AEInitializeDesc(&scratch);
  // The handler gets a reply descriptor even when the caller wants none; the scratch one starts as
  // typeNull and is thrown away below.
  AppleEvent* r = reply != nullptr ? reply : &scratch;
  // The entry is not touched after the call, so a handler may remove or replace itself while it
  // runs.
  OSErr e = h != nullptr ? h->proc(event, r, h->refcon) : OSErr(errAEEventNotHandled);
  // This is how a waiting sender learns of a failure, including a missing handler. An error number
  // the handler has already put in the reply is kept.
  if (e != noErr && r->descriptorType == typeAppleEvent) {
    Size size;
    if (AESizeOfParam(r, keyErrorNumber, nullptr, &size) != noErr) {
      SInt32 err = e;
      (void)AEPutParamPtr(r, keyErrorNumber, typeSInt32, &err, 4);
    }
  }
  AEDisposeDesc(&scratch);
  return e;
}

OSErr AESend(const AppleEvent* event, AppleEvent* reply, AESendMode sendMode, AESendPriority,
             long timeOutInTicks, void*, void*) {
  if (event == nullptr || event->descriptorType != typeAppleEvent) return errAENotAEDesc;
  // The low two bits hold the reply mode: kAEWaitReply with kAECanInteract is 0x23, and 0x23 & 0x3
  // is 3, so it waits. kAEQueueReply (2) is treated like no reply.
  bool wantReply = (sendMode & 0x3) == kAEWaitReply;
  // Done before the other checks, so the caller's reply is an empty descriptor on the error
  // returns below.
  if (reply != nullptr) AEInitializeDesc(reply);
  if (wantReply && reply == nullptr) return paramErr;
  pid_t pid = 0;
  OSErr e = TargetPID(event, &pid);
  if (e != noErr) return e;
  if (pid == 0) {
    // With no reply to carry it, the handler's result is dropped: the sender gets noErr even if no
    // handler matched.
    if (!wantReply) {
      (void)AEDispatchAppleEvent(event, nullptr);
      return noErr;
    }
    SInt32 rid = 0;
    (void)AEGetAttributePtr(event, keyReturnIDAttr, typeSInt32, nullptr, &rid, 4, nullptr);
    // The answer carries the return ID of the event, by which a sender can match the two.
    e = AECreateAppleEvent(kCoreEventClass, kAEAnswer, nullptr, AEReturnID(rid), kAnyTransactionID,
                           reply);
    // The handler's error is already in the reply as 'errn', so e keeps reporting only whether the
    // event was delivered.
    if (e == noErr) (void)AEDispatchAppleEvent(event, reply);
    return e;
  }
  std::string path = ProcessSocketPath(pid);
  if (path.empty()) return procNotFound;
  // Converts ticks (1/60 s) to seconds: 120 gives 2.0, kNoTimeOut gives -1.0 for no limit, and
  // zero or any other negative value gives the default of 60.
  double timeout = timeOutInTicks == kNoTimeOut          ? -1.0
                   : timeOutInTicks == kAEDefaultTimeout ? 60.0
                   : timeOutInTicks <= 0                 ? 60.0
                                                         : double(timeOutInTicks) / 60.0;
  return AESendOverSocket(path, pid, *event, wantReply ? reply : nullptr, timeout);
}

OSErr AEProcessAppleEvent(const EventRecord* event) {
  if (event == nullptr || event->what != kHighLevelEvent) return errAENotAppleEvent;
  if (!gHaveAnnounced) return errAEEventNotHandled;
  // Cleared before the handler runs, so a nested call finds nothing announced and does not serve
  // the same event again.
  gHaveAnnounced = false;
  AEServeReceived(&gAnnounced);
  return noErr;
}

Boolean WaitNextEvent(EventMask mask, EventRecord* event, UInt32 sleepTicks, void*) {
  if (event == nullptr) return false;
  *event = EventRecord{nullEvent, 0, EventTickCount(), {0, 0}, UInt16(GetCurrentKeyModifiers())};
  // 30 ticks put the deadline half a second ahead; 0 makes it already due, so the call polls
  // without waiting.
  const EventTime deadline = GetCurrentEventTime() + double(sleepTicks) / 60.0;
  gInWaitNextEvent = true;
  for (;;) {
    // A mask equal to everyEvent admits high-level events whether or not that constant includes
    // their bit.
    if ((mask & (1u << kHighLevelEvent)) != 0 || mask == everyEvent) {
      if (gHaveAnnounced) {  // not processed by the caller: serve it now, as the system would
        gHaveAnnounced = false;
        AEServeReceived(&gAnnounced);
      }
      // Storage and reply connection move into gAnnounced; the caller's record gets only the event
      // class, and AEProcessAppleEvent does the rest.
      if (AETakeNextReceived(&gAnnounced)) {
        gHaveAnnounced = true;
        AEEventClass c = 0;
        (void)AEGetAttributePtr(&gAnnounced.event, keyEventClassAttr, typeType, nullptr, &c, 4,
                                nullptr);
        event->what = kHighLevelEvent;
        event->message = c;
        break;
      }
    }
    // Updates come after every other event and before the null event.
    if ((mask & updateMask) != 0 && gUpdateSource != nullptr && gUpdateSource() != nullptr) {
      // Timers and queued events run first; then look again.
      if (RunEventLoopPendingWork()) continue;
      // The source is asked again for the window to report; if it has none by now, the loop goes
      // on to wait.
      if (WindowRef window = gUpdateSource()) {
        event->what = updateEvt;
        event->message = reinterpret_cast<uintptr_t>(window);
        break;
      }
    }
    double left = deadline - GetCurrentEventTime();
    if (left <= 0) break;
    if (RunCurrentEventLoop(left) == eventLoopTimedOutErr) break;
  }
  gInWaitNextEvent = false;
  return event->what != nullEvent;
}

Boolean GetNextEvent(EventMask mask, EventRecord* event) { return WaitNextEvent(mask, event, 0, nullptr); }

void SetEventLoopUpdateSource(EventLoopUpdateSource source) { gUpdateSource = source; }
