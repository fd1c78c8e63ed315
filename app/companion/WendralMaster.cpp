// The exchange files of the scheduling companion and the upkeep that keeps
// the application and the companion in step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "AEvent.h"
#include "AppInterfaces.h"
#include "ByteOrder.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "AppHooks.h"
#include "DocResources.h"
#include "DocUpkeep.h"
#include "FileImage.h"
#include "FileM.h"
#include "FileSupport.h"
#include "Files.h"
#include "FilesClassic.h"
#include "Folders.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "Metadata.h"
#include "PathSwap.h"
#include "ResourceFile.h"
#include "SysCalls.h"
#include "Wendral.h"
#include "WindowsM.h"

// Doubly linked and owner of its records. ReadWendralConfig disposes of every record before it
// fills the list again, so a pointer got from one of the Find functions must not be kept across a
// config read.
WendralInfoList gWendralInfoList{};

namespace {

// The companion's state as WendralPeriodicTask last saw it, so that the schedule list is told of a
// change once and not at every call.
bool gWasRunning = false;
// The second of the last pass made while the companion ran. It isn't advanced while the companion
// is stopped, so its return is looked for at each call.
UInt32 gLastPeriodicSecond = 0;
// The lowest number the next update file may take. It keeps the names rising when several updates
// fall in one second or the clock is set back.
UInt32 gNextUpdateName = 0;

UInt32 MasterNow() {
  UInt32 secs = 0;
  GetDateTime(&secs);
  return secs;
}

// lstat looks at the item itself, so a symbolic link whose target is gone still counts as existing
// and its name as taken.
bool ItemExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A symbolic link to a folder is not accepted as a folder. FindOrMakeFolder then tries mkdirat,
// which fails because the name is taken, and the caller gets an empty path.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RemoveFile(const std::string& path) { return gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0); }

// With flags 0 an existing file of the new name is replaced. Callers read errno right after a
// failure, before anything else can change it.
int RenameItem(const std::string& from, const std::string& to) {
  return gSysCalls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0);
}

// Finds or makes an exchange folder; only the user may enter the folders
// the application makes. Empty when it cannot be had.
std::string FindOrMakeFolder(const char* name, const char* createdLog, const char* failedLog) {
  const std::string path = WendralExchangePath(name);
  if (IsFolder(path)) return path;
  if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 0700) != 0) {
    LogMessage(256, failedLog, SInt32(errno));
    return std::string();
  }
  struct stat st {};
  lstat(path.c_str(), &st);
  LogMessage(256, createdLog, UInt64(st.st_ino));
  return path;
}

