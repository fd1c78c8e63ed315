// Name-based File Manager wrappers: each fills a cleared parameter block
// from a byte-string name, a vRefNum and a directory ID, makes one
// synchronous call and returns its result, so callers never touch
// parameter blocks. Outputs are left untouched on failure unless a comment
// names another value. No state; callable from any thread.
#pragma once

#include "FilesClassic.h"
#include "MacTypes.h"

[[nodiscard]] OSErr hdCreateFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                 OSType creator, OSType type);
[[nodiscard]] OSErr hdCreateResFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                    OSType creator, OSType type);
[[nodiscard]] OSErr hdOpenResFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  SInt16* refNum);
// A file named target name + suffix in (vRefNum, dirID) holding an alias to
// the target, with the target's type and creator and the alias flag.
[[nodiscard]] OSErr MakeAliasFile(const FSSpec* target, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  ConstStr255Param suffix);
[[nodiscard]] Boolean hdFileExists(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] OSErr hdGetFileInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  HParamBlockRec* pb);
// The caller fills the block; name, vRefNum and dirID are set here.
[[nodiscard]] OSErr hdSetFileInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  HParamBlockRec* pb);
[[nodiscard]] OSErr hdIsLocked(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                               Boolean* locked);
[[nodiscard]] OSErr hdSetLock(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                              Boolean lock);
[[nodiscard]] OSErr hdRenameFile(ConstStr255Param name, ConstStr255Param newName,
                                 FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] OSErr hdExchangeFiles(ConstStr255Param name, ConstStr255Param name2,
                                    FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] OSErr hdOpenFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                               FSIORefNum* refNum);
[[nodiscard]] OSErr hdOpenFileRead(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                   FSIORefNum* refNum);
[[nodiscard]] OSErr hdOpenRsrcFork(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                   FSIORefNum* refNum);
[[nodiscard]] OSErr hdFlushFile(FSIORefNum refNum);
// Deletes a file or an empty folder.
[[nodiscard]] OSErr hdDeleteFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] OSErr hdMoveItem(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                               SInt32 newParentDirID);
// On success vRefNum and dirID become the item's volume and parent folder.
[[nodiscard]] Boolean hdGetItemLocation(ConstStr255Param name, FSVolumeRefNum* vRefNum,
                                        SInt32* dirID);
// dirID: in the parent, out the new folder.
[[nodiscard]] OSErr hdCreateFolder(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32* dirID);
[[nodiscard]] OSErr hdGetCatInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                 CInfoPBRec* pb);
// The folder's own name; emptied first and left empty on an error.
[[nodiscard]] OSErr hdGetFolderName(FSVolumeRefNum vRefNum, SInt32 dirID, StringPtr name);
// The directory ID of the named folder, or 0.
[[nodiscard]] SInt32 hdGetFolderDirID(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] Boolean hdFolderExists(FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] Boolean hdItemExists(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID);
// The folder's parent ID, or 0 on an error; returns the error.
[[nodiscard]] OSErr hdGetParentDirID(FSVolumeRefNum vRefNum, SInt32 dirID, SInt32* parentID);
// Sets the folder's modification date to now.
[[nodiscard]] OSErr hdTouchFolder(FSVolumeRefNum vRefNum, SInt32 dirID);
// Deletes every item of the folder whose Finder type is `type`; returns the
// last failed deletion's error, or 0.
[[nodiscard]] OSErr hdDeleteFilesOfType(OSType type, FSVolumeRefNum vRefNum, SInt32 dirID,
                                        Boolean stopAtFirstError);
[[nodiscard]] OSErr hdChmodFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                UInt16 mode);
[[nodiscard]] OSErr hdMakePath(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                               char* buffer, UInt32 bufferSize);

// Finds (creating when missing) the named folder in the system disk's
// Preferences folder; the outs are set only on success.
[[nodiscard]] Boolean FindPrefsSubfolder(ConstStr255Param folderName, FSVolumeRefNum* vRefNum,
                                         SInt32* dirID);
// Seconds since 1904, 0 on error.
[[nodiscard]] UInt32 GetVolumeCreationDate(FSVolumeRefNum vRefNum);
// The volume's name cut to 31 bytes; empty on error.
void GetVolumeName(FSVolumeRefNum vRefNum, StringPtr name);
// Creation date and name of the volume holding the System folder; 0 and an
// empty name on error. `name` may be NULL.
[[nodiscard]] UInt32 GetSystemVolumeInfo(StringPtr name);
// name~, name1~ .. name99~: the first that names no file in the folder.
[[nodiscard]] Boolean MakeUniqueFileName(StringPtr name, FSVolumeRefNum vRefNum, SInt32 dirID);
