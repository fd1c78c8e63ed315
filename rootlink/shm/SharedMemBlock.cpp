/*
 * Initializes, resets and updates the shared block with plain memory writes and atomic word
 * stores. Zeroing and resetting fill the whole 65,536 bytes, so they suit moments when the other
 * process is not using the block. The helper then publishes its identity, and each request starts
 * with an announced command.
 */
#include "SharedMemBlock.h"

#include <cstring>

void ZeroNewSharedMem(SharedMemBlock* block, UInt32 mappedLength) {
  std::memset(static_cast<void*>(block), 0, kSharedMemLength);
  block->memLength = mappedLength;
  block->dataOffset = kShmDataAreaStart;
}

void ResetSharedMem(SharedMemBlock* block) {
  // The words to keep are copied to locals first, because the memset below wipes them along with
  // the rest.
  char identity[kShmIdentityLength];
  std::memcpy(identity, block->identity, sizeof identity);
  const UInt32 memLength = ShmLoad(block->memLength);
  const UInt32 ready = ShmLoad(block->ready);
  const UInt32 helperUid = ShmLoad(block->helperUid);
  const UInt32 helperEuid = ShmLoad(block->helperEuid);
  const SInt32 ownerUid = ShmLoad(block->ownerUid);
  std::memset(static_cast<void*>(block), 0, kSharedMemLength);
  std::memcpy(block->identity, identity, sizeof identity);
  block->memLength = memLength;
  block->ready = ready;
  block->helperUid = helperUid;
  block->helperEuid = helperEuid;
  block->ownerUid = ownerUid;
  block->dataOffset = kShmDataAreaStart;
}

void ClearShmParams(SharedMemBlock* block) {
  std::memset(block->params, 0, sizeof block->params);
  ShmStore(block->paramCount, UInt32(0));
  ShmStore(block->dataOffset, kShmDataAreaStart);
}

void PublishHelperIdentity(SharedMemBlock* block, const char* identity, UInt32 uid, UInt32 euid) {
  // The zeroed buffer and the limit of 31 characters guarantee a terminating zero, even for a
  // longer identity.
  char text[kShmIdentityLength] = {};
  std::strncpy(text, identity, sizeof text - 1);
  std::memcpy(block->identity, text, sizeof text);
  ShmStore(block->helperUid, uid);
  ShmStore(block->helperEuid, euid);
  ShmStore(block->ownerUid, SInt32(-1));
  ShmStore(block->ready, UInt32(1));
}

std::string ShmIdentity(const SharedMemBlock* block) {
  return std::string(block->identity, strnlen(block->identity, kShmIdentityLength));
}

void AnnounceShmCommand(SharedMemBlock* block, UInt32 command) {
  ShmStore(block->request.command, UInt32(0));
  // With the command at 0 while done is cleared, the helper cannot pair the new command with the
  // previous request's done word.
  ShmStore(block->request.done, UInt32(0));
  ShmStore(block->request.command, command);
}
