// File Manager, FSRef interface, on POSIX file systems under the machine root.
//
// Contracts every call keeps:
// - An FSRef names an object by volume and node ID (plus the device and inode
//   that re-validate it), never by path: it stays valid across renames, moves
//   and case-only renames made through this layer, and means the same in every
//   process of the machine. A reference whose object is gone, or whose name now
//   holds another object (a file replaced by a link), answers fnfErr (-43).
// - No call follows a symbolic link, except where a comment says it reads the
//   link's text. A link is a file of type 'slnk', creator 'rhap', whose data
//   fork is the link's text.
// - Names are HFSUniStr255 units; on disk UTF-8, converted without
//   normalisation, ':' and '/' swapped. Lookups by name take the exact name
//   first, then the HFS+ case-insensitive match.
// - Catalog iteration returns a folder's entries in HFS+ name order and hides
//   the layer's own files ("._name" AppleDouble sidecars, and ".talvane_catalog"
//   and its rewrite ".talvane_catalog.new" at a volume root).
// - errno maps to Mac codes through MacErrorFromErrno (EACCES/EPERM -5000,
//   ENOENT -43, EEXIST -48, ENOSPC -34, EROFS -44, ENOTEMPTY -47, EIO -36,
//   ENAMETOOLONG -37), except FSOpenIterator, which answers a folder it may not
//   read with the errno itself (13 or 1), as the folder walk expects.
// - Every write, rename, unlink and mkdir goes through gSysCalls.
// All calls may be made from any thread.
#pragma once

#include "CFBase.h"
#include "MacErrors.h"
#include "MacTypes.h"

using FSIORefNum = SInt16;  // open fork or file reference number; never 0 when open
using FSCatalogInfoBitmap = UInt32;
using FSVolumeInfoBitmap = UInt32;
using FSIteratorFlags = UInt32;
using FSAllocationFlags = UInt16;
using OptionBits = UInt32;
using FNMessage = UInt32;

// ---- catalog information ----------------------------------------------------

enum : FSCatalogInfoBitmap {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoBackupDate = 0x00000200,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoFinderXInfo = 0x00001000,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoRsrcSizes = 0x00008000,
  kFSCatInfoSharingFlags = 0x00010000,
  kFSCatInfoUserPrivs = 0x00020000,
  kFSCatInfoUserAccess = 0x00080000,
  kFSCatInfoSetOwnership = 0x00100000,
  kFSCatInfoAllDates = 0x000003E0,
  kFSCatInfoGettableInfo = 0x0003FFFF,
  kFSCatInfoSettableInfo = 0x00001FE3,
};

// Node flags (FSCatalogInfo.nodeFlags).
enum : UInt16 {
  kFSNodeLockedBit = 0,
  kFSNodeLockedMask = 0x0001,
  kFSNodeResOpenBit = 2,
  kFSNodeResOpenMask = 0x0004,
  kFSNodeDataOpenBit = 3,
  kFSNodeDataOpenMask = 0x0008,
  kFSNodeIsDirectoryBit = 4,
  kFSNodeIsDirectoryMask = 0x0010,
  kFSNodeCopyProtectBit = 6,
  kFSNodeCopyProtectMask = 0x0040,
  kFSNodeForkOpenBit = 7,
  kFSNodeForkOpenMask = 0x0080,
  kFSNodeHardLinkBit = 8,
  kFSNodeHardLinkMask = 0x0100,
};

// Well-known node IDs of every volume.
enum : UInt32 {
  fsRtParID = 1,  // the parent of a volume's root folder
  fsRtDirID = 2,  // a volume's root folder
};

// Owner, group and mode of an item, overlaying FSCatalogInfo.permissions.
struct FSPermissionInfo {
  UInt32 userID;      // owner's uid
  UInt32 groupID;     // group's gid
  UInt8 reserved1;    // zero
  UInt8 userAccess;   // access of the calling user (kioACUser* bits), read only
  UInt16 mode;        // full st_mode, type bits included
  UInt32 reserved2;   // zero
};
static_assert(sizeof(FSPermissionInfo) == 16);