// The names are collected before any is handled, so callers may delete or rename items while they
// loop. The order is that of the bytes: "10" comes before "9". A folder that can't be opened gives
// an empty list.
std::vector<std::string> FolderItems(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// ---- record payloads ---------------------------------------------------------------

void PutVolume(UInt8* p, const WendralVolumeDesc& v) {
  // The layout is 4 + 4 + 2 + 255 * 2 = 520 bytes, kWendralVolumeDescSize. All 255 units are
  // written whatever the name's length, because the caller's buffer is uninitialised and goes to
  // the file whole.
  PutBE32(p, 0, v.volumeID);
  PutBE32(p, 4, v.createDate);
  PutBE16(p, 8, v.name.length);
  for (int i = 0; i < 255; ++i) PutBE16(p, 10 + 2 * size_t(i), v.name.unicode[i]);
}

// A stored name: the length checked against 255 and the payload, the units
// beyond it cleared.
void GetName(const UInt8* p, Size size, HFSUniStr255* name) {
  *name = HFSUniStr255{};
  // Returning here leaves the name empty and p unread, which matters for an empty payload, where p
  // may be null.
  if (size < 2) return;
  UInt16 length = GetBE16(p, 0);
  // The number of units the payload really holds. A payload of 8 bytes has room for 3, so a stored
  // length of 10 is cut to 3 and nothing past the payload is read.
  const Size room = (size - 2) / 2;
  if (length > 255) length = 255;
  if (length > room) length = UInt16(room);
  name->length = length;
  for (UInt16 i = 0; i < length; ++i) name->unicode[i] = GetBE16(p, 2 + 2 * size_t(i));
}

// A short payload fills what it covers and leaves the rest zero: 6 bytes give the volume ID alone,
// 8 bytes the date too, and the name needs more than 8.
void GetVolume(const UInt8* p, Size size, WendralVolumeDesc* v) {
  *v = WendralVolumeDesc{};
  if (size >= 4) v->volumeID = GetBE32(p, 0);
  if (size >= 8) v->createDate = GetBE32(p, 4);
  if (size > 8) GetName(p + 8, size - 8, &v->name);
}

// Fields are stored one by one, since the record in memory is in host order: eight 32-bit words
// and two 16-bit ones make the 36 bytes of kWendralScheduleBlockSize. The signed count keeps its
// bit pattern through the cast.
void PutSchedule(UInt8* p, const WendralScheduleBlock& s) {
  PutBE32(p, 0, s.flags);
  PutBE32(p, 4, s.repeatUnit);
  PutBE32(p, 8, UInt32(s.repeatCount));
  PutBE32(p, 12, s.windowStart);
  PutBE32(p, 16, s.windowEnd);
  PutBE16(p, 20, s.weekdays);
  PutBE16(p, 22, s.reserved);
  PutBE32(p, 24, s.delay);
  PutBE32(p, 28, s.value1);
  PutBE32(p, 32, s.value2);
}

// Reads 36 bytes without a size of its own to check, so the caller must have compared the
// payload's size with kWendralScheduleBlockSize first.
void GetSchedule(const UInt8* p, WendralScheduleBlock* s) {
  s->flags = GetBE32(p, 0);
  s->repeatUnit = GetBE32(p, 4);
  s->repeatCount = SInt32(GetBE32(p, 8));
  s->windowStart = GetBE32(p, 12);
  s->windowEnd = GetBE32(p, 16);
  s->weekdays = GetBE16(p, 20);
  s->reserved = GetBE16(p, 22);
  s->delay = GetBE32(p, 24);
  s->value1 = GetBE32(p, 28);
  s->value2 = GetBE32(p, 32);
}

OSErr Put(Handle image, SInt16 index, OSType type, const void* bytes, Size size) {
  return WriteFileChunkBytes(image, index, type, bytes, size);
}

// Appends the chunks of one document. UQID has to come first, because the reader starts a record
// there and skips document chunks before it; DEND has to come last, because it hands the record
// on. The first error ends the block, and the half-built image is then dropped by
// BuildWendralInfoImage.
OSErr PutDocumentBlock(Handle image, SInt16 n, const WendralInfo& info) {
  UInt8 word[4];
  PutBE32(word, 0, info.uniqueID);
  OSErr err = Put(image, n, FourCC("UQID"), word, 4);
  if (err != noErr) return err;
  // A length word and then the units in use: a name of 5 units takes 12 bytes, and the longest,
  // 255 units, takes the 512 bytes that the reader accepts.
  std::vector<UInt8> name(2 + 2 * size_t(info.docName.length));
  PutBE16(name.data(), 0, info.docName.length);
  for (UInt16 i = 0; i < info.docName.length; ++i) PutBE16(name.data(), 2 + 2 * size_t(i), info.docName.unicode[i]);
  if ((err = Put(image, n, FourCC("UNAM"), name.data(), Size(name.size()))) != noErr) return err;
  if ((err = Put(image, n, FourCC("PNAM"), info.shortName, 1 + Size(info.shortName[0]))) != noErr) return err;
  // A record without a location gets no SDOC chunk. The reader takes that absence as the sign that
  // the document must be found by its unique ID.
  if (WendralInfoHasLocation(&info)) {
    FSRef docRef{};
    AliasHandle alias = nullptr;
    err = GetFileFSRef(info.vRefNum, SInt32(info.parentDirID), &info.docName, &docRef);
    if (err == noErr) err = FSNewAlias(nullptr, &docRef, &alias);
    if (err != noErr) {
      LogMessage(256, "WendralMaster:WriteWendralInfoFile: ERROR ^1 from 'NewAlias', couldn't make alias to sync document.",
                 SInt32(err));
      // One document whose alias can't be made fails the whole file, since the caller stops at the
      // first error and hands out no image.
      return err;
    }
    err = Put(image, n, FourCC("SDOC"), *alias, GetAliasSize(alias));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    if (err != noErr) return err;
  }
  const std::pair<OSType, Handle> watched[2] = {{FourCC("WCHA"), info.watchA}, {FourCC("WCHB"), info.watchB}};
  for (const auto& [type, path] : watched) {
    if (path == nullptr) continue;
    // The record's path is in host order, so a separate stored form is made for the file and
    // disposed of after writing. The record goes on owning its own handle.
    Handle stored = MakeStoredPathHandle(path);
    if (stored == nullptr) return memFullErr;
    err = WriteFileChunk(image, n, type, stored);
    DisposeHandle(stored);
    if (err != noErr) return err;
  }
  UInt8 volume[kWendralVolumeDescSize];
  PutVolume(volume, info.volumeA);
  if ((err = Put(image, n, FourCC("VOLA"), volume, kWendralVolumeDescSize)) != noErr) return err;
  PutVolume(volume, info.volumeB);
  if ((err = Put(image, n, FourCC("VOLB"), volume, kWendralVolumeDescSize)) != noErr) return err;
  UInt8 schedule[kWendralScheduleBlockSize];
  PutSchedule(schedule, info.schedule);
  if ((err = Put(image, n, FourCC("FLAG"), schedule, kWendralScheduleBlockSize)) != noErr) return err;
  UInt8 misc[kWendralMiscBlockSize];
  for (int i = 0; i < 8; ++i) PutBE32(misc, 4 * size_t(i), info.misc.words[i]);
  if ((err = Put(image, n, FourCC("MISC"), misc, kWendralMiscBlockSize)) != noErr) return err;
  PutBE32(word, 0, info.nextStartTime);
  if ((err = Put(image, n, FourCC("NEXT"), word, 4)) != noErr) return err;
  PutBE32(word, 0, 0x300);
  // This chunk has the fixed index 30, not the document's number. ReadWendralConfigImage looks at
  // its type alone, and it must precede DEND, or the first record would be rejected as pre-3.0.
  if ((err = Put(image, 30, FourCC("AUTO"), word, 4)) != noErr) return err;
  return Put(image, n, FourCC("DEND"), nullptr, 0);
}

// Searches the windows for the one whose reference constant is this document. The title is left
// untouched when there is none, so the caller has to supply another name.
bool DocumentHasWindowTitle(DocWinInfo* doc, Str255 title) {
  for (WindowRef window : GetWindowList()) {
    if (GetWindowRefConPtr(window) == doc) {
      GetWTitle(window, title);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string WendralExchangePath(const char* name) { return GetPrefsFolderPath() + "/" + name; }

// ---- the list ------------------------------------------------------------------------

WendralInfo* NewWendralInfo() { return new (std::nothrow) WendralInfo{}; }

// Frees the record with the handles it owns and clears the caller's pointer, so a second call does
// nothing. The neighbours' links are not mended: a record still in the list must not be disposed
// of singly through this.
void DisposeWendralInfo(WendralInfo** info) {
  if (info == nullptr || *info == nullptr) return;
  if ((*info)->docAlias != nullptr) DisposeHandle(reinterpret_cast<Handle>((*info)->docAlias));
  if ((*info)->watchA != nullptr) DisposeHandle((*info)->watchA);
  if ((*info)->watchB != nullptr) DisposeHandle((*info)->watchB);
  delete *info;
  *info = nullptr;
}

void DisposeWendralInfoList() {
  WendralInfo* info = gWendralInfoList.head;
  while (info != nullptr) {
    // The link is read before the record that holds it is freed.
    WendralInfo* next = info->next;
    DisposeWendralInfo(&info);
    info = next;
  }
  gWendralInfoList = {};
}

// The list becomes the owner of the record. Adding at the tail keeps the order of the config file.
void AppendWendralInfo(WendralInfo* info) {
  info->next = nullptr;
  info->previous = gWendralInfoList.tail;
  if (gWendralInfoList.tail != nullptr) gWendralInfoList.tail->next = info;
  else gWendralInfoList.head = info;
  gWendralInfoList.tail = info;
}

WendralInfo* FindWendralInfoByID(UInt32 uniqueID) {
  for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next)
    if (i->uniqueID == uniqueID) return i;
  return nullptr;
}

// A record matches by unique ID, or else by volume, folder and name; the first match in list order
// wins. An earlier record at the same place therefore comes before a later one with the same ID.
WendralInfo* FindWendralInfoForDoc(const DocWinInfo* doc, Boolean needLocation) {
  for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next) {
    if (i->uniqueID == doc->uniqueID) {
      // When a location is needed, a record with the right ID but no location is passed over and
      // the search goes on.
      if (!needLocation || WendralInfoHasLocation(i)) return i;
      continue;
    }
    if (i->parentDirID == UInt32(doc->docDirID) && i->vRefNum == doc->docVRefNum &&
        EqualUniStr(&i->docName, &doc->docName, false))
      return i;
  }
  return nullptr;
}

Boolean WendralInfoHasTrigger(const WendralInfo* info) {
  // Watching for changes counts as a trigger only with a path to watch: flags 0x400 with neither
  // handle give false, while 0x401 gives true through the timed start.
  const UInt32 f = info->schedule.flags;
  if (f & (kWendralTimedStart | kWendralStartOption8 | kWendralStartOption1)) return true;
  return (f & kWendralStartOnChanges) && (info->watchA != nullptr || info->watchB != nullptr);
}

// The result is 0 to 3, both preferences together giving 3. BuildWendralInfoImage stores it as the
// index of the OPEN chunk, which has no payload.
UInt16 GetWendralOpenFlags() {
  const PrefsRecord* p = GetPrefsRecord();
  if (p == nullptr) return 0;
  return UInt16((p->pWendralOpenFlag1 ? 1 : 0) | (p->pWendralOpenFlag2 ? 2 : 0));
}

// ---- filling a record ------------------------------------------------------------------

void SaveWendralInfo(DocWinInfo* doc, WendralInfo* info) {
  // Expects a new, zeroed record, as FilledRecord passes: the watch handles are set below without
  // disposing of earlier ones, and fields not set here keep what they held.
  info->nextStartTime = doc->nextStartTime;
  info->uniqueID = doc->uniqueID;
  info->docName = doc->docName;
  info->parentDirID = UInt32(doc->docDirID);
  info->vRefNum = doc->docVRefNum;
  // A document without an open data fork is treated as unsaved. It is named after its window and
  // gets no location.
  if (doc->dataForkRef != 0) {
    FSSpec spec{};
    const OSErr err = GetUniFileFSS(&doc->docName, doc->docVRefNum, doc->docDirID, &spec);
    if (err != noErr) {
      LogMessage(256, "WendralMaster:SaveWendralInfo: ERROR ^1 from 'GetUniFileFSS', couldn't get fss of sync document.",
                 SInt32(err));
      // Without an FSSpec only the short name falls back to the converted document name; the
      // location set above stays.
      UniStrToPString(&doc->docName, info->shortName);
    } else {
      std::memcpy(info->shortName, spec.name, 1 + size_t(spec.name[0]));
    }
  } else {
    if (!DocumentHasWindowTitle(doc, info->shortName)) UniStrToPString(&doc->docName, info->shortName);
    // Either zero is enough for WendralInfoHasLocation to be false; this is what keeps
    // PutDocumentBlock from trying to make an alias to a file that isn't there.
    info->parentDirID = 0;
    info->vRefNum = 0;
  }
  info->volumeA = {doc->volumeIDA, doc->volCreateDateA, doc->volumeUniNameA};
  info->volumeB = {doc->volumeIDB, doc->volCreateDateB, doc->volumeUniNameB};
  WendralScheduleBlock& s = info->schedule;
  // startRepeat holds two things: the unit in its low four bits and the repeat switch in bit
  // 0x100. A value of 0x103 gives unit 3 here and sets kWendralRepeating below.
  s.repeatUnit = doc->startRepeat & 0xF;
  // The inner cast extends the sign of the 16-bit word: 0xFFFF becomes -1, not 65535.
  s.repeatCount = SInt32(SInt16(doc->startWord3));
  s.weekdays = doc->startWeekdays;
  s.windowStart = doc->startWindow1;
  s.windowEnd = doc->startWindow2;
  s.delay = doc->startLong5;
  s.value1 = doc->startLong1;
  s.value2 = doc->startLong3;
  UInt32 f = 0;
  if (doc->startOptionFlags & 0x2) f |= kWendralTimedStart;
  if (doc->startRepeat & 0x100) f |= kWendralRepeating;
  if (doc->startWindow1 & 0x40000000) f |= kWendralWindowBit;
  // Exactly one kind bit is set, since any value other than 1 or 2 counts as the other kind.
  f |= doc->startWord4 == 1 ? kWendralKind1 : doc->startWord4 == 2 ? kWendralKind2 : kWendralKindOther;
  if (doc->startOptionFlags & 0x8) f |= kWendralStartOption8;
  if (doc->startOptionFlags & 0x1) f |= kWendralStartOption1;
  if (doc->startOptionFlags & 0x10) f |= kWendralStartOnChanges;
  if (doc->timedStartPending != 0) f |= kWendralTimedStartPending;
  // The flags are replaced as a whole, so the action bits are zero at this point.
  // SaveWendralUpdate puts them in later.
  s.flags = f;
  // Each path is copied only when watching is on and its own option bit is set. With
  // startOptionFlags 0x30, bit 0x10 turns watching on and 0x20 selects path A; path B stays empty.
  if (f & kWendralStartOnChanges) {
    if ((doc->startOptionFlags & 0x20) && doc->watchPathA != nullptr) {
      info->watchA = doc->watchPathA;
      // HandToHand puts a copy in place of the handle. If it fails, the field still refers to the
      // document's own handle, and it must be cleared or DisposeWendralInfo would free the
      // document's path.
      if (HandToHand(&info->watchA) != noErr) info->watchA = nullptr;
    }
    if ((doc->startOptionFlags & 0x40) && doc->watchPathB != nullptr) {
      info->watchB = doc->watchPathB;
      if (HandToHand(&info->watchB) != noErr) info->watchB = nullptr;
    }
  }
  info->misc.words[0] = doc->startLong6;
}

// ---- writing -----------------------------------------------------------------------------

OSErr BuildWendralInfoImage(UInt16 openFlags, WendralInfo* firstRecord, std::vector<UInt8>* out) {
  // Builds the file in memory, following the next links from firstRecord. A null first record is
  // allowed and gives a file with just the VRNT, OPEN and END. chunks. The caller's vector is
  // changed only on success.
  Handle image = NewHandle(0);
  if (image == nullptr) return memFullErr;
  // VRNT must be the first chunk, as the reader refuses a file that begins with any other.
  OSErr err = Put(image, 1, FourCC("VRNT"), nullptr, 0);
  SInt16 n = 1;
  for (WendralInfo* i = firstRecord; err == noErr && i != nullptr; i = i->next, ++n)
    err = PutDocumentBlock(image, n, *i);
  if (err == noErr) err = Put(image, SInt16(openFlags & 3), FourCC("OPEN"), nullptr, 0);
  if (err == noErr) err = Put(image, 1, FourCC("END."), nullptr, 0);
  if (err == noErr) out->assign(reinterpret_cast<UInt8*>(*image), reinterpret_cast<UInt8*>(*image) + GetHandleSize(image));
  DisposeHandle(image);
  return err;
}

OSErr WriteWendralInfoFile(const std::string& path, UInt16 openFlags, WendralInfo* firstRecord,
                           OSType fileType) {
  // The old file goes before the new image is built, so a failure leaves no file rather than an
  // outdated one. A file that didn't exist is no error.
  if (RemoveFile(path) != 0 && errno != ENOENT)
    LogMessage(256, "WendralMaster:WriteWendralInfoFile: can't delete new wendral file, error = ^1", SInt32(errno));
  std::vector<UInt8> image;
  OSErr err = BuildWendralInfoImage(openFlags, firstRecord, &image);
  if (err == noErr) err = SaveFileImage(path.c_str(), image.data(), image.size(), 0600, fileType, kWendralCreator);
  if (err != noErr) {
    LogMessage(256, "WendralMaster:WriteWendralInfoFile: ERROR saving wendral config file!");
    RemoveFile(path);
  }
  return err;
}

void WriteWendralUpdateFile(WendralInfo* info) {
  const std::string folder = FindOrMakeFolder(kWendralUpdatesFolderName,
      "WendralMaster:FindWendralUpdatesFolder: Created 'Wendral Updates' folder, dir ID = ^1.",
      "WendralMaster:FindWendralUpdatesFolder: Couldn't create 'Wendral Updates' folder, error = ^1.");
  if (folder.empty()) return;
  // The name is the time in seconds, raised to the number after the last one used. If the last
  // file was 1002 and the clock says 1000, the search starts at 1003.
  UInt32 t = MasterNow();
  if (t < gNextUpdateName) t = gNextUpdateName;
  bool found = false;
  // Up to 100 numbers in a row are tried, so an existing update is not overwritten; when all are
  // taken this update is dropped.
  for (int tries = 0; tries < 100; ++tries, ++t) {
    if (!ItemExists(folder + "/" + std::to_string(t))) {
      found = true;
      break;
    }
  }
  if (!found) {
    LogMessage(256, "WendralMaster:WriteWendralUpdateFile: All the update file names we tried already exist.");
    return;
  }
  // Advanced before the write, so a number is not used again even if the write fails.
  gNextUpdateName = t + 1;
  // An update file carries a single record, and the writer follows next. This cuts the chain, so a
  // record linked into gWendralInfoList must not be passed here: the list would lose all that
  // follows it.
  if (info != nullptr) info->next = nullptr;
  (void)WriteWendralInfoFile(folder + "/" + std::to_string(t), GetWendralOpenFlags(), info, kWendralUpdateFileType);
}

void SaveWendralUpdate(WendralInfo* info, UInt32 actionBits) {
  if (info == nullptr) {
    LogMessage(256, "WendralMaster:SaveWendralUpdate: the document's wendral record is missing.");
    return;
  }
  // A document that can be started by schedule needs the companion, so its installation is
  // attempted before the update is written. A record without a trigger, such as one for a removal,
  // skips this.
  if (WendralInfoHasTrigger(info)) InstallWendralNotLogin();
  // The action is a code and not a set of bits, so the old one must be cleared first: opened
  // 0x10000 combined with changed 0x20000 would read as closed, 0x30000. Flags 0x10401 with the
  // closed action become 0x30401.
  info->schedule.flags = (info->schedule.flags & ~kWendralActionMask) | (actionBits & kWendralActionMask);
  WriteWendralUpdateFile(info);
}

// ---- reading -----------------------------------------------------------------------------

void ReadWendralConfigImage(const UInt8* file, UInt32 fileSize, Boolean isStartFile) {
  // Walks the chunks with position, which ReadFileChunk moves on. UQID opens a pending record, the
  // chunks after it fill the record, and DEND passes it to its handler, so a handler gets no
  // record whose block was cut short.
  UInt32 position = 0;
  FileChunkHeader header{};
  Handle payload = nullptr;
  if (ReadFileChunk(file, &position, fileSize, &header, &payload) != noErr) {
    LogMessage(256, "WendralMaster:ReadWendralConfigFile: ERROR - couldn't read initial ID from file.");
    return;
  }
  DisposeHandle(payload);
  if (header.fHandleType != FourCC("VRNT")) {
    char text[5] = {char(header.fHandleType >> 24), char(header.fHandleType >> 16), char(header.fHandleType >> 8),
                    char(header.fHandleType), 0};
    LogCStrings(text, nullptr, nullptr);
    LogMessage(256, "WendralMaster:ReadWendralConfigFile: ReadWendralConfigFile: ERROR - the file header ID is '^v1'.");
    return;
  }
  // Holds for the whole file and not for each record: the first AUTO chunk clears it, and later
  // records are accepted without one of their own.
  bool pre30 = true;
  // The record being filled. It belongs to this function until DEND passes it on; whatever is left
  // is disposed of at the end.
  WendralInfo* pending = nullptr;
  // Fewer than 12 bytes left end the loop, so a file that lacks its END. chunk still comes to an
  // end.
  while (position + 12 <= fileSize) {
    payload = nullptr;
    if (ReadFileChunk(file, &position, fileSize, &header, &payload) != noErr) {
      LogMessage(256, "WendralMaster:ReadWendralConfigFile: ERROR - couldn't read a handle from the file.");
      // Records already passed on stay in the list or stay started; only the unfinished one is
      // lost.
      break;
    }
    const Size size = header.fHandleSize;
    const UInt8* p = payload != nullptr ? reinterpret_cast<const UInt8*>(*payload) : nullptr;
    const OSType type = header.fHandleType;
    bool keepPayload = false;
    if (type == FourCC("UQID")) {
      // A new UQID before the DEND of the last block drops that incomplete record.
      DisposeWendralInfo(&pending);
      pending = NewWendralInfo();
      if (pending != nullptr && size >= 4) pending->uniqueID = GetBE32(p, 0);
    } else if (pending == nullptr) {
      // Outside a block everything but END. is skipped. The same holds when memory for the record
      // was short: its chunks are passed over up to the next UQID.
      if (type == FourCC("END.")) position = fileSize;
    } else if (type == FourCC("SDOC")) {
      // A second SDOC in one block replaces the first, which would otherwise leak.
      if (pending->docAlias != nullptr) DisposeHandle(reinterpret_cast<Handle>(pending->docAlias));
      pending->docAlias = reinterpret_cast<AliasHandle>(payload);
      // The record owns this handle now, so the common disposal at the end of the loop must leave
      // it alone.
      keepPayload = true;
    } else if (type == FourCC("UNAM")) {
      if (size <= 512) GetName(p, size, &pending->docName);
    } else if (type == FourCC("PNAM")) {
      if (size >= 1 && size <= 256) {
        std::memcpy(pending->shortName, p, size_t(size));
        // Keeps the length byte within what was copied: a payload of 5 bytes that claims 9
        // characters is cut to 4.
        if (pending->shortName[0] > size - 1) pending->shortName[0] = UInt8(size - 1);
      }
    } else if (type == FourCC("VOLA") || type == FourCC("VOLB")) {
      // A shorter volume payload is accepted, as GetVolume fills only what is there; one over 520
      // bytes is logged and ignored.
      if (size <= kWendralVolumeDescSize) {
        GetVolume(p, size, type == FourCC("VOLA") ? &pending->volumeA : &pending->volumeB);
      } else {
        LogMessage(256, type == FourCC("VOLA")
                            ? "WendralMaster:ReadWendralConfigFile: ERROR - 'kVolADescType' size was ^1, should be <= ^2."
                            : "WendralMaster:ReadWendralConfigFile: ERROR - 'kVolBDescType' size was ^1, should be <= ^2.",
                   SInt32(size), SInt32(kWendralVolumeDescSize));
      }
    } else if (type == FourCC("FLAG")) {
      // The size must match exactly, because GetSchedule reads all 36 bytes unchecked. On a
      // mismatch the schedule stays zero, which means no trigger.
      if (size == kWendralScheduleBlockSize) GetSchedule(p, &pending->schedule);
      else
        LogMessage(256, "WendralMaster:ReadWendralConfigFile: ERROR - 'kDocInfoType' size was ^1, should be = ^2.",
                   SInt32(size), SInt32(kWendralScheduleBlockSize));
    } else if (type == FourCC("AUTO")) {
      pre30 = false;
    } else if (type == FourCC("NEXT")) {
      if (size == 4) pending->nextStartTime = GetBE32(p, 0);
      else
        LogMessage(256, "WendralMaster:ReadWendralConfigFile: ERROR - 'kNextSyncTimeType' size was ^1, should be = ^2.",
                   SInt32(size), SInt32(4));
    } else if (type == FourCC("DEND")) {
      if (pre30) {
        LogMessage(256, "WendralMaster:ReadWendralConfigFile: ERROR - file read was from pre-3.0 version of Wendral.");
        DisposeWendralInfo(&pending);
      } else {
        WendralInfo* info = pending;
        // Cleared before the handler is called, since both handlers take over the record and may
        // free it; otherwise it would be freed a second time here.
        pending = nullptr;
        if (isStartFile) StartWendralFile(info);
        else HandleNewListEntry(info);
      }
    } else if (type == FourCC("END.")) {
      position = fileSize;
    }
    // An AUTO chunk outside a block counts as well. The chain above can't see it, because the test
    // for a missing record comes before the AUTO branch.
    if (type == FourCC("AUTO") && pending == nullptr) pre30 = false;
    // Chunk types without a branch, such as WCHA, WCHB, MISC and OPEN, end here unread, so a
    // record read from a file has no watch paths.
    if (!keepPayload && payload != nullptr) DisposeHandle(payload);
  }
  DisposeWendralInfo(&pending);
}

// ---- the alias file to the application ---------------------------------------------------

Boolean GetAppBundleFSRef(FSRef* ref) {
  // An empty path, or one longer than 2048 bytes, is refused before the File Manager is asked.
  const std::string& folder = GetApplicationFolder();
  if (folder.empty() || folder.size() > 2048) return false;
  Boolean isDir = false;
  return FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), ref, &isDir) == noErr;
}

