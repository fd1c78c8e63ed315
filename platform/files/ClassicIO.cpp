// Refnum I/O of the classic interface, on the fork table.
#include "FilesClassic.h"

// Maps the classic refnum calls onto the fork calls and narrows 64-bit positions and sizes to the
// 32-bit values of the old interface. Reads and writes start at the fork's current mark. Their
// count goes in as the request and comes back as the bytes moved, even when an error is returned.
OSErr FSRead(FSIORefNum refNum, SInt32* count, void* buffPtr) {
  if (!count || *count < 0) return paramErr;
  ByteCount actual = 0;
  const OSErr err = FSReadFork(refNum, fsAtMark, 0, ByteCount(*count), buffPtr, &actual);
  *count = SInt32(actual);
  return err;
}

OSErr FSWrite(FSIORefNum refNum, SInt32* count, const void* buffPtr) {
  if (!count || *count < 0) return paramErr;
  ByteCount actual = 0;
  const OSErr err = FSWriteFork(refNum, fsAtMark, 0, ByteCount(*count), buffPtr, &actual);
  *count = SInt32(actual);
  return err;
}

OSErr SetFPos(FSIORefNum refNum, SInt16 posMode, SInt32 posOff) {
  return FSSetForkPosition(refNum, UInt16(posMode), posOff);
}

OSErr GetFPos(FSIORefNum refNum, SInt32* filePos) {
  if (!filePos) return paramErr;
  SInt64 pos = 0;
  const OSErr err = FSGetForkPosition(refNum, &pos);
  *filePos = SInt32(pos);
  return err;
}

OSErr GetEOF(FSIORefNum refNum, SInt32* logEOF) {
  if (!logEOF) return paramErr;
  SInt64 size = 0;
  const OSErr err = FSGetForkSize(refNum, &size);
  // A fork of 0x80000000 bytes, one past the largest SInt32, gives posErr and leaves *logEOF
  // untouched.
  if (err == noErr && size > 0x7FFFFFFF) return posErr;  // too big for the classic call
  *logEOF = SInt32(size);
  return err;
}

OSErr SetEOF(FSIORefNum refNum, SInt32 logEOF) {
  if (logEOF < 0) return posErr;
  return FSSetForkSize(refNum, fsFromStart, logEOF);
}

OSErr FSClose(FSIORefNum refNum) { return FSCloseFork(refNum); }
