// The preferences: the PrefsRecord with its listed documents, kept in a
// tagged-record file "Velmar Preferences" in the folder "Velmar" of the
// user's Preferences folder, with a second copy "talvane_Prefs" beside it.
//
// In memory PrefsArrayH holds the 896-byte settings header (host order, every
// field at the offset of the stored form) followed by the listed documents
// (ListedDocEntry, native). The stored 'OPEN' record is the same header with
// every number big-endian followed by 532-byte big-endian entries. Both files
// are replaced whole at every save (write new, flush, rename over), so a
// crash or a full disk never leaves a half-written preferences file; a main
// file that cannot be read is replaced by the second copy, and a damaged one
// is kept aside before defaults are written over it. Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "Files.h"
#include "MacErrors.h"
#include "MacTypes.h"

// The settings header. Field names follow the preference pages and the
// readers; "unused" fields are carried as read.
struct PrefsRecord {
  SInt16 listedDocCount;          // 0: number of listed documents
  UInt8 pad2[2];                  // not stored
  UInt32 reserved4;               // 4: carried over
  UInt8 pPlayEndSound;            // 8: end-of-run sound on ('gn01')
  Str31 pEndSoundName;            // 9: name of the end-of-run sound
  UInt8 pCopyOpenFiles;           // 41: scan option copied into the scanner's context
  UInt8 pad42[44];                // not stored
  UInt8 unused86;                 // 86: not used
  UInt8 pPreviewSkipConfirm;      // 87: option of the preview of files to copy
  SInt16 unused88[4];             // 88..95: not used
  SInt16 pWaitingListTop;         // 96: saved top of the waiting-list window
  SInt16 pWaitingListLeft;        // 98: saved left of the waiting-list window
  UInt8 unused100;                // 100: not used
  UInt8 pad101;                   // not stored
  Str31 pAppName;                 // 102: application file's name, written at each save
  UInt8 pad134[2];                // not stored
  UInt32 pAppDirID;               // 136: folder holding the application
  UInt32 pAppVolCreateDate;       // 140: creation date of the application's volume
  UInt8 pLogDeletedFiles;         // 144: sync-log lines for deleted items as well ('lg11')
  UInt8 pLogCopiedFiles;          // 145: sync-log line per item ('lg10'); engine gLogEachItem
  UInt8 unused146[32];            // 146: not used
  UInt8 pad178[2];                // not stored
  UInt32 pDefaultsVolCreateDate;  // 180: the application volume's date when the defaults were made
  SInt16 pLogWindowBounds[4];     // 184: main log window top, left, bottom, right
  Str31 pLogFontName;             // 192: log font name
  SInt16 pLogFontSize;            // 224: log font size
  UInt8 pad226[2];                // not stored
  UInt8 pLogNoItemLines;          // 228: log page item 'lg09'
  UInt8 pShowLogWhenOpened;       // 229: read when a log window opens
  SInt16 pCopyErrorMode;          // 230: error-answer mode (2 wait then answer, 3 no alert)
  SInt16 pCopyErrorTimeout;       // 232: error-wait minutes
  SInt16 pCopyErrorDefaultAnswer; // 234: default error answer
  UInt8 pNoInSyncMessage;         // 236: General page item 'gn05'
  UInt8 pNoNewWindowAtLaunch;     // 237: no untitled window at launch ('gn04')
  SInt16 pDiskGoneDialogTop;      // 238: saved top of the disk-gone and mount-wait windows
  SInt16 pDiskGoneDialogLeft;     // 240: saved left of the same
  SInt16 unused242[2];            // 242: not used
  UInt8 pad246[2];                // not stored
  UInt32 reserved248;             // 248: carried over
  SInt16 pPreviewWindowWidth;     // 252: read and written by the preview
  SInt16 pPreviewWindowHeight;    // 254: read and written by the preview
  UInt8 pNoCopyErrorBeep;         // 256: read by the copy-error dialog
  UInt8 pDocWindowByte257;        // 257: read and written by the document window
  SInt16 unused258;               // 258: not used
  UInt32 reserved260;             // 260: carried over
  UInt8 pDocWindowByte264;        // 264: read and written by the document window
  UInt8 pLogFullPaths;            // 265: sync-log lines by path; engine gLogFullPaths
  SInt16 unused266;               // 266: not used
  SInt16 unused268;               // 268: not used
  SInt16 unused270[2];            // 270: not used
  SInt16 pVolumeWaitMode;         // 274: 1, or 2 = wait the minutes at 276
  SInt16 pVolumeWaitMinutes;      // 276: volume wait minutes
  SInt16 unused278;               // 278: not used
  SInt16 pWord280;                // 280: default 1, not used
  SInt16 unused282[2];            // 282: not used
  UInt8 unused286[4];             // 286: not used
  SInt16 unused290;               // 290: not used (30)
  SInt16 pRecentLimit;            // 292: recent documents kept
  UInt8 pad294[2];                // not stored
  UInt32 pDefaultsTime;           // 296: time the defaults were made plus 300
  UInt8 pRunAsRootChoice;         // 300: the run-as-root choice
  UInt8 pWarnBytesDeleted;        // 301: pre-run check of the share of bytes deleted
  UInt8 pWarnFilesDeleted;        // 302: pre-run check of the share of files deleted
  UInt8 pWarnFilesReplaced;       // 303: pre-run check of the share of files replaced
  SInt16 pBytesDeletedLimit;      // 304: percent
  SInt16 pFilesDeletedLimit;      // 306: percent
  SInt16 pFilesReplacedLimit;     // 308: percent
  SInt16 pWarningDialogMode;      // 310: when the checks apply (3 = not for automatic starts)
  SInt16 pWarningDialogMinutes;   // 312: read by the pre-run checks
  UInt8 unused314;                // 314: not used
  UInt8 reserved315;              // 315: carried over
  UInt8 pLimitLogSize;            // 316: sync-log size limit on
  UInt8 pWendralNeverOffer;       // 317: never offer the companion
  UInt8 pNoPastStartTimeNote;     // 318: start-options dialog
  UInt8 pNoPreviewTimedStartNote; // 319: start-options dialog
  UInt8 pWendralOpenFlag1;        // 320: companion open flag 1
  UInt8 pWendralOpenFlag2;        // 321: companion open flag 2
  UInt8 pWendralNoAutoInstall;    // 322: no automatic companion install
  UInt8 pWendralOption3;          // 323: companion page option
  UInt32 pLogSizeLimitKB;         // 324: sync-log size limit in KB
  SInt16 pScanWindowTop;          // 328: saved top of the scan window
  SInt16 pScanWindowLeft;         // 330: saved left of the scan window
  UInt8 reserved332;              // 332: carried over
  UInt8 pWaitForEachWrite;        // 333: engine gWaitForEachWrite (Control-W)
  UInt8 pAlwaysWriteDBFiles;      // 334: gAlwaysWriteDBFiles
  UInt8 reserved335;              // 335: carried over
  UInt8 pSkipFolderIteratorError; // 336: gSkipFolderIteratorError
  UInt8 pPreviewOptionA;          // 337: preview page item 'ftc5'
  UInt8 pPreviewOptionB;          // 338: preview page item 'ftc6'
  UInt8 pPreviewOptionC;          // 339: preview page item 'ftc7'
  Str31 pPreviewFontName;         // 340: font of the preview of files to copy
  SInt16 pPreviewFontSize;        // 372: its size
  SInt16 pMountWaitSeconds;       // 374: remote-mount time limit
  UInt8 pWendralDisabled;         // 376: scheduled starts are off
  UInt8 reserved377;              // 377: carried over
  UInt8 pEjectWithFinder;         // 378: eject disks through the Finder ('gn06')
  UInt8 pFindVolumesByName;       // 379: engine gFindVolumesByName
  UInt32 pFileChangeFlags;        // 380: engine gChangedFileOptions
  UInt32 pReadPermsWithStat;      // 384: engine gReadPermsWithStat (Control-P)
  UInt8 reserved388[4];           // 388: carried over
  UInt32 unused392;               // 392: not used
  UInt32 pDontShowWarnings;       // 396: warnings not to show again (0x1..0x10)
  UInt32 pNewDocumentFlags;       // 400: sync kinds offered, 0x100 forget array sizes, 0x80 no run-complete window
  UInt8 pSkipDestSpaceCheck;      // 404: engine gSkipSpaceCheck (Control-K)
  UInt8 pEngineSwitch405;         // 405: loaded with the preferences, not used otherwise
  UInt8 pNoHelperDaemon;          // 406: start the root helper without the daemon (Control-H)
  UInt8 pNoOlderReplacesNewerWarning;  // 407: older-replaces-newer warning off
  UInt8 pCheckAndRetryModDate;    // 408: engine gCheckAndRetryModDate (Control-R)
  UInt8 pNoCantFindFolderDialog;  // 409: do not ask about missing excluded items
  UInt8 unused410[3];             // 410: not used
  UInt8 pad413[483];              // 413..895: not stored
};
static_assert(sizeof(PrefsRecord) == 896);
constexpr size_t kPrefsHeaderSize = 896;
constexpr size_t kListedDocStoredSize = 532;

