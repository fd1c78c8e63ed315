/*
 * Packs names into malloc'd blocks and hands out 32-bit references made of a block index and an
 * offset, so a block may move when realloc shrinks it while the references to its names stay good.
 * Add writes into the last block; when a name does not fit, it starts a new block and trims the
 * one before. AppendStoredBlock takes in whole blocks from an array file after checking them.
 * blocks_ and starts_ must grow together: starts_ holds the used bytes before each block, and
 * RefToOffset and OffsetToRef rely on it to convert between references and file offsets.
 */
#include "NamePool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Seventeen bits reach offset 131,071, past the end of a 102,400-byte block. With bit 31 taken by
// the chain, 14 bits remain for the block index, hence kNameRefMaxBlocks.
constexpr UInt32 kOffsetBits = 17;
constexpr UInt32 kOffsetMask = (1u << kOffsetBits) - 1;

NamePoolBlockHeader* HeaderOf(UInt8* block) { return reinterpret_cast<NamePoolBlockHeader*>(block); }

// Bytes a stored name takes: the count word and its units.
UInt32 StoredNameSize(const UInt8* at) {
  UInt16 count;
  std::memcpy(&count, at, 2);
  return 2u + 2u * count;
}

}  // namespace

NamePoolChain::NamePoolChain(NamePoolChain&& other) noexcept
    : blockSize_(other.blockSize_), chainB_(other.chainB_), blocks_(std::move(other.blocks_)),
      starts_(std::move(other.starts_)) {
  other.blocks_.clear();
  other.starts_.clear();
}

NamePoolChain& NamePoolChain::operator=(NamePoolChain&& other) noexcept {
  if (this != &other) {
    Clear();
    blockSize_ = other.blockSize_;
    chainB_ = other.chainB_;
    blocks_ = std::move(other.blocks_);
    starts_ = std::move(other.starts_);
    // Move assignment leaves the source vectors unspecified; clearing them keeps other's
    // destructor from freeing blocks that now belong here.
    other.blocks_.clear();
    other.starts_.clear();
  }
  return *this;
}

void NamePoolChain::Clear() {
  for (UInt8* b : blocks_) std::free(b);
  blocks_.clear();
  starts_.clear();
}

SInt32 NamePoolChain::BlockUsed(size_t i) const {
  SInt32 used;
  std::memcpy(&used, blocks_[i] + 8, 4);
  return used;
}

UInt64 NamePoolChain::TotalUsed() const {
  if (blocks_.empty()) return 0;
  return starts_.back() + UInt64(BlockUsed(blocks_.size() - 1));
}

bool NamePoolChain::StartBlock() {
  if (blocks_.size() >= kNameRefMaxBlocks) return false;
  auto* block = static_cast<UInt8*>(std::malloc(size_t(blockSize_)));
  if (!block) return false;
  *HeaderOf(block) = NamePoolBlockHeader{0, blockSize_, SInt32(kNamePoolHeaderSize)};
  // Read before either push, because TotalUsed pairs the last start with the last block. A last
  // block starting at 5,000 with 300 bytes used gives 5,300.
  UInt64 start = TotalUsed();
  starts_.push_back(start);
  blocks_.push_back(block);
  return true;
}

NameRef NamePoolChain::Add(const HFSUniStr255* name) {
  UInt32 count = name->length > 255 ? 255 : name->length;
  SInt32 need = SInt32(2 + 2 * count);
  // The name may live in the block that is about to be trimmed: copy it first.
  HFSUniStr255 copy;
  copy.length = UInt16(count);
  std::memcpy(copy.unicode, name->unicode, 2 * count);
  bool fits = !blocks_.empty() &&
              HeaderOf(blocks_.back())->size - HeaderOf(blocks_.back())->used >= need;
  if (!fits) {
    size_t previous = blocks_.size();
    // On failure the chain is still as it was, since the old block is trimmed only once its
    // successor exists.
    if (!StartBlock()) return 0;
    if (previous > 0) {
      // Trim the block that no longer receives names (never the new last one).
      blocks_[previous - 1] = TrimNamePoolBlock(blocks_[previous - 1]);
    }
  }
  UInt8* block = blocks_.back();
  NamePoolBlockHeader* h = HeaderOf(block);
  UInt32 at = UInt32(h->used);
  std::memcpy(block + at, &copy.length, 2);
  std::memcpy(block + at + 2, copy.unicode, 2 * count);
  h->used += need;
  // Offset 40 in the third block gives (2 << 17) | 40 = 262,184.
  NameRef ref = (UInt32(blocks_.size() - 1) << kOffsetBits) | at;
  return chainB_ ? (ref | kNameRefChainB) : ref;
}