Boolean GetAppBundleFSSpec(FSSpec* spec) {
  FSRef ref;
  return GetAppBundleFSRef(&ref) &&
         FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == noErr;
}

// Reuses the newest regular file in the preferences folder that carries the right type and
// creator, whatever its name, and makes a new file only when there is none. The alias itself is
// written to the resource fork in both cases.
OSErr MakeAppAliasFile(const std::string& name, const FSRef& appRef) {
  const std::string folder = GetPrefsFolderPath();
  // The newest alias file of ours in the folder, by creator and type.
  std::string found;
  struct timespec newest {};
  for (const std::string& item : FolderItems(folder)) {
    const std::string path = folder + "/" + item;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    UInt8 finder[32] = {};
    if (MetaGetFinderInfo(path.c_str(), finder) != noErr) continue;
    if (GetBE32(finder, 0) != kAppAliasFileType || GetBE32(finder, 4) != kWendralCreator) continue;
    // Equal seconds are decided by the nanoseconds, so of two files written within one second the
    // later is still chosen.
    if (found.empty() || st.st_mtim.tv_sec > newest.tv_sec ||
        (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec)) {
      found = item;
      newest = st.st_mtim;
    }
  }
  std::string path = folder + "/" + name;
  if (!found.empty() && found != name) {
    // If the rename fails, the file is refreshed under its old name.
    if (RenameItem(folder + "/" + found, path) != 0) path = folder + "/" + found;
  }
  AliasHandle alias = nullptr;
  OSErr err = FSNewAlias(nullptr, &appRef, &alias);
  if (err != noErr) return err;
  if (found.empty()) {
    RemoveFile(path);
    // Makes an empty data fork; the content of an alias file is the resource added next. An
    // existing file keeps its data fork.
    err = SaveFileImage(path.c_str(), "", 0, 0600, kAppAliasFileType, kWendralCreator);
  }
  if (err == noErr) {
    ResourceFileImage image;
    ResourceFileType type;
    type.type = kAliasResourceType;
    ResourceFileEntry entry;
    entry.id = 0;
    entry.data.assign(reinterpret_cast<UInt8*>(*alias), reinterpret_cast<UInt8*>(*alias) + GetAliasSize(alias));
    type.entries.push_back(entry);
    image.types.push_back(type);
    std::vector<UInt8> fork;
    err = SerializeResourceFile(image, &fork);
    if (err == noErr) err = MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size());
  }
  // Done for a new file only, so a reused one keeps its Finder information. The flag word is
  // combined with OR to preserve its other bits.
  if (err == noErr && found.empty()) {
    UInt8 finder[32] = {};
    (void)MetaGetFinderInfo(path.c_str(), finder);
    PutBE32(finder, 0, kAppAliasFileType);
    PutBE32(finder, 4, kWendralCreator);
    PutBE16(finder, 8, UInt16(GetBE16(finder, 8) | 0x8000));
    err = MetaSetFinderInfo(path.c_str(), finder);
  }
  DisposeHandle(reinterpret_cast<Handle>(alias));
  return err;
}

