// The server-password slots of a document as they are stored in its data
// file: sealed with a per-user secret key, never in the clear.
//
// A stored slot (32 bytes) is a 2-byte marker, a 2-byte random seed, and 28
// bytes holding the length-prefixed password (at most 27 characters)
// combined with a keystream drawn from HMAC-SHA256 under the user's key, the
// seed and the slot's number. The key is 32 random bytes in a file of mode
// 0600 in the user's preferences folder, made on first use. In memory a slot
// always holds the plain length-prefixed text. Main thread only.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

constexpr size_t kPasswordSlotSize = 32;
constexpr UInt8 kMaxStoredPasswordLength = 27;
// A sealed slot that opened to an impossible length (damaged or another key).
constexpr OSErr kPasswordDamagedErr = 113;

// Folder (host path) that holds the key file; set by the preferences start-up
// once it has found its folder. Until then no password can be stored.
void SetPasswordKeyFolder(const char* folderPath);

// Seals an in-memory slot in place for writing. An empty slot stays all zero.
// When no key can be had the slot is cleared (the password is not stored)
// and the error returned; the caller logs it.
[[nodiscard]] OSErr SealPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber);

// Opens a stored slot in place after reading. A slot without the marker is
// left unchanged. A sealed slot that cannot be opened (no key, a different
// user's key, damaged) is cleared and the error returned.
[[nodiscard]] OSErr OpenPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber);
