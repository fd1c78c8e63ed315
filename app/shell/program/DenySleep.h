// Keeping the computer from idling into sleep while a copy run is under way:
// the system's idle-sleep query is refused while the deny flag is set; a
// sleep the system announces is never delayed.
//
// Main thread only (the power notification comes through the main loop).
#pragma once

#include "MacTypes.h"

// The power messages the callback tells apart.
constexpr UInt32 kIOMessageCanSystemSleep = 0xE0000270;
constexpr UInt32 kIOMessageSystemWillSleep = 0xE0000280;

// Registers for the system's power notifications and clears the deny flag;
// without a power service it logs that sleep cannot be denied.
void InitDenySleep();
void SetDenySleep(Boolean deny);
Boolean GetDenySleep();
void StopDenySleep();
// The handler: true when the change may go ahead (idle sleep while the deny
// flag is set is refused); other messages are ignored (true).
Boolean DenySleepPowerCallback(void* refcon, void* service, UInt32 messageType, void* argument);
