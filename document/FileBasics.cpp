// Writer and reader of the document data file.
#include "FileBasics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocFileRecords.h"
#include "FileImage.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "MultipleItemsFiles.h"
#include "PackDocWinInfo.h"
#include "PasswordSlots.h"
#include "PathSwap.h"
#include "SyncDB.h"
#include "SysCalls.h"

namespace {

// Saving builds the complete file in one growing handle: header, settings, the records of the
// table, conflict records and the end record, in that order. Only a finished image is handed to
// SaveFileImage, so an error while building never touches the file on disk. Loading runs the other
// way, reading the file into one handle and parsing it from there. The header check is shared with
// the quick test that lists documents. The tags below mark the conflict, settings and
// multiple-item records, which are written outside the table.
constexpr OSType kCNFH = FourCC("CNFH");
constexpr OSType kCNFN = FourCC("CNFN");
constexpr OSType kcnfD = FourCC("cnfD");
constexpr OSType kcnfH = FourCC("cnfH");
constexpr OSType kcnfA = FourCC("cnfA");
constexpr OSType kcnfN = FourCC("cnfN");
constexpr OSType kDATA = FourCC("DATA");
constexpr OSType kMULT = FourCC("MULT");
constexpr OSType kMULA = FourCC("MULA");
constexpr OSType kMULB = FourCC("MULB");

// --- writing ---------------------------------------------------------------------

OSErr WriteHeader(Handle image) {
  // The buffer starts zeroed and only bytes 0 to 13 are set, so bytes 14 to 143 are stored as
  // zero.
  UInt8 header[kDocFileHeaderSize] = {};
  PutBE32(header, 0, kDocFileSignature);
  PutBE16(header, 4, 256);
  PutBE16(header, 6, 256);
  PutBE32(header, 8, 256);
  PutBE16(header, 12, UInt16(kDocFileHeaderSize));
  return PtrAndHand(header, image, kDocFileHeaderSize);
}

OSErr WriteSettings(Handle image, DocWinInfo* doc) {
  std::vector<UInt8> record(gDocSettingsSize, 0);
  doc->packedSize = gDocSettingsSize;
  PackDocWinInfo(doc, record.data());
  // The passwords never reach the file in the clear: seal them in the copy.
  for (int slot = 0; slot < 2; ++slot) {
    // The two slots start 32 bytes apart, and each seed is computed from this same packed record.
    // Only the copy is changed; the document keeps its passwords as they were.
    UInt8* p = record.data() + (slot == 0 ? 2218 : 2250);
    // A failed seal is logged and the loop goes on, so it does not stop the save.
    if (OSErr err = SealPasswordSlot(p, slot, PasswordSeedFromRecord(record.data(), slot)); err != noErr) {
      LogMessage(kLogClassError,
                 "FileBasics:WriteAppFileWErr: ERROR ^1 sealing server password ^2; it is not stored.",
                 err, slot + 1);
    }
  }
  OSErr err = WriteFileChunkBytes(image, 1, kDATA, record.data(), Size(record.size()));
  std::memset(record.data(), 0, record.size());
  return err;
}

OSErr WriteConverted(Handle image, OSType tag, Handle stored, Handle original) {
  // The original tells two cases of a null `stored` apart: with no original there is nothing to
  // write, which is success; with one, the conversion failed. A converted handle belongs to this
  // function, which frees it whether or not the write worked.
  if (original == nullptr) return noErr;
  // MemError describes the latest Memory Manager call, so it is asked before anything else is
  // allocated or freed. With no memory error, the contents themselves could not be converted.
  if (stored == nullptr) return MemError() != noErr ? MemError() : kChunkDamagedErr;
  OSErr err = WriteFileChunk(image, 1, tag, stored);
  DisposeHandle(stored);
  return err;
}

OSErr WriteTableRecord(Handle image, const DocRecord& r, DocWinInfo* doc) {
  // The table names the handle as a member pointer, so one switch serves every field. A FolderSpec
  // list needs two kinds: kFolderSpecs writes the entries, kSpecPaths the references they hold.
  Handle h = doc->*(r.field);
  switch (r.kind) {
    case DocRecordKind::kFilterRules:
      return WriteConverted(image, r.tag, MakeStoredFilterRuleList(h), h);
    case DocRecordKind::kFolderSpecs:
      return WriteFolderSpecList(image, 1, r.tag, h);
    case DocRecordKind::kSpecPaths:
      return WriteFolderSpecPathHandles(image, r.tag, h);
    case DocRecordKind::kPath:
      return WriteConverted(image, r.tag, MakeStoredPathHandle(h), h);
    case DocRecordKind::kRaw:
      return WriteFileChunk(image, 1, r.tag, h);
  }
  return paramErr;
}

// Re-emits the links of a chain held as tagged records, numbered from 1.
OSErr WriteChain(Handle image, OSType tag, Handle chain) {
  if (chain == nullptr) return noErr;
  UInt32 position = 0;
  UInt32 size = UInt32(GetHandleSize(chain));
  for (SInt16 index = 1; position < size; ++index) {
    FileChunkHeader header;
    // ReadFileChunk moves `position` past the link it reads, which is what ends the loop. Each
    // link arrives in its own handle and is freed before the write's error is tested. The index
    // stored in the chain is ignored in favour of the new count.
    Handle link;
    if (OSErr err = ReadFileChunk(reinterpret_cast<UInt8*>(*chain), &position, size, &header, &link);
        err != noErr) {
      return err;
    }
    OSErr err = WriteFileChunk(image, index, tag, link);
    DisposeHandle(link);
    if (err != noErr) return err;
  }
  return noErr;
}

// Conflict records: carried for the next write only; failures are not reported.
void WriteConflictRecords(Handle image, DocWinInfo* doc) {
  if (doc->conflictFolderArrayH != nullptr) {
    LogMessage(kLogClassProgress, "FileBasics:WriteAppFileWErr: Writing conflictFolderArrayH, size = ^1.",
               GetHandleSize(doc->conflictFolderArrayH));
    // Within a group each record is written only if the one before it succeeded. The folder and
    // file groups do not depend on each other.
    if (WriteFileChunk(image, 1, kCNFH, doc->conflictFolderArrayH) == noErr &&
        WriteChain(image, kCNFN, doc->conflictFolderChainH) == noErr) {
      UInt8 values[8];
      std::memcpy(values, &doc->conflictValue1, 4);  // host order, as the format keeps them
      std::memcpy(values + 4, &doc->conflictValue2, 4);
      (void)WriteFileChunkBytes(image, 1, kcnfD, values, 8);
    }
  }
  if (doc->conflictFileArrayH != nullptr) {
    LogMessage(kLogClassProgress, "FileBasics:WriteAppFileWErr: Writing conflictFileArrayH, size = ^1.",
               GetHandleSize(doc->conflictFileArrayH));
    if (WriteFileChunk(image, 1, kcnfH, doc->conflictFileArrayH) == noErr &&
        WriteChain(image, kcnfA, doc->conflictFileChainAH) == noErr) {
      (void)WriteChain(image, kcnfN, doc->conflictFileChainNH);
    }
  }
}

// 'MULT' with the list's stored form, then each pair's references ('MULA'
// and 'MULB', numbered by pair from 1).
OSErr WriteMultipleItems(Handle image, DocWinInfo* doc) {
  if (doc->multItemsArrayH == nullptr) return noErr;
  Handle stored = doc->multItemsArrayH;
  // HandToHand replaces `stored` with the copy. If it fails there is no copy to free, and `stored`
  // must not be disposed of, as it may still be the document's own list.
  OSErr err = HandToHand(&stored);  // a byte copy: the references stay the document's
  if (err != noErr) return err;
  if ((err = SwapMultipleItems(stored, true)) != noErr) {
    DisposeHandle(stored);
    return err;
  }
  err = WriteFileChunk(image, 1, kMULT, stored);
  DisposeHandle(stored);
  if (err != noErr) return err;
  // The references are taken from the document's list, since the copy was converted to stored form
  // and is already gone.
  return WriteMultItemsPathHandles(image, kMULA, kMULB, doc->multItemsArrayH);
}

OSErr WriteRecords(Handle image, DocWinInfo* doc) {
  size_t count;
  const DocRecord* table = DocRecordTable(&count);
  for (size_t i = 0; i < count; ++i) {
    if (OSErr err = WriteTableRecord(image, table[i], doc); err != noErr) return err;
    // The multiple items have no table row of their own; their place in the file is directly after
    // the NPTH row.
    if (table[i].tag == FourCC("NPTH")) {
      if (OSErr err = WriteMultipleItems(image, doc); err != noErr) return err;
    }
  }
  return noErr;
}

}  // namespace

