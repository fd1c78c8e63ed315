// The ring buffer between the read task and the write task.
//
// Only the read task changes the offsets and the piece count; the write task
// reads the bytes of a piece between its message and its release, and tells
// the read task of releases by message. One byte always stays free, so equal
// offsets mean "empty".
#include <cstring>

#include "DebugLog.h"
#include "ForkRuns.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"

// Finds one contiguous stretch to fill next and reserves nothing: the end offset moves past the
// data only at CommitBufferData. A result below what the caller needs means waiting for a release
// and asking again.
UInt64 GetReadBufferBytesAvailable(MPCopyContext* ctx, UInt64 wanted, UInt64 minimum,
                                   SInt32* offset) {
  const SInt64 S = ctx->copyBufferSize;
  const SInt64 half = S / 2;
  SInt64 R = ctx->readBufStartOffset;
  SInt64 F = ctx->readBufEndOffset;
  // In a ring of 1000, a wish for 5000 becomes 500, while 600 stays 600 and can't be met in full,
  // since no more than half is granted. A minimum of 0 means all of the wish or nothing.
  const UInt64 want = wanted <= UInt64(S) ? wanted : UInt64(half);
  if (minimum == 0 || minimum > want) minimum = want;
  SInt64 at = 0;
  SInt64 available = 0;
  if (R == F) {
    ctx->readBufStartOffset = ctx->readBufEndOffset = 0;
    at = 0;
    // With nothing in use the minimum isn't checked, so the caller must compare the result itself.
    available = half;
  } else if (R < F) {
    const SInt64 tail = S - F;
    if (tail >= SInt64(minimum)) {
      at = F;
      available = tail;
    } else if (R > 0) {
      // The piece must start at the beginning of the ring.
      ctx->readBufEndOffset = 0;
      at = 0;
      // With size 1000, start 300, end 900 and minimum 200, the tail of 100 is too short, so the
      // piece goes to 0 with 299 bytes; a 300th would make the offsets equal and the full ring
      // look empty.
      available = R - 1;
      if (available < SInt64(minimum)) available = 0;
    } else {
      // Start is 0 here, so wrapping the end to 0 would make the occupied ring look empty.
      at = F;
      available = 0;
    }
  } else {
    at = F;
    available = R - F - 1;
    if (available < SInt64(minimum)) available = 0;
  }
  if (available > half) available = half;
  if (at < 0 || at > S || at + available > S) {
    LogMessage(kLogClassError, "* MPCopy:GetReadBufferBytesAvailable: ERROR - bufferOffset = ^1, bufferAvailable = ^2, copyBufferSize = ^3",
               at, available, S);
    LogMessage(kLogClassError, "--> readBufStartOffset = ^1, readBufEndOffset = ^2, neededBytes = ^3",
               ctx->readBufStartOffset, ctx->readBufEndOffset, wanted);
    SetCopyReadError(ctx, -451, 13, nullptr, nullptr);
    return 0;
  }
  *offset = SInt32(at);
  return UInt64(available);
}

OSErr SaveDataToBuffer(MPCopyContext* ctx, SInt32 offset, const void* data, SInt32 length) {
  if (length < 0) {
    LogMessage(kLogClassError, "MPCopy:SaveDataToBuffer: data len (^1) is NEGATIVE !", length);
    return paramErr;
  }
  if (length > ctx->copyBufferSize) {
    LogMessage(kLogClassError, "MPCopy:SaveDataToBuffer: data len (^1) exceeds buffer size ^2 !", length,
               ctx->copyBufferSize);
    return paramErr;
  }
  if (offset < 0 || offset > ctx->copyBufferSize) {
    LogMessage(kLogClassError, "MPCopy:SaveDataToBuffer: buffer offset ^1 exceeds buffer size ^2 !", offset,
               ctx->copyBufferSize);
    return paramErr;
  }
  // Widened to 64 bits so that the sum can't overflow. The start offset isn't checked, so the
  // offset must come from GetReadBufferBytesAvailable.
  if (SInt64(offset) + length > ctx->copyBufferSize) {
    LogMessage(kLogClassError, "MPCopy:SaveDataToBuffer: data length ^1 doesn't fit at offset ^2 !", length,
               offset);
    return paramErr;
  }
  std::memcpy(ctx->copyBuffer + offset, data, size_t(length));
  CommitBufferData(ctx, offset, length);
  return noErr;
}

// Each commit is balanced by one release or uncommit, or the count never returns to 0.
void CommitBufferData(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  ctx->readBufEndOffset = offset + length;
  ctx->readBufChunks += 1;
}

// Pieces must be released in the order committed, because the start jumps to this piece's end,
// also past a tail skipped by a wrap.
void ReleaseBufferChunk(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (length > 0) FSForgetForkRuns(ctx->copyBuffer + offset, ByteCount(length));
  ctx->readBufChunks -= 1;
  ctx->readBufStartOffset = offset + length;
  if (ctx->readBufChunks <= 0) {
    ctx->readBufChunks = 0;
    ctx->readBufStartOffset = 0;
    ctx->readBufEndOffset = 0;
  }
}

// Fits only the newest piece, as the end falls back to its offset.
void UncommitBufferData(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (length > 0) FSForgetForkRuns(ctx->copyBuffer + offset, ByteCount(length));
  ctx->readBufChunks -= 1;
  ctx->readBufEndOffset = offset;
  if (ctx->readBufChunks <= 0) {
    ctx->readBufChunks = 0;
    ctx->readBufStartOffset = 0;
    ctx->readBufEndOffset = 0;
  }
}
