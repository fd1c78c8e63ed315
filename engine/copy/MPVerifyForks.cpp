// The verify comparison of fork lists and fork contents. Both forks are read
// piece by piece into the context's two buffers; only the first difference
// of a fork is reported. Everything here runs on VerifyTask.
#include <algorithm>
#include <cstring>

#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MPCopyLog.h"
#include "MPVerify.h"
#include "MacErrors.h"

namespace {

// Runs the fork part of a file's verify as steps of a state machine: a step does one bounded piece
// of work and usually sets verifyState for the next. The list comparison leads to opening a pair
// of forks; reading and comparing then alternate until the pair proves equal or different. An
// equal pair leads on to the next fork. Open references, bytes left, buffer fill and offsets live
// in the context between steps, so a step relies on how the one before left them.
Boolean LoggingDetails() { return (GetLoggingFlags() & kLogFileCopyingDetails) != 0; }

bool SameName(const HFSUniStr255& a, const HFSUniStr255& b) {
  return a.length == b.length && std::memcmp(a.unicode, b.unicode, a.length * sizeof(UniChar)) == 0;
}

void ForkLabelForList(const MPVerifyContext* c, const HFSUniStr255& name, HFSUniStr255* out) {
  if (SameName(name, c->dataForkName)) UTF8ToUniStr("DATA_FORK", out);
  else *out = name;
}

// Logs one side's fork list (phrase 113 or 114, then 115 per fork, 116 on an error).
void LogForkList(MPVerifyContext* c, const FSRef* ref, SInt16 heading) {
  LogVerifyPhrase(heading, 0, 0, nullptr, nullptr, nullptr);
  // A separate iterator starts at the first fork and leaves the context's forkIterA and forkIterB
  // alone.
  CatPositionRec iter{};
  for (;;) {
    HFSUniStr255 name, label;
    SInt64 size = 0;
    const OSErr err = FSIterateForks(ref, &iter, &name, &size, nullptr);
    if (err == errFSNoMoreItems) break;
    if (err != noErr) {
      HFSUniStr255 text;
      char n[16];
      std::snprintf(n, sizeof n, "%d", int(err));
      UTF8ToUniStr(n, &text);
      LogVerifyPhrase(116, 0, 0, &text, nullptr, nullptr);
      break;
    }
    ForkLabelForList(c, name, &label);
    LogVerifyPhrase(115, 0, 0, &label, nullptr, nullptr);
  }
}

bool ForkChosen(const MPVerifyContext* c, const HFSUniStr255& name) {
  const bool data = SameName(name, c->dataForkName);
  const bool rsrc = SameName(name, c->rsrcForkName);
  // 0x400 and 0x800 pass a single fork. 0xC00 passes the data fork, and the resource fork only if
  // isAliasA is set. Other values pass all forks, named ones included, except the resource fork
  // when isAliasA is set.
  switch (c->forkSelect) {
    case 0x400: return data;
    case 0x800: return rsrc;
    case 0xC00: return data || (rsrc && c->isAliasA);
    default: return !(rsrc && c->isAliasA);
  }
}

// Reads the next piece of one side into its buffer; false after posting an error.
bool ReadPiece(MPVerifyContext* c, bool sideA) {
  UInt64& left = sideA ? c->forkLeftA : c->forkLeftB;
  SInt32& bytesIn = sideA ? c->bytesInA : c->bytesInB;
  const FSIORefNum fork = sideA ? c->forkRefA : c->forkRefB;
  // Compared in 64 bits so that the length of a large fork is not cut off. With a buffer of 4096
  // and 10000 bytes left, the pieces are 4096, 4096 and 1808.
  const UInt64 piece = left < UInt64(c->verifyBufferSize) ? left : UInt64(c->verifyBufferSize);
  bytesIn = 0;
  // A side with nothing left, or no open fork, is read as empty.
  if (piece == 0 || fork == 0) return true;
  if (LoggingDetails()) {
    if (sideA)
      LogMessage(kLogClassError, "MPVerify:DoReadForks: reading file A ^3 bytes, bytes left = ^2, ^k1", 0, left, piece);
    else
      LogMessage(kLogClassError, "MPVerify:DoReadForks: reading file B ^3 bytes, bytes left = ^2, ^k1", 0, left, piece);
  }
  ByteCount actual = 0;
  // fsAtMark continues where the previous read ended, so the offset argument is 0 and the pieces
  // must be read in order.
  OSErr err = FSReadFork(fork, fsAtMark | noCacheMask, 0, ByteCount(piece),
                         sideA ? c->bufferA : c->bufferB, &actual);
  if (err == eofErr) err = noErr;  // a fork that shrank: compare what was there
  if (err != noErr) {
    if (sideA)
      LogMessage(kLogClassError, "MPVerify:DoReadForks: error ^1 from 'FSReadFork' while trying to read ^2 bytes from file A!", err, piece);
    else
      LogMessage(kLogClassError, "MPVerify:DoReadForks: error ^1 from 'FSReadFork' while trying to read ^2 bytes from file B!", err, piece);
    SetVerifyError(c, err, kVerifyErrReadFork, sideA ? &c->refA : &c->refB, nullptr);
    // The other side may still be open when this one fails, so both are closed.
    CloseReadForks(c);
    return false;
  }
  // Subtracts the length asked for, not the length read; a short read then clears left below. If
  // 64 bytes are asked for and 40 arrive, bytesIn is 40, and a longer piece on the other side
  // differs at 40.
  left -= piece;
  bytesIn = SInt32(actual);
  if (actual < piece) left = 0;  // the fork ended early; what is missing shows as a difference
  return true;
}

}  // namespace

