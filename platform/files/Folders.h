// Folder Manager: the special folders, under the machine root.
//
// The user's folders live in the login's home under the machine root and follow
// the Linux (XDG) conventions: Preferences is ~/.config, Application Support
// ~/.local/share, Desktop ~/Desktop, Trash ~/.local/share/Trash, Documents
// ~/Documents. The system folder is <root>/System, Applications
// <root>/Applications, Library <root>/Library, temporary items
// <root>/.talvane_tmp (mode 01777). Every volume's root folder is 'root'.
// A folder is made only when createFolder is set; a missing one is fnfErr (-43).
// Safe from any thread.
#pragma once

#include "Files.h"

// Domains and volumes accepted as vRefNum.
enum : SInt16 {
  kOnSystemDisk = -32768,
  kOnAppropriateDisk = -32767,
  kSystemDomain = -32766,
  kLocalDomain = -32765,
  kNetworkDomain = -32764,
  kUserDomain = -32763,
  kClassicDomain = -32762,
};

inline constexpr Boolean kCreateFolder = 1;
inline constexpr Boolean kDontCreateFolder = 0;

// Folder types.
inline constexpr OSType kSystemFolderType = FourCC("macs");
inline constexpr OSType kDesktopFolderType = FourCC("desk");
inline constexpr OSType kTrashFolderType = FourCC("trsh");
inline constexpr OSType kWhereToEmptyTrashFolderType = FourCC("empt");
inline constexpr OSType kPreferencesFolderType = FourCC("pref");
inline constexpr OSType kTemporaryFolderType = FourCC("temp");
inline constexpr OSType kChewableItemsFolderType = FourCC("flnt");
inline constexpr OSType kApplicationsFolderType = FourCC("apps");
inline constexpr OSType kApplicationSupportFolderType = FourCC("asup");
inline constexpr OSType kDocumentsFolderType = FourCC("docs");
inline constexpr OSType kDomainLibraryFolderType = FourCC("dlib");
inline constexpr OSType kCurrentUserFolderType = FourCC("cusr");
inline constexpr OSType kVolumeRootFolderType = FourCC("root");

[[nodiscard]] OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                                 FSRef* foundRef);

[[nodiscard]] OSErr FindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                               FSVolumeRefNum* foundVRefNum, SInt32* foundDirID);