// ---- link upkeep --------------------------------------------------------------------------

namespace {

// Updates left in the folder are dropped at start-up when the companion isn't running. While it
// runs they stay, since it may still have to read them.
void ClearWendralUpdatesFolder() {
  if (IsWendralRunning(nullptr)) return;
  const std::string folder = FindOrMakeFolder(kWendralUpdatesFolderName,
      "WendralMaster:FindWendralUpdatesFolder: Created 'Wendral Updates' folder, dir ID = ^1.",
      "WendralMaster:FindWendralUpdatesFolder: Couldn't create 'Wendral Updates' folder, error = ^1.");
  if (folder.empty()) return;
  for (const std::string& item : FolderItems(folder)) RemoveFile(folder + "/" + item);
}

DocWinInfo* OpenDocumentWithID(UInt32 uniqueID) { return FindDocumentByUniqueID(uniqueID); }

// Resolves the record's alias: its name, volume and folder go into the record.
bool ResolveRecordAlias(WendralInfo* info, FSRef* target) {
  Boolean changed = false;
  // Resolves without any user interface, because this also runs from the periodic task, where a
  // mount or login dialog would interrupt the user.
  OSErr err = FSResolveAliasWithMountFlags(nullptr, info->docAlias, target, &changed, kResolveAliasFileNoUI);
  if (err != noErr) {
    LogMessage(256, "WendralMaster:HandleNewListEntry: ERROR ^1 from 'FSResolveAliasWithMountFlags' - couldn't resolve alias to sync document.",
               SInt32(err));
    return false;
  }
  FSCatalogInfo catalog{};
  HFSUniStr255 name{};
  err = FSGetCatalogInfo(target, kFSCatInfoVolume | kFSCatInfoParentDirID, &catalog, &name, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(256, "WendralMaster:HandleNewListEntry: ERROR ^1 from 'FSGetCatalogInfo' - couldn't get info on sync document.",
               SInt32(err));
    return false;
  }
  // Taken from the resolved file, so a document moved or renamed since the file was written gets
  // its present place and name. Nothing in the record changes unless both calls above succeeded.
  info->docName = name;
  info->vRefNum = catalog.volume;
  info->parentDirID = catalog.parentDirID;
  return true;
}

}  // namespace

