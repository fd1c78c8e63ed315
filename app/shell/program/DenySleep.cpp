// Sleep denial. The platform has no power-management service to register
// with, so registration reports none and the application runs without
// denying sleep, as it does when the registration fails.
#include "DenySleep.h"

#include "DebugLog.h"

namespace {

UInt8 gDenyFlag = 0;     // refcon of the notification: refuse idle sleep while set
bool gRegistered = false;  // the notification is registered

}  // namespace

void InitDenySleep() {
  const void* rootPort = nullptr;  // no system power service here
  if (rootPort == nullptr) {
    LogMessage(kLogClassError,
               "DenySleep:InitDenySleep: 'IORegisterForSystemPower' returned root_port = NULL, can't deny sleep.");
    return;
  }
  gDenyFlag = 0;
  gRegistered = true;
}

void SetDenySleep(Boolean deny) { gDenyFlag = deny ? 1 : 0; }
Boolean GetDenySleep() { return gDenyFlag != 0; }

void StopDenySleep() { gRegistered = false; }

Boolean DenySleepPowerCallback(void* refcon, void*, UInt32 messageType, void*) {
  const UInt8* deny = static_cast<const UInt8*>(refcon != nullptr ? refcon : &gDenyFlag);
  switch (messageType) {
    case kIOMessageCanSystemSleep: return *deny == 0;
    case kIOMessageSystemWillSleep: return true;
    default: return true;
  }
}
