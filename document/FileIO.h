// The document package on disk: a folder "<name>.talvane" holding
//   "data"      the data file, named like the package without the extension,
//   "db"        the sync database file "syncDB" (SyncDB.h),
//   "rsrc"      the resource file "syncRsrc" (DocResources.h),
//   "QuickLook" the previews.
// Older documents are one flat file (data fork and resource fork) with their
// sync database file beside them; they are read as they are and converted
// into a package beside themselves when first saved.
//
// Names are compared as the file system does (HFS+ rules) except the test
// for the folder "data" and for the extension, which compare units exactly.
// Main thread only.
#pragma once

#include <string>

#include "DocWinInfo.h"
#include "Files.h"
#include "MacErrors.h"
#include "MacTypes.h"
#include "MacWindows.h"

// ".talvane"
extern const HFSUniStr255 kPackageExtension;
// "data"
extern const HFSUniStr255 kDataFolderName;
// The file a writability test creates in the package and removes at once.
constexpr const char* kWriteTestFileName = "TalvaneTempWriteFile";

// The package name of a document name: the name followed by ".talvane", the
// name cut to 255 minus the extension's length units when both do not fit. A
// name that already ends with the extension is kept.
void MakePackageName(const HFSUniStr255* name, HFSUniStr255* packageName);
// The name without the extension (unchanged when it does not end with it).
void RemovePackageExtension(HFSUniStr255* name);
// True when the name's last units are exactly ".talvane".
[[nodiscard]] Boolean HasPackageExtension(const HFSUniStr255* name);

// When the named item of (vRefNum, dirID) is a folder, turns the three into
// the data file's location (name without extension, the "data" folder). A
// plain file passes unchanged. fnfErr (logged) for a folder that is not a
// well-formed package.
[[nodiscard]] OSErr TranslatePackageSpec(HFSUniStr255* name, FSVolumeRefNum* vRefNum,
                                         SInt32* dirID);

// The data file of a package: the item named like the package without the
// extension, else the first document file met in "data" (renamed after the
// package), unless a ".DS_Store" comes first (result 1). errFSNoMoreItems when
// none; fnfErr when the folder cannot be walked.
[[nodiscard]] OSErr FindDataFile(const HFSUniStr255* packageName, const FSRef* dataFolder,
                                 FSRef* fileRef);

// Sets inPackage and packageRef from where the data file lies.
void CheckDocInPackage(DocWinInfo* doc);
// The package's "data" folder; fnfErr when the document is not in a package.
[[nodiscard]] OSErr GetDataFolderFSRef(DocWinInfo* doc, FSRef* folderRef);

// Makes the package of a document saved for the first time in `parentRef`:
// the package folder and its "data" folder; `name` becomes the data file's
// name (the package name without the extension), docVRefNum and docDirID the
// "data" folder, inPackage 1. A failure is logged and returned; what was
// made stays.
[[nodiscard]] OSErr CreateDocPackage(DocWinInfo* doc, const FSRef* parentRef, HFSUniStr255* name);

// Converts a flat document into a package beside it: the package with its
// "data" folder, the sync database and run records written into it, the flat
// file moved into "data". Nothing when already in a package. A conversion
// that stops leaves the document where it was (inPackage 0).
[[nodiscard]] OSErr MoveDocInfoPackage(DocWinInfo* doc);

// Carries the run records of a flat document into the package's resource file.
void MoveDocResourcesToPackage(DocWinInfo* doc);

// True when the document may be saved: outside a package always; a locked
// package or one where the test file cannot be created gives false (logged).
[[nodiscard]] Boolean PackageIsWritable(DocWinInfo* doc);

// Deletes the named item of (vRefNum, dirID), a package with everything in it,
// depth first, never following a link.
[[nodiscard]] OSErr DeleteOldFile(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID);

// Rebuilds filePathH: the display form of the package's (or flat file's)
// path, or the title with " (not saved)" for a document never saved.
void SetDocFilePath(DocWinInfo* doc, const char* windowTitle);
// The display form of a host path: "/Volumes/" removed, other paths get the
// boot volume's name in front, then '/' and ':' swapped.
void MakeDisplayPath(const char* hostPath, const HFSUniStr255* bootVolumeName, std::string* out);
// Logs "   path = '...'" with the package's path.
void LogPackagePath(DocWinInfo* doc);

// Reads the document at its location (docVRefNum, docDirID, docName) into
// `doc`, whose handles are empty; then its package, last sync time, next
// start time and 'Strt' value. kNotADocumentErr for a file that is not a
// document.
[[nodiscard]] OSErr ReadAppFile(DocWinInfo* doc);
// Sets the data file's creator to 'Krev' (its type is left as it is).
void SetDocCreator(DocWinInfo* doc);

// Writes the document into its data file (host path from its location),
// converting a flat document first; the sync database held by a document
// never saved goes along. Clears docModified on success.
[[nodiscard]] OSErr WriteAppFile(DocWinInfo* doc);

// ---- opening, closing and saving in place ----

// Opens the data fork of the named file for reading and writing into
// *forkRef. A failure is logged, reported (ReportFileError) and gives false.
[[nodiscard]] Boolean OpenAppFile(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  FSIORefNum* forkRef);
// Closes the fork when it is not 0; a failure is reported.
void CloseAppFile(FSIORefNum forkRef);
// True when the largest free block is at least 20,480 bytes; otherwise the
// alert of STR# 2200 item 1 and false.
[[nodiscard]] Boolean HasMemoryForDocument();
// Saves an open document in place: converts a flat document into a package,
// stops when the package cannot be written (alert shown, document stays
// modified), writes it, sets its creator and refreshes its listed-document
// entry and the scheduling companion's record. The write's result.
OSErr SaveDocument(DocWinInfo* doc);

// ---- what the document code asks of the application ----

// The stop alert of the localized text `key` ("CantSaveDocumentIsLocked",
// "CantSaveDocumentNotWritable") with ^0 the document's name: logged, then
// shown through the application's hook table (AppHooks.h); a process without
// the application's windows (the root helper, tools, the document tests) only
// logs the refusal. The companion's record and the Quick Look preview of a
// saved document go through the same table.
void CantSaveDocumentAlert(const char* key, const HFSUniStr255* docName);

// Localized-string keys of the package alerts.
constexpr const char* kCantSaveLockedKey = "CantSaveDocumentIsLocked";
constexpr const char* kCantSaveNotWritableKey = "CantSaveDocumentNotWritable";
// Smallest free block a new or opened document needs.
constexpr Size kDocumentMemoryNeeded = 20480;
// STR# of the document alerts: 1 out of memory, 3 not a document.
constexpr SInt16 kDocAlertStrings = 2200;