// Compares paths; any failure on the way answers false, so a document is not discarded because the
// Trash couldn't be found.
Boolean IsInTrash(const FSRef* ref) {
  FSRef trash{};
  if (FSFindFolder(kOnSystemDisk, kTrashFolderType, false, &trash) != noErr) return false;
  UInt8 trashPath[4096], itemPath[4096];
  if (FSRefMakePath(&trash, trashPath, sizeof trashPath) != noErr) return false;
  if (FSRefMakePath(ref, itemPath, sizeof itemPath) != noErr) return false;
  const std::string t = reinterpret_cast<char*>(trashPath), i = reinterpret_cast<char*>(itemPath);
  // The slash after the prefix matters: with the Trash at /u/Trash, /u/Trash/a is inside, but
  // /u/Trash2/a is not, nor is the Trash itself.
  return i.size() > t.size() && i.compare(0, t.size(), t) == 0 && i[t.size()] == '/';
}

// Takes over the record: it is either added to gWendralInfoList or disposed of, and the caller
// must not use it afterwards. A record with an alias needs its file to be found; one without
// stands for an unsaved document.
void HandleNewListEntry(WendralInfo* info) {
  if (info->docAlias != nullptr) {
    FSRef target{};
    if (!ResolveRecordAlias(info, &target)) {
      DisposeWendralInfo(&info);
      return;
    }
    if (IsInTrash(&target)) {
      LogUniStrings(&info->docName, nullptr, nullptr);
      LogMessage(256, "WendralMaster:HandleNewListEntry: Document '^v1' is in the Trash, discarding it.");
      DisposeWendralInfo(&info);
      return;
    }
    DisposeHandle(reinterpret_cast<Handle>(info->docAlias));
    info->docAlias = nullptr;
    AppendWendralInfo(info);
    return;
  }
  // An unsaved document exists only while it is open, so its record is worth keeping only if a
  // document with that ID is found.
  if (OpenDocumentWithID(info->uniqueID) != nullptr) {
    AppendWendralInfo(info);
    return;
  }
  LogPStrings(info->shortName, nullptr, nullptr);
  LogMessage(256, "WendralMaster:HandleNewListEntry: Document '^v1' unique ID (^1) not found, discarding it.",
             info->uniqueID);
  DisposeWendralInfo(&info);
}

