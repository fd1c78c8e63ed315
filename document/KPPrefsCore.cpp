// Reading and writing the preferences files, the second copy and the start-up.
#include "KPPrefsCore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Aliases.h"
#include "ByteOrder.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FileBasics.h"
#include "FileImage.h"
#include "FileSupport.h"
#include "KPPrefs.h"
#include "LogRH.h"
#include "Files.h"
#include "Folders.h"
#include "MacMemory.h"
#include "PasswordSlots.h"
#include "PathSwap.h"
#include "RecentRecords.h"
#include "SysCalls.h"
#include "WindowPositionRecords.h"

// Loads the preferences at start-up, holds them for the run and writes them back as two files.
// InitPrefs settles the folder, then LoadPrefs tries the main file and the second copy; only when
// both fail are defaults made. A read gathers its records in a PrefsReadResult and swaps them into
// PrefsArrayH and gPrefs only once the end record is met, so a broken file changes nothing held. A
// save builds a whole image in memory before the file is replaced. Pointers into the record are
// good only until the next load or close.
Handle PrefsArrayH = nullptr;
Boolean gPrefsChanged = false;
UInt8 gAlwaysWriteDBFiles = 0;

namespace {

constexpr OSType kOPEN = FourCC("OPEN");
constexpr OSType kPATH = FourCC("PATH");
constexpr OSType kAPPL = FourCC("APPL");
constexpr OSType kALIS = FourCC("ALIS");
constexpr OSType kCLoc = FourCC("CLoc");
constexpr OSType kDPOS = FourCC("DPOS");
constexpr OSType kRCN2 = FourCC("RCN2");
constexpr OSType kRCNA = FourCC("RCNA");
constexpr OSType kRHFP = FourCC("RHFP");
constexpr OSType kLGPA = FourCC("LGPA");
constexpr Size kMaxPrefsFileSize = 64L * 1024 * 1024;

// State of the preferences for the whole run (main thread only).
struct PrefsState {
  std::string folder;       // the folder holding both files
  PrefsAppInfo app{};       // the application's name, folder and volume date
  Handle lgpa = nullptr;    // 'LGPA' as read; never written
  Handle cloc = nullptr;    // 'CLoc' as read, written back
};
PrefsState gPrefs;

// Takes ownership of h and frees what the slot held. Slots start as null, so this relies on
// DisposeHandle accepting null.
void Replace(Handle& slot, Handle h) {
  DisposeHandle(slot);
  slot = h;
}

std::string PathOf(const char* name) { return gPrefs.folder + "/" + name; }

// The engine switches that live in the preferences.
void LoadEngineSwitches(const PrefsRecord* p) {
  gWaitForEachWrite = p->pWaitForEachWrite;
  gAlwaysWriteDBFiles = p->pAlwaysWriteDBFiles;
  gFindVolumesByName = p->pFindVolumesByName;
  gSkipSpaceCheck = p->pSkipDestSpaceCheck;
  gCheckAndRetryModDate = p->pCheckAndRetryModDate;
  gChangedFileOptions = p->pFileChangeFlags;
  gReadPermsWithStat = p->pReadPermsWithStat;
  gSkipFolderIteratorError = p->pSkipFolderIteratorError;
  LogMessage(kLogClassProgress,
             "KPPrefsCore:ReadPrefsFile: 'gSkipFolderIteratorError' read from disk as = ^1.",
             p->pSkipFolderIteratorError);
}

// What one read of a file collects before it replaces the held state.
struct PrefsReadResult {
  Handle record = nullptr;
  Handle lgpa = nullptr;
  Handle cloc = nullptr;
  Handle dpos = nullptr;     // 'DPOS' as read; handed to the window-position keeper
  Handle recents = nullptr;  // 'RCN2', 'RCNA', 'RHFP' as tagged records, in file order
  void Dispose() {
    DisposePrefs(record);
    DisposeHandle(lgpa);
    DisposeHandle(cloc);
    DisposeHandle(dpos);
    DisposeHandle(recents);
    *this = PrefsReadResult{};
  }
};

// Attaches a folder reference to its listed document and takes over payload in every case. The
// index counts from 0: with two listed documents 0 and 1 are accepted and 2 is discarded. A path
// met before any 'OPEN' record is discarded too, as a success, so the rest of the file still
// loads.
OSErr ReadPathRecord(PrefsReadResult& r, SInt16 index, Handle payload) {
  ListedDocEntry* entry = nullptr;
  if (r.record != nullptr) {
    SInt16 count = reinterpret_cast<PrefsRecord*>(*r.record)->listedDocCount;
    if (index >= 0 && index < count) entry = reinterpret_cast<ListedDocEntry*>(*r.record + kPrefsHeaderSize) + index;
  }
  if (entry == nullptr) {
    DisposeHandle(payload);  // no such listed document: discarded
    return noErr;
  }
  if (OSErr err = SwapPathHandle(payload, false); err != noErr) {
    DisposeHandle(payload);
    return err;
  }
  Replace(entry->pathH, payload);
  return noErr;
}

// Takes over payload: each case either stores it or frees it, so the caller must not touch it
// afterwards. An error makes the caller give up the whole file.
OSErr ReadPrefsRecord(PrefsReadResult& r, const FileChunkHeader& header, Handle payload) {
  OSErr err = noErr;
  switch (header.fHandleType) {
    case kOPEN: {
      Handle record;
      err = NewPrefsFromFile(reinterpret_cast<UInt8*>(*payload), GetHandleSize(payload), &record);
      DisposeHandle(payload);
      if (err == noErr) {
        // A second 'OPEN' replaces the first together with the paths already attached to it.
        DisposePrefs(r.record);
        r.record = record;
      }
      return err;
    }
    case kPATH:
      return ReadPathRecord(r, header.fTableIndex, payload);
    case kCLoc:
      // An empty payload has no last byte to overwrite. The largest one kept is 1023 bytes, and
      // its last byte is forced to zero so that a reader of the text stops inside the handle.
      if (GetHandleSize(payload) >= 1024 || GetHandleSize(payload) == 0) break;
      (*payload)[GetHandleSize(payload) - 1] = 0;
      Replace(r.cloc, payload);
      return noErr;
    case kDPOS:
      Replace(r.dpos, payload);
      return noErr;
    case kRCN2:
    case kRCNA:
    case kRHFP:
      // The collecting handle is made at the first such record. Index and type are kept with each
      // one, and the payload itself is freed below.
      if (r.recents == nullptr && (r.recents = NewHandle(0)) == nullptr) err = memFullErr;
      if (err == noErr) err = WriteFileChunk(r.recents, header.fTableIndex, header.fHandleType, payload);
      break;
    case kLGPA:
      Replace(r.lgpa, payload);
      return noErr;
    default:
      break;  // 'ALIS', 'APPL' and types of other versions are dropped
  }
  DisposeHandle(payload);
  return err;
}

// Reads every record up to 'END.'; true only when 'OPEN' was read and 'END.' met.
bool ReadPrefsRecords(const UInt8* file, UInt32 fileSize, PrefsReadResult& r) {
  UInt32 position = 0;
  while (position < fileSize) {
    FileChunkHeader header;
    Handle payload;
    if (!ReadHandle(file, &position, fileSize, &header, &payload)) return false;
    if (header.fHandleType == kEndChunkType) {
      DisposeHandle(payload);
      // A file with 'END.' but no 'OPEN' counts as unreadable. Bytes after 'END.' are not looked
      // at.
      return r.record != nullptr;
    }
    if (OSErr err = ReadPrefsRecord(r, header, payload); err != noErr) {
      LogMessage(kLogClassError, "KPPrefsCore:ReadPrefsFile: ERROR ^1 in a record of type ^x2.", err,
                 header.fHandleType);
      return false;
    }
  }
  return false;  // the file ended before 'END.'
}

// --- writing ------------------------------------------------------------------------

OSErr WritePathRecords(Handle image) {
  SInt16 count = PrefsArrayH == nullptr ? 0 : GetPrefsRecord()->listedDocCount;
  for (SInt16 n = 1; n <= count; ++n) {
    Handle path = GetListedDocEntry(n)->pathH;
    if (path == nullptr) continue;
    Handle stored = MakeStoredPathHandle(path);
    if (stored == nullptr) return MemError() != noErr ? MemError() : kChunkDamagedErr;
    OSErr err = WriteFileChunk(image, SInt16(n - 1), kPATH, stored);
    DisposeHandle(stored);
    if (err != noErr) return err;
  }
  return noErr;
}

// A new alias of the application file; none (skipped as a success) when the
// file is not known or the alias cannot be made.
OSErr WriteAppAliasRecord(Handle image) {
  AliasHandle alias = nullptr;
  if (!gPrefs.app.appFileKnown || FSNewAlias(nullptr, &gPrefs.app.appFile, &alias) != noErr) return noErr;
  OSErr err = WriteFileChunk(image, 1, kALIS, reinterpret_cast<Handle>(alias));
  DisposeHandle(reinterpret_cast<Handle>(alias));
  return err;
}

// Builds 40 bytes: a length byte and up to 31 characters in bytes 0 to 31, the folder ID at 32 and
// the volume date at 36. A name of 40 characters is cut to 31.
OSErr WriteApplRecord(Handle image) {
  UInt8 appl[40] = {};
  UInt8 length = gPrefs.app.appName[0] > 31 ? 31 : gPrefs.app.appName[0];
  appl[0] = length;
  std::memcpy(appl + 1, gPrefs.app.appName + 1, length);
  PutBE32(appl, 32, gPrefs.app.appDirID);
  PutBE32(appl, 36, gPrefs.app.appVolCreateDate);
  return WriteFileChunkBytes(image, 1, kAPPL, appl, sizeof appl);
}

void StoreAppInfo(PrefsRecord* p) {
  if (p == nullptr) return;
  // All 32 bytes of the field are stored, so without the clearing a shorter name would carry the
  // tail of a longer one into the file.
  std::memset(p->pAppName, 0, sizeof p->pAppName);
  UInt8 length = gPrefs.app.appName[0] > 31 ? 31 : gPrefs.app.appName[0];
  p->pAppName[0] = length;
  std::memcpy(p->pAppName + 1, gPrefs.app.appName + 1, length);
  p->pAppDirID = gPrefs.app.appDirID;
  p->pAppVolCreateDate = gPrefs.app.appVolCreateDate;
}

// The order matters to the reader: 'OPEN' comes before the paths, because ReadPathRecord discards
// a path that has no record to go to, and 'END.' comes last, because a file without it is refused.
// The first error skips everything after it.
OSErr WritePrefsRecords(Handle image) {
  // Has to run before FlattenPrefs, so that the stored header has the current application details.
  // It changes the held record, not just the image.
  StoreAppInfo(GetPrefsRecord());
  Handle open = FlattenPrefs(PrefsArrayH);
  if (open == nullptr) return memFullErr;
  OSErr err = WriteFileChunk(image, 1, kOPEN, open);
  DisposeHandle(open);
  if (err == noErr) err = WritePathRecords(image);
  if (err == noErr) err = WriteAppAliasRecord(image);
  if (err == noErr) err = WriteApplRecord(image);
  if (err == noErr) err = WriteFileChunk(image, 1, kCLoc, gPrefs.cloc);
  if (err == noErr) {
    Handle positions = CopyWindowPositionRecord();
    err = WriteFileChunk(image, 1, kDPOS, positions);
    DisposeHandle(positions);
  }
  if (err == noErr) err = WriteRecentRecords(image);
  if (err == noErr) err = WriteEndChunk(image);
  return err;
}

// Keeps a main file that could not be read, so defaults never overwrite it.
void KeepDamagedFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  std::string aside = path + ".damaged";
  // With flags of 0 this is a plain rename: an earlier ".damaged" file is replaced, so only the
  // latest is kept.
  if (gSysCalls.renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) {
    LogMessage(kLogClassError, "KPPrefsCore:LoadPrefs: the preferences file could not be read; kept aside.");
  }
}

