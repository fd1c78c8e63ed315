// The stored 'OPEN' form of the preferences record and its defaults.
#include <cstddef>
#include <cstring>

#include "FileBasics.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "PathSwap.h"
#include "StoredForm.h"

// Converts the preferences record between its native form and the big-endian 'OPEN' form, and
// makes and frees records. One set of walk templates names each stored field with its offset;
// FlattenPrefs runs it with a writer and NewPrefsFromFile with a reader, so both directions agree
// by construction. The compile-time checks here pin struct members to their stored offsets, which
// the walks need where they copy several neighbouring members in one call. Folder references are
// not part of this form: they are written as separate records, and DisposePrefs frees them with
// the record.
#define PREFS_AT(field, offset) static_assert(offsetof(PrefsRecord, field) == offset, #field)
PREFS_AT(reserved4, 4);
PREFS_AT(pEndSoundName, 9);
PREFS_AT(pCopyOpenFiles, 41);
PREFS_AT(pWaitingListTop, 96);
PREFS_AT(pAppName, 102);
PREFS_AT(pAppDirID, 136);
PREFS_AT(pLogCopiedFiles, 145);
PREFS_AT(pDefaultsVolCreateDate, 180);
PREFS_AT(pLogFontName, 192);
PREFS_AT(pLogFontSize, 224);
PREFS_AT(pCopyErrorMode, 230);
PREFS_AT(pDiskGoneDialogTop, 238);
PREFS_AT(reserved248, 248);
PREFS_AT(pNoCopyErrorBeep, 256);
PREFS_AT(reserved260, 260);
PREFS_AT(pLogFullPaths, 265);
PREFS_AT(pVolumeWaitMode, 274);
PREFS_AT(pWord280, 280);
PREFS_AT(unused286, 286);
PREFS_AT(pRecentLimit, 292);
PREFS_AT(pDefaultsTime, 296);
PREFS_AT(pRunAsRootChoice, 300);
PREFS_AT(pBytesDeletedLimit, 304);
PREFS_AT(pWarningDialogMinutes, 312);
PREFS_AT(pLimitLogSize, 316);
PREFS_AT(pLogSizeLimitKB, 324);
PREFS_AT(pScanWindowTop, 328);
PREFS_AT(pWaitForEachWrite, 333);
PREFS_AT(pPreviewFontName, 340);
PREFS_AT(pPreviewFontSize, 372);
PREFS_AT(pWendralDisabled, 376);
PREFS_AT(pFindVolumesByName, 379);
PREFS_AT(pFileChangeFlags, 380);
PREFS_AT(pReadPermsWithStat, 384);
PREFS_AT(reserved388, 388);
PREFS_AT(pDontShowWarnings, 396);
PREFS_AT(pNewDocumentFlags, 400);
PREFS_AT(pSkipDestSpaceCheck, 404);
PREFS_AT(pNoCantFindFolderDialog, 409);
PREFS_AT(unused410, 410);
#undef PREFS_AT