// Takes over the record and disposes of it on every path. An unsaved document is started directly
// by its ID; a saved one is resolved and queued as an event.
void StartWendralFile(WendralInfo* info) {
  // A start that doesn't repeat passes 0 as its next start time, even if the file holds one.
  const UInt32 next = (info->schedule.flags & kWendralRepeating) ? info->nextStartTime : 0;
  const PrefsRecord* prefs = GetPrefsRecord();
  // With the companion disabled the record is consumed without a start. A missing preferences
  // record counts as not disabled.
  const bool disabled = prefs != nullptr && prefs->pWendralDisabled != 0;
  if (info->docAlias == nullptr) {
    if (!disabled) StartDoc(info->uniqueID, next);
    DisposeWendralInfo(&info);
    return;
  }
  FSRef target{};
  if (!ResolveRecordAlias(info, &target)) {
    DisposeWendralInfo(&info);
    return;
  }
  if (!disabled) {
    AddEventToQueue(kTimedStartByFileEvent, &info->docName, info->vRefNum, SInt32(info->parentDirID), SInt32(next));
  } else {
    LogUniStrings(&info->docName, nullptr, nullptr);
    LogMessage(256, "WendralMaster:StartWendralFile: '(*PrefsArrayH)->pWendralDisabled' is TRUE, we won't start sync document '^v1'.");
  }
  DisposeWendralInfo(&info);
}