const HFSUniStr255* NamePoolChain::Resolve(NameRef ref) const {
  if (((ref & kNameRefChainB) != 0) != chainB_) return nullptr;
  size_t index = (ref & ~kNameRefChainB) >> kOffsetBits;
  UInt32 at = ref & kOffsetMask;
  if (index >= blocks_.size() || at < kNamePoolHeaderSize) return nullptr;
  SInt32 used = BlockUsed(index);
  // The first test ensures the count word lies in the used part before StoredNameSize reads it.
  if (SInt64(at) + 2 > used || SInt64(at) + StoredNameSize(blocks_[index] + at) > used) return nullptr;
  return reinterpret_cast<const HFSUniStr255*>(blocks_[index] + at);
}

UInt8* TrimNamePoolBlock(UInt8* block) {
  if (!block) return nullptr;
  NamePoolBlockHeader* h = HeaderOf(block);
  if (h->size == h->used) return block;
  // realloc may move the block, so addresses obtained from Resolve before a trim must not be kept.
  // When it fails, the old block is still valid and is returned.
  void* smaller = std::realloc(block, size_t(h->used));
  if (!smaller) return block;
  HeaderOf(static_cast<UInt8*>(smaller))->size = HeaderOf(static_cast<UInt8*>(smaller))->used;
  return static_cast<UInt8*>(smaller);
}

void NamePoolChain::TrimLast() {
  if (blocks_.empty()) return;
  blocks_.back() = TrimNamePoolBlock(blocks_.back());
}

bool NamePoolChain::RefToOffset(NameRef ref, UInt64 base, UInt64* offset) const {
  if (!Resolve(ref)) return false;
  size_t index = (ref & ~kNameRefChainB) >> kOffsetBits;
  *offset = base + starts_[index] + (ref & kOffsetMask);
  return true;
}

bool NamePoolChain::OffsetToRef(UInt64 offset, NameRef* ref) const {
  if (blocks_.empty() || offset >= TotalUsed()) return false;
  // The last block whose start is at or before the offset.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  // upper_bound finds the first start beyond the offset, so the block wanted is the one before.
  // With starts 0, 5,000 and 5,300, offset 5,012 gives index 1 and position 12. starts_[0] is 0,
  // so the subtraction cannot go below zero.
  size_t index = size_t(it - starts_.begin()) - 1;
  UInt64 at = offset - starts_[index];
  SInt32 used = BlockUsed(index);
  if (at < kNamePoolHeaderSize || at + 2 > UInt64(used)) return false;
  if (at + StoredNameSize(blocks_[index] + at) > UInt64(used)) return false;
  *ref = (UInt32(index) << kOffsetBits) | UInt32(at) | (chainB_ ? kNameRefChainB : 0);
  return true;
}

OSErr NamePoolChain::AppendStoredBlock(const UInt8* bytes, size_t length) {
  if (length < kNamePoolHeaderSize || blocks_.size() >= kNameRefMaxBlocks) return paramErr;
  NamePoolBlockHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (h.used < SInt32(kNamePoolHeaderSize) || h.used > h.size || size_t(h.used) > length ||
      UInt32(h.used) > kOffsetMask)
    return paramErr;
  for (UInt32 at = kNamePoolHeaderSize; at < UInt32(h.used);) {
    if (at + 2 > UInt32(h.used)) return paramErr;
    UInt32 size = StoredNameSize(bytes + at);
    // Counts above 255 are refused, and the last name must end exactly at `used`.
    if (size > 2 + 2 * 255 || at + size > UInt32(h.used)) return paramErr;
    at += size;
  }
  // Room is made for the used bytes alone, so the block counts as full and a later Add starts a
  // new one.
  auto* block = static_cast<UInt8*>(std::malloc(size_t(h.used)));
  if (!block) return memFullErr;
  std::memcpy(block, bytes, size_t(h.used));
  *HeaderOf(block) = NamePoolBlockHeader{0, h.used, h.used};
  UInt64 start = TotalUsed();
  starts_.push_back(start);
  blocks_.push_back(block);
  return noErr;
}
