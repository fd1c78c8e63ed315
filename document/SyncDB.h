// The sync database: what the last run left on both sides, per document.
//
// It is the scan's folder array (each folder's child links replaced by the
// first and last index of its files' entries) and a SyncInfoArray. A package
// document keeps it in "db"/"syncDB", a file of tagged records (big-endian
// record headers, host-order payloads):
//   'LFDR' 128 the folder array block, 'FLDN' 128, 129 ... its name blocks,
//   'LFIL' 128 the sync array block, 'POOL' 128 (every one) its name blocks,
//   'END.' 0.
// An older flat document keeps it as resources of its resource fork (the same
// types and IDs, 'POOL' numbered from 128), or in a tagged-record file beside
// it named in resource 'UNI ' 128.
//
// Safety: a database file is only ever replaced whole (written under a new
// name, flushed, renamed over the old one, folder flushed), so a crash or a
// full disk leaves the previous database readable. A stored database that is
// truncated, of another version or byte order, or whose sizes or name offsets
// point outside it counts as no database (logged): the conflict check then
// treats every difference as new, never as a deletion.
//
// Main thread only.
#pragma once

#include <string>

#include "DocWinInfo.h"
#include "MacErrors.h"
#include "MacTypes.h"

struct FileArray;
struct FolderArray;
struct SyncInfoArray;

constexpr OSType kSyncDBFileType = FourCC("DBfl");
constexpr OSType kSyncDBCreator = FourCC("Krev");
// A database larger than this goes to a separate file even for a flat document.
constexpr UInt32 kSyncDBResourceLimit = 2000000;
// Largest database file a reader accepts.
constexpr Size kMaxSyncDBFileSize = Size(1) << 31;

// --- building -------------------------------------------------------------------------

// `count` 0: *array NULL, false. Otherwise a new array of `count` entries
// made now (creation time the local Mac seconds); on failure the memory
// message is logged (sync-log message 38) and false returned.
Boolean NewSyncInfoArray(SyncInfoArray** array, SInt32 count, DocWinInfo* doc);

// Sum of the folder array block, its name blocks, the sync array block and
// its name blocks, as stored; 0 when either is NULL.
UInt32 SyncDatabaseSize(const FolderArray* folders, const SyncInfoArray* sync);

// Builds the database of a scan after which no run follows and saves it
// (SaveSyncDatabase). Takes the file array's side-A name chain. *folders is
// consumed (NULL afterwards) whenever it was stored or held.
void SaveFileInfoFromFileArray(FolderArray** folders, FileArray* files, DocWinInfo* doc);

// --- storing --------------------------------------------------------------------------

// Saves a database made by a scan or a run. Nothing when *folders is NULL.
// A saved document stores it (WriteFileInfo); a document never saved holds
// it until its first save. *folders is NULL afterwards; `sync` is consumed.
void SaveSyncDatabase(FolderArray** folders, SyncInfoArray* sync, DocWinInfo* doc);

// Stores (or, with *sync NULL, removes) the document's database; disposes
// both arrays, both variables NULL afterwards. A failure is logged and
// leaves the previous database in place.
void WriteFileInfo(FolderArray** folders, SyncInfoArray** sync, DocWinInfo* doc);

// The tagged-record image of a database (names of both arrays in offset form
// afterwards). memFullErr when the image cannot grow.
[[nodiscard]] OSErr BuildSyncInfoDataImage(FolderArray* folders, SyncInfoArray* sync,
                                           Handle* image);

// Writes a database file at `path` (host path) through a whole-file
// replacement; the arrays are unchanged except for their name forms.
[[nodiscard]] OSErr WriteSyncInfoDataFile(const char* path, FolderArray* folders,
                                          SyncInfoArray* sync);

// --- reading --------------------------------------------------------------------------

// Parses a database image. On success *folders and *sync are new arrays with
// names as NameRefs. Every failure gives no arrays: a damaged or truncated
// image, a folder array or sync array whose header is wrong, a missing
// array. kSyncInfoObsoleteErr for a sync array of another version.
[[nodiscard]] OSErr ParseSyncInfoDataImage(const UInt8* image, UInt32 size, FolderArray** folders,
                                           SyncInfoArray** sync);

// Reads the database file at `path` into the document's held arrays
// (replacing and disposing any held before). True when a database was read.
// *fileErr, when given, gets the error of reading the file's bytes: noErr
// when they were read (a damaged image included), fnfErr when there is no
// file, another error when a file is there that could not be read.
Boolean ReadSyncInfoDataFile(const char* path, DocWinInfo* doc, OSErr* fileErr = nullptr);

// Loads the document's stored database into its held arrays. True when the
// read did not fail (also for a document never saved or without database,
// with nothing loaded). *fileErr, when given, gets the error of a stored
// database that is there but could not be read (an I/O error, not damage);
// noErr otherwise.
Boolean ReadLArrayHandles(DocWinInfo* doc, OSErr* fileErr = nullptr);

// Frees the held arrays (after the conflict check) and closes the resource file.
void ReleaseSyncDBResources(DocWinInfo* doc);

// Forgets the document's stored database: removes the file and, for a flat
// document, the resources; frees the held arrays.
OSErr DeleteSyncDBResources(DocWinInfo* doc);

// Removes the database file of the document ("db"/"syncDB" of a package, or
// the flat document's file named in 'UNI ' 128).
void RemoveSyncInfoDataFile(DocWinInfo* doc);

// --- where things are -----------------------------------------------------------------

// True when the document has a file (saved at least once).
Boolean DocumentHasFile(const DocWinInfo* doc);
// Host path of the document's data file.
[[nodiscard]] OSErr GetDocDataFilePath(const DocWinInfo* doc, std::string* path);
// Host path of the package folder (inPackage must be 1).
[[nodiscard]] OSErr GetDocPackagePath(const DocWinInfo* doc, std::string* path);
// The package's "db" folder, created when missing and `create` is true.
[[nodiscard]] OSErr GetDBFolderFSRef(DocWinInfo* doc, FSRef* ref, Boolean create);
// Host path of the database file of the document: "db"/"syncDB" of a
// package, else the flat document's name cut to 252 units, " DB", beside it.
[[nodiscard]] OSErr GetSyncDBFilePath(DocWinInfo* doc, Boolean createFolder, std::string* path);
// The flat document's database file name: docName cut to 252 units + " DB".
void MakeSyncDBFileName(const DocWinInfo* doc, HFSUniStr255* name);

// --- looking at a scan ----------------------------------------------------------------

// Re-creates on disk what the arrays describe: for each file present, the
// missing folders above it (from its side's top folder: where the record
// says, else by name under the volume's root), the file when missing, its
// forks filled with zero bytes up to the recorded sizes (a longer fork is
// never cut), its modification date, type and creator. Each failure is
// logged and the next file goes on. Not for multiple-items documents.
void WriteArrayFiles(DocWinInfo* doc, FolderArray* folders, FileArray* files);