// A new config moves through three names: new, in process, then old. The result is true when the
// list was replaced, which WendralPeriodicTask takes as the cue to refresh documents and rows.
Boolean ReadWendralConfig(Boolean useOld) {
  const std::string fresh = WendralExchangePath(kNewWendralConfigName);
  const std::string inProcess = WendralExchangePath(kWendralConfigInProcessName);
  const std::string old = WendralExchangePath(kWendralConfigName);
  if (ItemExists(fresh)) {
    RemoveFile(inProcess);
    // Renamed before reading, so that a config written under the new name in the meantime is a
    // separate file and is picked up by the next call.
    if (RenameItem(fresh, inProcess) != 0) {
      LogMessage(256, "WendralMaster:ReadWendralConfig: can't open 'in process' wendral file, error = ^1", SInt32(errno));
      return false;
    }
    Handle image = nullptr;
    const OSErr err = ReadFileImage(inProcess.c_str(), 64 << 20, &image);
    if (err != noErr) {
      LogMessage(256, "WendralMaster:ReadWendralConfig: can't open 'in process' wendral file, error = ^1", SInt32(err));
      return false;
    }
    // The list is emptied only once the file is in memory; a failed read above leaves the former
    // records in place.
    DisposeWendralInfoList();
    LogCStrings(kWendralConfigInProcessName, nullptr, nullptr);
    LogMessage(0x80000000, "WendralMaster:ReadWendralConfig: Reading the config file '^v1'.");
    // The parser keeps a raw pointer into this handle while it allocates others, so the block must
    // not move.
    HLock(image);
    ReadWendralConfigImage(reinterpret_cast<const UInt8*>(*image), UInt32(GetHandleSize(image)), false);
    DisposeHandle(image);
    RemoveFile(old);
    // A failed rename is just logged and the result stays true, because the list has already been
    // replaced.
    if (RenameItem(inProcess, old) != 0) {
      LogCStrings(kWendralConfigInProcessName, nullptr, nullptr);
      LogMessage(256, "WendralMaster:ReadWendralConfig: can't rename '^v1' to 'old' wendral file, error = ^1", SInt32(errno));
    }
    return true;
  }
  // Used at start-up, so that the last known schedule is there before a new config arrives. The
  // periodic task passes false, or it would reload this file at every pass.
  if (useOld && ItemExists(old)) {
    Handle image = nullptr;
    const OSErr err = ReadFileImage(old.c_str(), 64 << 20, &image);
    if (err != noErr) {
      LogMessage(256, "WendralMaster:ReadWendralConfig: can't open 'old' wendral file, error = ^1", SInt32(err));
      return false;
    }
    DisposeWendralInfoList();
    HLock(image);
    ReadWendralConfigImage(reinterpret_cast<const UInt8*>(*image), UInt32(GetHandleSize(image)), false);
    DisposeHandle(image);
    return true;
  }
  return false;
}

void CheckForStartFiles() {
  const std::string folder = FindOrMakeFolder(kWendralsToStartFolderName,
      "WendralMaster:FindStartWendralsFolder: Created 'Start Wendrals' folder, dir ID = ^1.",
      "WendralMaster:FindStartWendralsFolder: Couldn't create 'Start Wendrals' folder, error = ^1.");
  if (folder.empty()) return;
  const std::string taken = WendralExchangePath(kWendralStartInProcessName);
  for (const std::string& item : FolderItems(folder)) {
    const std::string path = folder + "/" + item;
    struct stat st {};
    // Folders and symbolic links are left where they are.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The file is taken out of the folder before it is read: a start is
    // never read twice, even when the file cannot be deleted afterwards.
    RemoveFile(taken);
    if (RenameItem(path, taken) != 0) {
      LogCStrings(item.c_str(), nullptr, nullptr);
      LogMessage(256, "WendralMaster:CheckForStartFiles: ERROR ^1 from 'hdDeleteFile' - couldn't delete start file '^v1'!",
                 SInt32(errno));
      // The file is still in its folder and is tried again at the next check.
      continue;
    }
    Handle image = nullptr;
    // A file that can't be read, or that exceeds the 16 MB limit, starts nothing and is deleted
    // all the same.
    if (ReadFileImage(taken.c_str(), 16 << 20, &image) == noErr) {
      HLock(image);
      ReadWendralConfigImage(reinterpret_cast<const UInt8*>(*image), UInt32(GetHandleSize(image)), true);
      DisposeHandle(image);
    }
    if (RemoveFile(taken) != 0) {
      LogCStrings(item.c_str(), nullptr, nullptr);
      LogMessage(256, "WendralMaster:CheckForStartFiles: ERROR ^1 from 'hdDeleteFile' - couldn't delete start file '^v1'!",
                 SInt32(errno));
    }
  }
}

void InitWendralLink() {
  gNextUpdateName = MasterNow();
  FSSpec appSpec{};
  FSRef app{};
  if (GetAppBundleFSSpec(&appSpec) && FSpMakeFSRef(&appSpec, &app) == noErr)
    (void)MakeAppAliasFile(kTalvaneAliasName, app);
  // Comes before any document update of this run is written, as it would otherwise delete that
  // too.
  ClearWendralUpdatesFolder();
  (void)ReadWendralConfig(true);
  const PrefsRecord* prefs = GetPrefsRecord();
  // Only a companion already running is considered here, and for an update only; a first
  // installation is left to other paths such as InstallWendralNotLogin.
  if (IsWendralRunning(nullptr) && (prefs == nullptr || prefs->pWendralDisabled == 0))
    InstallWendralAlways(false, true);
}

