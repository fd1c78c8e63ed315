// The mount-description file: what the application writes into the temp
// folder for the server-volume mounter Ostrabel, and the scrambling of its two
// credential slots. Both programs build on this one source.
//
// Layout (n + 627 bytes, host byte order unless marked):
//   0   4  mounter process ID (0 from the application; big-endian from the mounter)
//   4   4  n, the size of the mount information
//   8   8  seconds since 1 January 2001 GMT at writing
//   16 608 the volume record (vRefNum at 528, volume ID at 536, handles 540/544 zero)
//   548 32 credential slot 1: user name; 580 32 credential slot 2: password
//   624 n  the mount information (a server mount block)
//   624+n 3 zero
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"
#include "VolumeInfo.h"

inline constexpr size_t kMountFileFixedSize = 627;
inline constexpr size_t kMountFileMinimumSize = 628;
inline constexpr size_t kMountFilePidOffset = 0;
inline constexpr size_t kMountFileInfoSizeOffset = 4;
inline constexpr size_t kMountFileTimeOffset = 8;
inline constexpr size_t kMountFileRecordOffset = 16;
inline constexpr size_t kMountFileVRefNumOffset = 528;
inline constexpr size_t kMountFileVolumeIDOffset = 536;
inline constexpr size_t kMountFileUserSlotOffset = 548;
inline constexpr size_t kMountFilePasswordSlotOffset = 580;
inline constexpr size_t kMountFileInfoOffset = 624;
inline constexpr size_t kCredentialSlotSize = 32;
inline constexpr UInt8 kCredentialMaxLength = 27;

// Offsets in a server mount block (the File Manager's AFP layout): signed
// 16-bit fields in host order.
inline constexpr size_t kAFPLengthOffset = 0;
inline constexpr size_t kAFPFlagsOffset = 6;
inline constexpr size_t kAFPServerNameOffset = 14;
inline constexpr size_t kAFPVolumeNameOffset = 16;
inline constexpr size_t kAFPUserNameOffset = 18;
inline constexpr size_t kAFPUserPasswordOffset = 20;
inline constexpr size_t kAFPHeaderSize = 30;
inline constexpr size_t kAFPUserNameFieldSize = 32;
inline constexpr size_t kAFPPasswordFieldSize = 9;

// The slots' scramble settings: the marker that opens a scrambled slot and
// the seed mixed with the volume ID to start the keystream. Both programs
// must use the same values; the defaults are below.
struct MountScrambleKey {
  UInt32 marker;
  UInt32 seed;
};
inline constexpr MountScrambleKey kDefaultMountScrambleKey{0x54767363, 0x5A17C0DE};
void SetMountScrambleKey(const MountScrambleKey& key);
[[nodiscard]] MountScrambleKey GetMountScrambleKey();

// Moves the length-prefixed credential at slot[0] four bytes up (cut to 27
// characters), writes the marker and scrambles bytes 4-31 keyed by volumeID.
void ScrambleCredentialSlot(UInt8* slot, UInt32 volumeID);
// A slot that begins with the marker is unscrambled and its string moved to
// the start; any other slot is left as it stands (a plain string).
void UnscrambleCredentialSlot(UInt8* slot, UInt32 volumeID);

// The whole file image for `record` and its mount information (n bytes).
// The record's account and password go only into the scrambled slots; a
// password field inside the mount information is blanked.
[[nodiscard]] std::vector<UInt8> BuildMountDescription(const VolumeRecord& record,
                                                       const UInt8* mountInfo, UInt32 n,
                                                       UInt64 seconds);

// The file's name for a clock reading: "%x-rmount".
[[nodiscard]] std::string MountFileName(UInt32 seconds);

// Seconds since 1 January 2001 00:00:00 GMT, clamped to 32 bits.
[[nodiscard]] UInt64 CurrentAbsoluteSeconds();

// Creates `hostPath` new (never through a link), mode 0600, and writes
// `image` in one write. On any failure the file is removed, errno is kept and
// false returned; *written gets the bytes written when given.
[[nodiscard]] bool WriteMountDescriptionFile(const std::string& hostPath,
                                             const std::vector<UInt8>& image,
                                             ssize_t* written = nullptr);

// Host-order 16-bit reads and writes in a byte buffer.
[[nodiscard]] SInt16 ReadHost16(const UInt8* p);
void WriteHost16(UInt8* p, SInt16 v);
