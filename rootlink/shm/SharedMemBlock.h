// The block of 65,536 bytes that the application and the root helper share:
// one file in the temp folder, mapped read/write and shared by both. Every
// word is a 32-bit integer in the host's byte order; the offsets are fixed
// (static_asserts below) and both programs use this one layout.
//
// There is no lock: single words are written whole, and the order of the
// stores carries the protocol (done before command, answer before question
// kind, sequence words around a status). Use ShmLoad/ShmStore for every word
// the other process may write at the same time, and ShmOr/ShmFetchAndClear
// for statusFlags: they are real atomic operations on the mapped words.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "MacTypes.h"

inline constexpr UInt32 kSharedMemLength = 65536;
inline constexpr UInt32 kShmDataAreaStart = 35476;  // first byte of the data area
inline constexpr UInt32 kShmMaxParams = 2048;
inline constexpr UInt32 kShmIdentityLength = 32;     // identity, terminating zero included
inline constexpr UInt32 kShmCopyStatusLength = 2292;

// request.command values.
enum : UInt32 {
  RH_CMD_QUIT = 1,
  RH_CMD_DISCONNECT = 2,
  RH_CMD_FOLDER_SCAN = 3,
  RH_CMD_QUEUE_FILES = 4,
};

// One entry of the parameter table (16 bytes).
struct ShmParamEntry {
  UInt32 id;      // four-character parameter id, first character in the high byte
  UInt32 index;   // parameter index
  SInt32 offset;  // in-memory: offset from the block's start; file: position in the file; -1: NULL handle
  UInt32 length;  // number of bytes (0 for a NULL handle)
};
static_assert(sizeof(ShmParamEntry) == 16);

// The descriptor of the one parameter file (272 bytes). The two stream slots
// are 32 bits wide; a process keeps its streams in its own memory and leaves
// the slots zero.
struct ShmParamFileDesc {
  UInt32 fileId;       // 'DOCF' for the parameter file; 0 = slot free
  UInt32 writeStream;  // slot only, always 0 in the block
  UInt32 readStream;   // slot only, always 0 in the block
  SInt32 writePos;     // file position after the last write
  char path[256];      // POSIX path, zero-terminated; empty when no file exists
};
static_assert(sizeof(ShmParamFileDesc) == 272);

struct SharedMemRequest {
  UInt32 command;                  // RH_CMD_...; set by the application, cleared by the helper
  UInt32 cancel;                   // non-zero: the application asks the running scan to stop
  UInt32 done;                     // non-zero: the helper finished the current request
  SInt32 result;                   // result code of the request or parameter operation
  SInt32 errNo;                    // the system error behind result (OSErr, errno or parameter id)
  UInt32 helperQuitting;           // the helper is about to exit
  UInt32 userInteractionRequired;  // kind of the question the helper waits on, 1..7; 0 = none
  UInt32 userAnswer;               // the answer; the helper uses its low 16 bits
};

struct SharedMemCopyError {
  UInt32 isFile;     // the failing item is a file (1) or a folder (0)
  SInt32 code;       // error code of the pending copy error
  SInt32 messageId;  // message number (1001: alias left without its update)
};