// Works with none, one or both forks open: a reference of 0 is skipped and a closed one becomes 0,
// so a second call does nothing. A close error is logged but not passed on.
void CloseReadForks(MPVerifyContext* c) {
  if (c->forkRefA != 0) {
    const OSErr err = FSCloseFork(c->forkRefA);
    if (err != noErr) LogMessage(kLogClassError, "MPVerify:CloseReadForks: error ^1 closing fork for file A!", err);
    c->forkRefA = 0;
  }
  if (c->forkRefB != 0) {
    const OSErr err = FSCloseFork(c->forkRefB);
    if (err != noErr) LogMessage(kLogClassError, "MPVerify:CloseReadForks: error ^1 closing fork for file B!", err);
    c->forkRefB = 0;
  }
}

// Walks both lists in step and compares names only; a difference in size is left to the content
// comparison. The lists match only if both end in the same round: with one fork on side A and two
// on side B, round two ends A alone and counts as a mismatch. A mismatch is logged, and the
// contents are still compared.
void DoCompareForkLists(MPVerifyContext* c) {
  CatPositionRec ia{}, ib{};
  bool match = true;
  for (;;) {
    HFSUniStr255 na, nb;
    SInt64 sa = 0, sb = 0;
    const OSErr ea = FSIterateForks(&c->refA, &ia, &na, &sa, nullptr);
    const OSErr eb = FSIterateForks(&c->refB, &ib, &nb, &sb, nullptr);
    if (ea == errFSNoMoreItems && eb == errFSNoMoreItems) break;
    // The errors are tested first so that SameName does not look at a name a failed call left
    // unfilled.
    if (ea != noErr || eb != noErr || !SameName(na, nb)) {
      match = false;
      break;
    }
  }
  if (!match) {
    LogVerifyFolderPaths(c);
    LogVerifyPhrase(112, 0, 0, &c->nameA, nullptr, nullptr);
    LogForkList(c, &c->refA, 113);
    LogForkList(c, &c->refB, 114);
  }
  // DoOpenNextForkForRead advances these iterators from call to call, so they must start afresh
  // for this file.
  c->forkIterA = CatPositionRec{};
  c->forkIterB = CatPositionRec{};
  c->verifyState = kVerifyStateOpenFork;
}