OSErr BuildAppFileImage(DocWinInfo* doc, Handle* image) {
  *image = NewHandle(0);
  if (*image == nullptr) return memFullErr;
  // Each step runs only while no error has occurred. The conflict step returns nothing and so
  // cannot fail the build. On success the caller owns the image; on failure it is freed here and
  // the caller gets null.
  OSErr err = WriteHeader(*image);
  if (err == noErr) err = WriteSettings(*image, doc);
  if (err == noErr) err = WriteRecords(*image, doc);
  if (err == noErr) WriteConflictRecords(*image, doc);
  if (err == noErr) err = WriteEndChunk(*image);
  if (err != noErr) {
    DisposeHandle(*image);
    *image = nullptr;
  }
  return err;
}

OSErr WriteAppFileWErr(DocWinInfo* doc, const char* path) {
  Handle image;
  OSErr err = BuildAppFileImage(doc, &image);
  if (err == noErr) {
    err = SaveFileImage(path, *image, size_t(GetHandleSize(image)), 0644, kDocDataFileType, kDocFileSignature);
    // The image is freed whether or not the save worked. After a failed build there is none to
    // free.
    DisposeHandle(image);
  }
  if (err != noErr) {
    LogMessage(kLogClassError, "FileBasics:WriteAppFileWErr: ERROR ^1 writing the document file.", err);
    return err;
  }
  // A database held while the document had no file goes along with it.
  if (doc->syncFolderInfoH != nullptr && doc->syncFileInfoH != nullptr) {
    WriteFileInfo(&doc->syncFolderInfoH, &doc->syncFileInfoH, doc);
  }
  doc->docModified = 0;
  return noErr;
}

