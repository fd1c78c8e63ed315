// Chained name pools of the file and folder arrays.
//
// A chain is a list of NamePoolBlocks. Each block starts with a 12-byte
// header (next block, block size, bytes used, host order) and holds names one
// after another, each a u16 count and that many UTF-16 units (2 + 2n bytes),
// never split across blocks. Only the last block of a chain is ever trimmed.
//
// Records do not hold machine addresses (their name field is 32 bits): in the
// pointer form a record holds a NameRef, which names the chain, the block's
// place in the chain and the byte offset in the block; NamePoolChain::Resolve
// turns it into the name's address. In the offset form (array files) a record
// holds the name's byte offset in the concatenation of the used parts of all
// blocks, each taken from its first byte, chain A before chain B.
//
// A chain belongs to one thread at a time, as the array that owns it.
#pragma once

#include <vector>

#include "MacErrors.h"
#include "MacTypes.h"

// 32-bit reference to a stored name: bit 31 the chain (0 A, 1 B), bits 17..30
// the block's place in its chain, bits 0..16 the byte offset in the block.
// 0 is never a valid reference (names start after the 12-byte header).
using NameRef = UInt32;

inline constexpr UInt32 kNamePoolHeaderSize = 12;        // next, size, used
inline constexpr SInt32 kFileNamePoolBlockSize = 102400;  // blocks of the file array
inline constexpr SInt32 kFolderNamePoolBlockSize = 40960; // blocks of the folder array
inline constexpr UInt32 kNameRefChainB = 0x80000000u;     // the chain bit of a NameRef
inline constexpr UInt32 kNameRefMaxBlocks = 1u << 14;     // blocks a chain may hold

// Header of one pool block as it is laid out in the block (host order).
struct NamePoolBlockHeader {
  UInt32 next;  // next block of the chain: a process address on the Mac, written as 0 here
  SInt32 size;  // block size in bytes; the used size once the block is trimmed
  SInt32 used;  // bytes used, this header included (12 when empty)
};
static_assert(sizeof(NamePoolBlockHeader) == kNamePoolHeaderSize);

// Shrinks a pool block to its used bytes and records that size; the block's
// new address (the same block, unchanged, when it cannot be shrunk; NULL
// for NULL).
[[nodiscard]] UInt8* TrimNamePoolBlock(UInt8* block);

// One chain of pool blocks. Owns its blocks; movable, not copyable.
class NamePoolChain {
 public:
  NamePoolChain(SInt32 blockSize, bool chainB) : blockSize_(blockSize), chainB_(chainB) {}
  ~NamePoolChain() { Clear(); }
  NamePoolChain(NamePoolChain&& other) noexcept;
  NamePoolChain& operator=(NamePoolChain&& other) noexcept;
  NamePoolChain(const NamePoolChain&) = delete;
  NamePoolChain& operator=(const NamePoolChain&) = delete;

  // Stores a copy of `name`'s used units; 0 when a block cannot be had
  // (memory, or the chain is full). The name may lie in this chain.
  [[nodiscard]] NameRef Add(const HFSUniStr255* name);
  // The name a reference of this chain names; NULL for a reference that is
  // not one of this chain's names. Only `length` units after the count are
  // valid: copy it with CopyUniStr, never by assignment.
  [[nodiscard]] const HFSUniStr255* Resolve(NameRef ref) const;
  // Frees every block.
  void Clear();
  // Shrinks the last block to its used bytes and records that size.
  void TrimLast();

  [[nodiscard]] size_t BlockCount() const { return blocks_.size(); }
  // The block's bytes (header included) and its used size.
  [[nodiscard]] const UInt8* Block(size_t i) const { return blocks_[i]; }
  [[nodiscard]] SInt32 BlockUsed(size_t i) const;
  // Sum of the used sizes of all blocks.
  [[nodiscard]] UInt64 TotalUsed() const;
  [[nodiscard]] bool IsChainB() const { return chainB_; }

  // Offset form: the offset of `ref` given that this chain's blocks start at
  // `base` in the concatenation; false when ref is none of this chain's.
  [[nodiscard]] bool RefToOffset(NameRef ref, UInt64 base, UInt64* offset) const;
  // The reference of the name at `offset` (relative to this chain's base);
  // false when it lies in no block or the name there does not fit the block.
  [[nodiscard]] bool OffsetToRef(UInt64 offset, NameRef* ref) const;

  // Appends a copy of a stored block (as read from an array file). The block
  // is checked: header sane (12 <= used <= size <= length) and every name
  // inside the used part. paramErr for a damaged block, memFullErr for memory.
  [[nodiscard]] OSErr AppendStoredBlock(const UInt8* bytes, size_t length);

 private:
  [[nodiscard]] bool StartBlock();

  SInt32 blockSize_;             // size of each new block
  bool chainB_;                  // this chain's NameRefs carry kNameRefChainB
  std::vector<UInt8*> blocks_;   // the blocks in chain order (malloc'd)
  std::vector<UInt64> starts_;   // offset of each block from the chain's first byte
};