namespace {

// Covers bytes 0 to 299. P is const when writing and plain when reading, so a field added here is
// both saved and loaded. Bytes that no call names, such as 2 and 3, stay zero in both directions,
// because both callers start from cleared memory.
template <class IO, class P>
void WalkPrefsFirst(IO& io, P& p) {
  io.S16(0, p.listedDocCount);
  io.U32(4, p.reserved4);
  io.U8(8, p.pPlayEndSound);
  io.Bytes(9, p.pEndSoundName, 32);
  io.U8(41, p.pCopyOpenFiles);
  io.U8(86, p.unused86);
  io.U8(87, p.pPreviewSkipConfirm);
  for (int i = 0; i < 4; ++i) io.S16(88 + 2 * i, p.unused88[i]);
  io.S16(96, p.pWaitingListTop);
  io.S16(98, p.pWaitingListLeft);
  io.U8(100, p.unused100);
  io.Bytes(102, p.pAppName, 32);
  io.U32(136, p.pAppDirID);
  io.U32(140, p.pAppVolCreateDate);
  io.U8(144, p.pLogDeletedFiles);
  io.U8(145, p.pLogCopiedFiles);
  io.Bytes(146, p.unused146, 32);
  io.U32(180, p.pDefaultsVolCreateDate);
  for (int i = 0; i < 4; ++i) io.S16(184 + 2 * i, p.pLogWindowBounds[i]);
  io.Bytes(192, p.pLogFontName, 32);
  io.S16(224, p.pLogFontSize);
  io.U8(228, p.pLogNoItemLines);
  io.U8(229, p.pShowLogWhenOpened);
  io.S16(230, p.pCopyErrorMode);
  io.S16(232, p.pCopyErrorTimeout);
  io.S16(234, p.pCopyErrorDefaultAnswer);
  io.U8(236, p.pNoInSyncMessage);
  io.U8(237, p.pNoNewWindowAtLaunch);
  io.S16(238, p.pDiskGoneDialogTop);
  io.S16(240, p.pDiskGoneDialogLeft);
  io.S16(242, p.unused242[0]);
  io.S16(244, p.unused242[1]);
  io.U32(248, p.reserved248);
  io.S16(252, p.pPreviewWindowWidth);
  io.S16(254, p.pPreviewWindowHeight);
  io.U8(256, p.pNoCopyErrorBeep);
  io.U8(257, p.pDocWindowByte257);
  io.S16(258, p.unused258);
  io.U32(260, p.reserved260);
  io.U8(264, p.pDocWindowByte264);
  io.U8(265, p.pLogFullPaths);
  io.S16(266, p.unused266);
  io.S16(268, p.unused268);
  io.S16(270, p.unused270[0]);
  io.S16(272, p.unused270[1]);
  io.S16(274, p.pVolumeWaitMode);
  io.S16(276, p.pVolumeWaitMinutes);
  io.S16(278, p.unused278);
  io.S16(280, p.pWord280);
  io.S16(282, p.unused282[0]);
  io.S16(284, p.unused282[1]);
  io.Bytes(286, p.unused286, 4);
  io.S16(290, p.unused290);
  io.S16(292, p.pRecentLimit);
  io.U32(296, p.pDefaultsTime);
}

// Covers bytes 300 to 412; the rest of the 896-byte header is never stored. Both walks must run to
// convert a header.
template <class IO, class P>
void WalkPrefsSecond(IO& io, P& p) {
  io.U8(300, p.pRunAsRootChoice);
  io.U8(301, p.pWarnBytesDeleted);
  io.U8(302, p.pWarnFilesDeleted);
  io.U8(303, p.pWarnFilesReplaced);
  io.S16(304, p.pBytesDeletedLimit);
  io.S16(306, p.pFilesDeletedLimit);
  io.S16(308, p.pFilesReplacedLimit);
  io.S16(310, p.pWarningDialogMode);
  io.S16(312, p.pWarningDialogMinutes);
  // Runs past the one member named, through ten single-byte members in a row. This holds only
  // while they stay adjacent and one byte wide; a wider field among them would need its own call
  // to get its byte order right. The other multi-member runs below work the same way.
  io.Bytes(314, &p.unused314, 10);  // bytes 314..323, all single bytes
  io.U32(324, p.pLogSizeLimitKB);
  io.S16(328, p.pScanWindowTop);
  io.S16(330, p.pScanWindowLeft);
  io.Bytes(332, &p.reserved332, 8);  // bytes 332..339
  io.Bytes(340, p.pPreviewFontName, 32);
  io.S16(372, p.pPreviewFontSize);
  io.S16(374, p.pMountWaitSeconds);
  io.Bytes(376, &p.pWendralDisabled, 4);  // bytes 376..379
  io.U32(380, p.pFileChangeFlags);
  io.U32(384, p.pReadPermsWithStat);
  io.Bytes(388, p.reserved388, 4);
  io.U32(392, p.unused392);
  io.U32(396, p.pDontShowWarnings);
  io.U32(400, p.pNewDocumentFlags);
  io.Bytes(404, &p.pSkipDestSpaceCheck, 9);  // bytes 404..412
}

// The default font names; "Osaka" is replaced by the Japanese name of
// Hiragino Maru Gothic Pro W4 (Mac Japanese) with a log font size of 10.
void SetDefaultFonts(PrefsRecord* p, const unsigned char* appFont) {
  static const UInt8 kHiraginoMaruGothic[] = {19,   0x83, 0x71, 0x83, 0x89, 0x83, 0x4D, 0x83, 0x6D, 0x8A,
                                              0xDB, 0x83, 0x53, 0x20, 0x50, 0x72, 0x6F, 0x20, 0x57, 0x34};
  static const UInt8 kOsaka[] = {5, 'O', 's', 'a', 'k', 'a'};
  p->pLogFontSize = 9;
  // Compares the length byte as well as the five letters, so "Osaka-Mono", with a length of 10,
  // does not match and is copied under its own name.
  if (std::memcmp(appFont, kOsaka, sizeof kOsaka) == 0) {
    std::memcpy(p->pLogFontName, kHiraginoMaruGothic, sizeof kHiraginoMaruGothic);
    p->pLogFontSize = 10;
  } else {
    UInt8 length = appFont[0] > 31 ? 31 : appFont[0];
    p->pLogFontName[0] = length;
    std::memcpy(p->pLogFontName + 1, appFont + 1, length);
  }
  // Copies the full 32 bytes, so the preview starts with the log's font, replaced or not. Its size
  // is set apart, in InitDefaultPrefs.
  std::memcpy(p->pPreviewFontName, p->pLogFontName, 32);
}

// Only the four numbers at the start of an entry. The callers handle the name at byte 20, which
// fills the entry: 20 + 2 for the length + 255 * 2 for the characters = 532.
template <class IO, class E>
void WalkListedDoc(IO& io, E& e) {
  io.U32(0, e.flags);
  io.U32(4, e.volumeID);
  io.U32(8, e.volCreateDate);
  io.U32(12, e.dirID);
}

}  // namespace