// Everything FSGetCatalogInfo can report about an item. Finder information is
// in host byte order here (it is big-endian only where it is stored).
struct FSCatalogInfo {
  UInt16 nodeFlags;              // kFSNode* bits
  FSVolumeRefNum volume;         // the item's volume
  UInt32 parentDirID;            // node ID of the containing folder (1 for a volume root)
  UInt32 nodeID;                 // the item's own ID (2 for a volume root)
  UInt8 sharingFlags;            // always 0 here
  UInt8 userPrivileges;          // always 0 here
  UInt8 reserved1;               // zero
  UInt8 reserved2;               // zero
  UTCDateTime createDate;        // stored creation date, else birth time
  UTCDateTime contentModDate;    // mtime
  UTCDateTime attributeModDate;  // ctime; setting it is accepted and ignored
  UTCDateTime accessDate;        // atime
  UTCDateTime backupDate;        // stored backup date, else zero
  UInt32 permissions[4];         // an FSPermissionInfo
  UInt8 finderInfo[16];          // FileInfo or FolderInfo, host order
  UInt8 extFinderInfo[16];       // ExtendedFileInfo or ExtendedFolderInfo, host order
  UInt64 dataLogicalSize;        // data fork length (link text length for a link)
  UInt64 dataPhysicalSize;       // data fork allocation
  UInt64 rsrcLogicalSize;        // resource fork length, 0 when there is none
  UInt64 rsrcPhysicalSize;       // resource fork length rounded up to the block size
  UInt32 valence;                // number of visible items in a folder
  TextEncoding textEncodingHint; // always 0 (kTextEncodingMacRoman)
};

// ---- Finder information (host order in memory, big-endian when stored) ------

enum : UInt16 {
  kIsOnDesk = 0x0001,
  kColor = 0x000E,           // the label, 3 bits
  kIsShared = 0x0040,
  kHasNoINITs = 0x0080,
  kHasBeenInited = 0x0100,
  kHasCustomIcon = 0x0400,
  kIsStationery = 0x0800,
  kNameLocked = 0x1000,
  kHasBundle = 0x2000,
  kIsInvisible = 0x4000,
  kIsAlias = 0x8000,
};

// Finder information of a file.
struct FileInfo {
  OSType fileType;       // four-character type
  OSType fileCreator;    // four-character creator
  UInt16 finderFlags;    // kIs*/kHas* bits and the label
  Point location;        // position in its window
  UInt16 reservedField;  // zero
};
static_assert(sizeof(FileInfo) == 16);

// Finder information of a folder.
struct FolderInfo {
  Rect windowBounds;     // the folder window's bounds
  UInt16 finderFlags;    // kIs*/kHas* bits and the label
  Point location;        // position in its parent's window
  UInt16 reservedField;  // zero
};
static_assert(sizeof(FolderInfo) == 16);

// Extended Finder information of a file.
struct ExtendedFileInfo {
  SInt16 reserved1[4];         // zero
  UInt16 extendedFinderFlags;  // extended flags
  SInt16 reserved2;            // zero
  SInt32 putAwayFolderID;      // folder the item came from before the trash
};
static_assert(sizeof(ExtendedFileInfo) == 16);

// Extended Finder information of a folder.
struct ExtendedFolderInfo {
  Point scrollPosition;        // window scroll position
  SInt32 reserved1;            // zero
  UInt16 extendedFinderFlags;  // extended flags
  SInt16 reserved2;            // zero
  SInt32 putAwayFolderID;      // folder the item came from before the trash
};
static_assert(sizeof(ExtendedFolderInfo) == 16);

// The type and creator of a symbolic link.
inline constexpr OSType kSymLinkFileType = FourCC("slnk");
inline constexpr OSType kSymLinkCreator = FourCC("rhap");

[[nodiscard]] OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                                     FSCatalogInfo* catalogInfo, HFSUniStr255* outName,
                                     FSSpec* fsSpec, FSRef* parentRef);

// Sets the fields named by whichInfo: node flags (only the lock), dates
// (creation and backup are stored, content mod and access set the file's times,
// attribute mod is accepted and ignored), permissions (owner first, then mode;
// an owner or group ID of all ones is left as it is, and an owner or mode the
// item has already is not set again), Finder and extended Finder information. Finder information of type 'slnk',
// creator 'rhap' on a regular file turns it into a symbolic link to its text.
[[nodiscard]] OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                                     const FSCatalogInfo* catalogInfo);

// Turns a finished regular file whose data fork is a path into a symbolic
// link to that path, in place and atomically (the name never disappears).
[[nodiscard]] OSErr FSMakeSymbolicLinkFromFile(const FSRef* ref);

// ---- references and names ---------------------------------------------------

// Looks a child up by name: the exact name first, then the HFS+ case-insensitive
// match. -43 when there is none, -37 for a name that is empty or too long.
[[nodiscard]] OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength,
                                       const UniChar* nameUnicode, TextEncoding textEncodingHint,
                                       FSRef* newRef);

