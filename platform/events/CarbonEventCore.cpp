// Events, parameters, targets and handler chains.
#include <algorithm>
#include <cstring>

#include "CarbonEvents.h"
#include "EventInternals.h"
#include "ProcessClock.h"

// Holds reference-counted events with typed, copied parameters, and walks a sent event along a
// chain of targets. Each target in the walk gets a snapshot of its handlers, newest first; those
// registered for the event's class and kind run, then the fallback, then the parent target the
// same way. The first result other than eventNotHandledErr ends the walk. CallNextEventHandler
// lets a handler run the rest of the walk from inside its own call, sharing the same cursor.
OSStatus CreateEvent(const void*, UInt32 eventClass, UInt32 kind, EventTime when, EventAttributes,
                     EventRef* outEvent) {
  if (outEvent == nullptr) return paramErr;
  auto* e = new OpaqueEventRef;
  e->eventClass = eventClass;
  e->eventKind = kind;
  // Zero stands for "now", so an event can't be stamped with an explicit time of 0.
  e->when = when != 0 ? when : GetCurrentEventTime();
  *outEvent = e;
  return noErr;
}

EventRef RetainEvent(EventRef event) {
  if (event != nullptr) event->refCount.fetch_add(1, std::memory_order_relaxed);
  return event;
}

void ReleaseEvent(EventRef event) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' earlier writes to the event visible before the
  // delete.
  if (event != nullptr && event->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete event;
}

UInt32 GetEventClass(EventRef event) { return event ? event->eventClass : 0; }
UInt32 GetEventKind(EventRef event) { return event ? event->eventKind : 0; }
EventTime GetEventTime(EventRef event) { return event ? event->when : 0; }

OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size,
                           const void* data) {
  // Null data with size 0 is accepted and stores an empty parameter, which a later lookup finds as
  // present.
  if (event == nullptr || (data == nullptr && size != 0)) return paramErr;
  const auto* p = static_cast<const UInt8*>(data);
  event->params[name] = {type, std::vector<UInt8>(p, p + size)};
  return noErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, ByteCount bufferSize, ByteCount* actualSize,
                           void* data) {
  if (event == nullptr) return paramErr;
  auto it = event->params.find(name);
  if (it == event->params.end()) return eventParameterNotFoundErr;
  const auto& [type, bytes] = it->second;
  if (desiredType != typeWildCard && desiredType != type) return errAECoercionFail;
  if (actualType) *actualType = type;
  // Reports the stored size, not the bytes copied: 8 stored bytes read into a 4-byte buffer give
  // noErr, a size of 8 and 4 bytes copied.
  if (actualSize) *actualSize = bytes.size();
  if (data != nullptr) std::memcpy(data, bytes.data(), std::min<ByteCount>(bufferSize, bytes.size()));
  return noErr;
}

EventTargetRef GetApplicationEventTarget() {
  static OpaqueEventTargetRef app;
  return &app;
}

EventTargetRef NewEventTarget(EventTargetRef parent) {
  auto* t = new OpaqueEventTargetRef;
  t->parent = parent;
  return t;
}

void RemoveAllEventHandlers(EventTargetRef target) {
  if (target == nullptr) return;
  // A dispatch under way holds its own references to these records, so clearing the list alone
  // would not stop them from running; the flag does.
  for (auto& h : target->handlers) h->removed = true;
  target->handlers.clear();
}

void DisposeEventTarget(EventTargetRef target) {
  if (target == nullptr || target == GetApplicationEventTarget()) return;
  RemoveAllEventHandlers(target);
  delete target;
}

void SetEventTargetParent(EventTargetRef target, EventTargetRef parent) {
  if (target != nullptr) target->parent = parent;
}

void SetEventTargetFallback(EventTargetRef target, EventHandlerProcPtr proc, void* userData) {
  if (target == nullptr) return;
  target->fallback = proc;
  target->fallbackData = userData;
}

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
  if (target == nullptr || handler == nullptr || (numTypes > 0 && list == nullptr)) return paramErr;
  auto h = std::make_shared<OpaqueEventHandlerRef>();
  h->target = target;
  h->proc = handler;
  h->userData = userData;
  // With numTypes 0 the list stays empty and the handler matches no event.
  h->types.assign(list, list + numTypes);
  target->handlers.push_back(h);
  // The caller's handle is a plain pointer; ownership stays with the target's list.
  if (outRef) *outRef = h.get();
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler) {
  if (handler == nullptr || handler->removed) return paramErr;
  EventTargetRef t = handler->target;
  // Set before the erase, which may free the record; after that only the pointer's value is
  // compared.
  handler->removed = true;
  auto& v = t->handlers;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& h) { return h.get() == handler; }), v.end());
  return noErr;
}

// The rest of a dispatch: the handlers still to run, then the fallback and
// the parent targets.
struct OpaqueEventHandlerCallRef {
  std::vector<std::shared_ptr<OpaqueEventHandlerRef>> pending;  // most recent first
  size_t next = 0;                                              // index of the next to try
  EventTargetRef target = nullptr;                              // target being served
};

namespace {

bool Takes(const OpaqueEventHandlerRef& h, EventRef e) {
  return std::any_of(h.types.begin(), h.types.end(), [&](const EventTypeSpec& s) {
    return s.eventClass == e->eventClass && s.eventKind == e->eventKind;
  });
}

OSStatus SendToTarget(EventRef event, EventTargetRef target);

OSStatus ContinueChain(OpaqueEventHandlerCallRef* call, EventRef event) {
  while (call->next < call->pending.size()) {
    // The cursor moves before the call, so a nested CallNextEventHandler resumes at the following
    // handler: with A, B, C installed, C runs at index 0 and its nested call starts at B.
    auto h = call->pending[call->next++];
    if (h->removed || !Takes(*h, event)) continue;
    OSStatus s = h->proc(call, event, h->userData);
    if (s != eventNotHandledErr) return s;
  }
  EventTargetRef t = call->target;
  if (t->fallback != nullptr) {
    // The fallback gets a null call reference, so it passes an event on by returning
    // eventNotHandledErr, not through CallNextEventHandler.
    OSStatus s = t->fallback(nullptr, event, t->fallbackData);
    if (s != eventNotHandledErr) return s;
  }
  if (t->parent != nullptr) return SendToTarget(event, t->parent);
  return eventNotHandledErr;
}

OSStatus SendToTarget(EventRef event, EventTargetRef target) {
  OpaqueEventHandlerCallRef call;
  call.target = target;
  // Copying lets handlers install or remove others while the walk runs; one added now to this
  // target first runs on a later send.
  call.pending.assign(target->handlers.rbegin(), target->handlers.rend());
  return ContinueChain(&call, event);
}

}  // namespace

OSStatus CallNextEventHandler(EventHandlerCallRef next, EventRef event) {
  if (next == nullptr || event == nullptr) return eventNotHandledErr;
  return ContinueChain(next, event);
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target) {
  if (event == nullptr || target == nullptr) return paramErr;
  RetainEvent(event);
  OSStatus s = SendToTarget(event, target);
  ReleaseEvent(event);
  return s;
}
