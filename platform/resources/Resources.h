// The Resource Manager: a chain of open resource files and the resources in them.
//
// A resource file is either the resource fork of a file (kept by the metadata
// store) or a whole data file in resource-file format. Opening a file reads
// it whole and checks it (ResourceFile.h); the newest open file sits at the
// top of the chain. The application's own resource file (OpenApplicationResources)
// sits at the bottom and is also what refNum 0 (the system file) names.
// GetResource searches from the current file down the chain; the Get1 calls
// look in the current file only.
//
// Resources are Memory Manager handles owned by their file: a file disposes
// them when it closes, ReleaseResource disposes one early, DetachResource and
// RemoveResource hand one over to the caller. AddResource hands a caller's
// handle to the current file. Writing a file (UpdateResFile, WriteResource,
// CloseResFile of a changed file) replaces it whole: the new bytes are written
// under a temporary name, synced and renamed over the old file (the metadata
// store does the same for a resource fork), so a failed write leaves the old
// file as it was.
//
// Every call sets ResError, which is kept per thread, as is SetResLoad. The chain and the
// current file are shared by the whole process and guarded by one lock, so
// calls may come from any thread; a handle, once returned, is the caller's to
// use from one thread at a time.
#pragma once

#include <string>

#include "Files.h"
#include "MacErrors.h"
#include "MacTypes.h"
#include "ResourceFile.h"

using ResFileRefNum = SInt16;
using ResAttributes = SInt16;
using ResFileAttributes = SInt16;
using StringHandle = unsigned char**;  // handle to a Pascal string

// The reference returned by a failed open.
inline constexpr ResFileRefNum kResFileNotOpened = -1;
// The system file's reference; here the application's own resource file.
inline constexpr ResFileRefNum kSystemResFile = 0;

// Permissions of the open calls (numeric values of the File Manager's).
inline constexpr SInt8 kResPermCurrent = 0;    // read-write when allowed, else read-only
inline constexpr SInt8 kResPermRead = 1;       // read-only
inline constexpr SInt8 kResPermWrite = 2;      // write (treated as read-write)
inline constexpr SInt8 kResPermReadWrite = 3;  // read-write
inline constexpr SInt8 kResPermShared = 4;     // shared read-write (treated as read-write)

// ---------------------------------------------------------------------------
// Files by host path. The Mac-named open and create calls that take a volume
// and folder, an FSSpec or an FSRef resolve their item to a host path and
// call these.

// Opens the resource file at `hostPath`: its resource fork, or with
// `dataFork` the file itself. On success the file is at the top of the chain
// and current, and `*refNum` names it. A file already open gives its existing
// reference. Errors: fnfErr (no such file), eofErr (no resources: an empty
// fork or file), mapReadErr (damaged), permErr / the mapped errno. `*refNum`
// is kResFileNotOpened on failure.
[[nodiscard]] OSErr OpenResourceFileAtPath(const char* hostPath, SInt8 permission, bool dataFork,
                                           ResFileRefNum* refNum);

// Creates an empty resource file at `hostPath`. For a resource fork the file
// is created when missing and the fork must be empty (dupFNErr when it holds
// resources). For a data-fork file the file must not exist (dupFNErr).
[[nodiscard]] OSErr CreateResourceFileAtPath(const char* hostPath, bool dataFork);

// Host path and kind of an open resource file; fnfErr-free: rfNumErr when
// `refNum` is not open.
[[nodiscard]] OSErr GetResourceFilePath(ResFileRefNum refNum, std::string* hostPath,
                                        bool* dataFork);

// ---------------------------------------------------------------------------
// Files by Mac reference. Each resolves its item through the File Manager and
// goes on as the path calls above; ResError holds the result.

// Opens the resource fork of the file `fileName` in folder `dirID` of `vRefNum`.
ResFileRefNum HOpenResFile(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName,
                           SInt8 permission);
// Creates that file when missing (type and creator zero) and an empty map in
// its resource fork; dupFNErr when the fork already holds resources.
void HCreateResFile(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName);
ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission);
// As HCreateResFile; a file created here gets `creator` and `fileType`.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);
ResFileRefNum FSOpenResFile(const FSRef* ref, SInt8 permission);
// Creates the file `name` in `parentRef` with an empty map in its resource fork.
void FSCreateResFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                     FSRef* newRef, FSSpec* newSpec);
// Opens the resource file in the fork named `forkName` (the data fork when
// the name is empty or the data fork's, else the resource fork).
[[nodiscard]] OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength,
                                       const UniChar* forkName, SInt8 permissions,
                                       ResFileRefNum* refNum);