// The host path of the object (machine root included), NUL-terminated UTF-8.
// -2110 (buffer too small) when it does not fit in maxPathSize bytes.
[[nodiscard]] OSErr FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);

// The object at a host path (under the machine root). A symbolic link as the
// last element is the link itself; links are not followed on the way.
[[nodiscard]] OSErr FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);

// noErr when both name the same object, errFSRefsDifferent (-1420) when not.
[[nodiscard]] OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);

enum : OSErr { buffersTooSmall = -2110 };

// ---- creating, deleting, renaming, moving -----------------------------------

[[nodiscard]] OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength,
                                        const UniChar* name, FSCatalogInfoBitmap whichInfo,
                                        const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                        FSSpec* newSpec);

[[nodiscard]] OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength,
                                             const UniChar* name, FSCatalogInfoBitmap whichInfo,
                                             const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                             FSSpec* newSpec, UInt32* newDirID);

// Deletes a file, a link (never its target) or an empty folder, with its
// sidecar. -47 for a folder that is not empty, -45 for a locked item.
[[nodiscard]] OSErr FSDeleteObject(const FSRef* ref);

// Renames in place; a case-only rename works. -48 when another object holds
// the name (HFS+ equality), -45 when locked. newRef may be null.
[[nodiscard]] OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength,
                                    const UniChar* name, TextEncoding textEncodingHint,
                                    FSRef* newRef);

// Moves into another folder of the same volume (-1303 across volumes).
[[nodiscard]] OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef);

// Swaps the contents (both forks and attributes) of two files; each FSRef keeps
// naming the same place.
[[nodiscard]] OSErr FSExchangeObjects(const FSRef* ref, const FSRef* destRef);

// ---- catalog iteration ------------------------------------------------------

struct OpaqueFSIterator;
using FSIterator = OpaqueFSIterator*;

enum : FSIteratorFlags {
  kFSIterateFlat = 0,     // the folder's direct children
  kFSIterateSubtree = 1,  // not supported (errFSIteratorNotSupported)
  kFSIterateDelete = 2,
  kFSIterateReserved = 0xFFFFFFFC,
};

// Reads the folder's names at once and sorts them in HFS+ order. A folder it
// may not read answers 13 (EACCES) or 1 (EPERM); a folder that is gone -43.
[[nodiscard]] OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags,
                                   FSIterator* iterator);
OSErr FSCloseIterator(FSIterator iterator);

// Up to maximumObjects items; errFSNoMoreItems (-1417) with the last items (or
// none). Entries that vanish between the open and this call are skipped; a
// folder that vanished answers -43. Any output array may be null.
[[nodiscard]] OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects,
                                         ItemCount* actualObjects, Boolean* containerChanged,
                                         FSCatalogInfoBitmap whichInfo,
                                         FSCatalogInfo* catalogInfos, FSRef* refs, FSSpec* specs,
                                         HFSUniStr255* names);
// Layer extension for the folder scan: true when item `index` of the batch the
// last FSGetCatalogInfoBulk call on `iterator` returned had, when it was read,
// no extended attribute in the user namespace but those the layer keeps its
// dates in, and no "._" sidecar, so that it has no extended attributes to
// list. False when not known: the call's bitmap
// asked for nothing that reads attributes, the item is a volume root or a
// mount point, or `index` is outside the batch. Same thread as the iterator.
[[nodiscard]] Boolean FSIteratorItemHasNoAttributes(FSIterator iterator, ItemCount index);
// Layer extension for the folder scan: reads, on the calling thread, the facts
// that the next FSGetCatalogInfoBulk call on `iterator` with `whichInfo` and
// up to `maximumObjects` items would read (one statx per item, and its
// attribute listing where `whichInfo` needs it), so that that call makes no
// system call for them. Lets one thread open a folder's iterator and read its
// first batch while another is still busy with the folder before; the
// iterator is then handed over as any iterator is (one thread at a time, the
// hand-over ordered by a lock). What it reads is what that call would have
// read at this moment.
[[nodiscard]] OSErr FSReadIteratorAhead(FSIterator iterator, ItemCount maximumObjects,
                                        FSCatalogInfoBitmap whichInfo);

// ---- forks --------------------------------------------------------------------

// Position modes; add noCacheMask/pleaseCacheMask as hints (ignored).
enum : UInt16 {
  fsAtMark = 0,
  fsFromStart = 1,
  fsFromLEOF = 2,
  fsFromMark = 3,
  pleaseCacheMask = 0x0010,
  noCacheMask = 0x0020,
};

