// Reader of the document data file: every record is size-checked against the
// file, lists and references are checked before use, and a file that ends
// without 'END.' is an error, never a silently shortened document.
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocFileRecords.h"
#include "FileBasics.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "MultipleItemsFiles.h"
#include "PackDocWinInfo.h"
#include "PasswordSlots.h"
#include "PathSwap.h"

namespace {

constexpr OSType kDATA = FourCC("DATA");
constexpr OSType kMULT = FourCC("MULT");
constexpr OSType kMULA = FourCC("MULA");
constexpr OSType kMULB = FourCC("MULB");
constexpr OSType kCNFH = FourCC("CNFH");
constexpr OSType kCNFN = FourCC("CNFN");
constexpr OSType kcnfD = FourCC("cnfD");
constexpr OSType kcnfH = FourCC("cnfH");
constexpr OSType kcnfA = FourCC("cnfA");
constexpr OSType kcnfN = FourCC("cnfN");

// Stores `h` in `slot`, freeing what a repeated record had put there.
void Replace(Handle& slot, Handle h) {
  if (slot != nullptr) DisposeHandle(slot);
  slot = h;
}

// The settings of a new document stand in for fields an older, shorter DATA
// record does not hold.
void ReadSettings(DocWinInfo* doc, const UInt8* payload, Size size) {
  Size used = size < Size(gDocSettingsSize) ? size : Size(gDocSettingsSize);
  std::vector<UInt8> record(gDocSettingsSize, 0);
  if (used < Size(gDocSettingsSize)) {
    DocWinInfo* defaults = NewDocWinInfoRecord();
    if (defaults != nullptr) {
      SetStoredSettingDefaults(defaults, 0);
      PackDocWinInfo(defaults, record.data());
      DisposeDocWinInfoRecord(defaults);
    }
  }
  std::memcpy(record.data(), payload, size_t(used));
  UnpackDocWinInfo(record.data(), doc, record.size());
  for (int slot = 0; slot < 2; ++slot) {
    UInt8* p = slot == 0 ? doc->serverPasswordA : doc->serverPasswordB;
    if (OSErr err = OpenPasswordSlot(p, slot, PasswordSeedFromRecord(record.data(), slot)); err != noErr) {
      LogMessage(kLogClassError,
                 "FileBasics:ReadAppFileWErr: ERROR ^1 opening server password ^2; it must be entered again.",
                 err, slot + 1);
    }
  }
  if (doc->syncKind == kSyncKindNone) doc->syncKind = DeriveSyncKind(doc);
}

OSErr ReadSpecPath(DocWinInfo* doc, const DocRecord& r, SInt16 index, Handle payload) {
  Handle list = doc->*(r.field);
  if (index < 0 || index >= CountFolderSpecs(list)) {
    DisposeHandle(payload);  // no such entry: the reference is dropped
    return noErr;
  }
  if (OSErr err = SwapPathHandle(payload, false); err != noErr) {
    DisposeHandle(payload);
    return err;
  }
  Replace(reinterpret_cast<FolderSpec*>(*list)[index].pathH, payload);
  return noErr;
}

// Stores one record of the table; takes ownership of `payload`.
OSErr ReadTableRecord(DocWinInfo* doc, const DocRecord& r, SInt16 index, Handle payload) {
  Handle list = nullptr;
  OSErr err = noErr;
  switch (r.kind) {
    case DocRecordKind::kFilterRules:
      err = ReadStoredFilterRuleList(reinterpret_cast<UInt8*>(*payload), GetHandleSize(payload), &list);
      DisposeHandle(payload);
      if (err == noErr) Replace(doc->*(r.field), list);
      return err;
    case DocRecordKind::kFolderSpecs:
      err = ReadStoredFolderSpecList(reinterpret_cast<UInt8*>(*payload), GetHandleSize(payload), &list);
      DisposeHandle(payload);
      if (err != noErr) return err;
      // A repeated list replaces the old one together with its references.
      for (SInt32 i = 0; i < CountFolderSpecs(doc->*(r.field)); ++i) {
        DisposeHandle(reinterpret_cast<FolderSpec*>(*(doc->*(r.field)))[i].pathH);
      }
      Replace(doc->*(r.field), list);
      return noErr;
    case DocRecordKind::kSpecPaths:
      return ReadSpecPath(doc, r, index, payload);
    case DocRecordKind::kPath:
      if (err = SwapPathHandle(payload, false); err != noErr) {
        DisposeHandle(payload);
        return err;
      }
      Replace(doc->*(r.field), payload);
      return noErr;
    case DocRecordKind::kRaw:
      Replace(doc->*(r.field), payload);
      return noErr;
  }
  DisposeHandle(payload);
  return paramErr;
}

void ClearWord(Handle h, Size offset) {
  if (GetHandleSize(h) >= offset + 4) std::memset(*h + offset, 0, 4);
}

// Appends one link to a chain kept as tagged records; the link's own word is cleared.
OSErr AppendLink(Handle& chain, OSType tag, Handle link) {
  ClearWord(link, 0);
  if (chain == nullptr && (chain = NewHandle(0)) == nullptr) return memFullErr;
  return WriteFileChunk(chain, 1, tag, link);
}

// 'MULT': the list from its stored form, with no references yet; a list read
// before (a repeated record) is replaced with its references.
OSErr ReadMultipleItems(DocWinInfo* doc, Handle payload) {
  Handle list = payload;
  OSErr err = HandToHand(&list);
  if (err != noErr) return err;
  if ((err = SwapMultipleItems(list, false)) != noErr) {
    DisposeHandle(list);
    return err == paramErr ? kChunkDamagedErr : err;
  }
  ClearMultItemPathHandles(list);
  DisposeMultipleItems(&doc->multItemsArrayH);
  doc->multItemsArrayH = list;
  return noErr;
}

// 'MULA' or 'MULB': the reference of side A or B of pair `pairNumber` (from
// 1). Dropped when there is no list or no such pair; a damaged reference is
// an error.
OSErr ReadMultItemPath(DocWinInfo* doc, SInt16 pairNumber, SInt16 side, Handle payload) {
  Handle list = doc->multItemsArrayH;
  if (pairNumber < 1 || GetMultipleItemPair(list, UInt32(pairNumber - 1)) == nullptr) return noErr;
  OSErr err = SetMultItemPathHandle(list, pairNumber, payload, side);
  if (err == noErr || err == memFullErr) return err;
  return kChunkDamagedErr;
}

// The records outside the table; takes ownership of `payload`.
OSErr ReadOtherRecord(DocWinInfo* doc, const FileChunkHeader& header, Handle payload) {
  OSErr err = noErr;
  switch (header.fHandleType) {
    case kMULT:
      err = ReadMultipleItems(doc, payload);
      break;
    case kMULA:
    case kMULB:
      err = ReadMultItemPath(doc, header.fTableIndex, header.fHandleType == kMULA ? 1 : 2, payload);
      break;
    case kCNFH:
      ClearWord(payload, 16);
      Replace(doc->conflictFolderArrayH, payload);
      DisposeHandle(doc->conflictFolderChainH);
      doc->conflictFolderChainH = nullptr;
      return noErr;
    case kCNFN:
      if (doc->conflictFolderArrayH != nullptr) err = AppendLink(doc->conflictFolderChainH, kCNFN, payload);
      break;
    case kcnfH:
      ClearWord(payload, 32);
      ClearWord(payload, 40);
      Replace(doc->conflictFileArrayH, payload);
      DisposeHandle(doc->conflictFileChainAH);
      DisposeHandle(doc->conflictFileChainNH);
      doc->conflictFileChainAH = doc->conflictFileChainNH = nullptr;
      return noErr;
    case kcnfA:
      if (doc->conflictFileArrayH != nullptr) err = AppendLink(doc->conflictFileChainAH, kcnfA, payload);
      break;
    case kcnfN:
      if (doc->conflictFileArrayH != nullptr) err = AppendLink(doc->conflictFileChainNH, kcnfN, payload);
      break;
    case kcnfD:
      if (GetHandleSize(payload) >= 8) {
        std::memcpy(&doc->conflictValue1, *payload, 4);
        std::memcpy(&doc->conflictValue2, *payload + 4, 4);
      }
      break;
    default:
      break;  // a type this version does not know: skipped
  }
  DisposeHandle(payload);
  return err;
}

OSErr ReadRecord(DocWinInfo* doc, const FileChunkHeader& header, Handle payload, bool* sawData) {
  if (header.fHandleType == kDATA) {
    ReadSettings(doc, reinterpret_cast<UInt8*>(*payload), GetHandleSize(payload));
    DisposeHandle(payload);
    *sawData = true;
    return noErr;
  }
  if (const DocRecord* r = FindDocRecord(header.fHandleType)) {
    return ReadTableRecord(doc, *r, header.fTableIndex, payload);
  }
  return ReadOtherRecord(doc, header, payload);
}

}  // namespace

OSErr ParseAppFileImage(DocWinInfo* doc, const UInt8* file, UInt32 fileSize) {
  UInt32 position = 0;
  if (OSErr err = ReadAppFileHeader(file, fileSize, &position); err != noErr) return err;
  bool sawEnd = false;
  bool sawData = false;
  while (position < fileSize) {
    FileChunkHeader header;
    Handle payload;
    if (OSErr err = ReadFileChunk(file, &position, fileSize, &header, &payload); err != noErr) return err;
    if (header.fHandleType == kEndChunkType) {
      DisposeHandle(payload);
      sawEnd = true;
      break;
    }
    if (OSErr err = ReadRecord(doc, header, payload, &sawData); err != noErr) {
      LogMessage(kLogClassError, "FileBasics:ReadAppFileWErr: ERROR ^1 in the record of type ^x2, index ^3.",
                 err, header.fHandleType, header.fTableIndex);
      return err;
    }
  }
  // A file cut at a record boundary must not pass for a whole document.
  if (!sawEnd || !sawData) return kChunkTruncatedErr;
  if (doc->syncKind == kSyncKindBackup) doc->syncMultipleItems = 0;
  return noErr;
}
