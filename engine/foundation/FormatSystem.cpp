// The task-safe delay, the handle copy and the Option key test.
#include "CarbonEvents.h"
#include "DateTimeUtils.h"
#include "FormatUtils.h"
#include "MacMemory.h"
#include "Multiprocessing.h"

void DelayMilliseconds(SInt32 ms) {
  AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), DurationToAbsolute(ms));
  (void)MPDelayUntil(&until);
}

Handle DuplicateHandle(Handle h) {
  if (h == nullptr) return nullptr;
  Handle copy = h;
  if (HandToHand(&copy) != noErr) return nullptr;
  return copy;
}

Boolean IsOptionKeyDown() { return (GetCurrentKeyModifiers() & optionKey) != 0; }