// Access permissions of FSOpenFork and the classic opens.
enum : SInt8 {
  fsCurPerm = 0,
  fsRdPerm = 1,
  fsWrPerm = 2,
  fsRdWrPerm = 3,
  fsRdWrShPerm = 4,
};

enum : FSAllocationFlags {
  kFSAllocDefaultFlags = 0,
  kFSAllocAllOrNothingMask = 0x0001,
  kFSAllocContiguousMask = 0x0002,
  kFSAllocNoRoundUpMask = 0x0004,
  kFSAllocReservedMask = 0xFFF8,
};

// Fork iteration state; set initialize to 0 to start.
struct CatPositionRec {
  SInt32 initialize;  // 0 starts over
  SInt16 priv[6];     // private
};

// The data fork's name (empty) and the resource fork's ("RESOURCE_FORK").
OSErr FSGetDataForkName(HFSUniStr255* dataForkName);
OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName);

// Opens the data or resource fork. Opening a symbolic link's data fork reads
// the link's text (read only). A resource fork that does not exist opens empty
// and exists once written. -43 when the item is gone, -54 for write access to
// a locked item or a link.
[[nodiscard]] OSErr FSOpenFork(const FSRef* ref, UniCharCount forkNameLength,
                               const UniChar* forkName, SInt8 permissions,
                               FSIORefNum* forkRefNum);
[[nodiscard]] OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                               ByteCount requestCount, void* buffer, ByteCount* actualCount);
[[nodiscard]] OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode,
                                SInt64 positionOffset, ByteCount requestCount, const void* buffer,
                                ByteCount* actualCount);
[[nodiscard]] OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position);
[[nodiscard]] OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode,
                                      SInt64 positionOffset);
[[nodiscard]] OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize);
[[nodiscard]] OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode,
                                  SInt64 positionOffset);
[[nodiscard]] OSErr FSAllocateFork(FSIORefNum forkRefNum, FSAllocationFlags flags,
                                   UInt16 positionMode, SInt64 positionOffset,
                                   UInt64 requestCount, UInt64* actualCount);
// Writes a resource fork back to its store, then fsyncs.
[[nodiscard]] OSErr FSFlushFork(FSIORefNum forkRefNum);
// Closes the fork; a written resource fork is stored first, and its error returned.
OSErr FSCloseFork(FSIORefNum forkRefNum);
// True when the file of a data fork open for reading is open for writing
// somewhere (another process, or another descriptor of this one): a write
// may then be in progress whose modification date was set before the caller
// looked. False when it is not, and when the file system cannot tell (a
// file of another owner without the privilege to ask, a resource fork, a
// link). The thread that reads the fork.
Boolean FSForkIsOpenForWriting(FSIORefNum forkRefNum);
// True when the forks' last step for `ref` on this thread found the file
// still under its name in the folder it was found in, with no sidecar
// beside it, and `path` is where it was found: the caller may take it that
// the file has no sidecar (MetaAssumeNoSidecar) for its next look. Answers
// once per step.
Boolean FSFoundFileHasNoSidecar(const FSRef* ref, const char* path);

// The next fork of the item: the data fork, then the resource fork when it
// exists, then errFSNoMoreItems.
[[nodiscard]] OSErr FSIterateForks(const FSRef* ref, CatPositionRec* forkIterator,
                                   HFSUniStr255* forkName, SInt64* forkSize,
                                   UInt64* forkPhysicalSize);
// FSIterateForks for a caller that reads each fork it is given: the data
// fork's step also opens it for reading (as FSOpenFork with fsRdPerm would)
// where this thread last found the file, so that the look that gives its
// size is the open itself. *dataForkRefNum gets that fork, to be closed with
// FSCloseFork; 0 when the step gave another fork, an empty data fork, or
// one it could not open that way: the caller then opens it with FSOpenFork,
// which reports what keeps it from opening.
[[nodiscard]] OSErr FSIterateForksOpeningData(const FSRef* ref, CatPositionRec* forkIterator,
                                              HFSUniStr255* forkName, SInt64* forkSize,
                                              FSIORefNum* dataForkRefNum);
// True when the file `ref` names, which this thread has read to the end of
// its data fork, is known to have no extended attribute to list: its
// catalog information listed none of its own, long enough after its last
// change that any change since would show in its change time; a look
// through its open data fork after the read found that change time as it
// was; and the forks' last step found no sidecar beside it (that answer is
// taken, as FSFoundFileHasNoSidecar takes it). False, with nothing taken,
// when any of this is not known.
Boolean FSFoundFileHasNoAttributes(const FSRef* ref);

// ---- volumes ------------------------------------------------------------------

