// The document record's globals, unique IDs and the settings of a new document.
#pragma once

#include "DocWinInfo.h"
#include "MacErrors.h"

// The current record; never null once InitDocumentGlobals has run (it points
// at the default record when no window is current). Main thread only.
extern DocWinInfo* gCurrentDoc;
// Size of the settings block and of the DATA record; readers of the DATA
// record use it as their upper bound.
extern UInt32 gDocSettingsSize;
// The last unique ID handed out.
extern UInt32 gLastUniqueID;
// Number of the next untitled document, from 1.
extern SInt32 gUntitledCounter;

// The document-record part of the application's start-up: zeroes the default
// record, makes it current with no current window, sets gDocSettingsSize, gLastUniqueID (the current
// time) and gUntitledCounter.
void InitDocumentGlobals();
// The statically allocated default record (windowKind 0).
DocWinInfo* GetDefaultDocWinInfo();

// Gives `doc` an ID that never repeats within this run of the application,
// also for documents made in the same second.
void MakeDocumentUniqueID(DocWinInfo* doc);

// Starts the text engine once per process with one default font (the
// system font, 12 points, Mac Roman, plain) and no options; later calls do
// nothing. A failed start is logged and tried again by the next call.
void InitMLTE();

// A new zeroed record on the heap; NULL when memory is short. The caller owns it.
[[nodiscard]] DocWinInfo* NewDocWinInfoRecord();
// Frees a record from NewDocWinInfoRecord (its handles must be disposed of first).
void DisposeDocWinInfoRecord(DocWinInfo* doc);

// Texts a new document shows until its folders are chosen.
struct NewDocumentTexts {
  ConstStr255Param folderAPlaceholder;  // folder A's name until chosen
  ConstStr255Param folderBPlaceholder;  // folder B's name until chosen
};

// Fills a zeroed record with the settings of a new document of `syncKind`
// (1..5). `newDocumentFlags` is the preferences' new-document option word
// (bit 0x80 turns the run-complete window off); `now` is the current local
// time in seconds since 1904. Kind 4 gets its one don't-copy folder-name rule
// ("Mobile Documents"; memFullErr when that list cannot be made) and the
// startup volume's root as folder A (PresetStartupVolumeFolderA; a failure
// there is logged and leaves folder A unchosen, the document still made).
[[nodiscard]] OSErr InitNewDocWinInfo(DocWinInfo* doc, UInt16 syncKind, UInt32 newDocumentFlags,
                                      UInt64 now, const NewDocumentTexts& texts);

// Makes the startup volume's root folder A, as when the user chooses it: its
// stored reference (folderPathA), names, vRefNumA, volume ID (the volume's
// ID file is made when missing) and creation date, folderAIsVolume 1,
// ejectVolumeA from the volume's ejectable property, autoConnectByte0 1 and
// its alias (folderAliasA). A local volume has no server mount information.
// On failure folder A is left exactly as it was and the error returned.
[[nodiscard]] OSErr PresetStartupVolumeFolderA(DocWinInfo* doc);

// The settings-block defaults shared by every new document (those of kind 1,
// without the kind, names and IDs); they also stand in for the fields an
// older, shorter DATA record does not hold.
void SetStoredSettingDefaults(DocWinInfo* doc, UInt64 now);

// Clears a file-filter set and sets its defaults (rule kind 2, date kind 3,
// date now).
void InitFileFilterSettings(FileFilterSettings* settings, UInt64 now);

// The kind of a record read from a file without one: 1 without a master
// side, else 2 when noMaster is 0 and masterCopyFlag is 1, else 3.
UInt16 DeriveSyncKind(const DocWinInfo* doc);
