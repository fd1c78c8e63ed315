// Wake-on-LAN: the magic packet a document sends to the computers holding its
// two volumes before a run, and the text forms of its addresses.
#pragma once

#include <array>

#include "FilterRecords.h"
#include "MacTypes.h"

// Flag bits of WakeupInfo.flags.
enum : UInt16 {
  kWakeupEnabled = 0x1,        // send before a run
  kWakeupBroadcast = 0x2,      // send to 255.255.255.255, not the stored address
  kWakeupDefaultPort = 0x4,    // send to port 60000, not the stored port
};
inline constexpr UInt16 kWakeupPort = 60000;
inline constexpr UInt32 kWakeupBroadcastAddress = 0xFFFFFFFF;
inline constexpr size_t kWakeupPacketSize = 102;


// Six bytes 0xFF, then the address sixteen times.
std::array<UInt8, kWakeupPacketSize> BuildWOLPacket(const UInt8 (&mac)[6]);

// Sends one packet to the address and port the flags choose; nothing when
// `force` is false and the record is not enabled. Failures are logged.
void SendWOLPacket(const WakeupInfo& info, Boolean force);

// Text conversions on length-prefixed strings; see the .cpp for the rules.
void ParseMACAddress(ConstStr255Param text, WakeupInfo* info);
void FormatMACAddress(const WakeupInfo& info, Str255 text);
void ParseIPAddress(ConstStr255Param text, WakeupInfo* info);
// The address in dotted decimal, first octet first.
void FormatIPAddress(const WakeupInfo& info, Str255 text);
