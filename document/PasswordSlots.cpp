// Sealing of the server-password slots with a per-user key (HMAC-SHA256 keystream).
#include "PasswordSlots.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "SysCalls.h"

namespace {

// The slot marker: four bytes no plain slot can start with (its first byte
// would be a length above 27).
constexpr UInt8 kSlotMarker[4] = {0xD4, 'T', 'v', 'p'};
// Slots sealed by earlier versions: a two-byte marker followed by a two-byte
// seed. They are still opened; nothing writes them any more.
constexpr UInt8 kEarlierSlotMarker[2] = {0xF5, 0x54};
constexpr size_t kKeySize = 32;
constexpr const char* kKeyFileName = "talvane_Key";

std::string gKeyFolder;  // where the key file lives; empty until the preferences set it

std::string KeyPath() { return gKeyFolder + "/" + kKeyFileName; }

OSErr ReadKey(UInt8 key[kKeySize]) {
  int fd = gSysCalls.open(KeyPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  struct stat st;
  OSErr err = noErr;
  // A key others can read, or one that is not ours, is not a secret.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 ||
      st.st_uid != ::geteuid()) {
    err = permErr;
  } else if (gSysCalls.read(fd, key, kKeySize) != ssize_t(kKeySize)) {
    err = ioErr;
  }
  gSysCalls.close(fd);
  return err;
}

OSErr MakeKey(UInt8 key[kKeySize]) {
  if (RAND_bytes(key, kKeySize) != 1) return ioErr;
  std::string path = KeyPath();
  int fd = gSysCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return MacErrorFromErrno(errno);
  OSErr err = noErr;
  errno = 0;
  if (gSysCalls.write(fd, key, kKeySize) != ssize_t(kKeySize) || gSysCalls.fsync(fd) != 0) {
    err = errno != 0 ? MacErrorFromErrno(errno) : OSErr(ioErr);
  }
  gSysCalls.close(fd);
  if (err != noErr) gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0);
  return err;
}

OSErr GetKey(UInt8 key[kKeySize], bool create) {
  if (gKeyFolder.empty()) return fnfErr;
  OSErr err = ReadKey(key);
  if (err == fnfErr && create) {
    err = MakeKey(key);
    if (err == dupFNErr) err = ReadKey(key);  // made by another process meanwhile
  }
  return err;
}

void StreamFor(const UInt8 key[kKeySize], const UInt8* message, size_t size, UInt8 out[28]) {
  UInt8 digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key, int(kKeySize), message, size, digest, &length);
  std::memcpy(out, digest, 28);
  OPENSSL_cleanse(digest, sizeof digest);
}

// The 28 sealed bytes are one block of a four-round Feistel network whose
// round function is HMAC-SHA-256 under the user's key, keyed further by the
// document's seed, the slot and the round. The seed is the same at every
// save of a document, so a stream cipher under it would give away how two
// passwords sealed in one slot differ; a block permutation gives away only
// whether they are the same.
constexpr int kSealRounds = 4;
constexpr size_t kHalf = 14;

// Round `round`'s function of half `in`, into `out`.
void RoundFunction(const UInt8 key[kKeySize], const PasswordSeed& seed, int slotNumber, int round,
                   const UInt8 in[kHalf], UInt8 out[kHalf]) {
  UInt8 message[11 + kHalf] = {'T',
                               'p',
                               'w',
                               '2',
                               UInt8(seed.first >> 8),
                               UInt8(seed.first),
                               UInt8(seed.second >> 8),
                               UInt8(seed.second),
                               UInt8(slotNumber >> 8),
                               UInt8(slotNumber),
                               UInt8(round)};
  std::memcpy(message + 11, in, kHalf);
  UInt8 digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key, int(kKeySize), message, sizeof message, digest, &length);
  std::memcpy(out, digest, kHalf);
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(message, sizeof message);
}

// Enciphers (or, with `decipher`, deciphers) the 28-byte block in place.
void Permute(const UInt8 key[kKeySize], const PasswordSeed& seed, int slotNumber, UInt8 block[28],
             bool decipher) {
  UInt8* left = block;
  UInt8* right = block + kHalf;
  UInt8 f[kHalf];
  for (int i = 0; i < kSealRounds; ++i) {
    const int round = decipher ? kSealRounds - 1 - i : i;
    // Rounds alternate which half they change: even rounds the left from
    // the right, odd rounds the right from the left.
    UInt8* changed = round % 2 == 0 ? left : right;
    const UInt8* from = round % 2 == 0 ? right : left;
    RoundFunction(key, seed, slotNumber, round, from, f);
    for (size_t j = 0; j < kHalf; ++j) changed[j] ^= f[j];
  }
  OPENSSL_cleanse(f, sizeof f);
}

// The keystream of a slot sealed by an earlier version, under its own seed.
void EarlierKeystream(const UInt8 key[kKeySize], const UInt8 seed[2], int slotNumber, UInt8 out[28]) {
  UInt8 message[8] = {'T', 'p', 'w', '1', seed[0], seed[1], UInt8(slotNumber >> 8), UInt8(slotNumber)};
  StreamFor(key, message, sizeof message, out);
}

}  // namespace

void SetPasswordKeyFolder(const char* folderPath) { gKeyFolder = folderPath ? folderPath : ""; }

OSErr SealPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber, PasswordSeed seed) {
  UInt8 plain[28] = {};
  UInt8 length = slot[0] > kMaxStoredPasswordLength ? kMaxStoredPasswordLength : slot[0];
  plain[0] = length;
  std::memcpy(plain + 1, slot + 1, length);
  std::memset(slot, 0, kPasswordSlotSize);
  if (length == 0) return noErr;
  UInt8 key[kKeySize];
  OSErr err = GetKey(key, true);
  if (err == noErr) {
    Permute(key, seed, slotNumber, plain, false);
    std::memcpy(slot, kSlotMarker, sizeof kSlotMarker);
    std::memcpy(slot + 4, plain, 28);
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(plain, sizeof plain);
  return err;
}

OSErr OpenPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber, PasswordSeed seed) {
  const bool current = std::memcmp(slot, kSlotMarker, sizeof kSlotMarker) == 0;
  const bool earlier = !current && std::memcmp(slot, kEarlierSlotMarker, sizeof kEarlierSlotMarker) == 0;
  if (!current && !earlier) return noErr;
  UInt8 key[kKeySize];
  OSErr err = GetKey(key, false);
  UInt8 plain[28] = {};
  if (err == noErr) {
    std::memcpy(plain, slot + 4, 28);
    if (current) {
      Permute(key, seed, slotNumber, plain, true);
    } else {
      UInt8 stream[28];
      EarlierKeystream(key, slot + 2, slotNumber, stream);
      for (int i = 0; i < 28; ++i) plain[i] ^= stream[i];
      OPENSSL_cleanse(stream, sizeof stream);
    }
    if (plain[0] > kMaxStoredPasswordLength) err = kPasswordDamagedErr;
  }
  std::memset(slot, 0, kPasswordSlotSize);
  if (err == noErr) std::memcpy(slot, plain, size_t(plain[0]) + 1);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(plain, sizeof plain);
  return err;
}
