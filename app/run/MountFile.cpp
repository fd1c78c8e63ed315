/*
 * Builds the mount-description image in memory and writes it to disk as a new private file.
 * BuildMountDescription lays the packed volume record and the mount information at fixed offsets,
 * then scrambles the two credential slots that lie inside the record. The marker and seed shared
 * by both scramble directions sit in two atomics, so a slot can be read back only under the
 * settings and volume ID it was written with.
 */
#include "MountFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "SysCalls.h"

namespace {

std::atomic<UInt32> gScrambleMarker{kDefaultMountScrambleKey.marker};
std::atomic<UInt32> gScrambleSeed{kDefaultMountScrambleKey.seed};

// Keystream and marker go through these big-endian helpers, so a scrambled slot has the same bytes
// on hosts of either byte order.
UInt32 ReadBig32(const UInt8* p) {
  return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | UInt32{p[3]};
}

void WriteBig32(UInt8* p, UInt32 v) {
  p[0] = static_cast<UInt8>(v >> 24);
  p[1] = static_cast<UInt8>(v >> 16);
  p[2] = static_cast<UInt8>(v >> 8);
  p[3] = static_cast<UInt8>(v);
}

// XORs bytes 4-31 of the slot, in seven 4-byte groups, with the keystream
// started from the volume ID; its own inverse.
void ApplyKeystream(UInt8* slot, UInt32 volumeID) {
  UInt32 state = volumeID ^ gScrambleSeed.load();
  for (size_t group = 0; group < 7; ++group) {
    // The state steps before its first use and wraps modulo 2^32. The seven groups cover 28 bytes,
    // which with the 4-byte marker fill the 32-byte slot.
    state = state * 1664525u + 1013904223u;
    UInt8* p = slot + 4 + group * 4;
    WriteBig32(p, ReadBig32(p) ^ state);
  }
}

}  // namespace

void SetMountScrambleKey(const MountScrambleKey& key) {
  gScrambleMarker = key.marker;
  gScrambleSeed = key.seed;
}

MountScrambleKey GetMountScrambleKey() { return {gScrambleMarker.load(), gScrambleSeed.load()}; }

SInt16 ReadHost16(const UInt8* p) {
  SInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}

void WriteHost16(UInt8* p, SInt16 v) { std::memcpy(p, &v, 2); }

void ScrambleCredentialSlot(UInt8* slot, UInt32 volumeID) {
  UInt8 length = slot[0] > kCredentialMaxLength ? kCredentialMaxLength : slot[0];
  // The text is copied out first because the slot is cleared before the string goes back in at
  // byte 4. At the 27-character limit, 4 + 1 + 27 fills the slot exactly.
  UInt8 text[kCredentialMaxLength + 1] = {};
  text[0] = length;
  std::memcpy(text + 1, slot + 1, length);
  std::memset(slot, 0, kCredentialSlotSize);
  std::memcpy(slot + 4, text, size_t{length} + 1);
  WriteBig32(slot, gScrambleMarker.load());
  ApplyKeystream(slot, volumeID);
}

void UnscrambleCredentialSlot(UInt8* slot, UInt32 volumeID) {
  if (ReadBig32(slot) != gScrambleMarker.load()) return;
  ApplyKeystream(slot, volumeID);
  UInt8 length = slot[4] > kCredentialMaxLength ? kCredentialMaxLength : slot[4];
  std::memmove(slot, slot + 4, size_t{length} + 1);
  slot[0] = length;
  // Clears what the move left behind: for a 5-character string, bytes 6 to 31.
  std::memset(slot + 1 + length, 0, kCredentialSlotSize - 1 - length);
}

std::vector<UInt8> BuildMountDescription(const VolumeRecord& record, const UInt8* mountInfo,
                                         UInt32 n, UInt64 seconds) {
  std::vector<UInt8> image(size_t{n} + kMountFileFixedSize, 0);
  std::memcpy(image.data() + kMountFileInfoSizeOffset, &n, 4);
  std::memcpy(image.data() + kMountFileTimeOffset, &seconds, 8);
  PackVolumeRecord(record, image.data() + kMountFileRecordOffset, StoredOrder::kHost, true);
  if (n > 0) std::memcpy(image.data() + kMountFileInfoOffset, mountInfo, n);
  // The mounter puts the password in from its slot: none travels in the block.
  if (n >= kAFPHeaderSize) {
    const SInt16 at = ReadHost16(image.data() + kMountFileInfoOffset + kAFPUserPasswordOffset);
    // The offset comes from the data, so the whole 9-byte field must fit: with n = 100, offset 91
    // is blanked and 92 is ignored.
    if (at > 0 && static_cast<size_t>(at) + kAFPPasswordFieldSize <= n)
      std::memset(image.data() + kMountFileInfoOffset + at, 0, kAFPPasswordFieldSize);
  }
  UInt32 volumeID;
  // The volume ID is read back from the packed record, so PackVolumeRecord must run before the
  // slots are scrambled.
  std::memcpy(&volumeID, image.data() + kMountFileVolumeIDOffset, 4);
  ScrambleCredentialSlot(image.data() + kMountFileUserSlotOffset, volumeID);
  ScrambleCredentialSlot(image.data() + kMountFilePasswordSlotOffset, volumeID);
  return image;
}

std::string MountFileName(UInt32 seconds) {
  char name[32];
  std::snprintf(name, sizeof name, "%x-rmount", static_cast<unsigned>(seconds));
  return name;
}

UInt64 CurrentAbsoluteSeconds() {
  constexpr time_t kEpoch2001 = 978307200;
  const time_t now = time(nullptr);
  // A clock set to 2001 or earlier gives 0 instead of wrapping to a huge unsigned value.
  if (now <= kEpoch2001) return 0;
  const UInt64 seconds = static_cast<UInt64>(now - kEpoch2001);
  return seconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : seconds;
}

bool WriteMountDescriptionFile(const std::string& hostPath, const std::vector<UInt8>& image,
                               ssize_t* written) {
  if (written != nullptr) *written = 0;
  const int fd = gSysCalls.open(hostPath.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Nothing is unlinked here: with O_EXCL the open also fails on a name already taken, and that
  // file is not ours to remove.
  if (fd < 0) return false;
  // The mode is exact whatever the umask.
  bool ok = true;
  int err = 0;
  if (gSysCalls.fchmod(fd, 0600) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) {
    const ssize_t n = gSysCalls.write(fd, image.data(), image.size());
    if (written != nullptr) *written = n;
    if (n != static_cast<ssize_t>(image.size())) {
      ok = false;
      // A short write sets no errno, so it is reported as EIO.
      err = n < 0 ? errno : EIO;
    }
  }
  // A close error counts only when nothing failed earlier, so the first error is the one kept.
  if (gSysCalls.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    gSysCalls.unlinkat(AT_FDCWD, hostPath.c_str(), 0);
    // Restored last, since close and unlinkat may overwrite errno.
    errno = err;
  }
  return ok;
}