// Creates a new file `name` in `parentRef` whose `forkName` fork (as above)
// holds an empty resource map. dupFNErr when the file exists; on a failure
// after the file was made, the file is deleted again.
[[nodiscard]] OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength,
                                         const UniChar* name, FSCatalogInfoBitmap whichInfo,
                                         const FSCatalogInfo* catalogInfo,
                                         UniCharCount forkNameLength, const UniChar* forkName,
                                         FSRef* newRef, FSSpec* newSpec);

// ---------------------------------------------------------------------------
// The application's resources.

// Opens the data-fork resource file at `path` read-only as the application's
// resource file, at the bottom of the chain, and makes it current. Replaces
// a previously opened application file (which is closed).
[[nodiscard]] OSErr OpenApplicationResources(const char* path);

// Opens DefaultApplicationResourcesPath().
[[nodiscard]] OSErr OpenDefaultApplicationResources();

// "<folder of the running program>/<program name>.rsrc".
std::string DefaultApplicationResourcesPath();

// The application's resource file, or kResFileNotOpened.
ResFileRefNum ApplicationResFile();

// ---------------------------------------------------------------------------
// The chain.

OSErr ResError();
ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum refNum);
void CloseResFile(ResFileRefNum refNum);
void UpdateResFile(ResFileRefNum refNum);
ResFileAttributes GetResFileAttrs(ResFileRefNum refNum);
void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs);

// While off, the Get calls of this thread return empty handles (no data
// read) that LoadResource fills; on by default. Kept per thread.
void SetResLoad(Boolean load);

// ---------------------------------------------------------------------------
// Getting resources. NULL with ResError resNotFound when there is none.

Handle GetResource(ResType type, ResID id);
Handle Get1Resource(ResType type, ResID id);
Handle GetNamedResource(ResType type, ConstStr255Param name);
Handle Get1NamedResource(ResType type, ConstStr255Param name);
Handle GetIndResource(ResType type, SInt16 index);   // 1-based over the chain
Handle Get1IndResource(ResType type, SInt16 index);  // 1-based in the current file
SInt16 CountResources(ResType type);
SInt16 Count1Resources(ResType type);
SInt16 CountTypes();
SInt16 Count1Types();
void GetIndType(ResType* type, SInt16 index);   // 0 when out of range
void Get1IndType(ResType* type, SInt16 index);  // 0 when out of range
ResID Unique1ID(ResType type);                  // an unused ID >= 128 in the current file
ResID UniqueID(ResType type);                   // an unused ID >= 128 in the chain
void LoadResource(Handle resource);

// ---------------------------------------------------------------------------
// Resource information.

void GetResInfo(Handle resource, ResID* id, ResType* type, Str255 name);
void SetResInfo(Handle resource, ResID id, ConstStr255Param name);  // name NULL: unchanged
ResAttributes GetResAttrs(Handle resource);
void SetResAttrs(Handle resource, ResAttributes attrs);
long GetResourceSizeOnDisk(Handle resource);
long GetMaxResourceSize(Handle resource);
ResFileRefNum HomeResFile(Handle resource);

// ---------------------------------------------------------------------------
// Changing resources.

// Hands `data` to the current file as (type, id, name); name NULL or empty
// for none. addResFailed when `data` is already a resource; wrPermErr when
// the file is read-only.
void AddResource(Handle data, ResType type, ResID id, ConstStr255Param name);
// Takes the resource out of its file; the handle becomes the caller's.
void RemoveResource(Handle resource);
// Marks the resource's data as changed, to be written with the file.
void ChangedResource(Handle resource);
// Writes the resource's file now when the resource is changed.
void WriteResource(Handle resource);
// Disposes of the resource's handle (resAttrErr when it is changed and not written).
void ReleaseResource(Handle resource);
// The handle becomes the caller's; the resource stays in the file
// (resAttrErr when it is changed and not written).
void DetachResource(Handle resource);

// ---------------------------------------------------------------------------
// Strings and international resources.

// Item `index` (1-based) of 'STR#' `strListID` into `theString`; empty when
// the list or the item is missing.
void GetIndString(Str255 theString, SInt16 strListID, SInt16 index);
// The 'STR ' resource `stringID` (searched like GetResource), or NULL.
StringHandle GetString(SInt16 stringID);
// The application's 'itl0' (0), 'itl1' (1), 'itl2' (2) or 'itl4' (4)
// resource: ID 0 when present, else the first of that type. NULL with
// resNotFound when there is none. The handle belongs to the Resource Manager.
Handle GetIntlResource(SInt16 theID);