OSErr ReadAppFileHeader(const UInt8* file, UInt32 fileSize, UInt32* position) {
  // The length is tested first, because the fields read next reach up to byte 13.
  if (fileSize < kDocFileHeaderSize) return kNotADocumentErr;
  if (GetBE32(file, 0) != kDocFileSignature || GetBE16(file, 12) != kDocFileHeaderSize) {
    return kNotADocumentErr;
  }
  *position += kDocFileHeaderSize;
  return noErr;
}

Boolean IsAppFile(const char* path) {
  // Only the header is read: listing documents must not read whole files.
  int fd = gSysCalls.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat st;
  UInt8 header[kDocFileHeaderSize];
  ssize_t got = 0;
  // Folders, devices and pipes are turned away before any read; O_NONBLOCK keeps the open itself
  // from waiting on a pipe.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < ssize_t(sizeof header)) {
      // A read may return less than asked: after 100 bytes the next pass asks for the remaining
      // 44. An interrupted read is repeated, while end of file or another error leaves `got` short
      // and the answer false.
      ssize_t n = gSysCalls.read(fd, header + got, sizeof header - size_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  }
  gSysCalls.close(fd);
  UInt32 position = 0;
  return got == ssize_t(sizeof header) && ReadAppFileHeader(header, sizeof header, &position) == noErr;
}

OSErr ReadAppFileWErr(DocWinInfo* doc, const char* path) {
  Handle image;
  OSErr err = ReadFileImage(path, kMaxDocFileSize, &image);
  if (err != noErr) return err;
  // The image is freed straight after parsing, even on failure, so nothing stored in `doc` may
  // point into it.
  err = ParseAppFileImage(doc, reinterpret_cast<UInt8*>(*image), UInt32(GetHandleSize(image)));
  DisposeHandle(image);
  if (err != noErr) {
    LogMessage(kLogClassError, "FileBasics:ReadAppFileWErr: ERROR ^1 reading the document file.", err);
  }
  return err;
}
