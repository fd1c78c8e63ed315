// Internal records of the Carbon Event Manager; not for use outside platform/events.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "CarbonEvents.h"

struct OpaqueEventRef {
  UInt32 eventClass = 0;  // event class
  UInt32 eventKind = 0;   // kind within the class
  EventTime when = 0;     // creation time on the process clock
  std::atomic<int> refCount{1};  // references held (queue, creator); any thread
  // Parameters by name: the stored type and a copy of the data.
  std::map<EventParamName, std::pair<EventParamType, std::vector<UInt8>>> params;
};

struct OpaqueEventHandlerRef {
  EventTargetRef target = nullptr;      // where it is installed
  EventHandlerUPP proc = nullptr;       // the handler
  void* userData = nullptr;             // its data
  std::vector<EventTypeSpec> types;     // the events it takes
  bool removed = false;                 // removed while a dispatch held it
};

struct OpaqueEventTargetRef {
  EventTargetRef parent = nullptr;                          // next target up the chain
  std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers; // install order
  EventHandlerProcPtr fallback = nullptr;                   // standard handler, or null
  void* fallbackData = nullptr;                             // its data
};

// Fires the timers due now and dispatches the events queued now, without
// waiting and without the idle source. True when something ran.
bool RunEventLoopPendingWork();
