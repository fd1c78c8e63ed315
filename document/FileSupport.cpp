// The tagged-record header, its writer and its bounds-checked reader.
#include "FileSupport.h"

#include <cstring>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "FileBasicsErrors.h"
#include "MacMemory.h"

// Records are appended to a growing in-memory image and later read back one at a time from a byte
// buffer. The write calls all end in WriteFileChunkBytes, which builds the header and extends the
// handle, while ReadHandle relies on ReadFileChunk for the bounds checks and the copy. WriteHandle
// and ReadHandle turn the error code into a Boolean after logging it and showing an alert. The
// position variable carries a reader from one record to the next.
OSErr WriteFileChunkBytes(Handle image, SInt16 tableIndex, OSType type, const void* bytes,
                          Size size) {
  if (image == nullptr || size < 0 || size > 0x7FFFFFFF) return paramErr;
  UInt8 header[kFileChunkHeaderSize];
  PutBE16(header, 0, UInt16(tableIndex));
  PutBE16(header, 2, 0);
  PutBE32(header, 4, type);
  PutBE32(header, 8, UInt32(size));
  // The old size is where the new record starts: on a 20-byte image, a 5-byte payload puts its
  // header at 20 and its bytes at 32, 37 in all.
  Size before = GetHandleSize(image);
  // Grow once so a failure leaves the image exactly as it was.
  SetHandleSize(image, before + Size(kFileChunkHeaderSize) + size);
  if (OSErr err = MemError(); err != noErr) return err;
  // Dereferenced only after the resize, which may have moved the block.
  std::memcpy(*image + before, header, kFileChunkHeaderSize);
  if (size > 0) std::memcpy(*image + before + kFileChunkHeaderSize, bytes, size_t(size));
  return noErr;
}

// An empty handle, unlike a null one, still produces a record, with size 0.
OSErr WriteFileChunk(Handle image, SInt16 tableIndex, OSType type, Handle handle) {
  if (handle == nullptr) return noErr;
  return WriteFileChunkBytes(image, tableIndex, type, *handle, GetHandleSize(handle));
}

OSErr WriteEndChunk(Handle image) {
  static const UInt8 kTwoZeros[2] = {0, 0};
  return WriteFileChunkBytes(image, 0, kEndChunkType, kTwoZeros, 2);
}

OSErr ReadFileChunk(const UInt8* file, UInt32* position, UInt32 fileSize, FileChunkHeader* header,
                    Handle* handle) {
  *handle = nullptr;
  *header = FileChunkHeader{};
  // Widened to 64 bits so the sums cannot wrap: 0xFFFFFFF8 + 12 would become 4 in 32 bits and pass
  // the check.
  UInt64 pos = *position;
  if (pos + kFileChunkHeaderSize > fileSize) return kChunkTruncatedErr;
  header->fTableIndex = SInt16(GetBE16(file, pos));
  header->reserved = GetBE16(file, pos + 2);
  header->fHandleType = GetBE32(file, pos + 4);
  header->fHandleSize = SInt32(GetBE32(file, pos + 8));
  pos += kFileChunkHeaderSize;
  *position = UInt32(pos);
  // A failure from here on leaves the position just past the header, not at the record's start. In
  // a 30-byte file read from 0, a payload of 18 fits exactly and 19 fails.
  if (header->fHandleSize < 0 || pos + UInt64(header->fHandleSize) > fileSize) return kChunkTruncatedErr;
  Handle payload = NewHandle(header->fHandleSize);
  if (payload == nullptr) return memFullErr;
  if (header->fHandleSize > 0) std::memcpy(*payload, file + pos, size_t(header->fHandleSize));
  *position = UInt32(pos + UInt64(header->fHandleSize));
  *handle = payload;
  return noErr;
}

Boolean WriteHandle(Handle image, SInt16 tableIndex, OSType type, Handle handle) {
  OSErr err = WriteFileChunk(image, tableIndex, type, handle);
  if (err == noErr) return true;
  if (err == dskFulErr) {
    LogMessage(kLogClassError, "FileSupport:WriteHandle: ERROR ^1 writing the file, disk is full.", err);
  } else {
    LogMessage(kLogClassError, "FileSupport:WriteHandle: ERROR ^1 writing the file.", err);
  }
  ShowWriteHandleError(err);
  return false;
}

Boolean ReadHandle(const UInt8* file, UInt32* position, UInt32 fileSize, FileChunkHeader* header,
                   Handle* handle) {
  OSErr err = ReadFileChunk(file, position, fileSize, header, handle);
  if (err == noErr) return true;
  LogMessage(kLogClassError, "FileSupport:ReadHandle: ERROR ^1 reading a file handle, fileSize = ^2.",
             err, fileSize);
  // The type is unpacked high byte first to read as text; a header cut short was zeroed, giving an
  // empty string.
  char type[5] = {char(header->fHandleType >> 24), char(header->fHandleType >> 16),
                  char(header->fHandleType >> 8), char(header->fHandleType), 0};
  LogCStrings(type, nullptr, nullptr);
  LogMessage(kLogClassError,
             "FileSupport:ReadHandle: info:  fTableIndex = ^1, fHandleType = ^v1, fHandleSize = ^3.",
             header->fTableIndex, 0, header->fHandleSize);
  ShowReadHandleError(err);
  return false;
}
