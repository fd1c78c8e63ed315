// The volume record, in which a volume's identity travels with a document's
// start, a copy job and the mount-description file; the lookup that finds a
// mounted volume from it; the AskVolume flow that mounts a missing volume or
// asks the user to make it available; and the space estimate of a scan's
// result. All of it runs on the application's main thread.
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"

struct FileArray;
struct FolderArray;

inline constexpr size_t kVolumeRecordStoredSize = 608;

// Retry modes of VolumeRecord.retryMode.
enum : SInt16 {
  kRetryAskUser = 0,             // go on to ask the user
  kRetryQuitAfterAlias = 1,      // give up after a failed alias mount
  kRetryQuitAfterAutoMount = 3,  // give up after a failed automatic mount
};

struct VolumeRecord {
  HFSUniStr255 name;          // the volume's name
  SInt16 vRefNum;             // the mounted volume (0 when not mounted or not yet found)
  UInt16 reserved;            // 0
  UInt32 createDate;          // creation date (Mac seconds, local)
  UInt32 volumeID;            // volume ID; 0 when none
  Handle rootAlias;           // alias of the volume's root folder (memory only)
  Handle mountInfo;           // server mount information (memory only)
  Str31 account;              // server account name, at most 31 bytes
  Str31 password;             // server password, at most 31 bytes; never logged
  UInt8 autoMount;            // try to mount the volume automatically
  UInt8 isServerVolume;       // a server volume
  UInt8 found;                // result of AskVolume's first lookup
  UInt8 mountSwitch;          // set without autoMount: no alias mount is tried
  SInt16 waitSetting1;        // copied from the document; not read here
  SInt16 retryMode;           // kRetry*
  SInt32 waitSetting2;        // copied from the document; not read here
};

// The 608-byte stored form in `order`; the two handle slots are written as 0
// and the password only when `withPassword` (never for the root helper).
void PackVolumeRecord(const VolumeRecord& record, UInt8* stored, StoredOrder order,
                      Boolean withPassword);
void UnpackVolumeRecord(const UInt8* stored, VolumeRecord* record, StoredOrder order);

// Fills a zeroed record from a mounted volume (making its ID file when it has
// none); the record stays zero when the volume cannot be read.
void MakeVolumeRecord(FSVolumeRefNum vRefNum, VolumeRecord* record);
// vRefNum 0, the handles disposed of, the account and password wiped.
void DisposeVolumeRecord(VolumeRecord* record);
// Replaces *alias (when given) with a new alias of folder dirID (2: the
// volume's root), left empty when it cannot be made; copies the folder's
// name (at most 31 bytes; empty for the root) into `name` when given; sets
// the server flag for a server volume. The mount-information handle stays
// empty (the platform mounts no server volumes itself). The caller owns the
// handles (DisposeVolumeRecord frees a record's).
void MakeFolderAliasAndMountInfo(FSVolumeRefNum vRefNum, SInt32 dirID, StringPtr name,
                                 Handle* alias, UInt8* isServer, Handle* mountInfo);
// Resolves the record's root-folder alias (which mounts its volume where the
// platform can); *root gets the folder when given. paramErr without an alias.
[[nodiscard]] OSErr ResolveVolumeRootAlias(const VolumeRecord* record, FSRef* root);
[[nodiscard]] Boolean IsVolumeEjectable(FSVolumeRefNum vRefNum);
void ListVolumes();
[[nodiscard]] Boolean IsVolAvailable(const HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                                     FSVolumeRefNum* vRefNum, Boolean isServer);

// What AskVolume needs of the application shell: the mount window, alias
// resolution, the notification and the "Can't find the disk" dialog. The
// application puts its own in its hook table (AppHooks::volumeAskUI); tests a
// scripted one. Without one AskVolume gives up instead of asking.
class VolumeAskUI {
 public:
  virtual ~VolumeAskUI() = default;
  virtual Boolean AliasManagerPresent() = 0;
  // Tries to mount the record's volume; true when mounted. Sets *cancelled
  // when the user cancelled the window.
  virtual Boolean RunRemoteMountWindow(VolumeRecord* record, Boolean* cancelled) = 0;
  // Resolves (and so mounts) the record's root alias.
  virtual OSErr ResolveRootAlias(VolumeRecord* record) = 0;
  // Shows modal dialog 141 for `volumeName` (text ^0), with the server or
  // disk icon, the notification posted, until `filter` ends it. The runner
  // calls filter() at least once a second while the dialog is up (the
  // application's at most once a second, when the clock's second changes);
  // filter returns 0 to go on or the item that ends the dialog (10 found,
  // 11 deadline). Returns the item that ended it (1 for Cancel).
  virtual SInt16 RunCantFindDiskDialog(const HFSUniStr255* volumeName, Boolean isServer,
                                       SInt16 (*filter)(void* context), void* context) = 0;
};

// Dialog items of the "Can't find the disk" dialog.
enum : SInt16 {
  kVolumeDialogCancel = 1,
  kVolumeDialogFound = 10,
  kVolumeDialogDeadline = 11,
};

// Finds the record's volume, mounting it or asking the user as the record
// says; on success the record's vRefNum is set. waitLimit: seconds, 0 none.
[[nodiscard]] Boolean AskVolume(VolumeRecord* record, UInt32 waitLimit, SInt16 syncKind);

// Counts the bytes a scan's result will write and the blocks each side needs.
void EstimateSpaceNeeded(FileArray* files, FolderArray* folders);