void WendralPeriodicTask() {
  const UInt32 now = MasterNow();
  // Limits the work to one pass a second, however often the caller's loop comes round.
  if (now == gLastPeriodicSecond) return;
  const bool running = IsWendralRunning(nullptr);
  if (running != gWasRunning) {
    if (running) ScheduleListWendralStarted();
    else ScheduleListWendralStopped();
    gWasRunning = running;
  }
  if (!running) return;
  gLastPeriodicSecond = now;
  if (ReadWendralConfig(false)) {
    // Documents take their new times before the rows are filled again.
    if (Companion().updateNextStartTimes) Companion().updateNextStartTimes();
    FillScheduleList();
  } else {
    // Without a new config, only timed rows that have just become overdue are redrawn. For a start
    // at 1000 that is from 1003 on, as 1002 is not yet late enough; the drawn-overdue bit excludes
    // rows already shown so.
    for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next) {
      if ((i->schedule.flags & kWendralTimedStart) && !(i->schedule.flags & kWendralDrawnOverdue) &&
          i->nextStartTime + 2 < now)
        RedrawScheduleListRow(i->uniqueID);
    }
  }
  CheckForStartFiles();
}

void UpdateNextStartTimes() {
  Handle list = GetAppHooks().copyDocumentList();
  if (list == nullptr) return;
  const Size count = GetHandleSize(list) / Size(sizeof(DocWinInfo*));
  for (Size i = 0; i < count; ++i) {
    // The handle is dereferenced anew on each turn, since the calls in the loop could move its
    // block.
    DocWinInfo* doc = reinterpret_cast<DocWinInfo**>(*list)[i];
    const WendralInfo* info = FindWendralInfoForDoc(doc, false);
    // Any difference is taken over, earlier or later, unlike in GetNextStartTime.
    if (info != nullptr && info->nextStartTime != doc->nextStartTime)
      TakeNextStartTime(doc, info->nextStartTime);
  }
  DisposeHandle(list);
}

// Moves the document's time forward only: a record at 5000 corrects a document at 4000, but one at
// 4000 leaves a document at 5000 alone. A record without a location is not used.
void GetNextStartTime(DocWinInfo* doc) {
  const WendralInfo* info = FindWendralInfoForDoc(doc, true);
  if (info == nullptr || info->nextStartTime <= doc->nextStartTime) return;
  LogUniStrings(&doc->docName, nullptr, nullptr);
  LogMessage(256, "WendralMaster:GetNextStartTime: the document '^v1' has a stale start time. Setting correct time.");
  doc->nextStartTime = info->nextStartTime;
  WriteNextStartTime(doc);
}

namespace {
// Null when memory is short; SaveWendralUpdate logs that, and the other callers accept it. The
// caller owns the record.
WendralInfo* FilledRecord(DocWinInfo* doc) {
  WendralInfo* info = NewWendralInfo();
  if (info != nullptr) SaveWendralInfo(doc, info);
  return info;
}
// The document owns the record it keeps. The earlier one is freed first, and a null record simply
// leaves the document with none.
void KeepRecord(DocWinInfo* doc, WendralInfo* info) {
  auto* old = static_cast<WendralInfo*>(doc->keptWendralInfo);
  DisposeWendralInfo(&old);
  doc->keptWendralInfo = info;
}
}  // namespace

// The record is kept after the update is written, because NoteWendralDocClosed sends it again with
// the closed action.
void NoteWendralDocOpened(DocWinInfo* doc) {
  WendralInfo* info = FilledRecord(doc);
  SaveWendralUpdate(info, kWendralDocOpened);
  KeepRecord(doc, info);
}

// Renews the kept record without writing an update.
void KeepWendralDocInfo(DocWinInfo* doc) { KeepRecord(doc, FilledRecord(doc)); }

// Uses a temporary record, so the kept one still describes the document as it was when last kept.
void NoteWendralDocChanged(DocWinInfo* doc) {
  WendralInfo* info = FilledRecord(doc);
  SaveWendralUpdate(info, kWendralDocChanged);
  DisposeWendralInfo(&info);
}

void NoteWendralDocClosed(DocWinInfo* doc) {
  // A saved document is reported as closed from its kept record. An unsaved one ceases to exist
  // when closed, so it is reported as removed.
  if (doc->dataForkRef != 0) {
    auto* kept = static_cast<WendralInfo*>(doc->keptWendralInfo);
    SaveWendralUpdate(kept, kWendralDocClosed);
    DisposeWendralInfo(&kept);
    doc->keptWendralInfo = nullptr;
  } else {
    NoteWendralDocRemoved(doc->uniqueID);
    auto* kept = static_cast<WendralInfo*>(doc->keptWendralInfo);
    DisposeWendralInfo(&kept);
    doc->keptWendralInfo = nullptr;
  }
}

void NoteWendralDocRemoved(UInt32 uniqueID) {
  // The ID is all that a removal needs. With zero flags the record has no trigger, so removing a
  // document can't set off an installation.
  WendralInfo* info = NewWendralInfo();
  if (info == nullptr) return;
  info->uniqueID = uniqueID;
  SaveWendralUpdate(info, kWendralDocRemoved);
  DisposeWendralInfo(&info);
}

void InstallWendralNotLogin() {
  const PrefsRecord* prefs = GetPrefsRecord();
  if ((prefs != nullptr && prefs->pWendralNoAutoInstall != 0) || IsWendralRunning(nullptr)) return;
  const std::string path = WendralExchangePath(kWendralNotLoginFolderName);
  // A failure, including a folder that already exists, is logged and doesn't stop the
  // installation.
  if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 0700) != 0)
    LogMessage(256, "WendralMaster:InstallWendralNotLogin: ERROR ^1 from 'hdCreateFolder' - couldn't create 'Not Login' folder!",
               SInt32(errno));
  InstallWendralIfAllowed(false, false);
}

void ResetWendralLinkForTesting() {
  // Records kept by open documents are not in this list and are untouched.
  DisposeWendralInfoList();
  gWasRunning = false;
  gLastPeriodicSecond = 0;
  gNextUpdateName = 0;
}