// Takes one fork of side A per call and pairs it with side B's fork of the same name. Returning
// with verifyState unchanged asks for another call with the next fork; this happens when a fork is
// not chosen, is not found on side B or is empty on both sides.
void DoOpenNextForkForRead(MPVerifyContext* c) {
  SInt64 size = 0;
  OSErr err = FSIterateForks(&c->refA, &c->forkIterA, &c->forkNameA, &size, nullptr);
  if (err == errFSNoMoreItems) {
    c->verifyState = kVerifyStateForksDone;
    return;
  }
  if (err != noErr) {
    LogMessage(kLogClassError, "MPVerify:DoOpenNextForkForRead: 'FSIterateForks' returned ERROR ^1", err);
    SetVerifyError(c, err, kVerifyErrForkList, &c->refA, nullptr);
    return;
  }
  c->forkSizeA = UInt64(size);
  if (LoggingDetails()) {
    LogUniStrings(&c->forkNameA, nullptr, nullptr);
    LogMessage(kLogClassError, "MPVerify:DoOpenNextForkForRead: '^v1' fork length = ^1, ^k2", size);
  }
  if (!ForkChosen(c, c->forkNameA)) return;  // state stays 7
  const bool dataFork = SameName(c->forkNameA, c->dataForkName);
  // An empty fork is not opened; its reference stays 0 and ReadPiece then delivers an empty piece.
  if (c->forkSizeA > 0) {
    if (dataFork) DropCachedPages(&c->refA);
    err = FSOpenFork(&c->refA, c->forkNameA.length, c->forkNameA.unicode, fsRdPerm, &c->forkRefA);
    if (err == ioErr && CheckReadIOError(&c->nameA, &c->refA)) {
      // A system file that is never readable whole: its forks end here.
      c->forkRefA = 0;
      c->verifyState = kVerifyStateNextOp;
      return;
    }
    if (err != noErr) {
      LogMessage(kLogClassError, "MPVerify:DoOpenNextForkForRead: 'FSOpenFork' on file A returned ERROR ^1", err);
      if (err == fnfErr) {
        LogMessage(kLogClassError, "MPVerify:DoOpenNextForkForRead: The error is 'file A not found' - return a permission error.");
        err = -5000;
      }
      c->forkRefA = 0;
      SetVerifyError(c, err, kVerifyErrOpenForkA, &c->refA, nullptr);
      return;
    }
  }
  // The same fork on side B.
  bool found = false;
  for (;;) {
    SInt64 sizeB = 0;
    err = FSIterateForks(&c->refB, &c->forkIterB, &c->forkNameB, &sizeB, nullptr);
    if (err != noErr) break;
    if (SameName(c->forkNameB, c->forkNameA)) {
      c->forkSizeB = UInt64(sizeB);
      found = true;
      break;
    }
  }
  if (!found) {
    // Side B lacks this fork; the fork-list step reports that.
    c->forkIterB = CatPositionRec{};
    CloseReadForks(c);
    return;
  }
  if (c->forkSizeB > 0) {
    if (dataFork) DropCachedPages(&c->refB);
    err = FSOpenFork(&c->refB, c->forkNameB.length, c->forkNameB.unicode, fsRdPerm, &c->forkRefB);
    if (err == ioErr && CheckReadIOError(&c->nameB, &c->refB)) {
      // Cleared first so that CloseReadForks closes only side A.
      c->forkRefB = 0;
      CloseReadForks(c);
      c->verifyState = kVerifyStateNextOp;
      return;
    }
    // Unlike a failed open on side A, this does not call SetVerifyError: it is counted and logged
    // as a mismatch, and the next fork follows.
    if (err != noErr) {
      c->forkRefB = 0;
      LogUniStrings(&c->forkNameB, nullptr, nullptr);
      LogMessage(kLogClassError, "MPVerify:DoOpenNextForkForRead: 'FSOpenFork' of fork '^v1' of file B returned ERROR ^1", err);
      CountFileMismatch(c);
      LogVerifyFolderPaths(c);
      HFSUniStr255 code;
      char n[16];
      std::snprintf(n, sizeof n, "%d", int(err));
      UTF8ToUniStr(n, &code);
      LogVerifyPhrase(117, 0, 0, &code, &c->forkNameB, nullptr);
      CloseReadForks(c);
      return;
    }
  }
  // bytesIn must be 0 because DoReadForks adds it to the offsets before the first read.
  c->bytesInA = c->bytesInB = 0;
  c->offsetA = c->offsetB = 0;
  if (c->forkSizeA > 0 || c->forkSizeB > 0) {
    c->forkLeftA = c->forkRefA ? c->forkSizeA : 0;
    c->forkLeftB = c->forkRefB ? c->forkSizeB : 0;
    c->verifyState = kVerifyStateReadForks;
  }
}