enum : FSVolumeInfoBitmap {
  kFSVolInfoNone = 0x0000,
  kFSVolInfoCreateDate = 0x0001,
  kFSVolInfoModDate = 0x0002,
  kFSVolInfoBackupDate = 0x0004,
  kFSVolInfoCheckedDate = 0x0008,
  kFSVolInfoFileCount = 0x0010,
  kFSVolInfoDirCount = 0x0020,
  kFSVolInfoSizes = 0x0040,
  kFSVolInfoBlocks = 0x0080,
  kFSVolInfoNextAlloc = 0x0100,
  kFSVolInfoRsrcClump = 0x0200,
  kFSVolInfoDataClump = 0x0400,
  kFSVolInfoNextID = 0x0800,
  kFSVolInfoFinderInfo = 0x1000,
  kFSVolInfoFlags = 0x2000,
  kFSVolInfoFSInfo = 0x4000,
  kFSVolInfoDriveInfo = 0x8000,
  kFSVolInfoGettableInfo = 0xFFFF,
};

// FSVolumeInfo.flags.
enum : UInt16 {
  kFSVolFlagDefaultVolumeBit = 5,
  kFSVolFlagDefaultVolumeMask = 0x0020,
  kFSVolFlagFilesOpenBit = 6,
  kFSVolFlagFilesOpenMask = 0x0040,
  kFSVolFlagHardwareLockedBit = 7,
  kFSVolFlagHardwareLockedMask = 0x0080,
  kFSVolFlagSoftwareLockedBit = 15,
  kFSVolFlagSoftwareLockedMask = 0x8000,
};

inline constexpr UInt16 kHFSPlusSigWord = 0x482B;  // 'H+'
inline constexpr UInt16 kFSVolumeFilesystemID = 0x4953;  // reported for every volume
inline constexpr FSVolumeRefNum kFSInvalidVolumeRefNum = 0;

// Facts about one volume.
struct FSVolumeInfo {
  UTCDateTime createDate;   // birth time of the volume root
  UTCDateTime modifyDate;   // mtime of the volume root
  UTCDateTime backupDate;   // zero
  UTCDateTime checkedDate;  // zero
  UInt32 fileCount;         // zero (not counted)
  UInt32 folderCount;       // zero (not counted)
  UInt64 totalBytes;        // statvfs size
  UInt64 freeBytes;         // statvfs bytes available to the caller
  UInt32 blockSize;         // allocation block size
  UInt32 totalBlocks;       // total blocks, clamped to 32 bits
  UInt32 freeBlocks;        // free blocks, clamped to 32 bits
  UInt32 nextAllocation;    // zero
  UInt32 rsrcClumpSize;     // the block size
  UInt32 dataClumpSize;     // the block size
  UInt32 nextCatalogID;     // zero
  UInt8 finderInfo[32];     // zero
  UInt16 flags;             // kFSVolFlag* bits (read-only as hardware locked)
  UInt16 filesystemID;      // kFSVolumeFilesystemID
  UInt16 signature;         // kHFSPlusSigWord
  UInt16 driveNumber;       // zero
  SInt16 driverRefNum;      // zero
};

// By vRefNum when volumeIndex is 0, else the volumeIndex-th volume (1 = the
// startup volume, then the folders in <root>/Volumes in name order); nsvErr
// past the last one or for an unknown vRefNum.
[[nodiscard]] OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex,
                                    FSVolumeRefNum* actualVolume, FSVolumeInfoBitmap whichInfo,
                                    FSVolumeInfo* info, HFSUniStr255* volumeName,
                                    FSRef* rootDirectory);

// Unmounts a volume that is a real mount point (root only); a plain folder
// volume answers noErr and stays. dissenter gets 0.
[[nodiscard]] OSErr FSUnmountVolumeSync(FSVolumeRefNum vRefNum, OptionBits flags,
                                        SInt32* dissenter);

// The volume's device name without "/dev/" (e.g. "sdb1", "tmpfs") into buf,
// NUL-terminated.
[[nodiscard]] OSErr FSGetDiskIDForVolume(FSVolumeRefNum vRefNum, char* buf, size_t bufSize);
// The same as a new CFString the caller releases.
[[nodiscard]] OSStatus FSCopyDiskIDForVolume(FSVolumeRefNum vRefNum, CFStringRef* diskID);

// ---- notification -------------------------------------------------------------

enum : FNMessage {
  kFNDirectoryModifiedMessage = 1,
};

// Tells the Finder a folder changed: nothing to tell on this system.
OSStatus FNNotify(const FSRef* ref, FNMessage message, OptionBits flags);