// Listed-document flags.
enum : UInt32 {
  kListedOpenAtLaunchOld = 0x1,  // open at launch (earlier versions)
  kListedOpenAtQuit = 0x2,       // open at quit time (earlier versions)
  kListedOpenAtLaunch = 0x100,   // open at launch
  kListedLaunchMask = 0x101,     // opens at launch
  kListedAnyMask = 0x103,        // finds or frees any listed entry
};

// One document the application opens by itself.
struct ListedDocEntry {
  UInt32 flags;          // kListed... flags; 0 marks a free slot
  UInt32 volumeID;       // volume ID of the document's volume
  UInt32 volCreateDate;  // creation date of that volume
  UInt32 dirID;          // folder holding the document
  Handle pathH;          // stored reference of that folder (FolderPathHandle); owned by the list
  HFSUniStr255 name;     // the document's name
};

// The preferences record: header then listed documents; none before start-up.
extern Handle PrefsArrayH;
// Set by any code that changes a setting; SavePrefs clears it.
extern Boolean gPrefsChanged;
// Store the sync database as a separate file whatever its size; loaded from
// byte 334 whenever a record is read or made.
extern UInt8 gAlwaysWriteDBFiles;

// File names.
inline constexpr const char* kPrefsFileName = "Velmar Preferences";
inline constexpr const char* kPrefsCopyName = "talvane_Prefs";
inline constexpr const char* kPrefsFolderName = "Velmar";