void DoReadForks(MPVerifyContext* c) {
  // The offsets give the fork position of the buffer's first byte, so they advance by the previous
  // piece before a new one is read. With full pieces of 4096 they are 0 for the first read and
  // 4096 for the second.
  c->offsetA += UInt64(c->bytesInA);
  c->offsetB += UInt64(c->bytesInB);
  c->bytesInA = c->bytesInB = 0;
  if (!ReadPiece(c, true)) return;
  if (!ReadPiece(c, false)) return;
  if (LoggingDetails()) LogMessage(kLogClassError, "MPVerify:DoReadForks: Read of both forks complete, ^k1");
  c->verifyState = kVerifyStateCompareData;
}

void DoCompareForkData(MPVerifyContext* c) {
  SInt64 at = FindFirstDifference(c->bufferA, c->bytesInA, c->bufferB, c->bytesInB);
  // Pieces equal, yet only one side has bytes left: the forks differ in length
  // exactly at this piece's end.
  if (at < 0 && ((c->forkLeftA > 0) != (c->forkLeftB > 0))) at = c->bytesInA;
  if (at >= 0) {
    CountFileMismatch(c);
    LogVerifyFolderPaths(c);
    LogDataDifference(c, SInt32(at));
    // A difference ends the whole file: its remaining forks are not opened.
    CloseReadForks(c);
    c->verifyState = kVerifyStateNextOp;
    return;
  }
  if (c->forkLeftA > 0 && c->forkLeftB > 0) {
    c->verifyState = kVerifyStateReadForks;
    return;
  }
  // Reached only when the pieces are equal and neither side has bytes left.
  CloseReadForks(c);
  c->verifyState = kVerifyStateOpenFork;
}

void ForksDone(MPVerifyContext* c) { c->verifyState = kVerifyStateNextOp; }

void LogDataDifference(MPVerifyContext* c, SInt32 offset) {
  HFSUniStr255 label, position;
  if (SameName(c->forkNameA, c->dataForkName)) UTF8ToUniStr("DATA", &label);
  else if (SameName(c->forkNameA, c->rsrcForkName)) UTF8ToUniStr("RESOURCE", &label);
  else label = c->forkNameA;
  // offset counts from the start of the buffer. Earlier pieces had equal lengths on both sides, so
  // offsetA gives the position for both.
  FormatSizeWithHex(c->offsetA + UInt64(offset), &position);
  LogVerifyPhrase(89, 0, 0, &c->nameA, &position, &label);
  const UInt8* buffers[2] = {c->bufferA, c->bufferB};
  const SInt32 have[2] = {c->bytesInA, c->bytesInB};
  const UInt64 base[2] = {c->offsetA, c->offsetB};
  for (int side = 0; side < 2; ++side) {
    // In 64 bits: the dump length comes from the job and may be up to 2^31 - 1.
    const SInt64 end = std::min<SInt64>(SInt64(offset) + c->dumpBytes, have[side]);
    // Lines start at the difference itself, not at a multiple of 16. With offset 100, dumpBytes 40
    // and enough data, end is 140 and the lines hold 16, 16 and 8 bytes. A side that ends at the
    // difference gets no line.
    for (SInt64 at = offset; at < end; at += 16) {
      const SInt32 n = SInt32(std::min<SInt64>(end - at, 16));
      LogHexDumpLine(side == 0 ? 90 : 91, base[side] + UInt64(at), buffers[side] + at, n);
    }
  }
}