// The sync log lives in the preferences folder too.
void SetLogFolder(const std::string& folder) {
  FSRef ref;
  FSCatalogInfo info;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr) == noErr &&
      FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) == noErr) {
    gLogFolder.vRefNum = info.volume;
    gLogFolder.dirID = SInt32(info.nodeID);
  }
}

// True when the folder exists afterwards. EEXIST is also reported when a plain file has that name,
// so stat decides; it follows links, so a link to a folder will do.
bool MakeFolder(const std::string& path) {
  if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace

PrefsRecord* GetPrefsRecord() {
  return PrefsArrayH == nullptr ? nullptr : reinterpret_cast<PrefsRecord*>(*PrefsArrayH);
}

ListedDocEntry* GetListedDocEntry(SInt16 n) {
  PrefsRecord* p = GetPrefsRecord();
  if (p == nullptr || n < 1 || n > p->listedDocCount) return nullptr;
  return reinterpret_cast<ListedDocEntry*>(*PrefsArrayH + kPrefsHeaderSize) + (n - 1);
}

const std::string& GetPrefsFolderPath() { return gPrefs.folder; }

Boolean ReadPrefsImage(const UInt8* file, UInt32 fileSize) {
  LogMessage(kLogClassProgress, "KPPrefsCore:ReadPrefsFile: Reading the prefs file.");
  PrefsReadResult r;
  if (!ReadPrefsRecords(file, fileSize, r)) {
    r.Dispose();
    return false;
  }
  // Only a whole file replaces what is held.
  DisposePrefs(PrefsArrayH);
  // From here on the handles in r belong to PrefsArrayH, gPrefs and the two keepers, so r must not
  // be disposed. An 'LGPA' or 'CLoc' record absent from the file clears the one held.
  PrefsArrayH = r.record;
  Replace(gPrefs.lgpa, r.lgpa);
  Replace(gPrefs.cloc, r.cloc);
  AdoptWindowPositionRecord(r.dpos);  // none read: the positions held stay
  AdoptRecentRecords(r.recents);  // the recent list is the application's
  LoadEngineSwitches(GetPrefsRecord());
  return true;
}

OSErr BuildPrefsImage(Handle* image) {
  *image = nullptr;
  if (PrefsArrayH == nullptr) return nilHandleErr;
  Handle h = NewHandle(0);
  if (h == nullptr) return memFullErr;
  OSErr err = WritePrefsRecords(h);
  if (err != noErr) {
    DisposeHandle(h);
    return err;
  }
  *image = h;
  return noErr;
}

Boolean ReadPrefsFile(const char* path) {
  Handle image;
  if (ReadFileImage(path, kMaxPrefsFileSize, &image) != noErr) return false;
  Boolean ok = ReadPrefsImage(reinterpret_cast<UInt8*>(*image), UInt32(GetHandleSize(image)));
  DisposeHandle(image);
  return ok;
}

// An error while building the image leaves the file on disk untouched. Errors of both steps are
// logged here and returned to the caller.
OSErr WritePrefsFile(const char* path) {
  Handle image;
  OSErr err = BuildPrefsImage(&image);
  if (err == noErr) {
    err = SaveFileImage(path, *image, size_t(GetHandleSize(image)), 0600, FourCC("PREF"), FourCC("Krev"));
    DisposeHandle(image);
  }
  if (err != noErr) {
    LogMessage(kLogClassError, "KPPrefsCore:WritePrefsFile: ERROR ^1 writing the preferences file.", err);
  }
  return err;
}

Boolean LoadPrefs() {
  CheckLanguage();
  if (ReadPrefsFile(PathOf(kPrefsFileName).c_str())) return true;
  // The second copy stands in for a main file that is missing or damaged.
  if (ReadPrefsFile(PathOf(kPrefsCopyName).c_str())) {
    KeepDamagedFile(PathOf(kPrefsFileName));
    return true;
  }
  KeepDamagedFile(PathOf(kPrefsFileName));
  return false;
}

void InitPrefs(const char* preferencesFolder, const char* fallbackFolder, const PrefsAppInfo& app,
               UInt32 now) {
  DisposePrefs(PrefsArrayH);
  // ReadPrefsImage and InitDefaultPrefs both dispose PrefsArrayH again, so a handle left here
  // would be freed twice when InitPrefs runs a second time.
  PrefsArrayH = nullptr;
  Replace(gPrefs.lgpa, nullptr);
  gPrefsChanged = false;
  gPrefs.app = app;
  std::string folder = std::string(preferencesFolder) + "/" + kPrefsFolderName;
  // Must be settled before the calls below: the password key folder, the log folder and the paths
  // LoadPrefs reads all come from it.
  gPrefs.folder = MakeFolder(folder) ? folder : std::string(fallbackFolder);
  SetPasswordKeyFolder(gPrefs.folder.c_str());
  SetLogFolder(gPrefs.folder);
  // A file that was read has loaded the engine switches already, so only new defaults need it
  // here. If even those cannot be made, PrefsArrayH stays null and SavePrefs writes nothing.
  if (!LoadPrefs() && InitDefaultPrefs(app, now) == noErr) LoadEngineSwitches(GetPrefsRecord());
  gPrefsChanged = true;
}

void InitPrefs(const char* fallbackFolder, const PrefsAppInfo& app, UInt32 now) {
  FSRef folder;
  UInt8 path[4096];
  if (FSFindFolder(kOnSystemDisk, kPreferencesFolderType, true, &folder) == noErr &&
      FSRefMakePath(&folder, path, sizeof path) == noErr) {
    InitPrefs(reinterpret_cast<const char*>(path), fallbackFolder, app, now);
  } else {
    // The subfolder is then tried inside fallbackFolder first; fallbackFolder itself serves only
    // when that subfolder cannot be made.
    InitPrefs(fallbackFolder, fallbackFolder, app, now);
  }
}

void SavePrefs() {
  if (!gPrefsChanged || PrefsArrayH == nullptr) return;
  // The copy is written only after the main file succeeded, so a failed main save leaves the
  // previous copy in place.
  OSErr err = WritePrefsFile(PathOf(kPrefsFileName).c_str());
  if (err == noErr) err = WritePrefsFile(PathOf(kPrefsCopyName).c_str());
  // A failed save is tried again by the next periodic save.
  if (err == noErr) gPrefsChanged = false;
}

void SaveAndClosePrefs() {
  SavePrefs();
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
}