// Returns a new handle the caller must dispose, or null when there is no record or no memory. Two
// listed documents give 896 + 2 * 532 = 1960 bytes. Native entries have another size than stored
// ones, so the two sides are stepped separately.
Handle FlattenPrefs(Handle prefs) {
  if (prefs == nullptr) return nullptr;
  const PrefsRecord* p = reinterpret_cast<const PrefsRecord*>(*prefs);
  SInt16 count = p->listedDocCount;
  Handle stored = NewHandleClear(Size(kPrefsHeaderSize + kListedDocStoredSize * size_t(count)));
  if (stored == nullptr) return nullptr;
  UInt8* out = reinterpret_cast<UInt8*>(*stored);
  FormWriter w(out, StoredOrder::kBigEndian);
  WalkPrefsFirst(w, *p);
  WalkPrefsSecond(w, *p);
  const ListedDocEntry* entries = reinterpret_cast<const ListedDocEntry*>(*prefs + kPrefsHeaderSize);
  for (SInt16 n = 0; n < count; ++n) {
    UInt8* e = out + kPrefsHeaderSize + kListedDocStoredSize * size_t(n);
    FormWriter ew(e, StoredOrder::kBigEndian);
    WalkListedDoc(ew, entries[n]);
    PackUniStr255(entries[n].name, e + 20, StoredOrder::kBigEndian);  // the path word at 16 stays 0
  }
  return stored;
}

