/*
 * Checks Wake-on-LAN packets, the parsing of hardware and IP address texts, and real sending over
 * the loopback interface. Texts go in as length-prefixed strings and are compared as formatted
 * text or raw bytes. For sending, a listener opens a UDP socket first and its port goes into the
 * record, so the packet comes back to the test.
 */
#include "WakeOnLan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The first byte holds the length and no terminator is written, so the text must be at most 255
// characters.
void ToP(const char* s, Str255 out) {
  out[0] = static_cast<UInt8>(std::strlen(s));
  std::memcpy(out + 1, s, out[0]);
}

TEST(WakeOnLan, PacketIsSixFFThenTheAddressSixteenTimes) {
  const UInt8 mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const auto packet = BuildWOLPacket(mac);
  // 6 bytes of FF plus 16 copies of 6 bytes make 102.
  ASSERT_EQ(packet.size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(std::memcmp(packet.data() + 6 + r * 6, mac, 6), 0) << r;
}

TEST(WakeOnLan, MacTextsGiveTheSameAddress) {
  for (const char* text : {"00:1A:2b:3C:4d:5E", "001a2b3c4d5e", "0:1a:2b:3c:4d:5e",
                           "00-1a-2b-3c-4d-5e"}) {
    Str255 p;
    ToP(text, p);
    WakeupInfo info{};
    // Filled with junk so that a byte the parser fails to write shows up in the formatted result.
    std::memset(info.macAddr, 0x77, 6);
    ParseMACAddress(p, &info);
    Str255 out;
    FormatMACAddress(info, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), "00:1a:2b:3c:4d:5e") << text;
  }
  Str255 p;
  ToP("ab:cd", p);
  WakeupInfo info{};
  ParseMACAddress(p, &info);
  const UInt8 expect[6] = {0xab, 0xcd, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(info.macAddr, expect, 6), 0);
}

TEST(WakeOnLan, AddressTexts) {
  struct Case {
    const char* text;
    // Fields fill from the left and missing ones are zero. 300 is 0x12C and keeps only 2C. A field
    // ends after three digits, so "1234.5" reads as 123, 4, 5.
    UInt32 address;
  } cases[] = {{"1.2.3", 0x01020300}, {"300.1.1.1", 0x2C010101}, {"1234.5", 0x7B040500},
               {"192.168.0.255", 0xC0A800FF}, {"", 0}};
  for (const Case& c : cases) {
    Str255 p;
    ToP(c.text, p);
    WakeupInfo info{};
    ParseIPAddress(p, &info);
    EXPECT_EQ(info.address, c.address) << c.text;
  }
}

class WolListener {
 public:
  WolListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~WolListener() { close(fd_); }
  UInt16 Port() const { return port_; }
  // The datagram received within `ms`, or empty.
  std::string Receive(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    char buf[512];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fd_ = -1;
  UInt16 port_ = 0;
};

TEST(WakeOnLan, EnabledRecordSendsTheMagicPacketToItsAddressAndPort) {
  WolListener listener;
  // The address is in host byte order: 0x7F000001 is 127.0.0.1.
  WakeupInfo info{kWakeupEnabled, 0, {1, 2, 3, 4, 5, 6}, listener.Port(), 0x7F000001};
  SendWOLPacket(info, false);
  const std::string got = listener.Receive(2000);
  const auto expect = BuildWOLPacket(info.macAddr);
  ASSERT_EQ(got.size(), 102u);
  EXPECT_EQ(std::memcmp(got.data(), expect.data(), 102), 0);
}

TEST(WakeOnLan, DisabledRecordIsSentOnlyWhenForced) {
  WolListener listener;
  WakeupInfo info{0, 0, {1, 2, 3, 4, 5, 6}, listener.Port(), 0x7F000001};
  SendWOLPacket(info, false);
  // Silence can only be shown by waiting, so this timeout is kept short.
  EXPECT_TRUE(listener.Receive(200).empty());
  SendWOLPacket(info, true);
  EXPECT_EQ(listener.Receive(2000).size(), 102u);
}

}  // namespace
