// Checksums of an item's extended attributes, ACL and symbolic-link text, so
// that the pairing can tell whether two items differ in them without copying.
//
// The engine is a CRC-32 (the cksum polynomial, most significant bit first)
// over one process-wide register, gCRCValue: checksums are computed on one
// thread at a time (the scanning thread). 0 is reserved for "nothing to
// checksum" and 0xFFFFFFFF (-1) for "the attributes cannot be listed".
#pragma once

#include "Files.h"
#include "MacTypes.h"

struct FileArray;
struct FolderArray;

inline constexpr size_t kAttrChecksumBufferSize = 4096;

// The two work buffers the scan context lends: one for the attribute-name
// list and link data, one for attribute values. Larger lists and values get a
// buffer of their own for the duration of the call.
struct AttrChecksumBuffers {
  char names[kAttrChecksumBufferSize];   // attribute-name list, link data
  char values[kAttrChecksumBufferSize];  // attribute values
};

extern UInt32 gCRCValue;  // the register; scanning thread only

void ResetCRC();
// Feeds the bytes and then their length (low byte first) into the register.
UInt32 UpdateCRC(const void* bytes, ByteCount length);
[[nodiscard]] UInt32 GetCRC();

// Checksum of the item's extended attributes (names in list order, then each
// value but the resource fork's); 0 for none, 0xFFFFFFFF when they cannot be listed.
[[nodiscard]] UInt32 EA_crc(AttrChecksumBuffers* buffers, const char* path);
[[nodiscard]] UInt32 EA_CRC_FSRef(AttrChecksumBuffers* buffers, const FSRef* ref);
// Checksum of the item's ACL text; 0 for no ACL, an empty one, or an error.
[[nodiscard]] UInt32 ACL_crc(AttrChecksumBuffers* buffers, const char* path);
[[nodiscard]] UInt32 ACL_CRC_FSRef(AttrChecksumBuffers* buffers, const FSRef* ref);
// Stores the checksum of a link's text in its file record; nothing on error.
void MakeSymLinkCRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index,
                    const FSRef* link, const FSCatalogInfo* info);

void SetFileEACRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index, const FSRef* ref);
// The same for a file known to have no extended attributes (its listing showed
// none and no sidecar): records 0, what EA_crc answers for it, without a look-up.
void SetFileEACRCNone(FileArray* files, SInt32 index);
void SetFolderEACRC(AttrChecksumBuffers* buffers, FolderArray* folders, SInt32 index,
                    const FSRef* ref);
void SetFileACLCRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index, const FSRef* ref);
void SetFolderACLCRC(AttrChecksumBuffers* buffers, FolderArray* folders, SInt32 index,
                     const FSRef* ref);
