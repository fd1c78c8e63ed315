// Tagged-record files: sequences of records, each a 12-byte big-endian
// header followed by the bytes of one handle, ended by an 'END.' record.
// Used by the document data file, the preferences, the separate sync
// database file and the scheduling companion's files.
//
// Files are written whole and read whole: a writer appends records to an
// image (a handle) that the caller then puts in place with SaveFileImage
// (FileImage.h); a reader walks an image read with ReadFileImage. No call
// here touches the disk. Main thread only; no locks.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

// Header of one record, in host order once read.
struct FileChunkHeader {
  SInt16 fTableIndex;   // index within its kind: 1 single, n per entry, 0 the end record
  UInt16 reserved;      // written as zero; ignored when read
  OSType fHandleType;   // four-character type of the record
  SInt32 fHandleSize;   // size of the payload in bytes
};
constexpr UInt32 kFileChunkHeaderSize = 12;
constexpr OSType kEndChunkType = FourCC("END.");

// Result of a read that meets the end of the file inside a header or a
// payload, or a record whose size is negative.
constexpr OSErr kChunkTruncatedErr = 111;

// Appends one record (header, then the handle's bytes) to `image`. With no
// handle nothing is written and noErr returned. memFullErr when the image
// cannot grow (the image is then unchanged).
[[nodiscard]] OSErr WriteFileChunk(Handle image, SInt16 tableIndex, OSType type, Handle handle);
// The same with a payload given as bytes.
[[nodiscard]] OSErr WriteFileChunkBytes(Handle image, SInt16 tableIndex, OSType type,
                                        const void* bytes, Size size);
// Appends the end record: type 'END.', index 0, two zero bytes.
[[nodiscard]] OSErr WriteEndChunk(Handle image);

// Reads the record at `position` of `file` (whose size is `fileSize`). On
// success `header` is in host order, `handle` a new handle holding the
// payload (the caller disposes of it) and `position` advanced by 12 plus the
// payload size. kChunkTruncatedErr when the file ends inside the header or
// the payload or the size is negative (no handle); memFullErr when the
// payload cannot be allocated. Never reads outside [0, fileSize).
[[nodiscard]] OSErr ReadFileChunk(const UInt8* file, UInt32* position, UInt32 fileSize,
                                  FileChunkHeader* header, Handle* handle);

// WriteFileChunk that logs a failure and shows its alert
// (ShowWriteHandleError); true on success.
Boolean WriteHandle(Handle image, SInt16 tableIndex, OSType type, Handle handle);
// ReadFileChunk that logs a failure with the header read and shows its alert
// (ShowReadHandleError); true on success.
Boolean ReadHandle(const UInt8* file, UInt32* position, UInt32 fileSize,
                   FileChunkHeader* header, Handle* handle);