// The header of the record in PrefsArrayH (NULL without a record).
PrefsRecord* GetPrefsRecord();
// Entry n (1-based) of the record, or NULL when out of range.
ListedDocEntry* GetListedDocEntry(SInt16 n);

// What the preferences know of the application: written into the record
// and the 'APPL' record at each save, and the defaults' volume date.
struct PrefsAppInfo {
  Str31 appName;            // the application file's name (cut to 31 characters)
  UInt32 appDirID;          // folder holding the application
  UInt32 appVolCreateDate;  // creation date of its volume
  Str31 appFontName;        // name of the application font
  Boolean appFileKnown;     // appFile is set: an 'ALIS' record is written at each save
  FSRef appFile;            // the application file, target of the 'ALIS' record
};

// A new default record in PrefsArrayH (any old one disposed); `now` is the
// current Mac time. memFullErr when it cannot be made.
[[nodiscard]] OSErr InitDefaultPrefs(const PrefsAppInfo& app, UInt32 now);

// The stored 'OPEN' form of a record (header and entries big-endian).
[[nodiscard]] Handle FlattenPrefs(Handle prefs);
// A new record from a stored 'OPEN' payload; kChunkDamagedErr when the count
// is negative or the payload shorter than the count needs.
[[nodiscard]] OSErr NewPrefsFromFile(const UInt8* data, Size size, Handle* prefs);
// Disposes of a record and the stored references of its entries.
void DisposePrefs(Handle prefs);

// Reads a preferences file image: true only when 'OPEN' was read and 'END.'
// reached; the record, paths and carried records then replace the ones held.
Boolean ReadPrefsImage(const UInt8* file, UInt32 fileSize);
// Builds the image of the preferences file from the record held.
[[nodiscard]] OSErr BuildPrefsImage(Handle* image);

// Reads the file at `path` (ReadPrefsImage); false when it cannot be read.
Boolean ReadPrefsFile(const char* path);
// Writes the file at `path` through a crash-safe replacement.
[[nodiscard]] OSErr WritePrefsFile(const char* path);

// Start-up: finds the preferences folder under `preferencesFolder` (the
// user's Preferences folder, host path; "Velmar" is made when missing, else
// `fallbackFolder` is used), reads the main file or else its second copy,
// or makes the defaults; gPrefsChanged is set so both files are written at
// the first save.
void InitPrefs(const char* preferencesFolder, const char* fallbackFolder, const PrefsAppInfo& app,
               UInt32 now);
// The start-up of the application: InitPrefs in the user's Preferences
// folder (FindFolder), or in `fallbackFolder` when it cannot be found.
void InitPrefs(const char* fallbackFolder, const PrefsAppInfo& app, UInt32 now);

// Reads the main file or its second copy; false when neither can be read.
Boolean LoadPrefs();
// Writes both files when gPrefsChanged is set and a record exists; clears
// gPrefsChanged only when both were written.
void SavePrefs();
// Saves at quit; frees the record.
void SaveAndClosePrefs();
// The folder the preferences use (host path), empty before InitPrefs.
const std::string& GetPrefsFolderPath();