struct SharedMemBlock {
  char identity[kShmIdentityLength];  // helper's identity string, zero-terminated
  UInt32 unused;                      // zero
  UInt32 memLength;                   // 65,536
  UInt32 dataOffset;                  // next free byte of the data area
  UInt32 ready;                       // 1 once the helper has attached
  SharedMemRequest request;           // the request words
  UInt32 scannedCount;                // items scanned so far
  UInt32 comparedCount;               // folders paired so far
  UInt32 copyControl;                 // copy control code 1..6; 100 while an alias answer is awaited
  UInt32 loggingFlags;                // the application's LoggingFlags at a scan request
  UInt32 statusSeqSeen;               // last status sequence the application took
  UInt32 statusSeqStart;              // set when a status publication starts
  UInt32 statusSeqEnd;                // set when a status publication is complete
  UInt32 statusFlags;                 // CopyStatusFlags since the application last took them
  UInt8 copyStatus[kShmCopyStatusLength];  // the helper engine's CopyStatus record
  SharedMemCopyError copyError;       // the pending copy error
  UInt32 helperUid;                   // real user ID of the helper
  UInt32 helperEuid;                  // effective user ID of the helper (0 as root)
  SInt32 ownerUid;                    // user served by this helper; -1 until claimed
  UInt32 systemVersion;               // the application's system version word
  ShmParamFileDesc paramFile;         // the one parameter file
  UInt32 paramCount;                  // entries of params in use, 0..2,048
  ShmParamEntry params[kShmMaxParams];  // the parameter table
  UInt8 data[kSharedMemLength - kShmDataAreaStart];  // in-memory parameter bytes
};

static_assert(offsetof(SharedMemBlock, memLength) == 36);
static_assert(offsetof(SharedMemBlock, dataOffset) == 40);
static_assert(offsetof(SharedMemBlock, ready) == 44);
static_assert(offsetof(SharedMemBlock, request.command) == 48);
static_assert(offsetof(SharedMemBlock, request.userAnswer) == 76);
static_assert(offsetof(SharedMemBlock, scannedCount) == 80);
static_assert(offsetof(SharedMemBlock, copyControl) == 88);
static_assert(offsetof(SharedMemBlock, statusFlags) == 108);
static_assert(offsetof(SharedMemBlock, copyStatus) == 112);
static_assert(offsetof(SharedMemBlock, copyError) == 2404);
static_assert(offsetof(SharedMemBlock, helperUid) == 2416);
static_assert(offsetof(SharedMemBlock, helperEuid) == 2420);
static_assert(offsetof(SharedMemBlock, ownerUid) == 2424);
static_assert(offsetof(SharedMemBlock, systemVersion) == 2428);
static_assert(offsetof(SharedMemBlock, paramFile) == 2432);
static_assert(offsetof(SharedMemBlock, paramCount) == 2704);
static_assert(offsetof(SharedMemBlock, params) == 2708);
static_assert(offsetof(SharedMemBlock, data) == kShmDataAreaStart);
static_assert(sizeof(SharedMemBlock) == kSharedMemLength);

// Atomic access to a word of a mapped block.
template <typename T>
inline T ShmLoad(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_seq_cst);
}
template <typename T>
inline void ShmStore(T& word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_seq_cst);
}
inline void ShmOr(UInt32& word, UInt32 bits) { std::atomic_ref<UInt32>(word).fetch_or(bits); }
inline UInt32 ShmFetchAndClear(UInt32& word) { return std::atomic_ref<UInt32>(word).exchange(0); }
inline void ShmClearBits(UInt32& word, UInt32 bits) {
  std::atomic_ref<UInt32>(word).fetch_and(~bits);
}

// Zeroes a new block: all 65,536 bytes, then memLength := `mappedLength` and
// dataOffset := 35,476.
void ZeroNewSharedMem(SharedMemBlock* block, UInt32 mappedLength);
// Clears the block but keeps identity, memLength, ready, helperUid,
// helperEuid and ownerUid; dataOffset becomes 35,476.
void ResetSharedMem(SharedMemBlock* block);
// Zeroes the parameter table, paramCount := 0, dataOffset := 35,476; the data
// area itself is not cleared.
void ClearShmParams(SharedMemBlock* block);
// The helper's attach writes: identity, helperUid, helperEuid, ownerUid := -1,
// then ready := 1, in this order.
void PublishHelperIdentity(SharedMemBlock* block, const char* identity, UInt32 uid, UInt32 euid);
// The identity string as a C string bounded by its 32 bytes.
std::string ShmIdentity(const SharedMemBlock* block);
// The announcement of a command: command := 0, done := 0, command := `command`.
void AnnounceShmCommand(SharedMemBlock* block, UInt32 command);
