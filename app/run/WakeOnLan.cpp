/*
 * Sends a wake-up datagram over UDP and converts hardware and IPv4 addresses between record fields
 * and length-prefixed strings. SendWOLPacket picks address and port from the record's flags, has
 * BuildWOLPacket fill the payload and logs a socket call that fails. Both parsers share ParseByte,
 * handing it one position that moves on from byte to byte, so they take partial or oddly separated
 * text and report no error. No state is kept between calls.
 */
#include "WakeOnLan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DebugLog.h"

std::array<UInt8, kWakeupPacketSize> BuildWOLPacket(const UInt8 (&mac)[6]) {
  std::array<UInt8, kWakeupPacketSize> packet{};
  std::memset(packet.data(), 0xFF, 6);
  // Copy i starts at byte 6 + 6 * i, so the last one, i = 15, fills bytes 96 to 101 and ends
  // exactly at the packet size of 102.
  for (size_t i = 0; i < 16; ++i) std::memcpy(packet.data() + 6 + i * 6, mac, 6);
  return packet;
}

namespace {

// `err` is taken by value, so errno is read before a logging call can change it, and both lines
// show the same number.
void LogSocketError(const char* numberLine, const char* textLine, int err) {
  LogMessage(kLogClassProgress, numberLine, err);
  LogCStrings(std::strerror(err), nullptr, nullptr);
  LogMessage(kLogClassProgress, textLine, err);
}

}  // namespace

void SendWOLPacket(const WakeupInfo& info, Boolean force) {
  if (!force && (info.flags & kWakeupEnabled) == 0) return;
  LogMessage(kLogClassProgress, "Wakeup:SendWOLPacket: Sending wakeup packet to ^x1:^x2:^x3.",
             (info.macAddr[0] << 8) | info.macAddr[1], (info.macAddr[2] << 8) | info.macAddr[3],
             (info.macAddr[4] << 8) | info.macAddr[5]);
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    LogMessage(kLogClassProgress, "Wakeup:SendWOLPacket: call to 'socket' failed.");
    return;
  }
  int on = 1;
  // Without this option the system refuses a datagram to a broadcast address. It is set for a
  // single address too.
  if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    LogSocketError("Wakeup:SendWOLPacket: call to 'setsocket' failed, error = ^1.",
                   "Wakeup:SendWOLPacket: 'setsocket' error ^1 is '^v1'.", errno);
    close(sock);
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The record holds address and port in host order; both are converted to network order here.
  to.sin_addr.s_addr =
      htonl((info.flags & kWakeupBroadcast) != 0 ? kWakeupBroadcastAddress : info.address);
  to.sin_port = htons((info.flags & kWakeupDefaultPort) != 0 ? kWakeupPort : info.port);
  const auto packet = BuildWOLPacket(info.macAddr);
  if (sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to) < 0) {
    LogSocketError("Wakeup:SendWOLPacket: call to 'sendto' failed, error = ^1.",
                   "Wakeup:SendWOLPacket: 'sendto' error ^1 is '^v1'.", errno);
  }
  close(sock);
}

namespace {

int HexDigit(UInt8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int DecimalDigit(UInt8 c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Reads one byte from position *pos (1-based) of `text`: at most `maxDigits`
// digits of `base` (a further digit is left for the next byte); `separator`
// ends the byte and is consumed; any other character is skipped. The value
// keeps its low 8 bits.
UInt8 ParseByte(ConstStr255Param text, int* pos, int maxDigits, int base, UInt8 separator) {
  const int length = text[0];
  UInt8 value = 0;
  int digits = 0;
  while (*pos <= length) {
    const UInt8 c = text[*pos];
    const int d = base == 16 ? HexDigit(c) : DecimalDigit(c);
    if (d >= 0) {
      // A full byte leaves the extra digit unread: with two hex digits allowed, "1a2b" stops at
      // '2' and the next call starts there, so text without separators parses as well.
      if (digits == maxDigits) break;
      value = static_cast<UInt8>(value * base + d);
      ++digits;
      ++*pos;
    } else if (c == separator) {
      ++*pos;
      break;
    } else {
      ++*pos;
    }
  }
  return value;
}

}  // namespace

void ParseMACAddress(ConstStr255Param text, WakeupInfo* info) {
  std::memset(info->macAddr, 0, sizeof info->macAddr);
  int pos = 1;
  for (UInt8& b : info->macAddr) b = ParseByte(text, &pos, 2, 16, ':');
}

void FormatMACAddress(const WakeupInfo& info, Str255 text) {
  static const char kHex[] = "0123456789abcdef";
  // Index 0 is kept for the length, so characters start at index 1 and n ends at 17: twelve digits
  // and five colons.
  UInt8 n = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text[++n] = ':';
    text[++n] = static_cast<UInt8>(kHex[info.macAddr[i] >> 4]);
    text[++n] = static_cast<UInt8>(kHex[info.macAddr[i] & 0xF]);
  }
  text[0] = n;
}

void ParseIPAddress(ConstStr255Param text, WakeupInfo* info) {
  int pos = 1;
  UInt32 address = 0;
  for (int i = 0; i < 4; ++i) address = (address << 8) | ParseByte(text, &pos, 3, 10, '.');
  info->address = address;
}

void FormatIPAddress(const WakeupInfo& info, Str255 text) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (info.address >> 24) & 0xFF,
                              (info.address >> 16) & 0xFF, (info.address >> 8) & 0xFF, info.address & 0xFF);
  text[0] = static_cast<UInt8>(n);
  std::memcpy(text + 1, buffer, static_cast<size_t>(n));
}