OSErr NewPrefsFromFile(const UInt8* data, Size size, Handle* prefs) {
  *prefs = nullptr;
  if (size < Size(kPrefsHeaderSize)) return kChunkDamagedErr;
  SInt16 count = SInt16(GetBE16(data, 0));
  // The count comes from the file, so it is checked before it sizes anything. A count of 2 needs
  // 1960 bytes and a payload of 1959 is refused; a longer one is accepted and its extra bytes are
  // ignored. The negative test comes first because the cast to size_t would turn -1 into a huge
  // number.
  if (count < 0 || size < Size(kPrefsHeaderSize + kListedDocStoredSize * size_t(count))) return kChunkDamagedErr;
  Handle h = NewHandleClear(Size(kPrefsHeaderSize + sizeof(ListedDocEntry) * size_t(count)));
  if (h == nullptr) return memFullErr;
  PrefsRecord* p = reinterpret_cast<PrefsRecord*>(*h);
  FormReader r(data, StoredOrder::kBigEndian);
  WalkPrefsFirst(r, *p);
  WalkPrefsSecond(r, *p);
  ListedDocEntry* entries = reinterpret_cast<ListedDocEntry*>(*h + kPrefsHeaderSize);
  for (SInt16 n = 0; n < count; ++n) {
    const UInt8* e = data + kPrefsHeaderSize + kListedDocStoredSize * size_t(n);
    FormReader er(e, StoredOrder::kBigEndian);
    WalkListedDoc(er, entries[n]);
    // A stored entry has no usable handle. The 'PATH' records that follow fill this in, and until
    // then DisposePrefs must find null here.
    entries[n].pathH = nullptr;
    UnpackUniStr255AllWords(e + 20, entries[n].name, StoredOrder::kBigEndian);
  }
  *prefs = h;
  return noErr;
}

// The entries live inside the handle, so their references go first. The caller's variable still
// holds the old value afterwards and has to be reset or replaced.
void DisposePrefs(Handle prefs) {
  if (prefs == nullptr) return;
  SInt16 count = reinterpret_cast<PrefsRecord*>(*prefs)->listedDocCount;
  ListedDocEntry* entries = reinterpret_cast<ListedDocEntry*>(*prefs + kPrefsHeaderSize);
  for (SInt16 n = 0; n < count; ++n) DisposeHandle(entries[n].pathH);
  DisposeHandle(prefs);
}

// Starts from cleared memory, so the list is empty and every setting not named below is 0 or off.
// The engine's switches are not touched; the caller loads them from the new record.
OSErr InitDefaultPrefs(const PrefsAppInfo& app, UInt32 now) {
  Handle h = NewHandleClear(Size(kPrefsHeaderSize));
  if (h == nullptr) return memFullErr;
  PrefsRecord* p = reinterpret_cast<PrefsRecord*>(*h);
  p->pPlayEndSound = 1;
  p->pCopyOpenFiles = 1;
  p->pDefaultsVolCreateDate = app.appVolCreateDate;
  SetDefaultFonts(p, app.appFontName);
  p->pCopyErrorMode = 1;
  p->pCopyErrorTimeout = 5;
  p->pCopyErrorDefaultAnswer = 2;
  p->pVolumeWaitMode = 1;
  p->pVolumeWaitMinutes = 10;
  p->pWord280 = 1;
  p->unused290 = 30;
  p->pRecentLimit = 10;
  p->pDefaultsTime = now + 300;
  p->pWarnBytesDeleted = p->pWarnFilesDeleted = p->pWarnFilesReplaced = 1;
  p->pBytesDeletedLimit = p->pFilesDeletedLimit = p->pFilesReplacedLimit = 50;
  p->pWarningDialogMode = 1;
  p->pWarningDialogMinutes = 5;
  p->pLogSizeLimitKB = 128;
  p->pPreviewOptionB = 1;
  p->pPreviewFontSize = 12;
  p->pFileChangeFlags = 0x0C000003;
  p->pNewDocumentFlags = 4;
  p->pSkipDestSpaceCheck = 1;
  p->pNoHelperDaemon = 1;
  // The old record goes only now, so running out of memory above leaves it in place.
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = h;
  return noErr;
}
